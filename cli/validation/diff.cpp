/*
 * Compares two saved validation outputs, base and head, and reports what changed. run_diff loads
 * both through load_validation_output and lets ValidationDiff::compare sort the issues into added,
 * removed and unchanged. It then prints either the coloured report from print_report or the diff's
 * pretty JSON. The exit code is 1 when head adds a rule violation or a circle, 0 otherwise, and 2
 * when either file fails to load.
 */
#include "cli/validation/diff.h"

#include <fmt/core.h>

#include <cstdint>
#include <string_view>

#include "cli/colour.h"
#include "cli/validation/violations_pretty_print.h"
#include "support/fs.h"
#include "support/style.h"
#include "support/text.h"

namespace quillbarrow::cli::validation::diff {
namespace {

namespace cvd = quillbarrow::core::validation::diff;
using support::style::Style;

// Icon, text and style of the report's first line for one change status.
struct Headline {
  std::string_view icon;
  std::string_view text;
  Style style;
};

Headline headline(cvd::ChangeStatus status) {
  switch (status) {
    case cvd::ChangeStatus::Clean:
      return {"✅", "No Issues Found", Style().green().bold()};
    case cvd::ChangeStatus::Worsened:
      return {"❌", "New Issues Introduced", Style().red().bold()};
    case cvd::ChangeStatus::Improved:
      return {"🎉", "Issues Fixed", Style().green().bold()};
    case cvd::ChangeStatus::Unchanged:
      return {"⚠️", "Existing Issues Unchanged", Style().yellow().bold()};
    case cvd::ChangeStatus::Mixed:
      return {"🔄", "Mixed Changes", Style().yellow().bold()};
  }
  // Reached only for a status value outside the five cases, and it prints an empty headline.
  return {"", "", Style()};
}

// Supplies the word's ending: 1 gives "dependency", 2 gives "dependencies".
std::string_view dependency_suffix(std::uint64_t count) { return count == 1 ? "y" : "ies"; }

void count_line(std::ostream& out, bool colour, bool added, std::uint64_t count, std::string_view text) {
  // Added counts are red with "+", removed ones green with "-".
  const Style tone = added ? Style().red() : Style().green();
  out << "  " << tone.bold().paint(added ? "+" : "-", colour) << ' ' << tone.paint(std::to_string(count), colour) << ' '
      << text << '\n';
}

void print_report(std::ostream& out, bool colour, const cvd::ValidationDiff& diff) {
  const cvd::DiffSummary& summary = diff.summary;
  const Headline head = headline(summary.status);
  out << '\n';
  out << head.icon << ' ' << head.style.paint(head.text, colour) << '\n';
  out << '\n';
  out << Style().blue().bold().paint("📊 Summary:", colour) << '\n';
  // Each count line appears only when its count is positive, so a clean diff shows the Summary
  // heading alone.
  if (summary.rule_violations_added_count > 0) {
    count_line(out, colour, true, summary.rule_violations_added_count, "new rule violation(s)");
  }
  if (summary.rule_violations_removed_count > 0) {
    count_line(out, colour, false, summary.rule_violations_removed_count, "rule violation(s) fixed");
  }
  if (summary.circles_added_count > 0) {
    count_line(out, colour, true, summary.circles_added_count,
               fmt::format("new circular dependenc{}", dependency_suffix(summary.circles_added_count)));
  }
  if (summary.circles_removed_count > 0) {
    count_line(out, colour, false, summary.circles_removed_count,
               fmt::format("circular dependenc{} fixed", dependency_suffix(summary.circles_removed_count)));
  }

  // Detail sections come from the diff's lists, not from the summary counts, and each is skipped
  // when its list is empty.
  if (!diff.rule_violations_added.empty()) {
    out << '\n' << Style().red().bold().paint("❌ New Rule Violations:", colour) << '\n';
    for (const auto& violation : diff.rule_violations_added) display_violation_detail(out, colour, violation);
  }
  if (!diff.rule_violations_removed.empty()) {
    out << '\n' << Style().green().bold().paint("✅ Fixed Rule Violations:", colour) << '\n';
    for (const auto& violation : diff.rule_violations_removed) display_violation_detail(out, colour, violation);
  }
  if (!diff.circles_added.empty()) {
    out << '\n' << Style().red().bold().paint("❌ New Circular Dependencies:", colour) << '\n';
    for (const auto& circle : diff.circles_added) {
      out << "  " << Style().red().paint("🔄", colour) << ' '
          << Style().yellow().paint(core::validation::circles::display(circle), colour) << '\n';
    }
  }
  if (!diff.circles_removed.empty()) {
    out << '\n' << Style().green().bold().paint("✅ Fixed Circular Dependencies:", colour) << '\n';
    for (const auto& circle : diff.circles_removed) {
      out << "  " << Style().green().paint("🔄", colour) << ' '
          << Style().dimmed().paint(core::validation::circles::display(circle), colour) << '\n';
    }
  }
  // Unchanged violations and circles are summed into one line: 2 and 1 give "3 existing issue(s)
  // unchanged".
  const std::size_t unchanged = diff.rule_violations_unchanged.size() + diff.circles_unchanged.size();
  if (unchanged > 0) {
    out << '\n'
        << Style().yellow().paint(fmt::format("⚠️  {} existing issue(s) unchanged", unchanged), colour) << '\n';
  }
  out << '\n';
}

}  // namespace

std::optional<cvd::ValidationOutput> load_validation_output(std::ostream& err, const std::string& path) {
  support::Result<std::string> text = support::fs::read_text(path);
  if (!text) {
    // The path and the reader's message are escaped together before printing.
    err << support::text::escape_controls("Error reading file '" + path + "': " + text.error().message) << '\n';
    // Flushed at once so the message is out before the caller returns 2.
    err.flush();
    return std::nullopt;
  }
  // A file that reads but is not a valid validation output gets its own parse message.
  support::Result<cvd::ValidationOutput> document = cvd::ValidationOutput::from_json(*text);
  if (!document) {
    err << support::text::escape_controls("Error parsing JSON '" + path + "': " + document.error().message) << '\n';
    err.flush();
    return std::nullopt;
  }
  return std::move(*document);
}

void display_violation_detail(std::ostream& out, bool colour,
                              const core::validation::violation::RuleViolation& violation) {
  namespace pretty = violations_pretty_print;
  out << "  " << Style().red().bold().paint("✗", colour) << ' ' << pretty::format_location(violation.from, colour)
      << " -> " << pretty::format_location(violation.to, colour) << '\n';
  // Evidence is printed only when the violation carries a location.
  if (violation.location) pretty::print_evidence_diagnostic(out, colour, *violation.location, violation);
}

int run_diff(CommandContext& ctx, DiffCommand command) {
  const std::optional<cvd::ValidationOutput> base = load_validation_output(ctx.io.err, command.base);
  // Base is loaded first. If it fails, head is not read, so at most one load error is printed.
  if (!base) return 2;
  const std::optional<cvd::ValidationOutput> head = load_validation_output(ctx.io.err, command.head);
  if (!head) return 2;

  const cvd::ValidationDiff diff = cvd::ValidationDiff::compare(*base, *head);
  if (command.pretty) {
    print_report(ctx.io.out, stdout_colour(ctx.io), diff);
  } else {
    // The writer never fails on content (invalid UTF-8 becomes U+FFFD), so
    // there is no serialisation error to report.
    diff.write_json_pretty(ctx.io.out);
    ctx.io.out << '\n';
  }
  // Fixed and unchanged issues never raise the exit code; only added ones give 1.
  return diff.rule_violations_added.empty() && diff.circles_added.empty() ? 0 : 1;
}

}  // namespace quillbarrow::cli::validation::diff
