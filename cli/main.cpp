// The process entry: wires the real streams, environment and terminals to
// cli::run. Only this function ends the process. Once the command is done
// and its output written, it ends without freeing what the command kept or
// waiting for the work pool's idle threads: the system takes both back at
// once. With the sanitizers it frees everything and waits, so that the leak
// check sees a clean end.
#include <cstdio>
#include <cstdlib>
#include <memory>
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
    std::vector<std::shared_ptr<const void>> kept;
    io.keep_until_exit = [&kept](std::shared_ptr<const void> value) { kept.push_back(std::move(value)); };
    code = cli::run(std::vector<std::string>(argv, argv + argc), io, cli::analytics::built_in_settings());
#if !defined(__SANITIZE_ADDRESS__)
    // run has flushed standard output and checked the write; standard error
    // is unbuffered.
    out.flush();
    std::fflush(nullptr);
    std::_Exit(code);
#endif
  }
  return code;
}
