/*
 * Tests the shared load-and-scan step and the flat rule choice, using real temporary workspaces
 * and hand-built configuration files. Fixtures from fixture_testing write the packages, and each
 * scan runs under support::log::Capture. The expected error texts pin down how AnalysisError
 * renders each failure kind.
 */
#include "analysis/scan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "analysis/fixture_testing.h"
#include "support/log.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::analysis::scan {
namespace {

using core::Language;
using testing::write_js_package;
using testkit::TempDir;

// Names are kept in the order workspace.packages() yields them, so ElementsAre also checks that
// order.
std::vector<std::string> package_names(const core::Workspace& workspace) {
  std::vector<std::string> names;
  for (const core::BuildingBlock* package : workspace.packages()) names.push_back(package->name);
  return names;
}

// config_load and scan prefix their message in display(), invalid_endpoint shows it bare, and
// message() returns the text without the prefix.
TEST(AnalysisError, DisplayTexts) {
  EXPECT_EQ(AnalysisError::config_load("bad").display(), "Failed to load configuration: bad");
  EXPECT_EQ(AnalysisError::scan("gone").display(), "Failed to scan workspace: gone");
  EXPECT_EQ(AnalysisError::invalid_endpoint("`x` is not valid").display(), "`x` is not valid");
  EXPECT_EQ(AnalysisError::scan("gone").message(), "gone");
}

// With no quillbarrow.yaml, loading succeeds with config empty and both packages of the cycle
// fixture scanned.
TEST(LoadAndScan, WithoutConfigurationFileScansAndHasNoConfig) {
  TempDir dir;
  testing::write_two_package_cycle(dir);
  support::log::Capture quiet;
  AnalysisResult<ScanContext> context = load_and_scan(dir.path(), std::nullopt, std::nullopt);
  ASSERT_TRUE(context.ok()) << context.error().display();
  EXPECT_FALSE(context->config.has_value());
  EXPECT_THAT(package_names(context->workspace), ::testing::ElementsAre("a", "b"));
}

TEST(LoadAndScan, Failures) {
  support::log::Capture quiet;
  {
    // The broken file wins over the missing language: nothing is scanned.
    TempDir dir;
    // The YAML is well formed but `layers` gets a null where a sequence is expected, so the error
    // is ConfigLoad with the parser's position in its text.
    dir.write("quillbarrow.yaml", "layers: null\n");
    AnalysisResult<ScanContext> context = load_and_scan(dir.path(), std::nullopt, std::nullopt);
    ASSERT_FALSE(context.ok());
    EXPECT_EQ(context.error().kind(), AnalysisError::Kind::ConfigLoad);
    EXPECT_EQ(context.error().display(),
              "Failed to load configuration: layers: invalid type: unit value, expected a sequence at line 1 "
              "column 9");
  }
  {
    TempDir dir;
    // A README alone gives the detector no language, so the failure comes from the scan step, and
    // the root path appears in its message.
    dir.write("README.md", "nothing to scan\n");
    AnalysisResult<ScanContext> context = load_and_scan(dir.path(), std::nullopt, std::nullopt);
    ASSERT_FALSE(context.ok());
    EXPECT_EQ(context.error().kind(), AnalysisError::Kind::Scan);
    EXPECT_EQ(context.error().display(),
              "Failed to scan workspace: No supported language detected in workspace: " + dir.path().string());
  }
}

// Of three packages, `vendored` is dropped by the command-line list and `legacy` by the file's,
// which leaves only `keep`.
TEST(LoadAndScan, CommandLineAndFileIgnoreListsBothApply) {
  TempDir dir;
  testing::write_js_monorepo_root(dir);
  for (const char* name : {"keep", "legacy", "vendored"}) {
    write_js_package(dir, std::string("packages/") + name, name, {{"src/index.ts", "export const x = 1;\n"}});
  }
  dir.write("quillbarrow.yaml", "ignore_paths:\n  - legacy\n");
  support::log::Capture quiet;
  AnalysisResult<ScanContext> context =
      load_and_scan(dir.path(), Language::JavaScript, std::vector<std::string>{"vendored"});
  ASSERT_TRUE(context.ok()) << context.error().display();
  ASSERT_TRUE(context->config.has_value());
  // The loaded configuration keeps only its own ignore list; the merged list goes to the scanner
  // alone.
  EXPECT_THAT(context->config->ignore_paths, ::testing::ElementsAre("legacy"));
  EXPECT_THAT(package_names(context->workspace), ::testing::ElementsAre("keep"));
}

TEST(FlatRuleConfig, ChoosesTopLevelOrTheLanguagesSection) {
  const core::Layer top_layer{"Top", std::nullopt, {{"app"}}};
  const core::Layer rust_layer{"RustLayer", std::nullopt, {{"crate"}}};
  core::EditorLayout top_layout;
  top_layout.nodes["app"] = core::NodeLayout{1, 2, std::nullopt, std::nullopt};
  core::EditorLayout rust_layout;
  rust_layout.nodes["crate"] = core::NodeLayout{3, 4, std::nullopt, std::nullopt};

  // Every variant below is copied from this one, which has only a `rust` section, so each differs
  // in a single top-level field.
  config::ConfigFile sections_only;
  sections_only.workspaces["rust"].layers = {rust_layer};
  sections_only.workspaces["rust"].layout = rust_layout;

  config::ConfigFile layout_only = sections_only;
  // A top-level layout with no layers or rules does not make the top level count as declared.
  layout_only.layout = top_layout;

  config::ConfigFile with_top = sections_only;
  with_top.layers = {top_layer};

  config::ConfigFile rule_only = sections_only;
  rule_only.rules = {core::DependencyRule{{"Top", std::nullopt}, {"Top", std::nullopt}, std::nullopt}};

  // Expected when the rust section is chosen: its layer, no rules and its own layout, never the
  // top-level layout.
  const core::RuleConfig rust_section{{rust_layer}, {}, rust_layout};
  struct Case {
    const char* name;
    const config::ConfigFile& config;
    std::optional<Language> language;
    core::RuleConfig expected;
  };
  // The Go row shows that a missing section yields an empty configuration and not the top level;
  // the winning top-level rows carry no layout because with_top and rule_only set none.
  const Case cases[] = {
      {"section with its language", sections_only, Language::Rust, rust_section},
      {"no language: the empty top level", sections_only, std::nullopt, core::RuleConfig{}},
      {"other language: no section, no fall-back", sections_only, Language::Go, core::RuleConfig{}},
      {"a layout alone is empty; the section brings its own", layout_only, Language::Rust, rust_section},
      {"layout alone without language", layout_only, std::nullopt, core::RuleConfig{{}, {}, top_layout}},
      {"top-level layer wins", with_top, Language::Rust, core::RuleConfig{{top_layer}, {}, std::nullopt}},
      {"top-level rule wins", rule_only, Language::Rust, core::RuleConfig{{}, rule_only.rules, std::nullopt}},
  };
  for (const Case& c : cases) EXPECT_EQ(flat_rule_config(c.config, c.language), c.expected) << c.name;
}

}  // namespace
}  // namespace quillbarrow::analysis::scan
