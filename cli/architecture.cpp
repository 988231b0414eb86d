#include "cli/architecture.h"

#include <exception>
#include <string>
#include <string_view>

#include "analysis/architecture.h"
#include "cli/analysis.h"
#include "cli/scanned_workspace.h"
#include "codec/codec.h"
#include "core/architecture_view_json.h"
#include "core/layer_inference_json.h"
#include "support/log.h"
#include "support/text.h"

namespace quillbarrow::cli::architecture {
namespace {

namespace qa = ::quillbarrow::analysis;
namespace log = support::log;

// Writes the markdown or the record as JSON; 2 for a format other than
// exactly "markdown" or "json", or when the JSON cannot be written.
template <typename Record>
int print(CommandContext& ctx, const std::string& format, const std::string& markdown, const Record& record,
          std::string_view serialize_failure) {
  if (format == "markdown") {
    ctx.io.out << support::text::escape_controls(markdown);
    return 0;
  }
  if (format != "json") {
    log::error("Unknown format: '{}'. Expected 'markdown' or 'json'.", format);
    return 2;
  }
  // Written straight to the output. The writers fail only on a programming
  // error or on memory, both thrown.
  try {
    codec::write_json_pretty(ctx.io.out, record);
  } catch (const std::exception& e) {
    log::error("{}{}", serialize_failure, e.what());
    return 2;
  }
  ctx.io.out << '\n';
  return 0;
}

}  // namespace

int run_architecture(CommandContext& ctx, ArchitectureCommand command) {
  // Said before the scan, which may take a while.
  if (!ctx.quiet && command.depth > qa::architecture::kMaxDepth) {
    log::info("Depth {} exceeds maximum, clamping to {}", command.depth, qa::architecture::kMaxDepth);
  }
  qa::AnalysisResult<qa::architecture::ArchitectureReport> report =
      analyse_workspace(ctx, [&](const qa::ScanContext& scanned) {
        return qa::architecture::architecture_of(scanned, ctx.language, command.depth);
      });
  if (!report) return analysis::report_error(report.error());
  return print(ctx, command.format, report->markdown, report->view,
               "Failed to serialize architecture view to JSON: ");
}

int run_suggest_layers(CommandContext& ctx, SuggestLayersCommand command) {
  qa::AnalysisResult<qa::architecture::SuggestLayersReport> report =
      analyse_workspace(ctx, [&](const qa::ScanContext& scanned) {
        return qa::architecture::suggest_layers_of(scanned, ctx.language);
      });
  if (!report) return analysis::report_error(report.error());
  return print(ctx, command.format, report->markdown, report->result,
               "Failed to serialize layer suggestion to JSON: ");
}

}  // namespace quillbarrow::cli::architecture
