#include "support/fs.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testkit/temp_dir.h"

namespace quillbarrow::support::fs {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Polls `condition` until it holds or `limit` has passed; whether it held.
template <typename Condition>
bool wait_until(Condition condition, std::chrono::steady_clock::duration limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(Fs, ErrorMessageIsTheSystemTextWithTheCode) {
  EXPECT_EQ(error_message(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(error_message(std::make_error_code(std::errc::permission_denied)), "Permission denied (os error 13)");
}

TEST(Fs, ReadText) {
  testkit::TempDir dir;
  dir.write("ok.txt", "héllo\n");
  dir.write("bad.txt", "a\xFF");
  dir.write("empty.txt", "");
  EXPECT_EQ(*read_text(dir.path() / "ok.txt"), "héllo\n");
  EXPECT_EQ(*read_text(dir.path() / "empty.txt"), "");
  EXPECT_EQ(read_text(dir.path() / "bad.txt").error().message, "stream did not contain valid UTF-8");
  EXPECT_EQ(*read_bytes(dir.path() / "bad.txt"), "a\xFF");
  EXPECT_EQ(read_text(dir.path() / "missing").error().message, "No such file or directory (os error 2)");
  EXPECT_EQ(read_text(dir.path()).error().message, "Is a directory (os error 21)");
}

// A NUL byte among the first 8,000 bytes makes a source binary, one further
// on (a TypeScript file with one in a template literal at 8,116) does not;
// read_text reads either.
TEST(Fs, ReadSourceRefusesAFileWithANulByteNearItsStart) {
  testkit::TempDir dir;
  const std::string last_probed = std::string(kBinaryProbeBytes - 1, 'a') + '\0' + "b";
  const std::string past_probe = std::string(kBinaryProbeBytes, 'a') + '\0' + "b";
  dir.write("first.go", std::string("\0", 1));
  dir.write("last.go", last_probed);
  dir.write("past.go", past_probe);
  const std::string at_8100 = std::string(8100, 'a') + '\0' + "b";
  dir.write("at_8100.ts", at_8100);
  dir.write("at_10.ts", std::string(10, 'a') + '\0' + "b");
  dir.write("bad.go", "\xFF");
  EXPECT_EQ(read_source(dir.path() / "first.go").error().message, "binary file");
  EXPECT_EQ(read_source(dir.path() / "last.go").error().message, "binary file");
  EXPECT_EQ(*read_source(dir.path() / "past.go"), past_probe);
  EXPECT_EQ(*read_source(dir.path() / "at_8100.ts"), at_8100);
  EXPECT_EQ(read_source(dir.path() / "at_10.ts").error().message, "binary file");
  EXPECT_EQ(*read_text(dir.path() / "last.go"), last_probed);
  EXPECT_EQ(read_source(dir.path() / "bad.go").error().message, "stream did not contain valid UTF-8");
  EXPECT_EQ(read_source(dir.path() / "missing.go").error().message, "No such file or directory (os error 2)");
  // Past a megabyte the text is read in pieces after the probe; below it whole.
  for (const std::size_t size : {std::size_t{3} << 20, std::size_t{100000}}) {
    std::string large(size, 'a');
    large[size - 1] = '\0';
    dir.write("large.go", large);
    EXPECT_EQ(*read_source(dir.path() / "large.go"), large) << size;
    large[kBinaryProbeBytes - 1] = '\0';
    dir.write("large.go", large);
    EXPECT_EQ(read_source(dir.path() / "large.go").error().message, "binary file") << size;
  }
}

// UTF-16 text with its byte order mark is text in either byte order, read
// as UTF-8 without the mark; without the mark its NUL bytes make it binary.
TEST(Fs, ReadSourceDecodesUtf16WithItsByteOrderMark) {
  testkit::TempDir dir;
  // "h\u00e9\U0001F600\n": é in one unit, the emoji in a surrogate pair.
  dir.write("le.cs", std::string("\xFF\xFEh\0\xE9\0\x3D\xD8\x00\xDE\n\0", 12));
  dir.write("be.cs", std::string("\xFE\xFF\0h\0\xE9\xD8\x3D\xDE\x00\0\n", 12));
  dir.write("bare.cs", std::string("h\0i\0", 4));
  dir.write("odd.cs", std::string("\xFF\xFEh", 3));
  dir.write("lone.cs", std::string("\xFF\xFE\x3D\xD8h\0", 6));
  EXPECT_EQ(*read_source(dir.path() / "le.cs"), "h\xC3\xA9\xF0\x9F\x98\x80\n");
  EXPECT_EQ(*read_source(dir.path() / "be.cs"), "h\xC3\xA9\xF0\x9F\x98\x80\n");
  EXPECT_EQ(*read_text(dir.path() / "le.cs"), "h\xC3\xA9\xF0\x9F\x98\x80\n");
  EXPECT_EQ(read_source(dir.path() / "bare.cs").error().message, "binary file");
  EXPECT_EQ(read_source(dir.path() / "odd.cs").error().message, "stream did not contain valid UTF-16");
  EXPECT_EQ(read_source(dir.path() / "lone.cs").error().message, "stream did not contain valid UTF-16");
}

TEST(Fs, ReadingANamedPipeDoesNotHang) {
  testkit::TempDir dir;
  const auto pipe = dir.path() / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(*read_bytes(pipe), "");  // no writer: end of file at once

  // A writer that is slow to write is waited for, not taken for an error.
  // The test keeps a reader end of its own, so the writer's end opens without
  // waiting, and what is written stays in the pipe whenever the reader comes.
  // The pipe's fill level shows when the reader has taken the first half.
  const Descriptor keeper(::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_GE(keeper.get(), 0);
  std::future<Result<std::string>> reading;
  // Declared after the future: closed first on every way out, so the reader
  // always meets end of file and the future's wait ends.
  Descriptor writer(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_GE(writer.get(), 0);
  reading = std::async(std::launch::async, [&pipe] { return read_bytes(pipe); });
  ASSERT_EQ(::write(writer.get(), "la", 2), 2);
  const auto pipe_is_empty = [&keeper] {
    int waiting = -1;
    return ::ioctl(keeper.get(), FIONREAD, &waiting) == 0 && waiting == 0;
  };
  EXPECT_TRUE(wait_until(pipe_is_empty, std::chrono::seconds(30))) << "the reader never took the first half";
  ASSERT_EQ(::write(writer.get(), "te", 2), 2);
  writer.close();

  const Result<std::string> late = reading.get();
  ASSERT_TRUE(late.ok()) << late.error().message;
  EXPECT_EQ(*late, "late");
}

TEST(Fs, EndlessOrGiantFilesAreRefused) {
  EXPECT_EQ(read_bytes("/dev/zero").error().message, "file is larger than 256 MiB");
}

TEST(Fs, StatusFollowsLinksWithoutThrowing) {
  testkit::TempDir dir;
  const auto file = dir.write("d/f.txt", "x");
  std::filesystem::create_symlink(dir.path() / "d", dir.path() / "to_dir");
  std::filesystem::create_symlink(dir.path() / "nowhere", dir.path() / "broken");
  struct Case { std::filesystem::path path; bool exists, dir, file; };
  // Qualified: std::filesystem has functions of the same names (found by ADL).
  for (const Case& c : {Case{file, true, false, true}, Case{dir.path() / "d", true, true, false},
                        Case{dir.path() / "to_dir", true, true, false},
                        Case{dir.path() / "broken", false, false, false},
                        Case{dir.path() / "missing", false, false, false},
                        Case{file / "below_a_file", false, false, false}}) {
    EXPECT_EQ(fs::exists(c.path), c.exists) << c.path;
    EXPECT_EQ(fs::is_directory(c.path), c.dir) << c.path;
    EXPECT_EQ(fs::is_file(c.path), c.file) << c.path;
  }
}

}  // namespace
}  // namespace quillbarrow::support::fs
