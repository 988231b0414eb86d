#include "core/validation/circles.h"

#include <fmt/core.h>

#include <algorithm>
#include <set>
#include <limits>
#include <set>
#include <span>

#include "core/validation/circles_search.h"
#include "core/validation/path_table.h"
#include "core/validation/reference_kinds.h"
#include "support/pool.h"
#include "support/text.h"

namespace quillbarrow::core::validation::circles {
namespace {

namespace text = support::text;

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

void collect_edges(const BuildingBlock& package, ReferenceKinds& kinds, bool circles_only, EdgeTable& out) {
  const bool root_code = has_root_code(package);
  for_each_node_block(package, [&](std::string_view node_path, const BuildingBlock& block) {
    const std::size_t before = out.size();
    for (const DependencyReference& reference : block.dependencies) {
      const DependencyKind kind = kinds.of(reference);
      if (circles_only && !takes_part_in_circles(reference, kind, package)) continue;
      switch (kind) {
        case DependencyKind::Local:
          if (reference.module_path) {
            out.add(package.name, reference.module_path);
          } else if (root_code) {
            out.add(package.name, std::nullopt);
          }
          break;
        case DependencyKind::CrossPackage:
          out.add(reference.package, reference.module_path);
          break;
        case DependencyKind::External:
          break;
      }
    }
    if (out.size() > before) {
      out.sources.emplace_back(node_path);
      out.first.push_back(before);
    }
  });
}

// The dependency edge list; with `circles_only`, only the edges the circle
// searches follow.
EdgeTable edge_table(const Workspace& workspace, bool circles_only) {
  EdgeTable table;
  const PackageNameSet package_names = workspace.package_names();
  for (const BuildingBlock* package : workspace.packages()) {
    ReferenceKinds kinds(*package, package_names);
    collect_edges(*package, kinds, circles_only, table);
  }
  table.first.push_back(table.size());
  return table;
}

// ---- Tangles -----------------------------------------------------------------

using search::Id;
using search::kNone;
constexpr std::size_t kNoDependency = std::numeric_limits<std::size_t>::max();

// Texts by number, and each number's position in the byte order of the
// texts.
struct NumberedTexts {
  std::span<const std::string_view> texts;
  std::span<const Id> order;
};

// One dependency inside a tangle: between members `from` and `to` (their
// positions in the member list), standing for the dependency between the
// texts numbered `source` and `target`, with its imports.
struct TangleEdge {
  Id from;
  Id to;
  Id source;
  Id target;
  const LocationList* locations;
};

// The record of one tangle: `members` ascending, `edges` every dependency
// between them in the order their imports are joined when several stand for
// one step. A step's edge joins the imports of every dependency behind it.
CircularDependency describe_tangle(const std::vector<std::string_view>& members, std::vector<TangleEdge> edges,
                                   const NumberedTexts& numbered) {
  const Id size = static_cast<Id>(members.size());
  std::vector<std::pair<Id, Id>> pairs;
  pairs.reserve(edges.size());
  for (const TangleEdge& edge : edges) pairs.emplace_back(edge.from, edge.to);
  const search::Graph graph = search::graph_of(size, std::move(pairs));

  // The dependencies behind each step, in their order: behind slot k are
  // behind[first[k]] up to behind[first[k + 1]].
  std::vector<std::uint32_t> first(graph.targets.size() + 1, 0);
  std::vector<std::uint32_t> slot_of(edges.size());
  for (std::size_t i = 0; i < edges.size(); ++i) {
    slot_of[i] = static_cast<std::uint32_t>(graph.slot(edges[i].from, edges[i].to));
    ++first[slot_of[i] + 1];
  }
  for (std::size_t k = 0; k < graph.targets.size(); ++k) first[k + 1] += first[k];
  std::vector<const LocationList*> behind(edges.size());
  {
    std::vector<std::uint32_t> at(first.begin(), first.end() - 1);
    for (std::size_t i = 0; i < edges.size(); ++i) behind[at[slot_of[i]]++] = edges[i].locations;
  }
  // A step's imports, joined once when a loop first takes the step; a step
  // standing for one dependency with imports shares that dependency's list.
  std::unordered_map<std::size_t, LocationList> steps;
  auto step_locations = [&](std::size_t slot) -> const LocationList& {
    const auto [it, added] = steps.try_emplace(slot);
    if (!added) return it->second;
    std::vector<const LocationList*> parts;
    std::size_t total = 0;
    for (std::size_t i = first[slot]; i < first[slot + 1]; ++i) {
      if (behind[i]->empty()) continue;
      parts.push_back(behind[i]);
      total += behind[i]->size();
    }
    if (parts.size() == 1) {
      it->second = *parts.front();
    } else if (parts.size() > 1) {
      std::vector<SourceLocation> all;
      all.reserve(total);
      for (const LocationList* part : parts) all.insert(all.end(), part->begin(), part->end());
      it->second = LocationList(std::move(all));
    }
    return it->second;
  };
  auto evidence_of = [&](const std::vector<Id>& loop) {
    std::vector<CycleEvidence> out;
    if (loop.size() < 2) return out;
    out.reserve(loop.size() - 1);
    for (std::size_t i = 0; i + 1 < loop.size(); ++i) {
      const std::size_t slot = graph.slot(loop[i], loop[i + 1]);
      if (slot == search::Graph::kNoSlot) continue;
      out.push_back({std::string(members[loop[i]]), std::string(members[loop[i + 1]]), step_locations(slot)});
    }
    return out;
  };

  CircularDependency circle;
  const std::vector<Id> shortest = search::shortest_loop(graph);
  circle.cycle.reserve(shortest.size());
  for (Id member : shortest) circle.cycle.emplace_back(members[member]);
  circle.members.assign(members.begin(), members.end());
  circle.evidence = evidence_of(shortest);

  std::erase_if(edges, [](const TangleEdge& edge) { return edge.from == edge.to; });
  auto order = [&](const TangleEdge& edge) {
    return std::pair(numbered.order[edge.source], numbered.order[edge.target]);
  };
  std::stable_sort(edges.begin(), edges.end(),
                   [&](const TangleEdge& a, const TangleEdge& b) { return order(a) < order(b); });
  circle.deep_edges.reserve(edges.size());
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (i > 0 && order(edges[i]) == order(edges[i - 1])) continue;  // of equal pairs the first is kept
    circle.deep_edges.push_back({std::string(numbered.texts[edges[i].source]),
                                 std::string(numbered.texts[edges[i].target]), *edges[i].locations});
  }

