#include "analysis/preflight.h"

#include <gtest/gtest.h>

#include "analysis/fixture_testing.h"
#include "analysis/preflight_json.h"
#include "codec/codec.h"
#include "core/validation/view.h"
#include "support/log.h"
#include "testkit/model_builder.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::analysis::preflight {
namespace {

using core::DependencyRule;
using core::Layer;
using core::SegmentList;
using testkit::ModelBuilder;
using testkit::TempDir;

const std::string kNoRules(kNoRulesParagraph);

// ---- Config-only queries ------------------------------------------------------

TEST(CheckDependency, WithoutConfigurationFileAddsTheNoRulesParagraph) {
  TempDir dir;
  AnalysisResult<DependencyCheck> check = check_dependency(dir.path(), "apps::web", "core");
  ASSERT_TRUE(check.ok()) << check.error().display();
  EXPECT_TRUE(check->verdict.allowed);
  EXPECT_EQ(check->markdown,
            "## Allowed: apps::web → core\n\nNo rules or layers configured — all dependencies are permitted.\n\n" +
                kNoRules + "\n");
  EXPECT_EQ(kNoRules.size(), 370u);

  AnalysisResult<PlacementReport> report = placement(dir.path(), "apps::web");
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(report->markdown,
            "## Placement: apps::web\n\n"
            "- Layer: none (not in any declared layer)\n"
            "- May depend on: nothing\n"
            "- May be depended on by: nothing\n");
}

TEST(CheckDependency, LayerNamesResolveInTheMergedConfiguration) {
  TempDir dir;
  dir.write("quillbarrow.yaml",
            "layers:\n"
            "- name: ui\n"
            "  workspace_paths: [[app, ui]]\n"
            "- name: domain\n"
            "  workspace_paths: [[app, domain]]\n"
            "rules:\n"
            "- from: {layer: ui}\n"
            "  to: {layer: domain}\n"
            "workspaces:\n"
            "  go:\n"
            "    layers:\n"
            "    - name: data\n"
            "      workspace_paths: [[app, db]]\n");
  AnalysisResult<DependencyCheck> allowed = check_dependency(dir.path(), "ui", "domain");
  ASSERT_TRUE(allowed.ok()) << allowed.error().display();
  EXPECT_TRUE(allowed->verdict.allowed);
  // The answer names the endpoints as given, and has no no-rules paragraph.
  EXPECT_EQ(allowed->markdown, "## Allowed: ui → domain\n\nAllowed by rule ui → domain.\n");

  AnalysisResult<DependencyCheck> denied = check_dependency(dir.path(), "app::ui::views", "data");
  ASSERT_TRUE(denied.ok());
  EXPECT_FALSE(denied->verdict.allowed);
  EXPECT_EQ(denied->verdict.to_layer, "data");  // from a `workspaces` section

  AnalysisResult<PlacementReport> report = placement(dir.path(), "domain");
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(report->placement.layer, "domain");
  EXPECT_EQ(report->markdown.substr(0, 24), "## Placement: domain\n\n- ");
}

TEST(ConfigOnlyQueries, ErrorsComeInOrder) {
  TempDir broken;
  broken.write("quillbarrow.yaml", "layers: null\n");
  TempDir fine;
  fine.write("quillbarrow.yaml", "layers:\n- name: empty\n");
  const std::string bad_path = "`::` is not a valid workspace path (expected something like `apps::web`).";
  struct Case {
    const TempDir* dir;
    const char* from;
    const char* to;
    AnalysisError::Kind kind;
    std::string display;
  };
  const Case cases[] = {
      {&broken, "::", "::", AnalysisError::Kind::ConfigLoad,
       "Failed to load configuration: layers: invalid type: unit value, expected a sequence at line 1 column 9"},
      {&fine, "::", "empty", AnalysisError::Kind::InvalidEndpoint, bad_path},
      {&fine, "a", "empty", AnalysisError::Kind::InvalidEndpoint,
       "Layer `empty` has no workspace paths, so it cannot be resolved."},
  };
  for (const Case& c : cases) {
    AnalysisResult<DependencyCheck> check = check_dependency(c.dir->path(), c.from, c.to);
    ASSERT_FALSE(check.ok()) << c.from << " -> " << c.to;
    EXPECT_EQ(check.error().kind(), c.kind);
    EXPECT_EQ(check.error().display(), c.display);
  }
  AnalysisResult<PlacementReport> report = placement(broken.path(), "::");
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error().kind(), AnalysisError::Kind::ConfigLoad);
}

// ---- Import check over a scanned model ----------------------------------------

config::ConfigFile layered_config() {
  config::ConfigFile file;
  file.layers = {Layer{"ui", std::nullopt, {{"app", "ui"}}}, Layer{"domain", std::nullopt, {{"app", "domain"}}},
                 Layer{"data", std::nullopt, {{"app", "db"}}}};
  file.rules = {DependencyRule{{"ui", std::nullopt}, {"domain", std::nullopt}, std::nullopt}};
  return file;
}

