#include "core/block_context.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <random>
#include <set>

#include "codec/codec.h"
#include "core/block_context_json.h"
#include "core/validation/circles.h"
#include "support/text.h"
#include "testkit/model_builder.h"

namespace quillbarrow::core::block_context {
namespace {

using testkit::ModelBuilder;
using validation::circles::DependencyEdgeList;
using validation::circles::path_starts_with;

std::vector<std::string> strings(std::initializer_list<const char*> items) {
  return std::vector<std::string>(items.begin(), items.end());
}

TEST(BlockContext, WebPagesExample) {
  const Workspace ws = ModelBuilder()
                           .block("core::api")
                           .imports("web::pages::home", "core::api")
                           .imports("admin::views", "web::pages::home")
                           .imports("admin::views", "web::pages::home")
                           .build();
  const BlockContext context = block_context(ws, RuleConfig{}, "web::pages");
  EXPECT_EQ(context.to_markdown(),
            "# Block context: web::pages\n"
            "\n"
            "- Layer: none (not in any declared layer)\n"
            "- May depend on: nothing\n"
            "- May be depended on by: nothing\n"
            "- Cycle: no cycle involvement\n"
            "\n## Outgoing (1)\n"
            "\n"
            "- core::api (1 reference)\n"
            "\n## Incoming (1)\n"
            "\n"
            "- admin::views (2 references)\n"
            "\n## Blast radius (1 transitive dependents)\n"
            "\n"
            "- admin::views\n");
  EXPECT_EQ(codec::write_json_pretty(context), R"({
  "node": "web::pages",
  "layer": null,
  "allowed_dependencies": [],
  "allowed_dependents": [],
  "outgoing": [
    {
      "counterpart": "core::api",
      "reference_count": 1
    }
  ],
  "incoming": [
    {
      "counterpart": "admin::views",
      "reference_count": 2
    }
  ],
  "transitive_dependents": [
    "admin::views"
  ],
  "in_cycle": false
})");
}

// A using names a namespace: the block of a C# file is used by what uses
// the namespace holding it, not by what uses the namespaces below it.
TEST(BlockContext, CSharpFileIsUsedThroughItsNamespace) {
  for (const Language language : {Language::CSharp, Language::Java}) {
    const Workspace ws = ModelBuilder(language)
                             .block("App::Shop::Orders::OrderService", BuildingBlockKind::Class)
                             .block("App::Shop::Orders::Sub::Line", BuildingBlockKind::Class)
                             .block("Web::Web::Pages::Home", BuildingBlockKind::Class)
                             .block("Web::Web::Pages::Admin", BuildingBlockKind::Class)
                             .imports("Web::Web::Pages::Home", "App::Shop::Orders")
                             .imports("Web::Web::Pages::Admin", "App::Shop::Orders::Sub")
                             .imports("App::Shop::Orders::OrderService", "Web::Web::Pages")
                             .build();
    const BlockContext context = block_context(ws, RuleConfig{}, "App::Shop::Orders::OrderService");
    // The blast radius runs through the block holding the file in both: a
    // Java import of the package (on demand) reaches its classes too.
    EXPECT_EQ(context.transitive_dependents, strings({"Web::Web::Pages::Home"}));
    if (language == Language::CSharp) {
      EXPECT_EQ(context.incoming, (std::vector<EdgeSummary>{{"Web::Web::Pages::Home", 1}}));
      EXPECT_TRUE(context.in_cycle);
    } else {
      EXPECT_TRUE(context.incoming.empty());
    }
  }
}

TEST(BlockContext, NodeWithoutDependencies) {
  const Workspace ws = ModelBuilder().imports("a::x", "b::y").block("b::y").build();
  const BlockContext context = block_context(ws, RuleConfig{}, "lonely::node");
  EXPECT_EQ(context.to_markdown(),
            "# Block context: lonely::node\n"
            "\n"
            "- Layer: none (not in any declared layer)\n"
            "- May depend on: nothing\n"
            "- May be depended on by: nothing\n"
            "- Cycle: no cycle involvement\n"
            "\n## Outgoing (0)\n"
            "\n## Incoming (0)\n"
            "\n## Blast radius (0 transitive dependents)\n"
            "\nNothing depends on this block.\n");
  EXPECT_EQ(codec::write_json_pretty(context), R"({
  "node": "lonely::node",
  "layer": null,
  "allowed_dependencies": [],
  "allowed_dependents": [],
  "outgoing": [],
  "incoming": [],
  "transitive_dependents": [],
  "in_cycle": false
})");
}

