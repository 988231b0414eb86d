/*
 * Finds loops in a directed graph of numeric ids. graph_of packs edges into sorted, duplicate-free
 * neighbour arrays that every other search reads. strong_components runs an iterative Tarjan
 * search over the ids from a lower bound upward. enumerate_loops calls it again for each start
 * node it tries, and hands the start's component to a CircuitSearch that collects elementary
 * circuits up to a cap. shortest_loop does a breadth-first search from node 0, and
 * loops_across_parts groups the edges that cross parts by component and builds a fewest-step loop
 * through chosen ones. A CircuitSearch clears its blocking state after every run, so one instance
 * can serve every start node.
 */
#include "core/validation/circles_search.h"

#include <algorithm>
#include <unordered_set>

#include "core/validation/circles.h"

namespace quillbarrow::core::validation::circles::search {
namespace {

// The elementary circuits through `start` inside the nodes accepted by
// `inside`, in the order a plain depth-first search over ascending
// neighbours finds them. Blocking (Johnson, 1975) prunes exactly the
// branches that cannot reach `start` again, so pruning changes no order.
class CircuitSearch {
 public:
  // The per-node arrays are sized once and kept between runs. reset clears only the entries a run
  // touched, so a run costs in proportion to the nodes it reaches, not the whole graph.
  CircuitSearch(const Graph& graph, std::size_t cap) : graph_(graph), cap_(cap) {
    blocked_.assign(graph.size(), 0);
    on_path_.assign(graph.size(), 0);
    blocking_.resize(graph.size());
  }

  // Returns true when the cap was reached; `truncated` then tells whether
  // the plain search would have looked at anything more.
  template <typename Inside>
  bool run(Id start, Inside inside, std::vector<std::vector<Id>>& loops, bool& truncated) {
    // `next` is the index of the next neighbour to try. `found` records whether any circuit was
    // closed below this frame, and it decides on pop between unblocking the node and parking it in
    // blocking lists.
    struct Frame {
      Id node;
      std::size_t next;
      bool found;
    };
    std::vector<Frame> frames;
    std::vector<Id> path;
    // Every pushed node is blocked and marked on the path. touched_ may record the same node twice
    // when it is pushed again after being unblocked, which only makes reset clear it twice.
    auto push = [&](Id v) {
      blocked_[v] = 1;
      on_path_[v] = 1;
      path.push_back(v);
      frames.push_back({v, 0, false});
      touched_.push_back(v);
    };
    push(start);
    while (!frames.empty()) {
      // The reference is taken afresh each iteration because push can reallocate `frames`. It is
      // not used after a push, since the branch continues straight away.
      Frame& frame = frames.back();
      const std::span<const Id> adjacent = graph_.neighbours(frame.node);
      if (frame.next < adjacent.size()) {
        const Id w = adjacent[frame.next++];
        // Rejected neighbours are below `start` or outside its component. Keeping ids at or above
        // start means each circuit is found only from its smallest node.
        if (!inside(w)) continue;
        // The path always begins with start, so closing it gives [start, …, last, start]; for
        // example, path [2, 5, 7] with an edge 7 -> 2 gives [2, 5, 7, 2].
        if (w == start) {
          std::vector<Id> loop(path);
          loop.push_back(start);
          loops.push_back(std::move(loop));
          frame.found = true;
          // `truncated` is written only here. Any later start id, or any frame with an untried
          // neighbour (whether or not `inside` would accept it), sets it. On a run that stays
          // under the cap it keeps the caller's value.
          if (loops.size() >= cap_) {
            truncated = start + 1 < graph_.size() ||
                        std::any_of(frames.begin(), frames.end(), [&](const Frame& f) {
                          return f.next < graph_.neighbours(f.node).size();
                        });
            reset();
            return true;
          }
        } else if (!blocked_[w]) {
          // A blocked node is either on the path or cannot reach start without crossing the path
          // as it stands, so skipping it loses no circuit.
          push(w);
        }
        continue;
      }
      const Id v = frame.node;
      const bool found = frame.found;
      frames.pop_back();
      path.pop_back();
      on_path_[v] = 0;
      // A node that led to a circuit is released at once and passes `found` to its parent. A node
      // that led to none stays blocked and is listed under each inside neighbour, so it is
      // released only when one of those neighbours is unblocked.
      if (found) {
        unblock(v);
        if (!frames.empty()) frames.back().found = true;
      } else {
        for (Id w : adjacent) {
          // The pair set lets this duplicate check run in constant time instead of scanning
          // blocking_[w].
          if (inside(w) && !in_blocking(w, v)) {
            blocking_[w].push_back(v);
            blocking_pairs_.insert(pair_key(w, v));
          }
        }
      }
    }
    reset();
    return false;
  }

