#include "cli/validation/validate.h"

#include <chrono>

#include "analysis/validation.h"
#include "cli/colour.h"
#include "cli/validation/circles_listing.h"
#include "cli/validation/summary.h"
#include "cli/validation/violations_pretty_print.h"
#include "core/validation/diff.h"
#include "support/log.h"

namespace quillbarrow::cli::validation {

void write_unknown_format(std::ostream& err, std::string_view format) {
  err << "Unknown format: '" << format << "'. Expected 'markdown' or 'json'.\n";
  err.flush();
}

void print_validation_json(std::ostream& out, const std::vector<core::validation::violation::RuleViolation>& violations,
                           const std::vector<core::validation::circles::CircularDependency>& circles) {
  // Writing never fails (invalid UTF-8 becomes U+FFFD), so there is no
  // serialisation error to report.
  const core::validation::diff::ValidationOutput document{violations, circles};
  out << document.to_json_pretty() << '\n';
}

int run_validation(CommandContext& ctx, ValidateCommand command) {
  namespace qa = quillbarrow::analysis;
  const auto start = std::chrono::steady_clock::now();
  qa::AnalysisResult<qa::validation::ValidationReport> report =
      qa::validation::validate(ctx.resolved_path, ctx.language, ctx.ignore);
  if (!report) {
    support::log::error("{}", report.error().display());
    return report.error().kind() == qa::AnalysisError::Kind::ConfigLoad ? 3 : 2;
  }
  const std::chrono::nanoseconds elapsed = std::chrono::steady_clock::now() - start;
  const auto& violations = report->validation.violations;
  const auto& circles = report->circles.circles;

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
    out << report->markdown;
  } else if (command.format == "json") {
    print_validation_json(out, violations, circles);
  } else {
    write_unknown_format(ctx.io.err, command.format);
    return 2;
  }
  return command.ci && (!violations.empty() || !circles.empty()) ? 1 : 0;
}

}  // namespace quillbarrow::cli::validation
