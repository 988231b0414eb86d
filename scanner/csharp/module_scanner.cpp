#include "scanner/csharp/module_scanner.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include <tree_sitter/api.h>

#include "scanner/block_names.h"
#include "scanner/csharp/conditional.h"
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

// A name as the model keeps it: without spaces and line feeds, and without
// type arguments (an alias of List<int> names List).
std::string plain_name(std::string_view written) {
  std::string out;
  out.reserve(written.size());
  int depth = 0;
  for (char c : written) {
    if (c == '<') {
      ++depth;
    } else if (c == '>') {
      if (depth > 0) --depth;
    } else if (depth == 0 && c != ' ' && c != '\n') {
      out.push_back(c);
    }
  }
  return out;
}

bool is_name_kind(std::string_view kind) {
  return kind == "identifier" || kind == "qualified_name" || kind == "alias_qualified_name" || kind == "generic_name";
}

// What a `using` directive imports: its last name child, so the aliased
// name of an alias directive. An alias qualifier (global::, an extern
// alias) is taken off and marks the name as written from the top.
std::optional<Using> read_using(TSNode directive, const syntax::Tree& tree) {
  std::optional<TSNode> named;
  syntax::for_each_child(directive, [&](TSNode child) {
    if (ts_node_is_named(child) && is_name_kind(ts_node_type(child))) named = child;
  });
  if (!named) return std::nullopt;
  Using found;
  found.name = plain_name(tree.text(*named));
  if (const std::size_t qualifier = found.name.find("::"); qualifier != std::string::npos) {
    found.name.erase(0, qualifier + 2);
    found.qualified = true;
  }
  if (found.name.empty()) return std::nullopt;
  found.line = syntax::node_line(directive);
  found.statement = tree.text(directive);
  return found;
}

// Types hold no namespace and no `using` directive; a broken one may hide
// them in its error nodes.
bool is_type_declaration(std::string_view kind) {
  return kind == "class_declaration" || kind == "struct_declaration" || kind == "interface_declaration" ||
         kind == "enum_declaration" || kind == "record_declaration" || kind == "delegate_declaration";
}

bool is_hidden(std::string_view name) { return name.starts_with('.') && name != "." && name != ".."; }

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

// One source file, as the model needs it.
struct SourceFile {
  std::string name;
  std::string file;  // relative to the scanned root
  std::string namespace_name;
  std::vector<std::string> namespaces;
  std::vector<Using> usings;
  std::uint64_t loc = 0;
};

std::size_t segment_count(std::string_view dotted) {
  return static_cast<std::size_t>(std::count(dotted.begin(), dotted.end(), '.')) + 1;
}

// One source file as each project compiling it sees it: a file with
// conditional sections may compile differently in projects defining
// different symbols.
struct CompiledSource {
  std::vector<SourceFile> variants;
  // Per project compiling it (in the order given), its variant.
  std::vector<std::size_t> variant_of;
};

std::optional<SourceFile> parse_source(std::string_view source, const stdfs::path& file, const stdfs::path& root,
                                       const ScanConfig& config) {
  const std::string shown = paths::to_text(file);
  std::optional<ParsedFile> parsed = parse_file(source, shown, config.parse_time_limit);
  if (!parsed) return std::nullopt;
  for (const std::string& declared : parsed->namespaces) {
    if (segment_count(declared) > kMaxNamespaceDepth) {
      config.warnings->warn(shown, "Skipping {}: namespace nested more than {} levels deep", shown,
                            kMaxNamespaceDepth);
      return std::nullopt;
    }
  }
  const std::optional<std::string_view> stem = paths::file_stem(file.native());
  SourceFile out;
  out.name = stem && text::is_valid_utf8(*stem) ? std::string(*stem) : std::string("unknown");
  out.file = source_path_text(file, root, true);
  out.namespace_name = std::move(parsed->namespace_name);
  out.namespaces = std::move(parsed->namespaces);
  out.usings = std::move(parsed->usings);
  return out;
}

// `merged` with what `other`, the same file compiled under other symbols,
// adds: the union of what the builds compile.
void merge_variant(SourceFile& merged, const SourceFile& other) {
  if (merged.namespace_name == kDefaultNamespace) merged.namespace_name = other.namespace_name;
  for (const std::string& name : other.namespaces) {
    if (std::find(merged.namespaces.begin(), merged.namespaces.end(), name) == merged.namespaces.end()) {
      merged.namespaces.push_back(name);
    }
  }
  for (const Using& directive : other.usings) {
    const bool known = std::any_of(merged.usings.begin(), merged.usings.end(), [&](const Using& mine) {
      return mine.line == directive.line && mine.name == directive.name && mine.scope == directive.scope;
    });
    if (!known) merged.usings.push_back(directive);
  }
  std::sort(merged.usings.begin(), merged.usings.end(),
            [](const Using& a, const Using& b) { return a.line < b.line; });
}

