// The string-keyed graph form of the searches in circles_search.h: each
// public function first numbers the nodes in ascending byte order, so that
// walking ids in ascending order visits names in ascending order.

#include <algorithm>
#include <cstdint>

#include "core/validation/circles.h"
#include "core/validation/circles_search.h"
#include "support/text.h"

namespace quillbarrow::core::validation::circles {
namespace {

namespace text = support::text;
using search::Id;

// The graph over the names, numbered in their order; each neighbour list
// holds the targets inside the node set, ascending, once.
struct IdGraph {
  // Indexed by id. The names are ascending and free of repeats because number_graph takes them as
  // given, so id order is name order.
  std::vector<std::string_view> names;
  // Built by search::graph_of from (source, target) id pairs. Its slot(i, j) is the index into
  // targets of the step from i to j, or kNoSlot when there is no such step.
  search::Graph graph;
  // By slot: the first edge of the source's list to that neighbour, the one
  // whose locations are the evidence of the step.
  std::vector<const DependencyEdge*> edges;
};

// `names` must be sorted ascending and free of repeats.
IdGraph number_graph(const AdjacencyMap& adjacency, std::vector<std::string_view> names) {
  // Two passes over the same lists. The first collects id pairs so the graph can be built. Slots
  // exist only after that, so the second pass records evidence by slot. Edges to names outside
  // `names` are dropped in both passes. The stored pointers point into `adjacency`, so it must
  // outlive the result unchanged.
  IdGraph numbered;
  numbered.names = std::move(names);
  const Id n = static_cast<Id>(numbered.names.size());
  std::unordered_map<std::string_view, Id> ids;
  ids.reserve(n);
  // emplace keeps a name's first id, so distinct ids rely on the caller having removed repeats.
  for (Id i = 0; i < n; ++i) ids.emplace(numbered.names[i], i);
  std::vector<std::pair<Id, Id>> pairs;
  for (Id i = 0; i < n; ++i) {
    auto it = adjacency.find(std::string(numbered.names[i]));
    if (it == adjacency.end()) continue;
    for (const DependencyEdge& edge : it->second) {
      auto target = ids.find(edge.target);
      // A repeated edge yields a repeated pair here. Below, all its copies find the same slot, and
      // only the first is kept.
      if (target != ids.end()) pairs.emplace_back(i, target->second);
    }
  }
  numbered.graph = search::graph_of(n, std::move(pairs));
  // One pointer per slot. Every slot comes from some pair, and the second pass meets the same
  // edges, so each entry ends up non-null.
  numbered.edges.assign(numbered.graph.targets.size(), nullptr);
  // The first edge of each source to each neighbour, found again by slot.
  for (Id i = 0; i < n; ++i) {
    auto it = adjacency.find(std::string(numbered.names[i]));
    if (it == adjacency.end()) continue;
    for (const DependencyEdge& edge : it->second) {
      auto target = ids.find(edge.target);
      if (target == ids.end()) continue;
      const DependencyEdge*& first = numbered.edges[numbered.graph.slot(i, target->second)];
      // Keeping the first match gives the same evidence as extract_evidence_for_cycle, which also
      // takes the first edge in the source's list to the target. For a list c, b (with a
      // location), b (without), the stored edge is the b with the location.
      if (first == nullptr) first = &edge;
    }
  }
  return numbered;
}

// std::sort on string_view compares bytes as unsigned, so "B" sorts before "a", and bytes of 0x80
// and above sort after "z".
std::vector<std::string_view> sorted_unique(std::vector<std::string_view> names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// A component may name a node twice; the repeat is dropped before numbering.
IdGraph number_component(const AdjacencyMap& adjacency, const Component& component) {
  return number_graph(
      adjacency, sorted_unique(std::vector<std::string_view>(component.begin(), component.end())));
}

// Only '-' and '_' are folded together, so "a-b" equals "a_b" but "a" never equals "A". Lengths
// must match exactly.
bool normalized_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if ((a[i] == '-' ? '_' : a[i]) != (b[i] == '-' ? '_' : b[i])) return false;
  }
  return true;
}

Loop names_of(const IdGraph& numbered, const std::vector<Id>& ids) {
  Loop out;
  out.reserve(ids.size());
  for (Id id : ids) out.emplace_back(numbered.names[id]);
  return out;
}

// One entry per step that is an edge. Loops found by the searches consist of
// edges only, but the [s, s] answer for a member set without a loop through
// s is no edge unless s has a self-edge.
std::vector<CycleEvidence> evidence_of(const IdGraph& numbered, const std::vector<Id>& loop) {
  std::vector<CycleEvidence> out;
  if (loop.size() < 2) return out;
  out.reserve(loop.size() - 1);
  for (std::size_t i = 0; i + 1 < loop.size(); ++i) {
    // Slots cover only edges inside the member set. The edge stored for a slot is the first to
    // that target in the source's full list.
    const std::size_t slot = numbered.graph.slot(loop[i], loop[i + 1]);
    if (slot == search::Graph::kNoSlot) continue;
    out.push_back({std::string(numbered.names[loop[i]]), std::string(numbered.names[loop[i + 1]]),
                   numbered.edges[slot]->locations});
  }
  return out;
}

}  // namespace

