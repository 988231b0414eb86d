/*
 * Tests find_circular_deps, would_create_cycle, build_dependency_edges and test_only_loops_note on
 * workspaces built with ModelBuilder or by hand. Fixed cases check displayed loops, members,
 * evidence, deep edges, the handling of test-only references and location arrays shared between
 * steps. Two randomized tests compare find_circular_deps with plain reference searches assembled
 * from tarjan_sccs, shortest_cycle, enumerate_cycles and extract_evidence_for_cycle. The random
 * generators use fixed seeds, so a failing round repeats, and each test demands a minimum count of
 * tangles so it cannot pass on empty results.
 */
#include "core/validation/circles.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "testkit/model_builder.h"

namespace quillbarrow::core::validation::circles {
namespace {

using testkit::at;
using testkit::ModelBuilder;
using testkit::ref;

// Keeps result order, so tests compare the whole ordered list of displayed loops.
std::vector<std::string> texts(const CircleValidationResult& result) {
  std::vector<std::string> out;
  for (const CircularDependency& circle : result.circles) out.push_back(display(circle));
  return out;
}

// Drops the locations, leaving only the (source, target) pairs for comparison.
std::vector<std::pair<std::string, std::string>> pairs(const std::vector<DeepCycleEdge>& edges) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const DeepCycleEdge& edge : edges) out.emplace_back(edge.source, edge.target);
  return out;
}

// Only one elementary circuit exists here, so `cycles` holds exactly the shortest loop's evidence
// and is not truncated.
TEST(FindCircularDeps, TwoModulesImportingEachOther) {
  const SourceLocation ab = at("src/a.rs", 1, "use crate::b;");
  const SourceLocation ba = at("src/b.rs", 2, "use crate::a;");
  const Workspace ws =
      ModelBuilder().imports("pkg::a", "pkg::b", ab).imports("pkg::b", "pkg::a", ba).build();
  const CircleValidationResult result = find_circular_deps(ws);
  ASSERT_EQ(result.circles.size(), 1u);
  const CircularDependency& circle = result.circles[0];
  EXPECT_EQ(display(circle), "pkg::a → pkg::b → pkg::a");
  EXPECT_EQ(circle.cycle, (Loop{"pkg::a", "pkg::b", "pkg::a"}));
  EXPECT_EQ(circle.members, (std::vector<std::string>{"pkg::a", "pkg::b"}));
  EXPECT_EQ(circle.package, "pkg");
  // Each step carries the one location of the import behind it, in loop order.
  const std::vector<CycleEvidence> evidence{{"pkg::a", "pkg::b", {ab}}, {"pkg::b", "pkg::a", {ba}}};
  EXPECT_EQ(circle.evidence, evidence);
  EXPECT_EQ(circle.deep_edges,
            (std::vector<DeepCycleEdge>{{"pkg::a", "pkg::b", {ab}}, {"pkg::b", "pkg::a", {ba}}}));
  EXPECT_EQ(circle.cycles, (std::vector<std::vector<CycleEvidence>>{evidence}));
  EXPECT_FALSE(circle.cycles_truncated);
}

