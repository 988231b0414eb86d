#pragma once
// Layer inference: a layering read off the dependency graph as it is. The
// graph is the packages of the workspace, or the top-level modules of its
// only package. Strongly connected components are condensed, each gets a
// level (its longest dependency chain downwards), and the levels become the
// layers "Apps" (top), "Layer {n}" and "Core" (bottom) together with the
// allow-rules the present dependencies need. A graph with too little
// structure gives a reason instead. Pure functions: nothing is read, logged
// or failed, and no step recurses, so long chains cannot exhaust the stack.
//
//   LayerSuggestionResult result = suggest_layers(workspace, rule_config);
//   std::string text = result.to_markdown();
//
// The JSON form is in core/layer_inference_json.h.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/rules.h"
#include "core/workspace.h"

namespace quillbarrow::core::layer_inference {

// One node of the graph being layered.
struct GraphNode {
  std::optional<std::uint64_t> loc;
  std::string name;   // the package, or "{package}::{module}" in module mode
  SegmentList path;   // [package] or [package, module]
  bool has_local_dep = false;  // the node depends on itself (inside the package or module)

  friend bool operator==(const GraphNode&, const GraphNode&) = default;
};

// (from, to) node names.
using GraphEdge = std::pair<std::string, std::string>;

// What the suggestion knows of one node.
struct PackageEvidence {
  std::string name;
  std::string layer;
  std::uint64_t level = 0;  // after lifting
  std::uint64_t fan_in = 0;
  std::uint64_t fan_out = 0;
  std::optional<std::uint64_t> loc;
  bool in_cycle = false;

  friend bool operator==(const PackageEvidence&, const PackageEvidence&) = default;
};

struct LayerSuggestionResult {
  struct Suggested {
    std::vector<Layer> layers;               // top layer first
    std::vector<DependencyRule> rules;       // level rules, then internal rules
    std::vector<PackageEvidence> packages;   // by name; modules in module mode
    std::vector<std::vector<std::string>> cycles;  // components of two or more nodes
    bool replaces_existing_layers = false;

    friend bool operator==(const Suggested&, const Suggested&) = default;
  };
  struct InsufficientStructure {
    std::string reason;

    friend bool operator==(const InsufficientStructure&, const InsufficientStructure&) = default;
  };

  std::variant<Suggested, InsufficientStructure> value;

  friend bool operator==(const LayerSuggestionResult&, const LayerSuggestionResult&) = default;

  const Suggested* suggested() const { return std::get_if<Suggested>(&value); }
  const InsufficientStructure* insufficient() const { return std::get_if<InsufficientStructure>(&value); }

  // The suggestion as the `suggest-layers` command shows it.
  std::string to_markdown() const;
};

// Module mode when the workspace has exactly one package, else package mode.
// Of the rule configuration only the number of layers is read.
LayerSuggestionResult suggest_layers(const Workspace& workspace, const RuleConfig& config);

// Layers the graph. `unit` ("package" or "module") fills the reasons. Edges
// are taken as a set; an edge whose end is no node is ignored.
LayerSuggestionResult infer(std::vector<GraphNode> nodes, std::vector<GraphEdge> edges, std::string_view unit,
                            std::size_t existing_layers);

// The level of one component of the condensed graph: 0 without successors,
// else one more than its highest successor. `successors` lists ascending
// component indices per component; `memo` (one slot per component) is shared
// between calls so each level is computed once.
std::uint64_t level_of(std::size_t component, const std::vector<std::vector<std::size_t>>& successors,
                       std::vector<std::optional<std::uint64_t>>& memo);

// "Core" for 0, "Apps" for the top level, else "Layer {level}".
std::string layer_name(std::uint64_t level, std::uint64_t top);

// Module mode: the nodes are the package's top-level modules.
struct ModuleGraph {
  std::vector<GraphNode> nodes;
  std::vector<GraphEdge> edges;  // ascending
};
ModuleGraph collect_module_graph(const BuildingBlock& package, const PackageNameSet& package_names);

// The walk of one top-level module `top_name` and everything below `block`:
// a local dependency whose module path begins with another top-level module
// adds (top_name, that module) to `edges`; one that begins with `top_name`
// itself marks it in `with_internal`.
void collect_module_edges(const BuildingBlock& block, std::string_view top_name, std::string_view package_name,
                          const PackageNameSet& package_names, const std::set<std::string>& top_level_names,
                          std::set<GraphEdge>& edges, std::set<std::string>& with_internal);

// Whether the package block or any block below it has a local dependency.
bool has_local_dep(const BuildingBlock& package, const PackageNameSet& package_names);

}  // namespace quillbarrow::core::layer_inference
