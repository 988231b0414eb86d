#pragma once
// The searches behind cycle detection, over a graph whose nodes are numbered
// 0..n-1 in the byte order of their names: walking ids and neighbour lists
// in ascending order then visits names in ascending order. Every search
// keeps an explicit stack, so a tangle of a hundred thousand nodes does not
// exhaust the call stack.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

namespace quillbarrow::core::validation::circles::search {

using Id = std::uint32_t;
inline constexpr Id kNone = std::numeric_limits<Id>::max();

// The neighbour lists in one array: those of v are targets[first[v]] up to
// targets[first[v + 1]], ascending, each once. A position in `targets` is
// the slot of one edge.
struct Graph {
  std::vector<std::size_t> first{0};
  std::vector<Id> targets;

  Id size() const { return static_cast<Id>(first.size() - 1); }
  std::span<const Id> neighbours(Id v) const {
    return std::span<const Id>(targets).subspan(first[v], first[v + 1] - first[v]);
  }
  // The slot of the edge v -> w, or kNoSlot.
  std::size_t slot(Id v, Id w) const;
  bool has_edge(Id v, Id w) const { return slot(v, w) != kNoSlot; }

  static constexpr std::size_t kNoSlot = std::numeric_limits<std::size_t>::max();
};

// The graph over `n` nodes with the given edges, in any order, repeats
// allowed.
Graph graph_of(Id n, std::vector<std::pair<Id, Id>> edges);

// Strongly connected components, each listed ascending, in the order their
// roots finish: members[first[c]] up to members[first[c + 1]] is
// component c.
struct Components {
  std::vector<Id> members;
  std::vector<std::size_t> first{0};

  std::size_t count() const { return first.size() - 1; }
  std::span<const Id> of(std::size_t c) const {
    return std::span<const Id>(members).subspan(first[c], first[c + 1] - first[c]);
  }
};

// Tarjan's search over the ids >= `low_id` in ascending order, neighbours
// below `low_id` ignored. `comp[v]` receives the component of every
// v >= low_id.
Components strong_components(const Graph& graph, Id low_id, std::vector<Id>& comp);

// A loop with the fewest steps from node 0 back to itself, first entry
// repeated at the end: breadth-first over ascending neighbours; [0, 0] when
// node 0 has a self-edge or no loop.
std::vector<Id> shortest_loop(const Graph& graph);

// The elementary loops, each once from its smallest node, by start node
// ascending and then in depth-first order of ascending neighbours, at most
// kMaxEnumeratedCycles of them; `truncated` tells whether the plain search would have
// looked at anything more when the cap was reached.
void enumerate_loops(const Graph& graph, std::vector<std::vector<Id>>& loops, bool& truncated);

// A tangle of a graph that a coarser partition of its nodes does not hold
// in one part: the positions (in the edge list given) of its edges between
// two parts, ascending, and a loop through the first of those edges (u, v)
// in (source, target) order, back from v to u with the fewest steps
// (breadth-first over ascending neighbours), written from its smallest
// node: [s, …, u, v, …, s].
struct CrossingLoop {
  std::vector<std::size_t> crossing;
  std::vector<Id> loop;
};

// The strongly connected components of two or more nodes of the graph over
// `n` nodes with the given edges that hold an edge between two different
// parts (`part[v]` names the part of node v), in the order their roots
// finish. Linear in nodes and edges.
//
// With `each_crossing`, a component gives a loop for each of its crossing
// edges, in edge order, that no loop before it passes through (at most
// kMaxCrossingLoops of them), each listing the crossing edges it passes
// through: every way the parts close into a loop is named.
std::vector<CrossingLoop> loops_across_parts(Id n, const std::vector<std::pair<Id, Id>>& edges,
                                             std::span<const Id> part, bool each_crossing = false);
inline constexpr std::size_t kMaxCrossingLoops = 64;

}  // namespace quillbarrow::core::validation::circles::search
