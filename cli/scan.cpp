/*
 * Loads and scans the workspace at the command line's path with its language and ignore entries,
 * then writes the workspace model to the command's output stream as JSON. A failed load or scan
 * logs one error line and returns 2. After printing, the scan result is handed to leave_to_exit
 * rather than destroyed here.
 */
#include "cli/scan.h"

#include <utility>

#include "analysis/scan.h"
#include "codec/codec.h"
#include "core/workspace_json.h"
#include "support/log.h"

namespace quillbarrow::cli::scan {

void print_scan_json(std::ostream& out, const core::Workspace& workspace, bool pretty) {
  // The writers never fail on content (invalid UTF-8 becomes U+FFFD), so
  // there is no serialisation error to report.
  if (pretty) {
    codec::write_json_pretty(out, workspace);
  } else {
    codec::write_json_compact(out, workspace);
  }
  out << '\n';
}

int scan(CommandContext& ctx, ScanCommand command) {
  namespace log = support::log;
  namespace qa = quillbarrow::analysis;
  qa::AnalysisResult<qa::ScanContext> scanned =
      qa::scan::load_and_scan(ctx.resolved_path, ctx.language, ctx.ignore, ctx.io.keep_until_exit);
  if (!scanned) {
    const qa::AnalysisError& error = scanned.error();
    // A configuration load failure and any other scan failure both return 2; only the message
    // prefix tells them apart.
    if (error.kind() == qa::AnalysisError::Kind::ConfigLoad) {
      log::error("Error loading config: {}", error.message());
    } else {
      log::error("Error scanning workspace: {}", error.message());
    }
    return 2;
  }
  const core::Workspace& workspace = scanned->workspace;
  // The count is of top-level roots only; nested children are not counted.
  log::info("Successfully scanned workspace with {} packages", workspace.roots.size());
  // Only the exact text "json-pretty" selects indented output; any other format, including "json",
  // writes compact JSON.
  print_scan_json(ctx.io.out, workspace, command.format == "json-pretty");
  // The move comes after printing because `workspace` refers into `*scanned`; moving it earlier
  // would leave that reference pointing at moved-from data.
  leave_to_exit(ctx.io, std::move(*scanned));
  return 0;
}

}  // namespace quillbarrow::cli::scan
