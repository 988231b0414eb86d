/*
 * Proposes layers from the observed dependency graph. With exactly one package the units are its
 * top-level modules; otherwise they are the packages themselves. infer merges mutually dependent
 * units into components and gives each component a level equal to its longest path down to a sink.
 * It then lifts sources to the top and emits layers, level-pair rules, internal rules, fan-in and
 * fan-out evidence, and the cycles. Both collectors hand over names, and infer maps names to
 * indices once and works on indices afterwards.
 */
#include "core/layer_inference.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include <fmt/core.h>

#include "core/architecture_view.h"
#include "core/validation/circles.h"
#include "support/text.h"

namespace quillbarrow::core::layer_inference {
namespace {

namespace circles = validation::circles;

LayerSuggestionResult insufficient(std::string reason) {
  return LayerSuggestionResult{LayerSuggestionResult::InsufficientStructure{std::move(reason)}};
}

// Calls visit(block) for `root` and every block below it, in pre-order,
// without recursion.
template <typename Visit>
void for_each_block(const BuildingBlock& root, Visit&& visit) {
  // Children are pushed in reverse, so the first child is popped first and the order matches
  // recursive pre-order.
  std::vector<const BuildingBlock*> stack{&root};
  while (!stack.empty()) {
    const BuildingBlock* block = stack.back();
    stack.pop_back();
    visit(*block);
    for (auto child = block->children.rbegin(); child != block->children.rend(); ++child) stack.push_back(&*child);
  }
}

// "core::db::x" gives "core"; a path with no "::" is returned whole.
std::string_view first_segment(std::string_view module_path) {
  const std::size_t separator = module_path.find("::");
  return separator == std::string_view::npos ? module_path : module_path.substr(0, separator);
}

}  // namespace

// infer returns early when top is 0, so "Core" and "Apps" never name the same level. With top 3,
// levels 1 and 2 become "Layer 1" and "Layer 2".
std::string layer_name(std::uint64_t level, std::uint64_t top) {
  if (level == 0) return "Core";
  if (level == top) return "Apps";
  return fmt::format("Layer {}", level);
}

// The memo is owned by the caller and kept across calls, so each component is computed once over
// the whole loop in infer. For a chain A→B→C, C gets 0, B gets 1 and A gets 2.
std::uint64_t level_of(std::size_t component, const std::vector<std::vector<std::size_t>>& successors,
                       std::vector<std::optional<std::uint64_t>>& memo) {
  // Depth-first over the condensed graph (acyclic), with an explicit stack:
  // a component is finished once every successor has a level.
  struct Frame {
    std::size_t component;
    std::size_t next;
  };
  std::vector<Frame> stack;
  if (!memo[component]) stack.push_back({component, 0});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const std::vector<std::size_t>& next = successors[frame.component];
    while (frame.next < next.size() && memo[next[frame.next]]) ++frame.next;
    if (frame.next < next.size()) {
      stack.push_back({next[frame.next], 0});
      continue;
    }
    std::uint64_t level = 0;
    // A component with no successors gets level 0; otherwise its level is one more than its
    // deepest successor.
    for (std::size_t successor : next) level = std::max(level, *memo[successor] + 1);
    memo[frame.component] = level;
    stack.pop_back();
  }
  return *memo[component];
}

// The found flag only stops the testing; the walk still visits the remaining blocks.
bool has_local_dep(const BuildingBlock& package, const PackageNameSet& package_names) {
  bool found = false;
  for_each_block(package, [&](const BuildingBlock& block) {
    if (found) return;
    found = std::any_of(block.dependencies.begin(), block.dependencies.end(), [&](const DependencyReference& d) {
      return d.classify(package.name, package_names) == DependencyKind::Local;
    });
  });
  return found;
}

// For one top-level module, records an edge to each other top-level module that its blocks
// reference locally, chosen by the first segment of the module path. References back into the
// module itself mark it as having internal dependencies instead of adding a self-edge.
// Dependencies without a module path are skipped.
void collect_module_edges(const BuildingBlock& block, std::string_view top_name, std::string_view package_name,
                          const PackageNameSet& package_names, const std::set<std::string>& top_level_names,
                          std::set<GraphEdge>& edges, std::set<std::string>& with_internal) {
  for_each_block(block, [&](const BuildingBlock& current) {
    for (const DependencyReference& dependency : current.dependencies) {
      if (!dependency.module_path) continue;
      if (dependency.classify(package_name, package_names) != DependencyKind::Local) continue;
      const std::string_view segment = first_segment(*dependency.module_path);
      if (segment == top_name) {
        with_internal.emplace(top_name);
      } else if (const auto target = top_level_names.find(std::string(segment)); target != top_level_names.end()) {
        // A first segment that names no top-level module of this package yields no edge.
        edges.emplace(std::string(top_name), *target);
      }
    }
  });
}