// `file` as the projects `compiling` compile it, each in all its builds
// (`defines`, per project the symbols of each build): parsed once per
// distinct choice of its conditional sections, a project seeing the union
// of its builds' choices.
std::optional<CompiledSource> read_compiled_source(const stdfs::path& file, const stdfs::path& root,
                                                   const ScanConfig& config,
                                                   const std::vector<std::size_t>& compiling,
                                                   const std::vector<std::vector<conditional::Symbols>>& defines) {
  const syntax::SourceTurn turn(file);
  std::optional<std::string> source = read_source_text(file, config);
  if (!source) return std::nullopt;
  const std::uint64_t loc = count_code_lines(*source, kCommentRules);
  CompiledSource out;
  if (!conditional::has_conditionals(*source)) {
    std::optional<SourceFile> parsed = parse_source(*source, file, root, config);
    if (!parsed) return std::nullopt;
    parsed->loc = loc;
    out.variants.push_back(std::move(*parsed));
    out.variant_of.assign(compiling.size(), 0);
    return out;
  }
  // Only the symbols the file names tell its variants apart.
  const std::vector<std::string> named = conditional::named_symbols(*source);
  std::map<std::string, std::size_t, std::less<>> parsed_variants;
  std::vector<SourceFile> parsed;
  std::map<std::vector<std::size_t>, std::size_t> merged;
  static const std::vector<conditional::Symbols> kNoBuild(1);
  for (std::size_t project : compiling) {
    const std::vector<conditional::Symbols>& builds = defines[project].empty() ? kNoBuild : defines[project];
    std::vector<std::size_t> mine;
    for (const conditional::Symbols& defined : builds) {
      std::string key;
      for (const std::string& symbol : named) key.push_back(defined.contains(symbol) ? '1' : '0');
      const auto [at, fresh] = parsed_variants.emplace(std::move(key), parsed.size());
      if (fresh) {
        std::optional<SourceFile> variant =
            parse_source(conditional::active_text(*source, defined), file, root, config);
        if (!variant) return std::nullopt;
        variant->loc = loc;
        parsed.push_back(std::move(*variant));
      }
      if (std::find(mine.begin(), mine.end(), at->second) == mine.end()) mine.push_back(at->second);
    }
    const auto [at, fresh] = merged.emplace(mine, out.variants.size());
    if (fresh) {
      SourceFile variant = parsed[mine.front()];
      for (std::size_t k = 1; k < mine.size(); ++k) merge_variant(variant, parsed[mine[k]]);
      out.variants.push_back(std::move(variant));
    }
    out.variant_of.push_back(at->second);
  }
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

std::string resolve_using(const Using& directive, const NamespaceOwners& owners, std::size_t importer) {
  if (directive.qualified || directive.scope.empty()) return directive.name;
  const std::string_view first = std::string_view(directive.name).substr(0, directive.name.find('.'));
  std::string candidate;
  for (std::string_view scope = directive.scope; !scope.empty();) {
    candidate.assign(scope).append(".").append(first);
    if (owners.exists(candidate, importer)) return std::string(scope) + "." + directive.name;
    const std::size_t dot = scope.rfind('.');
    scope = dot == std::string_view::npos ? std::string_view() : scope.substr(0, dot);
  }
  return directive.name;
}

std::vector<DependencyReference> convert_usings_to_dependencies(const std::vector<Using>& usings,
                                                                const NamespaceOwners& owners, std::size_t importer,
                                                                const ScanConfig& config, std::string_view file) {
  // One reference per name, at its first directive, in byte order of the
  // names.
  std::map<std::string, const Using*, std::less<>> named;
  for (const Using& directive : usings) named.emplace(resolve_using(directive, owners, importer), &directive);
  std::vector<DependencyReference> out;
  for (const auto& [name, directive] : named) {
    if (name == "System" || name.starts_with("System.")) continue;
    const std::optional<std::string_view> owner = owners.owner_of(name, importer);
    const std::string_view last = last_segment(name);
    std::string item = starts_upper_case(last) ? std::string(last) : std::string();
    core::SourceLocation location{std::string(file), directive->line, directive->statement};
    if (owner) {
      out.push_back(DependencyReference::with_location(
          DependencyReference(std::string(*owner), text::replace_all(name, ".", "::"), std::move(item)),
          std::move(location)));
    } else if (config.include_external) {
      out.push_back(DependencyReference::with_location(DependencyReference(std::string(), std::nullopt, std::move(item)),
                                                       std::move(location)));
    }
  }
  return out;
}

namespace {

// Fills in one project from the parsed files whose block it holds, in
// file-list order.
void scan_project(BuildingBlock& project, const std::vector<const SourceFile*>& files, const NamespaceOwners& owners,
                  std::size_t importer, const ScanConfig& config) {
  NamespaceNode namespaces;
  for (const SourceFile* file : files) {
    BuildingBlock block = BuildingBlock::with_path(file->name, file->name, BuildingBlockKind::Class, Language::CSharp);
    block.loc = file->loc;
    block.dependencies = convert_usings_to_dependencies(file->usings, owners, importer, config, file->file);
    block.source_file = file->file;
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

// The sources of the workspace: each file once, with the projects that
// compile it.
struct CompiledFiles {
  std::vector<stdfs::path> files;
  std::vector<std::vector<std::size_t>> compiled_by;  // per file, in project order
};

CompiledFiles gather_files(const std::vector<std::vector<stdfs::path>>& compiled) {
  CompiledFiles out;
  std::map<std::string, std::size_t, std::less<>> index;
  for (std::size_t project = 0; project < compiled.size(); ++project) {
    for (const stdfs::path& file : compiled[project]) {
      const auto [at, fresh] = index.emplace(components_key(file), out.files.size());
      if (fresh) {
        out.files.push_back(file);
        out.compiled_by.emplace_back();
      }
      std::vector<std::size_t>& by = out.compiled_by[at->second];
      if (by.empty() || by.back() != project) by.push_back(project);
    }
  }
  return out;
}

// The files some build of a project compiles, each once, in the order
// first met.
std::vector<stdfs::path> compiled_by_any_build(const std::vector<stdfs::path>& folder,
                                               const msbuild::ProjectEvaluation& project, const ScanConfig& config,
                                               const RootBoundary& boundary) {
  if (project.builds.empty()) return msbuild::compiled_files(folder, msbuild::ProjectItems{}, config, boundary);
  std::vector<stdfs::path> out;
  std::set<std::string, std::less<>> taken;
  std::vector<std::pair<bool, const std::vector<msbuild::CompileItem>*>> done;
  for (const msbuild::ProjectItems& build : project.builds) {
    // Builds differing only in their symbols compile the same files.
    const bool repeat = std::any_of(done.begin(), done.end(), [&](const auto& seen) {
      return seen.first == build.default_items && *seen.second == build.compile;
    });
    if (repeat) continue;
    done.emplace_back(build.default_items, &build.compile);
    for (stdfs::path& file : msbuild::compiled_files(folder, build, config, boundary)) {
      if (taken.insert(components_key(file)).second) out.push_back(std::move(file));
    }
  }
  return out;
}

}  // namespace

std::vector<BuildingBlock> scan_workspace_modules(std::vector<BuildingBlock> projects, const stdfs::path& root,
                                                  const ScanConfig& config) {
  return scan_workspace_modules(found_blocks<msbuild::ProjectEvaluation>(std::move(projects)), root, config);
}

std::vector<BuildingBlock> scan_workspace_modules(std::vector<Found<msbuild::ProjectEvaluation>> found,
                                                  const stdfs::path& root, const ScanConfig& config) {
  std::vector<std::size_t> indices(found.size());
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = i;

  // The files of each project's folder, and those MSBuild compiles into it.
  const RootBoundary boundary(root);
  std::vector<std::vector<stdfs::path>> folders = support::pool::parallel_map(indices, [&](std::size_t i) {
    const std::string& path = found[i].block.path;
    return collect_csharp_files(path.empty() ? root : root / path, config, boundary);
  });
  const std::vector<std::vector<stdfs::path>> compiled = support::pool::parallel_map(indices, [&](std::size_t i) {
    return compiled_by_any_build(folders[i], found[i].facts, config, boundary);
  });
  folders = {};
  const CompiledFiles sources = gather_files(compiled);

  // Every file is read and parsed once, all projects' files in one parallel
  // loop, before the namespace owners are known: the owners come from every
  // file of every project, the references of every file need them.
  std::vector<std::size_t> file_indices;
  file_indices.reserve(sources.files.size());
  for (std::size_t f = 0; f < sources.files.size(); ++f) {
    if (!sources.compiled_by[f].empty()) file_indices.push_back(f);
  }
  std::vector<std::vector<conditional::Symbols>> defines;
  defines.reserve(found.size());
  for (Found<msbuild::ProjectEvaluation>& project : found) {
    std::vector<conditional::Symbols>& builds = defines.emplace_back();
    for (msbuild::ProjectItems& build : project.facts.builds) builds.push_back(std::move(build.define_constants));
  }
  std::vector<std::optional<CompiledSource>> parsed(sources.files.size());
  support::pool::parallel_map(file_indices, [&](std::size_t f) {
    parsed[f] = read_compiled_source(sources.files[f], root, config, sources.compiled_by[f], defines);
    return 0;
  });

  std::vector<BuildingBlock> projects = blocks_of(std::move(found));
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> references;
  for (const BuildingBlock& project : projects) {
    names.push_back(project.name);
    std::vector<std::string>& named = references.emplace_back();
    for (const DependencyReference& reference : project.dependencies) named.push_back(reference.package);
  }
  const jvm::ModuleGraph graph = jvm::module_graph(names, references);
  // A project file is read whole, so a project without references sees only
  // itself. A file compiled into several projects declares its namespaces in
  // each; the declarations come project by project.
  NamespaceOwners owners(std::move(names), graph);
  // Per project, the variants of the files it compiles: each project holds
  // a block of its own for every file it compiles.
  std::vector<std::vector<const SourceFile*>> compiling(projects.size());
  for (std::size_t f : file_indices) {
    if (!parsed[f]) continue;
    const std::vector<std::size_t>& by = sources.compiled_by[f];
    for (std::size_t k = 0; k < by.size(); ++k) {
      compiling[by[k]].push_back(&parsed[f]->variants[parsed[f]->variant_of[k]]);
    }
  }
  for (std::size_t project = 0; project < projects.size(); ++project) {
    for (const SourceFile* file : compiling[project]) {
      for (const std::string& name : file->namespaces) owners.declare(name, project, !is_platform_namespace(name));
    }
  }

  support::pool::parallel_map(indices, [&](std::size_t i) {
    scan_project(projects[i], compiling[i], owners, i, config);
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
    } else if (entry.is_file() && msbuild::is_csharp_source(entry.path.filename().native())) {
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
  ParsedFile parsed{std::string(kDefaultNamespace), {}, {}};

  // Every directive and declaration holds its keyword, so the walk enters
  // only the subtrees holding one (method bodies mostly do not). A
  // file-scoped namespace holds the directives after it, its siblings.
  const syntax::TextHits using_keywords(source, "using");
  const syntax::TextHits namespace_keywords(source, "namespace");
  std::string file_scoped;
  NameSet declared;
  // The block namespaces holding the node visited, each with its depth in
  // the tree and its whole dotted name, innermost last.
  struct Open {
    std::size_t depth;
    std::string name;
  };
  std::vector<Open> open;
  syntax::walk_preorder_with_ancestors(*tree, tree->root(), [&](TSNode node, std::span<const TSNode> ancestors) {
    while (!open.empty() && open.back().depth >= ancestors.size()) open.pop_back();
    const std::string& outer = open.empty() ? file_scoped : open.back().name;
    const std::string_view kind = ts_node_type(node);
    if (kind == "using_directive") {
      if (std::optional<Using> directive = read_using(node, *tree)) {
        directive->scope = outer;
        parsed.usings.push_back(std::move(*directive));
      }
      return false;
    }
    if (kind == "namespace_declaration" || kind == "file_scoped_namespace_declaration") {
      const TSNode name = ts_node_child_by_field_name(node, "name", 4);
      const std::string text = ts_node_is_null(name) ? std::string() : plain_name(tree->text(name));
      if (!text.empty()) {
        std::string whole = outer.empty() ? text : outer + "." + text;
        if (parsed.namespaces.empty()) parsed.namespace_name = text;
        if (declared.insert(whole).second) parsed.namespaces.push_back(whole);
        if (kind == "file_scoped_namespace_declaration") {
          file_scoped = std::move(whole);
        } else {
          // Nested deeper than a file may be: the caller skips the file.
          if (open.size() >= kMaxNamespaceDepth) return false;
          open.push_back(Open{ancestors.size(), std::move(whole)});
        }
      }
    }
    if (is_type_declaration(kind) && !ts_node_has_error(node)) return false;
    return using_keywords.within(node) || namespace_keywords.within(node);
  });
  if (!syntax::finished_in_time(*tree, shown)) return std::nullopt;
  return parsed;
}

}  // namespace quillbarrow::scanner::csharp::module_scanner
