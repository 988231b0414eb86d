/*
 * Tests for the logger: the stderr sink's exact output with and without NO_COLOR, the level words
 * and their colours, whole lines under concurrent writes, and nested Capture sinks. StderrToFile
 * points descriptor 2 at a file and ScopedNoColor sets or clears NO_COLOR, and each undoes its
 * change in its destructor. stderr_output puts both in place, then makes a fixed series of calls
 * around installing and uninstalling the stderr logger, and returns what reached the file.
 */
#include "support/log.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/text.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::support::log {
namespace {

// Sends file descriptor 2 to a file for the lifetime of the object.
class StderrToFile {
 public:
  // fd 2 is duplicated before it is replaced, so saved_ keeps the terminal or pipe that stderr
  // used and the destructor can put it back.
  explicit StderrToFile(const std::filesystem::path& file) : saved_(::dup(STDERR_FILENO)) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~StderrToFile() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

class ScopedNoColor {
 public:
  explicit ScopedNoColor(const char* value) {
    // The old value is copied into a string because the pointer getenv returns may not stay valid
    // after the setenv below.
    if (const char* old = std::getenv("NO_COLOR")) old_ = old;
    if (value) ::setenv("NO_COLOR", value, 1); else ::unsetenv("NO_COLOR");
  }
  ~ScopedNoColor() {
    // The variable is unset again when it was absent before, so the next test starts from the same
    // environment.
    if (old_) ::setenv("NO_COLOR", old_->c_str(), 1); else ::unsetenv("NO_COLOR");
  }

 private:
  std::optional<std::string> old_;
};

// What the stderr logger writes for a few calls, with NO_COLOR set as given.
std::string stderr_output(const char* no_color) {
  testkit::TempDir dir;
  const auto file = dir.path() / "stderr";
  {
    // Both the environment and the redirect are in place before install_stderr_logger and stay
    // until after uninstall_logger, because the scope closes only after the last call.
    ScopedNoColor env(no_color);
    StderrToFile redirect(file);
    error("before any sink");  // no sink yet: nothing is written
    install_stderr_logger();
    warn("msg");
    info("Detected languages: {}", "go");
    debug("dropped");
    trace("dropped");
    // write is given the text as it is, with no arguments, and the expected output keeps the
    // literal "{}".
    write(Level::Error, "made {} at run time");
    uninstall_logger();
    error("after uninstall");
  }
  return testkit::read_file(file);
}

TEST(Log, StderrLinesArePlainWithNoColorSet) {
  // Only levels up to info reach stderr, and calls before the install and after the uninstall
  // write nothing. The level word is padded on the left to five characters, so " WARN" and "ERROR"
  // line up.
  EXPECT_EQ(stderr_output("1"), " WARN msg\n INFO Detected languages: go\nERROR made {} at run time\n");
}

TEST(Log, StderrLinesAreColouredWhenNoColorIsUnsetOrEmpty) {
  const std::string expected =
      "\x1b[33m WARN\x1b[0m msg\n"
      "\x1b[32m INFO\x1b[0m Detected languages: go\n"
      "\x1b[31mERROR\x1b[0m made {} at run time\n";
  EXPECT_EQ(stderr_output(nullptr), expected);
  // An empty NO_COLOR counts as unset, so both calls expect the coloured form.
  EXPECT_EQ(stderr_output(""), expected);
}

TEST(Log, LevelWordsAndColours) {
  struct Case { Level level; std::string_view plain, coloured; };
  for (const Case& c : {Case{Level::Error, "ERROR x\n", "\x1b[31mERROR\x1b[0m x\n"},
                        Case{Level::Warn, " WARN x\n", "\x1b[33m WARN\x1b[0m x\n"},
                        Case{Level::Info, " INFO x\n", "\x1b[32m INFO\x1b[0m x\n"},
                        Case{Level::Debug, "DEBUG x\n", "\x1b[34mDEBUG\x1b[0m x\n"},
                        Case{Level::Trace, "TRACE x\n", "\x1b[35mTRACE\x1b[0m x\n"}}) {
    // The last argument of format_line alone decides whether the level word is wrapped in escapes;
    // the padding is the same in both forms.
    EXPECT_EQ(format_line(c.level, "x", false), c.plain);
    EXPECT_EQ(format_line(c.level, "x", true), c.coloured);
  }
}

TEST(Log, LinesFromParallelThreadsStayWhole) {
  testkit::TempDir dir;
  const auto file = dir.path() / "stderr";
  const std::string payload(300, 'x');
  {
    ScopedNoColor env("1");
    StderrToFile redirect(file);
    install_stderr_logger();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        // There are 8 threads with 500 calls each, and each line is longer than 300 bytes.
        for (int i = 0; i < 500; ++i) warn("{} {}", t, payload);
      });
    }
    for (auto& thread : threads) thread.join();
    uninstall_logger();
  }
  const std::string output = testkit::read_file(file);
  const auto lines = text::lines(output);
  // 8 × 500 = 4000 lines, so no line was lost or merged.
  ASSERT_EQ(lines.size(), 8u * 500u);
  for (std::string_view line : lines) {
    ASSERT_EQ(line.substr(0, 6), " WARN ");
    ASSERT_EQ(line.substr(line.size() - payload.size()), payload);
    // Every line is 308 bytes: " WARN " (6), one digit for t (always below 8), a space and the
    // 300-byte payload. An interleaved write would change this length.
    ASSERT_EQ(line.size(), 6 + 1 + 1 + payload.size());
  }
}

TEST(Log, CaptureRecordsUpToInfoAndRestoresThePreviousSink) {
  Capture outer;
  warn("to outer");
  {
    // While inner lives it takes every line, and outer gets nothing.
    Capture inner;
    error("code {}", 3);
    info("progress");
    debug("never");
    // Captured lines are plain and have no trailing newline, and debug is not recorded.
    EXPECT_EQ(inner.lines(), (std::vector<std::string>{"ERROR code 3", " INFO progress"}));
  }
  warn("to outer again");
  EXPECT_EQ(outer.lines(), (std::vector<std::string>{" WARN to outer", " WARN to outer again"}));
  // With outer still installed, debug is reported as disabled.
  EXPECT_FALSE(enabled(Level::Debug));
}

}  // namespace
}  // namespace quillbarrow::support::log
