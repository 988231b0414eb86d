#include "scanner/rust/module_scanner.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <variant>

#include "scanner/path_rewrite.h"
#include "scanner/rust/bare_module_resolver.h"
#include "scanner/rust/crate_aliases.h"
#include "scanner/rust/mod_refs_resolver.h"
#include "scanner/rust/parallel_walk.h"
#include "scanner/rust/source_layout.h"
#include "scanner/rust/test_code.h"
#include "scanner/rust/use_paths.h"
#include "scanner/toml_file.h"
#include "support/fs.h"
#include "support/log.h"
#include "support/paths.h"
#include "support/pool.h"
#include "support/text.h"
#include "support/walker.h"

namespace quillbarrow::scanner::rust::module_scanner {

namespace stdfs = std::filesystem;
namespace paths = support::paths;
namespace text = support::text;
using core::BuildingBlock;
using core::BuildingBlockKind;
using core::DependencyReference;
using core::Language;

namespace {

// A directory's path lexically normal and without a trailing separator, so
// that a crate's path and its manifest's directory compare alike.
std::string directory_key(const stdfs::path& directory) {
  stdfs::path normal = directory.lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal.native();
}

// Whether a directory's path text is its own key, as the walk's paths below
// a plain root are: no "." or ".." component, no empty one, no trailing
// separator.
bool is_directory_key(std::string_view directory) {
  const std::string_view padded_ends[] = {"/./", "/../", "//"};
  for (const std::string_view piece : padded_ends) {
    if (directory.find(piece) != std::string_view::npos) return false;
  }
  return !directory.empty() && directory != "." && directory != ".." && !directory.starts_with("./") &&
         !directory.starts_with("../") && !directory.ends_with("/.") && !directory.ends_with("/..") &&
         (directory == "/" || !directory.ends_with('/'));
}

}  // namespace

CrateDirectories find_package_directories(const stdfs::path& root, const ScanConfig& config,
                                          std::span<const BuildingBlock> known, WalkedTree* walked) {
  const RootBoundary boundary(root);
  constexpr std::size_t max_depth = 15;
  std::unordered_set<std::string> known_directories;
  for (const BuildingBlock& crate : known) known_directories.insert(directory_key(stdfs::path(crate.path)));
  std::vector<std::string> manifests;
  const Visit collect = [&](const VisitedEntry& entry) {
    if (entry.name() != "Cargo.toml") return;
    std::string path = entry.path_text();
    if (entry.is_link() && boundary.outside(stdfs::path(path))) return;
    // Most manifests are no known crate's and their paths plain: those are
    // told apart by text alone.
    std::string_view directory = path;
    directory.remove_suffix(entry.name().size());
    if (directory.size() > 1 && directory.ends_with('/')) directory.remove_suffix(1);
    const bool known = is_directory_key(directory)
                           ? known_directories.contains(std::string(directory))
                           : known_directories.contains(directory_key(stdfs::path(path).parent_path()));
    if (!known) manifests.push_back(std::move(path));
  };
  std::optional<WalkedTree> tree = walk_listings(root, config, max_depth, collect);
  if (!tree) {
    manifests.clear();
    support::WalkOptions options;
    options.max_depth = max_depth;
    options.follow_links = false;
    std::vector<support::WalkEntry> entries =
        parallel_walk(root, unignored_options(root, config, std::move(options)));
    for (const support::WalkEntry& entry : entries) {
      if (entry.depth > 0) collect(VisitedEntry(entry));
    }
    tree.emplace(std::move(entries), max_depth);
  }
  // Read in parallel, taken in walk order.
  struct Manifest {
    std::optional<std::string> name;
    std::optional<std::string> unreadable;  // the error text
  };
  const std::vector<Manifest> read = support::pool::parallel_map(manifests, [](const std::string& path) {
    Manifest manifest;
    support::Result<std::string> content = read_manifest_text(stdfs::path(path));
    if (!content) {
      manifest.unreadable = content.error().message;
      return manifest;
    }
    if (support::Result<toml::table> table = parse_toml(*content)) {
      manifest.name = (*table)["package"]["name"].value<std::string>();
    }
    return manifest;
  });
  CrateDirectories directories;
  for (std::size_t i = 0; i < manifests.size(); ++i) {
    if (read[i].unreadable) {
      config.unreadable->report(stdfs::path(manifests[i]), *read[i].unreadable);
    } else if (read[i].name) {
      directories.try_emplace(*read[i].name, stdfs::path(manifests[i]).parent_path());
    }
  }
  if (walked != nullptr) *walked = std::move(*tree);
  return directories;
}

WorkspaceScan::WorkspaceScan(const stdfs::path& root, const ScanConfig& config) : config(config) {
  std::error_code error;
  const stdfs::path resolved = stdfs::canonical(root, error);
  if (!error) resolved_root = resolved.native();
}

ScanResult scan_workspace_modules(std::vector<BuildingBlock> crates, const stdfs::path& root,
                                  const ScanConfig& config) {
  WalkedTree walked;
  CrateDirectories directories = find_package_directories(root, config, crates, &walked);
  // A discovered crate's sources are its own, whatever other manifests of
  // the tree declare its name.
  for (const BuildingBlock& crate : crates) directories.insert_or_assign(crate.name, stdfs::path(crate.path));

  WorkspaceScan workspace(root, config);
  for (std::string& name : collect_block_names(crates)) workspace.package_names.insert(std::move(name));
  workspace.root = root;
  workspace.re_exports =
      build_workspace_re_export_map(directories, workspace.package_names, config, root, &workspace.sources,
                                    std::move(walked), &workspace.crate_files, crate_aliases(crates, root));

  std::vector<BuildingBlock> scanned = support::pool::parallel_map(crates, [&](const BuildingBlock& crate) {
    BuildingBlock block = crate;
    scan_package_modules_with_workspace_re_exports(block, stdfs::path(crate.path), workspace);
    return block;
  });
  test_code::mark_dev_only_references(scanned);
  test_code::mark_test_declared_modules(scanned, workspace.sources);
  bare_module_resolver::end_module_paths_at_modules(scanned);
  bare_module_resolver::resolve_bare_module_imports(scanned);
  if (support::Status fixed = mod_refs_resolver::fix_mod_rs_module_paths(scanned); !fixed) return fixed.take_error();
  bare_module_resolver::land_on_crate_roots(scanned);
  return scanned;
}

namespace {

// The directory blocks on the way from a crate's children down to a
// target root's directory (bin, then tool for src/bin/tool/main.rs), made
// where missing: a block of the same name on the way is taken as it is.
std::vector<BuildingBlock>& target_level(std::vector<BuildingBlock>& children, const stdfs::path& base,
                                         std::string_view relative_directory) {
  std::vector<BuildingBlock>* level = &children;
  stdfs::path directory = base;
  for (const paths::Component& component : paths::components(relative_directory)) {
    const std::string name = text::lossy_utf8(component.piece);
    directory /= std::string(component.piece);
    auto found = std::find_if(level->begin(), level->end(), [&](const BuildingBlock& b) { return b.name == name; });
    if (found == level->end()) {
      level->push_back(
          BuildingBlock::with_path(name, paths::to_text(directory), BuildingBlockKind::Module, Language::Rust));
      found = std::prev(level->end());
    }
    level = &found->children;
  }
  return *level;
}

// Appends a block unless one of the same path stands at that level: a file
// two targets reach is there once.
void add_once(std::vector<BuildingBlock>& level, BuildingBlock block) {
  const bool present =
      std::any_of(level.begin(), level.end(), [&](const BuildingBlock& b) { return b.path == block.path; });
  if (!present) level.push_back(std::move(block));
}

// Line counts of the directory blocks made for targets (blocks without
// their own file): the sum of their children's, none when 0.
std::optional<std::uint64_t> sum_directory_counts(BuildingBlock& block, const std::set<std::string>& directories) {
  if (!directories.contains(block.path)) return block.loc;
  std::uint64_t total = 0;
  for (BuildingBlock& child : block.children) {
    child.loc = sum_directory_counts(child, directories);
    total += child.loc.value_or(0);
  }
  return total == 0 ? std::nullopt : std::optional<std::uint64_t>(total);
}

void collect_paths(const BuildingBlock& block, std::unordered_set<std::string>& reached) {
  std::vector<const BuildingBlock*> pending{&block};
  while (!pending.empty()) {
    const BuildingBlock* next = pending.back();
    pending.pop_back();
    reached.insert(stdfs::path(next->path).lexically_normal().native());
    for (const BuildingBlock& child : next->children) pending.push_back(&child);
  }
}

// WARN line naming the ".rs" files below the crate's source directory that
// no target's module tree reached (test files left out by choice aside).
void warn_unreached_files(const BuildingBlock& crate, const stdfs::path& source_directory,
                          const WorkspaceScan& workspace) {
  const auto listed = workspace.crate_files.find(crate.name);
  if (listed == workspace.crate_files.end()) return;
  std::unordered_set<std::string> reached;
  for (const BuildingBlock& child : crate.children) collect_paths(child, reached);
  std::vector<std::string> unreached;
  for (const stdfs::path& file : listed->second) {
    if (!should_include_file(file, workspace.config.include_tests)) continue;
    if (reached.contains(file.lexically_normal().native())) continue;
    // A file that could not be read, or whose parse was given up, is named
    // by its own WARN line already.
    const ParsedSource* parsed = workspace.sources.find(file);
    if (parsed == nullptr || parsed->abandoned()) continue;
    unreached.push_back(relative_text(file, source_directory));
  }
  if (unreached.empty()) return;
  std::sort(unreached.begin(), unreached.end(), [](const std::string& a, const std::string& b) {
    return text::byte_less(a, b);
  });
  const std::size_t shown_count = std::min<std::size_t>(unreached.size(), 3);
  std::string shown = text::join(std::vector<std::string>(unreached.begin(), unreached.begin() + shown_count), ", ");
  if (unreached.size() > shown_count) shown += ", …";
  std::string directory = relative_text(source_directory, workspace.root);
  workspace.config.warnings->warn(paths::to_text(source_directory), "{} Rust files below {} are in no module tree: {}",
                                  unreached.size(), text::escape_controls(directory), text::escape_controls(shown));
}

// Which of `starts` and the top-level files reachable from them through
// the files each tree declares, by task index.
std::vector<bool> reachable(const std::vector<std::pair<support::Result<std::optional<BuildingBlock>>,
                                                         std::vector<std::string>>>& scanned,
                            const std::unordered_map<std::string, std::size_t>& index,
                            std::vector<std::size_t> starts) {
  std::vector<bool> reached(scanned.size(), false);
  for (const std::size_t start : starts) reached[start] = true;
  while (!starts.empty()) {
    const std::size_t next = starts.back();
    starts.pop_back();
    for (const std::string& declared : scanned[next].second) {
      const auto found = index.find(declared);
      if (found != index.end() && !reached[found->second]) {
        reached[found->second] = true;
        starts.push_back(found->second);
      }
    }
  }
  return reached;
}

// Leaves out the top-level files no target's module tree reaches (the
// crate's WARN names them), and scans again, against main.rs's own root,
// the files of src/main.rs's tree that the library's does not reach. A
// crate without any target root keeps every file.
void leave_out_unreached(std::vector<std::pair<support::Result<std::optional<BuildingBlock>>,
                                               std::vector<std::string>>>& scanned,
                         const std::vector<stdfs::path>& files, std::size_t top_level_count, const TargetRoots& roots,
                         const CrateScan& library) {
  std::unordered_map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < files.size(); ++i) index.try_emplace(ParsedSources::key(files[i]), i);
  std::vector<std::size_t> starts;
  std::optional<std::size_t> library_root;
  std::optional<std::size_t> main_root;
  const stdfs::path main_file = (library.source_directory / "main.rs").lexically_normal();
  for (const stdfs::path& root : roots.all) {
    const auto found = index.find(ParsedSources::key(root));
    if (found == index.end()) continue;
    starts.push_back(found->second);
    if (roots.library && root == *roots.library) library_root = found->second;
    if (root == main_file) main_root = found->second;
  }
  if (starts.empty()) return;
  const std::vector<bool> reached = reachable(scanned, index, starts);
  for (std::size_t i = 0; i < top_level_count; ++i) {
    // A file that could not be read is named as such.
    if (!reached[i] && scanned[i].first) scanned[i].first = std::optional<BuildingBlock>();
  }
  if (!library_root || !main_root || *main_root >= top_level_count) return;
  const std::vector<bool> of_library = reachable(scanned, index, {*library_root});
  const std::vector<bool> of_main = reachable(scanned, index, {*main_root});
  CrateScan binary = library;
  binary.root_key = std::string(library.crate_name) + "::main";
  std::vector<std::size_t> again;
  for (std::size_t i = 0; i < top_level_count; ++i) {
    if (of_main[i] && !of_library[i]) again.push_back(i);
  }
  const auto rescanned = support::pool::parallel_map(again, [&](std::size_t i) {
    CycleGuard guard;
    return scan_module_file_with_re_exports(files[i], binary, guard);
  });
  for (std::size_t k = 0; k < again.size(); ++k) scanned[again[k]].first = std::move(rescanned[k]);
}

// A top-level file that a `#[path]` declaration of another top-level file
// names is the module that declaration makes it (`#[path = "other.rs"] mod
// x;` in lib.rs is x), not a module of its own name: it goes from the list
// and is reached through the declaration.
void leave_path_targets_to_their_declarations(std::vector<stdfs::path>& files, const TargetRoots& roots,
                                              const WorkspaceScan& workspace) {
  std::set<std::string> named;
  for (const stdfs::path& file : files) {
    const ParsedSource* parsed = workspace.sources.find(file);
    if (parsed == nullptr) continue;
    for (const ModDeclaration& declared : parsed->mod_declarations()) {
      if (declared.path.size == 0 || !declared.top_level()) continue;
      const std::string_view path = parsed->text(declared.path);
      if (path.find('\0') != std::string_view::npos) continue;
      stdfs::path target = (file.parent_path() / stdfs::path(path)).lexically_normal();
      if (ParsedSources::key(target) != ParsedSources::key(file)) named.insert(ParsedSources::key(target));
    }
  }
  if (named.empty()) return;
  for (const stdfs::path& root : roots.all) named.erase(ParsedSources::key(root));
  std::erase_if(files, [&](const stdfs::path& file) { return named.contains(ParsedSources::key(file)); });
}

}  // namespace

