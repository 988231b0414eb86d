// The graph algorithms behind cycle detection. The public functions take the
// string-keyed graph form; each first numbers the nodes in ascending byte
// order, so that walking ids in ascending order visits names in ascending
// order, and then runs an iterative search over the ids (a tangle of tens of
// thousands of modules must not exhaust the call stack).

#include <algorithm>
#include <cstdint>
#include <deque>

#include "core/validation/circles.h"
#include "support/text.h"

namespace quillbarrow::core::validation::circles {
namespace {

namespace text = support::text;

using Id = std::uint32_t;
constexpr Id kNone = static_cast<Id>(-1);

// A graph over ids 0..n-1 whose ids follow the names' byte order; each
// neighbour list holds the targets inside the node set, ascending, once.
struct IdGraph {
  std::vector<std::string_view> names;
  std::vector<std::vector<Id>> neighbours;
  // Parallel to `neighbours`: the first edge of the node's list to that
  // neighbour, the one whose locations are the evidence of the step.
  std::vector<std::vector<const DependencyEdge*>> edges;
};

// `names` must be sorted ascending and free of repeats.
IdGraph number_graph(const AdjacencyMap& adjacency, std::vector<std::string_view> names) {
  IdGraph graph;
  graph.names = std::move(names);
  const std::size_t n = graph.names.size();
  std::unordered_map<std::string_view, Id> ids;
  ids.reserve(n);
  for (Id i = 0; i < n; ++i) ids.emplace(graph.names[i], i);
  graph.neighbours.resize(n);
  graph.edges.resize(n);
  std::vector<std::pair<Id, const DependencyEdge*>> found;
  for (Id i = 0; i < n; ++i) {
    auto it = adjacency.find(std::string(graph.names[i]));
    if (it == adjacency.end()) continue;
    found.clear();
    for (const DependencyEdge& edge : it->second) {
      auto target = ids.find(edge.target);
      if (target != ids.end()) found.emplace_back(target->second, &edge);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [id, edge] : found) {
      if (!graph.neighbours[i].empty() && graph.neighbours[i].back() == id) continue;
      graph.neighbours[i].push_back(id);
      graph.edges[i].push_back(edge);
    }
  }
  return graph;
}

std::vector<std::string_view> sorted_unique(std::vector<std::string_view> names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

IdGraph number_component(const AdjacencyMap& adjacency, const Component& component) {
  return number_graph(
      adjacency, sorted_unique(std::vector<std::string_view>(component.begin(), component.end())));
}

// Tarjan's search over the ids >= `low_id`, neighbours below it ignored.
// Fills comp[v] with the component number of every v >= low_id (numbers in
// the order the components finish) and returns the components, each
// ascending.
std::vector<std::vector<Id>> strong_components(const std::vector<std::vector<Id>>& neighbours,
                                               Id low_id, std::vector<Id>& comp) {
  const std::size_t n = neighbours.size();
  std::vector<Id> index(n, kNone);
  std::vector<Id> low(n, 0);
  std::vector<char> on_stack(n, 0);
  std::vector<Id> stack;
  std::vector<std::vector<Id>> components;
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
      const std::vector<Id>& adjacent = neighbours[v];
      if (frames.back().next < adjacent.size()) {
        const Id w = adjacent[frames.back().next++];
        if (w < low_id) continue;
        if (index[w] == kNone) {
          enter(w);
        } else if (on_stack[w]) {
          low[v] = std::min(low[v], index[w]);
        }
        continue;
      }
      if (low[v] == index[v]) {
        std::vector<Id> members;
        Id w;
        do {
          w = stack.back();
          stack.pop_back();
          on_stack[w] = 0;
          comp[w] = static_cast<Id>(components.size());
          members.push_back(w);
        } while (w != v);
        std::sort(members.begin(), members.end());
        components.push_back(std::move(members));
      }
      frames.pop_back();
      if (!frames.empty()) {
        const Id parent = frames.back().node;
        low[parent] = std::min(low[parent], low[v]);
      }
    }
  }
  return components;
}

bool normalized_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if ((a[i] == '-' ? '_' : a[i]) != (b[i] == '-' ? '_' : b[i])) return false;
  }
  return true;
}

bool has_self_edge(const IdGraph& graph, Id v) {
  return std::binary_search(graph.neighbours[v].begin(), graph.neighbours[v].end(), v);
}

