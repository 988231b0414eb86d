#pragma once
// Runs the whole program in-process, as the command tests need it: argument
// vector in, exit code and both streams out, with NO_COLOR=1 unless the test
// gives an environment of its own. No usage event is sent.

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/app.h"

namespace quillbarrow::cli::testing {

struct RunOutcome {
  int code = 0;
  std::string out;
  std::string err;
};

inline RunOutcome run_quillbarrow(std::vector<std::string> args,
                                  std::map<std::string, std::string> env = {{"NO_COLOR", "1"}},
                                  bool stdout_is_terminal = false) {
  std::ostringstream out, err;
  Io io{out, err,
        [&env](std::string_view name) -> std::optional<std::string> {
          auto it = env.find(std::string(name));
          if (it == env.end()) return std::nullopt;
          return it->second;
        },
        stdout_is_terminal, false};
  args.insert(args.begin(), "quillbarrow");
  const int code = run(args, io, analytics::Settings{});
  return {code, out.str(), err.str()};
}

}  // namespace quillbarrow::cli::testing
