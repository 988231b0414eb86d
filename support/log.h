#pragma once
// The logging facade. Nothing is written until a sink is installed, so a
// quiet run simply installs none. The facade drops DEBUG and TRACE before any
// sink sees them: the maximum level is INFO and nothing changes that.
//
//   log::warn("Failed to read {}", path);          // compile-time checked format
//   log::write(log::Level::Error, message_text);   // a text made at run time
//
// Sinks may be called from several threads at once. Swapping the sink is
// safe at any time: a line already on its way finishes in the sink it found.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/core.h>

namespace quillbarrow::support::log {

enum class Level { Error, Warn, Info, Debug, Trace };

// The fixed maximum: levels above it never reach a sink.
inline constexpr Level max_level = Level::Info;

// The level word padded to five characters: "ERROR", " WARN", " INFO",
// "DEBUG", "TRACE".
std::string_view level_word(Level level);

// One formatted line: the level word (wrapped in its colour escape when
// `colour`), a space, the message with its control characters but tab and
// line feed escaped (text::escape_controls) and a newline.
std::string format_line(Level level, std::string_view message, bool colour);

// Whether the stderr logger colours level words, given the value of NO_COLOR
// (nullptr when unset): colour unless it is set to a non-empty value.
bool colour_from_no_color(const char* no_color);

class Sink {
 public:
  virtual ~Sink() = default;
  // Called once per line at a level not above max_level.
  virtual void write(Level level, std::string_view message) = 0;
};

// Installs `sink` (nullptr: none) and returns the one installed before.
std::shared_ptr<Sink> install_sink(std::shared_ptr<Sink> sink);

// Installs the one formatter on standard error; colour follows NO_COLOR as
// read now. Each line is written with a single write(2).
void install_stderr_logger();
void uninstall_logger();

// Whether a line at `level` would reach a sink (lets callers skip costly
// message building).
bool enabled(Level level);

// Sends an already formatted message.
void write(Level level, std::string_view message);

template <typename... Args>
void error(fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(Level::Error)) write(Level::Error, fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args>
void warn(fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(Level::Warn)) write(Level::Warn, fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args>
void info(fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(Level::Info)) write(Level::Info, fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args>
void debug(fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(Level::Debug)) write(Level::Debug, fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args>
void trace(fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(Level::Trace)) write(Level::Trace, fmt::format(format, std::forward<Args>(args)...));
}

// WARN lines of work that runs on the pool, where the order in which tasks
// meet them would otherwise reach the output. While a Hold is open the lines
// are kept; when the last open Hold ends they are written together, each
// once, in byte order of the path each names, then of the line. Without an open Hold a line
// is written at once. Lines may come from several threads at once.
//
//   log::HeldWarnings warnings;
//   {
//     auto hold = warnings.hold();
//     parallel_for(files, [&](auto& file) { warnings.warn(file, "Skipping {}: {}", file, why); });
//   }  // written here, sorted
class HeldWarnings {
 public:
  HeldWarnings();
  ~HeldWarnings();
  HeldWarnings(const HeldWarnings&) = delete;
  HeldWarnings& operator=(const HeldWarnings&) = delete;

  class Hold {
   public:
    explicit Hold(HeldWarnings& warnings);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    HeldWarnings* warnings_;
  };

  [[nodiscard]] Hold hold() { return Hold(*this); }

  // `path` is the text the line is ordered by (the path it names).
  void write(std::string path, std::string message);

  template <typename... Args>
  void warn(std::string path, fmt::format_string<Args...> format, Args&&... args) {
    if (enabled(Level::Warn)) write(std::move(path), fmt::format(format, std::forward<Args>(args)...));
  }

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A test sink: installs itself for its lifetime and restores the previous
// sink when destroyed. It records what the stderr logger would print (ERROR,
// WARN and INFO; DEBUG and TRACE are dropped like everywhere), each line
// without colour and without the newline, e.g. " WARN msg".
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::vector<std::string> lines() const;
  void clear();

 private:
  class Recorder;
  std::shared_ptr<Recorder> recorder_;
  std::shared_ptr<Sink> previous_;
};

}  // namespace quillbarrow::support::log
