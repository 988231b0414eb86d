#include "core/validation/circles.h"

#include <fmt/core.h>

#include <algorithm>
#include <deque>

#include "core/validation/reference_kinds.h"
#include "support/text.h"

namespace quillbarrow::core::validation::circles {
namespace {

namespace text = support::text;

// The edges of one source, one per distinct target in order of first use.
class EdgeGroups {
 public:
  void add(std::string_view target, const std::optional<SourceLocation>& location) {
    auto [it, added] = positions_.try_emplace(std::string(target), targets_.size());
    if (added) {
      targets_.emplace_back(target);
      locations_.emplace_back();
    }
    if (location) locations_[it->second].push_back(*location);
  }
  std::vector<DependencyEdge> take() {
    std::vector<DependencyEdge> edges;
    edges.reserve(targets_.size());
    for (std::size_t i = 0; i < targets_.size(); ++i) {
      edges.push_back({std::move(targets_[i]), std::move(locations_[i])});
    }
    return edges;
  }

 private:
  std::vector<std::string> targets_;
  std::vector<std::vector<SourceLocation>> locations_;
  std::unordered_map<std::string, std::size_t> positions_;
};

// Two blocks (or packages) may share a node path; their edges are merged
// rather than the later replacing the earlier, so no import is lost.
void merge_edges(std::vector<DependencyEdge>& into, std::vector<DependencyEdge> edges) {
  for (DependencyEdge& edge : edges) {
    auto it = std::find_if(into.begin(), into.end(),
                           [&](const DependencyEdge& e) { return e.target == edge.target; });
    if (it == into.end()) {
      into.push_back(std::move(edge));
    } else {
      it->locations = joined(it->locations, edge.locations);
    }
  }
}

void set_or_merge(AdjacencyMap& adjacency, const std::string& source,
                  std::vector<DependencyEdge> edges) {
  auto [it, added] = adjacency.try_emplace(source);
  if (added) {
    it->second = std::move(edges);
  } else {
    merge_edges(it->second, std::move(edges));
  }
}

std::size_t segment_count(std::string_view path) { return text::split(path, "::").size(); }

// visible_ancestor(node, package, level, {}) without climbing one parent at a
// time: climbing from a node n segments deep re-splits every parent, which
// over all levels of a deep module tree costs the fourth power of its depth.
// The climb stops at the node's first level + 1 segments, or earlier where
// it meets the package name itself, which can only be the prefix with as
// many segments as the package has.
std::string_view level_ancestor(std::string_view node, std::string_view package,
                                std::size_t package_segments, std::size_t level) {
  const std::size_t wanted = std::max(level + 1, package_segments);
  // ends[k - 1]: where the prefix of k segments ends, for k up to `wanted`.
  std::vector<std::size_t> ends;
  for (std::size_t at = node.find("::");; at = node.find("::", at + 2)) {
    if (at == std::string_view::npos) {
      ends.push_back(node.size());
      break;
    }
    ends.push_back(at);
    if (ends.size() > wanted) break;  // deeper than anything asked about
  }
  const std::size_t segments = ends.size();  // the node's own count when not cut short
  if (segments <= level + 1) return node;
  if (package_segments > level + 1 && package_segments <= segments &&
      node.substr(0, ends[package_segments - 1]) == package) {
    return node.substr(0, ends[package_segments - 1]);
  }
  return node.substr(0, ends[level]);
}

std::vector<std::string_view> sorted_sources(const AdjacencyMap& adjacency) {
  std::vector<std::string_view> sources;
  sources.reserve(adjacency.size());
  for (const auto& [source, edges] : adjacency) sources.push_back(source);
  std::sort(sources.begin(), sources.end());
  return sources;
}

// Sorted by source, then target; of equal pairs the first is kept. Sorts
// positions rather than the records, which carry location lists.
void sort_deep_edges(std::vector<DeepCycleEdge>& edges) {
  std::vector<std::size_t> order(edges.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (edges[a].source != edges[b].source) return edges[a].source < edges[b].source;
    return edges[a].target < edges[b].target;
  });
  std::vector<DeepCycleEdge> sorted;
  sorted.reserve(edges.size());
  for (std::size_t i : order) {
    if (!sorted.empty() && sorted.back().source == edges[i].source &&
        sorted.back().target == edges[i].target) {
      continue;
    }
    sorted.push_back(std::move(edges[i]));
  }
  edges = std::move(sorted);
}

// The loop as it is shown at the caller's depth: runs of one visible node
// shrink to one entry and the loop is closed again.
Loop visible_loop(const Loop& loop, std::string_view package, std::uint64_t depth,
                  const NodeSet& expanded) {
  Loop out;
  for (const std::string& node : loop) {
    std::string shown = visible_ancestor(node, package, depth, expanded);
    if (out.empty() || out.back() != shown) out.push_back(std::move(shown));
  }
  if (out.size() == 1) {
    out.push_back(out.front());
  } else if (out.size() >= 2 && out.front() != out.back()) {
    out.push_back(out.front());
  }
  return out;
}

std::string pair_key(std::string_view source, std::string_view target) {
  std::string key;
  key.reserve(source.size() + target.size() + 1);
  key += source;
  key += '\0';
  key += target;
  return key;
}

void collect_cross_package_refs(const std::vector<BuildingBlock>& blocks, ReferenceKinds& kinds,
                                EdgeGroups& groups) {
  for (const BuildingBlock& block : blocks) {
    for (const DependencyReference& reference : block.dependencies) {
      if (kinds.of(reference) == DependencyKind::CrossPackage) {
        groups.add(reference.package, reference.location);
      }
    }
    collect_cross_package_refs(block.children, kinds, groups);
  }
}

std::string join_path(std::string_view head, std::string_view tail) {
  std::string out;
  out.reserve(head.size() + 2 + tail.size());
  out += head;
  out += "::";
  out += tail;
  return out;
}

void collect_module_graph(const std::vector<BuildingBlock>& blocks, std::string_view parent_path,
                          const BuildingBlock& package, ReferenceKinds& kinds,
                          AdjacencyMap& adjacency, NodeSet& nodes) {
  for (const BuildingBlock& block : blocks) {
    std::string node_path = join_path(parent_path, block.name);
    nodes.insert(node_path);
    EdgeGroups groups;
    for (const DependencyReference& reference : block.dependencies) {
      if (!reference.module_path || kinds.of(reference) != DependencyKind::Local) continue;
      groups.add(join_path(package.name, *reference.module_path), reference.location);
    }
    set_or_merge(adjacency, node_path, groups.take());
    collect_module_graph(block.children, node_path, package, kinds, adjacency, nodes);
  }
}

// The dependency edge list, held with each referring block's node path once
// and every target text in one buffer: the pairs of block k are positions
// [first[k], first[k + 1]), and target i is text[ends[i - 1], ends[i]).
struct EdgeTable {
  std::vector<std::string> sources;
  std::vector<std::size_t> first;
  std::string text;
  std::vector<std::size_t> ends;

