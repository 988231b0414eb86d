/*
 * Draws the boxed summary of the validate report. rule builds the horizontal borders, print_row
 * pads each label and value to the fixed inner width, and print_validation_summary derives the
 * counts and writes the title and eight rows. Widths are counted in characters with char_count,
 * and padding is worked out on unstyled text before painting, so colour codes never shift the
 * borders.
 */
#include "cli/validation/summary.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "support/duration.h"
#include "support/style.h"
#include "support/text.h"

namespace quillbarrow::cli::validation::summary {
namespace {

using support::style::Style;

// Columns between the two vertical borders; with them the box is 57 wide.
constexpr std::ptrdiff_t kInside = 55;
// For example, 55 - 4 = 51 columns for the label, the padding and the value together.
constexpr std::ptrdiff_t kRowRoom = kInside - 4;  // two spaces on each side of label and value
constexpr std::string_view kTitle = "Validation Summary";

// Each "─" takes several bytes, which is why widths are counted in characters and not in string
// size.
std::string rule(std::string_view left, std::string_view right) {
  std::string line(left);
  for (std::ptrdiff_t i = 0; i < kInside; ++i) line += "─";
  line += right;
  return line;
}

// The final return covers values outside the four enumerators, which the switch does not handle.
Style style_of(ValueStyle style) {
  switch (style) {
    case ValueStyle::GreenBold:
      return Style().green().bold();
    case ValueStyle::RedBold:
      return Style().red().bold();
    case ValueStyle::Dimmed:
      return Style().dimmed();
    case ValueStyle::Cyan:
      return Style().cyan();
  }
  return Style();
}

// Any nonzero count is shown red and bold, and zero is shown green and bold.
ValueStyle count_style(std::size_t count) { return count > 0 ? ValueStyle::RedBold : ValueStyle::GreenBold; }

}  // namespace

void print_row(std::ostream& out, bool colour, std::string_view label, std::string_view value, ValueStyle style) {
  const Style border = Style().dimmed();
  // Counts the characters of the plain label and value; the paint calls below add escape codes
  // that are left out of this count.
  const std::ptrdiff_t used =
      static_cast<std::ptrdiff_t>(support::text::char_count(label) + support::text::char_count(value));
  // For example, a 50-character label with a 3-character value uses 53, so the padding is clamped
  // to 0 and the row grows to 59 columns.
  const std::ptrdiff_t padding = std::max<std::ptrdiff_t>(kRowRoom - used, 0);
  out << border.paint("│", colour) << "  " << label << std::string(static_cast<std::size_t>(padding), ' ')
      << style_of(style).paint(value, colour) << "  " << border.paint("│", colour) << '\n';
}

void print_validation_summary(std::ostream& out, bool colour,
                              const core::validation::violation::ValidationResult& result,
                              const std::vector<core::validation::circles::CircularDependency>& circles,
                              std::chrono::nanoseconds duration) {
  const Style border = Style().dimmed();
  std::size_t cross_package = 0;
  for (const auto& circle : circles) {
    // A circle with no package is counted as cross-package. The within-package row is the
    // remainder.
    if (!circle.package) ++cross_package;
  }
  const std::size_t violations = result.violations.size();
  // PASSED or FAILED depends only on the findings and not on --ci, which only affects the exit
  // code.
  const bool failed = violations > 0 || !circles.empty();
  // For example, 55 - 18 = 37 free columns: 18 go on the left and 19 on the right, so an odd
  // remainder lands on the right.
  const std::ptrdiff_t free = kInside - static_cast<std::ptrdiff_t>(support::text::char_count(kTitle));

  out << '\n';
  out << border.paint(rule("╭", "╮"), colour) << '\n';
  out << border.paint("│", colour) << std::string(static_cast<std::size_t>(free / 2), ' ')
      << Style().bold().paint(kTitle, colour) << std::string(static_cast<std::size_t>(free - free / 2), ' ')
      << border.paint("│", colour) << '\n';
  out << border.paint(rule("├", "┤"), colour) << '\n';
  print_row(out, colour, "Status", failed ? "FAILED" : "PASSED", failed ? ValueStyle::RedBold : ValueStyle::GreenBold);
  print_row(out, colour, "Rule violations", std::to_string(violations), count_style(violations));
  print_row(out, colour, "  ↳ dependencies checked", std::to_string(result.dependencies_checked), ValueStyle::Dimmed);
  print_row(out, colour, "  ↳ dependencies allowed", std::to_string(result.dependencies_allowed), ValueStyle::Dimmed);
  print_row(out, colour, "Circular dependencies", std::to_string(circles.size()), count_style(circles.size()));
  print_row(out, colour, "  ↳ cross-package", std::to_string(cross_package), ValueStyle::Dimmed);
  // This cannot go below zero because cross_package counts a subset of circles.
  print_row(out, colour, "  ↳ within-package", std::to_string(circles.size() - cross_package), ValueStyle::Dimmed);
  print_row(out, colour, "Total duration", support::format_duration(duration), ValueStyle::Cyan);
  out << border.paint(rule("╰", "╯"), colour) << '\n';
  out << '\n';
}

}  // namespace quillbarrow::cli::validation::summary