  std::vector<std::vector<Id>> loops;
  search::enumerate_loops(graph, loops, circle.cycles_truncated);
  circle.cycles.reserve(loops.size());
  for (const std::vector<Id>& loop : loops) circle.cycles.push_back(evidence_of(loop));
  return circle;
}

// The imports of one list, copied out of the model.
LocationList copy_locations(std::span<const SourceLocation* const> located) {
  std::vector<SourceLocation> items;
  items.reserve(located.size());
  for (const SourceLocation* location : located) items.push_back(*location);
  return LocationList(std::move(items));
}

// copy_locations(located_of(i)) for i below `count`, on the pool in runs of
// lists large enough to outweigh handing them out.
template <typename LocatedOf>
std::vector<LocationList> copy_all(std::size_t count, LocatedOf located_of) {
  constexpr std::size_t kRun = 256;
  std::vector<LocationList> lists(count);
  std::vector<std::size_t> runs;
  for (std::size_t begin = 0; begin < count; begin += kRun) runs.push_back(begin);
  support::pool::parallel_map(runs, [&](std::size_t begin) {
    for (std::size_t i = begin; i < std::min(count, begin + kRun); ++i) lists[i] = copy_locations(located_of(i));
    return true;
  });
  return lists;
}

// The references of one package to other packages: the target texts as
// written, in order of first use, and each reference's location with the
// position of its target text, in walk order.
struct CrossReferences {
  std::vector<std::string_view> targets;
  // Per target: whether a reference the circle searches follow names it
  // (only their locations are gathered).
  std::vector<char> followed;
  std::vector<std::pair<std::uint32_t, const SourceLocation*>> located;
};

// One package's module graph over the numbers of a path table: the node
// path of every block below the package and the target of every local
// reference with a module path, and one dependency per distinct (node
// path, target) pair other than a node's own path, the pairs of blocks
// sharing a node path together.
struct ModuleGraph {
  PathTable paths;
  Id package = kNone;  // the path of the package name
  std::vector<Id> nodes;
  std::uint32_t deepest = 0;  // the most segments of a node, less one
  // The paths (the root aside) in byte order, and each path's position
  // in it.
  std::vector<Id> by_text;
  std::vector<Id> order;
  // By the byte order of the source, then in order of first use.
  std::vector<Id> sources;
  std::vector<Id> targets;
  // Per dependency: whether a reference the circle searches follow is
  // behind it; the imports below are those of such references.
  std::vector<char> followed;
  bool any_left_out = false;
  // The imports behind dependency e, in walk order: located[first[e]] up
  // to located[first[e + 1]].
  std::vector<std::size_t> first;
  std::vector<const SourceLocation*> located;
  CrossReferences cross;

