#include "scanner/php/module_scanner.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "scanner/line_count.h"
#include "scanner/path_rewrite.h"
#include "scanner/php/composer.h"
#include "scanner/php/package_finder.h"
#include "scanner/prefix_parse.h"
#include "scanner/source_tree.h"
#include "scanner/workspace_reads.h"
#include "support/fs.h"
#include "support/log.h"
#include "support/paths.h"
#include "support/pool.h"
#include "support/text.h"
#include "support/walker.h"

namespace quillbarrow::scanner::php {

using core::BuildingBlock;
using core::BuildingBlockKind;
using core::DependencyReference;
using core::Language;
namespace stdfs = std::filesystem;
namespace paths = support::paths;
namespace text = support::text;

ScanResult PhpScanner::scan_workspace(const stdfs::path& root, const ScanConfig& config) const {
  return scan_php_workspace(root, config);
}

ScanResult scan_php_workspace(const stdfs::path& root, const ScanConfig& config) {
  static const LanguageScan<package_finder::PhpPackage> php{
      .discover = [](const stdfs::path& root, const ScanConfig&) { return package_finder::find_php_workspace(root); },
      .scan_modules = [](std::vector<Found<package_finder::PhpPackage>> packages, const stdfs::path& root,
                         const ScanConfig& config) {
        return module_scanner::scan_workspace_modules(std::move(packages), root, config);
      },
  };
  return run_language_scan(php, root, config);
}

namespace module_scanner {
namespace {

BuildingBlock new_module(std::string name, std::string path) {
  return BuildingBlock::with_path(std::move(name), std::move(path), BuildingBlockKind::Module, Language::Php);
}

// The text form of every component; a normal component that is not UTF-8 is
// converted lossily.
std::vector<std::string> component_texts(std::string_view path) {
  std::vector<std::string> out;
  for (const paths::Component& component : paths::components(path)) {
    out.push_back(text::lossy_utf8(component.piece));
  }
  return out;
}

bool is_plain_relative(std::string_view path) {
  for (const paths::Component& component : paths::components(path)) {
    if (component.kind == paths::ComponentKind::Root || component.kind == paths::ComponentKind::ParentDir) {
      return false;
    }
  }
  return true;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Whether an entry below a mapped directory is left out. A mapped directory
// is a source root, below the package's own directory, where the build puts
// no output: only node_modules, __pycache__ and .git are skipped there
// (contract::should_exclude_source_path), and what the ignore entries name.
bool excluded_below_mapping(const stdfs::path& entry, const ScanConfig& config) {
  return contract::should_exclude_anywhere(listed_name(entry)) ||
         contract::matches_ignore_entries(entry, config.ignore_paths);
}

struct Context {
  const stdfs::path& root;
  std::string_view package_name;
  const ScanConfig& config;
  const PrefixDirectoryMap& prefixes;
};

std::optional<BuildingBlock> scan_php_file(const support::WalkEntry& entry, const Context& context) {
  const auto extension = paths::extension(entry.path.native());
  if (!extension || !equals_ignoring_ascii_case(*extension, "php")) return std::nullopt;
  // No class is loaded from a hidden file.
  if (listed_name(entry.path).starts_with('.')) return std::nullopt;
  const syntax::SourceTurn turn(entry.path);
  std::optional<std::string> source = read_source_text(entry.path, context.config);
  if (!source) return std::nullopt;

  const std::string relative = relative_text(entry.path, context.root);
  std::vector<DependencyReference> dependencies = extract_file_dependencies(
      *source, relative, context.package_name, context.prefixes, context.config, paths::to_text(entry.path));

  const std::string stem = entry.path.stem().native();
  BuildingBlock module = new_module(stem.empty() || !text::is_valid_utf8(stem)
                                        ? std::string("unknown")
                                        : file_block_name(entry.path, stem, *context.config.listing),
                                    relative);
  module.loc = count_code_lines(*source);
  module.dependencies = std::move(dependencies);
  if (support::log::enabled(support::log::Level::Debug)) {
    support::log::debug("Created PHP file module: {} in directory: Some({})", module.name,
                        text::debug_quote(entry.path.parent_path().filename().native()));
  }
  return module;
}

// Where a mapped directory lies in the workspace: the directory as walked and
// its relative path. A mapping written through ".." or as an absolute path is
// placed by where it really lies; one that resolves out of the workspace has
// no place.
struct Placement {
  stdfs::path directory;
  std::string relative;
};

std::optional<Placement> place(const stdfs::path& mapped, const stdfs::path& root, const RootBoundary& boundary) {
  std::string relative = relative_text(mapped, root);
  if (is_plain_relative(relative)) return Placement{mapped, std::move(relative)};
  const std::optional<std::string> below = boundary.below(mapped);
  if (!below) return std::nullopt;
  return Placement{root / *below, text::lossy_utf8(*below)};
}

// One mapped directory that becomes (part of) a top-level module.
struct Mapping {
  Placement placement;
  std::vector<std::string> rest;  // names below the top directory
  stdfs::path resolved;           // through the file system, for overlap tests
};

// Whether the walk of `outer` reaches `inner`, a directory at or below it:
// no directory on the way (`inner` included) is excluded.
bool walk_reaches(const Mapping& outer, const Mapping& inner, const ScanConfig& config) {
  const auto below = paths::relative_to(inner.resolved.native(), outer.resolved.native());
  if (!below) return false;
  stdfs::path current = outer.placement.directory;
  for (const paths::Component& component : paths::components(*below)) {
    if (component.kind != paths::ComponentKind::Normal) return false;
    stdfs::path next = current / std::string(component.piece);
    if (excluded_below_mapping(next, config)) return false;
    current = std::move(next);
  }
  return true;
}

// A mapped directory that becomes (part of) a module: none when it is no
// directory, the workspace root itself, or outside the workspace (with a
// WARN line).
std::optional<Mapping> mapped_directory(const stdfs::path& mapped, const stdfs::path& root,
                                        const RootBoundary& boundary) {
  if (!support::fs::is_directory(mapped)) return std::nullopt;
  auto placement = boundary.outside(mapped) ? std::nullopt : place(mapped, root, boundary);
  if (!placement) {
    support::log::warn("Skipping {} outside the workspace root", paths::to_text(mapped));
    return std::nullopt;
  }
  std::error_code error;
  stdfs::path resolved = stdfs::canonical(mapped, error);
  if (error) return std::nullopt;
  std::vector<std::string> rest = component_texts(placement->relative);
  if (rest.empty()) return std::nullopt;  // the workspace root itself
  return Mapping{std::move(*placement), std::move(rest), std::move(resolved)};
}

// The mapped directories that become modules, grouped by their top directory
// (both in byte order). A directory the walk of another mapped directory
// already reaches keeps only that place, so no file is counted twice.
std::map<std::string, std::vector<Mapping>> group_by_top_directory(const Psr4Map& psr4, const stdfs::path& root,
                                                                   const ScanConfig& config) {
  const RootBoundary boundary(root);
  std::vector<Mapping> mappings;
  for (const auto& [prefix, directories] : psr4) {
    for (const stdfs::path& mapped : directories) {
      if (auto mapping = mapped_directory(mapped, root, boundary)) mappings.push_back(std::move(*mapping));
    }
  }


  // Outer directories first; of two mappings of one directory the first in
  // prefix order stays.
  std::vector<std::size_t> order(mappings.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return paths::components(mappings[a].resolved.native()).size() <
           paths::components(mappings[b].resolved.native()).size();
  });
  std::vector<bool> kept(mappings.size(), false);
  for (std::size_t i : order) {
    kept[i] = std::none_of(order.begin(), order.end(), [&](std::size_t o) {
      return kept[o] && walk_reaches(mappings[o], mappings[i], config);
    });
  }

  std::map<std::string, std::vector<Mapping>> groups;
  for (std::size_t i = 0; i < mappings.size(); ++i) {
    if (!kept[i]) continue;
    Mapping& mapping = mappings[i];
    std::string key = std::move(mapping.rest.front());
    mapping.rest.erase(mapping.rest.begin());
    groups[std::move(key)].push_back(std::move(mapping));
  }
  for (auto& [key, list] : groups) {
    std::stable_sort(list.begin(), list.end(), [](const Mapping& a, const Mapping& b) {
      return std::lexicographical_compare(a.rest.begin(), a.rest.end(), b.rest.begin(), b.rest.end(),
                                          [](const std::string& x, const std::string& y) { return text::byte_less(x, y); });
    });
  }
  return groups;
}

}  // namespace

ScanResult scan_workspace_modules(std::vector<Found<package_finder::PhpPackage>> packages, const stdfs::path& root,
                                  const ScanConfig& config) {
  return support::pool::try_parallel_map(
      packages, [&](const Found<package_finder::PhpPackage>& package) -> support::Result<BuildingBlock> {
        BuildingBlock scanned = package.block;
        if (auto status = scan_package_with_psr4_mappings(scanned, package.facts.psr4, root, config); !status) {
          return status.take_error();
        }
        return scanned;
      });
}

support::Status scan_package_with_psr4_mappings(BuildingBlock& package, const Psr4Map& psr4, const stdfs::path& root,
                                                const ScanConfig& config) {
  const RootBoundary boundary(root);
  PrefixDirectoryMap prefixes{.root = root, .listing = config.listing.get()};
  for (const auto& [prefix, directories] : psr4) {
    // A mapping out of the workspace names no module of this package.
    std::vector<std::string> placed;
    for (const stdfs::path& directory : directories) {
      if (auto placement = place(directory, root, boundary)) placed.push_back(std::move(placement->relative));
    }
    if (!placed.empty()) prefixes.directories.emplace(prefix, std::move(placed));
  }

  std::vector<BuildingBlock> modules;
  for (auto& [key, mappings] : group_by_top_directory(psr4, root, config)) {
    if (mappings.size() == 1 && mappings.front().rest.empty()) {
      auto module = build_directory_module(mappings.front().placement.directory, root, package.name, config, prefixes);
      if (!module) return module.take_error();
      module->name = key;
      module->path = mappings.front().placement.relative;
      modules.push_back(std::move(*module));
      continue;
    }
    BuildingBlock container = new_module(key, key);
    std::uint64_t total = 0;
    for (Mapping& mapping : mappings) {
      auto built = build_directory_module(mapping.placement.directory, root, package.name, config, prefixes);
      if (!built) return built.take_error();
      BuildingBlock module = std::move(*built);
      total += module.loc.value_or(0);
      if (mapping.rest.empty()) {
        for (BuildingBlock& child : module.children) container.children.push_back(std::move(child));
        continue;
      }
      module.name = mapping.rest.back();
      module.path = mapping.placement.relative;
      if (mapping.rest.size() == 1) {
        container.children.push_back(std::move(module));
        continue;
      }
      BuildingBlock current = std::move(module);
      for (std::size_t j = mapping.rest.size() - 1; j-- > 0;) {
        std::vector<std::string> above(mapping.rest.begin(), mapping.rest.begin() + static_cast<std::ptrdiff_t>(j) + 1);
        BuildingBlock wrapper = new_module(mapping.rest[j], fmt::format("{}/{}", key, text::join(above, "/")));
        wrapper.children.push_back(std::move(current));
        current = std::move(wrapper);
      }
      merge_nested_modules(container.children, std::move(current));
    }
    container.loc = total;
    modules.push_back(std::move(container));
  }

  std::uint64_t total = 0;
  for (const BuildingBlock& module : modules) total += calculate_module_loc_recursive(module);
  package.children = std::move(modules);
  package.loc = total == 0 ? std::nullopt : std::optional<std::uint64_t>(total);
  return {};
}

support::Result<BuildingBlock> build_directory_module(const stdfs::path& directory, const stdfs::path& root,
                                                      std::string_view package_name, const ScanConfig& config,
                                                      const PrefixDirectoryMap& prefixes) {
  const Context context{root, package_name, config, prefixes};
  // Module blocks named after their directory, in the order of the listing;
  // each entry judged by its own name below its directory.
  SourceTreeScan scan;
  scan.root = root;
  scan.config = &config;
  scan.directory_block = [&](const stdfs::path& module_directory) {
    return new_module(paths::to_text(module_directory.filename()), relative_text(module_directory, root));
  };
  scan.skip_listed = [&](const stdfs::path&, const stdfs::path& entry) { return excluded_below_mapping(entry, config); };
  scan.scan_file = [&](const support::WalkEntry& entry) { return scan_php_file(entry, context); };
  scan.on_kept_directory = [](const BuildingBlock& module) {
    support::log::debug("Created PHP directory module: {}", module.name);
  };
  return walk_source_tree(directory, scan);
}

support::Result<std::uint64_t> calculate_file_loc(const stdfs::path& file) {
  auto source = support::fs::read_text(file);
  if (!source) return source.take_error();
  return count_code_lines(*source);
}

void merge_nested_modules(std::vector<BuildingBlock>& blocks, BuildingBlock block) {
  auto existing = std::find_if(blocks.begin(), blocks.end(),
                               [&](const BuildingBlock& candidate) { return candidate.name == block.name; });
  if (existing == blocks.end()) {
    blocks.push_back(std::move(block));
    return;
  }
  for (BuildingBlock& child : block.children) merge_nested_modules(existing->children, std::move(child));
  existing->loc = existing->loc.value_or(0) + block.loc.value_or(0);
}

std::optional<syntax::Tree> parse_php(std::string_view source, std::string_view shown,
                                      std::chrono::milliseconds limit) {
  return syntax::parse_file(syntax::Grammar::Php, source, shown, limit);
}

namespace {

// The prefix map with the lengths of its keys, so that a name of n segments
// is looked up only at the prefixes as long as some key: the resolution of
// a name stays linear in its length however many segments it has.
struct PrefixLookup {
  explicit PrefixLookup(const PrefixDirectoryMap& prefixes) : prefixes(prefixes) {
    for (const auto& entry : prefixes.directories) key_lengths.push_back(entry.first.size());
    std::sort(key_lengths.begin(), key_lengths.end());
    key_lengths.erase(std::unique(key_lengths.begin(), key_lengths.end()), key_lengths.end());
  }
  const PrefixDirectoryMap& prefixes;
  std::vector<std::size_t> key_lengths;
};

// The mapped prefixes a name lies under, longest first: how many of its
// segments make the prefix, and the prefix's directories.
using PrefixHits = std::vector<std::pair<std::size_t, const std::vector<std::string>*>>;

// Where the class named by `segments` is loaded from, as the autoloader
// looks for it: the first directory, longest prefix first, that holds its
// file; when none does (or there is no choice), the first directory of the
// longest prefix. A name that is a prefix itself has no file there.
std::pair<std::size_t, std::string_view> place_of_class(const PrefixDirectoryMap& prefixes, const PrefixHits& hits,
                                                        const std::vector<std::string_view>& segments) {
  const std::pair<std::size_t, std::string_view> first{hits.front().first, hits.front().second->front()};
  if (hits.size() == 1 && hits.front().second->size() == 1) return first;
  for (const auto& [length, directories] : hits) {
    if (length == segments.size()) continue;
    stdfs::path below;
    for (std::size_t i = length; i < segments.size(); ++i) below /= std::string(segments[i]);
    below += ".php";
    for (const std::string& directory : *directories) {
      const stdfs::path file = prefixes.root / directory / below;
      if (prefixes.listing ? prefixes.listing->is_file(file) : support::fs::is_file(file)) return {length, directory};
    }
  }
  return first;
}

std::optional<DependencyReference> resolve(std::string_view name, std::string_view namespace_name,
                                           std::string_view package_name, const PrefixLookup& lookup,
                                           bool include_external) {
  const std::vector<std::string_view> segments = parse_use_statement(name);
  if (segments.empty()) return std::nullopt;
  // The segments joined by "\", and where the first m of them end in it.
  std::string key;
  std::vector<std::size_t> ends;
  ends.reserve(segments.size());
  for (std::string_view segment : segments) {
    if (!key.empty()) key += '\\';
    key += segment;
    ends.push_back(key.size());
  }
  auto joined_from = [&](std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < segments.size(); ++i) {
      if (i > from) out += "::";
      out += segments[i];
    }
    return out;
  };

