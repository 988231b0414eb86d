/*
 * End-to-end tests of validate on a package whose two modules import each other, with no
 * configuration file. The only finding is therefore a circle, which checks that circles alone fail
 * the run under --ci, and that the colour choice follows the environment and whether output goes
 * to a terminal.
 */
#include "cli/validation/validate.h"

#include <gtest/gtest.h>

#include "cli/command_testing.h"
#include "support/text.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::cli::validation {
namespace {

using testing::run_quillbarrow;

// Two modules of one package importing each other, no configuration file.
void write_tangled_package(const testkit::TempDir& dir) {
  dir.write("package.json", R"({"name": "web"})");
  dir.write("src/a.js", "import { b } from './b';\nexport const a = 1;\n");
  dir.write("src/b.js", "import { a } from './a';\nexport const b = 2;\n");
}

TEST(Validate, PrettyWithoutConfigurationStartsWithTheNoticeAndBoxRowsAre57Wide) {
  testkit::TempDir dir;
  write_tangled_package(dir);
  // -q comes before the subcommand, and the report is still written to standard output.
  const testing::RunOutcome run = run_quillbarrow({"-q", "-p", dir.path().string(), "validate", "--pretty"});
  EXPECT_EQ(run.code, 0);
  const std::vector<std::string_view> lines = support::text::lines(run.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], kNoRuleConfiguration);
  std::size_t box_rows = 0;
  for (std::string_view line : lines) {
    // A line counts as part of the box when it starts with a vertical or corner border character.
    // That gives 12 lines: top, title, divider, eight rows and bottom.
    if (line.empty() || (line.rfind("│", 0) != 0 && line.rfind("╭", 0) != 0 && line.rfind("├", 0) != 0 &&
                         line.rfind("╰", 0) != 0)) {
      continue;
    }
    ++box_rows;
    EXPECT_EQ(support::text::char_count(line), 57u) << line;
  }
  EXPECT_EQ(box_rows, 12u) << run.out;
}

TEST(Validate, CirclesAloneFailUnderCiAndColourFollowsTheRunsEnvironment) {
  testkit::TempDir dir;
  write_tangled_package(dir);
  const std::string path = dir.path().string();
  // The circle alone gives 1 under --ci and 0 without it.
  EXPECT_EQ(run_quillbarrow({"-q", "-p", path, "validate", "--ci"}).code, 1);
  EXPECT_EQ(run_quillbarrow({"-q", "-p", path, "validate"}).code, 0);

  const testing::RunOutcome forced =
      run_quillbarrow({"-q", "-p", path, "validate", "--pretty"}, {{"NO_COLOR", "1"}, {"CLICOLOR_FORCE", "1"}});
  EXPECT_NE(forced.out.find("\x1b[1;34m📋 Validating dependency rules...\x1b[0m\n"), std::string::npos);
  // With no colour variables, the run marked true gets escape codes and the one marked false gets
  // none.
  const testing::RunOutcome terminal = run_quillbarrow({"-q", "-p", path, "validate", "--pretty"}, {}, true);
  EXPECT_NE(terminal.out.find("\x1b[1;34m📋"), std::string::npos);
  const testing::RunOutcome piped = run_quillbarrow({"-q", "-p", path, "validate", "--pretty"}, {}, false);
  EXPECT_EQ(piped.out.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace quillbarrow::cli::validation