 private:
  // Id is 32 bits wide, so the two halves never overlap; for example, (3, 5) becomes 3 << 32 | 5.
  static std::uint64_t pair_key(Id a, Id b) { return (std::uint64_t{a} << 32) | b; }
  bool in_blocking(Id w, Id v) const { return blocking_pairs_.contains(pair_key(w, v)); }

  // Walks the blocking lists with a work list instead of recursion, so long chains do not grow the
  // call stack. Each list it visits is emptied and its pair keys erased, which keeps
  // blocking_pairs_ matching blocking_.
  void unblock(Id u) {
    std::vector<Id> work{u};
    blocked_[u] = 0;
    while (!work.empty()) {
      const Id x = work.back();
      work.pop_back();
      for (Id w : blocking_[x]) {
        blocking_pairs_.erase(pair_key(x, w));
        // A node on the current path stays blocked; it is released when its
        // own search returns, which then has found a circuit too.
        if (blocked_[w] && !on_path_[w]) {
          blocked_[w] = 0;
          work.push_back(w);
        }
      }
      blocking_[x].clear();
    }
  }

  // Clears only the nodes touched since the last reset, so each run starts from an all-clear state
  // without an O(n) sweep.
  void reset() {
    for (Id v : touched_) {
      blocked_[v] = 0;
      on_path_[v] = 0;
      blocking_[v].clear();
    }
    touched_.clear();
    blocking_pairs_.clear();
  }