  std::size_t size() const { return ends.size(); }
  std::string_view target(std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends[i - 1];
    return std::string_view(text).substr(begin, ends[i] - begin);
  }
  void add(std::string_view head, const std::optional<std::string>& tail) {
    text += head;
    if (tail) {
      text += "::";
      text += *tail;
    }
    ends.push_back(text.size());
  }
};

void collect_edges(const std::vector<BuildingBlock>& blocks, std::string_view parent_path,
                   const BuildingBlock& package, ReferenceKinds& kinds, EdgeTable& out) {
  for (const BuildingBlock& block : blocks) {
    std::string node_path = join_path(parent_path, block.name);
    const std::size_t before = out.size();
    for (const DependencyReference& reference : block.dependencies) {
      switch (kinds.of(reference)) {
        case DependencyKind::Local:
          if (reference.module_path) out.add(package.name, reference.module_path);
          break;
        case DependencyKind::CrossPackage:
          out.add(reference.package, reference.module_path);
          break;
        case DependencyKind::External:
          break;
      }
    }
    if (out.size() > before) {
      out.sources.push_back(node_path);
      out.first.push_back(before);
    }
    collect_edges(block.children, node_path, package, kinds, out);
  }
}

EdgeTable edge_table(const Workspace& workspace) {
  EdgeTable table;
  const PackageNameSet package_names = workspace.package_names();
  for (const BuildingBlock* package : workspace.packages()) {
    ReferenceKinds kinds(*package, package_names);
    collect_edges(package->children, package->name, *package, kinds, table);
  }
  table.first.push_back(table.size());
  return table;
}

}  // namespace