TEST(BlockContext, LayerAndAllowedEdges) {
  RuleConfig config;
  config.layers = {Layer{"ui", std::nullopt, {{"app", "ui"}}}, Layer{"domain", std::nullopt, {{"app", "domain"}}}};
  config.rules = {DependencyRule{{"ui", std::nullopt}, {"domain", std::nullopt}, std::nullopt},
                  DependencyRule{{std::nullopt, SegmentList{"tests"}}, {"ui", std::nullopt}, std::nullopt}};
  const BlockContext context = block_context(Workspace{}, config, "app::ui::views");
  EXPECT_EQ(context.layer, "ui");
  EXPECT_EQ(context.to_markdown(),
            "# Block context: app::ui::views\n"
            "\n"
            "- Layer: ui\n"
            "- May depend on:\n"
            "  - domain (ui → domain)\n"
            "- May be depended on by:\n"
            "  - tests (tests → ui)\n"
            "- Cycle: no cycle involvement\n"
            "\n## Outgoing (0)\n"
            "\n## Incoming (0)\n"
            "\n## Blast radius (0 transitive dependents)\n"
            "\nNothing depends on this block.\n");
}

TEST(BlockContext, CountsAreSortedByCountThenPath) {
  const Workspace ws = ModelBuilder()
                           .block("core::api")
                           .block("core::db")
                           .block("core::cache")
                           .imports("web::a", "core::db")
                           .imports("web::a", "core::api")
                           .imports("web::b", "core::api")
                           .imports("web::a::deep", "core::api")
                           .imports("web::b", "core::cache")
                           .build();
  const BlockContext context = block_context(ws, RuleConfig{}, "web");
  EXPECT_EQ(context.outgoing,
            (std::vector<EdgeSummary>{{"core::api", 3}, {"core::cache", 1}, {"core::db", 1}}));
}

// What lies inside the node: itself, everything below it, and package names
// that differ only in "-" and "_".
// A package depends on another as a whole: a → b::other and b::uses → c
// make a a dependent of c, though no file of a reaches c.
TEST(BlockContext, APackagesBlastRadiusHoldsThePackagesItIsReachableFrom) {
  const Workspace ws = ModelBuilder().imports("a::x", "b::other").imports("b::uses", "c::api").block("c::api").build();
  EXPECT_EQ(block_context(ws, RuleConfig{}, "c").transitive_dependents, strings({"a", "b", "b::uses"}));
  // A module's stays the file graph's.
  EXPECT_EQ(block_context(ws, RuleConfig{}, "c::api").transitive_dependents, strings({"b::uses"}));
}

// Packages named `a-b` and `a_b` are two nodes; a reference spelt the other
// way names the one package that has neither spelling as written.
TEST(BlockContext, PackagesSpeltWithDashAndUnderscoreAreTwo) {
  const Workspace ws =
      ModelBuilder().imports("x::m", "a-b::m").imports("y::m", "a_b::m").block("a-b::m").block("a_b::m").build();
  const BlockContext dashed = block_context(ws, RuleConfig{}, "a-b");
  EXPECT_EQ(dashed.incoming, (std::vector<EdgeSummary>{{"x::m", 1}}));
  EXPECT_EQ(dashed.transitive_dependents, strings({"x", "x::m"}));
  EXPECT_EQ(block_context(ws, RuleConfig{}, "a_b").incoming, (std::vector<EdgeSummary>{{"y::m", 1}}));
}

TEST(BlockContext, EdgesInsideTheNodeCountNeitherWay) {
  const Workspace ws = ModelBuilder()
                           .block("my-lib::b")
                           .imports("my-lib::a", "my-lib::b")   // within the package
                           .imports("my-lib::a", "my_lib::b")   // spelt differently, still within
                           .imports("app::main", "my_lib::b")   // crosses the border
                           .imports("my-lib::b", "app::main")
                           .build();
  const BlockContext context = block_context(ws, RuleConfig{}, "my-lib");
  EXPECT_EQ(context.outgoing, (std::vector<EdgeSummary>{{"app::main", 1}}));
  EXPECT_EQ(context.incoming, (std::vector<EdgeSummary>{{"app::main", 1}}));
  // The package app depends on my-lib as a whole.
  EXPECT_EQ(context.transitive_dependents, strings({"app", "app::main"}));
  // check-circles joins packages by the exact name a reference writes, so
  // app → my_lib closes no circle it reports, and context agrees.
  EXPECT_FALSE(context.in_cycle);

  const BlockContext module = block_context(ws, RuleConfig{}, "my_lib::b");
  EXPECT_EQ(module.incoming, (std::vector<EdgeSummary>{{"my-lib::a", 2}, {"app::main", 1}}));
}