// The elementary circuits through `start` inside the nodes accepted by
// `inside`, in the order a plain depth-first search over ascending
// neighbours finds them. Blocking (Johnson, 1975) prunes exactly the
// branches that cannot reach `start` again, so pruning changes no order.
class CircuitSearch {
 public:
  CircuitSearch(const IdGraph& graph, std::size_t cap) : graph_(graph), cap_(cap) {
    blocked_.assign(graph.names.size(), 0);
    on_path_.assign(graph.names.size(), 0);
    blocking_.resize(graph.names.size());
  }

  // Returns true when the cap was reached; `truncated` then tells whether
  // the plain search would have looked at anything more.
  template <typename Inside>
  bool run(Id start, Inside inside, std::vector<std::vector<Id>>& loops, bool& truncated) {
    struct Frame {
      Id node;
      std::size_t next;
      bool found;
    };
    std::vector<Frame> frames;
    std::vector<Id> path;
    auto push = [&](Id v) {
      blocked_[v] = 1;
      on_path_[v] = 1;
      path.push_back(v);
      frames.push_back({v, 0, false});
      touched_.push_back(v);
    };
    push(start);
    while (!frames.empty()) {
      Frame& frame = frames.back();
      const std::vector<Id>& adjacent = graph_.neighbours[frame.node];
      if (frame.next < adjacent.size()) {
        const Id w = adjacent[frame.next++];
        if (!inside(w)) continue;
        if (w == start) {
          std::vector<Id> loop(path);
          loop.push_back(start);
          loops.push_back(std::move(loop));
          frame.found = true;
          if (loops.size() >= cap_) {
            truncated = start + 1 < graph_.names.size() ||
                        std::any_of(frames.begin(), frames.end(), [&](const Frame& f) {
                          return f.next < graph_.neighbours[f.node].size();
                        });
            reset();
            return true;
          }
        } else if (!blocked_[w]) {
          push(w);
        }
        continue;
      }
      const Id v = frame.node;
      const bool found = frame.found;
      frames.pop_back();
      path.pop_back();
      on_path_[v] = 0;
      if (found) {
        unblock(v);
        if (!frames.empty()) frames.back().found = true;
      } else {
        for (Id w : adjacent) {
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
  static std::uint64_t pair_key(Id a, Id b) { return (std::uint64_t{a} << 32) | b; }
  bool in_blocking(Id w, Id v) const { return blocking_pairs_.contains(pair_key(w, v)); }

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

  void reset() {
    for (Id v : touched_) {
      blocked_[v] = 0;
      on_path_[v] = 0;
      blocking_[v].clear();
    }
    touched_.clear();
    blocking_pairs_.clear();
  }

  const IdGraph& graph_;
  std::size_t cap_;
  std::vector<char> blocked_;
  std::vector<char> on_path_;
  std::vector<std::vector<Id>> blocking_;
  std::unordered_set<std::uint64_t> blocking_pairs_;
  std::vector<Id> touched_;
};

Loop names_of(const IdGraph& graph, const std::vector<Id>& ids) {
  Loop out;
  out.reserve(ids.size());
  for (Id id : ids) out.emplace_back(graph.names[id]);
  return out;
}

// One entry per step that is an edge. Loops found by the searches consist of
// edges only, but the [s, s] answer for a member set without a loop through
// s is no edge unless s has a self-edge.
std::vector<CycleEvidence> evidence_of(const IdGraph& graph, const std::vector<Id>& loop) {
  std::vector<CycleEvidence> out;
  if (loop.size() < 2) return out;
  out.reserve(loop.size() - 1);
  for (std::size_t i = 0; i + 1 < loop.size(); ++i) {
    const std::vector<Id>& adjacent = graph.neighbours[loop[i]];
    const auto at = std::lower_bound(adjacent.begin(), adjacent.end(), loop[i + 1]);
    if (at == adjacent.end() || *at != loop[i + 1]) continue;
    const DependencyEdge* edge =
        graph.edges[loop[i]][static_cast<std::size_t>(at - adjacent.begin())];
    out.push_back({std::string(graph.names[loop[i]]), std::string(graph.names[loop[i + 1]]),
                   edge->locations});
  }
  return out;
}

// Breadth-first from the smallest node (id 0) back to itself.
std::vector<Id> shortest_loop(const IdGraph& graph) {
  const Id s = 0;
  if (has_self_edge(graph, s)) return {s, s};
  std::vector<Id> parent(graph.names.size(), kNone);
  std::deque<Id> queue;
  for (Id n : graph.neighbours[s]) {
    parent[n] = s;
    queue.push_back(n);
  }
  while (!queue.empty()) {
    const Id c = queue.front();
    queue.pop_front();
    for (Id x : graph.neighbours[c]) {
      if (x == s) {
        std::vector<Id> ids{c};
        for (Id p = parent[c]; p != kNone && p != s; p = parent[p]) ids.push_back(p);
        ids.push_back(s);
        std::reverse(ids.begin(), ids.end());
        ids.push_back(s);
        return ids;
      }
      if (parent[x] != kNone) continue;
      parent[x] = c;
      queue.push_back(x);
    }
  }
  return {s, s};
}

void enumerate_loops(const IdGraph& graph, std::vector<std::vector<Id>>& loops, bool& truncated) {
  const Id n = static_cast<Id>(graph.names.size());
  CircuitSearch search(graph, kMaxEnumeratedCycles);
  std::vector<Id> comp;
  // A start node has loops of its own only inside its strong component of
  // the nodes not smaller than it; the components let the search jump past
  // start nodes that have none.
  for (Id s = 0; s < n; ++s) {
    const std::vector<std::vector<Id>> components = strong_components(graph.neighbours, s, comp);
    Id start = kNone;
    for (Id v = s; v < n; ++v) {
      if (components[comp[v]].size() >= 2 || has_self_edge(graph, v)) {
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

}  // namespace

std::vector<Component> tarjan_sccs(const AdjacencyMap& adjacency, const NodeSet& nodes) {
  std::vector<std::string_view> names(nodes.begin(), nodes.end());
  const IdGraph graph = number_graph(adjacency, sorted_unique(std::move(names)));
  std::vector<Id> comp;
  std::vector<Component> out;
  for (const std::vector<Id>& members : strong_components(graph.neighbours, 0, comp)) {
    Component component;
    component.reserve(members.size());
    for (Id v : members) component.emplace_back(graph.names[v]);
    out.push_back(std::move(component));
  }
  return out;
}

Loop shortest_cycle(const AdjacencyMap& adjacency, const Component& component) {
  if (component.empty()) return {};
  const IdGraph graph = number_component(adjacency, component);
  return names_of(graph, shortest_loop(graph));
}

EnumeratedCycles enumerate_cycles(const AdjacencyMap& adjacency, const Component& component) {
  const IdGraph graph = number_component(adjacency, component);
  EnumeratedCycles result;
  std::vector<std::vector<Id>> loops;
  enumerate_loops(graph, loops, result.truncated);
  result.loops.reserve(loops.size());
  for (const std::vector<Id>& loop : loops) result.loops.push_back(names_of(graph, loop));
  return result;
}

ComponentLoops analyse_component(const AdjacencyMap& adjacency, const Component& component) {
  ComponentLoops out;
  if (component.empty()) return out;
  const IdGraph graph = number_component(adjacency, component);
  const std::vector<Id> shortest = shortest_loop(graph);
  out.shortest = names_of(graph, shortest);
  out.evidence = evidence_of(graph, shortest);
  std::vector<std::vector<Id>> loops;
  enumerate_loops(graph, loops, out.truncated);
  out.cycles.reserve(loops.size());
  for (const std::vector<Id>& loop : loops) out.cycles.push_back(evidence_of(graph, loop));
  return out;
}

std::vector<CycleEvidence> extract_evidence_for_cycle(const Loop& loop,
                                                      const AdjacencyMap& adjacency) {
  std::vector<CycleEvidence> out;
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
    if (!normalized_equal(
            path.substr(p, path_end == std::string_view::npos ? path_end : path_end - p),
            prefix.substr(q, prefix_end == std::string_view::npos ? prefix_end : prefix_end - q))) {
      return false;
    }
    if (prefix_end == std::string_view::npos) return true;
    if (path_end == std::string_view::npos) return false;
    p = path_end + 2;
    q = prefix_end + 2;
  }
}

std::optional<std::string> parent_path(std::string_view path) {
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
    auto [it, added] = distinct.emplace(paths[position], positions_.size());
    if (added) {
      positions_.emplace_back();
      const std::string normalized = normalize_package_name(paths[position]);
      const std::vector<std::string_view> segments = text::split(normalized, "::");
      std::size_t end = 0;
      for (std::size_t i = 0; i < segments.size(); ++i) {
        end += segments[i].size() + (i > 0 ? 2 : 0);
        prefixes_[normalized.substr(0, end)].push_back(it->second);
      }
    }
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
  if (it->second.size() > 1) std::sort(out.begin(), out.end());
  return out;
}

}  // namespace quillbarrow::core::validation::circles