LocationList::LocationList(std::vector<SourceLocation> items)
    : items_(items.empty() ? nullptr : std::make_shared<const std::vector<SourceLocation>>(std::move(items))) {}

const std::vector<SourceLocation>& LocationList::items() const {
  static const std::vector<SourceLocation> kNone;
  return items_ ? *items_ : kNone;
}

LocationList joined(const LocationList& first, const LocationList& second) {
  if (second.empty()) return first;
  if (first.empty()) return second;
  std::vector<SourceLocation> all;
  all.reserve(first.size() + second.size());
  all.insert(all.end(), first.begin(), first.end());
  all.insert(all.end(), second.begin(), second.end());
  return all;
}

std::string display(const CircularDependency& circle) { return text::join(circle.cycle, " → "); }

void collect_module_dependencies(const std::vector<BuildingBlock>& blocks,
                                 std::string_view parent_path, const BuildingBlock& package,
                                 const PackageNameSet& package_names, AdjacencyMap& adjacency,
                                 NodeSet& nodes) {
  ReferenceKinds kinds(package, package_names);
  collect_module_graph(blocks, parent_path, package, kinds, adjacency, nodes);
}

void collect_cross_package_deps_with_locations(const std::vector<const BuildingBlock*>& packages,
                                               const PackageNameSet& package_names,
                                               AdjacencyMap& adjacency, NodeSet& nodes) {
  for (const BuildingBlock* package : packages) {
    nodes.insert(package->name);
    EdgeGroups groups;
    ReferenceKinds kinds(*package, package_names);
    collect_cross_package_refs(package->children, kinds, groups);
    set_or_merge(adjacency, package->name, groups.take());
  }
}

