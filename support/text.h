#pragma once
// Text helpers shared by every layer. Texts are UTF-8 byte strings; nothing
// here consults the C locale. Unicode properties come from utf8proc.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillbarrow::support::text {

// One step of UTF-8 decoding at `pos`. An invalid sequence yields valid=false
// and the length of its maximal invalid subpart (at least one byte).
struct Decoded {
  char32_t code_point;
  std::size_t length;
  bool valid;
};
Decoded decode(std::string_view s, std::size_t pos);

bool is_valid_utf8(std::string_view s);
// Invalid sequences become U+FFFD, one per maximal invalid subpart.
std::string lossy_utf8(std::string_view s);
void append_utf8(std::string& out, char32_t code_point);
// Whether `bytes` begins with a UTF-16 byte order mark (FF FE or FE FF).
bool has_utf16_bom(std::string_view bytes);
// UTF-16 text that begins with its byte order mark, as UTF-8 without the
// mark; false (and `out` unspecified) for an odd length or an unpaired
// surrogate.
bool utf16_to_utf8(std::string_view bytes, std::string& out);
// Number of code points; each invalid subpart counts as one.
std::size_t char_count(std::string_view s);
// The longest start of `s` of at most `max_bytes` bytes that does not end
// inside a character: at most three bytes shorter than `max_bytes` (invalid
// text is cut after backing over three bytes as well).
std::string_view utf8_prefix(std::string_view s, std::size_t max_bytes);

// Unicode White_Space (25 code points).
bool is_white_space(char32_t c);
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
// Pieces between runs of white space; no empty pieces.
std::vector<std::string_view> split_white_space(std::string_view s);
// Every piece between separators, empty ones included ("a,,b" -> a, "", b).
std::vector<std::string_view> split(std::string_view s, std::string_view separator);
// Lines split at "\n"; one trailing "\r" per line dropped; no empty last line.
std::vector<std::string_view> lines(std::string_view s);

// The pieces of split(), handed to `visit` one at a time without gathering
// them (a separator must not be empty).
template <typename Visit>
void for_each_piece(std::string_view s, std::string_view separator, Visit&& visit) {
  for (std::size_t start = 0;;) {
    const std::size_t at = s.find(separator, start);
    if (at == std::string_view::npos) {
      visit(s.substr(start));
      return;
    }
    visit(s.substr(start, at - start));
    start = at + separator.size();
  }
}

// The lines of lines(), handed to `visit` one at a time without gathering
// them.
template <typename Visit>
void for_each_line(std::string_view s, Visit&& visit) {
  for (std::size_t start = 0; start < s.size();) {
    std::size_t end = s.find('\n', start);
    if (end == std::string_view::npos) end = s.size();
    std::string_view line = s.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    visit(line);
    start = end + 1;
  }
}

// Full Unicode lower-case mapping (never locale-dependent).
std::string to_lower(std::string_view s);
// The Unicode Uppercase property.
bool is_uppercase(char32_t c);
// The Unicode Lowercase property.
bool is_lowercase(char32_t c);

// Byte order: unsigned bytes, a prefix before every longer text.
int byte_compare(std::string_view a, std::string_view b);
inline bool byte_less(std::string_view a, std::string_view b) { return byte_compare(a, b) < 0; }

// text.rfind(word, limit): the start of the last `word` starting at or before
// `limit`. Sixteen places are tested at once for the word's bytes at
// `anchor` and `anchor + 1` (anchor + 1 < word.size()), and only a block
// holding that pair is looked at byte by byte: with a pair that is rare in
// the text, a search from the end tests each byte about once, where a plain
// one compares at every byte that equals the word's first.
std::size_t rfind_anchored(std::string_view text, std::string_view word, std::size_t anchor,
                           std::size_t limit = std::string_view::npos);

// Double-quoted display form of a text: \" \\ \n \r \t \0 escaped, other
// control characters (U+0001-U+001F, U+007F-U+009F) as \u{1b}, invalid bytes
// as \xNN, everything else as is.
std::string debug_quote(std::string_view s);

// `s` as it may reach a terminal or a log: every control character
// (U+0000-U+001F, U+007F-U+009F) but tab and line feed, or every one when
// `keep_tab_and_line_feed` is false, written as \u{1b} (lower-case hex), so a
// workspace or server text cannot move the cursor, recolour or retitle a
// terminal. Everything else, invalid bytes included, is kept as it is.
std::string escape_controls(std::string_view s, bool keep_tab_and_line_feed = true);

std::string join(const std::vector<std::string>& parts, std::string_view separator);

// The line (1-based) of places in one text, asked mostly in text order:
// each answer counts on from the last, so a text's places cost one pass;
// a place before the last starts the count again.
class LineCounter {
 public:
  explicit LineCounter(std::string_view text) : text_(text) {}
  std::uint64_t line_of(std::size_t offset) {
    offset = std::min(offset, text_.size());
    if (offset < counted_) {
      counted_ = 0;
      line_ = 1;
    }
    line_ += static_cast<std::uint64_t>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(counted_),
                                                   text_.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
    counted_ = offset;
    return line_;
  }
  // The line of a place given as a view into the text.
  std::uint64_t line_of(const char* at) { return line_of(static_cast<std::size_t>(at - text_.data())); }

 private:
  std::string_view text_;
  std::size_t counted_ = 0;
  std::uint64_t line_ = 1;
};
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);

// Whether `name` matches `pattern`, whose "*" stands for any run of bytes
// and "?" for one (a file name against a glob's component). Backtracks only
// to the last "*": linear in the two lengths times the pattern's stars at
// worst.
bool matches_wildcards(std::string_view pattern, std::string_view name);

}  // namespace quillbarrow::support::text
