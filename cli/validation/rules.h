#pragma once
// The validate-rules command: the top-level rules of the configuration file
// only, over a workspace scanned for the one language given with -l.

#include "cli/command_line.h"
#include "cli/context.h"

namespace quillbarrow::cli::validation::rules {

// 1 under --ci when a violation was found, else 0; 2 without -l (before
// anything is read), for a scan failure or an unknown format; 3 when the
// configuration file cannot be loaded.
int run_validate_rules(CommandContext& ctx, ValidateRulesCommand command);

}  // namespace quillbarrow::cli::validation::rules
