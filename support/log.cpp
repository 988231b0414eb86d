/*
 * Implements the logging facade around one process-wide sink kept behind a mutex. write drops
 * levels above max_level, takes a copy of the sink under the lock and calls it outside the lock.
 * Capture swaps its recorder in and later restores the earlier sink. HeldWarnings counts open
 * holds and writes its kept lines, sorted and without repeats, when that count returns to zero.
 */
#include "support/log.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include <unistd.h>

#include "support/text.h"

namespace quillbarrow::support::log {
namespace {

// Guards `installed` alone; each sink locks its own state.
std::mutex sink_mutex;
std::shared_ptr<Sink> installed;

// The copy keeps the sink alive for the caller even if install_sink replaces it after the lock is
// released.
std::shared_ptr<Sink> current_sink() {
  std::lock_guard lock(sink_mutex);
  return installed;
}

std::string_view colour_code(Level level) {
  switch (level) {
    case Level::Error: return "\x1b[31m";
    case Level::Warn: return "\x1b[33m";
    case Level::Info: return "\x1b[32m";
    case Level::Debug: return "\x1b[34m";
    case Level::Trace: return "\x1b[35m";
  }
  return "";
}

class StderrSink final : public Sink {
 public:
  explicit StderrSink(bool colour) : colour_(colour) {}

  void write(Level level, std::string_view message) override {
    const std::string line = format_line(level, message, colour_);
    // One write per line keeps lines whole; the lock also keeps a line that
    // needs several writes (a huge message, a full pipe) from interleaving
    // with lines of other threads.
    std::lock_guard lock(write_mutex_);
    std::string_view rest = line;
    // A short write leaves the rest for the next round; EINTR retries, and any other failure drops
    // what remains of the line.
    while (!rest.empty()) {
      const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return;  // nowhere left to report it
      }
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  }

 private:
  bool colour_;
  std::mutex write_mutex_;
};

}  // namespace

std::string_view level_word(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return " WARN";
    case Level::Info: return " INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "";
}

std::string format_line(Level level, std::string_view message, bool colour) {
  std::string line;
  line.reserve(message.size() + 16);
  if (colour) line += colour_code(level);
  line += level_word(level);
  if (colour) line += "\x1b[0m";
  line += ' ';
  // Messages quote workspace and server texts (paths, names, statements);
  // none of them may act on the terminal or the CI log showing the line.
  line += text::escape_controls(message);
  line += '\n';
  return line;
}

// Any non-empty value turns colour off, "0" included; only an unset or empty value gives colour.
bool colour_from_no_color(const char* no_color) { return no_color == nullptr || *no_color == '\0'; }

std::shared_ptr<Sink> install_sink(std::shared_ptr<Sink> sink) {
  std::lock_guard lock(sink_mutex);
  // The swap leaves the old sink in the parameter, which is returned so a caller such as Capture
  // can put it back.
  std::swap(installed, sink);
  return sink;
}

void install_stderr_logger() {
  install_sink(std::make_shared<StderrSink>(colour_from_no_color(std::getenv("NO_COLOR"))));
}

void uninstall_logger() { install_sink(nullptr); }

bool enabled(Level level) {
  if (level > max_level) return false;
  std::lock_guard lock(sink_mutex);
  return installed != nullptr;
}

void write(Level level, std::string_view message) {
  if (level > max_level) return;
  if (auto sink = current_sink()) sink->write(level, message);
}

class Capture::Recorder final : public Sink {
 public:
  void write(Level level, std::string_view message) override {
    std::string line = format_line(level, message, false);
    // Drops the newline that format_line always ends with.
    line.pop_back();
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// recorder_ is declared before previous_, so it is built before install_sink receives it.
Capture::Capture() : recorder_(std::make_shared<Recorder>()), previous_(install_sink(recorder_)) {}

Capture::~Capture() { install_sink(std::move(previous_)); }

std::vector<std::string> Capture::lines() const { return recorder_->lines(); }

void Capture::clear() { recorder_->clear(); }

struct HeldWarnings::State {
  std::mutex mutex;
  int open_holds = 0;
  std::vector<std::pair<std::string, std::string>> lines;  // path, message
};

HeldWarnings::HeldWarnings() : state_(std::make_unique<State>()) {}
HeldWarnings::~HeldWarnings() = default;

void HeldWarnings::write(std::string path, std::string message) {
  {
    std::lock_guard lock(state_->mutex);
    // The lock is released before log::write, so the sink never runs under this mutex; without a
    // hold the path is not used.
    if (state_->open_holds > 0) {
      state_->lines.emplace_back(std::move(path), std::move(message));
      return;
    }
  }
  log::write(Level::Warn, message);
}

HeldWarnings::Hold::Hold(HeldWarnings& warnings) : warnings_(&warnings) {
  std::lock_guard lock(warnings_->state_->mutex);
  ++warnings_->state_->open_holds;
}

HeldWarnings::Hold::~Hold() {
  std::vector<std::pair<std::string, std::string>> lines;
  {
    std::lock_guard lock(warnings_->state_->mutex);
    // With nested holds, only the end that brings the count to zero writes; earlier ends leave the
    // lines kept.
    if (--warnings_->state_->open_holds > 0) return;
    // Taking the lines out under the lock lets a hold opened meanwhile collect a fresh batch while
    // this one sorts and writes outside it.
    lines.swap(warnings_->state_->lines);
  }
  // Ordering by path, then by message, puts equal pairs side by side, which unique below needs;
  // the same message under two paths is kept twice.
  std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) {
    if (const int by_path = text::byte_compare(a.first, b.first); by_path != 0) return by_path < 0;
    return text::byte_less(a.second, b.second);
  });
  // Two walks of one scan may meet the same entry and say the same of it.
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  // The path only decides the order; it is not written.
  for (const auto& [path, message] : lines) log::write(Level::Warn, message);
}

}  // namespace quillbarrow::support::log