  std::span<const SourceLocation* const> imports(std::size_t e) const {
    return std::span<const SourceLocation* const>(located).subspan(first[e], first[e + 1] - first[e]);
  }
};

// Builds the module graph of `package` (a block's references in list order
// before its children, depth first) and gathers its references to other
// packages on the way.
ModuleGraph collect_module_dependencies(const BuildingBlock& package, const PackageNameSet& package_names) {
  ModuleGraph graph;
  ReferenceKinds kinds(package, package_names);
  graph.package = graph.paths.join(PathTable::kRoot, package.name);
  std::vector<char> is_node;
  std::unordered_map<std::uint64_t, std::uint32_t> dependency_of;
  std::vector<std::pair<std::uint32_t, const SourceLocation*>> uses;  // in walk order
  std::unordered_map<std::string_view, std::size_t> cross_of;
  std::unordered_map<std::string_view, Id> target_of;

  const bool root_code = has_root_code(package);

  struct Frame {
    const BuildingBlock* parent_block;
    std::size_t next;
    Id parent;
  };
  std::vector<Frame> stack{{&package, 0, graph.package}};
  while (!stack.empty()) {
    const BuildingBlock& parent = *stack.back().parent_block;
    if (stack.back().next == parent.children.size()) {
      stack.pop_back();
      continue;
    }
    const BuildingBlock& block = parent.children[stack.back().next++];
    const Id node =
        holds_parent_code(block, parent) ? stack.back().parent : graph.paths.join(stack.back().parent, block.name);
    is_node.resize(graph.paths.size(), 0);
    if (!is_node[node]) {
      is_node[node] = 1;
      graph.nodes.push_back(node);
      graph.deepest = std::max(graph.deepest, graph.paths.depth(node) - 1);
    }
    for (const DependencyReference& reference : block.dependencies) {
      const DependencyKind kind = kinds.of(reference);
      const bool followed = takes_part_in_circles(reference, kind, package);
      switch (kind) {
        case DependencyKind::Local: {
          Id target = graph.package;
          if (reference.module_path) {
            // Most module paths recur; each is looked up in the table once.
            const auto [known, fresh] = target_of.try_emplace(*reference.module_path, kNone);
            if (fresh) known->second = graph.paths.join(graph.package, *reference.module_path);
            target = known->second;
          } else if (!root_code) {
            break;
          }
          // A path's dependency on itself falls inside one node at every level.
          if (target == node) break;
          const auto [it, added] = dependency_of.try_emplace((std::uint64_t{node} << 32) | target,
                                                             static_cast<std::uint32_t>(graph.sources.size()));
          if (added) {
            graph.sources.push_back(node);
            graph.targets.push_back(target);
            graph.followed.push_back(0);
          }
          if (!followed) break;
          graph.followed[it->second] = 1;
          if (reference.location) uses.emplace_back(it->second, &*reference.location);
          break;
        }
        case DependencyKind::CrossPackage: {
          const auto [it, added] = cross_of.try_emplace(reference.package, graph.cross.targets.size());
          if (added) {
            graph.cross.targets.push_back(reference.package);
            graph.cross.followed.push_back(0);
          }
          if (!followed) break;
          graph.cross.followed[it->second] = 1;
          if (reference.location) {
            graph.cross.located.emplace_back(static_cast<std::uint32_t>(it->second), &*reference.location);
          }
          break;
        }
        case DependencyKind::External:
          break;
      }
    }
    if (!block.children.empty()) stack.push_back({&block, 0, node});
  }

  // Byte order of every path but the root.
  const std::size_t count = graph.paths.size();
  graph.by_text.resize(count - 1);
  for (Id id = 1; id < count; ++id) graph.by_text[id - 1] = id;
  std::sort(graph.by_text.begin(), graph.by_text.end(),
            [&](Id a, Id b) { return graph.paths.text(a) < graph.paths.text(b); });
  graph.order.assign(count, 0);
  for (std::size_t i = 0; i < graph.by_text.size(); ++i) graph.order[graph.by_text[i]] = static_cast<Id>(i);

  // Dependencies by source in byte order, which fixes the order in which
  // the imports of a step standing for several are joined.
  const std::size_t dependencies = graph.sources.size();
  std::vector<std::uint32_t> sorted(dependencies);
  for (std::uint32_t e = 0; e < dependencies; ++e) sorted[e] = e;
  std::stable_sort(sorted.begin(), sorted.end(), [&](std::uint32_t a, std::uint32_t b) {
    return graph.order[graph.sources[a]] < graph.order[graph.sources[b]];
  });
  std::vector<std::uint32_t> position(dependencies);
  std::vector<Id> sources(dependencies);
  std::vector<Id> targets(dependencies);
  std::vector<char> followed(dependencies);
  for (std::uint32_t i = 0; i < dependencies; ++i) {
    position[sorted[i]] = i;
    sources[i] = graph.sources[sorted[i]];
    targets[i] = graph.targets[sorted[i]];
    followed[i] = graph.followed[sorted[i]];
    if (!followed[i]) graph.any_left_out = true;
  }
  graph.sources = std::move(sources);
  graph.targets = std::move(targets);
  graph.followed = std::move(followed);
  graph.first.assign(dependencies + 1, 0);
  for (const auto& use : uses) ++graph.first[position[use.first] + 1];
  for (std::size_t e = 0; e < dependencies; ++e) graph.first[e + 1] += graph.first[e];
  graph.located.resize(uses.size());
  std::vector<std::size_t> at(graph.first.begin(), graph.first.end() - 1);
  for (const auto& [dependency, location] : uses) graph.located[at[position[dependency]]++] = location;
  return graph;
}

// A tangle found at one level and not reported before: its members' paths
// ascending, and its dependencies (positions of the two members, the
// dependency's number) in the graph's order.
struct LevelTangle {
  std::vector<Id> members;
  struct Dependency {
    Id from;
    Id to;
    std::uint32_t number;
  };
  std::vector<Dependency> dependencies;
};

// Texts of a loop over path numbers.
Loop loop_texts(const std::vector<Id>& loop, const PathTable& paths, std::span<const Id> path_of) {
  Loop out;
  out.reserve(loop.size());
  for (Id at : loop) out.emplace_back(paths.text(path_of[at]));
  return out;
}

// The level search of one package: level by level from the coarsest, the
// graph with every path replaced by its ancestor at that level, its tangles,
// and of these the ones that bring a dependency not seen at a coarser level.
// The dependencies no followed reference is behind take no part; the loops
// that only they close go to `left_out`, each once, at the coarsest level
// that closes it and again only where it brings such a dependency not seen
// in a loop before.
std::vector<LevelTangle> tangles_by_level(const ModuleGraph& graph, std::vector<Loop>& left_out) {
  const PathTable& paths = graph.paths;
  const std::size_t count = paths.size();
  const std::size_t dependencies = graph.sources.size();
  const std::uint32_t package_depth = paths.depth(graph.package);
  // Whether a path lies at or below the package name's own path.
  std::vector<char> under_package(count, 0);
  for (Id id = 1; id < count; ++id) {
    const Id parent = paths.parent(id);
    under_package[id] = id == graph.package || (parent != PathTable::kRoot && under_package[parent]);
  }

  std::vector<LevelTangle> out;
  std::vector<char> seen(dependencies, 0);
  std::vector<char> seen_left_out(graph.any_left_out ? dependencies : 0, 0);
  std::vector<Id> ancestor(count, kNone);
  std::vector<std::uint32_t> marked(count, 0);  // the level that made a path a node
  std::vector<Id> local(count, kNone);
  std::vector<Id> collapsed;
  std::vector<Id> from(dependencies);
  std::vector<Id> to(dependencies);
  std::vector<Id> comp;
  for (std::uint32_t level = 1; level <= graph.deepest; ++level) {
    // The ancestor at this level: the first level + 1 segments, or the
    // package name where that is longer and the path lies below it.
    const std::uint32_t keep = level + 1;
    for (Id id = 1; id < count; ++id) {
      if (paths.depth(id) <= keep) {
        ancestor[id] = id;
      } else if (package_depth > keep && under_package[id]) {
        ancestor[id] = graph.package;
      } else {
        ancestor[id] = ancestor[paths.parent(id)];
      }
    }
    for (Id node : graph.nodes) marked[ancestor[node]] = level;
    collapsed.clear();
    for (Id id : graph.by_text) {
      if (marked[id] != level) continue;
      local[id] = static_cast<Id>(collapsed.size());
      collapsed.push_back(id);
    }

    std::vector<std::pair<Id, Id>> pairs;
    // With dependencies left out: every dependency's pair, and its number.
    std::vector<std::pair<Id, Id>> all_pairs;
    std::vector<std::uint32_t> all_numbers;
    for (std::size_t e = 0; e < dependencies; ++e) {
      const Id a = ancestor[graph.sources[e]];
      const Id b = ancestor[graph.targets[e]];
      from[e] = kNone;
      if (a == b || marked[b] != level) continue;
      if (graph.any_left_out) {
        all_pairs.emplace_back(local[a], local[b]);
        all_numbers.push_back(static_cast<std::uint32_t>(e));
      }
      if (!graph.followed[e]) continue;
      from[e] = local[a];
      to[e] = local[b];
      pairs.emplace_back(from[e], to[e]);
    }
    const search::Graph collapsed_graph = search::graph_of(static_cast<Id>(collapsed.size()), std::move(pairs));
    const search::Components components = search::strong_components(collapsed_graph, 0, comp);
    if (graph.any_left_out) {
      for (const search::CrossingLoop& crossing :
           search::loops_across_parts(static_cast<Id>(collapsed.size()), all_pairs, comp)) {
        const bool any_new = std::any_of(crossing.crossing.begin(), crossing.crossing.end(),
                                         [&](std::size_t i) { return !seen_left_out[all_numbers[i]]; });
        if (!any_new) continue;
        for (std::size_t i : crossing.crossing) seen_left_out[all_numbers[i]] = 1;
        left_out.push_back(loop_texts(crossing.loop, paths, collapsed));
      }
    }

    // Tangles in component order; a node's position among its tangle's members.
    std::vector<std::uint32_t> tangle_of(components.count(), kNone);
    std::vector<LevelTangle> found;
    std::vector<Id> member_at(collapsed.size(), kNone);
    for (std::size_t c = 0; c < components.count(); ++c) {
      const std::span<const Id> members = components.of(c);
      if (members.size() < 2) continue;
      tangle_of[c] = static_cast<std::uint32_t>(found.size());
      LevelTangle& tangle = found.emplace_back();
      tangle.members.reserve(members.size());
      for (Id i = 0; i < members.size(); ++i) {
        member_at[members[i]] = i;
        tangle.members.push_back(collapsed[members[i]]);
      }
    }
    if (found.empty()) continue;
    for (std::size_t e = 0; e < dependencies; ++e) {
      if (from[e] == kNone || comp[from[e]] != comp[to[e]]) continue;
      const std::uint32_t t = tangle_of[comp[from[e]]];
      if (t == kNone) continue;
      found[t].dependencies.push_back({member_at[from[e]], member_at[to[e]], static_cast<std::uint32_t>(e)});
    }
    for (LevelTangle& tangle : found) {
      if (tangle.dependencies.empty()) continue;
      const bool any_new = std::any_of(tangle.dependencies.begin(), tangle.dependencies.end(),
                                       [&](const LevelTangle::Dependency& d) { return !seen[d.number]; });
      if (!any_new) continue;
      for (const LevelTangle::Dependency& d : tangle.dependencies) seen[d.number] = 1;
      out.push_back(std::move(tangle));
    }
  }
  return out;
}

// What one package holds: its tangles, in level and component order, and
// its references to other packages.
struct PackageTangles {
  std::vector<CircularDependency> circles;
  std::vector<Loop> left_out;
  CrossReferences cross;
};

PackageTangles detect_circular_dependencies_in_package(const BuildingBlock& package,
                                                       const PackageNameSet& package_names, std::uint64_t depth,
                                                       const NodeSet& expanded) {
  ModuleGraph graph = collect_module_dependencies(package, package_names);
  PackageTangles out;
  out.cross = std::move(graph.cross);
  const std::vector<LevelTangle> tangles = tangles_by_level(graph, out.left_out);
  if (tangles.empty()) return out;

  // The imports of every dependency a tangle holds, copied once and shared
  // by every circle and step that names it.
  std::vector<std::uint32_t> used;
  {
    std::vector<char> wanted(graph.sources.size(), 0);
    for (const LevelTangle& tangle : tangles) {
      for (const LevelTangle::Dependency& d : tangle.dependencies) wanted[d.number] = 1;
    }
    for (std::uint32_t e = 0; e < wanted.size(); ++e) {
      if (wanted[e]) used.push_back(e);
    }
  }
  const std::vector<LocationList> copied = copy_all(used.size(), [&](std::size_t i) { return graph.imports(used[i]); });
  std::vector<const LocationList*> locations(graph.sources.size(), nullptr);
  for (std::size_t i = 0; i < used.size(); ++i) locations[used[i]] = &copied[i];

  out.circles = support::pool::parallel_map(tangles, [&](const LevelTangle& tangle) {
    std::vector<std::string_view> members;
    members.reserve(tangle.members.size());
    for (Id member : tangle.members) members.push_back(graph.paths.text(member));
    std::vector<TangleEdge> edges;
    edges.reserve(tangle.dependencies.size());
    for (const LevelTangle::Dependency& d : tangle.dependencies) {
      edges.push_back({d.from, d.to, graph.sources[d.number], graph.targets[d.number], locations[d.number]});
    }
    CircularDependency circle = describe_tangle(members, std::move(edges), {graph.paths.texts(), graph.order});
    if (depth != kUnlimitedDepth || !expanded.empty()) {
      circle.cycle = visible_loop(circle.cycle, package.name, depth, expanded);
    }
    circle.package = package.name;
    return circle;
  });
  // Tangles found at two levels may show the same loop, while a circle's
  // loop is its identity: a later one shows the first of its other loops
  // not shown yet.
  std::set<std::string, std::less<>> shown;
  for (CircularDependency& circle : out.circles) {
    if (shown.insert(display(circle)).second) continue;
    for (const std::vector<CycleEvidence>& steps : circle.cycles) {
      if (steps.empty()) continue;
      Loop loop;
      for (const CycleEvidence& step : steps) loop.emplace_back(step.from);
      loop.emplace_back(steps.front().from);
      if (depth != kUnlimitedDepth || !expanded.empty()) loop = visible_loop(loop, package.name, depth, expanded);
      if (shown.insert(text::join(loop, " → ")).second) {
        circle.cycle = std::move(loop);
        circle.evidence = steps;
        break;
      }
    }
  }
  return out;
}

// The package graph: package names in byte order, each name one node
// however many packages share it, and one dependency per (package,
// package) pair of a reference to another package by its exact name, in
// pair order, with the imports behind it.
struct PackageGraph {
  std::vector<std::string_view> names;
  std::vector<std::pair<Id, Id>> pairs;
  // When references the circle searches do not follow name packages: the
  // pairs of every reference, followed or not.
  std::vector<std::pair<Id, Id>> all_pairs;
  // The imports behind dependency d, packages in order and each in walk
  // order: located[first[d]] up to located[first[d + 1]].
  std::vector<std::size_t> first;
  std::vector<const SourceLocation*> located;