// Each tangle is reported at the coarsest level that closes it, and again
// deeper only when it brings dependencies not reported yet.
TEST(FindCircularDeps, LevelsTable) {
  // members[i] and deep_edges[i] describe the i-th circle expected, in result order.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> imports;
    std::vector<std::vector<std::string>> members;
    std::vector<std::vector<std::pair<std::string, std::string>>> deep_edges;
  };
  // In the third case, level 1 collapses x and z into pkg::a and finds a ⇄ b. Level 2 adds x ⇄ z,
  // whose edges are new, so the tangle is reported again with all four deep edges in (source,
  // target) byte order.
  const Case cases[] = {
      {"found at level 1 only",
       {{"pkg::a::x", "pkg::b::y"}, {"pkg::b::y", "pkg::a::x"}},
       {{"pkg::a", "pkg::b"}},
       {{{"pkg::a::x", "pkg::b::y"}, {"pkg::b::y", "pkg::a::x"}}}},
      {"inside one module: level 2",
       {{"pkg::a::x", "pkg::a::y"}, {"pkg::a::y", "pkg::a::x"}},
       {{"pkg::a::x", "pkg::a::y"}},
       {{{"pkg::a::x", "pkg::a::y"}, {"pkg::a::y", "pkg::a::x"}}}},
      {"deeper tangle with new edges reported again whole",
       {{"pkg::a::x", "pkg::b::y"},
        {"pkg::b::y", "pkg::a::x"},
        {"pkg::a::x", "pkg::a::z"},
        {"pkg::a::z", "pkg::a::x"}},
       {{"pkg::a", "pkg::b"}, {"pkg::a::x", "pkg::a::z", "pkg::b::y"}},
       {{{"pkg::a::x", "pkg::b::y"}, {"pkg::b::y", "pkg::a::x"}},
        {{"pkg::a::x", "pkg::a::z"},
         {"pkg::a::x", "pkg::b::y"},
         {"pkg::a::z", "pkg::a::x"},
         {"pkg::b::y", "pkg::a::x"}}}},
  };
  // A fresh builder per case, with imports carrying no locations.
  for (const Case& c : cases) {
    ModelBuilder builder;
    for (const auto& [from, to] : c.imports) builder.imports(from, to);
    const CircleValidationResult result = find_circular_deps(builder.build());
    ASSERT_EQ(result.circles.size(), c.members.size()) << c.name;
    for (std::size_t i = 0; i < c.members.size(); ++i) {
      EXPECT_EQ(result.circles[i].members, c.members[i]) << c.name;
      EXPECT_EQ(pairs(result.circles[i].deep_edges), c.deep_edges[i]) << c.name;
    }
  }
}

// Imports from a::x and a::w both collapse into the step pkg::a → pkg::b, so that one step carries
// both locations.
TEST(FindCircularDeps, CollapsedStepsCarryTheLocationsOfEveryImportBehindThem) {
  const SourceLocation x = at("a/x.rs", 1, "use b::y;");
  const SourceLocation w = at("a/w.rs", 1, "use b::y;");
  const Workspace ws = ModelBuilder()
                           .imports("pkg::a::x", "pkg::b::y", x)
                           .imports("pkg::a::w", "pkg::b::y", w)
                           .imports("pkg::b::y", "pkg::a::x")
                           .build();
  const CircleValidationResult result = find_circular_deps(ws);
  ASSERT_EQ(result.circles.size(), 1u);
  ASSERT_EQ(result.circles[0].evidence.size(), 2u);
  // The expected order puts a/w.rs before a/x.rs, although x's import was added first.
  EXPECT_EQ(result.circles[0].evidence[0].locations, (std::vector<SourceLocation>{w, x}));
}

// The evidence step, every loop step and the deep edge through one import
// edge hold one array of its locations between them, not a copy each.
TEST(FindCircularDeps, StepsThroughOneEdgeShareItsLocations) {
  // The a → b edge has two locations. It appears once in evidence, once in each of the two
  // enumerated loops (a→b→a and a→b→c→a) and once in deep edges: four references in all.
  const Workspace ws = ModelBuilder()
                           .imports("pkg::a", "pkg::b", at("a.rs", 1, "use b;"))
                           .imports("pkg::a", "pkg::b", at("a.rs", 2, "use b::x;"))
                           .imports("pkg::b", "pkg::a", at("b.rs", 1, "use a;"))
                           .imports("pkg::b", "pkg::c", at("b.rs", 2, "use c;"))
                           .imports("pkg::c", "pkg::a", at("c.rs", 1, "use a;"))
                           .build();
  const CircleValidationResult result = find_circular_deps(ws);
  ASSERT_EQ(result.circles.size(), 1u);
  const CircularDependency& circle = result.circles[0];
  std::vector<const std::vector<SourceLocation>*> arrays;
  // Records the address of the underlying array, so equal pointers prove the steps share it.
  auto note = [&](std::string_view from, std::string_view to, const LocationList& locations) {
    if (from == "pkg::a" && to == "pkg::b") arrays.push_back(&locations.items());
  };
  for (const CycleEvidence& step : circle.evidence) note(step.from, step.to, step.locations);
  for (const auto& loop : circle.cycles) {
    for (const CycleEvidence& step : loop) note(step.from, step.to, step.locations);
  }
  for (const DeepCycleEdge& edge : circle.deep_edges) note(edge.source, edge.target, edge.locations);
  ASSERT_EQ(arrays.size(), 4u);
  EXPECT_EQ(arrays[0]->size(), 2u);
  for (const auto* array : arrays) EXPECT_EQ(array, arrays[0]);
}

