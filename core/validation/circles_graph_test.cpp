/*
 * Tests the string-keyed searches and path helpers on fixed cases, then checks them against small
 * recursive reference searches on thousands of random graphs. graph_of and nodes_of build inputs
 * with no locations. neighbours_within reproduces the numbered graph's rule of in-set targets,
 * ascending, once. plain_tarjan and plain_enumerate walk names in that same byte order, so their
 * results can be compared element for element. The random test also compares analyse_component
 * with the separate calls, evidence included, which covers the first-edge rule and member sets
 * that are not components.
 */
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>

#include "core/validation/circles.h"

namespace quillbarrow::core::validation::circles {
namespace {

using Edges = std::vector<std::pair<std::string, std::string>>;

// Edges are appended in the given order, so a repeated pair stays a repeated edge.
AdjacencyMap graph_of(const Edges& edges) {
  AdjacencyMap adjacency;
  for (const auto& [from, to] : edges) adjacency[from].push_back({to, {}});
  return adjacency;
}

NodeSet nodes_of(std::initializer_list<std::string> names) { return NodeSet(names); }

TEST(TarjanSccs, ComponentsInFinishingOrder) {
  // An empty node set yields no components even when edges exist. With no edges, each node stands
  // alone, and "B" precedes "a" in byte order.
  EXPECT_TRUE(tarjan_sccs(graph_of({{"a", "b"}}), NodeSet{}).empty());
  EXPECT_EQ(tarjan_sccs(AdjacencyMap{}, nodes_of({"c", "a", "B"})),
            (std::vector<Component>{{"B"}, {"a"}, {"c"}}));
  // A target outside the node set and a repeated edge change nothing.
  EXPECT_EQ(tarjan_sccs(graph_of({{"a", "b"}, {"b", "a"}, {"b", "a"}, {"c", "zz"}}),
                        nodes_of({"a", "b", "c"})),
            (std::vector<Component>{{"a", "b"}, {"c"}}));
  // A component comes after the ones it reaches.
  EXPECT_EQ(tarjan_sccs(graph_of({{"a", "c"}, {"c", "d"}, {"d", "c"}}), nodes_of({"a", "c", "d"})),
            (std::vector<Component>{{"c", "d"}, {"a"}}));
}

TEST(ShortestCycle, Table) {
  struct Case {
    const char* name;
    Edges edges;
    Component component;
    Loop loop;
  };
  // Equal-length loops go to the smaller neighbour, so a-b-a beats a-c-a. A one-step self-edge
  // beats a-b-a. The three-step a-x-d-a beats the four-step ring through b and c.
  const Case cases[] = {
      {"smaller neighbour first",
       {{"a", "b"}, {"a", "c"}, {"b", "a"}, {"c", "a"}},
       {"a", "b", "c"},
       {"a", "b", "a"}},
      {"ring", {{"a", "b"}, {"b", "c"}, {"c", "a"}}, {"a", "b", "c"}, {"a", "b", "c", "a"}},
      {"self-edge", {{"a", "a"}, {"a", "b"}, {"b", "a"}}, {"a", "b"}, {"a", "a"}},
      {"shortest of two",
       {{"a", "b"}, {"b", "c"}, {"c", "d"}, {"d", "a"}, {"a", "x"}, {"x", "d"}},
       {"a", "b", "c", "d", "x"},
       {"a", "x", "d", "a"}},
      {"empty component", {}, {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shortest_cycle(graph_of(c.edges), c.component), c.loop) << c.name;
  }
}

TEST(EnumerateCycles, LoopsBySmallestStartInDepthFirstOrder) {
  // From a, the walk takes b, then tries a (closing a-b-a) before c (closing a-b-c-a). Starts b
  // and c add nothing, since each loop comes from its smallest member.
  const EnumeratedCycles found =
      enumerate_cycles(graph_of({{"a", "b"}, {"b", "a"}, {"b", "c"}, {"c", "a"}}), {"a", "b", "c"});
  EXPECT_EQ(found.loops, (std::vector<Loop>{{"a", "b", "a"}, {"a", "b", "c", "a"}}));
  EXPECT_FALSE(found.truncated);
}

TEST(EnumerateCycles, CompleteGraphOfSevenStopsAtFifty) {
  Edges edges;
  Component members;
  // Seven members, a to g, with all 42 edges between distinct pairs hold far more loops than the
  // cap. The list is truncated, and the depth-first first loop, a-b-a, leads it.
  for (char x = 'a'; x < 'h'; ++x) {
    members.emplace_back(1, x);
    for (char y = 'a'; y < 'h'; ++y) {
      if (x != y) edges.emplace_back(std::string(1, x), std::string(1, y));
    }
  }
  const EnumeratedCycles found = enumerate_cycles(graph_of(edges), members);
  EXPECT_EQ(found.loops.size(), 50u);
  EXPECT_TRUE(found.truncated);
  EXPECT_EQ(found.loops.front(), (Loop{"a", "b", "a"}));
}

// The flag means "the search had more to look at", not "there are more
// loops": fifty loops whose last one ends the search are not truncated.
TEST(EnumerateCycles, TruncationOnlyWhenTheSearchGoesOnPastFifty) {
  // Zero-padding keeps petal names in number order, and all sort between a and z. From a come each
  // petal loop, then a-z-a. No petal starts a loop, since its only neighbour, a, is smaller.
  // Finally z closes z-z.
  auto petals = [](int count) {
    Edges edges{{"a", "z"}, {"z", "a"}, {"z", "z"}};
    Component members{"a", "z"};
    for (int i = 1; i <= count; ++i) {
      const std::string petal = fmt::format("b{:02}", i);
      edges.emplace_back("a", petal);
      edges.emplace_back(petal, "a");
      members.push_back(petal);
    }
    return enumerate_cycles(graph_of(edges), members);
  };
  const EnumeratedCycles exact = petals(48);  // 48 petals + a-z + z-z = 50 loops
  EXPECT_EQ(exact.loops.size(), 50u);
  EXPECT_EQ(exact.loops.back(), (Loop{"z", "z"}));
  EXPECT_FALSE(exact.truncated);
  // With 49 petals, a-z-a is the fiftieth loop while start z is still pending, so the search stops
  // truncated and z-z never appears.
  const EnumeratedCycles over = petals(49);
  EXPECT_EQ(over.loops.size(), 50u);
  EXPECT_TRUE(over.truncated);
}

TEST(ExtractEvidence, OnlyPairsWithAnEdge) {
  AdjacencyMap adjacency;
  const SourceLocation where{"a.rs", 3, "use b;"};
  // Of the two edges from a to b, the first, which has the location, is the evidence. b has no
  // list, so the step from b to a adds nothing.
  adjacency["a"] = {{"c", {}}, {"b", {where}}, {"b", {}}};
  EXPECT_EQ(extract_evidence_for_cycle({"a", "b", "a"}, adjacency),
            (std::vector<CycleEvidence>{{"a", "b", {where}}}));
  // A one-name loop has no step.
  EXPECT_TRUE(extract_evidence_for_cycle({"a"}, adjacency).empty());
}

TEST(NodePaths, PrefixParentAndVisibleAncestor) {
  EXPECT_TRUE(path_starts_with("a-b::c", "a_b"));
  EXPECT_TRUE(path_starts_with("web::api", "web::api"));
  EXPECT_FALSE(path_starts_with("a", "a::b"));
  EXPECT_FALSE(path_starts_with("a::bc", "a::b"));
  // An empty prefix is one empty segment. It matches only an empty path, and "a" fails against it.
  EXPECT_TRUE(path_starts_with("", ""));
  EXPECT_FALSE(path_starts_with("a", ""));

  EXPECT_EQ(parent_path("a::b::c"), "a::b");
  EXPECT_EQ(parent_path("a"), std::nullopt);
  EXPECT_EQ(parent_path("a:::b"), "a");  // split leftmost: a, :b

  struct Case {
    std::string node;
    std::uint64_t depth;
    NodeSet expanded;
    std::string shown;
  };
  // pkg::a::b at depth 0 climbs to pkg. At depth 1 it stays, because its parent pkg::a is
  // expanded. other::x::y climbs to other although other is not the package. With unlimited depth,
  // no climb happens.
  const Case cases[] = {
      {"pkg::a::b", 0, {}, "pkg"},       {"pkg::a::b", 1, {"pkg::a"}, "pkg::a::b"},
      {"pkg::a::b::c", 1, {}, "pkg::a"}, {"pkg::a", 1, {}, "pkg::a"},
      {"other::x::y", 0, {}, "other"},   {"pkg::a::b::c", kUnlimitedDepth, {}, "pkg::a::b::c"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(visible_ancestor(c.node, "pkg", c.depth, c.expanded), c.shown) << c.node;
  }
}

// Iterative searches: a ring of 100,000 modules is one component whose only
// loop is 100,000 steps deep.
TEST(GraphSearches, LongRingDoesNotExhaustTheStack) {
  constexpr int kCount = 100000;
  AdjacencyMap adjacency;
  NodeSet nodes;
  // Zero-padded names keep byte order equal to ring order, and the last node points back to
  // n000000.
  auto name = [](int i) { return fmt::format("n{:06}", i); };
  for (int i = 0; i < kCount; ++i) {
    nodes.insert(name(i));
    adjacency[name(i)].push_back({name((i + 1) % kCount), {}});
  }
  const std::vector<Component> components = tarjan_sccs(adjacency, nodes);
  ASSERT_EQ(components.size(), 1u);
  // A loop repeats its start at the end, hence kCount + 1 names.
  EXPECT_EQ(shortest_cycle(adjacency, components[0]).size(), kCount + 1u);
  const EnumeratedCycles found = enumerate_cycles(adjacency, components[0]);
  ASSERT_EQ(found.loops.size(), 1u);
  EXPECT_EQ(found.loops[0].size(), kCount + 1u);
  EXPECT_FALSE(found.truncated);
}

// ---- Differential checks against the plain searches ------------------------

std::vector<std::string> neighbours_within(const AdjacencyMap& adjacency, const std::string& node,
                                           const NodeSet& within) {
  // This is byte order too: std::string comparison, like the string_view sort, compares chars as
  // unsigned.
  std::vector<std::string> out;
  auto it = adjacency.find(node);
  if (it == adjacency.end()) return out;
  for (const DependencyEdge& edge : it->second) {
    if (within.contains(edge.target)) out.push_back(edge.target);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Each start, taken in ascending order, explores only names larger than itself and not already on
// the path. So every elementary loop is reported once, from its smallest member. The cap is
// checked before each neighbour and each start, so truncated is set only when work remained at the
// cap.
EnumeratedCycles plain_enumerate(const AdjacencyMap& adjacency, const Component& component) {
  const NodeSet within(component.begin(), component.end());
  Component members = component;
  std::sort(members.begin(), members.end());
  EnumeratedCycles result;
  std::vector<std::string> path;
  std::function<void(const std::string&, const std::string&)> step = [&](const std::string& start,
                                                                         const std::string& at) {
    for (const std::string& x : neighbours_within(adjacency, at, within)) {
      if (result.loops.size() >= kMaxEnumeratedCycles) {
        result.truncated = true;
        return;
      }
      if (x == start) {
        // path holds start and the names after it, so appending start closes the loop, as in a, b,
        // a.
        Loop loop = path;
        loop.push_back(start);
        result.loops.push_back(std::move(loop));
      } else if (x > start && std::find(path.begin(), path.end(), x) == path.end()) {
        path.push_back(x);
        step(start, x);
        path.pop_back();
      }
    }
  };
  for (const std::string& start : members) {
    if (result.loops.size() >= kMaxEnumeratedCycles) {
      result.truncated = true;
      break;
    }
    path = {start};
    step(start, start);
  }
  return result;
}

// A recursive Tarjan with roots in byte order and neighbours ascending. A component is emitted
// when its root finishes, giving finishing order. Each component is sorted, and the test requires
// tarjan_sccs to list names the same way.
std::vector<Component> plain_tarjan(const AdjacencyMap& adjacency, const NodeSet& nodes) {
  std::vector<std::string> sorted(nodes.begin(), nodes.end());
  std::sort(sorted.begin(), sorted.end());
  std::map<std::string, int> index, low;
  std::vector<std::string> stack;
  std::vector<Component> out;
  int counter = 0;
  std::function<void(const std::string&)> visit = [&](const std::string& v) {
    index[v] = low[v] = counter++;
    stack.push_back(v);
    for (const std::string& w : neighbours_within(adjacency, v, nodes)) {
      if (!index.contains(w)) {
        visit(w);
        low[v] = std::min(low[v], low[w]);
      } else if (std::find(stack.begin(), stack.end(), w) != stack.end()) {
        low[v] = std::min(low[v], index[w]);
      }
    }
    if (low[v] == index[v]) {
      Component component;
      std::string w;
      do {
        w = stack.back();
        stack.pop_back();
        component.push_back(w);
      } while (w != v);
      std::sort(component.begin(), component.end());
      out.push_back(std::move(component));
    }
  };
  for (const std::string& v : sorted) {
    if (!index.contains(v)) visit(v);
  }
  return out;
}

TEST(GraphSearches, AgreeWithThePlainSearchesOnRandomGraphs) {
  // Names chosen so that byte order, "-" and prefixes all matter.
  const std::vector<std::string> pool = {"a", "B", "a-b", "a_b", "ab", "b", "c", "\xC3\xA9", "z"};
  // A fixed seed draws the same graphs on every run, so a failing round can be replayed.
  std::mt19937 random(20240611);
  int truncated_seen = 0;
  for (int round = 0; round < 4000; ++round) {
    const std::size_t count = 1 + random() % pool.size();
    std::vector<std::string> names = pool;
    std::shuffle(names.begin(), names.end(), random);
    names.resize(count);
    const double density = std::uniform_real_distribution<double>(0.1, 0.95)(random);
    AdjacencyMap adjacency;
    std::uint64_t line = 0;  // tells the edges apart in the evidence
    for (const std::string& from : names) {
      for (const std::string& to : names) {
        if (std::bernoulli_distribution(density)(random)) {
          // Each location records the source and a fresh number, so evidence taken from the wrong
          // duplicate edge would differ.
          adjacency[from].push_back({to, {{from, ++line, ""}}});
        }
      }
      // A target outside every node set, which all the searches must ignore.
      if (random() % 5 == 0) adjacency[from].push_back({"outside", {}});
      // A later extra edge to names[0]. If one already exists, the evidence must still come from
      // the first. When from is names[0], this is a self-edge.
      if (random() % 5 == 0) adjacency[from].push_back({names[0], {{from, ++line, ""}}});
    }
    const NodeSet nodes(names.begin(), names.end());
    const std::vector<Component> components = tarjan_sccs(adjacency, nodes);
    ASSERT_EQ(components, plain_tarjan(adjacency, nodes)) << "round " << round;

    std::vector<Component> sets = components;
    sets.push_back(Component(names.begin(), names.end()));  // any member set, not only a component
    for (const Component& set : sets) {
      const EnumeratedCycles expected = plain_enumerate(adjacency, set);
      const EnumeratedCycles actual = enumerate_cycles(adjacency, set);
      ASSERT_EQ(actual.loops, expected.loops) << "round " << round;
      ASSERT_EQ(actual.truncated, expected.truncated) << "round " << round;
      // Counts member sets that hit the cap, for the check after the loop.
      truncated_seen += expected.truncated;

      // The combined pass answers as the three separate calls do, also for
      // a member set that is no component (no loop through its smallest).
      if (set.empty()) continue;
      const ComponentLoops combined = analyse_component(adjacency, set);
      const Loop shortest = shortest_cycle(adjacency, set);
      ASSERT_EQ(combined.shortest, shortest) << "round " << round;
      ASSERT_EQ(combined.evidence, extract_evidence_for_cycle(shortest, adjacency))
          << "round " << round;
      std::vector<std::vector<CycleEvidence>> loops;
      for (const Loop& loop : expected.loops) {
        loops.push_back(extract_evidence_for_cycle(loop, adjacency));
      }
      ASSERT_EQ(combined.cycles, loops) << "round " << round;
      ASSERT_EQ(combined.truncated, expected.truncated) << "round " << round;
    }
  }
  EXPECT_GT(truncated_seen, 100);  // the cap was exercised, not only small graphs
}

}  // namespace
}  // namespace quillbarrow::core::validation::circles
