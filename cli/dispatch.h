#pragma once
// The dispatch table: one handler per subcommand.

#include "cli/command_line.h"
#include "cli/context.h"

namespace quillbarrow::cli {

// Runs the command's handler and returns its exit code.
int dispatch(CommandContext& context, SubCommand command);

}  // namespace quillbarrow::cli