  std::span<const SourceLocation* const> imports(std::size_t d) const {
    return std::span<const SourceLocation* const>(located).subspan(first[d], first[d + 1] - first[d]);
  }
};

// Builds the package graph from the references each package gathered, and
// lets those go.
PackageGraph collect_cross_package_deps_with_locations(const std::vector<const BuildingBlock*>& packages,
                                                       std::vector<PackageTangles>& found) {
  PackageGraph graph;
  std::vector<std::string_view>& names = graph.names;
  names.reserve(packages.size());
  for (const BuildingBlock* package : packages) names.push_back(package->name);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::unordered_map<std::string_view, Id> id_of;
  id_of.reserve(names.size());
  for (Id i = 0; i < names.size(); ++i) id_of.emplace(names[i], i);

  // Each package's target texts as dependencies (kNoDependency for a text
  // that names no package).
  std::vector<std::pair<Id, Id>>& pairs = graph.pairs;
  bool any_left_out = false;
  for (std::size_t p = 0; p < packages.size(); ++p) {
    const Id source = id_of.at(packages[p]->name);
    const CrossReferences& cross = found[p].cross;
    for (std::size_t t = 0; t < cross.targets.size(); ++t) {
      auto it = id_of.find(cross.targets[t]);
      if (it == id_of.end()) continue;
      graph.all_pairs.emplace_back(source, it->second);
      if (cross.followed[t]) {
        pairs.emplace_back(source, it->second);
      } else {
        any_left_out = true;
      }
    }
  }
  if (any_left_out) {
    std::sort(graph.all_pairs.begin(), graph.all_pairs.end());
    graph.all_pairs.erase(std::unique(graph.all_pairs.begin(), graph.all_pairs.end()), graph.all_pairs.end());
  } else {
    graph.all_pairs = {};
  }
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  std::vector<std::vector<std::size_t>> dependency_of(packages.size());
  for (std::size_t p = 0; p < packages.size(); ++p) {
    const Id source = id_of.at(packages[p]->name);
    const CrossReferences& cross = found[p].cross;
    for (std::size_t t = 0; t < cross.targets.size(); ++t) {
      auto it = id_of.find(cross.targets[t]);
      dependency_of[p].push_back(
          it == id_of.end() || !cross.followed[t] ? kNoDependency
                            : static_cast<std::size_t>(std::lower_bound(pairs.begin(), pairs.end(),
                                                                        std::pair<Id, Id>(source, it->second)) -
                                                       pairs.begin()));
    }
  }
  graph.first.assign(pairs.size() + 1, 0);
  for (std::size_t p = 0; p < packages.size(); ++p) {
    for (const auto& use : found[p].cross.located) {
      if (const std::size_t d = dependency_of[p][use.first]; d != kNoDependency) ++graph.first[d + 1];
    }
  }
  for (std::size_t d = 0; d < pairs.size(); ++d) graph.first[d + 1] += graph.first[d];
  graph.located.resize(graph.first.back());
  std::vector<std::size_t> at(graph.first.begin(), graph.first.end() - 1);
  for (std::size_t p = 0; p < packages.size(); ++p) {
    for (const auto& [target, location] : found[p].cross.located) {
      if (const std::size_t d = dependency_of[p][target]; d != kNoDependency) graph.located[at[d]++] = location;
    }
    found[p].cross = {};
  }
  return graph;
}

// Tangles between packages, in the package graph's component order.
void detect_cross_package_circular_dependencies(const std::vector<const BuildingBlock*>& packages,
                                                std::vector<PackageTangles>& found,
                                                std::vector<CircularDependency>& out, std::vector<Loop>& left_out) {
  const PackageGraph packages_graph = collect_cross_package_deps_with_locations(packages, found);
  const std::vector<std::string_view>& names = packages_graph.names;
  const std::vector<std::pair<Id, Id>>& pairs = packages_graph.pairs;
  std::vector<Id> order(names.size());  // numbered in byte order already
  for (Id i = 0; i < names.size(); ++i) order[i] = i;

  const search::Graph graph = search::graph_of(static_cast<Id>(names.size()), pairs);
  std::vector<Id> comp;
  const search::Components components = search::strong_components(graph, 0, comp);
  if (!packages_graph.all_pairs.empty()) {
    for (const search::CrossingLoop& crossing :
         search::loops_across_parts(static_cast<Id>(names.size()), packages_graph.all_pairs, comp, true)) {
      Loop& loop = left_out.emplace_back();
      for (Id at : crossing.loop) loop.emplace_back(names[at]);
    }
  }
  // The dependencies inside each component.
  std::vector<std::vector<std::size_t>> inside_of(components.count());
  for (std::size_t d = 0; d < pairs.size(); ++d) {
    const Id c = comp[pairs[d].first];
    if (c == comp[pairs[d].second] && components.of(c).size() >= 2) inside_of[c].push_back(d);
  }
  std::vector<Id> member_at(names.size(), kNone);
  for (std::size_t c = 0; c < components.count(); ++c) {
    const std::span<const Id> component = components.of(c);
    if (component.size() < 2) continue;
    std::vector<std::string_view> members;
    for (Id i = 0; i < component.size(); ++i) {
      member_at[component[i]] = i;
      members.push_back(names[component[i]]);
    }
    const std::vector<std::size_t> inside = std::move(inside_of[c]);
    const std::vector<LocationList> lists =
        copy_all(inside.size(), [&](std::size_t i) { return packages_graph.imports(inside[i]); });
    std::vector<TangleEdge> edges;
    edges.reserve(inside.size());
    for (std::size_t i = 0; i < inside.size(); ++i) {
      const auto [source, target] = pairs[inside[i]];
      edges.push_back({member_at[source], member_at[target], source, target, &lists[i]});
    }
    out.push_back(describe_tangle(members, std::move(edges), {names, order}));
  }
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

CircleValidationResult find_circular_deps_at_depth_with_expanded(const Workspace& workspace,
                                                                 std::uint64_t depth,
                                                                 const NodeSet& expanded) {
  const PackageNameSet package_names = workspace.package_names();
  const std::vector<const BuildingBlock*> packages = workspace.packages();
  // Each package on the pool; the results come back in package order.
  std::vector<PackageTangles> found = support::pool::parallel_map(packages, [&](const BuildingBlock* package) {
    return detect_circular_dependencies_in_package(*package, package_names, depth, expanded);
  });
  CircleValidationResult result;
  for (PackageTangles& package : found) {
    result.circles.insert(result.circles.end(), std::make_move_iterator(package.circles.begin()),
                          std::make_move_iterator(package.circles.end()));
    result.test_only_loops.insert(result.test_only_loops.end(), std::make_move_iterator(package.left_out.begin()),
                                  std::make_move_iterator(package.left_out.end()));
    package.circles = {};
  }
  detect_cross_package_circular_dependencies(packages, found, result.circles, result.test_only_loops);
  // Two tangles may leave out the same loop (a Go package and its folder
  // named alike): it is told once.
  std::set<Loop> told;
  std::erase_if(result.test_only_loops, [&](const Loop& loop) { return !told.insert(loop).second; });
  return result;
}

bool takes_part_in_circles(const DependencyReference& reference, DependencyKind kind, const BuildingBlock& package) {
  if (!reference.test_only) return true;
  return kind == DependencyKind::Local && package.language != Language::Go;
}

std::vector<std::string> test_only_loops_note(const std::vector<Loop>& loops) {
  constexpr std::string_view kWhy = "close only through test code, which the build compiles on its own:";
  if (loops.empty()) return {};
  if (loops.size() == 1) {
    return {fmt::format("1 loop between packages closes only through test code, which the build compiles on its "
                        "own: {}",
                        text::join(loops.front(), " → "))};
  }
  std::vector<std::string> lines{fmt::format("{} loops between packages {}", loops.size(), kWhy)};
  for (const Loop& loop : loops) lines.push_back("  " + text::join(loop, " → "));
  return lines;
}

bool holds_parent_code(const BuildingBlock& block, const BuildingBlock& parent) {
  if (block.language != Language::Go) return false;
  if (block.kind == BuildingBlockKind::File) return true;
  // The root-files block bears its module's name and path.
  return parent.kind == BuildingBlockKind::Package && block.kind == BuildingBlockKind::Module &&
         block.name == parent.name && block.path == parent.path;
}

bool has_root_code(const BuildingBlock& package) {
  return std::any_of(package.children.begin(), package.children.end(),
                     [&](const BuildingBlock& child) { return holds_parent_code(child, package); });
}

void for_each_node_block(const BuildingBlock& package,
                         const std::function<void(std::string_view node, const BuildingBlock& block)>& visit) {
  struct Frame {
    const BuildingBlock* parent;
    std::size_t next;
    std::size_t length;  // of the parent's node path in `path`
  };
  std::string path = package.name;
  std::vector<Frame> stack{{&package, 0, path.size()}};
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.parent->children.size()) {
      stack.pop_back();
      continue;
    }
    const BuildingBlock& block = frame.parent->children[frame.next++];
    path.resize(frame.length);
    if (!holds_parent_code(block, *frame.parent)) {
      path += "::";
      path += block.name;
    }
    visit(path, block);
    if (!block.children.empty()) stack.push_back({&block, 0, path.size()});
  }
}