// Each reference kind here yields no usable edge, so no loop can form.
TEST(FindCircularDeps, ReferencesThatNeverCloseALoop) {
  const Workspace ws = ModelBuilder()
                           .uses("pkg", ref("pkg", "a"))  // on the package block itself
                           .imports("pkg::a", "pkg::b")
                           .uses("pkg::b", ref("pkg"))         // local without module path
                           .uses("pkg::b", ref("serde", "a"))  // external
                           .imports("pkg::b", "pkg::ghost")    // no such block
                           .build();
  EXPECT_TRUE(find_circular_deps(ws).circles.empty());
}

// q_x is not the exact name q-x, so the p::m → q_x import adds no edge. Circles between packages
// come after the circles inside a package.
TEST(FindCircularDeps, PackageTanglesComeLastAndNeedExactNames) {
  const Workspace ws = ModelBuilder()
                           .imports("p::m", "q::n")
                           .imports("q::n", "p::m")
                           .imports("q-x::m", "p::m")
                           .imports("p::m", "q_x")  // cross-package by normalised name: no node
                           .imports("s::a", "s::b")
                           .imports("s::b", "s::a")
                           .build();
  const CircleValidationResult result = find_circular_deps(ws);
  // The package loop p → q → p has no `package`, and its deep edges are at package level.
  EXPECT_EQ(texts(result), (std::vector<std::string>{"s::a → s::b → s::a", "p → q → p"}));
  EXPECT_EQ(result.circles[1].package, std::nullopt);
  EXPECT_EQ(pairs(result.circles[1].deep_edges),
            (std::vector<std::pair<std::string, std::string>>{{"p", "q"}, {"q", "p"}}));
}

// A reference to `target` with its test_only flag set.
DependencyReference test_ref(std::string_view target, std::optional<SourceLocation> location = {}) {
  DependencyReference reference = testkit::ref_to(target, "*", std::move(location));
  reference.test_only = true;
  return reference;
}

// Loops that close only through references from test code (compiled on its
// own) are left out of the searches between packages, and said; inside a
// package only Go leaves them out. Every search agrees on it.
TEST(FindCircularDeps, TestOnlyReferencesTable) {
  // `circles` and `left_out` are the displayed loops kept and the loops reported as closing only
  // through test code.
  struct Case {
    const char* name;
    Language language;
    std::vector<std::string> circles;
    std::vector<Loop> left_out;
    bool inside_closes;  // whether a new edge s::a::x -> s::b::t closes a loop
  };
  // p::m -> q::n normally, q::n -> p::m from test code; inside package s,
  // s::a::x -> s::b::y normally and s::b::t -> s::a::x from test code.
  const Case cases[] = {
      {"Rust: the package loop is left out, the one inside s stays", Language::Rust, {"s::a → s::b → s::a"},
       {{"p", "q", "p"}}, true},
      {"Go: both are left out", Language::Go, {}, {{"s::a", "s::b", "s::a"}, {"p", "q", "p"}}, false},
  };
  // SCOPED_TRACE tags each failure with its case name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SourceLocation test_line = at("q/n_test.go", 3, "import p");
    const Workspace ws = ModelBuilder(c.language)
                             .imports("p::m", "q::n")
                             .uses("q::n", test_ref("p::m", test_line))
                             .imports("s::a::x", "s::b::y")
                             .uses("s::b::t", test_ref("s::a::x"))
                             .build();
    const CircleValidationResult result = find_circular_deps(ws);
    EXPECT_EQ(texts(result), c.circles);
    EXPECT_EQ(result.test_only_loops, c.left_out);
    // A new edge from code that is no test code, q -> p, closes the loop;
    // the test-only import q::n -> p::m that is there closes none, nor does
    // p -> q (its way back is test code only).
    EXPECT_TRUE(would_create_cycle(ws, "q::other", "p::m").creates_cycle);
    EXPECT_FALSE(would_create_cycle(ws, "q::n", "p::m").creates_cycle);
    EXPECT_FALSE(would_create_cycle(ws, "p::m", "q::n").creates_cycle);
    // s::b::t → s::a::x is test-only, so an edge back from s::a::x closes a loop only where test
    // references inside a package are kept, Rust here but not Go.
    EXPECT_EQ(would_create_cycle(ws, "s::a::x", "s::b::t").creates_cycle, c.inside_closes);
    // The edge list keeps test code.
    EXPECT_EQ(build_dependency_edges(ws).size(), 4u);
  }
}