TEST(BlockContext, ChainGivesDirectAndTransitiveDependents) {
  const Workspace ws = ModelBuilder().block("c::z").imports("a::x", "b::y").imports("b::y", "c::z").build();
  const BlockContext context = block_context(ws, RuleConfig{}, "c::z");
  EXPECT_EQ(context.incoming, (std::vector<EdgeSummary>{{"b::y", 1}}));
  EXPECT_EQ(context.transitive_dependents, strings({"a::x", "b::y"}));
  EXPECT_FALSE(context.in_cycle);
}

// Imports name the block holding a file (a folder, a package), not the
// file: a → b → c reaches c's dependents through b's file and the block that
// names it, and through an import of the whole package; a folder's parent
// is no holder of its code.
TEST(BlockContext, BlastRadiusRunsThroughTheBlocksHoldingAFile) {
  const Workspace ws = ModelBuilder(Language::Go)
                           .block("m::c")
                           .imports("m::a::a_go", "m::b")
                           .imports("m::b::b_go", "m::c")
                           .imports("m::e::e_go", "m::c::sub")
                           .imports("app::main_go", "m")
                           .imports("m::p::p_go", "m::a")
                           .imports("m::q::q_go", "m::a::a_go")
                           .build();
  EXPECT_EQ(block_context(ws, RuleConfig{}, "m::c").transitive_dependents,
            strings({"app::main_go", "m::a::a_go", "m::b::b_go", "m::e::e_go", "m::p::p_go", "m::q::q_go"}));
  // The folder m::c::sub is a package of its own: what imports m::c is no
  // dependent of it.
  EXPECT_EQ(block_context(ws, RuleConfig{}, "m::c::sub").transitive_dependents,
            strings({"app::main_go", "m::e::e_go"}));
  // A file's own dependents include what imports its folder.
  EXPECT_EQ(block_context(ws, RuleConfig{}, "m::a::a_go").transitive_dependents,
            strings({"app::main_go", "m::p::p_go", "m::q::q_go"}));
}

// A node is in a cycle exactly when check-circles lists it: as a member of
// a circle, or inside a member holding an end of a dependency the circle is
// made of.
TEST(BlockContext, CycleInvolvementIsWhatCheckCirclesLists) {
  struct Case {
    const char* node;
    std::vector<std::pair<const char*, const char*>> imports;
    bool in_cycle;
  };
  const Case cases[] = {
      // Packages a and b in a loop: both listed, and a module of a holding the reference into b.
      {"a", {{"a::x", "b::y"}, {"b::y", "a::x::inner"}}, true},
      {"a::x", {{"a::x", "b::y"}, {"b::y", "a::x::inner"}}, true},
      {"a::w", {{"a::x", "b::y"}, {"b::y", "a::x::inner"}, {"a::w", "c::z"}}, false},
      // A tangle of modules at level 1, and a file of a member carrying it.
      {"p::a", {{"p::a::x", "p::b::y"}, {"p::b::y", "p::a::x"}}, true},
      {"p::a::x", {{"p::a::x", "p::b::y"}, {"p::b::y", "p::a::x"}}, true},
      {"p_::a::x", {{"p-::a::x", "p-::b::y"}, {"p-::b::y", "p-::a::x"}}, true},  // "-" and "_" alike
      {"p::a::z", {{"p::a::x", "p::b::y"}, {"p::b::y", "p::a::x"}, {"p::a::z", "p::b::y"}}, true},
      {"p::a::z", {{"p::a::x", "p::b::y"}, {"p::b::y", "p::a::x"}, {"p::a::z", "p::c"}}, false},
      // The package holding a tangle of its modules is no member of it.
      {"p", {{"p::a", "p::b"}, {"p::b", "p::a"}}, false},
      // A module importing the block that holds it closes no loop check-circles reports.
      {"a::m::x", {{"a::m::x", "a::m"}}, false},
      {"a::x", {{"a::x", "b::y"}, {"b::y", "c::z"}, {"c::z", "b::y"}}, false},  // a loop elsewhere
      {"a::x", {{"b::y", "a::x"}}, false},
  };
  for (const Case& c : cases) {
    ModelBuilder builder;
    for (const auto& [from, to] : c.imports) builder.block(to).imports(from, to);
    EXPECT_EQ(block_context(builder.build(), RuleConfig{}, c.node).in_cycle, c.in_cycle) << c.node;
  }
}

