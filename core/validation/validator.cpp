/*
 * Checks a workspace's dependency references against the configured rules and layers, and answers
 * questions about one edge or one node. find_rule_violations indexes every normalised block path
 * and walks each package's block tree depth first. For each reference that is not external, it
 * tries the rules with the target as written and then as resolved to a known block, and records a
 * violation when neither passes. Selectors match by segment prefix, with '-' and '_' treated as
 * equal. check_dependency and resolve_placement reuse that matching to give a verdict with its
 * reason, or a node's layer with its allowed targets and dependents.
 */
#include "core/validation/validator.h"

#include <fmt/core.h>

#include <unordered_map>

#include "core/validation/reference_kinds.h"
#include "support/text.h"

namespace quillbarrow::core::validation::validator {
namespace {

namespace text = support::text;

// Compares a and b as if every "-" in either were "_".
bool normalized_equal(std::string_view a, std::string_view b) {
  // Each character maps to exactly one character, so unequal lengths never match; for example
  // "my-pkg" equals "my_pkg".
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] == '-' ? '_' : a[i];
    const char y = b[i] == '-' ? '_' : b[i];
    if (x != y) return false;
  }
  return true;
}

std::string join_segments(const SegmentList& segments, std::size_t begin, std::size_t end) {
  std::string out;
  for (std::size_t i = begin; i < end; ++i) {
    // Joins the segments from begin up to end (exclusive) with "::": {a, b, c} with 1 and 3 gives
    // "b::c", and an empty range gives "".
    if (i > begin) out += "::";
    out += segments[i];
  }
  return out;
}

void index_descendants(const std::vector<BuildingBlock>& blocks, const std::string& parent_path,
                       BlockPathIndex& index) {
  for (const BuildingBlock& block : blocks) {
    std::string path = fmt::format("{}::{}", parent_path, block.name);
    // Paths are stored normalised, so every lookup in the index must normalise its text too.
    index.insert(normalize_package_name(path));
    index_descendants(block.children, path, index);
  }
}

BlockPathIndex build_block_path_index(const std::vector<const BuildingBlock*>& packages) {
  BlockPathIndex index;
  for (const BuildingBlock* package : packages) {
    // A package's own name is indexed as well as every block below it.
    index.insert(normalize_package_name(package->name));
    index_descendants(package->children, package->name, index);
  }
  return index;
}

// The longest written prefix (two segments or more) that names a block; else
// the package alone, completed by the first of lib, main or the package's own
// name that names a block below it.
SegmentList resolve_target(const SegmentList& written, const BlockPathIndex& index) {
  SegmentList resolved;
  // Longest prefix first: written {core, engine, Thing} with core::engine indexed resolves to
  // {core, engine}. A single segment is never tried here, so a bare package falls through to the
  // lib/main fallback.
  for (std::size_t n = written.size(); n >= 2; --n) {
    if (index.contains(normalize_package_name(join_segments(written, 0, n)))) {
      resolved.assign(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(n));
      return resolved;
    }
  }
  // written.front() needs at least one segment. The package is always kept, even when no fallback
  // block exists.
  resolved.push_back(written.front());
  for (std::string_view word :
       {std::string_view("lib"), std::string_view("main"), std::string_view(written.front())}) {
    if (index.contains(normalize_package_name(fmt::format("{}::{}", written.front(), word)))) {
      resolved.emplace_back(word);
      break;
    }
  }
  return resolved;
}

bool any_rule_matches(const SegmentList& from, const SegmentList& to, const RuleConfig& config,
                      const std::vector<LayerWorkspacePaths>& layers) {
  for (const DependencyRule& rule : config.rules) {
    if (rule_matches(from, to, rule, layers)) return true;
  }
  return false;
}

