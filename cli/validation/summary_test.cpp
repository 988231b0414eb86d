/*
 * Tests the summary box: the exact plain text of a failing box, that every box line is 57
 * characters, that colour codes leave the padding unchanged, and how one row behaves when it is
 * too long or exactly fits.
 */
#include "cli/validation/summary.h"

#include <sstream>

#include <gtest/gtest.h>

#include "support/text.h"

namespace quillbarrow::cli::validation::summary {
namespace {

using namespace std::chrono_literals;
using core::validation::circles::CircularDependency;
using core::validation::violation::ValidationResult;

// A circle with the given package. Passing nullopt makes it count as cross-package.
CircularDependency circle(std::optional<std::string> package) {
  CircularDependency c;
  c.cycle = {"a", "b", "a"};
  c.package = std::move(package);
  return c;
}

std::string box(const ValidationResult& result, const std::vector<CircularDependency>& circles, bool colour = false) {
  std::ostringstream out;
  // 1234500 microseconds is 1.2345 seconds, which format_duration shows as "1.23s".
  print_validation_summary(out, colour, result, circles, 1234500us);
  return out.str();
}

TEST(SummaryBox, FailedWithCountsAndEveryRow57Wide) {
  ValidationResult result;
  result.violations.resize(2);
  result.dependencies_checked = 12;
  result.dependencies_allowed = 10;
  // One circle has no package and two have one, so the box shows 3 circles: 1 cross-package and 2
  // within-package.
  const std::string text = box(result, {circle(std::nullopt), circle("core"), circle("web")});
  EXPECT_EQ(text,
            "\n"
            "╭───────────────────────────────────────────────────────╮\n"
            "│                  Validation Summary                   │\n"
            "├───────────────────────────────────────────────────────┤\n"
            "│  Status                                       FAILED  │\n"
            "│  Rule violations                                   2  │\n"
            "│    ↳ dependencies checked                         12  │\n"
            "│    ↳ dependencies allowed                         10  │\n"
            "│  Circular dependencies                             3  │\n"
            "│    ↳ cross-package                                 1  │\n"
            "│    ↳ within-package                                2  │\n"
            "│  Total duration                                1.23s  │\n"
            "╰───────────────────────────────────────────────────────╯\n"
            "\n");
  const std::vector<std::string_view> lines = support::text::lines(text);
  // The first and last entries are the blank lines around the box, so only the box lines are
  // measured.
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) EXPECT_EQ(support::text::char_count(lines[i]), 57u) << lines[i];
}

TEST(SummaryBox, PassedAndColourDoesNotDisturbPadding) {
  const std::string text = box(ValidationResult{}, {}, true);
  // The spaces before PASSED are the same as in the plain box, so the escape codes did not change
  // the padding.
  EXPECT_NE(text.find("\x1b[2m│\x1b[0m  Status                                       \x1b[1;32mPASSED\x1b[0m  \x1b[2m│\x1b[0m\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\x1b[2m│\x1b[0m                  \x1b[1mValidation Summary\x1b[0m                   \x1b[2m│\x1b[0m\n"),
            std::string::npos);
  // A count of zero is painted green and bold.
  EXPECT_NE(text.find("Circular dependencies                             \x1b[1;32m0\x1b[0m"), std::string::npos);
}

TEST(SummaryRow, GrowsInsteadOfCuttingWhenTooLong) {
  std::ostringstream out;
  // 50 + 3 = 53 exceeds the 51 columns available, so there is no padding and the row is 59
  // characters instead of being cut.
  print_row(out, false, std::string(50, 'l'), "vvv", ValueStyle::Cyan);
  EXPECT_EQ(out.str(), "│  " + std::string(50, 'l') + "vvv  │\n");
  std::ostringstream fits;
  // 48 + 3 = 51 fits exactly with zero padding, which is the longest row that keeps the box 57
  // wide.
  print_row(fits, false, std::string(48, 'l'), "vvv", ValueStyle::Dimmed);
  EXPECT_EQ(fits.str(), "│  " + std::string(48, 'l') + "vvv  │\n");
}

}  // namespace
}  // namespace quillbarrow::cli::validation::summary
