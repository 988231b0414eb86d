#pragma once
// What a command sees of the process. Commands write results to `out` and
// direct (non-log) texts to `err`, read the environment through `env`, and
// never touch std::cout, std::cerr, getenv or isatty themselves, so tests can
// run the whole program in-process.

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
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
  // Takes what a command is done with but need not free, such as a scanned
  // workspace: the process ends right after the command, and the system takes
  // its memory back at once, where freeing a large scan piece by piece costs
  // a tenth of the scan. Unset (as in tests), leave_to_exit frees as usual.
  std::function<void(std::shared_ptr<const void>)> keep_until_exit = nullptr;
};

// Hands `value` to Io::keep_until_exit when it is set.
template <typename T>
void leave_to_exit(Io& io, T&& value) {
  if (io.keep_until_exit) io.keep_until_exit(std::make_shared<std::decay_t<T>>(std::forward<T>(value)));
}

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