  PrefixHits hits;
  for (std::size_t m = segments.size(); m >= 1; --m) {
    if (!std::binary_search(lookup.key_lengths.begin(), lookup.key_lengths.end(), ends[m - 1])) continue;
    const auto hit = lookup.prefixes.directories.find(key.substr(0, ends[m - 1]));
    if (hit != lookup.prefixes.directories.end()) hits.emplace_back(m, &hit->second);
  }
  if (!hits.empty()) {
    auto [m, directory] = place_of_class(lookup.prefixes, hits, segments);
    while (directory.ends_with('/')) directory.remove_suffix(1);
    const std::string base = text::replace_all(directory, "/", "::");
    std::string module_path;
    if (m == segments.size()) {
      module_path = base.empty() ? "." : base;
    } else {
      const std::string rest = joined_from(m);
      module_path = base.empty() ? rest : fmt::format("{}::{}", base, rest);
      // The class's file, where a directory of its name stands beside it,
      // is a node of its own (file_block_name).
      if (lookup.prefixes.listing != nullptr) {
        stdfs::path place = lookup.prefixes.root / std::string(directory);
        for (std::size_t i = m; i < segments.size(); ++i) place /= std::string(segments[i]);
        stdfs::path file = place;
        file += ".php";
        if (lookup.prefixes.listing->is_directory(place) && lookup.prefixes.listing->is_file(file)) {
          module_path += ".php";
        }
      }
    }
    return DependencyReference(std::string(package_name), std::move(module_path), "");
  }

