#include "support/fs.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/paths.h"
#include "support/text.h"

namespace quillbarrow::support::fs {
namespace {

// Closes the descriptor on every path out of read_bytes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string error_message(int errnum) {
  return fmt::format("{} (os error {})", std::system_category().message(errnum), errnum);
}

std::string error_message(const std::error_code& error) {
  if (error.category() == std::system_category() || error.category() == std::generic_category()) {
    return error_message(error.value());
  }
  return error.message();
}

namespace {

// How large a file may be to be read whole before its NUL probe.
constexpr std::size_t kDirectReadBytes = std::size_t{1} << 20;

// The whole file; with `refuse_binary`, a NUL byte in its first
// kBinaryProbeBytes ends the read with "binary file" as soon as they are in.
Result<std::string> read_file(const std::filesystem::path& path, bool refuse_binary) {
  // O_NONBLOCK: opening a named pipe without a writer must not hang. Reads
  // block again afterwards, so a pipe with a writer is read to its end.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return Error{error_message(errno)};
  std::size_t expected = 0;
  struct stat status {};
  const bool regular = ::fstat(fd.get(), &status) == 0 && S_ISREG(status.st_mode);
  if (regular && status.st_size > 0) expected = static_cast<std::size_t>(status.st_size);
  // Reads of a regular file never wait, so only other files need the flag cleared.
  if (!regular) {
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  }
  std::string contents;
  // A file probed for a NUL byte is given its whole size only once it has
  // passed, so a large binary one costs no more than the probe.
  bool probed = !refuse_binary;
  const auto binary = [&] {
    // UTF-16 text holds NUL bytes; its byte order mark tells it apart.
    if (text::has_utf16_bom(contents)) return false;
    return std::string_view(contents).substr(0, kBinaryProbeBytes).find('\0') != std::string_view::npos;
  };
  // A file of known size, not too large to hold before the probe, is read
  // straight into its text, mostly with one call; whatever it grew by
  // meanwhile follows below.
  if (expected > 0 && expected <= kMaxFileBytes && (probed || expected <= kDirectReadBytes)) {
    contents.resize(expected);
    std::size_t got = 0;
    while (got < expected) {
      const ssize_t n = ::read(fd.get(), contents.data() + got, expected - got);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        return Error{error_message(errno)};
      }
      got += static_cast<std::size_t>(n);
    }
    contents.resize(got);
    if (!probed && contents.size() >= kBinaryProbeBytes) {
      if (binary()) return Error{"binary file"};
      probed = true;
    }
  } else if (probed && expected > 0) {
    contents.reserve(expected);
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{error_message(errno)};
    }
    // An endless device (/dev/zero) or a giant file must not eat all memory.
    if (contents.size() + static_cast<std::size_t>(n) > kMaxFileBytes) {
      return Error{fmt::format("file is larger than {} MiB", kMaxFileBytes >> 20)};
    }
    contents.append(buffer, static_cast<std::size_t>(n));
    if (!probed && contents.size() >= kBinaryProbeBytes) {
      if (binary()) return Error{"binary file"};
      probed = true;
      if (expected > contents.size()) contents.reserve(expected);
    }
  }
  if (!probed && binary()) return Error{"binary file"};
  return contents;
}

// UTF-8, or UTF-16 with its byte order mark, as UTF-8.
Result<std::string> as_text(Result<std::string> bytes) {
  if (bytes.ok() && text::has_utf16_bom(*bytes)) {
    std::string decoded;
    if (!text::utf16_to_utf8(*bytes, decoded)) return Error{"stream did not contain valid UTF-16"};
    return decoded;
  }
  if (bytes.ok() && !text::is_valid_utf8(*bytes)) return Error{"stream did not contain valid UTF-8"};
  return bytes;
}

}  // namespace

Result<std::string> read_bytes(const std::filesystem::path& path) { return read_file(path, false); }

Result<std::string> read_text(const std::filesystem::path& path) { return as_text(read_file(path, false)); }

Result<std::string> read_source(const std::filesystem::path& path) { return as_text(read_file(path, true)); }

Result<std::string> read_source_bytes(const std::filesystem::path& path) { return read_file(path, true); }

namespace {
bool status_of(const std::filesystem::path& path, struct stat& status) noexcept {
  return ::stat(path.c_str(), &status) == 0;
}
}  // namespace

bool exists(const std::filesystem::path& path) noexcept {
  struct stat status {};
  return status_of(path, status);
}

bool is_directory(const std::filesystem::path& path) noexcept {
  struct stat status {};
  return status_of(path, status) && S_ISDIR(status.st_mode);
}

bool is_file(const std::filesystem::path& path) noexcept {
  struct stat status {};
  return status_of(path, status) && S_ISREG(status.st_mode);
}

bool lies_outside(const std::filesystem::path& path, const std::filesystem::path& root) noexcept {
  std::error_code error;
  const std::filesystem::path real_root = std::filesystem::weakly_canonical(root, error);
  if (error) return true;
  const std::filesystem::path real = std::filesystem::weakly_canonical(path, error);
  if (error) return true;
  return !paths::relative_to(real.native(), real_root.native());
}

}  // namespace quillbarrow::support::fs