void scan_package_modules_with_workspace_re_exports(BuildingBlock& crate, const stdfs::path& crate_directory,
                                                    const WorkspaceScan& workspace) {
  const support::TreeListing& listing = *workspace.config.listing;
  const std::optional<stdfs::path> source_directory = find_source_directory(crate_directory, listing);
  const TargetRoots roots = read_target_roots(crate_directory, source_directory, listing);
  const std::vector<stdfs::path>& target_roots = roots.elsewhere;
  if (!source_directory && target_roots.empty()) return;
  const bool include_tests = workspace.config.include_tests;
  std::vector<support::WalkEntry> entries;
  if (source_directory) {
    support::Result<std::vector<support::WalkEntry>> listed = list_directory(listing, *source_directory);
    if (!listed) workspace.config.unreadable->report(*source_directory, listed.error().message);
    if (listed) entries = std::move(*listed);
  }

  // Module files first, then directories holding a mod.rs, unless a module
  // file of the same name stands beside them (its `mod` declarations reach
  // into the directory).
  std::vector<stdfs::path> files;
  NameSet directories_with_module_file;
  for (const support::WalkEntry& entry : entries) {
    if (!entry.is_file() || paths::extension(entry.path.native()) != std::optional<std::string_view>("rs") ||
        !should_include_file(entry.path, include_tests)) {
      continue;
    }
    const std::string name = path_to_module_name(relative_text(entry.path, *source_directory));
    if (listing.is_directory(*source_directory / name)) directories_with_module_file.insert(name);
    files.push_back(entry.path);
  }
  for (const support::WalkEntry& entry : entries) {
    if (!entry.is_directory()) continue;
    std::string name = entry.path.filename().native();
    if (!text::is_valid_utf8(name)) name.clear();
    if (directories_with_module_file.contains(name)) continue;
    stdfs::path module_file = entry.path / "mod.rs";
    if (listing.exists(module_file) && should_include_file(module_file, include_tests)) {
      files.push_back(std::move(module_file));
    }
  }
  leave_path_targets_to_their_declarations(files, roots, workspace);
  const std::size_t top_level_count = files.size();

  // Every other target's root is scanned from where it stands: below the
  // source directory its modules keep their paths below it, elsewhere its
  // own directory takes the source directory's place.
  std::vector<CrateScan> scans;
  scans.reserve(1 + target_roots.size());
  scans.push_back(CrateScan{crate.name, source_directory.value_or(crate_directory), {}, workspace, crate.name});
  scans[0].package_directory = crate_directory;
  for (const stdfs::path& file : files) scans[0].top_level_files.insert(ParsedSources::key(file));
  for (const stdfs::path& root : roots.all) scans[0].root_files.insert(ParsedSources::key(root));
  std::vector<std::pair<stdfs::path, const CrateScan*>> tasks;
  for (const stdfs::path& file : files) tasks.emplace_back(file, &scans[0]);
  std::vector<std::string> target_directories;  // each target root's directory below its base
  for (const stdfs::path& root : target_roots) {
    const bool below = source_directory && paths::is_prefix(source_directory->native(), root.native());
    const stdfs::path base = below ? *source_directory : root.parent_path();
    std::string directory = below ? relative_text(root.parent_path(), base) : std::string();
    if (directory == ".") directory.clear();
    scans.push_back(CrateScan{crate.name, base, scans[0].top_level_files, workspace,
                              directory.empty() ? crate.name
                                                : crate.name + "::" + text::replace_all(directory, "/", "::"),
                              scans[0].root_files});
    scans.back().package_directory = crate_directory;
    target_directories.push_back(std::move(directory));
    files.push_back(root);
    tasks.emplace_back(root, &scans.back());
  }

  using Scanned = std::pair<support::Result<std::optional<BuildingBlock>>, std::vector<std::string>>;
  std::vector<Scanned> scanned =
      support::pool::parallel_map(tasks, [&](const std::pair<stdfs::path, const CrateScan*>& task) {
        CycleGuard guard;
        std::vector<std::string> declared;
        auto module = scan_module_file_with_re_exports(task.first, *task.second, guard, &declared);
        return Scanned{std::move(module), std::move(declared)};
      });
  leave_out_unreached(scanned, files, top_level_count, roots, scans[0]);
  std::vector<support::Result<std::optional<BuildingBlock>>> modules;
  modules.reserve(scanned.size());
  for (Scanned& each : scanned) modules.push_back(std::move(each.first));

  std::set<std::string> directory_blocks;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!modules[i]) {
      // The file could not be read as text.
      workspace.config.unreadable->report(files[i], modules[i].error().message);
      continue;
    }
    if (!*modules[i]) continue;
    BuildingBlock& module = **modules[i];
    if (i < top_level_count) {
      // lib.rs and main.rs stand beside the modules they declare, as they
      // are the crate's root: `mod handlers { mod x; }` there is handlers::x.
      std::vector<BuildingBlock> declared;
      if (scans[0].root_files.contains(ParsedSources::key(files[i])) && files[i].filename() != "mod.rs") {
        declared = std::move(module.children);
        module.children.clear();
        for (const BuildingBlock& child : declared) *module.loc -= child.loc.value_or(0);
      }
      crate.children.push_back(std::move(module));
      for (BuildingBlock& child : declared) add_once(crate.children, std::move(child));
      continue;
    }
    // A target's root stands beside the modules it declares, as lib.rs and
    // main.rs stand beside theirs.
    const std::string& directory = target_directories[i - top_level_count];
    const stdfs::path base = scans[1 + i - top_level_count].source_directory;
    std::vector<BuildingBlock>& level = target_level(crate.children, base, directory);
    stdfs::path on_the_way = base;
    for (const paths::Component& component : paths::components(directory)) {
      on_the_way /= std::string(component.piece);
      directory_blocks.insert(paths::to_text(on_the_way));
    }
    std::vector<BuildingBlock> declared;
    if (module.children.empty() || module.children.front().name != "mod") {
      declared = std::move(module.children);
      module.children.clear();
      for (const BuildingBlock& child : declared) *module.loc -= child.loc.value_or(0);
    }
    add_once(level, std::move(module));
    for (BuildingBlock& child : declared) add_once(level, std::move(child));
  }
  std::uint64_t total = 0;
  for (BuildingBlock& child : crate.children) {
    child.loc = sum_directory_counts(child, directory_blocks);
    total += child.loc.value_or(0);
  }
  crate.loc = total == 0 ? std::nullopt : std::optional<std::uint64_t>(total);

  if (source_directory) warn_unreached_files(crate, *source_directory, workspace);
}

