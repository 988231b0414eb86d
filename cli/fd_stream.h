#pragma once
// An output stream buffer over a file descriptor that remembers why a write
// failed, so the program can say "No space left on device" instead of merely
// noticing that standard output went bad.

#include <array>
#include <streambuf>
#include <string>

namespace quillbarrow::cli {

class FdStreamBuf final : public std::streambuf {
 public:
  // `buffered` false writes every piece straight through (standard error).
  FdStreamBuf(int fd, bool buffered);
  ~FdStreamBuf() override;
  FdStreamBuf(const FdStreamBuf&) = delete;
  FdStreamBuf& operator=(const FdStreamBuf&) = delete;

  // The system's text for the first failed write; empty while none failed.
  const std::string& error() const { return error_; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* data, std::streamsize size) override;
  int sync() override;

 private:
  bool write_all(const char* data, std::size_t size);
  bool drain();

  int fd_;
  bool buffered_;
  std::array<char, 65536> buffer_{};
  std::string error_;
};

}  // namespace quillbarrow::cli
