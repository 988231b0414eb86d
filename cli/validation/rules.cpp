/*
 * Runs validate-rules. It requires a language, scans the workspace through the analysis library,
 * checks only the configured rules, then prints the pretty report, markdown or JSON. The scan's
 * result goes to leave_to_exit after its last use. Only the rule check is timed.
 */
#include "cli/validation/rules.h"

#include <chrono>
#include <utility>

#include "analysis/scan.h"
#include "analysis/validation.h"
#include "cli/colour.h"
#include "cli/validation/validate.h"
#include "cli/validation/violations_pretty_print.h"
#include "core/validation/validator.h"
#include "core/validation/view.h"
#include "support/log.h"
#include "support/text.h"

namespace quillbarrow::cli::validation::rules {

int run_validate_rules(CommandContext& ctx, ValidateRulesCommand command) {
  namespace log = support::log;
  namespace qa = quillbarrow::analysis;
  // Checked before any scan, so nothing is read when -l is missing.
  if (!ctx.language) {
    log::error("--language is required for validate-rules command");
    return 2;
  }
  qa::AnalysisResult<qa::ScanContext> scanned =
      qa::scan::load_and_scan(ctx.resolved_path, ctx.language, ctx.ignore, ctx.io.keep_until_exit);
  if (!scanned) {
    // A configuration file that fails to load gives 3. Every other scan failure gives 2.
    if (scanned.error().kind() == qa::AnalysisError::Kind::ConfigLoad) {
      log::error("Error loading config: {}", scanned.error().message());
      return 3;
    }
    log::error("Error scanning workspace: {}", scanned.error().message());
    return 2;
  }

  // Only the rule check is timed here; the scan is not.
  const auto start = std::chrono::steady_clock::now();
  std::ostream& out = ctx.io.out;
  core::validation::violation::ValidationResult result;
  // Without a configuration file, result keeps its default with no violations, so --ci cannot
  // fail. In pretty mode the notice is printed ahead of the header.
  if (scanned->config) {
    result = qa::validation::check_rules(*scanned, ctx.language);
  } else if (command.pretty) {
    out << kNoRuleConfiguration << '\n';
  }
  const std::chrono::nanoseconds elapsed = std::chrono::steady_clock::now() - start;
  leave_to_exit(ctx.io, std::move(*scanned));

  // Computed before the format branches because the JSON branch moves the violations out of
  // result.
  const bool failed = command.ci && !result.violations.empty();
  if (command.pretty) {
    const bool colour = stdout_colour(ctx.io);
    violations_pretty_print::print_rules_validation_header(out, colour);
    violations_pretty_print::display_rules_validation_result(out, colour, result, elapsed);
  } else if (command.format == "markdown") {
    out << support::text::escape_controls(core::validation::view::render_rules_markdown(result));
  } else if (command.format == "json") {
    // The JSON document gets an empty circle list because this command does not look for circles.
    print_validation_json(out, {std::move(result.violations), {}});
  } else {
    // An unknown format returns 2 even when --ci would have failed, and it is detected only after
    // the check has run.
    write_unknown_format(ctx.io.err, command.format);
    return 2;
  }
  return failed ? 1 : 0;
}

}  // namespace quillbarrow::cli::validation::rules
