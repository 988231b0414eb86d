#pragma once
// Judging dependencies against layers and allow-rules. Rules only allow: an
// edge that no rule matches is denied. Two entry points share the matching:
// the whole-workspace check (find_rule_violations) and the single-edge
// verdict and placement that agents ask for before writing an import.
//
// Nodes are segment lists: a node path split at every "::", package first.
// Path prefixes compare in normalised form ("-" read as "_"); layer names and
// everything else compare as exact bytes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/rules.h"
#include "core/validation/violation.h"
#include "core/workspace.h"

namespace quillbarrow::core::validation::validator {

using violation::RuleViolation;
using violation::ValidationResult;
using violation::ViolationLocation;

// One layer of the configuration, as rule matching needs it.
struct LayerWorkspacePaths {
  std::string name;
  std::vector<SegmentList> workspace_paths;

  friend bool operator==(const LayerWorkspacePaths&, const LayerWorkspacePaths&) = default;
};

// Every import below every package of the workspace, judged in walk order.
// Returns an empty result, counting nothing, when there are neither rules nor
// layers.
ValidationResult find_rule_violations(const Workspace& workspace, const RuleConfig& config);

// The layer table, in configuration order.
std::vector<LayerWorkspacePaths> compile_layer_workspace_paths(const std::vector<Layer>& layers);

// "a::::b" gives a, "", b.
SegmentList workspace_path_to_segments(std::string_view path);

// Whether `prefix` is a segment prefix of `segments` in normalised form.
bool starts_with_prefix(const SegmentList& segments, const SegmentList& prefix);

// Whether one side of a rule claims the node. A present layer decides alone
// (the first layer of that name); else a present path must be a prefix; a
// selector with neither matches nothing.
bool selector_matches(const DependencySelector& selector, const SegmentList& segments,
                      const std::vector<LayerWorkspacePaths>& layers);

// Whether the rule allows an edge from `from` to `to`.
bool rule_matches(const SegmentList& from, const SegmentList& to, const DependencyRule& rule,
                  const std::vector<LayerWorkspacePaths>& layers);

// The first layer, in configuration order, one of whose paths is a prefix of
// the node.
std::optional<std::string> node_layer(const SegmentList& segments,
                                      const std::vector<LayerWorkspacePaths>& layers);

// Block-path index: normalised package names and normalised node paths of
// every block below them.
using BlockPathIndex = PackageNameSet;

// The recursive walk of one package's descendants; appends to `result`.
void validate_modules(const std::vector<BuildingBlock>& blocks, const BuildingBlock& package,
                      std::string_view parent_path, const RuleConfig& config,
                      const std::vector<LayerWorkspacePaths>& layers,
                      const PackageNameSet& package_names, const BlockPathIndex& index,
                      ValidationResult& result);

// ---- Single-edge verdicts and placement -----------------------------------

struct DependencyVerdict {
  bool allowed = false;
  std::optional<std::string> from_layer;
  std::optional<std::string> to_layer;
  std::string reason;
  std::optional<DependencyRule> matched_rule;  // absent when denied or without rules

  friend bool operator==(const DependencyVerdict&, const DependencyVerdict&) = default;
};

// One thing a node may depend on (or be depended on by), and the rule why.
struct AllowedEdge {
  std::string node;    // selector label of the rule's other end
  std::string reason;  // rule label

  friend bool operator==(const AllowedEdge&, const AllowedEdge&) = default;
};

struct Placement {
  std::optional<std::string> layer;
  std::vector<AllowedEdge> allowed_dependencies;
  std::vector<AllowedEdge> allowed_dependents;

  friend bool operator==(const Placement&, const Placement&) = default;
};

DependencyVerdict check_dependency(const RuleConfig& config, const SegmentList& from,
                                   const SegmentList& to);
Placement resolve_placement(const RuleConfig& config, const SegmentList& node);

// What the rules let the node depend on, one edge per target label.
std::vector<AllowedEdge> allowed_dependencies_of(const SegmentList& node,
                                                 const std::vector<DependencyRule>& rules,
                                                 const std::vector<LayerWorkspacePaths>& layers);

// The layer name, else the "::"-joined path, else "<empty>".
std::string selector_label(const DependencySelector& selector);
// "{from label} → {to label}"
std::string rule_edge_label(const DependencyRule& rule);

// The explanation of a denied edge: where both ends stand, why nothing
// allows the edge, and what the from node may depend on instead.
std::string describe_denied(const SegmentList& from, const SegmentList& to,
                            const std::optional<std::string>& from_layer,
                            const std::optional<std::string>& to_layer,
                            const std::vector<DependencyRule>& rules,
                            const std::vector<LayerWorkspacePaths>& layers);

// Keeps the first edge for each node text, in order.
std::vector<AllowedEdge> dedup_edges(std::vector<AllowedEdge> edges);

}  // namespace quillbarrow::core::validation::validator