// A loop left out is said once, through a test-only step; a tangle of the
// searched graph inside it is still reported, with the evidence of the
// references that are not test code only.
TEST(FindCircularDeps, TestOnlyLoopsAroundARealOne) {
  // Two references b::x → a::m from one file, one ordinary and one from test code.
  const SourceLocation real = at("b/x.rs", 1, "use a;");
  const SourceLocation test = at("b/x.rs", 9, "use a;");
  const Workspace ws = ModelBuilder()
                           .imports("a::m", "b::x")
                           .imports("b::x", "a::m", real)
                           .uses("b::x", test_ref("a::m", test))
                           .imports("b::x", "c::y")
                           .uses("c::y", test_ref("a::m"))
                           .build();
  // The ordinary import keeps a → b → a. The only way through c closes via c::y's test reference,
  // so a → b → c → a is listed as left out.
  const CircleValidationResult result = find_circular_deps(ws);
  ASSERT_EQ(texts(result), (std::vector<std::string>{"a → b → a"}));
  // b → a carries only the ordinary location, not the test line. a → b carries none, since its
  // import was given no location.
  EXPECT_EQ(result.circles[0].deep_edges, (std::vector<DeepCycleEdge>{{"a", "b", {}}, {"b", "a", {real}}}));
  EXPECT_EQ(result.test_only_loops, (std::vector<Loop>{{"a", "b", "c", "a"}}));
  EXPECT_EQ(test_only_loops_note(result.test_only_loops),
            std::vector<std::string>{"1 loop between packages closes only through test code, which the build "
                                     "compiles on its own: a → b → c → a"});
  // With two or more loops the note switches to plural, puts the loops on indented lines after a
  // heading, and gives no lines at all for an empty list.
  EXPECT_EQ(test_only_loops_note({{"a", "b", "a"}, {"c", "d", "c"}}),
            (std::vector<std::string>{
                "2 loops between packages close only through test code, which the build compiles on its own:",
                "  a → b → a", "  c → d → c"}));
  EXPECT_TRUE(test_only_loops_note({}).empty());
}

// Two blocks sharing a node path (or two packages sharing a name) both keep
// their imports in the graph.
TEST(FindCircularDeps, SharedNodePathsMergeTheirEdges) {
  // Blocks are built by hand so that two siblings can share the name "a". Their references to b
  // and c both land on node pkg::a, and there is no block c.
  BuildingBlock pkg("pkg", BuildingBlockKind::Package, Language::Rust);
  BuildingBlock a1("a", BuildingBlockKind::Module, Language::Rust);
  a1.dependencies.push_back(ref("pkg", "b"));
  BuildingBlock a2("a", BuildingBlockKind::Module, Language::Rust);
  a2.dependencies.push_back(ref("pkg", "c"));
  BuildingBlock b("b", BuildingBlockKind::Module, Language::Rust);
  b.dependencies.push_back(ref("pkg", "a"));
  pkg.children = {a1, a2, b};
  const CircleValidationResult modules = find_circular_deps(Workspace{{pkg}});
  EXPECT_EQ(texts(modules), (std::vector<std::string>{"pkg::a → pkg::b → pkg::a"}));

  // The p that imports q and the p that q imports sit under different groups, yet p → q → p is
  // still found.
  const Workspace packages = ModelBuilder()
                                 .group("one")
                                 .imports("p::m", "q")
                                 .group("two")
                                 .block("p::other")
                                 .imports("q::n", "p")
                                 .build();
  EXPECT_EQ(texts(find_circular_deps(packages)), (std::vector<std::string>{"p → q → p"}));
}

