// The process entry: wires the real streams, environment and terminals to
// cli::run. Only this function ends the process, after the work pool's
// threads have ended.
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "cli/app.h"
#include "cli/fd_stream.h"
#include "support/pool.h"

int main(int argc, char** argv) {
  using namespace quillbarrow;
  int code = 0;
  {
    support::pool::Lifetime pool;
    cli::FdStreamBuf out_buffer(STDOUT_FILENO, true);
    cli::FdStreamBuf err_buffer(STDERR_FILENO, false);
    std::ostream out(&out_buffer);
    std::ostream err(&err_buffer);
    cli::Io io{out, err,
               [](std::string_view name) -> std::optional<std::string> {
                 const char* value = std::getenv(std::string(name).c_str());
                 if (value == nullptr) return std::nullopt;
                 return std::string(value);
               },
               isatty(STDOUT_FILENO) == 1, isatty(STDERR_FILENO) == 1};
    code = cli::run(std::vector<std::string>(argv, argv + argc), io, cli::analytics::built_in_settings());
  }
  return code;
}
