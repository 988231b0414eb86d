/*
 * Runs the circular-dependency check through analyse_workspace and prints the result in the form
 * the command asks for. The elapsed time covers both the scan and the check, and the note on
 * test-only loops is logged before any output. The exit code then depends on errors, the format
 * and --ci.
 */
#include "cli/validation/circles.h"

#include <chrono>

#include "analysis/validation.h"
#include "cli/colour.h"
#include "cli/scanned_workspace.h"
#include "cli/validation/validate.h"
#include "codec/writer.h"
#include "core/validation/json_value.h"
#include "support/log.h"
#include "support/text.h"

namespace quillbarrow::cli::validation::circles {

void print_circles_json(std::ostream& out, const std::vector<CircularDependency>& circles) {
  // Written as the generic value would be, every object's keys in byte
  // order, but straight to the output; the writer never fails on content.
  codec::JsonWriter writer(codec::JsonStyle::Pretty, out);
  writer.begin_object();
  writer.key("circles");
  core::validation::json_value::write_circular_dependencies(writer, circles);
  writer.end_object();
  writer.finish();
  out << '\n';
}

void log_test_only_loops(const core::validation::circles::CircleValidationResult& result) {
  // Each note line has its control characters escaped before it is logged.
  for (const std::string& line : core::validation::circles::test_only_loops_note(result.test_only_loops)) {
    support::log::info("{}", support::text::escape_controls(line));
  }
}

int run_check_circles(CommandContext& ctx, CheckCirclesCommand command) {
  namespace qa = quillbarrow::analysis;
  const auto start = std::chrono::steady_clock::now();
  qa::AnalysisResult<qa::validation::CirclesReport> report =
      analyse_workspace(ctx, [](const qa::ScanContext& scanned) { return qa::validation::check_circles_scanned(scanned); });
  if (!report) {
    support::log::error("{}", report.error().display());
    // A configuration that cannot be loaded gives 3; every other analysis error gives 2.
    return report.error().kind() == qa::AnalysisError::Kind::ConfigLoad ? 3 : 2;
  }
  const std::chrono::nanoseconds elapsed = std::chrono::steady_clock::now() - start;
  const std::vector<CircularDependency>& found = report->circles.circles;
  log_test_only_loops(report->circles);

  std::ostream& out = ctx.io.out;
  // --pretty overrides --format.
  if (command.pretty) {
    const bool colour = stdout_colour(ctx.io);
    print_circular_dependency_header(out, colour);
    display_circular_dependency_result(out, colour, found, elapsed);
  } else if (command.format == "markdown") {
    out << support::text::escape_controls(report->markdown);
  } else if (command.format == "json") {
    print_circles_json(out, found);
  } else {
    // Reached only after the analysis has run, and it returns 2 even when circles were found.
    write_unknown_format(ctx.io.err, command.format);
    return 2;
  }
  // Circles alone give 1 only under --ci.
  return command.ci && !found.empty() ? 1 : 0;
}

}  // namespace quillbarrow::cli::validation::circles