// With depth 1 and nothing expanded, x and y collapse into pkg::a and the loop shows as pkg::a →
// pkg::a. With depth 0 and pkg::a expanded, they are shown themselves.
TEST(FindCircularDeps, LoopShownAtTheCallersDepth) {
  const Workspace ws =
      ModelBuilder().imports("pkg::a::x", "pkg::a::y").imports("pkg::a::y", "pkg::a::x").build();
  EXPECT_EQ(texts(find_circular_deps_at_depth_with_expanded(ws, 1, {})),
            (std::vector<std::string>{"pkg::a → pkg::a"}));
  EXPECT_EQ(texts(find_circular_deps_at_depth_with_expanded(ws, 0, {"pkg::a"})),
            (std::vector<std::string>{"pkg::a::x → pkg::a::y → pkg::a::x"}));
}

// The level search as plainly stated, over the graph functions: every node
// climbs to its ancestor one parent at a time, sources in byte order.
std::vector<CircularDependency> plain_tangles_in_package(const BuildingBlock& package,
                                                         const PackageNameSet& names) {
  // std::map keys the graph by full path, so sources are walked in byte order.
  std::map<std::string, std::vector<DependencyEdge>> graph;
  std::set<std::string> nodes;
  std::function<void(const std::vector<BuildingBlock>&, const std::string&)> walk =
      [&](const std::vector<BuildingBlock>& blocks, const std::string& parent) {
        for (const BuildingBlock& block : blocks) {
          const std::string path = parent + "::" + block.name;
          nodes.insert(path);
          std::vector<DependencyEdge>& edges = graph[path];
          for (const DependencyReference& r : block.dependencies) {
            // Only references with a module path that classify as Local become edges. The target
            // is the package name joined to that path, whether or not such a block exists.
            if (!r.module_path || r.classify(package.name, names) != DependencyKind::Local) continue;
            const std::string target = package.name + "::" + *r.module_path;
            auto it = std::find_if(edges.begin(), edges.end(),
                                   [&](const DependencyEdge& e) { return e.target == target; });
            // Repeated references to one target merge into one edge with their locations joined.
            if (it == edges.end()) it = edges.insert(edges.end(), DependencyEdge{target, {}});
            if (r.location) it->locations = joined(it->locations, {*r.location});
          }
          walk(block.children, path);
        }
      };
  walk(package.children, package.name);
  // Counts "::" separators: "pkg::a::x" gives 2, so levels 1 and 2 are searched.
  std::size_t deepest = 0;
  for (const std::string& node : nodes) {
    std::size_t below = 0;  // segments less one
    for (auto at = node.find("::"); at != std::string::npos; at = node.find("::", at + 2)) ++below;
    deepest = std::max(deepest, below);
  }
  std::set<std::pair<std::string, std::string>> seen;
  std::vector<CircularDependency> out;
  // At each level, every node is replaced by its visible ancestor. Edges inside one collapsed node
  // are dropped, and parallel edges are merged with their locations joined.
  for (std::size_t level = 1; level <= deepest; ++level) {
    auto up = [&](const std::string& node) { return visible_ancestor(node, package.name, level, {}); };
    NodeSet collapsed_nodes;
    for (const std::string& node : nodes) collapsed_nodes.insert(up(node));
    AdjacencyMap collapsed;
    for (const auto& [source, edges] : graph) {
      for (const DependencyEdge& edge : edges) {
        if (up(source) == up(edge.target)) continue;
        std::vector<DependencyEdge>& list = collapsed[up(source)];
        auto it = std::find_if(list.begin(), list.end(),
                               [&](const DependencyEdge& e) { return e.target == up(edge.target); });
        if (it == list.end()) it = list.insert(list.end(), DependencyEdge{up(edge.target), {}});
        it->locations = joined(it->locations, edge.locations);
      }
    }
    // A component is reported only if one of its underlying edges between different collapsed
    // members was not already in `seen`. All of its edges are then marked seen.
    for (const Component& component : tarjan_sccs(collapsed, collapsed_nodes)) {
      if (component.size() < 2) continue;
      const std::set<std::string> members(component.begin(), component.end());
      std::vector<DeepCycleEdge> deep;
      bool fresh = false;
      for (const auto& [source, edges] : graph) {
        for (const DependencyEdge& edge : edges) {
          if (!members.contains(up(source)) || !members.contains(up(edge.target)) ||
              up(source) == up(edge.target)) {
            continue;
          }
          deep.push_back({source, edge.target, edge.locations});
          // In LevelsTable's third case, level 2 brings x → z and z → x for the first time, so
          // `fresh` becomes true.
          fresh = fresh || !seen.contains({source, edge.target});
        }
      }
      if (!fresh) continue;
      for (const DeepCycleEdge& edge : deep) seen.insert({edge.source, edge.target});
      CircularDependency circle;
      // The circle's shown loop and evidence come from the collapsed graph, while deep_edges keep
      // the uncollapsed sources and targets.
      circle.cycle = shortest_cycle(collapsed, component);
      circle.members = component;
      circle.package = package.name;
      circle.evidence = extract_evidence_for_cycle(circle.cycle, collapsed);
      // One edge per (source, target) already; sources come in byte order.
      std::sort(deep.begin(), deep.end(), [](const DeepCycleEdge& a, const DeepCycleEdge& b) {
        return std::tie(a.source, a.target) < std::tie(b.source, b.target);
      });
      circle.deep_edges = std::move(deep);
      const EnumeratedCycles loops = enumerate_cycles(collapsed, component);
      for (const Loop& loop : loops.loops) {
        circle.cycles.push_back(extract_evidence_for_cycle(loop, collapsed));
      }
      circle.cycles_truncated = loops.truncated;
      out.push_back(std::move(circle));
    }
  }
  // A loop shown already: the first of the circle's other loops not shown.
  std::set<std::string> shown;
  // A circle whose display repeats an earlier one takes the first of its enumerated loops not yet
  // shown; the loop is rebuilt from each step's `from` plus the first one again. If every
  // enumerated loop is already shown, the repeated loop stays.
  for (CircularDependency& circle : out) {
    if (shown.insert(display(circle)).second) continue;
    for (const std::vector<CycleEvidence>& steps : circle.cycles) {
      Loop loop;
      for (const CycleEvidence& step : steps) loop.push_back(step.from);
      loop.push_back(steps.front().from);
      CircularDependency shown_as;
      shown_as.cycle = loop;
      if (shown.insert(display(shown_as)).second) {
        circle.cycle = loop;
        circle.evidence = steps;
        break;
      }
    }
  }
  return out;
}