namespace {

// One `mod name;` of a module file: the name, the file its #[path] names
// (empty without one), and for a declaration inside inline modules their
// directories ("handlers/") and module path (handlers).
struct Declared {
  std::string name;
  std::string path;
  std::string directory;
  std::string inline_modules;
};

// A module file being scanned, with the declarations still to follow.
struct OpenModule {
  stdfs::path file;
  std::optional<FileId> id;
  BuildingBlock block;
  bool mod_rs = false;
  // Whether its `mod name;` files lie in its own directory, as rustc's
  // mod-rs files' do: a mod.rs or a target's root.
  bool owns_directory = false;
  // Its module path below the crate root (empty for a target's root).
  std::string module_path;
  // Where its block goes below the declaring module's: the inline modules'
  // directories on the way ("handlers/"), empty for directly.
  std::string placement;
  std::uint64_t own_loc = 0;
  std::uint64_t children_loc = 0;
  std::vector<Declared> declarations;
  // Per declaration: whether it stands under `#[cfg(test)]`.
  std::vector<char> test_declarations;
  std::size_t next_declaration = 0;
  // Compiled only for tests, and so is everything it declares.
  bool test = false;
};

// Marks the references the module file holds so far (its own, and its own
// block "mod" for a mod.rs) as test code.
void mark_test_module(OpenModule& module) {
  module.test = true;
  for (DependencyReference& reference : module.block.dependencies) reference.test_only = true;
  for (BuildingBlock& own : module.block.children) {
    for (DependencyReference& reference : own.dependencies) reference.test_only = true;
  }
}

struct Stub {
  BuildingBlock block;
};
// Passed over, with the WARN line that says why: a file behind a link
// leading outside the root, or one whose parse was given up.
struct Passed {};

// Where a module file below the source directory really is. The source
// directory lies inside the root, so only a link on the way down can lead
// out; the path is resolved only then. No identity when the file cannot be
// looked at (reading it then fails).
struct Location {
  bool outside = false;
  std::optional<FileId> id;
};

// Directories below the source directory found to be no links while one
// module tree is scanned: its files share them.
using PlainDirectories = std::unordered_set<std::string>;

// `rest` is the file's path below the source directory, none when it is not
// below it.
Location locate(const stdfs::path& file, std::optional<std::string_view> rest, const CrateScan& crate,
                PlainDirectories& plain_directories) {
  bool linked = !rest;
  struct stat status {};
  if (rest) {
    stdfs::path current = crate.source_directory;
    const std::vector<paths::Component> components = paths::components(*rest);
    for (std::size_t i = 0; i < components.size(); ++i) {
      current /= std::string(components[i].piece);
      const bool last = i + 1 == components.size();
      if (!last && plain_directories.contains(current.native())) continue;
      if (::lstat(current.c_str(), &status) != 0) return Location{};
      if (S_ISLNK(status.st_mode)) {
        linked = true;
      } else if (!last && S_ISDIR(status.st_mode)) {
        plain_directories.insert(current.native());
      }
    }
  }
  if (linked) {
    const std::optional<std::string>& root = crate.workspace.resolved_root;
    std::error_code error;
    const stdfs::path resolved = stdfs::canonical(file, error);
    if (error) return Location{};
    if (root && !paths::is_prefix(*root, resolved.native())) return Location{true, std::nullopt};
    if (::stat(file.c_str(), &status) != 0) return Location{};
  }
  return Location{false, FileId{status.st_dev, status.st_ino}};
}

// Reads one module file into an open module: a stub when it is already on
// the chain, an error when it cannot be read.
// `declared_as` is the module path (below the crate root) and name a file
// reached through a #[path] outside the source directory takes from its
// declaration; others take theirs from where the file lies.
struct DeclaredAs {
  std::string module_path;
  std::string name;
};

std::variant<OpenModule, Stub, support::Error, Passed> open_module(const stdfs::path& file, const CrateScan& crate,
                                                                    CycleGuard& guard,
                                                                    PlainDirectories& plain_directories,
                                                                    const std::optional<DeclaredAs>& declared_as = {}) {
  const WorkspaceScan& workspace = crate.workspace;
  const std::optional<std::string_view> rest = paths::relative_to(file.native(), crate.source_directory.native());
  const Location location = locate(file, rest, crate, plain_directories);
  if (location.outside) {
    const std::string shown = paths::to_text(file);
    workspace.config.warnings->warn(shown, "Skipping {} outside the workspace root", shown);
    return Passed{};
  }

  // As relative_text gives it.
  const std::string relative = text::lossy_utf8(rest.value_or(std::string_view(file.native())));
  if (location.id && guard.contains(*location.id)) {
    workspace.config.warnings->warn(
        paths::to_text(file),
        "Circular module reference detected at {}. Returning incomplete module to prevent stack overflow. This module "
        "will have no dependencies or submodules in the output.",
        text::debug_quote(file.native()));
    return Stub{BuildingBlock::with_path(path_to_module_name(relative), relative, BuildingBlockKind::Module,
                                         Language::Rust)};
  }

  const std::string file_text = paths::to_text(file);
  std::optional<ParsedSource> own_reading;
  const ParsedSource* parsed = workspace.sources.find(file);
  if (parsed == nullptr) {
    const syntax::SourceTurn turn(file);
    support::Result<std::string> content = support::fs::read_source(file);
    if (!content) return content.take_error();
    own_reading = read_source(*content, file_text, nullptr, workspace.config.parse_time_limit,
                              &workspace.re_exports.code_names);
    parsed = &*own_reading;
  }
  if (parsed->abandoned()) return Passed{};

  OpenModule module;
  module.file = file;
  module.mod_rs = file.filename() == "mod.rs";
  module.block = BuildingBlock::with_path(declared_as ? declared_as->name : path_to_module_name(relative), file_text,
                                          BuildingBlockKind::Module, Language::Rust);
  const bool target_root = crate.root_files.contains(ParsedSources::key(file));
  module.owns_directory = module.mod_rs || target_root;
  const ReferenceContext context{crate.crate_name,
                                 workspace.package_names,
                                 workspace.config,
                                 workspace.re_exports,
                                 crate.crate_root,
                                 target_root ? std::string_view(crate.crate_root) : std::string_view(),
                                 crate.root_key};
  const std::string full = declared_as ? declared_as->module_path : path_to_full_module_path(relative);
  module.module_path = target_root ? std::string() : full;
  if (module.mod_rs) {
    BuildingBlock own = BuildingBlock::with_path("mod", file_text, BuildingBlockKind::Module, Language::Rust);
    own.loc = parsed->loc();
    own.dependencies = resolve_use_statements(*parsed, file_text, text::join({std::string(crate.crate_name), full, "mod"}, "::"),
                                              context);
    module.children_loc = parsed->loc();
    module.block.children.push_back(std::move(own));
  } else {
    module.block.dependencies =
        resolve_use_statements(*parsed, file_text, text::join({std::string(crate.crate_name), full}, "::"), context);
    module.own_loc = parsed->loc();
  }
  const std::span<const Span> scopes = parsed->scopes();
  for (const ModDeclaration& declared : parsed->mod_declarations()) {
    module.declarations.push_back(Declared{std::string(parsed->text(declared.name)),
                                           std::string(parsed->text(declared.path)),
                                           std::string(parsed->text(declared.directory)),
                                           declared.scope < scopes.size() ? std::string(parsed->text(scopes[declared.scope]))
                                                                          : std::string()});
    module.test_declarations.push_back(declared.test ? 1 : 0);
  }
  if (location.id) guard.insert(*location.id);
  module.id = location.id;
  return module;
}

BuildingBlock close_module(OpenModule& module, CycleGuard& guard) {
  if (module.id) guard.erase(*module.id);
  if (module.mod_rs) {
    module.block.loc = module.children_loc == 0 ? std::nullopt : std::optional<std::uint64_t>(module.children_loc);
  } else {
    module.block.loc = module.own_loc + module.children_loc;
  }
  return std::move(module.block);
}

// Appends a declared module's block to its parent's, below a block per
// inline module on the way (made where missing, named by its directory and
// counting the lines of the modules below it).
void append_child(OpenModule& parent, BuildingBlock child, std::string_view placement = {}) {
  const std::uint64_t loc = child.loc.value_or(0);
  parent.children_loc += loc;
  std::vector<BuildingBlock>* level = &parent.block.children;
  stdfs::path directory =
      parent.owns_directory ? parent.file.parent_path() : parent.file.parent_path() / parent.file.stem();
  for (const paths::Component& component : paths::components(placement)) {
    directory /= std::string(component.piece);
    const std::string path = paths::to_text(directory);
    auto found = std::find_if(level->begin(), level->end(), [&](const BuildingBlock& b) { return b.path == path; });
    if (found == level->end()) {
      level->push_back(BuildingBlock::with_path(text::lossy_utf8(component.piece), path, BuildingBlockKind::Module,
                                                Language::Rust));
      found = std::prev(level->end());
    }
    found->loc = found->loc.value_or(0) + loc;
    level = &found->children;
  }
  level->push_back(std::move(child));
}

// The file a #[path] names, as rustc takes it: relative to the declaring
// file's directory, or inside inline modules to theirs. None when it does
// not exist; a file outside the package directory is named in a WARN line.
std::optional<stdfs::path> path_attribute_target(const OpenModule& parent, const Declared& declared,
                                                 const CrateScan& crate) {
  if (declared.path.find('\0') != std::string::npos) return std::nullopt;
  stdfs::path base = parent.file.parent_path();
  if (!declared.directory.empty()) {
    if (!parent.owns_directory) base /= parent.file.stem();
    base /= declared.directory;
  }
  const stdfs::path candidate = (base / declared.path).lexically_normal();
  const stdfs::path& package = crate.package_directory.empty() ? crate.source_directory : crate.package_directory;
  // A package at the root of a relative scan is "." and holds every
  // relative path that does not climb out of it.
  std::string package_text = package.lexically_normal().native();
  if (package_text == ".") package_text.clear();
  const bool climbs = package_text.empty() && (candidate.is_absolute() || candidate.native() == ".." ||
                                               candidate.native().starts_with("../"));
  if (climbs || !paths::is_prefix(package_text, candidate.native())) {
    crate.workspace.config.warnings->warn(paths::to_text(candidate), "Skipping {}: outside the package directory",
                                          text::escape_controls(relative_text(candidate, crate.workspace.root)));
    return std::nullopt;
  }
  const support::TreeListing& listing = *crate.workspace.config.listing;
  if (crate.workspace.sources.contains(candidate) || listing.exists(candidate)) return candidate;
  return std::nullopt;
}

// The file of a `mod name;` inside inline modules: name.rs, then
// name/mod.rs, in the inline modules' directory below the declaring file's
// own (a mod.rs's or a target root's directory, else foo/ beside foo.rs).
std::optional<stdfs::path> inline_submodule_file(const OpenModule& parent, const Declared& declared,
                                                 const CrateScan& crate) {
  stdfs::path base = parent.file.parent_path();
  if (!parent.owns_directory) base /= parent.file.stem();
  base /= declared.directory;
  const support::TreeListing& listing = *crate.workspace.config.listing;
  const bool inside = paths::is_prefix(crate.source_directory.native(), base.native());
  for (stdfs::path candidate : {base / (declared.name + ".rs"), base / declared.name / "mod.rs"}) {
    if (inside && (crate.workspace.sources.contains(candidate) || listing.exists(candidate))) return candidate;
  }
  return std::nullopt;
}

}  // namespace