// A reference from test code compiled on its own closes no loop between
// packages, but is still one of the node's dependents.
TEST(BlockContext, TestOnlyReferencesCountButCloseNoLoop) {
  DependencyReference back = testkit::ref_to("a::x");
  back.test_only = true;
  const Workspace ws = ModelBuilder().imports("a::x", "b::y").uses("b::y", back).build();
  const BlockContext context = block_context(ws, RuleConfig{}, "a::x");
  EXPECT_FALSE(context.in_cycle);
  ASSERT_EQ(context.incoming.size(), 1u);
  EXPECT_EQ(context.incoming[0].counterpart, "b::y");
  EXPECT_EQ(context.transitive_dependents, strings({"b::y"}));
}

// ---- The indexed searches against a plain reading of the definitions --------

// Whether the path's segments begin with the prefix's, byte for byte:
// packages `web-app` and `web_app` are two.
bool exactly_inside(std::string_view path, std::string_view prefix) {
  const std::vector<std::string_view> a = support::text::split(path, "::");
  const std::vector<std::string_view> b = support::text::split(prefix, "::");
  return b.size() <= a.size() && std::equal(b.begin(), b.end(), a.begin());
}

BlockContext plain_block_context(const Workspace& workspace, std::string_view node) {
  DependencyEdgeList edges = validation::circles::build_dependency_edges(workspace);
  // A target's package as the package spells its name ("-" and "_" alike
  // only where no package has the name as written).
  const auto spelt = [&](std::string path) {
    const std::string head = path.substr(0, path.find("::"));
    std::optional<std::string> alike;
    for (const BuildingBlock* package : workspace.packages()) {
      if (package->name == head) return path;
      if (!alike && normalize_package_name(package->name) == normalize_package_name(head)) alike = package->name;
    }
    return alike ? *alike + path.substr(head.size()) : path;
  };
  for (auto& [source, target] : edges) target = spelt(target);
  const std::string spelt_node = spelt(std::string(node));
  node = spelt_node;
  BlockContext context;
  std::map<std::string, std::uint64_t> out_counts;
  std::map<std::string, std::uint64_t> in_counts;
  for (const auto& [source, target] : edges) {
    const bool source_inside = exactly_inside(source, node);
    const bool target_inside = exactly_inside(target, node);
    if (source_inside && !target_inside) ++out_counts[target];
    if (!source_inside && target_inside) ++in_counts[source];
  }
  context.outgoing = sort_summaries(ReferenceCounts(out_counts.begin(), out_counts.end()));
  context.incoming = sort_summaries(ReferenceCounts(in_counts.begin(), in_counts.end()));

  if (!edges.empty()) {
    // What imports a path's code: the path and what lies inside it, and,
    // for a path holding imports itself, the block holding it and its
    // package.
    const auto same = [](std::string_view a, std::string_view b) {
      return exactly_inside(a, b) && exactly_inside(b, a);
    };
    const auto holders = [](const std::string& path) {
      std::vector<std::string> out;
      std::vector<std::string> segments;
      for (std::string_view piece : support::text::split(path, "::")) segments.emplace_back(piece);
      if (segments.size() < 2) return out;
      out.push_back(support::text::join(std::vector<std::string>(segments.begin(), segments.end() - 1), "::"));
      if (segments.size() > 2) out.push_back(segments.front());
      return out;
    };
    std::set<std::string> reached;
    std::deque<std::pair<std::string, bool>> queue{{std::string(node), false}};
    while (!queue.empty()) {
      const auto [current, reached_as_source] = queue.front();
      queue.pop_front();
      bool holds_imports = reached_as_source;
      for (const auto& [source, target] : edges) holds_imports = holds_imports || same(source, current);
      std::vector<std::string> names{current};
      if (holds_imports) {
        for (std::string& holder : holders(current)) names.push_back(std::move(holder));
      }
      for (const auto& [source, target] : edges) {
        const bool names_it = exactly_inside(target, current) ||
                              (holds_imports && std::any_of(names.begin() + 1, names.end(),
                                                            [&](const std::string& h) { return same(target, h); }));
        if (names_it && reached.insert(source).second) queue.push_back({source, true});
      }
    }
    // A package's dependents are also the packages it is reachable from.
    if (node.find("::") == std::string_view::npos) {
      const auto package_of = [](const std::string& path) { return path.substr(0, path.find("::")); };
      std::set<std::string> packages{std::string(node)};
      for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [source, target] : edges) {
          if (packages.contains(package_of(target)) && packages.insert(package_of(source)).second) grew = true;
        }
      }
      reached.insert(packages.begin(), packages.end());
    }
    for (const std::string& path : reached) {
      if (!exactly_inside(path, node)) context.transitive_dependents.push_back(path);
    }

  }
  return context;
}

