/*
 * Implements the six preflight command handlers on top of the preflight library. Context,
 * check-import, explain-dependency and would-create-cycle run their query through
 * analyse_workspace with a callback that receives the scanned workspace; placement and
 * check-dependency call the library directly with the resolved path, language and ignore list.
 * Every handler passes its result to answer. On an error, answer returns report_error's exit code;
 * otherwise it prints either the projected record as JSON or the escaped markdown, then returns 0
 * or 1. All print_json overloads share write_json, so a serialisation failure is logged the same
 * way for every record type.
 */
#include "cli/analysis.h"

#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "analysis/preflight_json.h"
#include "cli/scanned_workspace.h"
#include "codec/codec.h"
#include "support/log.h"
#include "support/text.h"

namespace quillbarrow::cli::analysis {
namespace {

namespace qa = ::quillbarrow::analysis;

// Written straight to the output. The writers only fail on a programming
// error or on memory, both thrown; either is reported like any serialisation
// failure, with the verdict's exit code kept by the caller.
template <typename Record>
void write_json(std::ostream& out, const Record& record) {
  // The pretty JSON goes straight onto the stream. On an exception the error is logged and the
  // trailing newline is skipped, and the caller's exit code is left as it was.
  try {
    codec::write_json_pretty(out, record);
  } catch (const std::exception& e) {
    support::log::error("Failed to serialize verdict to JSON: {}", e.what());
    return;
  }
  out << '\n';
}

// Prints the answer and returns the exit code; a failed query is reported
// and ends the command. `record` picks what the JSON form writes out of the
// report.
template <typename Report, typename Project>
int answer(CommandContext& ctx, const qa::AnalysisResult<Report>& report, const std::string& format,
           Project record, bool failing_verdict) {
  // An error ends the command before anything is printed, so standard output stays empty and the
  // code is report_error's 3 or 2.
  if (!report) return report_error(report.error());
  // Only the exact lowercase string selects JSON. "JSON", "xml" and the empty string all fall
  // through to the markdown branch.
  if (format == "json") {
    // std::invoke applies `record` to the report to pick what is written. `record` is either a
    // member pointer such as &PlacementReport::placement or std::identity for a report that is
    // itself the record.
    print_json(ctx.io.out, std::invoke(record, *report));
  } else {
    // The markdown passes through support::text::escape_controls before it reaches the output
    // stream.
    ctx.io.out << support::text::escape_controls(report->markdown);
  }
  // The caller decides failing_verdict from the report alone, so the exit code is the same
  // whichever format was printed.
  return failing_verdict ? 1 : 0;
}

}  // namespace

void print_json(std::ostream& out, const preflight::BlockContext& context) { write_json(out, context); }
void print_json(std::ostream& out, const preflight::Placement& placement) { write_json(out, placement); }
void print_json(std::ostream& out, const preflight::ImportCheck& check) { write_json(out, check); }
void print_json(std::ostream& out, const preflight::DependencyVerdict& verdict) { write_json(out, verdict); }
void print_json(std::ostream& out, const preflight::DependencyEvidence& evidence) { write_json(out, evidence); }
void print_json(std::ostream& out, const preflight::CycleVerdict& verdict) { write_json(out, verdict); }

int report_error(const qa::AnalysisError& error) {
  support::log::error("{}", error.display());
  // A configuration load failure maps to 3. Every other kind, such as a scan failure or an
  // endpoint that resolves to nothing, maps to 2.
  return error.kind() == qa::AnalysisError::Kind::ConfigLoad ? 3 : 2;
}

int run_context(CommandContext& ctx, ContextCommand command) {
  qa::AnalysisResult<preflight::BlockContextReport> report =
      analyse_workspace(ctx, [&](const qa::ScanContext& scanned) {
        return preflight::block_context_in(scanned, ctx.resolved_path, ctx.language, command.node);
      });
  return answer(ctx, report, command.format, &preflight::BlockContextReport::context, false);
}

int run_placement(CommandContext& ctx, PlacementCommand command) {
  // No scan is done here, so placement can answer in a directory that holds no workspace at all.
  qa::AnalysisResult<preflight::PlacementReport> report = preflight::placement(ctx.resolved_path, ctx.language, ctx.ignore, command.node);
  return answer(ctx, report, command.format, &preflight::PlacementReport::placement, false);
}

int run_check_import(CommandContext& ctx, CheckImportCommand command) {
  qa::AnalysisResult<preflight::ImportCheck> report =
      analyse_workspace(ctx, [&](const qa::ScanContext& scanned) {
        return preflight::check_import_in(scanned, ctx.resolved_path, ctx.language, command.from, command.to);
      });
  // Under --ci an endpoint naming no package fails too: a typo must not pass.
  const bool denied = report && (!report->allowed || report->names_nothing());
  // The import check is itself the printed record, so std::identity passes it through unchanged.
  return answer(ctx, report, command.format, std::identity{}, command.ci && denied);
}

int run_check_dependency(CommandContext& ctx, CheckDependencyCommand command) {
  qa::AnalysisResult<preflight::DependencyCheck> report =
      preflight::check_dependency(ctx.resolved_path, ctx.language, ctx.ignore, command.from, command.to);
  // Under --ci only a denied verdict fails; an error still exits through report_error first.
  const bool denied = report && !report->verdict.allowed;
  return answer(ctx, report, command.format, &preflight::DependencyCheck::verdict, command.ci && denied);
}

int run_explain_dependency(CommandContext& ctx, ExplainDependencyCommand command) {
  qa::AnalysisResult<preflight::DependencyExplanation> report =
      analyse_workspace(ctx, [&](const qa::ScanContext& scanned) {
        return preflight::explain_dependency_in(scanned, ctx.resolved_path, command.from, command.to);
      });
  return answer(ctx, report, command.format, &preflight::DependencyExplanation::evidence, false);
}

int run_would_create_cycle(CommandContext& ctx, WouldCreateCycleCommand command) {
  qa::AnalysisResult<preflight::CycleCheck> report =
      analyse_workspace(ctx, [&](const qa::ScanContext& scanned) {
        return preflight::would_create_cycle_in(scanned, ctx.resolved_path, command.from, command.to);
      });
  // A closed loop and an endpoint that names no package both count as failing, and only when --ci
  // is set.
  const bool failing = report && (report->verdict.creates_cycle || report->names_nothing());
  return answer(ctx, report, command.format, &preflight::CycleCheck::verdict, command.ci && failing);
}

}  // namespace quillbarrow::cli::analysis