  if (segments.size() >= 2) {
    const std::string_view top = namespace_name.substr(0, namespace_name.find('\\'));
    if (top == segments.front()) return DependencyReference(std::string(package_name), joined_from(0), "");
  }
  if (include_external) return DependencyReference("unknown", joined_from(0), "");
  return std::nullopt;
}

bool is_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Where the keywords `use` and `namespace` may stand in a source. The grammar
// reads keywords in any ASCII letter case and as whole names, so each
// occurrence in any letter case counts unless a name goes on after it (a
// letter, digit or "_" follows) or a name ends in it (a run of letters,
// digits and "_" leads into it whose first character is a letter or "_", and
// which does not follow "<?": <?phpuse is the tag and the keyword). The rest
// counts, such as a number run into it (0xAuse) or a character outside ASCII
// around it: a place too many costs only time, one too few would be wrong.
class Keywords {
 public:
  static constexpr std::string_view kUse = "use";
  static constexpr std::string_view kNamespace = "namespace";

  explicit Keywords(std::string_view source) {
    std::vector<std::size_t> uses;
    std::vector<std::size_t> namespaces;
    for (std::size_t at = 0; at < source.size(); ++at) {
      const char lower = static_cast<char>(source[at] | 0x20);
      if (lower == 'u' && stands_at(source, at, kUse)) uses.push_back(at);
      if (lower == 'n' && stands_at(source, at, kNamespace)) namespaces.push_back(at);
    }
    if (!uses.empty()) {
      const std::size_t use = uses.back();
      const std::size_t name = namespaces.empty() ? 0 : namespaces.back();
      last_ = namespaces.empty() || use > name ? syntax::LastHit{use, use + kUse.size()}
                                               : syntax::LastHit{name, name + kNamespace.size()};
    }
    uses_ = syntax::TextHits(std::move(uses), kUse.size());
    namespaces_ = syntax::TextHits(std::move(namespaces), kNamespace.size());
  }

