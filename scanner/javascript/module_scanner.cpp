#include "scanner/javascript/module_scanner.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include <fmt/core.h>

#include "scanner/block_names.h"
#include "scanner/javascript/import_extractor.h"
#include "scanner/javascript/import_resolver.h"
#include "scanner/javascript/scan_context.h"
#include "scanner/javascript/svelte.h"
#include "scanner/javascript/vue.h"
#include "scanner/javascript/workspace_resolver.h"
#include "scanner/line_count.h"
#include "scanner/path_rewrite.h"
#include "scanner/source_tree.h"
#include "scanner/workspace_reads.h"
#include "support/fs.h"
#include "support/log.h"
#include "support/paths.h"
#include "support/pool.h"
#include "support/text.h"
#include "support/walker.h"

namespace quillbarrow::scanner::javascript::module_scanner {
namespace {

namespace stdfs = std::filesystem;
namespace text = support::text;
namespace paths = support::paths;
using core::BuildingBlock;
using core::BuildingBlockKind;
using core::Language;
using support::Result;

// What the walk of one package left out by rule: directories (dot-folders,
// build output, vendor/) and tool configuration files, gathered from the
// threads walking it.
struct LeftOut {
  std::mutex mutex;
  std::vector<stdfs::path> directories;
  std::vector<stdfs::path> config_files;
  void add(std::vector<stdfs::path>& to, const stdfs::path& path) {
    const std::lock_guard lock(mutex);
    to.push_back(path);
  }
};

struct TreeContext {
  const stdfs::path& package_dir;
  std::string_view package_name;
  const ScanConfig& config;
  const NameSet& package_names;
  const NameSet& declared_names;
  IndexProbes* index_probes = nullptr;
  // Set by the workspace scan (package_path_rewrite of the package's path).
  // Each block is then made final where it is built, on the worker that
  // builds it, rather than in one pass over the package afterwards: its
  // paths below the root, and its module paths without the folded "src".
  const PathRewrite* final_paths = nullptr;
  // Set by the workspace scan: the package's path below the root and the
  // resolver that names the files imports load.
  std::string_view package_path;
  const WorkspaceResolver* resolver = nullptr;
  // Set by the workspace scan: the paths below the root of every package
  // scanned. Another package's directory below this one is its own; a
  // folder holding a package.json no workspace pattern names is this
  // package's, as the compiler takes it into the package's program.
  const NameSet* package_paths = nullptr;
  // Set by the workspace scan: where the scripts read without a parse are counted.
  ImportScanCounts* import_counts = nullptr;
  // Set by the workspace scan: where what the walk leaves out by rule goes.
  LeftOut* left_out = nullptr;
};

Result<BuildingBlock> scan_file(const stdfs::path& file, const TreeContext& context);
void strip_src_prefix(core::DependencyReference& reference);

std::string name_text(const stdfs::path& path) { return paths::to_text(path.filename()); }

// The tree of `dir` (the package directory or one below it): Directory
// blocks pathed below the package, in the order of the listing. The shared
// rule of package sources decides what is left out: build output and the
// like directly in the package's directory, node_modules and dot-names at
// any depth. A tree asked for below a skipped directory holds nothing.
Result<BuildingBlock> build_package_tree(const stdfs::path& dir, const TreeContext& context,
                                         const stdfs::path& root) {
  const bool skipped = contract::should_exclude_source_path(dir, context.package_dir);

  SourceTreeScan scan;
  scan.root = root;
  scan.config = &context.config;
  scan.directory_block = [&](const stdfs::path& directory) {
    const std::optional<std::string_view> below =
        paths::relative_to(directory.native(), context.package_dir.native());
    BuildingBlock block =
        BuildingBlock::with_path(name_text(directory), text::lossy_utf8(below.value_or(directory.native())),
                                 BuildingBlockKind::Directory, Language::JavaScript);
    if (context.final_paths != nullptr) context.final_paths->block_path(block.path);
    return block;
  };
  scan.skip_listed = [skipped](const stdfs::path&, const stdfs::path& entry) {
    // A dot-file stays, as before (.eslintrc.cjs, which a tsconfig may
    // list by name); dot-directories are left out by skip_directory.
    const std::string_view name = listed_name(entry);
    return skipped || (!name.starts_with('.') && contract::should_exclude_anywhere(name));
  };
  scan.scan_file = [&](const support::WalkEntry& entry) -> std::optional<BuildingBlock> {
    if (!is_javascript_file(entry.path)) return std::nullopt;
    if (is_config_file(entry.path)) {
      if (context.left_out != nullptr) context.left_out->add(context.left_out->config_files, entry.path);
      return std::nullopt;
    }
    Result<BuildingBlock> block = scan_file(entry.path, context);
    if (!block) {
      // The file could not be read as text.
      context.config.unreadable->report(entry.path, block.error().message);
      return std::nullopt;
    }
    block->name = script_block_name(entry.path, name_text(entry.path), *context.config.listing);
    return std::move(block).value();
  };
  scan.skip_directory = [&](const stdfs::path& directory) {
    if (contract::should_exclude_source_path(directory, context.package_dir)) {
      const std::string_view name = listed_name(directory);
      if (context.left_out != nullptr && name != ".git" &&
          !contract::matches_ignore_entries(directory, context.config.ignore_paths)) {
        context.left_out->add(context.left_out->directories, directory);
      }
      return true;
    }
    if (contract::matches_ignore_entries(directory, context.config.ignore_paths)) return true;
    if (context.package_paths == nullptr) return false;
    const std::optional<std::string_view> below = paths::relative_to(directory.native(), root.native());
    return below && context.package_paths->contains(paths::to_slash_text(*below));
  };
  if (context.index_probes != nullptr) {
    // Every name of a listing, skipped ones too: index probes below the
    // directory then need not list it again. A directory that could not be
    // listed comes back empty, which must not read as one holding nothing.
    scan.on_listing = [&](const stdfs::path& directory, std::vector<std::string> names,
                          const std::vector<support::WalkEntry>& entries) {
      const std::optional<std::string_view> below =
          paths::relative_to(directory.native(), context.package_dir.native());
      if (names.empty() || !below) return;
      std::vector<std::string_view> files;
      for (const support::WalkEntry& entry : entries) {
        if (entry.is_file()) files.push_back(listed_name(entry.path));
      }
      context.index_probes->remember_listing(*below, std::move(names), files);
    };
  }
  Result<BuildingBlock> tree = walk_source_tree(dir, scan);
  if (!tree) return support::fail("{}: {}", paths::to_text(dir), tree.error().message);
  return tree;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// "a/b.c.ts" -> "a/b.c"
std::string_view without_last_extension(std::string_view rel) {
  const std::optional<std::string_view> ext = paths::extension(rel);
  if (!ext) return rel;
  return rel.substr(0, rel.size() - ext->size() - 1);
}

void strip_src_prefix(core::DependencyReference& reference) {
  if (!reference.module_path) return;
  std::string& path = *reference.module_path;
  if (path.starts_with("src::")) {
    path.erase(0, 5);
  } else if (path.starts_with("src/")) {
    path.erase(0, 4);
  }
}

// `path` after `package_path` and "/" (nothing in front when it is empty),
// each "\\" written as "/", and each "::" too when `colons` is set (as
// replacing all "::" first, then all "\\", would).
std::string below_package(std::string_view path, std::string_view package_path, bool colons) {
  std::string out;
  out.reserve(package_path.size() + 1 + path.size());
  if (!package_path.empty()) {
    out += package_path;
    out += '/';
  }
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (colons && path[i] == ':' && i + 1 < path.size() && path[i + 1] == ':') {
      out += '/';
      ++i;
    } else {
      out += path[i] == '\\' ? '/' : path[i];
    }
  }
  return out;
}

std::string fixed_path(std::string_view path, std::string_view package_path) {
  return below_package(path, package_path, true);
}

// A location's file below the workspace root with "/" separators.
std::string located_file(std::string_view file, std::string_view package_path) {
  return below_package(file, package_path, false);
}

// The files of the language left out by rule, each where it lies, root-relative.
struct Omissions {
  std::mutex mutex;
  std::map<std::string, std::size_t> by_place;
  void add(std::string place, std::size_t files) {
    const std::lock_guard lock(mutex);
    by_place[std::move(place)] += files;
  }
};

// Puts the block of a file found after the walk into `tree` (the package
// directory's), below the directory blocks of its path, made where the walk
// made none; every block on the way counts its lines.
void insert_file_block(BuildingBlock& tree, const stdfs::path& file, BuildingBlock block, const TreeContext& context) {
  const std::string below = relative_text(file, context.package_dir);
  const std::uint64_t lines = block.loc.value_or(0);
  auto place = [](BuildingBlock& parent, BuildingBlock child) -> BuildingBlock& {
    const auto it = std::upper_bound(parent.children.begin(), parent.children.end(), child.path,
                                     [](const std::string& path, const BuildingBlock& other) {
                                       return text::byte_less(path, other.path);
                                     });
    return *parent.children.insert(it, std::move(child));
  };
  BuildingBlock* at = &tree;
  std::size_t start = 0;
  for (std::size_t slash = below.find('/'); slash != std::string::npos; slash = below.find('/', start)) {
    at->loc = at->loc.value_or(0) + lines;
    const std::string name = below.substr(start, slash - start);
    const auto found = std::find_if(at->children.begin(), at->children.end(), [&](const BuildingBlock& child) {
      return child.kind == BuildingBlockKind::Directory && child.name == name;
    });
    if (found != at->children.end()) {
      at = &*found;
    } else {
      BuildingBlock directory = BuildingBlock::with_path(name, below.substr(0, slash), BuildingBlockKind::Directory,
                                                         Language::JavaScript);
      if (context.final_paths != nullptr) context.final_paths->block_path(directory.path);
      at = &place(*at, std::move(directory));
    }
    start = slash + 1;
  }
  at->loc = at->loc.value_or(0) + lines;
  place(*at, std::move(block));
}

// What the walk of a package left out by rule: the files among them that
// the package's tsconfig lists (PathMapping::lists) are scanned into `tree`
// like any source; the rest are counted by place.
void take_in_listed_files(BuildingBlock& tree, const TreeContext& context, LeftOut& left_out, const stdfs::path& root,
                          Omissions& omissions) {
  auto below_root = [&](const stdfs::path& path) {
    return paths::to_slash_text(paths::relative_to(path.native(), root.native()).value_or(path.native()));
  };
  std::vector<stdfs::path> listed;
  auto judge = [&](const stdfs::path& file, std::size_t& left) {
    const std::string relative = below_root(file);
    if (context.resolver != nullptr && context.resolver->mapping_for_file(relative)->lists(relative)) {
      listed.push_back(file);
    } else {
      ++left;
    }
  };
  std::sort(left_out.config_files.begin(), left_out.config_files.end());
  for (const stdfs::path& file : left_out.config_files) {
    std::size_t left = 0;
    judge(file, left);
    if (left > 0) omissions.add(below_root(file), left);
  }
  std::sort(left_out.directories.begin(), left_out.directories.end());
  for (const stdfs::path& directory : left_out.directories) {
    std::size_t left = 0;
    std::vector<stdfs::path> pending{directory};
    while (!pending.empty()) {
      const stdfs::path at = std::move(pending.back());
      pending.pop_back();
      const support::DirectoryListing listing = context.config.listing->list(at);
      for (const support::ListedEntry& entry : listing->entries) {
        // Links are not followed: one may lead outside the root.
        if (entry.is_link) continue;
        const stdfs::path path = at / entry.name;
        if (entry.is_directory()) {
          if (entry.name == "node_modules" || entry.name == ".git") continue;
          if (context.package_paths != nullptr && context.package_paths->contains(below_root(path))) continue;
          pending.push_back(path);
        } else if (entry.is_file() && is_javascript_file(path)) {
          judge(path, left);
        }
      }
    }
    if (left > 0) omissions.add(below_root(directory), left);
  }
  std::sort(listed.begin(), listed.end());
  for (const stdfs::path& file : listed) {
    Result<BuildingBlock> block = scan_file(file, context);
    if (!block) {
      context.config.unreadable->report(file, block.error().message);
      continue;
    }
    block->name = script_block_name(file, name_text(file), *context.config.listing);
    insert_file_block(tree, file, std::move(block).value(), context);
  }
}

// "{N} JavaScript/TypeScript files were left out by rule: {place} ({n}), …",
// the places with the most files first, ten at most.
void log_omissions(const Omissions& omissions) {
  std::vector<std::pair<std::string, std::size_t>> places(omissions.by_place.begin(), omissions.by_place.end());
  if (places.empty()) return;
  std::stable_sort(places.begin(), places.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::size_t total = 0;
  for (const auto& [place, files] : places) total += files;
  constexpr std::size_t kShown = 10;
  std::vector<std::string> shown;
  for (std::size_t i = 0; i < places.size() && i < kShown; ++i) {
    shown.push_back(fmt::format("{} ({})", text::escape_controls(places[i].first), places[i].second));
  }
  if (places.size() > kShown) shown.push_back(fmt::format("… ({} more places)", places.size() - kShown));
  support::log::info("{} JavaScript/TypeScript {} left out by rule: {}", total,
                     total == 1 ? "file was" : "files were", text::join(shown, ", "));
}

}  // namespace

Result<std::vector<BuildingBlock>> scan_workspace_modules(std::vector<BuildingBlock> packages,
                                                          const stdfs::path& root, const ScanConfig& config) {
  const std::vector<std::string> block_names = collect_block_names(packages);
  const NameSet package_names(block_names.begin(), block_names.end());
  const NameSet declared_names = collect_dependency_names(packages);
  const auto resolver = std::make_shared<const WorkspaceResolver>(root, packages, *config.listing);
  NameSet package_paths;
  for (const BuildingBlock& package : packages) package_paths.insert(support::paths::to_slash_text(package.path));
  ImportScanCounts import_counts;
  Omissions omissions;
  Result<std::vector<BuildingBlock>> scanned =
      support::pool::try_parallel_map(packages, [&](const BuildingBlock& package) -> Result<BuildingBlock> {
    BuildingBlock out = package;
    const stdfs::path dir = package.path.empty() ? root : root / stdfs::path(package.path);
    IndexProbes index_probes(dir, *config.listing);
    const PathRewrite final_paths = package_path_rewrite(package.path);
    LeftOut left_out;
    const TreeContext context{dir,           package.name, config,         package_names,  declared_names,
                              &index_probes, &final_paths, package.path, resolver.get(), &package_paths,
                              &import_counts, &left_out};
    Result<BuildingBlock> tree = build_package_tree(dir, context, root);
    if (!tree) return tree.take_error();
    take_in_listed_files(*tree, context, left_out, root, omissions);

    std::vector<BuildingBlock> top = std::move(tree->children);
    // The src directory is folded into the package, a file named src is
    // not; what lies beside it is named apart from what comes up from it.
    const bool has_src = std::any_of(top.begin(), top.end(), [](const BuildingBlock& child) {
      return child.kind == BuildingBlockKind::Directory && child.name == "src";
    });
    const NameSet folded = has_src ? folded_src_names(dir, *config.listing) : NameSet();
    for (BuildingBlock& child : top) {
      if (child.kind == BuildingBlockKind::Directory && child.name == "src") {
        for (BuildingBlock& grandchild : child.children) out.children.push_back(std::move(grandchild));
      } else {
        const bool directory = child.kind == BuildingBlockKind::Directory;
        const std::string_view file_name = std::string_view(child.path).substr(child.path.rfind('/') + 1);
        child.name = root_block_name(std::move(child.name), file_name, directory, folded);
        out.children.push_back(std::move(child));
      }
    }
    std::uint64_t loc = 0;
    for (const BuildingBlock& child : out.children) loc += child.loc.value_or(0);
    if (loc > 0) out.loc = loc;
    return out;
  });
  support::log::debug("JavaScript imports: {} scripts read by the import scanner, {} by the full parse",
                      import_counts.lexed.load(), import_counts.parsed.load());
  if (scanned) log_omissions(omissions);
  if (config.keep_until_exit) config.keep_until_exit(resolver);
  return scanned;
}

Result<BuildingBlock> build_module_tree(const stdfs::path& dir, const stdfs::path& package_dir,
                                        const stdfs::path& root, std::string_view package_name,
                                        const ScanConfig& config, const NameSet& package_names,
                                        const NameSet& declared_names) {
  IndexProbes index_probes(package_dir, *config.listing);
  const TreeContext context{package_dir, package_name, config, package_names, declared_names, &index_probes, nullptr, {},
                            nullptr};
  return build_package_tree(dir, context, root);
}

Result<BuildingBlock> scan_module_file(const stdfs::path& file, const stdfs::path& package_dir,
                                       std::string_view package_name, const ScanConfig& config,
                                       const NameSet& package_names, const NameSet& declared_names) {
  const TreeContext context{package_dir, package_name, config, package_names, declared_names, nullptr, nullptr, {},
                            nullptr};
  return scan_file(file, context);
}

namespace {

Result<BuildingBlock> scan_file(const stdfs::path& file, const TreeContext& tree) {
  const syntax::SourceTurn turn(file);
  Result<std::string> content = support::fs::read_source(file);
  if (!content) return content.take_error();

  const std::string rel = relative_text(file, tree.package_dir);
  const std::string module_text = text::replace_all(without_last_extension(rel), "/", "::");
  BuildingBlock block =
      BuildingBlock::with_path(module_text, rel, BuildingBlockKind::Module, Language::JavaScript);
  block.loc = count_code_lines(*content, kCommentRules);

  ScanContext context;
  context.current_module = std::string(tree.package_name) + "::" + module_text;
  context.package_name = std::string(tree.package_name);
  context.package_names = &tree.package_names;
  context.declared_names = &tree.declared_names;
  // In a workspace scan the references carry their final file text from the
  // start, rather than each being rewritten afterwards.
  context.file_path = rel;
  if (tree.final_paths != nullptr) tree.final_paths->location_file(context.file_path);
  context.shown_file = &file;
  context.parse_time_limit = tree.config.parse_time_limit;
  context.deadline = syntax::Clock::now() + tree.config.parse_time_limit;
  // The probes know the package directory; without them each probe looks at it.
  if (tree.index_probes == nullptr) context.package_dir = tree.package_dir;
  context.index_probes = tree.index_probes;
  context.import_counts = tree.import_counts;
  if (tree.resolver != nullptr) {
    context.resolver = tree.resolver;
    const std::size_t slash = rel.rfind('/');
    const std::string_view file_dir = slash == std::string::npos ? std::string_view() : std::string_view(rel).substr(0, slash);
    context.importer_dir = tree.package_path.empty() ? std::string(file_dir)
                           : file_dir.empty()        ? std::string(tree.package_path)
                                                     : std::string(tree.package_path) + "/" + std::string(file_dir);
    context.path_mapping = tree.resolver->mapping_for_file(
        tree.package_path.empty() ? rel : std::string(tree.package_path) + "/" + rel);
  }

  const std::string file_name = name_text(file);
  const std::optional<std::string_view> ext = paths::extension(file_name);
  if (ext == "svelte") {
    block.dependencies = svelte::extract_imports_from_svelte(*content, context);
  } else if (ext == "vue") {
    block.dependencies = vue::extract_imports_from_vue(*content, context);
  } else {
    const syntax::Grammar grammar = ext == "ts" || ext == "mts" || ext == "cts" ? syntax::Grammar::TypeScript
                                    : ext == "tsx"                             ? syntax::Grammar::Tsx
                                                                               : syntax::Grammar::JavaScript;
    block.dependencies = extract_imports_from_js_content(*content, grammar, context);
  }
  if (tree.final_paths != nullptr) {
    for (core::DependencyReference& reference : block.dependencies) strip_src_prefix(reference);
    tree.final_paths->block_path(block.path);
  }
  return block;
}

}  // namespace

bool is_javascript_file(const stdfs::path& path) {
  static constexpr std::array<std::string_view, 10> kExtensions = {"js",  "ts",  "jsx", "tsx", "mjs",
                                                                   "cjs", "mts", "cts", "vue", "svelte"};
  const std::optional<std::string_view> ext = paths::extension(path.native());
  return ext && std::find(kExtensions.begin(), kExtensions.end(), *ext) != kExtensions.end();
}

bool is_config_file(const stdfs::path& path) {
  static constexpr std::array<std::string_view, 8> kExtensions = {"js", "ts", "jsx", "tsx", "mjs", "cjs", "mts", "cts"};
  const std::string name = path.filename().native();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string_view ext = std::string_view(name).substr(dot + 1);
  return std::find(kExtensions.begin(), kExtensions.end(), ext) != kExtensions.end() &&
         ends_with(std::string_view(name).substr(0, dot), ".config");
}

PathRewrite package_path_rewrite(std::string package_path) {
  return PathRewrite{[package_path](std::string& path) { path = fixed_path(path, package_path); },
                     [package_path](std::string& file) { file = located_file(file, package_path); }};
}

}  // namespace quillbarrow::scanner::javascript::module_scanner