  // Held by reference: the Graph passed in must outlive the search.
  const Graph& graph_;
  std::size_t cap_;
  std::vector<char> blocked_;
  std::vector<char> on_path_;
  // blocking_[w] lists the nodes to release when w is unblocked. blocking_pairs_ holds the same
  // pairs as packed keys.
  std::vector<std::vector<Id>> blocking_;
  std::unordered_set<std::uint64_t> blocking_pairs_;
  std::vector<Id> touched_;
};

}  // namespace

// Binary search inside v's sorted list, returning an index into the whole targets array. For
// example, with first = [0, 2, 3] and targets = [1, 4, 0], slot(0, 4) is 1 and slot(0, 2) is
// kNoSlot.
std::size_t Graph::slot(Id v, Id w) const {
  const auto begin = targets.begin() + static_cast<std::ptrdiff_t>(first[v]);
  const auto end = targets.begin() + static_cast<std::ptrdiff_t>(first[v + 1]);
  const auto at = std::lower_bound(begin, end, w);
  return at == end || *at != w ? kNoSlot : static_cast<std::size_t>(at - targets.begin());
}

// A counting sort by source: count the edges per source into first[s + 1], take prefix sums, then
// scatter. For edges (1,0), (0,2), (0,2) with n = 3, first becomes [0, 2, 3, 3] and targets [2, 2,
// 0], and compaction gives first [0, 1, 2, 2] and targets [2, 0].
Graph graph_of(Id n, std::vector<std::pair<Id, Id>> edges) {
  Graph graph;
  graph.first.assign(std::size_t{n} + 1, 0);
  for (const auto& edge : edges) ++graph.first[edge.first + 1];
  for (Id v = 0; v < n; ++v) graph.first[v + 1] += graph.first[v];
  graph.targets.resize(edges.size());
  // Write cursors start at each source's offset. Every source and target must be below n.
  std::vector<std::size_t> at(graph.first.begin(), graph.first.end() - 1);
  for (const auto& [source, target] : edges) graph.targets[at[source]++] = target;
  // Each list sorted, then repeats dropped while the lists close up.
  std::size_t out = 0;
  for (Id v = 0; v < n; ++v) {
    const std::size_t begin = graph.first[v];
    const std::size_t end = graph.first[v + 1];
    std::sort(graph.targets.begin() + static_cast<std::ptrdiff_t>(begin),
              graph.targets.begin() + static_cast<std::ptrdiff_t>(end));
    // first[v] is overwritten only after its old value has been read into `begin`, and first[v +
    // 1] still holds the old end. Since out never passes begin, the in-place copy never overwrites
    // an unread entry.
    graph.first[v] = out;
    for (std::size_t i = begin; i < end; ++i) {
      // The `out == first[v]` test keeps each list's first target even when it equals the last
      // target of the previous list.
      if (out == graph.first[v] || graph.targets[out - 1] != graph.targets[i]) {
        graph.targets[out++] = graph.targets[i];
      }
    }
  }
  graph.first[n] = out;
  graph.targets.resize(out);
  return graph;
}

// Iterative Tarjan search. index == kNone marks a node not yet visited, and comp entries below
// low_id stay kNone. Components are numbered as they close, and one closes only after every
// component it reaches.
Components strong_components(const Graph& graph, Id low_id, std::vector<Id>& comp) {
  const Id n = graph.size();
  std::vector<Id> index(n, kNone);
  std::vector<Id> low(n, 0);
  std::vector<char> on_stack(n, 0);
  std::vector<Id> stack;
  Components components;
  comp.assign(n, kNone);
  struct Frame {
    Id node;
    std::size_t next;
  };
  std::vector<Frame> frames;
  Id counter = 0;

  auto enter = [&](Id v) {
    index[v] = low[v] = counter++;
    stack.push_back(v);
    on_stack[v] = 1;
    frames.push_back({v, 0});
  };

  for (Id root = low_id; root < n; ++root) {
    if (index[root] != kNone) continue;
    enter(root);
    while (!frames.empty()) {
      const Id v = frames.back().node;
      const std::span<const Id> adjacent = graph.neighbours(v);
      if (frames.back().next < adjacent.size()) {
        const Id w = adjacent[frames.back().next++];
        // Edges into ids below low_id are ignored, so the search sees only the subgraph induced by
        // the ids at or above low_id.
        if (w < low_id) continue;
        if (index[w] == kNone) {
          enter(w);
        } else if (on_stack[w]) {
          // Only neighbours still on the stack lower `low`; edges into components already closed
          // do not.
          low[v] = std::min(low[v], index[w]);
        }
        continue;
      }
      // v is a root: the stack down to v is its component. Its members are sorted ascending before
      // first records where the component ends.
      if (low[v] == index[v]) {
        const Id number = static_cast<Id>(components.count());
        const std::size_t begin = components.members.size();
        Id w;
        do {
          w = stack.back();
          stack.pop_back();
          on_stack[w] = 0;
          comp[w] = number;
          components.members.push_back(w);
        } while (w != v);
        std::sort(components.members.begin() + static_cast<std::ptrdiff_t>(begin), components.members.end());
        components.first.push_back(components.members.size());
      }
      // Without recursion, the parent's low is updated here, after the child's frame is popped.
      frames.pop_back();
      if (!frames.empty()) {
        const Id parent = frames.back().node;
        low[parent] = std::min(low[parent], low[v]);
      }
    }
  }
  return components;
}

// Seeds the queue with node 0's neighbours and follows parents back once an edge into node 0 is
// seen. For 0->1, 1->2, 2->0 the walk from 2 gives [2, 1], then node 0 is appended, the list
// reversed and node 0 appended again: [0, 1, 2, 0].
std::vector<Id> shortest_loop(const Graph& graph) {
  const Id s = 0;
  if (graph.has_edge(s, s)) return {s, s};
  std::vector<Id> parent(graph.size(), kNone);
  std::vector<Id> queue;
  std::size_t head = 0;
  for (Id n : graph.neighbours(s)) {
    parent[n] = s;
    queue.push_back(n);
  }
  while (head < queue.size()) {
    const Id c = queue[head++];
    for (Id x : graph.neighbours(c)) {
      if (x == s) {
        std::vector<Id> ids{c};
        for (Id p = parent[c]; p != kNone && p != s; p = parent[p]) ids.push_back(p);
        ids.push_back(s);
        std::reverse(ids.begin(), ids.end());
        ids.push_back(s);
        return ids;
      }
      // The first node to discover a node becomes its parent, so each parent chain has the fewest
      // steps. Ascending neighbour lists break ties towards smaller ids.
      if (parent[x] != kNone) continue;
      parent[x] = c;
      queue.push_back(x);
    }
  }
  return {s, s};
}

// For each candidate start, the components are recomputed over the ids at or above it. The loop
// then jumps to the first id in a component of two or more nodes or with a self-edge. A self-edge
// is found by run as [v, v] on its first step. The loop's own ++s moves past the start it has just
// searched.
void enumerate_loops(const Graph& graph, std::vector<std::vector<Id>>& loops, bool& truncated) {
  const Id n = graph.size();
  CircuitSearch search(graph, kMaxEnumeratedCycles);
  std::vector<Id> comp;
  // A start node has loops of its own only inside its strong component of
  // the nodes not smaller than it; the components let the search jump past
  // start nodes that have none.
  for (Id s = 0; s < n; ++s) {
    const Components components = strong_components(graph, s, comp);
    Id start = kNone;
    for (Id v = s; v < n; ++v) {
      // comp[v] is set for every v >= s, so it indexes a real component here.
      if (components.of(comp[v]).size() >= 2 || graph.has_edge(v, v)) {
        start = v;
        break;
      }
    }
    if (start == kNone) break;
    s = start;
    const Id own = comp[start];
    auto inside = [&](Id w) { return w >= start && comp[w] == own; };
    if (search.run(start, inside, loops, truncated)) break;
  }
}

// Crossing edges are self-edges excluded, ends in one component, and ends in different parts. They
// are grouped per component in the order their first crossing edge appears, while the output
// follows component numbers. Positions are appended in ascending i, so each crossing list is
// ascending.
std::vector<CrossingLoop> loops_across_parts(Id n, const std::vector<std::pair<Id, Id>>& edges,
                                             std::span<const Id> part, bool each_crossing) {
  const Graph graph = graph_of(n, edges);
  std::vector<Id> comp;
  const Components components = strong_components(graph, 0, comp);
  constexpr std::size_t kAbsent = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> found_of(components.count(), kAbsent);
  std::vector<CrossingLoop> found;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const auto [u, v] = edges[i];
    // With u != v in one component, that component has two or more nodes, so every crossing edge
    // kept here lies on some loop.
    if (u == v || comp[u] != comp[v] || part[u] == part[v]) continue;
    std::size_t& at = found_of[comp[u]];
    if (at == kAbsent) {
      at = found.size();
      found.emplace_back();
    }
    found[at].crossing.push_back(i);
  }
  std::vector<CrossingLoop> out;
  out.reserve(found.size());
  // `parent` and `touched` are shared by every loop_through call. Each call restores only the
  // entries it touched.
  std::vector<Id> parent(n, kNone);
  std::vector<Id> touched;
  // [u, v, …, u] with the fewest steps back from v to u inside component c,
  // shown from its smallest node like every loop.
  auto loop_through = [&](std::size_t c, Id u, Id v) {
    // A breadth-first search from v within component c that stops once u has a parent; parent[v] =
    // v marks the root. For edge (3, 1) and the path 1 -> 4 -> 3, back is [3, 4, 1] and steps is
    // [3, 1, 4], which is rotated to [1, 4, 3] and closed as [1, 4, 3, 1].
    std::vector<Id> queue{v};
    parent[v] = v;
    touched.push_back(v);
    for (std::size_t next = 0; next < queue.size() && parent[u] == kNone; ++next) {
      for (Id w : graph.neighbours(queue[next])) {
        if (comp[w] != c || parent[w] != kNone) continue;
        parent[w] = queue[next];
        touched.push_back(w);
        queue.push_back(w);
      }
    }
    std::vector<Id> back{u};
    for (Id at = u; at != v; at = parent[at]) back.push_back(parent[at]);
    std::vector<Id> steps{u};
    steps.insert(steps.end(), back.rbegin(), back.rend() - 1);
    const auto smallest = std::min_element(steps.begin(), steps.end());
    std::rotate(steps.begin(), smallest, steps.end());
    steps.push_back(steps.front());
    for (Id w : touched) parent[w] = kNone;
    touched.clear();
    return steps;
  };
  // Compares (source, target) pairs, so the "first" crossing edge is the smallest pair, not the
  // smallest position.
  auto by_edge = [&](std::size_t a, std::size_t b) { return edges[a] < edges[b]; };
  for (std::size_t c = 0; c < components.count(); ++c) {
    if (found_of[c] == kAbsent) continue;
    CrossingLoop& tangle = found[found_of[c]];
    // Gives one loop per component, through its smallest crossing edge. `crossing` keeps every
    // crossing position of the component.
    if (!each_crossing) {
      const std::size_t first = *std::min_element(tangle.crossing.begin(), tangle.crossing.end(), by_edge);
      tangle.loop = loop_through(c, edges[first].first, edges[first].second);
      out.push_back(std::move(tangle));
      continue;
    }
    // The sort is stable, so repeats of one pair keep their position order.
    std::vector<std::size_t> crossing = tangle.crossing;
    std::stable_sort(crossing.begin(), crossing.end(), by_edge);
    std::vector<char> covered(crossing.size(), 0);
    std::size_t made = 0;
    // Every crossing edge whose pair equals a step of the new loop is marked covered, repeats at
    // other positions included, so no later loop is built for them.
    for (std::size_t k = 0; k < crossing.size() && made < kMaxCrossingLoops; ++k) {
      if (covered[k]) continue;
      CrossingLoop loop;
      loop.loop = loop_through(c, edges[crossing[k]].first, edges[crossing[k]].second);
      for (std::size_t s = 0; s + 1 < loop.loop.size(); ++s) {
        const std::pair<Id, Id> step(loop.loop[s], loop.loop[s + 1]);
        for (std::size_t j = 0; j < crossing.size(); ++j) {
          if (!covered[j] && edges[crossing[j]] == step) covered[j] = 1;
        }
      }
      covered[k] = 1;
      // At this point `covered` holds what this loop and the component's earlier loops cover. For
      // example, if the first loop took positions 4 and 7 and this one, built for 9, also passes
      // 4, the list [4, 7, 9] is cut to [9].
      for (std::size_t j = 0; j < crossing.size(); ++j) {
        if (covered[j]) loop.crossing.push_back(crossing[j]);
      }
      // Only those this loop covers anew.
      std::erase_if(loop.crossing, [&](std::size_t e) {
        // The loops of the current component are the last `made` entries of `out`.
        return std::any_of(out.end() - static_cast<std::ptrdiff_t>(made), out.end(), [&](const CrossingLoop& before) {
          return std::find(before.crossing.begin(), before.crossing.end(), e) != before.crossing.end();
        });
      });
      std::sort(loop.crossing.begin(), loop.crossing.end());
      out.push_back(std::move(loop));
      ++made;
    }
  }
  return out;
}

}  // namespace quillbarrow::core::validation::circles::search
