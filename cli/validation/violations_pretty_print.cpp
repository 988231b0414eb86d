/*
 * Writes the rules section of the human report. It prints the header line and the count of checked
 * dependencies, then either one all-allowed line or the violation details: grouped edges in
 * aligned columns, one line per violation and, when a violation has a location, a diagnostic with
 * carets under the statement. format_location names each end of a violation, and caret_span
 * chooses which part of the statement the carets cover.
 */
#include "cli/validation/violations_pretty_print.h"

#include <fmt/core.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/validation/view.h"
#include "support/duration.h"
#include "support/style.h"
#include "support/text.h"

namespace quillbarrow::cli::validation::violations_pretty_print {
namespace {

using support::style::Style;

// One style shared by the header and by the diagnostic's arrow, bars and line number.
constexpr Style kBlueBold = Style().blue().bold();

// Treats an empty string the same as a missing one.
bool non_empty(const std::optional<std::string>& text) { return text && !text->empty(); }

// Returns no spaces when used already reaches width, instead of wrapping the unsigned subtraction.
std::string padding(std::size_t used, std::size_t width) { return std::string(width > used ? width - used : 0, ' '); }

}  // namespace

void print_rules_validation_header(std::ostream& out, bool colour) {
  out << kBlueBold.paint("📋 Validating dependency rules...", colour) << '\n';
}

void display_rules_validation_result(std::ostream& out, bool colour, const ValidationResult& result,
                                     std::chrono::nanoseconds duration) {
  const std::string elapsed = support::format_duration(duration);
  out << '\n';
  out << Style().cyan().paint(fmt::format("   Checked {} cross-package dependencies", result.dependencies_checked),
                              colour)
      << '\n';
  // When there are no violations, the allowed-count line ends the section.
  if (result.violations.empty()) {
    out << Style().green().bold().paint(
               fmt::format("✅ All {} dependencies are allowed by rules ({})", result.dependencies_allowed, elapsed),
               colour)
        << '\n';
    return;
  }
  out << Style().red().bold().paint(fmt::format("❌ Found {} rule violations ({})", result.violations.size(), elapsed),
                                    colour)
      << '\n';
  out << '\n';

  // Each group carries a from package, a to package and a count, and is printed as one edge line.
  const std::vector<core::validation::view::ViolationGroup> pairs = core::validation::view::group_violations(result);
  out << Style().yellow().paint(fmt::format("   Disallowed package dependencies ({} unique {}):", pairs.size(),
                                            pairs.size() == 1 ? "edge" : "edges"),
                                colour)
      << '\n';
  // The widest from and to names set the column widths, so the arrows and counts line up. For
  // example, with "web" and "core" as from names, "web" gets one space of padding.
  std::size_t from_width = 0;
  std::size_t to_width = 0;
  for (const auto& pair : pairs) {
    from_width = std::max(from_width, pair.from_package.size());
    to_width = std::max(to_width, pair.to_package.size());
  }
  const Style cyan = Style().cyan();
  const Style dimmed = Style().dimmed();
  for (const auto& pair : pairs) {
    out << "     " << cyan.paint(pair.from_package, colour) << padding(pair.from_package.size(), from_width) << "  "
        << dimmed.paint("→", colour) << "  " << cyan.paint(pair.to_package, colour)
        << padding(pair.to_package.size(), to_width) << "  "
        << dimmed.paint(fmt::format("({} {})", pair.count, pair.count == 1 ? "violation" : "violations"), colour)
        << '\n';
  }
  out << '\n';

  for (const RuleViolation& violation : result.violations) {
    out << "  " << Style().red().bold().paint("✗", colour) << ' ' << format_location(violation.from, colour) << " -> "
        << format_location(violation.to, colour) << '\n';
    // The diagnostic is printed only when the violation carries a source location.
    if (violation.location) print_evidence_diagnostic(out, colour, *violation.location, violation);
  }

  const Style yellow = Style().yellow();
  out << '\n';
  out << yellow.paint("💡 Add rules to 'quillbarrow.yaml' to allow these dependencies,", colour) << '\n';
  out << yellow.paint("   or refactor the code to remove the disallowed dependencies.", colour) << '\n';
}

// Joins the package, the module and the item with "::", for example "web::db". The module and item
// are used only when non-empty, but the package is used whenever it is present. When none of the
// three is used, the file path is shown, and failing that "<unknown>".
std::string format_location(const ViolationLocation& location, bool colour) {
  std::string text;
  bool any = false;
  if (location.package) {
    text += Style().cyan().paint(*location.package, colour);
    any = true;
  }
  if (non_empty(location.module)) {
    text += Style().white().paint("::" + *location.module, colour);
    any = true;
  }
  if (non_empty(location.item)) {
    text += Style().dimmed().paint("::" + *location.item, colour);
    any = true;
  }
  if (any) return text;
  if (location.file_path) return Style().yellow().paint(*location.file_path, colour);
  return Style().dimmed().paint("<unknown>", colour);
}

// Tries "package::module" first and then the package alone, and the first match wins. For example,
// for "import 'core';" with package core the result is offset 8 and length 4. With no match, the
// carets cover the statement from its first non-blank character to its last.
CaretSpan caret_span(std::string_view statement, const ViolationLocation& target) {
  std::vector<std::string> needles;
  if (non_empty(target.package) && non_empty(target.module)) needles.push_back(*target.package + "::" + *target.module);
  if (non_empty(target.package)) needles.push_back(*target.package);
  for (const std::string& needle : needles) {
    if (const std::size_t at = statement.find(needle); at != std::string_view::npos) return {at, needle.size()};
  }
  const std::string_view leading_trimmed = support::text::trim_start(statement);
  // The offset is the number of leading whitespace characters.
  const std::size_t offset = statement.size() - leading_trimmed.size();
  const std::size_t length = support::text::trim_end(leading_trimmed).size();
  // At least one caret, so a blank statement still gets a mark.
  return {offset, std::max<std::size_t>(length, 1)};
}

void print_evidence_diagnostic(std::ostream& out, bool colour, const core::SourceLocation& location,
                               const RuleViolation& violation) {
  const std::string number = std::to_string(location.line);
  const std::size_t width = std::max<std::size_t>(number.size(), 2);
  // Three spaces, the number column, then a space, so every bar lines up with the one on the
  // numbered line.
  const std::string gutter = "   " + std::string(width, ' ') + " ";
  const std::string bar = kBlueBold.paint("|", colour);
  // The carets go under the statement as shown.
  const std::string statement = support::text::escape_controls(location.statement);
  const CaretSpan carets = caret_span(statement, violation.to);

  out << gutter << kBlueBold.paint("-->", colour) << ' ' << support::text::escape_controls(location.file) << ':'
      << number << '\n';
  out << gutter << bar << '\n';
  out << "   " << kBlueBold.paint(padding(number.size(), width) + number, colour) << ' ' << bar << ' ' << statement
      << '\n';
  out << gutter << bar << ' ' << std::string(carets.offset, ' ')
      << Style().red().bold().paint(std::string(carets.length, '^'), colour) << '\n';
  out << gutter << bar << '\n';
}

}  // namespace quillbarrow::cli::validation::violations_pretty_print
