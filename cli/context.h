#pragma once
// What a command sees of the process. Commands write results to `out` and
// direct (non-log) texts to `err`, read the environment through `env`, and
// never touch std::cout, std::cerr, getenv or isatty themselves, so tests can
// run the whole program in-process.

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/language.h"

namespace quillbarrow::cli {

struct Io {
  std::ostream& out;
  std::ostream& err;
  // The value of an environment variable; nullopt when it is not set.
  std::function<std::optional<std::string>(std::string_view)> env;
  bool stdout_is_terminal = false;
  bool stderr_is_terminal = false;
};

// The inputs every command handler receives besides its own record.
struct CommandContext {
  Io& io;
  std::optional<core::Language> language;
  // -p as given; handlers other than scan and upload apply the "." default
  // themselves through resolved_path.
  std::optional<std::string> path;
  std::string resolved_path;
  // The -i list split at ",", pieces trimmed, empty pieces dropped; absent
  // when -i was not given, present and possibly empty when it was.
  std::optional<std::vector<std::string>> ignore;
  bool quiet = false;
};

std::optional<std::vector<std::string>> split_ignore_paths(const std::optional<std::string>& value);

}  // namespace quillbarrow::cli