ModuleGraph collect_module_graph(const BuildingBlock& package, const PackageNameSet& package_names) {
  std::set<std::string> top_level_names;
  for (const BuildingBlock& module : package.children) top_level_names.insert(module.name);
  std::set<GraphEdge> edges;
  std::set<std::string> with_internal;
  for (const BuildingBlock& module : package.children) {
    collect_module_edges(module, module.name, package.name, package_names, top_level_names, edges, with_internal);
  }

  // Nodes and edges both use "package::module", so edge ends find their nodes by name in infer.
  auto node_name = [&](std::string_view module) { return fmt::format("{}::{}", package.name, module); };
  ModuleGraph graph;
  graph.nodes.reserve(package.children.size());
  for (const BuildingBlock& module : package.children) {
    graph.nodes.push_back(GraphNode{module.loc, node_name(module.name), SegmentList{package.name, module.name},
                                    with_internal.count(module.name) > 0});
  }
  graph.edges.reserve(edges.size());
  for (const auto& [from, to] : edges) graph.edges.emplace_back(node_name(from), node_name(to));
  return graph;
}

LayerSuggestionResult suggest_layers(const Workspace& workspace, const RuleConfig& config) {
  const std::vector<const BuildingBlock*> packages = workspace.packages();
  const PackageNameSet names = workspace.package_names();
  // Zero packages take the package branch, where infer reports too few nodes.
  if (packages.size() == 1) {
    ModuleGraph graph = collect_module_graph(*packages.front(), names);
    return infer(std::move(graph.nodes), std::move(graph.edges), "module", config.layers.size());
  }
  std::vector<GraphNode> nodes;
  nodes.reserve(packages.size());
  for (const BuildingBlock* package : packages) {
    nodes.push_back(GraphNode{package->loc, package->name, SegmentList{package->name}, has_local_dep(*package, names)});
  }
  std::vector<GraphEdge> edges;
  for (architecture_view::PackageEdge& edge : architecture_view::collect_package_edges(workspace)) {
    edges.emplace_back(std::move(edge.from), std::move(edge.to));
  }
  return infer(std::move(nodes), std::move(edges), "package", config.layers.size());
}

