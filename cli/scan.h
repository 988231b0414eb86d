#pragma once
// The scan command: the workspace model as JSON, for tools that draw or store
// it. Compact JSON, or indented JSON when the format is "json-pretty"; any
// other format text is compact JSON too, never an error.

#include <ostream>

#include "cli/command_line.h"
#include "cli/context.h"
#include "core/workspace.h"

namespace quillbarrow::cli::scan {

// 0 with the document on standard output; 2 when the configuration file
// cannot be loaded (2 here, not 3) or the scan fails, with one ERROR line.
int scan(CommandContext& ctx, ScanCommand command);

// The scan document, compact or indented, then a newline.
void print_scan_json(std::ostream& out, const core::Workspace& workspace, bool pretty);

}  // namespace quillbarrow::cli::scan
