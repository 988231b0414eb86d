#pragma once
// The scan command: the workspace model as JSON, for tools that draw or store
// it. Compact JSON, or indented JSON when the format is "json-pretty"; any
// other format text is compact JSON too, never an error.

#include "cli/command_line.h"
#include "cli/context.h"

namespace quillbarrow::cli::scan {

// 0 with the document on standard output; 2 when the configuration file
// cannot be loaded (2 here, not 3) or the scan fails, with one ERROR line.
int scan(CommandContext& ctx, ScanCommand command);

}  // namespace quillbarrow::cli::scan