LayerSuggestionResult infer(std::vector<GraphNode> nodes, std::vector<GraphEdge> edges, std::string_view unit,
                            std::size_t existing_layers) {
  // This fires for zero nodes as well, though the message says "only one".
  if (nodes.size() < 2) return insufficient(fmt::format("found only one {} — layers need at least two", unit));

  // Names are what the graph is made of; a repeated name stands for its first
  // node. After the components are known everything runs on indices.
  std::unordered_map<std::string_view, std::size_t> node_of;
  node_of.reserve(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) node_of.emplace(nodes[i].name, i);
  // Sorting and deduplicating first makes each link distinct, so fan-in and fan-out count
  // neighbours, not references. Edges naming an unknown node are dropped.
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::vector<std::pair<std::size_t, std::size_t>> links;  // node indices
  links.reserve(edges.size());
  for (const auto& [from, to] : edges) {
    const auto a = node_of.find(from);
    const auto b = node_of.find(to);
    if (a != node_of.end() && b != node_of.end()) links.emplace_back(a->second, b->second);
  }
  if (links.empty()) {
    return insufficient(fmt::format("no cross-{} dependencies found — there is no structure to layer yet", unit));
  }

  // Components, sorted as lists of names: that orders them by their smallest
  // member, since they are disjoint.
  std::vector<circles::Component> components;
  {
    circles::AdjacencyMap adjacency;
    for (const auto& [a, b] : links) adjacency[nodes[a].name].push_back(circles::DependencyEdge{nodes[b].name, {}});
    circles::NodeSet node_set;
    for (const GraphNode& node : nodes) node_set.insert(node.name);
    // The full node set is passed so that nodes without outgoing links are still known to the
    // component search.
    components = circles::tarjan_sccs(adjacency, node_set);
  }
  for (circles::Component& component : components) std::sort(component.begin(), component.end());
  // Each component is sorted first, so its front is its smallest member. Fronts are distinct
  // because components are disjoint, so the output does not depend on the order the search
  // returned.
  std::sort(components.begin(), components.end());
  if (components.size() == 1) {
    return insufficient(fmt::format(
        "all {} {}s form one mutually-dependent cycle — untangle it first (`check-circles`)", nodes.size(), unit));
  }
  std::vector<std::size_t> component_of(nodes.size());
  std::vector<std::vector<std::size_t>> members(components.size());  // first node of each member name
  for (std::size_t c = 0; c < components.size(); ++c) {
    for (const std::string& name : components[c]) members[c].push_back(node_of.at(name));
  }
  for (std::size_t c = 0; c < components.size(); ++c) {
    for (std::size_t node : members[c]) component_of[node] = c;
  }
  // node_of keeps the first node of each name, and members holds only those first nodes. Later
  // nodes with a repeated name take their component from that first node here.
  for (std::size_t i = 0; i < nodes.size(); ++i) component_of[i] = component_of[node_of.at(nodes[i].name)];

  // The condensed graph.
  std::set<std::pair<std::size_t, std::size_t>> component_edges;
  // Links inside a component disappear, leaving the condensed graph acyclic; the set removes
  // repeats.
  for (const auto& [a, b] : links) {
    if (component_of[a] != component_of[b]) component_edges.emplace(component_of[a], component_of[b]);
  }
  std::vector<std::vector<std::size_t>> successors(components.size());
  std::vector<bool> has_predecessor(components.size(), false);
  for (const auto& [a, b] : component_edges) {
    successors[a].push_back(b);
    has_predecessor[b] = true;
  }

  std::vector<std::optional<std::uint64_t>> memo(components.size());
  std::vector<std::uint64_t> level(components.size(), 0);
  for (std::size_t c = 0; c < components.size(); ++c) level[c] = level_of(c, successors, memo);
  const std::uint64_t top = *std::max_element(level.begin(), level.end());
  // Links exist and there are several components, yet every link lies inside a component, so
  // nothing can be stacked.
  if (top == 0) {
    return insufficient(fmt::format("the cross-{} dependencies form no acyclic structure to layer", unit));
  }
  // Nothing depends on a source of the graph, so it goes to the top; lone
  // components stay at the bottom.
  for (std::size_t c = 0; c < components.size(); ++c) {
    // Example: with A→B→C and D→C, the levels are A 2, B 1, C 0 and D 1, and D is lifted to 2.
    // Lifting touches only components without predecessors, so every link still runs from a higher
    // level to a lower one, except inside a component.
    if (!successors[c].empty() && !has_predecessor[c]) level[c] = top;
  }
  auto node_level = [&](std::size_t node) { return level[component_of[node]]; };

  LayerSuggestionResult::Suggested result;

  // Layers, top first; members of a level in byte order.
  std::vector<std::vector<std::size_t>> nodes_at(top + 1);
  for (std::size_t c = 0; c < components.size(); ++c) {
    nodes_at[level[c]].insert(nodes_at[level[c]].end(), members[c].begin(), members[c].end());
  }
  result.layers.reserve(nodes_at.size());
  // The test "l-- > 0" counts an unsigned index from top down to 0 inclusive.
  for (std::uint64_t l = top + 1; l-- > 0;) {
    std::vector<std::size_t>& at_level = nodes_at[l];
    std::sort(at_level.begin(), at_level.end(),
              [&](std::size_t a, std::size_t b) { return nodes[a].name < nodes[b].name; });
    Layer layer;
    layer.name = layer_name(l, top);
    layer.workspace_paths.reserve(at_level.size());
    for (std::size_t node : at_level) layer.workspace_paths.push_back(nodes[node].path);
    result.layers.push_back(std::move(layer));
  }

  // Level rules, highest pair first.
  std::set<std::pair<std::uint64_t, std::uint64_t>, std::greater<>> level_pairs;
  // The set orders pairs by highest from-level, then highest to-level. A pair (l, l) arises only
  // from links inside a cycle.
  for (const auto& [a, b] : links) level_pairs.emplace(node_level(a), node_level(b));
  for (const auto& [a, b] : level_pairs) {
    DependencyRule rule;
    rule.from.layer = layer_name(a, top);
    rule.to.layer = layer_name(b, top);
    rule.description = fmt::format("{} → {}", *rule.from.layer, *rule.to.layer);
    result.rules.push_back(std::move(rule));
  }

  // Internal rules, for nodes whose own level has no rule to itself yet.
  std::vector<std::size_t> internal;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const std::uint64_t l = node_level(i);
    // A node gets its own internal rule only if it has local dependencies and its level has no l→l
    // rule covering it already.
    if (nodes[i].has_local_dep && level_pairs.count({l, l}) == 0) internal.push_back(i);
  }
  // Internal is already in index order, so the stable sort keeps nodes of a repeated name in index
  // order.
  std::stable_sort(internal.begin(), internal.end(),
                   [&](std::size_t a, std::size_t b) { return nodes[a].name < nodes[b].name; });
  for (std::size_t i : internal) {
    DependencyRule rule;
    rule.from.workspace_path = nodes[i].path;
    rule.to.workspace_path = nodes[i].path;
    rule.description = fmt::format("{} internal dependencies allowed", nodes[i].name);
    result.rules.push_back(std::move(rule));
  }

  // Evidence; nodes that share a name share their counts.
  std::vector<std::uint64_t> fan_in(nodes.size(), 0);
  std::vector<std::uint64_t> fan_out(nodes.size(), 0);
  for (const auto& [a, b] : links) {
    ++fan_out[a];
    ++fan_in[b];
  }
  result.packages.reserve(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const std::size_t first = node_of.at(nodes[i].name);
    const std::size_t c = component_of[i];
    result.packages.push_back(PackageEvidence{nodes[i].name, layer_name(level[c], top), level[c], fan_in[first],
                                              fan_out[first], nodes[i].loc, components[c].size() > 1});
  }
  std::stable_sort(result.packages.begin(), result.packages.end(),
                   [](const PackageEvidence& a, const PackageEvidence& b) { return a.name < b.name; });

  for (circles::Component& component : components) {
    // Only components of more than one member are reported, and they are moved because components
    // is not read after this.
    if (component.size() > 1) result.cycles.push_back(std::move(component));
  }
  result.replaces_existing_layers = existing_layers != 0;
  return LayerSuggestionResult{std::move(result)};
}