ScanContext app_model(std::optional<config::ConfigFile> file) {
  return ScanContext{ModelBuilder().block("app::db").imports("app::ui", "app::domain").build(), std::move(file)};
}

TEST(CheckImport, HeadlineFollowsBothHalves) {
  struct Case {
    bool rules;
    const char* from;
    const char* to;
    bool allowed;
    std::string_view headline;
    bool checked;
  };
  const Case cases[] = {
      {true, "app::ui", "app::domain", true, kAllowedHeadline, true},
      {true, "app::ui", "app::db", false, kDeniedHeadline, true},        // the rules deny it
      {false, "app::ui", "app::db", true, kAllowedWithoutRulesHeadline, false},
      {false, "app::domain", "app::ui", false, kDeniedHeadline, false},  // closes a loop
      {true, "app::domain", "app::ui", false, kDeniedHeadline, true},    // both
  };
  for (const Case& c : cases) {
    const ScanContext scanned = app_model(c.rules ? std::optional(layered_config()) : std::nullopt);
    AnalysisResult<ImportCheck> check = check_import_in(scanned, "/ws", std::nullopt, c.from, c.to);
    ASSERT_TRUE(check.ok()) << check.error().display();
    EXPECT_EQ(check->allowed, c.allowed) << c.from << " -> " << c.to;
    EXPECT_EQ(check->rule.verdict() != nullptr, c.checked) << c.from << " -> " << c.to;
    const std::string start = "# " + std::string(c.headline) + ": " + c.from + " → " + c.to + "\n\n";
    EXPECT_EQ(check->markdown.substr(0, start.size()), start);
    const std::string rule_part =
        c.checked ? core::validation::view::render_dependency_verdict_markdown(*check->rule.verdict(), c.from, c.to)
                  : kNoRules + "\n";
    EXPECT_EQ(check->markdown, start + rule_part + "\n" +
                                   core::validation::view::render_cycle_verdict_markdown(check->cycle, c.from, c.to));
  }
}

TEST(CheckImport, DeniedWithoutRulesWholeTextAndJson) {
  AnalysisResult<ImportCheck> check = check_import_in(app_model(std::nullopt), "/ws", std::nullopt, "app::domain",
                                                      "app::ui");
  ASSERT_TRUE(check.ok());
  EXPECT_EQ(check->markdown,
            "# DENIED — do not add this import: app::domain → app::ui\n\n" + kNoRules +
                "\n\n"
                "## Would create a cycle: app::domain → app::ui\n\n"
                "Adding this edge closes the loop:\n"
                "app::domain → app::ui → app::domain\n");
  EXPECT_EQ(codec::write_json_pretty(*check), R"({
  "allowed": false,
  "rule": {
    "status": "no_rules_configured"
  },
  "cycle": {
    "creates_cycle": true,
    "closing_path": [
      "app::ui",
      "app::domain"
    ]
  },
  "resolved_from": "app::domain",
  "resolved_to": "app::ui"
})");
}

TEST(CheckImport, JsonOfACheckedRule) {
  AnalysisResult<ImportCheck> check =
      check_import_in(app_model(layered_config()), "/ws", std::nullopt, "app::ui", "app::domain");
  ASSERT_TRUE(check.ok());
  EXPECT_EQ(codec::write_json_compact(*check),
            R"({"allowed":true,"rule":{"status":"checked","verdict":{"allowed":true,"from_layer":"ui",)"
            R"("to_layer":"domain","reason":"Allowed by rule ui → domain.","matched_rule":{"from":{"layer":"ui"},)"
            R"("to":{"layer":"domain"}}}},"cycle":{"creates_cycle":false},"resolved_from":"app::ui",)"
            R"("resolved_to":"app::domain"})");
}

TEST(CheckImport, TheFromEndpointsGroupChoosesTheRules) {
  config::ConfigFile file;
  file.layers = {Layer{"everything", std::nullopt, {{}}}};  // the top level never applies to groups
  file.workspaces["javascript"].layers = {Layer{"pages", std::nullopt, {{"web-app", "pages"}}}};
  const ScanContext scanned{ModelBuilder()
                                .group("javascript")
                                .block("web-app::pages")
                                .block("web-app::api")
                                .group("php")
                                .block("core::db")
                                .build(),
                            file};
  struct Case {
    const char* from;
    bool checked;
    bool allowed;
  };
  const Case cases[] = {
      {"web-app::pages", true, false},  // layers without rules deny everything
      {"web_app::api", true, false},
      {"core::db", false, true},  // a group without a section: no rules
      {"nowhere::x", false, true},
  };
  for (const Case& c : cases) {
    AnalysisResult<ImportCheck> check = check_import_in(scanned, "/ws", std::nullopt, c.from, "web-app::api");
    ASSERT_TRUE(check.ok());
    EXPECT_EQ(check->rule.verdict() != nullptr, c.checked) << c.from;
    EXPECT_EQ(check->allowed, c.allowed) << c.from;
  }
  AnalysisResult<ImportCheck> unchecked = check_import_in(scanned, "/ws", std::nullopt, "nowhere::x", "core::db");
  ASSERT_TRUE(unchecked.ok());
  EXPECT_EQ(unchecked->markdown.substr(0, unchecked->markdown.find('\n')),
            "# ALLOWED (no dependency rules configured; cycle check only): nowhere::x → core::db");

  AnalysisResult<BlockContextReport> context = block_context_in(scanned, "/ws", std::nullopt, "web_app::pages");
  ASSERT_TRUE(context.ok());
  EXPECT_EQ(context->context.layer, "pages");
  EXPECT_EQ(context->markdown, context->context.to_markdown());
}

