/*
 * Builds the C# part of the model. For each found project it finds the source files its builds
 * compile, parses each file once per distinct choice of its conditional sections, and turns the
 * result into namespace Package blocks that hold one Class block per file, with that file's
 * dependencies. scan_workspace_modules sets the order: collect each project folder's files, settle
 * which builds compile each file, parse every file in parallel, then declare namespaces
 * (NamespaceOwners) and types (TypeTable) from all projects before resolving any reference,
 * because a reference may point into any project. FileReader makes the single tree walk per file,
 * and scan_project nests the file blocks under their namespaces and lifts the projects they use
 * onto the project block.
 */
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

// The namespace of a file that declares none. merge_variant replaces it with another variant's
// real namespace, and type_references uses it as the module path of a type outside any namespace.
constexpr std::string_view kDefaultNamespace = "default";

// A name as the model keeps it: without spaces and line feeds, and without
// type arguments (an alias of List<int> names List).
std::string plain_name(std::string_view written) {
  std::string out;
  out.reserve(written.size());
  // This counts how deep the angle brackets nest, and characters are kept only at depth 0:
  // "Dictionary<string, List<int>>" gives "Dictionary", and "A . B" gives "A.B". A '>' at depth 0
  // is dropped and leaves the depth at 0.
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
  // These are the kinds the imported name of a using directive may take. read_using keeps the last
  // named child of one of these kinds.
  return kind == "identifier" || kind == "qualified_name" || kind == "alias_qualified_name" || kind == "generic_name";
}

// What a `using` directive imports: its last name child, so the aliased
// name of an alias directive. An alias qualifier (global::, an extern
// alias) is taken off and marks the name as written from the top.
std::optional<Using> read_using(TSNode directive, const syntax::Tree& tree) {
  std::optional<TSNode> named;
  // Each matching child overwrites the one before, so the last one wins. In `using L =
  // Shop.Cart<int>;` the alias identifier L comes first and the generic name last, so the import
  // is "Shop.Cart".
  syntax::for_each_child(directive, [&](TSNode child) {
    if (ts_node_is_named(child) && is_name_kind(ts_node_type(child))) named = child;
  });
  if (!named) return std::nullopt;
  Using found;
  found.name = plain_name(tree.text(*named));
  // "global::Shop.Orders" becomes "Shop.Orders" with `qualified` set. Everything up to and
  // including the first "::" is erased.
  if (const std::size_t qualifier = found.name.find("::"); qualifier != std::string::npos) {
    found.name.erase(0, qualifier + 2);
    found.qualified = true;
  }
  // A name that is empty once its qualifier is removed yields no Using at all.
  if (found.name.empty()) return std::nullopt;
  // The alias, if any, is read from the "name" field; 4 is the length of "name".
  if (const TSNode alias = ts_node_child_by_field_name(directive, "name", 4); !ts_node_is_null(alias)) {
    found.alias = std::string(tree.text(alias));
  }
  // Keywords are the unnamed children. The static and global flags are set when those keyword
  // tokens appear among them, in any position.
  syntax::for_each_child(directive, [&](TSNode child) {
    if (ts_node_is_named(child)) return;
    const std::string_view keyword = ts_node_type(child);
    found.is_static = found.is_static || keyword == "static";
    found.is_global = found.is_global || keyword == "global";
  });
  // The line and statement text are kept so that the dependency references built from this
  // directive can point back to it.
  found.line = syntax::node_line(directive);
  found.statement = tree.text(directive);
  return found;
}

// ".git" and ".vs" are hidden; "." and ".." are not.
bool is_hidden(std::string_view name) { return name.starts_with('.') && name != "." && name != ".."; }

bool is_project_file(const support::WalkEntry& entry) {
  // collect_csharp_files uses this to stop descending into a directory that holds a project file
  // of its own.
  return entry.is_file() && paths::extension(entry.path.native()) == "csproj";
}

std::string_view last_segment(std::string_view dotted) {
  // "Shop.Orders.Cart" gives "Cart"; a name without a dot is returned whole.
  const std::size_t dot = dotted.rfind('.');
  return dot == std::string_view::npos ? dotted : dotted.substr(dot + 1);
}

// Upper case as type names start: A to Z, or an upper-case letter from
// U+00C0 on.
bool starts_upper_case(std::string_view name) {
  // An empty name, or one whose first character is not valid UTF-8, does not count as upper case.
  if (name.empty()) return false;
  const text::Decoded first = text::decode(name, 0);
  if (!first.valid) return false;
  // Within ASCII only A to Z count, so "_Cart" and "cart" are not upper case.
  if (first.code_point < 0x80) return first.code_point >= 'A' && first.code_point <= 'Z';
  // A non-ASCII letter below U+00C0 never counts, even if it is upper case.
  return first.code_point >= 0xC0 && text::is_uppercase(first.code_point);
}

bool is_platform_namespace(std::string_view name) {
  // Only exact matches or dotted children count: "System.Text" does, "SystemX" does not.
  return name == "System" || name == "Microsoft" || name.starts_with("System.") || name.starts_with("Microsoft.");
}

// One source file, as the model needs it.
struct SourceFile {
  // The file's stem, used as the name of its Class block.
  std::string name;
  std::string file;  // relative to the scanned root
  // The first namespace the file declares; the file's block is placed under it.
  std::string namespace_name;
  // Every namespace the file declares, with full nested names, once each, in the order met.
  std::vector<std::string> namespaces;
  std::vector<Using> usings;
  std::vector<DeclaredType> declared_types;
  std::vector<TypeUse> uses;
  // Code lines of the whole file, as counted by count_code_lines.
  std::uint64_t loc = 0;
};

std::size_t segment_count(std::string_view dotted) {
  // "Shop.Orders.Cart" gives 3, and a name without dots gives 1.
  return static_cast<std::size_t>(std::count(dotted.begin(), dotted.end(), '.')) + 1;
}

