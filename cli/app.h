#pragma once
// The program as a function: argv, environment and streams in, exit code
// out. `main` only wires it to the real process; tests call it directly.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/analytics.h"
#include "cli/command_line.h"
#include "cli/context.h"
#include "cli/dispatch.h"

namespace quillbarrow::cli {

// Bold magenta diamond, bold name, dim version: 51 bytes, escapes fixed.
inline constexpr std::string_view kBanner =
    "\x1b[1;35m\xe2\x97\x86\x1b[0m \x1b[1mQuillBarrow\x1b[0m \x1b[2mv" QB_VERSION "\x1b[0m\n";

// Start-up in its fixed order (parse; logger and banner unless -q; usage
// event; -i split; dispatch), then the command. Returns the exit code: 0 for
// help, 1 for a parse error, otherwise the command's code, and 2 when
// writing standard output failed. The logger installed for the run is
// removed again before returning. Tests of the start-up may pass their own
// dispatcher in place of the command table.
using Dispatcher = std::function<int(CommandContext&, SubCommand)>;
int run(const std::vector<std::string>& args, Io& io, const analytics::Settings& analytics,
        const Dispatcher& dispatcher = dispatch);

}  // namespace quillbarrow::cli