// A deeper level's tangle may hold the coarser one's shortest loop again
// (a ⇄ b, at both levels); a circle's loop is its identity, so the deeper
// circle shows another of its loops.
TEST(FindCircularDeps, EachCircleShowsALoopOfItsOwn) {
  // Level 1 makes {a, b, c} a tangle shown as a → b → a. Level 2 adds new edges through c::d and
  // c::e, but its shortest loop is a → b → a again, so the second circle shows its next loop
  // instead.
  ModelBuilder builder;
  builder.imports("pkg::a", "pkg::b");
  builder.imports("pkg::b", "pkg::a");
  builder.imports("pkg::a", "pkg::c::d");
  builder.imports("pkg::c::d", "pkg::c::e");
  builder.imports("pkg::c::e", "pkg::a");
  const CircleValidationResult result = find_circular_deps(builder.build());
  ASSERT_EQ(result.circles.size(), 2u);
  EXPECT_EQ(display(result.circles[0]), "pkg::a → pkg::b → pkg::a");
  EXPECT_EQ(display(result.circles[1]), "pkg::a → pkg::c::d → pkg::c::e → pkg::a");
  ASSERT_EQ(result.circles[1].evidence.size(), 3u);
  EXPECT_EQ(result.circles[1].evidence[0].to, "pkg::c::d");
}

