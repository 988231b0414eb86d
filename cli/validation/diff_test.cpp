/*
 * Tests for the diff command, mostly run end to end through run_quillbarrow with the base and head
 * documents written to a temporary directory, plus one direct call to display_violation_detail.
 * They pin the exact human report with colour off and forced on, the exit codes 0, 1 and 2, that
 * file errors produce exactly one line on standard error even under -q, and that a source snippet
 * follows a violation only when it has a location.
 */
#include "cli/validation/diff.h"

#include <sstream>

#include <gtest/gtest.h>

#include "cli/command_testing.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::cli::validation::diff {
namespace {

using testing::run_quillbarrow;

// A document with no violations and no circles, used as a base or a head.
constexpr std::string_view kEmpty = R"({"rule_violations": [], "circles": []})";
// The violation's target has a module, so it prints as "core::db". The two circles differ only in
// having a package, and both are reported as new.
constexpr std::string_view kOneViolationTwoCircles = R"({
  "rule_violations": [{"from": {"package": "web"}, "to": {"package": "core", "module": "db"}}],
  "circles": [{"cycle": ["a", "b", "a"]}, {"cycle": ["c", "d", "c"], "package": "p"}]
})";
constexpr std::string_view kOneCircle = R"({"rule_violations": [], "circles": [{"cycle": ["a", "b", "a"]}]})";

// The TempDir lives as long as the Files value, so the paths it hands out stay valid for the whole
// test; write returns the path as a string, ready for the argument list.
struct Files {
  testkit::TempDir dir;
  std::string write(std::string_view name, std::string_view text) const { return dir.write(name, text).string(); }
};

TEST(Diff, NewIssuesReportAndExit1) {
  Files files;
  const testing::RunOutcome run = run_quillbarrow(
      {"diff", "--pretty", files.write("base.json", kEmpty), files.write("head.json", kOneViolationTwoCircles)});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            "\n"
            "❌ New Issues Introduced\n"
            "\n"
            "📊 Summary:\n"
            "  + 1 new rule violation(s)\n"
            "  + 2 new circular dependencies\n"
            "\n"
            "❌ New Rule Violations:\n"
            "  ✗ web -> core::db\n"
            "\n"
            "❌ New Circular Dependencies:\n"
            "  🔄 a → b → a\n"
            "  🔄 c → d → c\n"
            "\n");
}

TEST(Diff, FixedCircleIsImprovedWithColourWhenForced) {
  Files files;
  const std::string base = files.write("base.json", kOneCircle);
  const std::string head = files.write("head.json", kEmpty);
  const testing::RunOutcome plain = run_quillbarrow({"diff", "--pretty", base, head});
  EXPECT_EQ(plain.code, 0);
  EXPECT_EQ(plain.out,
            "\n"
            "🎉 Issues Fixed\n"
            "\n"
            "📊 Summary:\n"
            "  - 1 circular dependency fixed\n"
            "\n"
            "✅ Fixed Circular Dependencies:\n"
            "  🔄 a → b → a\n"
            "\n");
  // CLICOLOR_FORCE=1 turns escape codes on although the output is captured rather than sent to a
  // terminal.
  const testing::RunOutcome coloured = run_quillbarrow({"diff", "--pretty", base, head}, {{"CLICOLOR_FORCE", "1"}});
  EXPECT_EQ(coloured.out,
            "\n"
            "🎉 \x1b[1;32mIssues Fixed\x1b[0m\n"
            "\n"
            "\x1b[1;34m📊 Summary:\x1b[0m\n"
            "  \x1b[1;32m-\x1b[0m \x1b[32m1\x1b[0m circular dependency fixed\n"
            "\n"
            "\x1b[1;32m✅ Fixed Circular Dependencies:\x1b[0m\n"
            "  \x1b[32m🔄\x1b[0m \x1b[2ma → b → a\x1b[0m\n"
            "\n");
  // The JSON form gives the same exit code.
  EXPECT_EQ(run_quillbarrow({"diff", base, head}).code, 0);
  // With the same two files swapped, the circle becomes new in the head, so the exit code flips to
  // 1.
  EXPECT_EQ(run_quillbarrow({"diff", head, base}).code, 1);
}

TEST(Diff, FileErrorsAreOneLineEvenUnderQuiet) {
  Files files;
  const std::string good = files.write("good.json", kEmpty);
  const std::string missing = (files.dir.path() / "missing.json").string();
  // The expected message for this file is a read error, not a parse error, so the bytes are
  // rejected before any JSON is looked at.
  const std::string not_utf8 = files.write("latin1.json", "{\"rule_violations\": [], \"circles\": [\"\xe9\"]}");
  const std::string no_circles = files.write("partial.json", R"({"rule_violations": []})");
  struct Case {
    std::string base, head, err;
  };
  const std::vector<Case> cases = {
      {missing, missing, "Error reading file '" + missing + "': No such file or directory (os error 2)\n"},
      {good, missing, "Error reading file '" + missing + "': No such file or directory (os error 2)\n"},
      {not_utf8, good, "Error reading file '" + not_utf8 + "': stream did not contain valid UTF-8\n"},
      {good, no_circles, "Error parsing JSON '" + no_circles + "': missing field `circles` at line 1 column 23\n"},
  };
  for (const Case& c : cases) {
    // -q comes before the subcommand, and the error line must still appear.
    const testing::RunOutcome run = run_quillbarrow({"-q", "diff", "--pretty", c.base, c.head});
    EXPECT_EQ(run.code, 2) << c.err;
    EXPECT_EQ(run.out, "") << c.err;
    EXPECT_EQ(run.err, c.err);
  }
}

// Calls display_violation_detail directly, first with no location and then with one, to show that
// the snippet depends only on that field.
TEST(ViolationDetail, SnippetOnlyWithALocation) {
  core::validation::violation::RuleViolation violation;
  violation.from.package = "web";
  violation.to.file_path = "x.ts";
  std::ostringstream bare;
  display_violation_detail(bare, false, violation);
  // The target has no package, module or item, so its file path stands in for it.
  EXPECT_EQ(bare.str(), "  ✗ web -> x.ts\n");

  // Clears the target so that the file path from the first case does not carry over.
  violation.to = {};
  violation.to.package = "core";
  // The caret search finds "core" at offset 8 of "import 'core';", giving four carets after the
  // bar and its separating space. The two-digit line number fits the minimum gutter width of 2.
  violation.location = core::SourceLocation{"web/a.ts", 10, "import 'core';"};
  std::ostringstream located;
  display_violation_detail(located, false, violation);
  EXPECT_EQ(located.str(),
            "  ✗ web -> core\n"
            "      --> web/a.ts:10\n"
            "      |\n"
            "   10 | import 'core';\n"
            "      |         ^^^^\n"
            "      |\n");
}

}  // namespace
}  // namespace quillbarrow::cli::validation::diff
