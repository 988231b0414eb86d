/*
 * Tests the architecture and suggest-layers entry points on workspaces built in memory with
 * ModelBuilder or written to a temporary folder. They check four things: grouped workspaces are
 * summarised group by group against each group's own rules; ungrouped ones take the flat
 * configuration chosen by language and cap the depth; suggestions flag only top-level layers as
 * replaced; and load or scan errors reach the caller unchanged. Log output is captured wherever a
 * test scans from disk.
 */
#include "analysis/architecture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "analysis/fixture_testing.h"
#include "codec/codec.h"
#include "core/architecture_view_json.h"
#include "support/log.h"
#include "testkit/model_builder.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::analysis::architecture {
namespace {

using core::Language;
using testing::write_js_package;
using testkit::ModelBuilder;
using testkit::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The second Layer field is left empty, because these tests set only a name and workspace paths.
core::Layer layer(std::string name, std::vector<core::SegmentList> paths) {
  return core::Layer{std::move(name), std::nullopt, std::move(paths)};
}

std::vector<std::string> module_names(const core::architecture_view::PackageSummary& package) {
  std::vector<std::string> names;
  for (const auto& module : package.modules) names.push_back(module.name);
  return names;
}

TEST(Architecture, GroupsAreSummarisedAloneWithTheRulesTheyAreCheckedAgainst) {
  // There are three groups: "rust" and "csharp" have config sections, "apps/web" has none, and the
  // csharp group imports engine from the rust group.
  ScanContext scanned{ModelBuilder(Language::Rust)
                          .group("rust")
                          .imports("engine::core", "shared_utils")
                          .block("shared-utils::fmt")
                          .group("csharp")
                          .imports("Web::Pages", "engine")  // across groups
                          .group("apps/web")
                          .block("site::main")
                          .build(),
                      config::ConfigFile{}};
  scanned.config->layers = {layer("Top", {{"site"}})};
  scanned.config->workspaces["rust"].layers = {layer("Engine", {{"engine"}})};
  scanned.config->workspaces["csharp"].layers = {layer("Front", {{"Web"}})};

  const ArchitectureReport report = architecture_of(scanned, std::nullopt, 1);
  // The C# section lists no package dependencies even though csharp imports engine, because its
  // group workspace holds only its own packages; that cross-group edge shows up only in the whole
  // view checked below.
  EXPECT_EQ(report.markdown,
            "# Architecture\n"
            "\n# Workspace: Rust\n"
            "\n## Layers\n"
            "- **Engine**\n"
            "  - engine\n"
            "\n## Packages\n"
            "- engine (Engine)\n"
            "  - core\n"
            "- shared-utils\n"
            "  - fmt\n"
            "\n## Package dependencies\n"
            "- engine → shared-utils\n"
            "\n# Workspace: C#\n"
            "\n## Layers\n"
            "- **Front**\n"
            "  - Web\n"
            "\n## Packages\n"
            "- Web (Front)\n"
            "  - Pages\n"
            // No section of its own: the top level's rules.
            "\n# Workspace: apps/web\n"
            "\n## Layers\n"
            "- **Top**\n"
            "  - site\n"
            "\n## Packages\n"
            "- site (Top)\n"
            "  - main\n");
  // The record covers every group with the merged configuration: the top
  // level first, then the sections in name order.
  std::vector<std::string> layers;
  for (const auto& view : report.view.layers) layers.push_back(view.name);
  // Top comes first from the top level, then Front (csharp) before Engine (rust) by section name.
  EXPECT_THAT(layers, ElementsAre("Top", "Front", "Engine"));
  std::vector<std::string> edges;
  for (const auto& edge : report.view.package_edges) edges.push_back(edge.from + " > " + edge.to);
  EXPECT_THAT(edges, ElementsAre("Web > engine", "engine > shared-utils"));
}

TEST(Architecture, UngroupedWorkspaceUsesTheFlatConfigurationAndCapsTheDepth) {
  TempDir dir;
  // The import climbs five folders, from src/a/b/c/d/e up to src/top.ts.
  write_js_package(dir, "", "app",
                   {{"src/a/b/c/d/e/deep.ts", "import { x } from '../../../../../top';\nexport const y = x;\n"},
                    {"src/top.ts", "export const x = 1;\n"}});
  dir.write("quillbarrow.yaml",
            "workspaces:\n"
            "  javascript:\n"
            "    layers:\n"
            "      - name: Web\n"
            "        workspace_paths: [[app]]\n");
  support::log::Capture quiet;

  // Depth 9 is capped to 4, so deep.ts, under folder e, folds into module a::b::c::d, which then
  // holds the single module edge.
  const AnalysisResult<ArchitectureReport> detected = architecture(dir.path(), std::nullopt, std::nullopt, 9);
  ASSERT_TRUE(detected.ok()) << detected.error().display();
  ASSERT_EQ(detected->view.packages.size(), 1U);
  // No language given: the empty top level applies, not the section.
  EXPECT_TRUE(detected->view.layers.empty());
  EXPECT_THAT(module_names(detected->view.packages[0]), ElementsAre("a", "a::b", "a::b::c", "a::b::c::d", "top"));
  EXPECT_EQ(detected->view.packages[0].module_edges.size(), 1U);
  EXPECT_EQ(detected->view.packages[0].module_edges[0].from, "a::b::c::d");
  EXPECT_EQ(detected->markdown, detected->view.to_markdown());

  // Naming JavaScript makes the flat configuration take the javascript section, so the Web layer
  // applies; depth 0 leaves the modules field out of the JSON.
  const AnalysisResult<ArchitectureReport> javascript = architecture(dir.path(), Language::JavaScript, std::nullopt, 0);
  ASSERT_TRUE(javascript.ok()) << javascript.error().display();
  EXPECT_THAT(javascript->markdown, HasSubstr("\n## Layers\n- **Web**\n  - app\n"));
  EXPECT_THAT(javascript->markdown, HasSubstr("\n## Packages\n- app (Web, "));
  EXPECT_THAT(codec::write_json_pretty(javascript->view), Not(HasSubstr("\"modules\"")));
}

TEST(SuggestLayers, WarnsOnlyAboutTopLevelLayers) {
  TempDir dir;
  testing::write_js_monorepo_root(dir);
  write_js_package(dir, "packages/web", "web", {{"src/index.ts", "import { api } from 'api';\n"}});
  write_js_package(dir, "packages/api", "api", {{"src/index.ts", "import { core } from 'core';\nexport const api = 1;\n"}});
  write_js_package(dir, "packages/core", "core", {{"src/index.ts", "export const core = 1;\n"}});
  support::log::Capture quiet;
  const std::string warning = "Warning: the config already declares layers";

  struct Case {
    const char* name;
    const char* config;  // nullptr: no configuration file
    bool warns;
  };
  // Layers under a workspaces section are not what a top-level suggestion replaces, so only the
  // third case sets replaces_existing_layers and prints the warning.
  const Case cases[] = {
      {"no configuration file", nullptr, false},
      {"layers under workspaces only", "workspaces:\n  javascript:\n    layers:\n      - name: X\n", false},
      {"top-level layer", "layers:\n  - name: X\n", true},
  };
  for (const Case& c : cases) {
    // The previous case's config file is removed first, so each case sees only its own file.
    std::filesystem::remove(dir.path() / "quillbarrow.yaml");
    if (c.config != nullptr) dir.write("quillbarrow.yaml", c.config);
    const AnalysisResult<SuggestLayersReport> report = suggest_layers(dir.path(), std::nullopt, std::nullopt);
    ASSERT_TRUE(report.ok()) << report.error().display();
    const auto* result = report->result.suggested();
    ASSERT_NE(result, nullptr) << c.name;
    ASSERT_EQ(result->layers.size(), 3U) << c.name;
    // web imports api, which imports core, and nothing imports web; web is expected alone in the
    // first of the three layers.
    EXPECT_EQ(result->layers[0].workspace_paths, (std::vector<core::SegmentList>{{"web"}})) << c.name;
    EXPECT_EQ(result->replaces_existing_layers, c.warns) << c.name;
    EXPECT_EQ(report->markdown.find(warning) != std::string::npos, c.warns) << c.name;
    EXPECT_EQ(report->markdown, report->result.to_markdown()) << c.name;
  }
}

TEST(EntryPoints, PassLoadAndScanErrorsOnUnchanged) {
  TempDir broken;
  // An unterminated JSON config and a folder with nothing to scan both make load_and_scan fail.
  broken.write("quillbarrow.json", "{");
  TempDir empty;
  support::log::Capture quiet;
  for (const TempDir* dir : {&broken, &empty}) {
    const AnalysisResult<ScanContext> expected = scan::load_and_scan(dir->path(), std::nullopt, std::nullopt);
    ASSERT_FALSE(expected.ok());
    const AnalysisResult<ArchitectureReport> summary = architecture(dir->path(), std::nullopt, std::nullopt, 1);
    const AnalysisResult<SuggestLayersReport> suggestion = suggest_layers(dir->path(), std::nullopt, std::nullopt);
    ASSERT_FALSE(summary.ok());
    ASSERT_FALSE(suggestion.ok());
    // Both entry points must hand back exactly the error load_and_scan gives, not a rewrapped one.
    EXPECT_EQ(summary.error(), expected.error());
    EXPECT_EQ(suggestion.error(), expected.error());
  }
}

}  // namespace
}  // namespace quillbarrow::analysis::architecture