support::Result<std::optional<BuildingBlock>> scan_module_file_with_re_exports(
    const stdfs::path& file, const CrateScan& crate, CycleGuard& guard, std::vector<std::string>* declared_top_level) {
  PlainDirectories plain_directories;
  auto first = open_module(file, crate, guard, plain_directories);
  if (auto* stub = std::get_if<Stub>(&first)) return std::optional<BuildingBlock>(std::move(stub->block));
  if (auto* failed = std::get_if<support::Error>(&first)) return std::move(*failed);
  if (std::holds_alternative<Passed>(first)) return std::optional<BuildingBlock>();

  // The chain of declarations is followed with a stack of open modules, not
  // by recursion: its length is up to the workspace.
  std::vector<OpenModule> chain;
  chain.push_back(std::move(std::get<OpenModule>(first)));
  const bool include_tests = crate.workspace.config.include_tests;
  while (true) {
    OpenModule& top = chain.back();
    if (top.next_declaration == top.declarations.size()) {
      const std::string placement = std::move(top.placement);
      BuildingBlock done = close_module(top, guard);
      chain.pop_back();
      if (chain.empty()) return std::optional<BuildingBlock>(std::move(done));
      append_child(chain.back(), std::move(done), placement);
      continue;
    }
    const bool test = top.test || top.test_declarations[top.next_declaration] != 0;
    const Declared& declared = top.declarations[top.next_declaration++];
    std::optional<stdfs::path> child;
    if (!declared.path.empty()) {
      child = path_attribute_target(top, declared, crate);
    } else if (!declared.directory.empty()) {
      child = inline_submodule_file(top, declared, crate);
    } else {
      child = find_submodule_file(top.file, declared.name, crate.source_directory, &crate.workspace.sources,
                                  *crate.workspace.config.listing);
    }
    if (!child) continue;
    if (std::string key = ParsedSources::key(*child); crate.top_level_files.contains(key)) {
      if (declared_top_level != nullptr) declared_top_level->push_back(std::move(key));
      continue;
    }
    if (!should_include_file(*child, include_tests)) continue;
    if (chain.size() > kMaxModuleDepth) {
      const std::string shown = paths::to_text(*child);
      crate.workspace.config.warnings->warn(shown, "Skipping {}: modules nested deeper than {} levels", shown,
                                            kMaxModuleDepth);
      continue;
    }
    // A module is named by its place in the tree, which a #[path] or a file
    // outside the source directory leaves the file's own path no part of.
    std::optional<DeclaredAs> declared_as;
    if (!declared.path.empty() || !paths::is_prefix(crate.source_directory.native(), child->native())) {
      std::string module_path = top.module_path;
      for (const std::string_view part : {std::string_view(declared.inline_modules), std::string_view(declared.name)}) {
        if (part.empty()) continue;
        if (!module_path.empty()) module_path += "::";
        module_path += part;
      }
      declared_as = DeclaredAs{std::move(module_path), declared.name};
    }
    std::string placement = declared.directory;
    auto opened = open_module(*child, crate, guard, plain_directories, declared_as);
    if (auto* stub = std::get_if<Stub>(&opened)) {
      append_child(top, std::move(stub->block), placement);
    } else if (const auto* failed = std::get_if<support::Error>(&opened)) {
      crate.workspace.config.unreadable->report(*child, failed->message);
    } else if (auto* module = std::get_if<OpenModule>(&opened)) {
      if (test) mark_test_module(*module);
      module->placement = std::move(placement);
      chain.push_back(std::move(*module));
    }
  }
}

}  // namespace quillbarrow::scanner::rust::module_scanner
