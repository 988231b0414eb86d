#include "scanner/csharp/module_scanner.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include <tree_sitter/api.h>

#include "scanner/block_names.h"
#include "scanner/line_count.h"
#include "scanner/path_rewrite.h"
#include "scanner/syntax.h"
#include "scanner/workspace_reads.h"
#include "support/fs.h"
#include "support/log.h"
#include "support/paths.h"
#include "support/pool.h"
#include "support/text.h"

namespace quillbarrow::scanner::csharp::module_scanner {

using core::BuildingBlock;
using core::BuildingBlockKind;
using core::DependencyReference;
using core::Language;
namespace stdfs = std::filesystem;
namespace paths = support::paths;
namespace text = support::text;

namespace {

constexpr std::string_view kDefaultNamespace = "default";

// A name written across lines or with spaces around its dots, joined.
std::string without_spaces(std::string_view written) {
  std::string out;
  out.reserve(written.size());
  for (char c : written) {
    if (c != ' ' && c != '\n') out.push_back(c);
  }
  return out;
}

// The name a `using` directive imports: the last of its identifier or
// qualified-name children, so the aliased name of an alias directive.
void add_using(TSNode directive, const syntax::Tree& tree, NameSet& usings) {
  std::optional<TSNode> named;
  syntax::for_each_child(directive, [&](TSNode child) {
    const std::string_view kind = ts_node_type(child);
    if (ts_node_is_named(child) && (kind == "identifier" || kind == "qualified_name")) named = child;
  });
  if (!named) return;
  if (std::string name = without_spaces(tree.text(*named)); !name.empty()) usings.insert(std::move(name));
}

bool is_hidden(std::string_view name) { return name.starts_with('.') && name != "." && name != ".."; }

bool is_source_file_name(std::string_view name) {
  if (paths::extension(name) != "cs") return false;
  if (!text::is_valid_utf8(name)) return true;
  return !name.ends_with(".g.cs") && !name.ends_with(".Designer.cs") && !name.ends_with(".AssemblyInfo.cs");
}

bool is_project_file(const support::WalkEntry& entry) {
  return entry.is_file() && paths::extension(entry.path.native()) == "csproj";
}

std::string_view last_segment(std::string_view dotted) {
  const std::size_t dot = dotted.rfind('.');
  return dot == std::string_view::npos ? dotted : dotted.substr(dot + 1);
}

// Upper case as type names start: A to Z, or an upper-case letter from
// U+00C0 on.
bool starts_upper_case(std::string_view name) {
  if (name.empty()) return false;
  const text::Decoded first = text::decode(name, 0);
  if (!first.valid) return false;
  if (first.code_point < 0x80) return first.code_point >= 'A' && first.code_point <= 'Z';
  return first.code_point >= 0xC0 && text::is_uppercase(first.code_point);
}

bool is_platform_namespace(std::string_view name) {
  return name == "System" || name == "Microsoft" || name.starts_with("System.") || name.starts_with("Microsoft.");
}

// One source file of a project, as the model needs it.
struct SourceFile {
  std::string name;
  std::string file;  // relative to the scanned root
  std::string namespace_name;
  NameSet usings;
  std::uint64_t loc = 0;
};

std::optional<SourceFile> read_source_file(const stdfs::path& file, const stdfs::path& root,
                                           const ScanConfig& config) {
  const syntax::SourceTurn turn(file);
  std::optional<std::string> source = read_source_text(file, config);
  if (!source) return std::nullopt;
  const std::string shown = paths::to_text(file);
  std::optional<ParsedFile> parsed = parse_file(*source, shown, config.parse_time_limit);
  if (!parsed) return std::nullopt;
  const auto dots = std::count(parsed->namespace_name.begin(), parsed->namespace_name.end(), '.');
  if (static_cast<std::size_t>(dots) >= kMaxNamespaceDepth) {
    config.warnings->warn(shown, "Skipping {}: namespace nested more than {} levels deep", shown, kMaxNamespaceDepth);
    return std::nullopt;
  }
  const std::optional<std::string_view> stem = paths::file_stem(file.native());
  SourceFile out;
  out.name = stem && text::is_valid_utf8(*stem) ? std::string(*stem) : std::string("unknown");
  out.file = source_path_text(file, root, true);
  out.namespace_name = std::move(parsed->namespace_name);
  out.usings = std::move(parsed->usings);
  out.loc = count_code_lines(*source, kCommentRules);
  return out;
}

// The namespaces of one project as a tree: a namespace's own files, then its
// sub-namespaces, both in byte order of their names.
struct NamespaceNode {
  std::vector<BuildingBlock> classes;
  std::map<std::string, NamespaceNode, std::less<>> namespaces;
};

void insert_into_hierarchy(NamespaceNode& root, std::string_view namespace_name, BuildingBlock file) {
  NamespaceNode* node = &root;
  for (std::string_view segment : text::split(namespace_name, ".")) {
    auto found = node->namespaces.find(segment);
    if (found == node->namespaces.end()) found = node->namespaces.emplace(std::string(segment), NamespaceNode{}).first;
    node = &found->second;
  }
  node->classes.push_back(std::move(file));
}

// The Package block of a namespace segment at `path`, with everything below
// it, each path its parent's and its own name, and each line count the sum
// of its children's.
BuildingBlock build_package(std::string name, std::string path, NamespaceNode& node) {
  BuildingBlock package = BuildingBlock::with_path(std::move(name), std::move(path), BuildingBlockKind::Package,
                                                   Language::CSharp);
  std::uint64_t loc = 0;
  sort_blocks_by_name(node.classes);
  for (BuildingBlock& file : node.classes) {
    file.path = package.path + "/" + file.name;
    loc += file.loc.value_or(0);
    package.children.push_back(std::move(file));
  }
  for (auto& [segment, child] : node.namespaces) {
    BuildingBlock sub = build_package(segment, package.path + "/" + segment, child);
    loc += sub.loc.value_or(0);
    package.children.push_back(std::move(sub));
  }
  package.loc = loc;
  return package;
}

// A project's top-level namespace sits below the project's path unless the
// path is that namespace itself: a project at src/Shop.Api with namespace
// Shop gets src/Shop.Api/Shop, one at Shop keeps Shop (and one at src/Shop
// gets src/Shop/Shop).
std::string top_level_path(std::string_view project_path, std::string_view segment) {
  if (project_path.empty() || paths::is_prefix(project_path, segment)) return std::string(segment);
  return std::string(project_path) + "/" + std::string(segment);
}

// The other projects a project's files use, each with its first item, depth
// first in tree order.
void collect_deps(const BuildingBlock& block, std::string_view project_name, NameSet& keys,
                  std::vector<DependencyReference>& out) {
  for (const DependencyReference& dependency : block.dependencies) {
    const bool fresh = keys.insert(dependency.package + "::" + dependency.item).second;
    if (dependency.package.empty()) continue;
    if (fresh && dependency.package != project_name) {
      out.push_back(DependencyReference::external(dependency.package, dependency.package));
    }
  }
  for (const BuildingBlock& child : block.children) collect_deps(child, project_name, keys, out);
}

std::vector<DependencyReference> aggregate_package_dependencies(const std::vector<BuildingBlock>& blocks,
                                                                std::string_view project_name) {
  NameSet keys;
  std::vector<DependencyReference> out;
  for (const BuildingBlock& block : blocks) collect_deps(block, project_name, keys, out);
  return out;
}

}  // namespace

std::vector<DependencyReference> convert_usings_to_dependencies(const NameSet& usings, const jvm::PackageOwners& owners,
                                                                const ScanConfig& config,
                                                                const jvm::ImportingModule* importer) {
  std::vector<DependencyReference> out;
  for (const std::string& name : usings) {
    if (name == "System" || name.starts_with("System.")) continue;
    const std::optional<std::string_view> owner = owners.owner_of(name, jvm::PackageOwners::Form::Namespace, importer);
    const std::string_view last = last_segment(name);
    std::string item = starts_upper_case(last) ? std::string(last) : std::string();
    if (owner) {
      out.emplace_back(std::string(*owner), text::replace_all(name, ".", "::"), std::move(item));
    } else if (config.include_external) {
      out.emplace_back(std::string(), std::nullopt, std::move(item));
    }
  }
  return out;
}

namespace {

// Fills in one project from its parsed files, in file-list order.
void scan_project(BuildingBlock& project, std::vector<std::optional<SourceFile>>& files, const jvm::PackageOwners& owners,
                  const jvm::ImportingModule& importer, const ScanConfig& config) {
  NamespaceNode namespaces;
  for (std::optional<SourceFile>& file : files) {
    if (!file) continue;
    BuildingBlock block = BuildingBlock::with_path(file->name, file->name, BuildingBlockKind::Class, Language::CSharp);
    block.loc = file->loc;
    block.source_file = std::move(file->file);
    block.dependencies = convert_usings_to_dependencies(file->usings, owners, config, &importer);
    insert_into_hierarchy(namespaces, file->namespace_name, std::move(block));
  }

  std::vector<BuildingBlock> top_level;
  std::uint64_t loc = 0;
  for (auto& [segment, node] : namespaces.namespaces) {
    top_level.push_back(build_package(segment, top_level_path(project.path, segment), node));
    loc += top_level.back().loc.value_or(0);
  }
  project.loc = loc;
  for (DependencyReference& reference : aggregate_package_dependencies(top_level, project.name)) {
    const bool known = std::any_of(project.dependencies.begin(), project.dependencies.end(),
                                   [&](const DependencyReference& d) { return d.package == reference.package; });
    if (!known) project.dependencies.push_back(std::move(reference));
  }
  project.children = std::move(top_level);
}

}  // namespace

std::vector<BuildingBlock> scan_workspace_modules(std::vector<BuildingBlock> projects, const stdfs::path& root,
                                                  const ScanConfig& config) {
  std::vector<std::size_t> indices(projects.size());
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = i;

  const RootBoundary boundary(root);
  const std::vector<std::vector<stdfs::path>> file_lists =
      support::pool::parallel_map(indices, [&](std::size_t i) {
        const std::string& path = projects[i].path;
        return collect_csharp_files(path.empty() ? root : root / path, config, boundary);
      });

  // Every file is read and parsed once, all projects' files in one parallel
  // loop, before the namespace owners are known: the owners come from every
  // file of every project, the references of every file need them.
  std::vector<stdfs::path> all_files;
  std::vector<std::size_t> first_file(projects.size() + 1, 0);
  for (std::size_t i = 0; i < file_lists.size(); ++i) {
    all_files.insert(all_files.end(), file_lists[i].begin(), file_lists[i].end());
    first_file[i + 1] = all_files.size();
  }
  std::vector<std::optional<SourceFile>> parsed = support::pool::parallel_map(
      all_files, [&](const stdfs::path& file) { return read_source_file(file, root, config); });

  std::vector<std::string> names;
  std::vector<std::vector<std::string>> references;
  for (const BuildingBlock& project : projects) {
    names.push_back(project.name);
    std::vector<std::string>& named = references.emplace_back();
    for (const DependencyReference& reference : project.dependencies) named.push_back(reference.package);
  }
  jvm::ModuleGraph graph = jvm::module_graph(names, references);
  jvm::PackageOwners owners(std::move(names), std::move(graph));
  for (std::size_t i = 0; i < projects.size(); ++i) {
    for (std::size_t f = first_file[i]; f < first_file[i + 1]; ++f) {
      if (!parsed[f]) continue;
      const std::string& declared = parsed[f]->namespace_name;
      if (declared == kDefaultNamespace || is_platform_namespace(declared)) continue;
      owners.declare(declared, i);
    }
  }

  support::pool::parallel_map(indices, [&](std::size_t i) {
    std::vector<std::optional<SourceFile>> files(std::make_move_iterator(parsed.begin() + first_file[i]),
                                                 std::make_move_iterator(parsed.begin() + first_file[i + 1]));
    const jvm::ImportingModule importer(owners, i);
    scan_project(projects[i], files, owners, importer, config);
    return 0;
  });
  return projects;
}

std::vector<stdfs::path> collect_csharp_files(const stdfs::path& project_dir, const ScanConfig& config,
                                              const RootBoundary& boundary) {
  const auto skip = [&](const stdfs::path& path) {
    const std::string name = path.filename().native();
    return is_hidden(name) || is_build_output(path, project_dir) ||
           contract::matches_ignore_entries(path, config.ignore_paths);
  };
  std::vector<stdfs::path> files;
  support::Result<std::vector<support::WalkEntry>> top = list_directory(*config.listing, project_dir, skip);
  if (!top) {
    config.unreadable->report(project_dir, top.error().message);
    return files;
  }
  drop_files_outside(*top, boundary, *config.warnings);
  // Depth first without recursion: the entries still to visit, the next on
  // top.
  std::vector<support::WalkEntry> pending(std::make_move_iterator(top->rbegin()),
                                          std::make_move_iterator(top->rend()));
  while (!pending.empty()) {
    support::WalkEntry entry = std::move(pending.back());
    pending.pop_back();
    if (entry.is_directory()) {
      if (entry.is_link) continue;
      support::Result<std::vector<support::WalkEntry>> listed = list_directory(*config.listing, entry.path, skip);
      if (!listed) {
        config.unreadable->report(entry.path, listed.error().message);
        continue;
      }
      // A directory with a project file of its own is that project's.
      if (std::any_of(listed->begin(), listed->end(), is_project_file)) continue;
      drop_files_outside(*listed, boundary, *config.warnings);
      pending.insert(pending.end(), std::make_move_iterator(listed->rbegin()), std::make_move_iterator(listed->rend()));
    } else if (entry.is_file() && is_source_file_name(entry.path.filename().native())) {
      files.push_back(std::move(entry.path));
    }
  }
  return files;
}

bool is_build_output(const stdfs::path& path, const stdfs::path& project_dir) {
  const std::optional<std::string_view> below = paths::relative_to(path.native(), project_dir.native());
  if (!below) return false;
  for (const paths::Component& component : paths::components(*below)) {
    if (component.kind == paths::ComponentKind::Normal && (component.piece == "bin" || component.piece == "obj")) {
      return true;
    }
  }
  return false;
}

std::optional<ParsedFile> parse_file(std::string_view source, std::string_view shown,
                                     std::chrono::milliseconds time_limit) {
  const std::optional<syntax::Tree> tree = syntax::parse_file(syntax::Grammar::CSharp, source, shown, time_limit);
  if (!tree) return std::nullopt;
  ParsedFile parsed{std::string(kDefaultNamespace), {}};

  // Every directive and declaration holds its keyword, so the walk enters
  // only the subtrees holding one (method bodies mostly do not). In text
  // order, the first namespace declaration met is the outermost first one.
  const syntax::TextHits using_keywords(source, "using");
  const syntax::TextHits namespace_keywords(source, "namespace");
  bool namespace_found = false;
  syntax::walk_preorder(*tree, tree->root(), [&](TSNode node) {
    const std::string_view kind = ts_node_type(node);
    if (kind == "using_directive") {
      add_using(node, *tree, parsed.usings);
      return false;
    }
    if (!namespace_found && (kind == "namespace_declaration" || kind == "file_scoped_namespace_declaration")) {
      const TSNode name = ts_node_child_by_field_name(node, "name", 4);
      if (!ts_node_is_null(name)) {
        namespace_found = true;
        if (std::string text = without_spaces(tree->text(name)); !text.empty()) parsed.namespace_name = std::move(text);
      }
    }
    return using_keywords.within(node) || (!namespace_found && namespace_keywords.within(node));
  });
  if (!syntax::finished_in_time(*tree, shown)) return std::nullopt;
  return parsed;
}

}  // namespace quillbarrow::scanner::csharp::module_scanner