// The builds of a project (its ProjectEvaluation::builds) that compile a
// file, a bit each; a project of more builds than bits counts every one.
using Builds = std::uint64_t;
// Build b is bit 1 << b. Builds at index 64 or above cannot have a bit of their own, so they use
// kEveryBuild.
constexpr std::size_t kMaxBuildBits = 64;
constexpr Builds kEveryBuild = ~Builds{0};

// One source file as each project compiling it sees it: a file with
// conditional sections may compile differently in projects defining
// different symbols.
struct CompiledSource {
  // Each SourceFile here is a distinct merged variant; a project that sees the same set of parsed
  // variants as another shares its entry.
  std::vector<SourceFile> variants;
  // Per project compiling it (in the order given), its variant.
  std::vector<std::size_t> variant_of;
};

std::optional<SourceFile> parse_source(std::string_view source, const stdfs::path& file, const stdfs::path& root,
                                       const ScanConfig& config) {
  // Fails, giving no file, when the parse fails or a type or namespace nests past
  // kMaxNamespaceDepth. The two depth cases warn under the file's shown path.
  const std::string shown = paths::to_text(file);
  std::optional<ParsedFile> parsed = parse_file(source, shown, config.parse_time_limit);
  if (!parsed) return std::nullopt;
  if (parsed->types_too_deep) {
    config.warnings->warn(shown, "Skipping {}: types nested more than {} levels deep", shown, kMaxNamespaceDepth);
    return std::nullopt;
  }
  for (const std::string& declared : parsed->namespaces) {
    // A namespace of 5 segments, for example, is skipped when kMaxNamespaceDepth is below 5. A
    // single too-deep namespace drops the whole file.
    if (segment_count(declared) > kMaxNamespaceDepth) {
      config.warnings->warn(shown, "Skipping {}: namespace nested more than {} levels deep", shown,
                            kMaxNamespaceDepth);
      return std::nullopt;
    }
  }
  const std::optional<std::string_view> stem = paths::file_stem(file.native());
  SourceFile out;
  // A file with no stem, or a stem that is not valid UTF-8, is named "unknown".
  out.name = stem && text::is_valid_utf8(*stem) ? std::string(*stem) : std::string("unknown");
  out.file = source_path_text(file, root, true);
  out.namespace_name = std::move(parsed->namespace_name);
  out.namespaces = std::move(parsed->namespaces);
  out.usings = std::move(parsed->usings);
  out.declared_types = std::move(parsed->declared_types);
  out.uses = std::move(parsed->uses);
  return out;
}

// `merged` with what `other`, the same file compiled under other symbols,
// adds: the union of what the builds compile.
void merge_variant(SourceFile& merged, const SourceFile& other) {
  // The first variant's namespace is kept unless it is still the default; then the other variant's
  // namespace is taken, which may be the default too.
  if (merged.namespace_name == kDefaultNamespace) merged.namespace_name = other.namespace_name;
  for (const std::string& name : other.namespaces) {
    if (std::find(merged.namespaces.begin(), merged.namespaces.end(), name) == merged.namespaces.end()) {
      merged.namespaces.push_back(name);
    }
  }
  for (const Using& directive : other.usings) {
    // A directive counts as already present when its line, name and scope all match, so a
    // directive outside every conditional section is not doubled.
    const bool known = std::any_of(merged.usings.begin(), merged.usings.end(), [&](const Using& mine) {
      return mine.line == directive.line && mine.name == directive.name && mine.scope == directive.scope;
    });
    if (!known) merged.usings.push_back(directive);
  }
  // The sort is stable, so directives on the same line keep their insertion order, the first
  // variant's entries first.
  std::stable_sort(merged.usings.begin(), merged.usings.end(),
                   [](const Using& a, const Using& b) { return a.line < b.line; });
  for (const DeclaredType& type : other.declared_types) {
    // DeclaredType's equality decides duplicates, so a type declared in both variants is kept
    // once.
    if (std::find(merged.declared_types.begin(), merged.declared_types.end(), type) == merged.declared_types.end()) {
      merged.declared_types.push_back(type);
    }
  }
  for (const TypeUse& use : other.uses) {
    if (std::find(merged.uses.begin(), merged.uses.end(), use) == merged.uses.end()) merged.uses.push_back(use);
  }
  // Uses are put back in line order after the merge. Uses on the same line keep the order in which
  // they were added.
  std::stable_sort(merged.uses.begin(), merged.uses.end(),
                   [](const TypeUse& a, const TypeUse& b) { return a.line < b.line; });
}

