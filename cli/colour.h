#pragma once
// The colour decision for the human reports on standard output, taken from
// the run's own environment and terminal flags rather than the process's, so
// in-process runs decide the same way the program does.

#include "cli/context.h"

namespace quillbarrow::cli {

// CLICOLOR_FORCE other than "0" forces colour; otherwise a non-empty NO_COLOR
// disables it; otherwise colour when CLICOLOR is not "0" and standard output
// is a terminal.
bool stdout_colour(const Io& io);

}  // namespace quillbarrow::cli
