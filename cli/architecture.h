#pragma once
// The architecture and suggest-layers commands: the architecture summary and
// the inferred layering, as markdown or JSON. Unlike the preflight commands
// they accept exactly "markdown" and "json"; the format is looked at only
// after the workspace was loaded and scanned, so a configuration or scan
// failure wins over a bad format.
//
// Exit codes: 0; 2 for an unknown format, a failed JSON write or a scan
// failure; 3 when the configuration file cannot be loaded. Every failure is
// one ERROR line and leaves standard output empty.

#include "cli/command_line.h"
#include "cli/context.h"

namespace quillbarrow::cli::architecture {

// A depth above the maximum is logged (unless quiet) and handed on as given:
// the library caps it.
int run_architecture(CommandContext& ctx, ArchitectureCommand command);
int run_suggest_layers(CommandContext& ctx, SuggestLayersCommand command);

}  // namespace quillbarrow::cli::architecture