RuleViolation make_violation(const BuildingBlock& block, const BuildingBlock& package,
                             std::string_view node_path, const DependencyReference& reference,
                             const SegmentList& written, const SegmentList& resolved) {
  RuleViolation violation;
  violation.from.package = package.name;
  const std::string package_prefix = fmt::format("{}::", package.name);
  std::string_view module = node_path;
  // The module is the node path with its "package::" prefix removed, when that prefix is present.
  if (module.starts_with(package_prefix)) module.remove_prefix(package_prefix.size());
  violation.from.module = std::string(module);
  violation.from.file_path = block.path;

  // Counts the leading segments that written and resolved share exactly; the written segments
  // after them belong to the item.
  std::size_t common = 0;
  while (common < written.size() && common < resolved.size() &&
         written[common] == resolved[common]) {
    ++common;
  }
  // With written {core, engine, Thing} and resolved {core, engine}, common is 2, so the item is
  // "Thing::" followed by the reference's item. With written {core} and resolved {core, lib},
  // common is 1, equal to the written size, so the item stays as it is.
  std::string item =
      common == written.size()
          ? reference.item
          : fmt::format("{}::{}", join_segments(written, common, written.size()), reference.item);
  violation.to.package = reference.package;
  // When only the package is resolved, the module is the empty text, but it is still set.
  violation.to.module = join_segments(resolved, 1, resolved.size());
  violation.to.item = std::move(item);
  violation.location = reference.location;
  return violation;
}

void validate_blocks(const std::vector<BuildingBlock>& blocks, const BuildingBlock& package,
                     std::string_view parent_path, const RuleConfig& config,
                     const std::vector<LayerWorkspacePaths>& layers, ReferenceKinds& kinds,
                     const BlockPathIndex& index, ValidationResult& result) {
  for (const BuildingBlock& block : blocks) {
    const std::string node_path = fmt::format("{}::{}", parent_path, block.name);
    std::optional<SegmentList> source;  // split once, only when a reference needs it
    for (const DependencyReference& reference : block.dependencies) {
      // External references are neither checked nor counted.
      if (kinds.of(reference) == DependencyKind::External) continue;
      ++result.dependencies_checked;
      if (!source) source = workspace_path_to_segments(node_path);

      const SegmentList written = workspace_path_to_segments(
          reference.module_path ? fmt::format("{}::{}", reference.package, *reference.module_path)
                                : reference.package);
      const SegmentList resolved = resolve_target(written, index);

      // The target is tried as written first, and in its resolved form only when that differs, so
      // a rule naming either spelling of the target allows it.
      bool allowed = any_rule_matches(*source, written, config, layers);
      if (!allowed && resolved != written) {
        allowed = any_rule_matches(*source, resolved, config, layers);
      }
      if (allowed) {
        ++result.dependencies_allowed;
      } else {
        result.violations.push_back(
            make_violation(block, package, node_path, reference, written, resolved));
      }
    }
    // Children are handled after the block's own references, so violations come in depth-first
    // block order.
    validate_blocks(block.children, package, node_path, config, layers, kinds, index, result);
  }
}

}  // namespace

SegmentList workspace_path_to_segments(std::string_view path) {
  SegmentList segments;
  // Makes one segment for each piece that text::split yields between "::" marks.
  for (std::string_view piece : text::split(path, "::")) segments.emplace_back(piece);
  return segments;
}

std::vector<LayerWorkspacePaths> compile_layer_workspace_paths(const std::vector<Layer>& layers) {
  std::vector<LayerWorkspacePaths> table;
  table.reserve(layers.size());
  for (const Layer& layer : layers) table.push_back({layer.name, layer.workspace_paths});
  return table;
}

// An empty prefix matches any path, and segments compare with '-' and '_' treated as one.
bool starts_with_prefix(const SegmentList& segments, const SegmentList& prefix) {
  if (prefix.size() > segments.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (!normalized_equal(prefix[i], segments[i])) return false;
  }
  return true;
}

bool selector_matches(const DependencySelector& selector, const SegmentList& segments,
                      const std::vector<LayerWorkspacePaths>& layers) {
  // A layer selector takes precedence over a workspace path. Only the first layer with that name
  // is consulted, and an unknown layer name matches nothing.
  if (selector.layer) {
    for (const LayerWorkspacePaths& layer : layers) {
      if (layer.name != *selector.layer) continue;
      for (const SegmentList& path : layer.workspace_paths) {
        if (starts_with_prefix(segments, path)) return true;
      }
      return false;
    }
    return false;
  }
  // A selector with neither a layer nor a path set matches nothing.
  if (selector.workspace_path) return starts_with_prefix(segments, *selector.workspace_path);
  return false;
}