TEST(BlockContext, AgreesWithThePlainSearchesOnRandomWorkspaces) {
  const std::vector<std::string> packages = {"p", "q", "web-app", "web_app", "x"};
  // Odd bytes and colons too: the index orders paths by an encoding of their
  // segments that must not mistake them for separators.
  const std::vector<std::string> modules = {"a",   "b",   "a::b", "a::c", "b::a", "a-b",  "a_b",
                                            "c::d::e", "",  "x:",   "x:::y", "\x01", std::string("\0z", 2)};
  std::mt19937 random(11);
  auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  int dependents = 0;
  for (int round = 0; round < 2000; ++round) {
    ModelBuilder builder;
    std::vector<std::string> nodes;
    const int references = 1 + static_cast<int>(random() % 14);
    for (int i = 0; i < references; ++i) {
      const std::string source = pick(packages) + "::" + pick(modules);
      const std::string target = pick(packages) + (random() % 4 ? "::" + pick(modules) : "");
      builder.imports(source, target);
      nodes.push_back(source);
      nodes.push_back(target);
    }
    nodes.push_back(pick(packages));
    nodes.push_back("nowhere::at::all");
    const Workspace ws = builder.build();
    for (int query = 0; query < 4; ++query) {
      const std::string node = pick(nodes);
      const BlockContext expected = plain_block_context(ws, node);
      const BlockContext actual = block_context(ws, RuleConfig{}, node);
      ASSERT_EQ(actual.outgoing, expected.outgoing) << "round " << round << ": " << node;
      ASSERT_EQ(actual.incoming, expected.incoming) << "round " << round << ": " << node;
      ASSERT_EQ(actual.transitive_dependents, expected.transitive_dependents) << "round " << round << ": " << node;
      dependents += !expected.transitive_dependents.empty();
    }
  }
  // Both searches, not only their empty answers, were compared.
  EXPECT_GT(dependents, 1000);
}

// Every member of every circle check-circles finds is in a cycle, and a node
// inside no member is not.
TEST(BlockContext, InCycleAgreesWithCheckCirclesOnRandomWorkspaces) {
  const std::vector<std::string> packages = {"p", "q", "web-app", "web_app"};
  const std::vector<std::string> modules = {"a", "b", "a::b", "a::c", "b::a", "c::d::e", "a::b::c"};
  std::mt19937 random(7);
  auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  int members = 0;
  for (int round = 0; round < 300; ++round) {
    ModelBuilder builder;
    std::vector<std::string> nodes;
    for (int i = 0, n = 2 + static_cast<int>(random() % 10); i < n; ++i) {
      const std::string source = pick(packages) + "::" + pick(modules);
      const std::string target = pick(packages) + (random() % 4 ? "::" + pick(modules) : "");
      builder.imports(source, target);
      nodes.push_back(source);
      nodes.push_back(target);
    }
    const Workspace ws = builder.build();
    const validation::circles::CircleValidationResult found = validation::circles::find_circular_deps(ws);
    for (const auto& circle : found.circles) {
      for (const std::string& member : circle.members) {
        ASSERT_TRUE(block_context(ws, RuleConfig{}, member).in_cycle) << "round " << round << ": " << member;
        ++members;
      }
    }
    for (const std::string& node : nodes) {
      const bool inside = std::any_of(found.circles.begin(), found.circles.end(), [&](const auto& circle) {
        return std::any_of(circle.members.begin(), circle.members.end(),
                           [&](const std::string& m) { return path_starts_with(node, m); });
      });
      if (!inside) {
        ASSERT_FALSE(block_context(ws, RuleConfig{}, node).in_cycle) << "round " << round << ": " << node;
      }
    }
  }
  EXPECT_GT(members, 200);
}

}  // namespace
}  // namespace quillbarrow::core::block_context