void detect_circular_dependencies_in_package(const BuildingBlock& package,
                                             const PackageNameSet& package_names,
                                             std::uint64_t depth, const NodeSet& expanded,
                                             std::vector<CircularDependency>& out) {
  AdjacencyMap graph;
  NodeSet nodes;
  collect_module_dependencies(package.children, package.name, package, package_names, graph, nodes);
  if (nodes.empty()) return;

  std::size_t deepest = 0;
  for (const std::string& node : nodes) deepest = std::max(deepest, segment_count(node) - 1);
  const std::size_t package_segments = segment_count(package.name);

  // Sources in byte order fix the order of locations inside merged edges.
  const std::vector<std::string_view> sources = sorted_sources(graph);
  std::unordered_set<std::string> seen;

  for (std::size_t level = 1; level <= deepest; ++level) {
    std::unordered_map<std::string_view, std::string> ancestors;
    auto ancestor = [&](std::string_view node) -> const std::string& {
      auto it = ancestors.find(node);
      if (it == ancestors.end()) {
        it = ancestors
                 .emplace(node, std::string(level_ancestor(node, package.name, package_segments,
                                                           level)))
                 .first;
      }
      return it->second;
    };

    NodeSet collapsed_nodes;
    for (const std::string& node : nodes) collapsed_nodes.insert(ancestor(node));
    AdjacencyMap collapsed;
    // A collapsed edge shares the locations of the one edge it stands for;
    // one standing for several gets their locations joined once, at the end.
    struct Merged {
      std::vector<DependencyEdge>* list;  // the map's nodes stay put as it grows
      std::size_t position;
      std::vector<const LocationList*> parts;
    };
    std::vector<Merged> merged;
    std::unordered_map<std::string, std::size_t> edge_positions;
    for (std::string_view source : sources) {
      const std::string& from = ancestor(source);
      for (const DependencyEdge& edge : graph.find(std::string(source))->second) {
        const std::string& to = ancestor(edge.target);
        if (from == to) continue;
        std::vector<DependencyEdge>& list = collapsed[from];
        auto [pos, added] = edge_positions.try_emplace(pair_key(from, to), merged.size());
        if (added) {
          merged.push_back({&list, list.size(), {}});
          list.push_back({to, edge.locations});
        }
        merged[pos->second].parts.push_back(&edge.locations);
      }
    }
    for (Merged& m : merged) {
      std::erase_if(m.parts, [](const LocationList* part) { return part->empty(); });
      if (m.parts.size() < 2) {
        if (!m.parts.empty()) (*m.list)[m.position].locations = *m.parts.front();
        continue;
      }
      std::vector<SourceLocation> all;
      std::size_t total = 0;
      for (const LocationList* part : m.parts) total += part->size();
      all.reserve(total);
      for (const LocationList* part : m.parts) all.insert(all.end(), part->begin(), part->end());
      (*m.list)[m.position].locations = std::move(all);
    }

    const std::vector<Component> components = tarjan_sccs(collapsed, collapsed_nodes);
    std::unordered_map<std::string_view, std::size_t> tangle_of;
    for (std::size_t i = 0; i < components.size(); ++i) {
      if (components[i].size() < 2) continue;
      for (const std::string& member : components[i]) tangle_of.emplace(member, i);
    }
    if (tangle_of.empty()) continue;

    std::vector<std::vector<DeepCycleEdge>> deep(components.size());
    for (std::string_view source : sources) {
      auto from = tangle_of.find(ancestor(source));
      if (from == tangle_of.end()) continue;
      const std::string& source_ancestor = ancestor(source);
      for (const DependencyEdge& edge : graph.find(std::string(source))->second) {
        const std::string& target_ancestor = ancestor(edge.target);
        if (target_ancestor == source_ancestor) continue;
        auto to = tangle_of.find(target_ancestor);
        if (to == tangle_of.end() || to->second != from->second) continue;
        deep[from->second].push_back({std::string(source), edge.target, edge.locations});
      }
    }

    for (std::size_t i = 0; i < components.size(); ++i) {
      const Component& component = components[i];
      if (component.size() < 2) continue;
      std::vector<DeepCycleEdge>& edges = deep[i];
      if (edges.empty()) continue;
      const bool any_new = std::any_of(edges.begin(), edges.end(), [&](const DeepCycleEdge& e) {
        return !seen.contains(pair_key(e.source, e.target));
      });
      if (!any_new) continue;
      for (const DeepCycleEdge& e : edges) seen.insert(pair_key(e.source, e.target));
      sort_deep_edges(edges);

      ComponentLoops loops = analyse_component(collapsed, component);
      CircularDependency circle;
      circle.cycle = visible_loop(loops.shortest, package.name, depth, expanded);
      circle.members = component;
      circle.package = package.name;
      circle.evidence = std::move(loops.evidence);
      circle.deep_edges = std::move(edges);
      circle.cycles = std::move(loops.cycles);
      circle.cycles_truncated = loops.truncated;
      out.push_back(std::move(circle));
    }
  }
}

