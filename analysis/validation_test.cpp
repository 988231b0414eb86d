#include "analysis/validation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "analysis/fixture_testing.h"
#include "core/validation/view.h"
#include "support/log.h"
#include "testkit/model_builder.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::analysis::validation {
namespace {

using core::Language;
using testing::write_js_package;
using testkit::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace view = core::validation::view;

std::vector<std::string> circle_texts(const core::validation::circles::CircleValidationResult& result) {
  std::vector<std::string> texts;
  for (const auto& circle : result.circles) texts.push_back(core::validation::circles::display(circle));
  return texts;
}

std::vector<std::string> violation_packages(const core::validation::violation::ValidationResult& result) {
  std::vector<std::string> packages;
  for (const auto& violation : result.violations) {
    packages.push_back(violation.from.package.value_or("-") + " > " + violation.to.package.value_or("-"));
  }
  return packages;
}

TEST(Validate, WithoutConfigurationFileOnlyCirclesAreFound) {
  TempDir dir;
  testing::write_two_package_cycle(dir);
  support::log::Capture quiet;

  const AnalysisResult<ValidationReport> report = validate(dir.path(), std::nullopt, std::nullopt);
  ASSERT_TRUE(report.ok()) << report.error().display();
  EXPECT_FALSE(report->has_config);
  EXPECT_EQ(report->validation, core::validation::violation::ValidationResult{});
  EXPECT_THAT(circle_texts(report->circles), ElementsAre("a → b → a"));
  EXPECT_EQ(report->markdown, view::render_validation_markdown(report->validation, report->circles));

  const AnalysisResult<CirclesReport> circles = check_circles(dir.path(), std::nullopt, std::nullopt);
  ASSERT_TRUE(circles.ok()) << circles.error().display();
  EXPECT_EQ(circles->circles, report->circles);
  EXPECT_EQ(circles->markdown, view::render_circles_markdown(circles->circles));
}

TEST(Validate, EmptyConfigurationFileCountsAsFound) {
  TempDir dir;
  testing::write_two_package_cycle(dir);
  dir.write("quillbarrow.yaml", "");
  support::log::Capture quiet;
  const AnalysisResult<ValidationReport> report = validate(dir.path(), std::nullopt, std::nullopt);
  ASSERT_TRUE(report.ok()) << report.error().display();
  EXPECT_TRUE(report->has_config);
  EXPECT_EQ(report->validation, core::validation::violation::ValidationResult{});
  EXPECT_EQ(report->circles.circles.size(), 1U);
}

// Nested JavaScript roots scanned with the language given: groups named by
// their paths. The top level declares a layer that every import would break;
// it applies to the groups without a section of their own.
TEST(Validate, GroupsUseTheirOwnSectionsOrElseTheTopLevel) {
  TempDir dir;
  for (const char* name : {"admin", "web"}) {
    write_js_package(dir, std::string("apps/") + name, name,
                     {{"src/index.ts", "import { helper } from './helper';\nimport { shared } from 'shared';\n"},
                      {"src/helper.ts", "export const helper = 1;\n"}});
  }
  write_js_package(dir, "apps/shared", "shared", {{"src/index.ts", "import { web } from 'web';\n"}});
  dir.write("quillbarrow.yaml",
            "layers:\n"
            "  - name: Everything\n"
            "    workspace_paths: [[admin], [web], [shared]]\n"
            "workspaces:\n"
            "  apps/web:\n"
            "    layers:\n"
            "      - name: UI\n"
            "        workspace_paths: [[web]]\n");
  support::log::Capture quiet;

  const AnalysisResult<ValidationReport> report = validate(dir.path(), Language::JavaScript, std::nullopt);
  ASSERT_TRUE(report.ok()) << report.error().display();
  ASSERT_TRUE(report->has_config);
  // The web group by its section, admin by the top level; the shared import
  // leaves its group.
  EXPECT_THAT(violation_packages(report->validation), ElementsAre("admin > admin", "web > web"));
  EXPECT_EQ(report->validation.dependencies_checked, 2U);
  EXPECT_EQ(report->validation.dependencies_allowed, 0U);
  // Circles are searched over all groups together.
  EXPECT_THAT(circle_texts(report->circles), ElementsAre("shared → web → shared"));
}

TEST(Validate, SingleRootUsesTheFlatConfiguration) {
  TempDir dir;
  write_js_package(dir, "", "app",
                   {{"src/index.ts", "import { helper } from './helper';\n"}, {"src/helper.ts", "export const helper = 1;\n"}});
  dir.write("quillbarrow.yaml",
            "workspaces:\n"
            "  javascript:\n"
            "    layers:\n"
            "      - name: App\n"
            "        workspace_paths: [[app]]\n");
  support::log::Capture quiet;

  const AnalysisResult<ValidationReport> detected = validate(dir.path(), std::nullopt, std::nullopt);
  ASSERT_TRUE(detected.ok()) << detected.error().display();
  EXPECT_EQ(detected->validation.dependencies_checked, 0U);

  const AnalysisResult<ValidationReport> named = validate(dir.path(), Language::JavaScript, std::nullopt);
  ASSERT_TRUE(named.ok()) << named.error().display();
  EXPECT_THAT(violation_packages(named->validation), ElementsAre("app > app"));
}

TEST(CheckCircles, FileIgnorePathsApplyAndErrorsPassThrough) {
  TempDir dir;
  testing::write_two_package_cycle(dir);
  // Layers that would matter to validate play no part here.
  dir.write("quillbarrow.yaml", "ignore_paths: [b]\nlayers:\n  - name: X\n");
  support::log::Capture quiet;
  const AnalysisResult<CirclesReport> report = check_circles(dir.path(), std::nullopt, std::nullopt);
  ASSERT_TRUE(report.ok()) << report.error().display();
  EXPECT_THAT(report->circles.circles, IsEmpty());

  dir.write("quillbarrow.yaml", "layers: [");
  const AnalysisResult<CirclesReport> broken = check_circles(dir.path(), std::nullopt, std::nullopt);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().kind(), AnalysisError::Kind::ConfigLoad);
  const AnalysisResult<ValidationReport> broken_validate = validate(dir.path(), std::nullopt, std::nullopt);
  ASSERT_FALSE(broken_validate.ok());
  EXPECT_EQ(broken_validate.error(), broken.error());
}

TEST(ValidateScanned, SingleWorkspaceKindRootIsNotAGroup) {
  ScanContext scanned{testkit::ModelBuilder().group("rust").imports("a::x", "a::y").block("a::y").build(),
                      config::ConfigFile{}};
  scanned.config->layers = {core::Layer{"A", std::nullopt, {{"a"}}}};
  const ValidationReport report = validate_scanned(scanned, std::nullopt);
  EXPECT_EQ(report.validation.dependencies_checked, 1U);
  EXPECT_THAT(violation_packages(report.validation), ElementsAre("a > a"));
}

}  // namespace
}  // namespace quillbarrow::analysis::validation