// Seed 3 over 2000 rounds. Blocks are added under "PKG" and the root is renamed afterwards, so
// package names holding "::" can be tested.
TEST(FindCircularDeps, AgreesWithThePlainLevelSearchOnRandomPackages) {
  // A package name of two segments, targets with odd separators and ghosts.
  const std::vector<std::string> packages = {"pkg", "p::q", "a-b"};
  const std::vector<std::string> modules = {"a", "b", "a::x", "a::y", "b::y", "b::z::q",
                                            "a::x::w", "a-b", "a_b", "c::d::e::f"};
  const std::vector<std::string> targets = {"a:::b", "a::ghost", "zz", "a::x::w::v"};
  std::mt19937 random(3);
  auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  std::size_t found = 0;
  for (int round = 0; round < 2000; ++round) {
    const std::string name = pick(packages);
    ModelBuilder builder;
    const int references = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < references; ++i) {
      // One target in six comes from the odd list: a triple colon, a missing block, an unknown
      // module and a path below a leaf.
      const std::string target = random() % 6 ? pick(modules) : pick(targets);
      builder.uses("PKG::" + pick(modules),
                   ref(random() % 4 ? name : "a_b", target, "*", at("f.rs", 1 + random() % 4)));
    }
    Workspace ws = builder.build();
    ws.roots[0].name = name;  // the builder would split a name holding "::"
    const std::vector<CircularDependency> expected =
        plain_tangles_in_package(ws.roots[0], ws.package_names());
    ASSERT_EQ(find_circular_deps(ws).circles, expected) << "round " << round;
    found += expected.size();
  }
  // Requires more than 500 circles over all rounds, so the comparison is not passing on empty
  // results.
  EXPECT_GT(found, 500u);
}

// Tangles between packages as plainly stated: the package graph over exact
// names, packages sharing a name merged, and the graph functions.
std::vector<CircularDependency> plain_tangles_between(const std::vector<const BuildingBlock*>& packages,
                                                      const PackageNameSet& names) {
  // One node per exact package name. Packages sharing a name write into the same graph entry, so
  // their edges merge.
  AdjacencyMap graph;
  NodeSet nodes;
  for (const BuildingBlock* package : packages) {
    nodes.insert(package->name);
    std::vector<DependencyEdge>& edges = graph[package->name];
    std::function<void(const std::vector<BuildingBlock>&)> walk = [&](const std::vector<BuildingBlock>& blocks) {
      for (const BuildingBlock& block : blocks) {
        for (const DependencyReference& r : block.dependencies) {
          if (r.classify(package->name, names) != DependencyKind::CrossPackage) continue;
          auto it = std::find_if(edges.begin(), edges.end(),
                                 [&](const DependencyEdge& e) { return e.target == r.package; });
          if (it == edges.end()) it = edges.insert(edges.end(), DependencyEdge{r.package, {}});
          if (r.location) it->locations = joined(it->locations, {*r.location});
        }
        walk(block.children);
      }
    };
    walk(package->children);
  }
  std::vector<CircularDependency> out;
  // Circles between packages have no `package`, and their deep edges join package names, not
  // module paths.
  for (const Component& component : tarjan_sccs(graph, nodes)) {
    if (component.size() < 2) continue;
    CircularDependency circle;
    for (const std::string& member : component) {
      for (const DependencyEdge& edge : graph[member]) {
        if (edge.target != member && std::binary_search(component.begin(), component.end(), edge.target)) {
          circle.deep_edges.push_back({member, edge.target, edge.locations});
        }
      }
    }
    std::sort(circle.deep_edges.begin(), circle.deep_edges.end(), [](const DeepCycleEdge& a, const DeepCycleEdge& b) {
      return std::tie(a.source, a.target) < std::tie(b.source, b.target);
    });
    circle.cycle = shortest_cycle(graph, component);
    circle.members = component;
    circle.evidence = extract_evidence_for_cycle(circle.cycle, graph);
    const EnumeratedCycles loops = enumerate_cycles(graph, component);
    for (const Loop& loop : loops.loops) circle.cycles.push_back(extract_evidence_for_cycle(loop, graph));
    circle.cycles_truncated = loops.truncated;
    out.push_back(std::move(circle));
  }
  return out;
}

