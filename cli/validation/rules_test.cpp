/*
 * End-to-end test of validate-rules on a two-file JavaScript package named web. It runs under four
 * configurations in turn: none, a layer under the javascript workspace section, a top-level layer,
 * and a malformed file that must give exit code 3.
 */
#include "cli/validation/rules.h"

#include <gtest/gtest.h>

#include "cli/command_testing.h"
#include "cli/validation/validate.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::cli::validation::rules {
namespace {

using testing::run_quillbarrow;

TEST(ValidateRules, TheRulesValidateAppliesAndTheNoticeBeforeTheHeader) {
  testkit::TempDir dir;
  dir.write("package.json", R"({"name": "web"})");
  dir.write("src/a.js", "import { b } from './b';\n");
  dir.write("src/b.js", "export const b = 2;\n");
  const std::string path = dir.path().string();

  // With no configuration file, pretty mode succeeds and prints the notice before the section
  // header.
  const testing::RunOutcome unconfigured =
      run_quillbarrow({"-q", "-l", "javascript", "-p", path, "validate-rules", "--pretty"});
  EXPECT_EQ(unconfigured.code, 0);
  const std::string opening = std::string(validation::kNoRuleConfiguration) + "\n📋 Validating dependency rules...\n\n";
  // An rfind starting at position 0 can only match at the front, so this checks that the output
  // begins with the notice.
  EXPECT_EQ(unconfigured.out.rfind(opening, 0), 0u)
      << unconfigured.out;

  // The javascript section denies web -> web; validate-rules picks the rules
  // as validate does, so both find the violation.
  dir.write("quillbarrow.yaml",
            "workspaces:\n  javascript:\n    layers:\n      - name: ui\n        workspace_paths: [[web]]\n");
  // No --format is given here, and the expected output is the markdown rendering. The edge web to
  // web is counted once.
  const testing::RunOutcome rules = run_quillbarrow({"-q", "-l", "javascript", "-p", path, "validate-rules", "--ci"});
  EXPECT_EQ(rules.code, 1);
  EXPECT_EQ(rules.out,
            "# Rule Validation\n\nFound 1 rule violations across 1 disallowed edge.\n\n### Disallowed edges\n"
            "- web → web (1 violation)\n\n### Violations\n- web::a → web::b::b\n  - src/a.js:1\n");
  const testing::RunOutcome validate = run_quillbarrow({"-q", "-l", "javascript", "-p", path, "validate", "--ci"});
  EXPECT_EQ(validate.code, 1) << validate.out;

  // The same layer at the top level of the file is picked up as well.
  dir.write("quillbarrow.yaml", "layers:\n  - name: ui\n    workspace_paths: [[web]]\n");
  const testing::RunOutcome top = run_quillbarrow({"-q", "-l", "javascript", "-p", path, "validate-rules", "--ci"});
  EXPECT_EQ(top.code, 1) << top.out;

  // The unclosed list makes the configuration file fail to load, and the command exits with 3.
  dir.write("quillbarrow.yaml", "layers: [");
  EXPECT_EQ(run_quillbarrow({"-q", "-l", "javascript", "-p", path, "validate-rules"}).code, 3);
}

}  // namespace
}  // namespace quillbarrow::cli::validation::rules