// `file` as the projects `compiling` compile it, each in all its builds
// (`defines`, per project the symbols of each build): parsed once per
// distinct choice of its conditional sections, a project seeing the union
// of its builds' choices.
std::optional<CompiledSource> read_compiled_source(const stdfs::path& file, const stdfs::path& root,
                                                   const ScanConfig& config,
                                                   const std::vector<std::size_t>& compiling,
                                                   const std::vector<Builds>& compiling_builds,
                                                   const std::vector<std::vector<conditional::Symbols>>& defines) {
  const syntax::SourceTurn turn(file);
  std::optional<std::string> source = read_source_text(file, config);
  if (!source) return std::nullopt;
  // The count covers the whole text, every conditional section included, and each variant gets the
  // same number.
  const std::uint64_t loc = count_code_lines(*source, kCommentRules);
  CompiledSource out;
  // Without conditional sections a single parse serves every compiling project, so each project
  // points at variant 0.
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
  // Maps the key of symbol bits to the variant's index in `parsed`. With named = {DEBUG, NET6}, a
  // build that defines only DEBUG has the key "10".
  std::map<std::string, std::size_t, std::less<>> parsed_variants;
  std::vector<SourceFile> parsed;
  // Maps the list of parsed variants a project sees, in the order its builds met them, to its
  // merged entry in out.variants, so projects that see the same list share one SourceFile.
  std::map<std::vector<std::size_t>, std::size_t> merged;
  // A single empty symbol set, so a project with no builds is parsed once with no symbols defined.
  static const std::vector<conditional::Symbols> kNoBuild(1);
  for (std::size_t k = 0; k < compiling.size(); ++k) {
    const std::size_t project = compiling[k];
    const std::vector<conditional::Symbols>& builds = defines[project].empty() ? kNoBuild : defines[project];
    std::vector<std::size_t> mine;
    // Only the builds compiling the file choose its sections.
    Builds chosen = defines[project].empty() ? kEveryBuild : compiling_builds[k];
    // The mask of builds that exist: 3 builds give 0b111, and 64 or more give every bit.
    const Builds known = builds.size() >= kMaxBuildBits ? kEveryBuild : (Builds{1} << builds.size()) - 1;
    // When no chosen bit names an existing build, every build is taken instead. Because a project
    // always has at least one build here, `mine` is never empty when its front is read below.
    if ((chosen & known) == 0) chosen = kEveryBuild;
    for (std::size_t b = 0; b < builds.size(); ++b) {
      // Builds past index 63 use the all-bits mask, so they count as chosen whenever any bit of
      // `chosen` is set.
      const Builds bit = b < kMaxBuildBits ? Builds{1} << b : kEveryBuild;
      if ((chosen & bit) == 0) continue;
      const conditional::Symbols& defined = builds[b];
      std::string key;
      // One character per named symbol, in the order of `named`, so builds that agree on every
      // symbol the file names share a key and a parse.
      for (const std::string& symbol : named) key.push_back(defined.contains(symbol) ? '1' : '0');
      const auto [at, fresh] = parsed_variants.emplace(std::move(key), parsed.size());
      if (fresh) {
        std::optional<SourceFile> variant =
            parse_source(conditional::active_text(*source, defined), file, root, config);
        // A variant that fails to parse drops the whole file, for every project that compiles it.
        if (!variant) return std::nullopt;
        variant->loc = loc;
        parsed.push_back(std::move(*variant));
      }
      // `mine` lists each distinct variant once, in the order this project's builds meet them.
      if (std::find(mine.begin(), mine.end(), at->second) == mine.end()) mine.push_back(at->second);
    }
    const auto [at, fresh] = merged.emplace(mine, out.variants.size());
    if (fresh) {
      // A copy of the first variant, so the variants in `parsed` stay unmerged for other projects.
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
  // Files whose first namespace is exactly this node's full name; build_package sorts them by
  // name.
  std::vector<BuildingBlock> classes;
  // Child segments. std::map keeps them in byte order of their names.
  std::map<std::string, NamespaceNode, std::less<>> namespaces;
};

void insert_into_hierarchy(NamespaceNode& root, std::string_view namespace_name, BuildingBlock file) {
  NamespaceNode* node = &root;
  // "Shop.Orders" finds or creates the node Shop, then Orders below it, and puts the file there.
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
  // The caller passes the full path; the child paths are built from it.
  BuildingBlock package = BuildingBlock::with_path(std::move(name), std::move(path), BuildingBlockKind::Package,
                                                   Language::CSharp);
  std::uint64_t loc = 0;
  sort_blocks_by_name(node.classes);
  for (BuildingBlock& file : node.classes) {
    // A file's path is set here to the package path plus its name: package "src/App/Shop" and file
    // "Cart" give "src/App/Shop/Cart". A file without a line count adds 0.
    file.path = package.path + "/" + file.name;
    loc += file.loc.value_or(0);
    package.children.push_back(std::move(file));
  }
  for (auto& [segment, child] : node.namespaces) {
    // Sub-namespaces come after the package's own files and recurse depth first; each adds its
    // summed count.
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
  // A project at the scanned root, with an empty path, places its namespaces at the top.
  if (project_path.empty() || paths::is_prefix(project_path, segment)) return std::string(segment);
  return std::string(project_path) + "/" + std::string(segment);
}

// The other projects a project's files use, each with its first item, depth
// first in tree order.
void collect_deps(const BuildingBlock& block, std::string_view project_name, NameSet& keys,
                  std::vector<DependencyReference>& out) {
  for (const DependencyReference& dependency : block.dependencies) {
    // A key is taken for every package-and-item pair, even with an empty package, which is then
    // skipped. One pair gives one entry, so a package used for two items appears twice here;
    // scan_project keeps only the first entry per package.
    const bool fresh = keys.insert(dependency.package + "::" + dependency.item).second;
    if (dependency.package.empty()) continue;
    if (fresh && dependency.package != project_name) {
      // The project's own name is left out, and each entry is an external reference named after
      // the package alone.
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

std::vector<DependencyReference> convert_usings_to_dependencies(const std::vector<Using>& usings,
                                                                const NamespaceOwners& owners, std::size_t importer,
                                                                const ScanConfig& config, std::string_view file) {
  // One reference per name, at its first directive, in byte order of the
  // names.
  std::map<std::string, const Using*, std::less<>> named;
  // emplace keeps the first directive for each resolved name, and the map then yields the names in
  // byte order.
  for (const Using& directive : usings) named.emplace(resolve_using(directive, owners, importer), &directive);
  std::vector<DependencyReference> out;
  for (const auto& [name, directive] : named) {
    // System namespaces are never reported, not even with include_external.
    if (name == "System" || name.starts_with("System.")) continue;
    const std::optional<std::string_view> owner = owners.owner_of(name, importer);
    const std::string_view last = last_segment(name);
    // The item is the last segment only when it starts upper case: "Shop.Orders" gives "Orders",
    // while "Shop.orders" gives an empty item.
    std::string item = starts_upper_case(last) ? std::string(last) : std::string();
    core::SourceLocation location{std::string(file), directive->line, directive->statement};
    // A name owned by a project in sight refers to that project, with its dots turned into "::" as
    // the module path ("Shop.Orders" gives "Shop::Orders"). An unowned name is kept only when
    // include_external is set, with no package and no module path.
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

// One reference per type of a project in sight that the file's code names
// (of its own project, one of another namespace than the one the name
// stands in), at its first use, in order of first use; where a `using` of
// the file references that project for the type's namespace, its line
// stands for the type and nothing is added.
std::vector<DependencyReference> type_references(const SourceFile& file, const TypeTable& types,
                                                 const std::vector<Imported>& global_usings, std::size_t importer) {
  std::vector<DependencyReference> out;
  // A file that names no types gets no references.
  if (file.uses.empty()) return out;
  const NamespaceOwners& owners = types.owners();
  const std::vector<Imported> usings = imported(file.usings, owners, importer);
  std::vector<std::pair<std::string_view, std::string_view>> using_owners;  // namespace, owner
  for (const Imported& directive : usings) {
    // A `using static` names a type rather than a namespace, so it cannot stand for the types that
    // a namespace holds.
    if (directive.directive->is_static) continue;
    if (std::optional<std::string_view> owner = owners.owner_of(directive.target, importer)) {
      using_owners.emplace_back(directive.target, *owner);
    }
  }
  const BindingContext context{usings, global_usings, types, importer};
  NameSet seen;
  for (const TypeUse& use : file.uses) {
    // A name that binds to no type declared in a project in sight is dropped.
    const std::optional<BoundType> bound = bind_type(use, context);
    if (!bound) continue;
    // A bound "Shop.Orders.Cart" with namespace_length 11 gives the namespace "Shop.Orders" and
    // the type "Cart". A nested "Shop.Orders.Cart.Line" gives "Cart" too.
    const std::string_view namespace_name = bound->name.substr(0, bound->namespace_length);
    // A type of the file's own project counts between its namespaces.
    if (bound->project == importer && namespace_name == use.scope) continue;
    std::string_view type = bound->name.substr(bound->namespace_length == 0 ? 0 : bound->namespace_length + 1);
    type = type.substr(0, type.find('.'));  // a nested type's outermost one
    // Keyed by namespace and outermost type, so only the first use of each type is reported.
    if (!seen.insert(std::string(namespace_name) + "." + std::string(type)).second) continue;
    const std::string& owner = owners.name(bound->project);
    // The type is skipped when one of the file's namespace usings already points to the same
    // namespace in the same owning project.
    const bool covered = std::any_of(using_owners.begin(), using_owners.end(), [&](const auto& known) {
      return known.first == namespace_name && known.second == owner;
    });
    if (covered) continue;
    // A type outside any namespace is where its file's block is: "default".
    std::string module_path =
        namespace_name.empty() ? std::string(kDefaultNamespace) : text::replace_all(namespace_name, ".", "::");
    out.push_back(DependencyReference::with_location(
        DependencyReference(owner, std::move(module_path), std::string(type)),
        core::SourceLocation{file.file, use.line, use.statement}));
  }
  return out;
}

// Fills in one project from the parsed files it compiles, in file-list
// order.
void scan_project(BuildingBlock& project, const std::vector<const SourceFile*>& files, const TypeTable& types,
                  const std::vector<Using>& global_using_directives, std::size_t importer, const ScanConfig& config) {
  const NamespaceOwners& owners = types.owners();
  // The project's `global using`s are resolved once and applied to every file the project
  // compiles.
  const std::vector<Imported> global_usings = imported(global_using_directives, owners, importer);
  NamespaceNode namespaces;
  for (const SourceFile* file : files) {
    // The path is the bare name for now; build_package replaces it with the full path.
    BuildingBlock block = BuildingBlock::with_path(file->name, file->name, BuildingBlockKind::Class, Language::CSharp);
    block.loc = file->loc;
    // The using references come first, in byte order of the names, followed by the type references
    // in order of first use.
    block.dependencies = convert_usings_to_dependencies(file->usings, owners, importer, config, file->file);
    for (DependencyReference& reference : type_references(*file, types, global_usings, importer)) {
      block.dependencies.push_back(std::move(reference));
    }
    block.source_file = file->file;
    insert_into_hierarchy(namespaces, file->namespace_name, std::move(block));
  }

  std::vector<BuildingBlock> top_level;
  std::uint64_t loc = 0;
  // Each top-level segment becomes a top-level Package, and the project's line count is the sum of
  // these.
  for (auto& [segment, node] : namespaces.namespaces) {
    top_level.push_back(build_package(segment, top_level_path(project.path, segment), node));
    loc += top_level.back().loc.value_or(0);
  }
  project.loc = loc;
  // A package already among the project's dependencies keeps its existing entry, and only packages
  // new to the project are appended.
  for (DependencyReference& reference : aggregate_package_dependencies(top_level, project.name)) {
    const bool known = std::any_of(project.dependencies.begin(), project.dependencies.end(),
                                   [&](const DependencyReference& d) { return d.package == reference.package; });
    if (!known) project.dependencies.push_back(std::move(reference));
  }
  project.children = std::move(top_level);
}

// The sources of the workspace: each file once, with the projects that
// compile it and, per project, the builds that do.
struct CompiledFiles {
  std::vector<stdfs::path> files;
  std::vector<std::vector<std::size_t>> compiled_by;  // per file, in project order
  std::vector<std::vector<Builds>> builds;           // per file, beside compiled_by
};

CompiledFiles gather_files(const std::vector<std::vector<std::pair<stdfs::path, Builds>>>& compiled) {
  CompiledFiles out;
  // Files are keyed by components_key, so two paths with the same key count as one file, which
  // keeps the first path met.
  std::map<std::string, std::size_t, std::less<>> index;
  for (std::size_t project = 0; project < compiled.size(); ++project) {
    for (const auto& [file, builds] : compiled[project]) {
      const auto [at, fresh] = index.emplace(components_key(file), out.files.size());
      if (fresh) {
        out.files.push_back(file);
        out.compiled_by.emplace_back();
        out.builds.emplace_back();
      }
      std::vector<std::size_t>& by = out.compiled_by[at->second];
      // Projects are visited in order, so a repeat can only be the last project recorded. A file
      // listed twice by one project is kept once, with the builds of its first listing.
      if (!by.empty() && by.back() == project) continue;
      by.push_back(project);
      out.builds[at->second].push_back(builds);
    }
  }
  return out;
}

// The files some build of a project compiles, each once, in the order
// first met, each with the builds compiling it.
std::vector<std::pair<stdfs::path, Builds>> compiled_by_any_build(const std::vector<stdfs::path>& folder,
                                                                  const msbuild::ProjectEvaluation& project,
                                                                  const ScanConfig& config,
                                                                  const RootBoundary& boundary) {
  std::vector<std::pair<stdfs::path, Builds>> out;
  // A project with no builds is taken from default items, as compiled by every build.
  if (project.builds.empty()) {
    for (stdfs::path& file : msbuild::compiled_files(folder, msbuild::ProjectItems{}, config, boundary)) {
      out.emplace_back(std::move(file), kEveryBuild);
    }
    return out;
  }
  std::map<std::string, std::size_t, std::less<>> taken;
  std::vector<bool> done(project.builds.size(), false);
  for (std::size_t b = 0; b < project.builds.size(); ++b) {
    if (done[b]) continue;
    const msbuild::ProjectItems& build = project.builds[b];
    // Builds differing only in their symbols compile the same files.
    Builds alike = 0;
    // Later builds with the same default items and compile lists are grouped with build b and
    // marked done, so compiled_files runs once per group. For example, Debug (0) and Release (1)
    // with equal items give alike = 0b11.
    for (std::size_t other = b; other < project.builds.size(); ++other) {
      const msbuild::ProjectItems& candidate = project.builds[other];
      if (candidate.default_items != build.default_items || candidate.compile != build.compile) continue;
      done[other] = true;
      alike |= other < kMaxBuildBits ? Builds{1} << other : kEveryBuild;
    }
    for (stdfs::path& file : msbuild::compiled_files(folder, build, config, boundary)) {
      const auto [at, fresh] = taken.emplace(components_key(file), out.size());
      // A file met for the first time starts with no builds, and every group that compiles it ORs
      // in its bits.
      if (fresh) out.emplace_back(std::move(file), 0);
      out[at->second].second |= alike;
    }
  }
  return out;
}

}  // namespace

std::vector<BuildingBlock> scan_workspace_modules(std::vector<BuildingBlock> projects, const stdfs::path& root,
                                                  const ScanConfig& config) {
  // Wraps plain blocks as found projects and then scans them like any others.
  return scan_workspace_modules(found_blocks<msbuild::ProjectEvaluation>(std::move(projects)), root, config);
}

std::vector<BuildingBlock> scan_workspace_modules(std::vector<Found<msbuild::ProjectEvaluation>> found,
                                                  const stdfs::path& root, const ScanConfig& config) {
  // Indices 0 to n-1, so that the parallel maps can address `found` and their results by position.
  std::vector<std::size_t> indices(found.size());
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = i;

  // The files of each project's folder, and those MSBuild compiles into it.
  const RootBoundary boundary(root);
  std::vector<std::vector<stdfs::path>> folders = support::pool::parallel_map(indices, [&](std::size_t i) {
    const std::string& path = found[i].block.path;
    // A project with an empty path is the scanned root itself.
    return collect_csharp_files(path.empty() ? root : root / path, config, boundary);
  });
  const std::vector<std::vector<std::pair<stdfs::path, Builds>>> compiled =
      support::pool::parallel_map(indices, [&](std::size_t i) {
        return compiled_by_any_build(folders[i], found[i].facts, config, boundary);
      });
  // The folder lists are released once `compiled` holds what the builds take from them.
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
    // The symbols are moved out of each build, so `found` no longer holds them; `found` is only
    // handed to blocks_of after this.
    for (msbuild::ProjectItems& build : project.facts.builds) builds.push_back(std::move(build.define_constants));
  }
  // One slot per file. A file that is not read or parsed stays empty and is later left out of
  // every project.
  std::vector<std::optional<CompiledSource>> parsed(sources.files.size());
  support::pool::parallel_map(file_indices, [&](std::size_t f) {
    // Each task writes only its own parsed[f], and reads the shared inputs without changing them.
    parsed[f] = read_compiled_source(sources.files[f], root, config, sources.compiled_by[f], sources.builds[f],
                                     defines);
    return 0;
  });

  // Project names and the packages each project references feed the module graph that
  // NamespaceOwners uses.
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
      // The k-th project compiling the file gets variant_of[k], since both lists come in the same
      // project order.
      compiling[by[k]].push_back(&parsed[f]->variants[parsed[f]->variant_of[k]]);
    }
  }
  for (std::size_t project = 0; project < projects.size(); ++project) {
    for (const SourceFile* file : compiling[project]) {
      // Names under System or Microsoft are declared with the last flag false, and every other
      // name with it true.
      for (const std::string& name : file->namespaces) owners.declare(name, project, !is_platform_namespace(name));
    }
  }

  // The types each project's files declare, and its `global using`s.
  TypeTable types(owners);
  std::vector<std::vector<Using>> global_usings(projects.size());
  for (std::size_t project = 0; project < projects.size(); ++project) {
    for (const SourceFile* file : compiling[project]) {
      // A type is declared for each project that compiles the file, once per variant that project
      // sees.
      for (const DeclaredType& type : file->declared_types) types.declare(type.name, type.namespace_length, project);
      for (const Using& directive : file->usings) {
        // The `global using`s of all of a project's files are gathered for every file of that
        // project, in file order.
        if (directive.is_global) global_usings[project].push_back(directive);
      }
    }
  }

  support::pool::parallel_map(indices, [&](std::size_t i) {
    // Each task fills only projects[i], and reads the shared tables without changing them.
    scan_project(projects[i], compiling[i], types, global_usings[i], i, config);
    return 0;
  });
  return projects;
}

std::vector<stdfs::path> collect_csharp_files(const stdfs::path& project_dir, const ScanConfig& config,
                                              const RootBoundary& boundary) {
  // Skips hidden names, anything under bin or obj below the project directory, and paths matching
  // the ignore list.
  const auto skip = [&](const stdfs::path& path) {
    const std::string name = path.filename().native();
    return is_hidden(name) || is_build_output(path, project_dir) ||
           contract::matches_ignore_entries(path, config.ignore_paths);
  };
  std::vector<stdfs::path> files;
  support::Result<std::vector<support::WalkEntry>> top = list_directory(*config.listing, project_dir, skip);
  // An unreadable project directory is reported and gives no files.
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
      // Links to directories are never followed.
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
  // A path that does not lie below the project directory never counts as build output.
  const std::optional<std::string_view> below = paths::relative_to(path.native(), project_dir.native());
  if (!below) return false;
  for (const paths::Component& component : paths::components(*below)) {
    // "bin/Debug/x.cs" below the project directory counts as build output, while "Binary/x.cs"
    // does not, since only whole components match.
    if (component.kind == paths::ComponentKind::Normal && (component.piece == "bin" || component.piece == "obj")) {
      return true;
    }
  }
  return false;
}

namespace {

// The node kinds and fields the walk of a file tells apart.
struct Grammar {
  TSSymbol using_directive, namespace_declaration, file_scoped_namespace_declaration;
  TSSymbol class_declaration, struct_declaration, interface_declaration, enum_declaration, record_declaration,
      delegate_declaration;
  TSSymbol identifier, generic_name, qualified_name, alias_qualified_name, member_access_expression;
  TSSymbol base_list, type_argument_list, explicit_interface_specifier, attribute, as_expression, is_expression;
  TSSymbol variable_declarator, parameter, property_declaration, catch_declaration, declaration_expression,
      foreach_statement, lambda_expression, implicit_parameter, type_parameter;
  TSFieldId type, returns, name, right, expression, left, parameters;

  static const Grammar& get() {
    // Built on the first call and kept; a function-local static is initialized once, even when
    // called from several threads.
    static const Grammar grammar = [] {
      const auto kind = [](std::string_view name) { return syntax::named_symbol(syntax::Grammar::CSharp, name); };
      const TSLanguage* language = syntax::language(syntax::Grammar::CSharp);
      const auto field = [&](std::string_view name) {
        // An unknown field name gives 0, which type_position checks for before comparing fields.
        return ts_language_field_id_for_name(language, name.data(), static_cast<std::uint32_t>(name.size()));
      };
      Grammar g{};
      g.using_directive = kind("using_directive");
      g.namespace_declaration = kind("namespace_declaration");
      g.file_scoped_namespace_declaration = kind("file_scoped_namespace_declaration");
      g.class_declaration = kind("class_declaration");
      g.struct_declaration = kind("struct_declaration");
      g.interface_declaration = kind("interface_declaration");
      g.enum_declaration = kind("enum_declaration");
      g.record_declaration = kind("record_declaration");
      g.delegate_declaration = kind("delegate_declaration");
      g.identifier = kind("identifier");
      g.generic_name = kind("generic_name");
      g.qualified_name = kind("qualified_name");
      g.alias_qualified_name = kind("alias_qualified_name");
      g.member_access_expression = kind("member_access_expression");
      g.base_list = kind("base_list");
      g.type_argument_list = kind("type_argument_list");
      g.explicit_interface_specifier = kind("explicit_interface_specifier");
      g.attribute = kind("attribute");
      g.as_expression = kind("as_expression");
      g.is_expression = kind("is_expression");
      g.variable_declarator = kind("variable_declarator");
      g.parameter = kind("parameter");
      g.property_declaration = kind("property_declaration");
      g.catch_declaration = kind("catch_declaration");
      g.declaration_expression = kind("declaration_expression");
      g.foreach_statement = kind("foreach_statement");
      g.lambda_expression = kind("lambda_expression");
      g.implicit_parameter = kind("implicit_parameter");
      g.type_parameter = kind("type_parameter");
      g.type = field("type");
      g.returns = field("returns");
      g.name = field("name");
      g.right = field("right");
      g.expression = field("expression");
      g.left = field("left");
      g.parameters = field("parameters");
      return g;
    }();
    return grammar;
  }

  // A delegate counts as a type declaration along with classes, structs, interfaces, enums and
  // records.
  bool is_type_declaration(TSSymbol symbol) const {
    return symbol == class_declaration || symbol == struct_declaration || symbol == interface_declaration ||
           symbol == enum_declaration || symbol == record_declaration || symbol == delegate_declaration;
  }
};

// One walk over a file's tree: its namespaces, `using` directives, the
// types it declares and the type names its code writes.
class FileReader {
 public:
  FileReader(const syntax::Tree& tree, std::string_view source) : tree_(tree), source_(source) {
    // Outside every namespace the default name holds until the first namespace declaration
    // replaces it.
    parsed_.namespace_name = std::string(kDefaultNamespace);
  }

  // False when the file's time ran out first.
  bool read() {
    // Returns the walk's result. parse_file does not use it and checks the tree's time instead.
    return syntax::walk_preorder_with_cursor(
        tree_, tree_.root(),
        [&](const TSTreeCursor& cursor, std::span<const TSNode> ancestors) { return visit(cursor, ancestors); });
  }

  ParsedFile take() {
    // A simple name before "." is no type where the type it stands in
    // declares a field, property, parameter or local of that name.
    for (Pending& pending : pending_) {
      bool member = false;
      // Starts at the type the use was written in and climbs through its enclosing types. A type
      // parameter hides any use, while a member hides only an expression use: with a field
      // `items`, the chain "items.Count" is dropped.
      for (std::size_t type = pending.type; type != kNone && !member; type = types_[type].parent) {
        member = types_[type].type_parameters.contains(pending.first) ||
                 (pending.expression && types_[type].members.contains(pending.first));
      }
      if (!member) parsed_.uses.push_back(std::move(pending.use));
    }
    return std::move(parsed_);
  }

 private:
  // Marks "no enclosing type" in parent links and pending uses.
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  struct Open {
    // The ancestor count when the scope opened. visit closes it on reaching a node at that depth
    // or shallower.
    std::size_t depth;
    std::string name;
  };
  struct OpenType {
    std::size_t depth;
    // Index into types_, so that nested types can link to their parent.
    std::size_t index;
  };
  struct Type {
    std::string name;
    std::size_t parent = kNone;
    NameSet members;
    // Of the type and of its methods: a name written for one is no type.
    NameSet type_parameters;
  };
  struct Pending {
    TypeUse use;
    std::size_t type = kNone;
    bool expression = false;
    std::string first;
  };

  // The innermost block namespace if there is one, otherwise the file-scoped namespace, which is
  // empty outside every namespace.
  const std::string& current_namespace() const { return open_.empty() ? file_scoped_ : open_.back().name; }

  bool visit(const TSTreeCursor& cursor, std::span<const TSNode> ancestors) {
    const TSNode node = ts_tree_cursor_current_node(&cursor);
    // Keywords and punctuation hold nothing the reading wants.
    if (!ts_node_is_named(node)) return false;
    const std::size_t depth = ancestors.size();
    while (!open_.empty() && open_.back().depth >= depth) open_.pop_back();
    while (!open_types_.empty() && open_types_.back().depth >= depth) open_types_.pop_back();
    const TSSymbol symbol = ts_node_symbol(node);
    const TSFieldId field = ts_tree_cursor_current_field_id(&cursor);
    const TSSymbol parent = ancestors.empty() ? TSSymbol(0) : ts_node_symbol(ancestors.back());
    const Grammar& g = Grammar::get();
    if (symbol == g.using_directive) {
      if (std::optional<Using> directive = read_using(node, tree_)) {
        directive->scope = current_namespace();
        parsed_.usings.push_back(std::move(*directive));
      }
      return false;
    }
    if (symbol == g.namespace_declaration || symbol == g.file_scoped_namespace_declaration) {
      const TSNode name = ts_node_child_by_field_id(node, g.name);
      const std::string text = ts_node_is_null(name) ? std::string() : plain_name(tree_.text(name));
      if (text.empty()) return true;
      // A nested declaration extends the enclosing name: Shop inside Acme gives "Acme.Shop".
      std::string whole = current_namespace().empty() ? text : current_namespace() + "." + text;
      // The file's namespace is the written name of its first declaration, so `namespace Acme {
      // namespace Shop {} }` gives "Acme".
      if (parsed_.namespaces.empty()) parsed_.namespace_name = text;
      // A namespace declared twice in one file is listed once.
      if (declared_.insert(whole).second) parsed_.namespaces.push_back(whole);
      if (symbol == g.file_scoped_namespace_declaration) {
        // A file-scoped namespace covers the rest of the file, so it is kept apart from the block
        // stack.
        file_scoped_ = std::move(whole);
      } else {
        // Nested deeper than a file may be: the caller skips the file.
        if (open_.size() >= kMaxNamespaceDepth) return false;
        open_.push_back(Open{depth, std::move(whole)});
      }
      return true;
    }
    if (g.is_type_declaration(symbol)) {
      // Nesting past the limit flags the file, and parse_source then skips it.
      if (open_types_.size() >= kMaxNamespaceDepth) {
        parsed_.types_too_deep = true;
        return false;
      }
      const TSNode name = ts_node_child_by_field_id(node, g.name);
      if (ts_node_is_null(name)) return true;
      // A nested type's name builds on its enclosing type's full name: Line inside Shop.Cart gives
      // "Shop.Cart.Line".
      const std::string& within = open_types_.empty() ? current_namespace() : types_[open_types_.back().index].name;
      std::string whole = within.empty() ? std::string(tree_.text(name)) : within + "." + std::string(tree_.text(name));
      // The namespace length splits the namespace off the name: "Shop.Cart" in namespace "Shop"
      // gets 4.
      parsed_.declared_types.push_back(DeclaredType{whole, current_namespace().size()});
      types_.push_back(Type{std::move(whole), open_types_.empty() ? kNone : open_types_.back().index, {}, {}});
      open_types_.push_back(OpenType{depth, types_.size() - 1});
      return true;
    }
    if (symbol == g.implicit_parameter) {
      // An implicit lambda parameter is recorded as a member of the innermost type.
      member(tree_.text(node));
      return false;
    }
    if (symbol == g.identifier) {
      if (field == g.name && parent == g.type_parameter) {
        // The type parameter is recorded on the innermost open type, whether it belongs to the
        // type or to one of its methods.
        if (!open_types_.empty()) types_[open_types_.back().index].type_parameters.emplace(tree_.text(node));
        return false;
      }
      // The declared names of locals, parameters, properties, catch variables, foreach variables
      // and lambda parameters become members of the innermost type; they are never uses.
      if ((field == g.name && (parent == g.variable_declarator || parent == g.parameter ||
                               parent == g.property_declaration || parent == g.catch_declaration ||
                               parent == g.declaration_expression)) ||
          (field == g.left && parent == g.foreach_statement) ||
          (field == g.parameters && parent == g.lambda_expression)) {
        member(tree_.text(node));
        return false;
      }
      // An identifier inside a generic_name is skipped here, because the generic_name node records
      // the whole name.
      if (parent != g.generic_name && type_position(g, symbol, field, parent)) {
        add_use(node, tree_.text(node), parent == g.attribute, false);
      }
      return false;
    }
    if (symbol == g.generic_name) {
      // The walk still enters the generic name, so type arguments such as Cart in List<Cart> are
      // read too.
      if (type_position(g, symbol, field, parent)) add_use(node, tree_.text(node), parent == g.attribute, false);
      return true;
    }
    if (symbol == g.qualified_name || symbol == g.alias_qualified_name) {
      // Only the outermost qualified name is a use. Names that declare a namespace are not.
      if (parent != g.qualified_name && parent != g.alias_qualified_name && parent != g.namespace_declaration &&
          parent != g.file_scoped_namespace_declaration) {
        add_use(node, tree_.text(node), parent == g.attribute, false);
      }
      return true;
    }
    // An access that is the `expression` of another access is skipped, because its outermost
    // access reads the whole chain.
    if (symbol == g.member_access_expression && !(parent == g.member_access_expression && field == g.expression)) {
      // The outermost access of a chain: its names from the leftmost.
      std::vector<std::string_view> names;
      TSNode at = node;
      // This climbs leftward and collects names from right to left. For `a.B.C` the outer node
      // gives C, then B, then reaches the identifier a, so the chain is "a.B.C".
      while (!ts_node_is_null(at) && ts_node_symbol(at) == g.member_access_expression) {
        const TSNode name = ts_node_child_by_field_id(at, g.name);
        // An access without a name child abandons the chain, and its children are still walked.
        if (ts_node_is_null(name)) return true;
        names.push_back(tree_.text(name));
        at = ts_node_child_by_field_id(at, g.expression);
      }
      // Only chains starting at a plain or generic name are kept, so chains on `this` or on a call
      // give no use.
      if (!ts_node_is_null(at) && (ts_node_symbol(at) == g.identifier || ts_node_symbol(at) == g.generic_name)) {
        std::string chain = plain_name(tree_.text(at));
        for (auto name = names.rbegin(); name != names.rend(); ++name) chain.append(".").append(plain_name(*name));
        add_use(node, chain, false, true);
      }
      return true;
    }
    return true;
  }

  static bool type_position(const Grammar& g, TSSymbol, TSFieldId field, TSSymbol parent) {
    // A `type` or `returns` field counts whatever the parent; field 0 means the node has no field.
    if (field != 0 && (field == g.type || field == g.returns)) return true;
    if (field == g.right && (parent == g.as_expression || parent == g.is_expression)) return true;
    // Within an attribute only the attribute's name counts, not its arguments.
    if (parent == g.attribute) return field == g.name;
    // Every child of a base list, type argument list or explicit interface specifier is taken as a
    // type.
    return parent == g.base_list || parent == g.type_argument_list || parent == g.explicit_interface_specifier;
  }

  void member(std::string_view name) {
    if (!open_types_.empty()) types_[open_types_.back().index].members.emplace(name);
  }

  void add_use(TSNode node, std::string_view written, bool attribute, bool expression) {
    std::string name = plain_name(written);
    std::string alias;
    // "global::Shop.Cart" splits into the alias "global" and the name "Shop.Cart".
    if (const std::size_t qualifier = name.find("::"); qualifier != std::string::npos) {
      alias = name.substr(0, qualifier);
      name.erase(0, qualifier + 2);
    }
    if (name.empty() || !text::is_valid_utf8(name)) return;
    const std::size_t type = open_types_.empty() ? kNone : open_types_.back().index;
    const std::string& enclosing = type == kNone ? std::string() : types_[type].name;
    std::string key = name;
    // A name counts once per alias, namespace, enclosing type and attribute and expression flags;
    // the same name in another type or namespace is recorded again.
    key.append("\x1f").append(alias).append("\x1f").append(current_namespace()).append("\x1f").append(enclosing);
    key.push_back(attribute ? 'a' : '-');
    key.push_back(expression ? 'e' : '-');
    if (!seen_.insert(std::move(key)).second) return;
    std::string_view statement = syntax::line_text(node, source_);
    // A line that is not valid UTF-8 is stored as empty statement text.
    if (!text::is_valid_utf8(statement)) statement = {};
    Pending pending;
    // The first segment is what take checks against members and type parameters: "items.Count"
    // gives "items".
    pending.first = name.substr(0, name.find('.'));
    pending.use = TypeUse{std::move(name), std::move(alias), current_namespace(), enclosing, attribute,
                          syntax::node_line(node), core::StatementText(statement)};
    pending.type = type;
    pending.expression = expression;
    pending_.push_back(std::move(pending));
  }

  const syntax::Tree& tree_;
  std::string_view source_;
  ParsedFile parsed_;
  std::string file_scoped_;
  NameSet declared_;
  std::vector<Open> open_;
  std::vector<OpenType> open_types_;
  std::vector<Type> types_;
  std::vector<Pending> pending_;
  NameSet seen_;
};

}  // namespace

std::optional<ParsedFile> parse_file(std::string_view source, std::string_view shown,
                                     std::chrono::milliseconds time_limit) {
  const std::optional<syntax::Tree> tree = syntax::parse_file(syntax::Grammar::CSharp, source, shown, time_limit);
  if (!tree) return std::nullopt;
  FileReader reader(*tree, source);
  // read's result is not used; finished_in_time judges afterwards whether the parse ran out of
  // time, and a late file gives no result.
  reader.read();
  if (!syntax::finished_in_time(*tree, shown)) return std::nullopt;
  return reader.take();
}

}  // namespace quillbarrow::scanner::csharp::module_scanner
