/*
 * Decodes bytes held in a named encoding into UTF-8 with the C library's iconv. converter_name
 * turns a Python-style codec name into the spelling iconv expects. Converter owns the handle
 * opened from that encoding to UTF-8 and closes it on every way out of to_utf8. to_utf8 feeds the
 * whole input through that handle into a buffer that grows until the output fits.
 */
#include "support/charset.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <utility>

namespace quillbarrow::support::charset {

namespace {

// The name the C library's converter knows an encoding by: Python's
// spellings (any case, "_" or "-") with its aliases of Latin-1 and ASCII
// spelt out.
std::string converter_name(std::string_view encoding) {
  std::string name;
  // For example, "latin_1" becomes "LATIN-1", which the table below maps on; a name not in the
  // table passes through only normalised, so "cp1252" becomes "CP1252".
  for (char c : encoding) name += c == '_' ? '-' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kAliases = {{
      {"LATIN-1", "ISO-8859-1"},
      {"ISO-LATIN-1", "ISO-8859-1"},
      {"L1", "ISO-8859-1"},
      {"ISO8859-1", "ISO-8859-1"},
      {"US-ASCII", "ASCII"},
      {"646", "ASCII"},
      {"SJIS", "SHIFT-JIS"},
      {"U8", "UTF-8"},
  }};
  for (const auto& [alias, canonical] : kAliases) {
    if (name == alias) return std::string(canonical);
  }
  return name;
}

class Converter {
 public:
  explicit Converter(const std::string& from) : handle_(::iconv_open("UTF-8", from.c_str())) {}
  ~Converter() {
    if (ok()) ::iconv_close(handle_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  // iconv_open reports failure as (iconv_t)-1, so the destructor closes only a handle that passes
  // this test.
  bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return handle_; }

 private:
  iconv_t handle_;
};

}  // namespace

Result<std::string> to_utf8(std::string_view bytes, std::string_view encoding) {
  Converter converter(converter_name(encoding));
  if (!converter.ok()) return Error{"unknown encoding: " + std::string(encoding)};
  // Empty input skips the loop and yields "". Otherwise the buffer starts at twice the input plus
  // 16 bytes: 10 input bytes start at 36.
  std::string out(bytes.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  std::size_t written = 0;
  while (in_left > 0) {
    char* to = out.data() + written;
    std::size_t out_left = out.size() - written;
    const std::size_t result = ::iconv(converter.get(), &in, &in_left, &to, &out_left);
    // iconv has moved `in` and `in_left` past what it consumed, and `written` carries over a
    // resize, so the next round goes on where this one stopped.
    written = out.size() - out_left;
    if (result != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    // Any other errno ends the conversion here, such as EILSEQ for an invalid sequence or EINVAL
    // for one cut off at the end.
    return Error{"stream did not contain valid " + std::string(encoding)};
  }
  out.resize(written);
  return out;
}

}  // namespace quillbarrow::support::charset
