#pragma once
// read-config and write-config: the workspace's configuration file as JSON,
// and the only command that writes a file.

#include "cli/command_line.h"
#include "cli/context.h"

namespace quillbarrow::cli::config {

// The configuration file of the workspace directory as indented JSON, or
// "null" without one: 0. A file that cannot be loaded: ERROR line, 3.
int read_config(CommandContext& ctx);

// Checks in this order: the -f format (3), --init (creates the default YAML
// file; 2 when that fails), neither --init nor --config (3), the --config
// JSON (3), saving it (2). On success prints {"path":"..."} with the written
// path and, unless quiet, an INFO line saying where.
int write_config(CommandContext& ctx, WriteConfigCommand command);

}  // namespace quillbarrow::cli::config