std::vector<Component> tarjan_sccs(const AdjacencyMap& adjacency, const NodeSet& nodes) {
  std::vector<std::string_view> names(nodes.begin(), nodes.end());
  // Nodes with no adjacency entry still get an id, so each comes out as a component of its own.
  const IdGraph numbered = number_graph(adjacency, sorted_unique(std::move(names)));
  std::vector<Id> comp;
  const search::Components components = search::strong_components(numbered.graph, 0, comp);
  std::vector<Component> out;
  out.reserve(components.count());
  for (std::size_t c = 0; c < components.count(); ++c) {
    Component component;
    component.reserve(components.of(c).size());
    for (Id v : components.of(c)) component.emplace_back(numbered.names[v]);
    out.push_back(std::move(component));
  }
  return out;
}

Loop shortest_cycle(const AdjacencyMap& adjacency, const Component& component) {
  // An empty component returns an empty loop before any numbering or search.
  if (component.empty()) return {};
  const IdGraph numbered = number_component(adjacency, component);
  return names_of(numbered, search::shortest_loop(numbered.graph));
}

EnumeratedCycles enumerate_cycles(const AdjacencyMap& adjacency, const Component& component) {
  const IdGraph numbered = number_component(adjacency, component);
  EnumeratedCycles result;
  std::vector<std::vector<Id>> loops;
  search::enumerate_loops(numbered.graph, loops, result.truncated);
  result.loops.reserve(loops.size());
  for (const std::vector<Id>& loop : loops) result.loops.push_back(names_of(numbered, loop));
  return result;
}

ComponentLoops analyse_component(const AdjacencyMap& adjacency, const Component& component) {
  ComponentLoops out;
  if (component.empty()) return out;
  // One numbering serves both the shortest loop and the enumeration. The answers match the
  // separate calls because both routes pick each step's first edge.
  const IdGraph numbered = number_component(adjacency, component);
  const std::vector<Id> shortest = search::shortest_loop(numbered.graph);
  out.shortest = names_of(numbered, shortest);
  out.evidence = evidence_of(numbered, shortest);
  std::vector<std::vector<Id>> loops;
  search::enumerate_loops(numbered.graph, loops, out.truncated);
  out.cycles.reserve(loops.size());
  for (const std::vector<Id>& loop : loops) out.cycles.push_back(evidence_of(numbered, loop));
  return out;
}

std::vector<CycleEvidence> extract_evidence_for_cycle(const Loop& loop,
                                                      const AdjacencyMap& adjacency) {
  std::vector<CycleEvidence> out;
  // Uses the full adjacency, not a member set. A pair whose source has no list, or no edge to the
  // next name, adds nothing. A loop of fewer than two names gives an empty result.
  for (std::size_t i = 0; i + 1 < loop.size(); ++i) {
    auto it = adjacency.find(loop[i]);
    if (it == adjacency.end()) continue;
    for (const DependencyEdge& edge : it->second) {
      if (edge.target == loop[i + 1]) {
        out.push_back({loop[i], loop[i + 1], edge.locations});
        break;
      }
    }
  }
  return out;
}

