/*
 * Runs validate. It scans and analyses the workspace through analyse_workspace, logs loops found
 * only in tests, and then writes one of three outputs: the pretty report (optional notice, rules
 * section, circles section, summary box), the stored markdown, or the validation document as JSON.
 * The exit code follows --ci, the format and the kind of analysis error.
 */
#include "cli/validation/validate.h"

#include <chrono>
#include <utility>

#include "analysis/validation.h"
#include "cli/colour.h"
#include "cli/scanned_workspace.h"
#include "cli/validation/circles.h"
#include "cli/validation/circles_listing.h"
#include "cli/validation/summary.h"
#include "cli/validation/violations_pretty_print.h"
#include "support/log.h"
#include "support/text.h"

namespace quillbarrow::cli::validation {

void write_unknown_format(std::ostream& err, std::string_view format) {
  err << "Unknown format: '" << format << "'. Expected 'markdown' or 'json'.\n";
  // Flushed at once so that the line is written before the command returns 2.
  err.flush();
}

void print_validation_json(std::ostream& out, const core::validation::diff::ValidationOutput& document) {
  // Writing never fails on content (invalid UTF-8 becomes U+FFFD), so there
  // is no serialisation error to report.
  document.write_json_pretty(out);
  out << '\n';
}

int run_validation(CommandContext& ctx, ValidateCommand command) {
  namespace qa = quillbarrow::analysis;
  // The clock starts before the scan here, unlike validate-rules, so the elapsed time covers the
  // scan as well as the checks.
  const auto start = std::chrono::steady_clock::now();
  qa::AnalysisResult<qa::validation::ValidationReport> report =
      analyse_workspace(ctx, [&](const qa::ScanContext& scanned) {
        return qa::validation::validate_scanned(scanned, ctx.language);
      });
  if (!report) {
    support::log::error("{}", report.error().display());
    // A configuration file that fails to load gives 3, and any other analysis error gives 2.
    return report.error().kind() == qa::AnalysisError::Kind::ConfigLoad ? 3 : 2;
  }
  const std::chrono::nanoseconds elapsed = std::chrono::steady_clock::now() - start;
  // These are references into the report, so the JSON branch's move empties the report's own
  // vectors.
  auto& violations = report->validation.violations;
  auto& circles = report->circles.circles;
  circles::log_test_only_loops(report->circles);
  // Computed before the branches below because the JSON branch moves violations and circles away.
  const bool failed = command.ci && (!violations.empty() || !circles.empty());

  std::ostream& out = ctx.io.out;
  if (command.pretty) {
    const bool colour = stdout_colour(ctx.io);
    if (!report->has_config) out << kNoRuleConfiguration << '\n';
    violations_pretty_print::print_rules_validation_header(out, colour);
    violations_pretty_print::display_rules_validation_result(out, colour, report->validation, elapsed);
    circles::print_circular_dependency_header(out, colour);
    circles::display_circular_dependency_result(out, colour, circles, elapsed);
    summary::print_validation_summary(out, colour, report->validation, circles, elapsed);
  } else if (command.format == "markdown") {
    // The markdown is built in advance by the analysis. Control characters are escaped before it
    // reaches the output.
    out << support::text::escape_controls(report->markdown);
  } else if (command.format == "json") {
    // The results move into the document rather than being copied: this is
    // their last use.
    print_validation_json(out, {std::move(violations), std::move(circles)});
  } else {
    write_unknown_format(ctx.io.err, command.format);
    return 2;
  }
  return failed ? 1 : 0;
}

}  // namespace quillbarrow::cli::validation
