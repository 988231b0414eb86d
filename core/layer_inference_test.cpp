/*
 * Tests layer suggestion end to end: workspaces built with the model builder go through
 * suggest_layers, or raw nodes and edges go through infer, and the helpers flatten results into
 * comparable text lines. The cases cover each insufficient-structure reason, levels with sources
 * lifted to the top, cycles and internal rules, module mode, a very long chain, duplicate and
 * dangling edges, and golden Markdown and JSON files.
 */
#include "core/layer_inference.h"

#include <cstdlib>
#include <fstream>

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "codec/codec.h"
#include "core/layer_inference_json.h"
#include "support/text.h"
#include "testkit/model_builder.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::core::layer_inference {
namespace {

using testkit::ModelBuilder;
using testkit::ref;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// "Apps: cli, web" with each member's path joined by "::".
std::vector<std::string> layer_lines(const LayerSuggestionResult::Suggested& result) {
  std::vector<std::string> lines;
  for (const Layer& layer : result.layers) {
    std::vector<std::string> members;
    // A member path ["app", "ui"] becomes "app::ui", so module-mode layers read like their node
    // names.
    for (const SegmentList& path : layer.workspace_paths) members.push_back(support::text::join(path, "::"));
    lines.push_back(layer.name + ": " + support::text::join(members, ", "));
  }
  return lines;
}

std::vector<std::string> rule_lines(const LayerSuggestionResult::Suggested& result) {
  std::vector<std::string> lines;
  // A rule without a description shows as "?", so a missing description appears as a mismatch
  // instead of an error.
  for (const DependencyRule& rule : result.rules) lines.push_back(rule.description.value_or("?"));
  return lines;
}

// "name layer level in/out loc cycle"
std::vector<std::string> evidence_lines(const LayerSuggestionResult::Suggested& result) {
  std::vector<std::string> lines;
  for (const PackageEvidence& e : result.packages) {
    // For example, core at level 0 with two users, no dependencies and 300 lines gives "core Core
    // 0 2/0 300"; an unknown loc prints "-".
    lines.push_back(fmt::format("{} {} {} {}/{} {}{}", e.name, e.layer, e.level, e.fan_in, e.fan_out,
                                e.loc ? std::to_string(*e.loc) : "-", e.in_cycle ? " cycle" : ""));
  }
  return lines;
}

LayerSuggestionResult::Suggested suggested(const LayerSuggestionResult& result) {
  // Throws with the reason so that a test expecting a suggestion fails with a readable message.
  if (result.suggested() == nullptr) throw std::runtime_error("insufficient: " + result.insufficient()->reason);
  return *result.suggested();
}

void set_loc(Workspace& workspace, std::string_view package, std::uint64_t loc) {
  // Every root with that name gets the value; a name that matches no root changes nothing.
  for (BuildingBlock& root : workspace.roots) {
    if (root.name == package) root.loc = loc;
  }
}

TEST(SuggestLayers, Reasons) {
  struct Case {
    const char* name;
    Workspace workspace;
    std::string reason;
  };
  // An empty workspace still reports "only one package". A single package switches to module mode,
  // hence the module wording. A lone package beside a two-package cycle gets a different message
  // from a workspace that is one whole cycle.
  const Case cases[] = {
      {"no package", Workspace{}, "found only one package — layers need at least two"},
      {"one module", ModelBuilder().block("app::main").build(), "found only one module — layers need at least two"},
      {"two unrelated modules", ModelBuilder().block("app::a").block("app::b").build(),
       "no cross-module dependencies found — there is no structure to layer yet"},
      {"two packages in a cycle", ModelBuilder().imports("a::x", "b").imports("b::y", "a").build(),
       "all 2 packages form one mutually-dependent cycle — untangle it first (`check-circles`)"},
      {"a cycle and a loner", ModelBuilder().imports("a::x", "b").imports("b::y", "a").block("c::z").build(),
       "the cross-package dependencies form no acyclic structure to layer"},
  };
  for (const Case& c : cases) {
    const LayerSuggestionResult result = suggest_layers(c.workspace, RuleConfig{});
    ASSERT_NE(result.insufficient(), nullptr) << c.name;
    EXPECT_EQ(result.insufficient()->reason, c.reason) << c.name;
  }
}

TEST(SuggestLayers, ChainGivesOneLayerPerLevelAndRulesOnlyForPresentEdges) {
  // The chain web → api → core gives levels 2, 1 and 0. There is no Apps → Core rule because web
  // does not import core directly.
  const Workspace workspace = ModelBuilder().imports("web::ui", "api").imports("api::rest", "core").block("core::db").build();
  const auto result = suggested(suggest_layers(workspace, RuleConfig{}));
  EXPECT_THAT(layer_lines(result), ElementsAre("Apps: web", "Layer 1: api", "Core: core"));
  EXPECT_THAT(rule_lines(result), ElementsAre("Apps → Layer 1", "Layer 1 → Core"));
  EXPECT_EQ(result.rules[0].from, (DependencySelector{"Apps", std::nullopt}));
  EXPECT_EQ(result.rules[0].to, (DependencySelector{"Layer 1", std::nullopt}));
  EXPECT_THAT(result.cycles, IsEmpty());
  EXPECT_FALSE(result.replaces_existing_layers);
}

TEST(SuggestLayers, SourcesAreLiftedToTheTopAndLonersStayAtTheBottom) {
  Workspace workspace = ModelBuilder()
                            .imports("web::ui", "core")
                            .imports("cli::main", "api")
                            .imports("api::rest", "core")
                            .block("core::db")
                            .block("lonely::x")
                            .build();
  set_loc(workspace, "web", 10);
  set_loc(workspace, "core", 300);
  const auto result = suggested(suggest_layers(workspace, RuleConfig{}));
  // cli reaches level 2 through api. web imports only core, so it would be at level 1, but as a
  // source it is lifted to level 2 and joins Apps. lonely has no edges and stays at level 0.
  EXPECT_THAT(layer_lines(result), ElementsAre("Apps: cli, web", "Layer 1: api", "Core: core, lonely"));
  // Rules are grouped by source layer from the top; Apps → Core exists only because web imports
  // core.
  EXPECT_THAT(rule_lines(result), ElementsAre("Apps → Layer 1", "Apps → Core", "Layer 1 → Core"));
  // Evidence is sorted by name. core has fan-in 2 because web and api both use it.
  EXPECT_THAT(evidence_lines(result), ElementsAre("api Layer 1 1 1/1 -", "cli Apps 2 0/1 -", "core Core 0 2/0 300",
                                                  "lonely Core 0 0/0 -", "web Apps 2 0/1 10"));
}

TEST(SuggestLayers, CycleSharesTheTopLayerAndNeedsNoInternalRule) {
  const Workspace workspace = ModelBuilder()
                                  .imports("a::x", "b")
                                  .imports("b::y", "a")
                                  .imports("a::x", "c")
                                  .imports("b::y", "c")
                                  .imports("a::x", "a::z")  // internal to a
                                  .imports("c::m", "c::n")  // internal to c, whose level has no self-rule
                                  .build();
  const auto result = suggested(suggest_layers(workspace, RuleConfig{}));
  // a and b form one component at level 1 above c, so the top layer, Apps, holds both.
  EXPECT_THAT(layer_lines(result), ElementsAre("Apps: a, b", "Core: c"));
  // Apps → Apps allows the edges inside the cycle and also covers a's internal import. c is alone
  // in Core, which has no self-rule, so it needs a path rule that names c on both sides.
  EXPECT_THAT(rule_lines(result), ElementsAre("Apps → Apps", "Apps → Core", "c internal dependencies allowed"));
  EXPECT_EQ(result.rules[2].from, (DependencySelector{std::nullopt, SegmentList{"c"}}));
  EXPECT_EQ(result.rules[2].to, result.rules[2].from);
  EXPECT_THAT(result.cycles, ElementsAre(ElementsAre("a", "b")));
  EXPECT_THAT(evidence_lines(result),
              ElementsAre("a Apps 1 1/2 - cycle", "b Apps 1 1/2 - cycle", "c Core 0 2/0 -"));
}

TEST(SuggestLayers, ModuleModeLayersTheTopLevelModulesOfTheOnlyPackage) {
  Workspace workspace = ModelBuilder()
                            .uses("app::ui::page", ref("app", "service::orders"))
                            .uses("app::ui", ref("app", "ui::widgets"))       // internal to ui
                            .uses("app::service", ref("app", "model"))        // no "::": the whole path
                            .uses("app::service", ref("app", "missing::x"))   // no such module
                            .uses("app::service", ref("lodash", "fp"))        // another package
                            .uses("app::service", ref("app"))                 // no module path
                            .block("app::model")
                            .build();
  // roots[0] is app and children[0] is its module ui, as the expected loc 42 on app::ui shows.
  workspace.roots[0].children[0].loc = 42;  // app::ui
  // The configuration already has one layer, so the suggestion is marked as replacing the existing
  // layers.
  const auto result = suggested(suggest_layers(workspace, RuleConfig{{Layer{"Old", {}, {}}}, {}, {}}));
  // Only ui → service and service → model become edges. The missing module, the other package and
  // the reference without a path add nothing, and ui's use of itself becomes an internal rule.
  EXPECT_THAT(layer_lines(result), ElementsAre("Apps: app::ui", "Layer 1: app::service", "Core: app::model"));
  EXPECT_EQ(result.layers[0].workspace_paths, (std::vector<SegmentList>{{"app", "ui"}}));
  EXPECT_THAT(rule_lines(result),
              ElementsAre("Apps → Layer 1", "Layer 1 → Core", "app::ui internal dependencies allowed"));
  EXPECT_EQ(result.rules[2].from.workspace_path, (SegmentList{"app", "ui"}));
  EXPECT_THAT(evidence_lines(result), ElementsAre("app::model Core 0 1/0 -", "app::service Layer 1 1 1/1 -",
                                                  "app::ui Apps 2 0/1 42"));
  EXPECT_TRUE(result.replaces_existing_layers);
}

TEST(Infer, LongChainNeedsNoDeepRecursion) {
  // Each node depends on the one before it, so a recursive level computation would nest 100000
  // calls deep here.
  constexpr std::size_t kNodes = 100000;
  std::vector<GraphNode> nodes;
  std::vector<GraphEdge> edges;
  for (std::size_t i = 0; i < kNodes; ++i) {
    nodes.push_back(GraphNode{std::nullopt, fmt::format("n{:06}", i), {fmt::format("n{:06}", i)}, false});
    if (i > 0) edges.emplace_back(fmt::format("n{:06}", i), fmt::format("n{:06}", i - 1));
  }
  const auto result = suggested(infer(std::move(nodes), std::move(edges), "package", 0));
  ASSERT_EQ(result.layers.size(), kNodes);
  EXPECT_EQ(result.layers.front().name, "Apps");
  // The levels run from 0 to 99999, so the second layer from the top is level 99998.
  EXPECT_EQ(result.layers[1].name, fmt::format("Layer {}", kNodes - 2));
  EXPECT_EQ(result.layers.back().workspace_paths, (std::vector<SegmentList>{{"n000000"}}));
  // The zero-padded names sort like their indices, so the last entry is n099999, the top of the
  // chain.
  EXPECT_EQ(result.packages.back().level, kNodes - 1);
}

TEST(Infer, EdgesAreASetAndEdgesToUnknownNodesAreIgnored) {
  std::vector<GraphNode> nodes = {{std::nullopt, "a", {"a"}, false}, {std::nullopt, "b", {"b"}, false}};
  // The duplicate a → b counts once and a → ghost is dropped, so a has fan-out 1.
  const auto result = suggested(infer(nodes, {{"a", "b"}, {"a", "b"}, {"a", "ghost"}}, "package", 0));
  EXPECT_THAT(evidence_lines(result), ElementsAre("a Apps 1 0/1 -", "b Core 0 1/0 -"));
  // With its only edge dropped, no dependency remains, and unit supplies "package" in the reason.
  EXPECT_EQ(infer(nodes, {{"ghost", "a"}}, "package", 0).insufficient()->reason,
            "no cross-package dependencies found — there is no structure to layer yet");
}

// Markdown and JSON of three results against files under core/testdata.
// Set QB_UPDATE_GOLDEN=1 to rewrite them after a deliberate change.
TEST(LayerSuggestionResult, MarkdownAndJsonMatchTheGoldenFiles) {
  // This case adds api's internal import to the lifting case, so the golden files also carry an
  // internal rule.
  Workspace lifted = ModelBuilder()
                         .imports("web::ui", "core")
                         .imports("cli::main", "api")
                         .imports("api::rest", "core")
                         .imports("api::rest", "api::db")
                         .block("core::db")
                         .block("lonely::x")
                         .build();
  set_loc(lifted, "web", 10);
  set_loc(lifted, "core", 300);
  const Workspace cycle = ModelBuilder()
                              .imports("a::x", "b")
                              .imports("b::y", "a")
                              .imports("a::x", "c")
                              .imports("b::y", "c")
                              .block("c::m")
                              .build();
  // The existing layer makes the cycle case write replaces_existing_layers as true.
  const RuleConfig with_layers{{Layer{"Old", {}, {{"a"}}}}, {}, {}};
  struct Case {
    const char* name;
    LayerSuggestionResult result;
  };
  const Case cases[] = {
      {"lifted", suggest_layers(lifted, RuleConfig{})},
      {"cycle", suggest_layers(cycle, with_layers)},
      {"insufficient", suggest_layers(Workspace{}, RuleConfig{})},
  };
  const bool update = std::getenv("QB_UPDATE_GOLDEN") != nullptr;
  for (const Case& c : cases) {
    const std::string markdown = c.result.to_markdown();
    const std::string json = codec::write_json_pretty(c.result) + "\n";
    const std::filesystem::path base = testkit::source_path("core/testdata/layer_suggestion") / c.name;
    if (update) {
      // Binary mode writes the strings byte for byte, so the line ends compare equal on every
      // platform.
      std::ofstream(base.string() + ".md", std::ios::binary) << markdown;
      std::ofstream(base.string() + ".json", std::ios::binary) << json;
    }
    // The files are read after any rewrite, so in update mode these comparisons pass by
    // construction.
    EXPECT_EQ(markdown, testkit::read_file(base.string() + ".md")) << c.name;
    EXPECT_EQ(json, testkit::read_file(base.string() + ".json")) << c.name;
  }
}

}  // namespace
}  // namespace quillbarrow::core::layer_inference