bool rule_matches(const SegmentList& from, const SegmentList& to, const DependencyRule& rule,
                  const std::vector<LayerWorkspacePaths>& layers) {
  return selector_matches(rule.from, from, layers) && selector_matches(rule.to, to, layers);
}

std::optional<std::string> node_layer(const SegmentList& segments,
                                      const std::vector<LayerWorkspacePaths>& layers) {
  // Layers are tried in config order, so a node under several layers gets the first one.
  for (const LayerWorkspacePaths& layer : layers) {
    for (const SegmentList& path : layer.workspace_paths) {
      if (starts_with_prefix(segments, path)) return layer.name;
    }
  }
  return std::nullopt;
}

void validate_modules(const std::vector<BuildingBlock>& blocks, const BuildingBlock& package,
                      std::string_view parent_path, const RuleConfig& config,
                      const std::vector<LayerWorkspacePaths>& layers,
                      const PackageNameSet& package_names, const BlockPathIndex& index,
                      ValidationResult& result) {
  // The kind cache is made per package, because classify takes this package's name.
  ReferenceKinds kinds(package, package_names);
  validate_blocks(blocks, package, parent_path, config, layers, kinds, index, result);
}

ValidationResult find_rule_violations(const Workspace& workspace, const RuleConfig& config) {
  ValidationResult result;
  // With no rules and no layers, nothing is checked. With layers but no rules, each non-external
  // reference fails every rule and becomes a violation.
  if (config.rules.empty() && config.layers.empty()) return result;

  const std::vector<LayerWorkspacePaths> layers = compile_layer_workspace_paths(config.layers);
  const PackageNameSet package_names = workspace.package_names();
  std::vector<const BuildingBlock*> packages;
  for (const BuildingBlock& root : workspace.roots) Workspace::collect_packages(root, packages);
  const BlockPathIndex index = build_block_path_index(packages);

  for (const BuildingBlock* package : packages) {
    validate_modules(package->children, *package, package->name, config, layers, package_names,
                     index, result);
  }

  // A target written in normalised spelling is shown as its root package is
  // spelled. Only top-level blocks are looked at, so packages inside a group
  // keep the spelling of the import.
  std::unordered_map<std::string, std::string> root_names;
  for (const BuildingBlock& root : workspace.roots) {
    // Through insert_or_assign, when roots share a normalised name the spelling of the last one is
    // kept.
    root_names.insert_or_assign(normalize_package_name(root.name), root.name);
  }
  for (RuleViolation& violation : result.violations) {
    if (!violation.to.package) continue;
    auto it = root_names.find(normalize_package_name(*violation.to.package));
    // The package is rewritten only when its spelling actually differs.
    if (it != root_names.end() && it->second != *violation.to.package) {
      violation.to.package = it->second;
    }
  }
  return result;
}

// ---- Single-edge verdicts and placement -----------------------------------

std::string selector_label(const DependencySelector& selector) {
  if (selector.layer) return *selector.layer;
  if (selector.workspace_path) return text::join(*selector.workspace_path, "::");
  return "<empty>";
}

std::string rule_edge_label(const DependencyRule& rule) {
  // For example, a rule from layer ui to layer core reads "ui → core".
  return fmt::format("{} → {}", selector_label(rule.from), selector_label(rule.to));
}

std::vector<AllowedEdge> dedup_edges(std::vector<AllowedEdge> edges) {
  std::vector<AllowedEdge> out;
  PackageNameSet seen;
  for (AllowedEdge& edge : edges) {
    // Edges are keyed by target label, so the first rule that gives a target keeps its reason.
    if (seen.insert(edge.node).second) out.push_back(std::move(edge));
  }
  return out;
}

std::vector<AllowedEdge> allowed_dependencies_of(const SegmentList& node,
                                                 const std::vector<DependencyRule>& rules,
                                                 const std::vector<LayerWorkspacePaths>& layers) {
  std::vector<AllowedEdge> edges;
  for (const DependencyRule& rule : rules) {
    // Each rule whose from selector covers the node offers its to selector as a target.
    if (selector_matches(rule.from, node, layers)) {
      edges.push_back({selector_label(rule.to), rule_edge_label(rule)});
    }
  }
  return dedup_edges(std::move(edges));
}