  // Whether the source has the keyword `use`: no tree of it holds an
  // import otherwise, for each declaration holds its keyword.
  bool any_use() const { return last_.has_value(); }
  // The later of the last of each (of `use` alone without `namespace`).
  syntax::LastHit last() const { return *last_; }
  const syntax::TextHits& uses() const { return uses_; }
  const syntax::TextHits& namespaces() const { return namespaces_; }

 private:
  static bool stands_at(std::string_view source, std::size_t at, std::string_view keyword) {
    if (source.size() - at < keyword.size()) return false;
    for (std::size_t i = 0; i < keyword.size(); ++i) {
      if (static_cast<char>(source[at + i] | 0x20) != keyword[i]) return false;
    }
    const std::size_t end = at + keyword.size();
    if (end < source.size() && is_name_byte(source[end])) return false;
    std::size_t run = at;
    while (run > 0 && is_name_byte(source[run - 1])) --run;
    if (run == at) return true;
    const bool number = source[run] >= '0' && source[run] <= '9';
    const bool after_tag = run >= 2 && source[run - 2] == '<' && source[run - 1] == '?';
    return number || after_tag;
  }

  std::optional<syntax::LastHit> last_;
  syntax::TextHits uses_{{}, kUse.size()};
  syntax::TextHits namespaces_{{}, kNamespace.size()};
};

// What the namespace and use-declaration queries capture, found by a walk
// that enters only the nodes holding a keyword: every declaration holds its
// own, so the walk finds, in document order, what the queries find over the
// whole tree without visiting class and function bodies.
struct Directives {
  // The name of the first namespace definition that has one.
  std::optional<std::string_view> namespace_name;
  std::vector<TSNode> uses;
};

Directives find_directives(const syntax::Tree& tree, std::string_view source, const Keywords& keywords) {
  Directives found;
  syntax::walk_preorder(tree, tree.root(), [&](TSNode node) {
    const std::string_view kind = ts_node_type(node);
    if (kind == "namespace_use_declaration") {
      found.uses.push_back(node);
    } else if (!found.namespace_name && kind == "namespace_definition") {
      const TSNode name = ts_node_child_by_field_name(node, "name", 4);
      if (!ts_node_is_null(name) && std::string_view(ts_node_type(name)) == "namespace_name") {
        const std::string_view text = syntax::node_text(name, source);
        if (text::is_valid_utf8(text)) found.namespace_name = text;
      }
    }
    return keywords.uses().within(node) || (!found.namespace_name && keywords.namespaces().within(node));
  });
  return found;
}

std::vector<DependencyReference> use_references(const syntax::Tree& tree, const std::vector<TSNode>& declarations,
                                                std::string_view source, std::string_view file, std::string_view namespace_name,
                                                std::string_view package_name, const PrefixDirectoryMap& prefixes,
                                                const ScanConfig& config) {
  static const syntax::Query clauses(syntax::Grammar::Php, "(namespace_use_clause (qualified_name) @use_name)");
  const PrefixLookup lookup(prefixes);
  std::vector<DependencyReference> references;
  for (const TSNode node : declarations) {
    const std::string_view statement = syntax::node_text(node, source);
    // One text for every clause of the declaration: copies share it.
    const core::SourceLocation location{std::string(file), syntax::node_line(node),
                                        text::is_valid_utf8(statement) ? statement : std::string_view()};
    // `use function A\B\f;` and `use const A\B\C;` import from the
    // namespace A\B, whose file or directory they refer to.
    const bool declares_member = !ts_node_is_null(ts_node_child_by_field_name(node, "type", 4));
    for (const syntax::Match& clause : clauses.matches(tree, node)) {
      for (const syntax::Capture& capture : clause.captures) {
        std::string_view name = syntax::node_text(capture.node, source);
        if (!text::is_valid_utf8(name)) continue;
        if (declares_member || !ts_node_is_null(ts_node_child_by_field_name(ts_node_parent(capture.node), "type", 4))) {
          name = name.substr(0, name.rfind('\\') == std::string_view::npos ? 0 : name.rfind('\\'));
        }
        if (auto reference = resolve(name, namespace_name, package_name, lookup, config.include_external)) {
          references.push_back(DependencyReference::with_location(std::move(*reference), location));
        }
      }
    }
  }
  return references;
}

}  // namespace

std::optional<std::string> extract_namespace_from_tree(const syntax::Tree& tree, std::string_view source) {
  const std::optional<std::string_view> name = find_directives(tree, source, Keywords(source)).namespace_name;
  if (!name) return std::nullopt;
  return std::string(*name);
}

std::vector<DependencyReference> extract_use_statements_from_tree(const syntax::Tree& tree, std::string_view source,
                                                                  std::string_view file,
                                                                  std::string_view namespace_name,
                                                                  std::string_view package_name,
                                                                  const PrefixDirectoryMap& prefixes,
                                                                  const ScanConfig& config) {
  const Directives found = find_directives(tree, source, Keywords(source));
  return use_references(tree, found.uses, source, file, namespace_name, package_name, prefixes, config);
}

std::vector<DependencyReference> extract_file_dependencies(std::string_view source, std::string_view file,
                                                           std::string_view package_name,
                                                           const PrefixDirectoryMap& prefixes,
                                                           const ScanConfig& config, std::string_view shown,
                                                           bool parse_whole) {
  const Keywords keywords(source);
  if (!keywords.any_use()) return {};
  const syntax::TextParse parse =
      syntax::parse_until(syntax::Grammar::Php, syntax::Clock::now() + config.parse_time_limit, config.parse_time_limit,
                          [&](std::string_view why) { syntax::warn_abandoned_parse(shown, why); });
  const std::optional<syntax::Tree> tree =
      parse_whole ? parse(source) : syntax::parse_head(source, keywords.last(), parse);
  if (!tree) return {};
  const Directives found = find_directives(*tree, source, keywords);
  // A file without a namespace reads its names as fully qualified, as PHP
  // does; it has no namespace of its own to find them in.
  std::vector<DependencyReference> references = use_references(
      *tree, found.uses, source, file, found.namespace_name.value_or(""), package_name, prefixes, config);
  if (!syntax::finished_in_time(*tree, shown)) return {};
  return references;
}

std::vector<std::string_view> parse_use_statement(std::string_view name) {
  std::vector<std::string_view> segments;
  for (std::string_view piece : text::split(name, "\\")) {
    if (!piece.empty()) segments.push_back(piece);
  }
  return segments;
}

std::optional<DependencyReference> resolve_use_name(std::string_view name, std::string_view namespace_name,
                                                    std::string_view package_name, const PrefixDirectoryMap& prefixes,
                                                    bool include_external) {
  return resolve(name, namespace_name, package_name, PrefixLookup(prefixes), include_external);
}

}  // namespace module_scanner
}  // namespace quillbarrow::scanner::php