std::string LayerSuggestionResult::to_markdown() const {
  std::string out = "# Suggested layers\n\n";
  if (const InsufficientStructure* reason = insufficient()) {
    return out + fmt::format("Not enough structure to suggest layers: {}\n", reason->reason);
  }
  const Suggested& result = std::get<Suggested>(value);
  if (result.replaces_existing_layers) {
    out += "Warning: the config already declares layers — applying this suggestion replaces them.\n\n";
  }
  out += "## Layers (top → bottom)\n\n";
  std::unordered_map<std::string_view, const PackageEvidence*> evidence;
  for (const PackageEvidence& entry : result.packages) evidence[entry.name] = &entry;  // the later one wins
  for (const Layer& layer : result.layers) {
    out += fmt::format("- **{}**\n", layer.name);
    for (const SegmentList& path : layer.workspace_paths) {
      // Joining with "::" rebuilds the evidence names: the package name for package nodes,
      // "package::module" for module nodes.
      const std::string node = support::text::join(path, "::");
      const auto found = evidence.find(node);
      if (found == evidence.end()) {
        out += fmt::format("  - {}\n", node);
        continue;
      }
      const PackageEvidence& entry = *found->second;
      out += fmt::format("  - {} (fan-in {}, fan-out {}{})\n", node, entry.fan_in, entry.fan_out,
                         entry.loc ? fmt::format(", {} LOC", *entry.loc) : std::string());
    }
  }
  out += "\n## Implied rules (observed dependencies only)\n\n";
  for (const DependencyRule& rule : result.rules) {
    // Rules without a description are skipped.
    if (rule.description) out += fmt::format("- {}\n", *rule.description);
  }
  if (!result.cycles.empty()) {
    out += "\n## Cycles sharing a layer\n\n";
    for (const std::vector<std::string>& cycle : result.cycles) {
      out += fmt::format(
          "- {} — mutually dependent, placed in one layer. Untangle first (`check-circles`).\n",
          support::text::join(cycle, " ↔ "));
    }
  }
  out +=
      "\n## Apply\n\n"
      "The `--format json` output contains ready-to-use `layers` and `rules` for `quillbarrow.json` (apply via "
      "`write-config` or accept in the desktop app). Derived from the actual dependency graph, this layering "
      "validates without violations.\n";
  return out;
}

}  // namespace quillbarrow::core::layer_inference