std::string describe_denied(const SegmentList& from, const SegmentList& to,
                            const std::optional<std::string>& from_layer,
                            const std::optional<std::string>& to_layer,
                            const std::vector<DependencyRule>& rules,
                            const std::vector<LayerWorkspacePaths>& layers) {
  const std::vector<AllowedEdge> allowed = allowed_dependencies_of(from, rules, layers);
  const std::string from_text = text::join(from, "::");
  const std::string to_text = text::join(to, "::");
  auto where = [](const std::string& node, const std::optional<std::string>& layer) {
    return layer ? fmt::format("`{}` is in layer `{}`", node, *layer)
                 : fmt::format("`{}` is in no layer", node);
  };
  const std::string core_sentence =
      from_layer && to_layer
          ? fmt::format("No rule permits {} → {}.", *from_layer, *to_layer)
          : std::string(
                "Dependencies to or from unlayered code need an explicit rule or a layer "
                "assignment.");
  std::string targets;
  if (allowed.empty()) {
    targets = fmt::format("`{}` may not depend on anything under the current rules.", from_text);
  } else {
    std::vector<std::string> listed;
    listed.reserve(allowed.size());
    for (const AllowedEdge& edge : allowed) {
      listed.push_back(fmt::format("{} ({})", edge.node, edge.reason));
    }
    targets = fmt::format("Allowed targets from `{}`: {}.", from_text, text::join(listed, ", "));
  }
  // For example, with web::ui in layer ui, core in no layer and one rule ui → api, the text is:
  // "`web::ui` is in layer `ui`; `core` is in no layer. Dependencies to or from unlayered code
  // need an explicit rule or a layer assignment. Allowed targets from `web::ui`: api (ui → api)."
  return fmt::format("{}; {}. {} {}", where(from_text, from_layer), where(to_text, to_layer),
                     core_sentence, targets);
}

DependencyVerdict check_dependency(const RuleConfig& config, const SegmentList& from,
                                   const SegmentList& to) {
  const std::vector<LayerWorkspacePaths> layers = compile_layer_workspace_paths(config.layers);
  DependencyVerdict verdict;
  // An empty config allows everything and leaves both layer fields unset.
  if (config.rules.empty() && config.layers.empty()) {
    verdict.allowed = true;
    verdict.reason = "No rules or layers configured — all dependencies are permitted.";
    return verdict;
  }
  verdict.from_layer = node_layer(from, layers);
  verdict.to_layer = node_layer(to, layers);
  // Rules are tried in config order; the first one that matches supplies the verdict's rule and
  // reason.
  for (const DependencyRule& rule : config.rules) {
    if (!rule_matches(from, to, rule, layers)) continue;
    verdict.allowed = true;
    verdict.reason = rule.description ? fmt::format("Allowed by rule {} (\"{}\").",
                                                    rule_edge_label(rule), *rule.description)
                                      : fmt::format("Allowed by rule {}.", rule_edge_label(rule));
    verdict.matched_rule = rule;
    return verdict;
  }
  verdict.reason =
      describe_denied(from, to, verdict.from_layer, verdict.to_layer, config.rules, layers);
  return verdict;
}

Placement resolve_placement(const RuleConfig& config, const SegmentList& node) {
  const std::vector<LayerWorkspacePaths> layers = compile_layer_workspace_paths(config.layers);
  Placement placement;
  placement.layer = node_layer(node, layers);
  placement.allowed_dependencies = allowed_dependencies_of(node, config.rules, layers);
  std::vector<AllowedEdge> dependents;
  for (const DependencyRule& rule : config.rules) {
    // Dependents are the from selectors of the rules whose to selector covers the node,
    // deduplicated the same way as the targets.
    if (selector_matches(rule.to, node, layers)) {
      dependents.push_back({selector_label(rule.from), rule_edge_label(rule)});
    }
  }
  placement.allowed_dependents = dedup_edges(std::move(dependents));
  return placement;
}

}  // namespace quillbarrow::core::validation::validator