bool path_starts_with(std::string_view path, std::string_view prefix) {
  // Segment by segment without splitting: this runs once per edge visited.
  std::size_t p = 0;
  std::size_t q = 0;
  while (true) {
    const std::size_t path_end = path.find("::", p);
    const std::size_t prefix_end = prefix.find("::", q);
    // Whole segments are compared. "a::bc" against "a::b" fails on bc versus b. With npos as the
    // count, substr takes the rest of the string.
    if (!normalized_equal(
            path.substr(p, path_end == std::string_view::npos ? path_end : path_end - p),
            prefix.substr(q, prefix_end == std::string_view::npos ? prefix_end : prefix_end - q))) {
      return false;
    }
    // If the prefix ran out first or together with the path, it matches. If the path ran out while
    // the prefix has segments left, it fails, as "a" does against "a::b".
    if (prefix_end == std::string_view::npos) return true;
    if (path_end == std::string_view::npos) return false;
    p = path_end + 2;
    q = prefix_end + 2;
  }
}

std::optional<std::string> parent_path(std::string_view path) {
  // Splitting is text::split's, so "a:::b" gives a and :b, and its parent is a. A one-segment path
  // has no parent.
  const std::vector<std::string_view> segments = text::split(path, "::");
  if (segments.size() < 2) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
    if (i > 0) out += "::";
    out += segments[i];
  }
  return out;
}

std::string visible_ancestor(std::string_view node, std::string_view package, std::uint64_t depth,
                             const NodeSet& expanded) {
  std::string current(node);
  while (true) {
    // The climb goes one segment at a time. It stops at the package itself, at a path at most
    // `depth` segments below its root, at a path with no parent, or under an expanded parent.
    // Example: pkg::a::b::c at depth 1 climbs to pkg::a::b, then to pkg::a, where 1 <= 1 stops it.
    if (current == package) break;
    const std::size_t segments = text::split(current, "::").size();
    if (segments - 1 <= depth) break;
    std::optional<std::string> parent = parent_path(current);
    if (!parent || expanded.contains(*parent)) break;
    current = std::move(*parent);
  }
  return current;
}

PathPrefixIndex::PathPrefixIndex(const std::vector<std::string_view>& paths) {
  std::unordered_map<std::string_view, std::size_t> distinct;
  distinct.reserve(paths.size());
  prefixes_.reserve(paths.size());
  for (std::size_t position = 0; position < paths.size(); ++position) {
    // Each distinct path gets an id in first-seen order. positions_[id] collects every input
    // position holding that path, in ascending order.
    auto [it, added] = distinct.emplace(paths[position], positions_.size());
    if (added) {
      positions_.emplace_back();
      const std::string normalized = normalize_package_name(paths[position]);
      const std::vector<std::string_view> segments = text::split(normalized, "::");
      std::size_t end = 0;
      for (std::size_t i = 0; i < segments.size(); ++i) {
        // The +2 counts the "::" before every segment but the first. For a::b::c, end is 1, 4,
        // then 7, giving the keys a, a::b and a::b::c.
        end += segments[i].size() + (i > 0 ? 2 : 0);
        prefixes_[normalized.substr(0, end)].push_back(it->second);
      }
    }
    // A repeated path only adds its position and does not index its prefixes again.
    positions_[it->second].push_back(position);
  }
}

std::vector<std::size_t> PathPrefixIndex::positions_below(std::string_view prefix) const {
  std::vector<std::size_t> out;
  auto it = prefixes_.find(normalize_package_name(prefix));
  if (it == prefixes_.end()) return out;
  for (std::size_t id : it->second) {
    out.insert(out.end(), positions_[id].begin(), positions_[id].end());
  }
  // A prefix list holds each id once, in ascending order, and different ids have disjoint
  // positions. So one id is already sorted, several interleave and need a sort, and the result
  // never repeats.
  if (it->second.size() > 1) std::sort(out.begin(), out.end());
  return out;
}

}  // namespace quillbarrow::core::validation::circles