// ---- Scanning queries through the file system ---------------------------------

TEST(ScanningQueries, FilePathsResolveToTheirBlocks) {
  TempDir dir;
  testing::write_two_package_cycle(dir);
  support::log::Capture quiet;
  const std::string file = "packages/a/src/index.ts";
  const std::string rooted = (dir.path() / file).string();

  for (const std::string& from : {file, rooted}) {
    AnalysisResult<ImportCheck> check = check_import(dir.path(), std::nullopt, std::nullopt, from, "b");
    ASSERT_TRUE(check.ok()) << check.error().display();
    EXPECT_EQ(check->resolved_from, "a::index");
    EXPECT_EQ(check->resolved_to, "b");
    EXPECT_FALSE(check->allowed);  // b already imports a

    // A file path names its block here too, so the loop is found.
    AnalysisResult<CycleCheck> cycle = would_create_cycle(dir.path(), std::nullopt, std::nullopt, from, "b");
    ASSERT_TRUE(cycle.ok()) << cycle.error().display();
    EXPECT_TRUE(cycle->verdict.creates_cycle);
    EXPECT_EQ(cycle->markdown,
              core::validation::view::render_cycle_verdict_markdown(cycle->verdict, "a::index", "b"));
  }

  AnalysisResult<DependencyExplanation> explanation =
      explain_dependency(dir.path(), std::nullopt, std::nullopt, file, "b");
  ASSERT_TRUE(explanation.ok());
  EXPECT_EQ(explanation->markdown,
            "# Dependency evidence: a::index → b\n"
            "\n1 reference(s) from 1 file(s).\n\n"
            "- packages/a/src/index.ts:1 → b::index: `b`\n"
            "  `import { b } from 'b';`\n");

  AnalysisResult<BlockContextReport> context = block_context(dir.path(), std::nullopt, std::nullopt, file);
  ASSERT_TRUE(context.ok());
  EXPECT_EQ(context->context.node, "a::index");
  EXPECT_TRUE(context->context.in_cycle);
}

TEST(ScanningQueries, ErrorsComeInOrder) {
  support::log::Capture quiet;
  TempDir broken;
  broken.write("quillbarrow.yaml", "layers: null\n");
  testing::write_two_package_cycle(broken);
  TempDir empty;
  empty.write("README.md", "nothing to scan\n");
  TempDir fine;
  testing::write_two_package_cycle(fine);
  const auto missing = [](std::string_view path) {
    return "`" + std::string(path) +
           "` looks like a file path, but no scanned building block has that path. Pass a path relative to the "
           "workspace root, or a `pkg::module` name.";
  };
  struct Case {
    const TempDir* dir;
    const char* from;
    const char* to;
    AnalysisError::Kind kind;
    std::string display;  // compared from its start
  };
  const Case cases[] = {
      {&broken, "x/from.ts", "x/to.ts", AnalysisError::Kind::ConfigLoad, "Failed to load configuration: "},
      {&empty, "x/from.ts", "x/to.ts", AnalysisError::Kind::Scan, "Failed to scan workspace: "},
      {&fine, "x/from.ts", "x/to.ts", AnalysisError::Kind::InvalidEndpoint, missing("x/from.ts")},
      {&fine, "a", "x/to.ts", AnalysisError::Kind::InvalidEndpoint, missing("x/to.ts")},
  };
  for (const Case& c : cases) {
    const AnalysisError errors[] = {
        check_import(c.dir->path(), std::nullopt, std::nullopt, c.from, c.to).error(),
        would_create_cycle(c.dir->path(), std::nullopt, std::nullopt, c.from, c.to).error(),
        explain_dependency(c.dir->path(), std::nullopt, std::nullopt, c.from, c.to).error(),
    };
    for (const AnalysisError& error : errors) {
      EXPECT_EQ(error.kind(), c.kind) << c.display;
      EXPECT_EQ(error.display().substr(0, c.display.size()), c.display);
    }
  }
  AnalysisResult<BlockContextReport> context = block_context(fine.path(), std::nullopt, std::nullopt, "x/y.ts");
  ASSERT_FALSE(context.ok());
  EXPECT_EQ(context.error().display(), missing("x/y.ts"));
}

}  // namespace
}  // namespace quillbarrow::analysis::preflight
