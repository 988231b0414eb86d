/*
 * Checks the summary on small workspaces from ModelBuilder, with line counts set afterwards
 * through block_at, comparing Markdown and JSON text exactly. Helpers flatten module names and
 * edges to strings so whole lists compare in one expectation.
 */
#include "core/architecture_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "codec/codec.h"
#include "core/architecture_view_json.h"
#include "support/text.h"
#include "testkit/model_builder.h"

namespace quillbarrow::core::architecture_view {
namespace {

using testkit::ModelBuilder;
using testkit::ref;
using ::testing::ElementsAre;

// The block at a node path ("pkg::api::rest"), searched below the packages.
BuildingBlock& block_at(Workspace& workspace, std::string_view node_path) {
  // Walks segment by segment from the roots; among siblings with the same name the last one wins,
  // and a missing segment throws.
  const std::vector<std::string_view> segments = support::text::split(node_path, "::");
  std::vector<BuildingBlock>* level = &workspace.roots;
  BuildingBlock* found = nullptr;
  for (std::string_view segment : segments) {
    found = nullptr;
    for (BuildingBlock& block : *level) {
      if (block.name == segment) found = &block;
    }
    if (found == nullptr) throw std::runtime_error("no block " + std::string(node_path));
    level = &found->children;
  }
  return *found;
}

// Takes paths before description, unlike Layer's field order, so the description can default to
// absent.
Layer layer(std::string name, std::vector<SegmentList> paths, std::optional<std::string> description = {}) {
  return Layer{std::move(name), std::move(description), std::move(paths)};
}

std::vector<std::string> module_names(const PackageSummary& package) {
  std::vector<std::string> names;
  for (const ModuleView& module : package.modules) names.push_back(module.name);
  return names;
}

// Edges print as "from > to" so expected lists read as plain strings.
std::vector<std::string> edge_texts(const std::vector<ModuleEdge>& edges) {
  std::vector<std::string> texts;
  for (const ModuleEdge& edge : edges) texts.push_back(edge.from + " > " + edge.to);
  return texts;
}

std::vector<std::string> edge_texts(const std::vector<PackageEdge>& edges) {
  std::vector<std::string> texts;
  for (const PackageEdge& edge : edges) texts.push_back(edge.from + " > " + edge.to);
  return texts;
}

TEST(ArchitectureView, WorkedExampleMarkdown) {
  // The workspace has app with module ui, and core; only app gets a count, so core's line has no
  // parentheses and ui is listed bare at depth 1. The import crosses packages, so it shows as app
  // → core and makes no module edge.
  Workspace workspace = ModelBuilder().imports("app::ui", "core").block("core").build();
  block_at(workspace, "app").loc = 120;
  RuleConfig config;
  config.layers = {layer("Apps", {{"app"}})};

  const ArchitectureView view = ArchitectureView::summarize_with_depth(workspace, config, 1);
  EXPECT_EQ(view.to_markdown(),
            "# Architecture\n"
            "\n## Layers\n"
            "- **Apps**\n"
            "  - app\n"
            "\n## Packages\n"
            "- app (Apps, 120 LOC)\n"
            "  - ui\n"
            "- core\n"
            "\n## Package dependencies\n"
            "- app → core\n");
}

TEST(ArchitectureView, ModuleTreeAndEdgesFollowTheDepth) {
  Workspace workspace = ModelBuilder()
                            .block("svc::api::rest::handlers")
                            .block("svc::api::rest::models")
                            .block("svc::api::db::pool")
                            .block("svc::cli")
                            .block("web::x")
                            .imports("svc::api::rest::handlers", "svc::api::rest::models")
                            .imports("svc::api::rest::handlers", "svc::api::db::pool")
                            .imports("svc::api::rest", "svc::api::db")
                            .imports("svc::api::db::pool", "svc::api::missing")  // no such module
                            .imports("svc::api::db", "svc::api::db::pool::conn")  // below a scanned one
                            .imports("svc::cli", "svc::api::rest::handlers")
                            .imports("svc::cli", "web::x")
                            .build();
  // rest's count shows from depth 2 on; handlers' only from depth 3, and the Markdown below is at
  // depth 2.
  block_at(workspace, "svc::api::rest").loc = 40;
  block_at(workspace, "svc::api::rest::handlers").loc = 30;

  // Byte order with each module before its sub-modules, as the map keeps them.
  const std::vector<std::string> all_modules = {
      "api", "api::db", "api::db::pool", "api::rest", "api::rest::handlers", "api::rest::models", "cli"};
  struct Case {
    std::uint8_t depth;
    std::vector<std::string> modules;
    std::vector<std::string> edges;
  };
  // Depth 1: every api-internal edge collapses to api → api and is dropped, leaving cli → api.
  // Depth 2: handlers → models folds into api::rest and is dropped, handlers → pool merges with
  // rest → db. Depth 3: db → conn cuts to the scanned api::db::pool. api::missing is dropped at
  // every depth.
  const Case cases[] = {
      {0, {}, {}},
      {1, {"api", "cli"}, {"cli > api"}},
      {2, {"api", "api::db", "api::rest", "cli"}, {"api::rest > api::db", "cli > api::rest"}},
      {3,
       all_modules,
       {"api::db > api::db::pool", "api::rest > api::db", "api::rest::handlers > api::db::pool",
        "api::rest::handlers > api::rest::models", "cli > api::rest::handlers"}},
      // Deeper than the tree: the target below a scanned module names nothing.
      {9,
       all_modules,
       {"api::rest > api::db", "api::rest::handlers > api::db::pool", "api::rest::handlers > api::rest::models",
        "cli > api::rest::handlers"}},
  };
  for (const Case& c : cases) {
    const ArchitectureView view = ArchitectureView::summarize_with_depth(workspace, RuleConfig{}, c.depth);
    // svc sorts before web, so packages[0] is svc.
    ASSERT_EQ(view.packages.size(), 2U);
    EXPECT_EQ(module_names(view.packages[0]), c.modules) << int(c.depth);
    EXPECT_EQ(edge_texts(view.packages[0].module_edges), c.edges) << int(c.depth);
    // Package edges do not depend on the depth.
    EXPECT_THAT(edge_texts(view.package_edges), ElementsAre("svc > web")) << int(c.depth);
  }

  // Modules deeper than 2 disappear, rest shows its 40, and cli → web::x appears only as the
  // package edge svc → web.
  const ArchitectureView view = ArchitectureView::summarize_with_depth(workspace, RuleConfig{}, 2);
  EXPECT_EQ(view.package_sections_markdown(),
            "\n## Packages\n"
            "- svc\n"
            "  - api\n"
            "    - db\n"
            "    - rest (40 LOC)\n"
            "  - cli\n"
            "- web\n"
            "  - x\n"
            "\n## Package dependencies\n"
            "- svc → web\n"
            "\n## Module dependencies\n"
            "- svc: api::rest → api::db\n"
            "- svc: cli → api::rest\n");
  // At depth 0 no module lines and no module section remain.
  const ArchitectureView flat = ArchitectureView::summarize_with_depth(workspace, RuleConfig{}, 0);
  EXPECT_EQ(flat.package_sections_markdown(), "\n## Packages\n- svc\n- web\n\n## Package dependencies\n- svc → web\n");
}

TEST(ArchitectureView, PackagesSortByBytesAndLayersMatchOneSegmentPathsExactly) {
  // Byte order puts "Alpha" before "alpha" before "app".
  const Workspace workspace = ModelBuilder().block("zeta").block("alpha").block("Alpha").block("app").build();
  RuleConfig config;
  // ["app", "ui"] has two segments and matches nothing, "ALPHA" misses "Alpha", and the repeated
  // zeta is listed once; zeta also sits in Other but reports Base, the earlier layer.
  config.layers = {
      layer("Base", {{"zeta"}, {"app", "ui"}, {"Alpha"}, {"zeta"}, {"ALPHA"}}, "the ground"),
      layer("Other", {{"zeta"}, {"alpha"}}),
      layer("Empty", {}),
  };
  const ArchitectureView view = ArchitectureView::summarize_with_depth(workspace, config, 0);

  std::vector<std::string> names;
  for (const PackageSummary& package : view.packages) names.push_back(package.name + "=" + package.layer.value_or("-"));
  EXPECT_THAT(names, ElementsAre("Alpha=Base", "alpha=Other", "app=-", "zeta=Base"));
  EXPECT_EQ(view.layers,
            (std::vector<LayerView>{{"Base", "the ground", {"Alpha", "zeta"}},
                                    {"Other", std::nullopt, {"alpha", "zeta"}},
                                    {"Empty", std::nullopt, {}}}));
  // A layer without packages prints only its title line.
  EXPECT_EQ(view.config_sections_markdown(),
            "\n## Layers\n"
            "- **Base** — the ground\n"
            "  - Alpha, zeta\n"
            "- **Other**\n"
            "  - alpha, zeta\n"
            "- **Empty**\n");
}

TEST(ArchitectureView, RuleLabels) {
  RuleConfig config;
  // The layer label wins over the also-set workspace path.
  DependencyRule layer_to_path;
  layer_to_path.from.layer = "Apps";
  layer_to_path.from.workspace_path = SegmentList{"ignored"};
  layer_to_path.to.workspace_path = SegmentList{"shared", "util"};
  layer_to_path.description = "apps use utilities";
  // No layer or path gives "*" on the from side; an empty path gives an empty label, printed as "*
  // → " with a trailing space.
  DependencyRule neither_to_empty;
  neither_to_empty.to.workspace_path = SegmentList{};
  config.rules = {layer_to_path, neither_to_empty};

  const ArchitectureView view = ArchitectureView::summarize_with_depth(Workspace{}, config, 1);
  EXPECT_EQ(view.rules, (std::vector<RuleView>{{"Apps", "shared::util", "apps use utilities"}, {"*", "", std::nullopt}}));
  EXPECT_EQ(view.to_markdown(),
            "# Architecture\n"
            "\n## Allowed dependencies\n"
            "- Apps → shared::util — apps use utilities\n"
            "- * → \n");
  // With no layers, rules or packages only the heading remains.
  EXPECT_EQ(ArchitectureView::summarize_with_depth(Workspace{}, RuleConfig{}, 3).to_markdown(), "# Architecture\n");
}

TEST(CollectPackageEdges, AliasesRepeatsAndWhatNeverCounts) {
  // shared_utils reaches shared-utils and the second web → shared-utils is merged; web::b::deep
  // shows nested blocks count. react names no package and api::x → api::y stays inside api, so
  // neither makes an edge.
  Workspace workspace = ModelBuilder()
                            .uses("web::a", ref("shared_utils", "fmt"))
                            .uses("web::b", ref("shared_utils", std::nullopt))  // same pair again
                            .uses("web::b::deep", ref("api"))
                            .uses("web::b", ref("react"))  // external
                            .uses("api::x", ref("web", "a"))
                            .uses("api::x", ref("api", "y"))  // local
                            .block("shared-utils::fmt")
                            .block("lonely")
                            .build();
  // The package block's own (manifest) dependencies never make an edge.
  block_at(workspace, "lonely").dependencies.push_back(ref("web"));

  // Edges come out sorted by (from, to); lonely has none.
  EXPECT_THAT(edge_texts(collect_package_edges(workspace)),
              ElementsAre("api > web", "web > api", "web > shared-utils"));
}

TEST(ArchitectureView, JsonLeavesOutWhatIsAbsentOrEmpty) {
  // app::ui → app::data is a local import, so there is a module edge but no package edge, and
  // package_edges is written as [].
  Workspace workspace = ModelBuilder().imports("app::ui", "app::data").block("app::data").block("core").build();
  block_at(workspace, "app").loc = 0;  // a present zero is written
  block_at(workspace, "app::ui").loc = 12;
  RuleConfig config;
  // Apps has no description, so that key is left out; Unused has one but no packages, so it writes
  // "packages": [].
  config.layers = {layer("Apps", {{"app"}}), layer("Unused", {}, "nothing here")};
  DependencyRule rule;
  rule.from.layer = "Apps";
  rule.to.workspace_path = SegmentList{"core"};
  config.rules = {rule};

  EXPECT_EQ(codec::write_json_pretty(ArchitectureView::summarize_with_depth(workspace, config, 1)),
            R"({
  "layers": [
    {
      "name": "Apps",
      "packages": [
        "app"
      ]
    },
    {
      "name": "Unused",
      "description": "nothing here",
      "packages": []
    }
  ],
  "rules": [
    {
      "from": "Apps",
      "to": "core"
    }
  ],
  "packages": [
    {
      "name": "app",
      "layer": "Apps",
      "loc": 0,
      "modules": [
        {
          "name": "data"
        },
        {
          "name": "ui",
          "loc": 12
        }
      ],
      "module_edges": [
        {
          "from": "ui",
          "to": "data"
        }
      ]
    },
    {
      "name": "core"
    }
  ],
  "package_edges": []
})");
  // An empty view still writes all four arrays.
  EXPECT_EQ(codec::write_json_pretty(ArchitectureView{}),
            "{\n  \"layers\": [],\n  \"rules\": [],\n  \"packages\": [],\n  \"package_edges\": []\n}");
}

}  // namespace
}  // namespace quillbarrow::core::architecture_view
