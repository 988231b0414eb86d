/*
 * Runs the program from its argument list to an exit code. run parses first; help and parse errors
 * are written straight to the streams and return before any logger, banner or usage event exists.
 * A command run installs a StreamSink through LoggerScope for its whole duration, shows the banner
 * only on a terminal and when not quiet, and sends the usage event. It then builds a
 * CommandContext and calls the dispatcher, turning a thrown exception into code 2. Standard output
 * is flushed last, and a failed flush replaces the command's code with 2.
 */
#include "cli/app.h"

#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <variant>

#include "cli/command_line.h"
#include "cli/dispatch.h"
#include "cli/fd_stream.h"
#include "support/log.h"
#include "support/text.h"

namespace quillbarrow::cli {
namespace {

namespace log = support::log;

// The diagnostic logger of a run: one formatted line per message on the
// run's standard error. A quiet run still shows why it failed: its ERROR
// lines and the WARN tip that directly follows one; everything else is
// dropped.
class StreamSink final : public log::Sink {
 public:
  StreamSink(std::ostream& err, bool colour, bool quiet) : err_(err), colour_(colour), quiet_(quiet) {}
  void write(log::Level level, std::string_view message) override {
    // The lock guards both the stream and after_error_, which must change together with each
    // message.
    std::lock_guard lock(mutex_);
    // E.g. under -q the sequence ERROR, WARN tip, WARN shows the first two lines; the third is
    // dropped because the tip reset after_error_.
    const bool shown =
        !quiet_ || level == log::Level::Error || (level == log::Level::Warn && after_error_);
    // Updated for every message, shown or not, so only the single message right after an ERROR can
    // count as its tip.
    after_error_ = level == log::Level::Error;
    if (!shown) return;
    err_ << log::format_line(level, message, colour_);
    err_.flush();
  }

 private:
  std::ostream& err_;
  bool colour_;
  bool quiet_;
  bool after_error_ = false;
  std::mutex mutex_;
};

// Installs the run's sink and puts back the previous one.
class LoggerScope {
 public:
  // install_sink hands back the sink it replaced, which is kept so it can be put back.
  explicit LoggerScope(std::shared_ptr<log::Sink> sink) : previous_(log::install_sink(std::move(sink))) {}
  // Runs on every exit from run_command, an early return included.
  ~LoggerScope() { log::install_sink(std::move(previous_)); }
  LoggerScope(const LoggerScope&) = delete;
  LoggerScope& operator=(const LoggerScope&) = delete;

 private:
  std::shared_ptr<log::Sink> previous_;
};

bool colour_logs(const Io& io) {
  const std::optional<std::string> no_color = io.env("NO_COLOR");
  // An absent NO_COLOR passes nullptr; the tests show an empty value still colours and "1" does
  // not.
  return log::colour_from_no_color(no_color ? no_color->c_str() : nullptr);
}

std::string output_failure(const Io& io) {
  // Only an FdStreamBuf records an OS error text; any other buffer, such as a string stream, gives
  // "write error".
  const auto* fd = dynamic_cast<const FdStreamBuf*>(io.out.rdbuf());
  const std::string reason = fd != nullptr && !fd->error().empty() ? fd->error() : "write error";
  return "Failed to write to standard output: " + reason;
}

bool flush_output(Io& io) {
  io.out.flush();
  // Reports the stream's whole state, so a badbit set by any earlier write also counts as a
  // failure.
  return static_cast<bool>(io.out);
}

int run_command(Cli cli, Io& io, const analytics::Settings& analytics, const Dispatcher& dispatcher) {
  // Installed before anything else runs, so the analytics debug line and every handler message go
  // through this sink.
  LoggerScope logger(std::make_shared<StreamSink>(io.err, colour_logs(io), cli.quiet));
  if (!cli.quiet && io.stderr_is_terminal) {
    io.err << kBanner;
    io.err.flush();
  }
  // Sent before the command and its result ignored; a server that never answers delays the run
  // only up to the time limit.
  analytics::track(analytics, "CLI Command",
                   {{"command", std::string(command_name(cli.command))},
                    {"os", std::string(analytics::os_name())},
                    {"version", QB_VERSION}});

  // resolved_path falls back to "." when -p was not given, while path keeps the nullopt.
  CommandContext context{io, cli.language, cli.path, cli.path.value_or("."), split_ignore_paths(cli.ignore_paths),
                         cli.quiet};
  int code = 2;
  try {
    code = dispatcher(context, std::move(cli.command));
  } catch (const std::exception& e) {
    log::error("Unexpected failure: {}", e.what());
    code = 2;
  }
  // Reached after an exception too; the error is logged while the run's sink is still installed,
  // after the command's own lines.
  if (!flush_output(io)) {
    log::error("{}", output_failure(io));
    return 2;
  }
  return code;
}

}  // namespace

// Splits on commas and trims each piece, dropping empty ones: absent gives nullopt, ", ," gives an
// empty list, " examples , ,benchmarks" gives {examples, benchmarks}.
std::optional<std::vector<std::string>> split_ignore_paths(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::vector<std::string> pieces;
  for (std::string_view piece : support::text::split(*value, ",")) {
    const std::string_view trimmed = support::text::trim(piece);
    if (!trimmed.empty()) pieces.emplace_back(trimmed);
  }
  return pieces;
}

int run(const std::vector<std::string>& args, Io& io, const analytics::Settings& analytics,
        const Dispatcher& dispatcher) {
  ParseOutcome parsed = parse_command_line(args);
  // No logger exists yet, so a failed help write is formatted by hand straight onto standard
  // error.
  if (auto* help = std::get_if<HelpText>(&parsed)) {
    io.out << help->text << '\n';
    if (!flush_output(io)) {
      io.err << log::format_line(log::Level::Error, output_failure(io), colour_logs(io));
      io.err.flush();
      return 2;
    }
    return 0;
  }
  // A parse error exits with 1 and never reaches the banner, the usage event or the dispatcher.
  if (auto* error = std::get_if<ParseError>(&parsed)) {
    io.err << error_output(*error);
    io.err.flush();
    return 1;
  }
  return run_command(std::move(std::get<Cli>(parsed)), io, analytics, dispatcher);
}

}  // namespace quillbarrow::cli