// Names that cut unusually: segments holding ":" at either end (so that
// joining with "::" moves the cut), empty names, repeated block names,
// package names of three segments, names equal but for "-" and "_", and
// several packages referring to each other, some sharing a name.
TEST(FindCircularDeps, AgreesWithThePlainSearchOnOddNamesAndSeveralPackages) {
  // Pools hold an empty name, names with a colon at either end, a three-segment package name, and
  // names that differ only by "-" and "_".
  const std::vector<std::string> package_pool = {"pkg", "p:", "x::y::z", "a-b", "a_b", "", "q"};
  const std::vector<std::string> name_pool = {"a", "b", "a::b", "x:", ":y", "", "a-b", "c"};
  std::mt19937 random(11);
  auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  // Each level gets one to four modules, and each module nests further with even odds until depth
  // 3.
  std::function<void(std::vector<BuildingBlock>&, int)> grow = [&](std::vector<BuildingBlock>& into, int depth) {
    const int count = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < count; ++i) {
      into.emplace_back(pick(name_pool), BuildingBlockKind::Module, Language::Rust);
      if (depth < 3 && random() % 2 == 0) grow(into.back().children, depth + 1);
    }
  };
  std::size_t inside = 0;
  std::size_t between = 0;
  // Seed 11 over 1500 rounds, each with one to four packages.
  for (int round = 0; round < 1500; ++round) {
    Workspace ws;
    const int packages = 1 + static_cast<int>(random() % 4);
    for (int p = 0; p < packages; ++p) {
      ws.roots.emplace_back(pick(package_pool), BuildingBlockKind::Package, Language::Rust);
      grow(ws.roots.back().children, 0);
    }
    // Each block gets zero to three references. One in eight has no module path, and one in four
    // has no location. The later package overrides win over earlier ones, so "serde" replaces any
    // choice made before it.
    std::function<void(std::vector<BuildingBlock>&, const std::string&)> refer =
        [&](std::vector<BuildingBlock>& blocks, const std::string& own) {
          for (BuildingBlock& block : blocks) {
            const int references = static_cast<int>(random() % 4);
            for (int i = 0; i < references; ++i) {
              std::string target = pick(name_pool);
              if (random() % 2 == 0) target += "::" + pick(name_pool);
              std::optional<std::string> module_path = target;
              if (random() % 8 == 0) module_path.reset();
              std::string package = own;
              if (random() % 3 == 0) package = ws.roots[random() % ws.roots.size()].name;
              if (random() % 10 == 0) package = pick(package_pool);
              if (random() % 12 == 0) package = "serde";
              std::optional<SourceLocation> location;
              if (random() % 4) location = at("f.rs", 1 + random() % 5);
              block.dependencies.push_back(ref(package, module_path, "*", location));
            }
            refer(block.children, own);
          }
        };
    for (BuildingBlock& package : ws.roots) refer(package.children, package.name);

    const PackageNameSet names = ws.package_names();
    std::vector<CircularDependency> expected;
    // The expected order is each package's own circles in ws.packages() order, followed by the
    // circles between packages.
    for (const BuildingBlock* package : ws.packages()) {
      std::vector<CircularDependency> found = plain_tangles_in_package(*package, names);
      inside += found.size();
      expected.insert(expected.end(), found.begin(), found.end());
    }
    const std::vector<CircularDependency> across = plain_tangles_between(ws.packages(), names);
    between += across.size();
    expected.insert(expected.end(), across.begin(), across.end());
    ASSERT_EQ(find_circular_deps(ws).circles, expected) << "round " << round;
  }
  EXPECT_GT(inside, 500u);
  EXPECT_GT(between, 100u);
}

// The repeated pkg::a → pkg::b::c reference appears twice. ref("pkg") without a path, the external
// left-pad, and the reference on the package block itself give no pair, while "other" and
// other::x::y are kept.
TEST(BuildDependencyEdges, OnePairPerUsableReferenceInWalkOrder) {
  const Workspace ws = ModelBuilder()
                           .uses("pkg", ref("other", "x"))
                           .uses("pkg::a", ref("pkg", "b::c"))
                           .uses("pkg::a", ref("pkg"))
                           .uses("pkg::a", ref("other"))
                           .uses("pkg::a", ref("other", "x::y"))
                           .uses("pkg::a", ref("pkg", "b::c"))
                           .uses("pkg::a", ref("left-pad"))
                           .uses("pkg::a::inner", ref("pkg", "b"))
                           .block("other")
                           .build();
  EXPECT_EQ(build_dependency_edges(ws), (DependencyEdgeList{{"pkg::a", "pkg::b::c"},
                                                            {"pkg::a", "other"},
                                                            {"pkg::a", "other::x::y"},
                                                            {"pkg::a", "pkg::b::c"},
                                                            {"pkg::a::inner", "pkg::b"}}));
}

}  // namespace
}  // namespace quillbarrow::core::validation::circles