std::vector<std::string> own_code_nodes(const BuildingBlock& package) {
  std::vector<std::string> out;
  const bool root_code = has_root_code(package);
  if (root_code) out.push_back(package.name);
  for_each_node_block(package, [&](std::string_view node, const BuildingBlock& block) {
    // The root-files block's node is the package name, given above.
    if (root_code && node == package.name) return;
    if (std::any_of(block.children.begin(), block.children.end(),
                    [&](const BuildingBlock& child) { return holds_parent_code(child, block); })) {
      out.emplace_back(node);
    }
  });
  return out;
}

CircleValidationResult find_circular_deps(const Workspace& workspace) {
  return find_circular_deps_at_depth_with_expanded(workspace, kUnlimitedDepth, NodeSet{});
}

DependencyEdgeList build_dependency_edges(const Workspace& workspace, bool circles_only) {
  const EdgeTable table = edge_table(workspace, circles_only);
  DependencyEdgeList out;
  out.reserve(table.size());
  for (std::size_t block = 0; block < table.sources.size(); ++block) {
    for (std::size_t i = table.first[block]; i < table.first[block + 1]; ++i) {
      out.emplace_back(table.sources[block], table.target(i));
    }
  }
  return out;
}

}  // namespace quillbarrow::core::validation::circles
