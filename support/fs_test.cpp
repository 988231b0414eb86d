#include "support/fs.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testkit/temp_dir.h"

namespace quillbarrow::support::fs {
namespace {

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

TEST(Fs, ReadingANamedPipeDoesNotHang) {
  testkit::TempDir dir;
  const auto pipe = dir.path() / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(*read_bytes(pipe), "");  // no writer: end of file at once

  // A writer that is slow to write is waited for, not taken for an error.
  std::thread writer([&] {
    const int fd = ::open(pipe.c_str(), O_WRONLY);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(::write(fd, "late", 4), 4);
    ::close(fd);
  });
  // Until the writer has opened its end, a read sees end of file.
  std::string late;
  for (int tries = 0; tries < 1000 && late.empty(); ++tries) {
    Result<std::string> read = read_bytes(pipe);
    ASSERT_TRUE(read.ok()) << read.error().message;
    late = *read;
  }
  writer.join();
  EXPECT_EQ(late, "late");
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