void detect_cross_package_circular_dependencies(const std::vector<const BuildingBlock*>& packages,
                                                const PackageNameSet& package_names,
                                                std::vector<CircularDependency>& out) {
  AdjacencyMap graph;
  NodeSet nodes;
  collect_cross_package_deps_with_locations(packages, package_names, graph, nodes);
  for (const Component& component : tarjan_sccs(graph, nodes)) {
    if (component.size() < 2) continue;
    const std::unordered_set<std::string_view> members(component.begin(), component.end());
    CircularDependency circle;
    for (const std::string& member : component) {
      auto it = graph.find(member);
      if (it == graph.end()) continue;
      for (const DependencyEdge& edge : it->second) {
        if (edge.target != member && members.contains(edge.target)) {
          circle.deep_edges.push_back({member, edge.target, edge.locations});
        }
      }
    }
    sort_deep_edges(circle.deep_edges);
    ComponentLoops loops = analyse_component(graph, component);
    circle.cycle = std::move(loops.shortest);
    circle.members = component;
    circle.evidence = std::move(loops.evidence);
    circle.cycles = std::move(loops.cycles);
    circle.cycles_truncated = loops.truncated;
    out.push_back(std::move(circle));
  }
}

CircleValidationResult find_circular_deps_at_depth_with_expanded(const Workspace& workspace,
                                                                 std::uint64_t depth,
                                                                 const NodeSet& expanded) {
  CircleValidationResult result;
  const PackageNameSet package_names = workspace.package_names();
  const std::vector<const BuildingBlock*> packages = workspace.packages();
  for (const BuildingBlock* package : packages) {
    detect_circular_dependencies_in_package(*package, package_names, depth, expanded,
                                            result.circles);
  }
  detect_cross_package_circular_dependencies(packages, package_names, result.circles);
  return result;
}

CircleValidationResult find_circular_deps(const Workspace& workspace) {
  return find_circular_deps_at_depth_with_expanded(workspace, kUnlimitedDepth, NodeSet{});
}

DependencyEdgeList build_dependency_edges(const Workspace& workspace) {
  const EdgeTable table = edge_table(workspace);
  DependencyEdgeList out;
  out.reserve(table.size());
  for (std::size_t block = 0; block < table.sources.size(); ++block) {
    for (std::size_t i = table.first[block]; i < table.first[block + 1]; ++i) {
      out.emplace_back(table.sources[block], table.target(i));
    }
  }
  return out;
}

CycleVerdict would_create_cycle(const Workspace& workspace, std::string_view from,
                                std::string_view to) {
  const auto same_path = [](std::string_view a, std::string_view b) {
    return path_starts_with(a, b) || path_starts_with(b, a);
  };
  if (same_path(from, to) && segment_count(from) == segment_count(to)) {
    return {true, {std::string(to)}};
  }

  const EdgeTable edges = edge_table(workspace);
  const PathPrefixIndex below(
      std::vector<std::string_view>(edges.sources.begin(), edges.sources.end()));

  // Breadth-first from the new edge's target along existing edges; an edge
  // leaves a node when its source is the node or lies below it.
  const std::string start(to);
  std::unordered_map<std::string_view, std::optional<std::string_view>> parent;
  parent.emplace(start, std::nullopt);
  std::deque<std::string_view> queue{start};
  while (!queue.empty()) {
    const std::string_view current = queue.front();
    queue.pop_front();
    // Blocks in walk order and each block's pairs in order: the pairs of
    // the edge list in list order.
    for (std::size_t block : below.positions_below(current)) {
      for (std::size_t i = edges.first[block]; i < edges.first[block + 1]; ++i) {
        const std::string_view target = edges.target(i);
        if (!parent.try_emplace(target, current).second) continue;
        if (!same_path(target, from)) {
          queue.push_back(target);
          continue;
        }
        std::vector<std::string> path{std::string(target)};
        for (std::optional<std::string_view> p = parent.at(target); p; p = parent.at(*p)) {
          path.emplace_back(*p);
        }
        std::reverse(path.begin(), path.end());
        return {true, std::move(path)};
      }
    }
  }
  return {};
}

}  // namespace quillbarrow::core::validation::circles
