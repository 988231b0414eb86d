/*
 * Sends stream output to a descriptor, either through a 64 KiB put area or straight through, and
 * keeps the system's text for the first failed write. overflow, xsputn and sync all empty the put
 * area through drain and write_all. Once error_ is set, every later write fails at once.
 */
#include "cli/fd_stream.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace quillbarrow::cli {

FdStreamBuf::FdStreamBuf(int fd, bool buffered) : fd_(fd), buffered_(buffered) {
  if (buffered_) setp(buffer_.data(), buffer_.data() + buffer_.size());
}

FdStreamBuf::~FdStreamBuf() { drain(); }

bool FdStreamBuf::write_all(const char* data, std::size_t size) {
  if (!error_.empty()) return false;
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = std::strerror(errno);
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool FdStreamBuf::drain() {
  if (!buffered_) return error_.empty();
  const std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
  // The put area is reset before the write, so after a failed write the buffered bytes are
  // dropped, not retried.
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return write_all(buffer_.data(), pending);
}

FdStreamBuf::int_type FdStreamBuf::overflow(int_type c) {
  if (!drain()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  if (buffered_) {
    *pptr() = ch;
    pbump(1);
    return c;
  }
  return write_all(&ch, 1) ? c : traits_type::eof();
}

std::streamsize FdStreamBuf::xsputn(const char* data, std::streamsize size) {
  const std::size_t n = static_cast<std::size_t>(size);
  // A piece that fits is only copied. A larger one first flushes what is pending, which keeps the
  // byte order, and then goes out directly.
  if (buffered_ && n <= static_cast<std::size_t>(epptr() - pptr())) {
    std::memcpy(pptr(), data, n);
    pbump(static_cast<int>(n));
    return size;
  }
  if (!drain() || !write_all(data, n)) return 0;
  return size;
}

int FdStreamBuf::sync() { return drain() ? 0 : -1; }

}  // namespace quillbarrow::cli
