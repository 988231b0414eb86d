/*
 * Provides UTF-8 text utilities built around decode, which reads one code point or reports an
 * invalid sequence together with how many bytes to skip. Validation, lossy repair, counting,
 * trimming, splitting, lower-casing, quoting and control escaping all walk a string through
 * decode, with ASCII fast paths because most bytes fall below 0x80. UTF-16 input with a byte-order
 * mark becomes UTF-8 through append_utf8. Case queries and non-ASCII lower-casing use utf8proc;
 * search, comparison, prefix cutting, replacement and wildcard matching work on raw bytes.
 */
#include "support/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <fmt/core.h>
#include <utf8proc.h>

namespace quillbarrow::support::text {

namespace {

// Continuation bytes have the form 10xxxxxx.
bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

// The caller keeps pos below s.size(), because p[0] is read without a check.
Decoded decode(std::string_view s, std::size_t pos) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + pos;
  const std::size_t left = s.size() - pos;
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return {b0, 1, true};

  std::size_t need;
  char32_t cp;
  // Narrowing the second byte rules out overlong forms and values past U+10FFFF: after E0 it must
  // be A0..BF, after ED 80..9F (no surrogates), after F0 90..BF, and after F4 80..8F.
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // C0, C1, F5..FF and a stray continuation byte cannot start a sequence, so one byte is
    // skipped.
    return {0xFFFD, 1, false};
  }
  std::size_t i = 1;
  for (; i <= need; ++i) {
    // The length stops before the byte that broke the sequence, so that byte is decoded again as a
    // new start: in "\xE2\x82A", the first 2 bytes are invalid and "A" is then read as itself.
    if (i >= left) return {0xFFFD, i, false};
    const unsigned char b = p[i];
    if (i == 1 ? (b < lo || b > hi) : !is_continuation(b)) return {0xFFFD, i, false};
    cp = (cp << 6) | (b & 0x3F);
  }
  // For "é" (C3 A9): cp starts at 3, then (3 << 6) | 0x29 = 0xE9, with length 2.
  return {cp, need + 1, true};
}

bool is_valid_utf8(std::string_view s) {
  // Source text is mostly ASCII: runs of it are checked thirty-two, then
  // eight bytes at a time, and only a word holding a byte beyond ASCII is
  // decoded.
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  for (std::size_t i = 0; i < s.size();) {
    while (s.size() - i >= 4 * sizeof(std::uint64_t)) {
      std::uint64_t words[4];
      std::memcpy(words, s.data() + i, sizeof words);
      // Any byte at 0x80 or above ends the 32-byte loop, and the 8-byte check below narrows where
      // it lies.
      if (((words[0] | words[1] | words[2] | words[3]) & kHighBits) != 0) break;
      i += sizeof words;
    }
    if (s.size() - i >= sizeof(std::uint64_t)) {
      std::uint64_t word = 0;
      std::memcpy(&word, s.data() + i, sizeof word);
      if ((word & kHighBits) == 0) {
        i += sizeof word;
        continue;
      }
    }
    // An ASCII byte inside a mixed word is passed one byte at a time until decode is needed.
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const Decoded d = decode(s, i);
    if (!d.valid) return false;
    i += d.length;
  }
  return true;
}

// FF FE marks little-endian UTF-16 and FE FF big-endian.
bool has_utf16_bom(std::string_view bytes) {
  return bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
}

bool utf16_to_utf8(std::string_view bytes, std::string& out) {
  // Both the mark and an even length are required; on any false return, out may hold partial
  // output.
  if (!has_utf16_bom(bytes) || bytes.size() % 2 != 0) return false;
  const bool big_endian = bytes[0] == '\xFE';
  const auto unit = [&](std::size_t at) {
    const auto first = static_cast<unsigned char>(bytes[at]);
    const auto second = static_cast<unsigned char>(bytes[at + 1]);
    return static_cast<char32_t>(big_endian ? (first << 8) | second : (second << 8) | first);
  };
  out.clear();
  out.reserve(bytes.size());
  for (std::size_t at = 2; at < bytes.size(); at += 2) {
    char32_t code_point = unit(at);
    // A low surrogate with no high surrogate before it is rejected.
    if (code_point >= 0xDC00 && code_point <= 0xDFFF) return false;
    if (code_point >= 0xD800 && code_point <= 0xDBFF) {
      // A high surrogate needs 2 more bytes for its low half.
      if (at + 3 >= bytes.size()) return false;
      const char32_t low = unit(at + 2);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
      at += 2;
    }
    append_utf8(out, code_point);
  }
  return true;
}

// Writes 1 to 4 bytes, chosen by the ranges below 0x80, 0x800 and 0x10000.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Each invalid sequence becomes one U+FFFD: "a\xFFb" gives "a", U+FFFD, "b".
std::string lossy_utf8(std::string_view s) {
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  for (std::size_t i = 0; i < s.size();) {
    const Decoded d = decode(s, i);
    if (d.valid) {
      out.append(s.substr(i, d.length));
    } else {
      append_utf8(out, 0xFFFD);
    }
    i += d.length;
  }
  return out;
}

// An invalid sequence counts as one character.
std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) i += decode(s, i).length;
  return n;
}

// Covers the Unicode White_Space set: the ASCII controls from tab to carriage return, space, NEL,
// no-break spaces, U+2000..U+200A, and the line and paragraph separators.
bool is_white_space(char32_t c) {
  if (c >= 0x09 && c <= 0x0D) return true;
  switch (c) {
    case 0x20: case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Returns the last start at or below limit where word occurs, first testing only the two bytes at
// anchor, 16 starts at a time. Short words and short texts fall back to rfind.
std::size_t rfind_anchored(std::string_view text, std::string_view word, std::size_t anchor, std::size_t limit) {
  if (text.size() < word.size() || anchor + 1 >= word.size()) return text.rfind(word, limit);
  const std::size_t last_start = std::min(limit, text.size() - word.size());
  const auto first = static_cast<unsigned char>(word[anchor]);
  const auto second = static_cast<unsigned char>(word[anchor + 1]);
  const auto matches_at = [&](std::size_t start) {
    return static_cast<unsigned char>(text[start + anchor]) == first &&
           static_cast<unsigned char>(text[start + anchor + 1]) == second && text.substr(start, word.size()) == word;
  };
  using Bytes = unsigned char __attribute__((vector_size(16)));
  constexpr std::size_t kWidth = 16;
  // Subtracting from an all-zero vector broadcasts the byte into all 16 lanes.
  const Bytes firsts = first - Bytes{};
  const Bytes seconds = second - Bytes{};
  // The starts below `end` are left to look at, from the highest down. A
  // block's bytes lie within the text: its highest start is at most
  // last_start, and anchor + 1 < word.size().
  std::size_t end = last_start + 1;
  while (end >= kWidth) {
    const std::size_t from = end - kWidth;
    Bytes here;
    Bytes next;
    std::memcpy(&here, text.data() + from + anchor, kWidth);
    std::memcpy(&next, text.data() + from + anchor + 1, kWidth);
    // Vector comparisons give all-ones lanes where bytes are equal, so any nonzero half marks a
    // candidate start in this block.
    const auto both = (here == firsts) & (next == seconds);
    std::uint64_t halves[2];
    std::memcpy(halves, &both, sizeof halves);
    if ((halves[0] | halves[1]) != 0) {
      // Starts in the block are checked from the highest down, so the first full match is the last
      // one in the text.
      for (std::size_t start = end; start-- > from;) {
        if (matches_at(start)) return start;
      }
    }
    end = from;
  }
  // For example, when last_start is 20, end starts at 21, the block covers starts 5..20, and
  // starts 4..0 are then checked one by one here.
  for (std::size_t start = end; start-- > 0;) {
    if (matches_at(start)) return start;
  }
  return std::string_view::npos;
}

std::string_view trim_start(std::string_view s) {
  // Most texts start with ASCII: its white space is skipped byte by byte,
  // and only a first byte beyond ASCII needs decoding.
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  // When the first byte that is not ASCII white space is ASCII, nothing more can be trimmed;
  // otherwise decoding also covers Unicode white space, along with any ASCII spaces after it.
  if (i == s.size() || static_cast<unsigned char>(s[i]) < 0x80) return s.substr(i);
  while (i < s.size()) {
    const Decoded d = decode(s, i);
    if (!d.valid || !is_white_space(d.code_point)) break;
    i += d.length;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  // Walk forward, remembering where the last non-white-space code point ends.
  std::size_t end = 0;
  for (std::size_t i = 0; i < s.size();) {
    const Decoded d = decode(s, i);
    i += d.length;
    // Invalid sequences count as content, so they are never trimmed.
    if (!d.valid || !is_white_space(d.code_point)) end = i;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

// Runs of white space separate pieces, and no empty piece is produced: " a  b " gives "a" and "b".
std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < s.size();) {
    const Decoded d = decode(s, i);
    const bool ws = d.valid && is_white_space(d.code_point);
    if (ws && start != std::string_view::npos) {
      out.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!ws && start == std::string_view::npos) {
      start = i;
    }
    i += d.length;
  }
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

std::vector<std::string_view> split(std::string_view s, std::string_view separator) {
  std::vector<std::string_view> out;
  // An empty separator gives the whole string as one piece, so an empty s gives one empty piece.
  if (separator.empty()) {
    out.push_back(s);
    return out;
  }
  for_each_piece(s, separator, [&](std::string_view piece) { out.push_back(piece); });
  return out;
}

std::vector<std::string_view> lines(std::string_view s) {
  std::vector<std::string_view> out;
  // A text with n line feeds yields at most n + 1 lines.
  out.reserve(static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')) + 1);
  for_each_line(s, [&](std::string_view line) { out.push_back(line); });
  return out;
}

std::string to_lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      // ASCII upper-case letters are lowered by adding 32; invalid bytes below are copied
      // unchanged.
      out.push_back(b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : static_cast<char>(b));
      ++i;
      continue;
    }
    const Decoded d = decode(s, i);
    if (!d.valid) {
      out.append(s.substr(i, d.length));
    } else if (d.code_point == 0x130) {
      // The one full mapping that differs from the simple one for our uses.
      out.push_back('i');
      append_utf8(out, 0x307);
    } else {
      append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(d.code_point))));
    }
    i += d.length;
  }
  return out;
}

bool is_uppercase(char32_t c) { return utf8proc_isupper(static_cast<utf8proc_int32_t>(c)); }

bool is_lowercase(char32_t c) { return utf8proc_islower(static_cast<utf8proc_int32_t>(c)); }

int byte_compare(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  // memcmp compares bytes as unsigned; its result is folded into -1 or 1, and a shorter prefix
  // sorts first.
  if (n > 0) {
    const int c = std::memcmp(a.data(), b.data(), n);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::string_view utf8_prefix(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  std::size_t cut = max_bytes;
  // s[cut] is the first byte left out: a continuation byte there means the
  // character before the cut is not whole.
  for (int step = 0; step < 3 && cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80; ++step) --cut;
  return s.substr(0, cut);
}

std::string debug_quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < s.size();) {
    const Decoded d = decode(s, i);
    if (!d.valid) {
      for (std::size_t k = 0; k < d.length; ++k) {
        out += fmt::format("\\x{:02X}", static_cast<unsigned char>(s[i + k]));
      }
      i += d.length;
      continue;
    }
    const char32_t c = d.code_point;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
          // A doubled brace is a literal brace in the fmt syntax.
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
        } else {
          out.append(s.substr(i, d.length));
        }
    }
    i += d.length;
  }
  out.push_back('"');
  return out;
}

// Covers C0 controls, DEL and C1 controls. Invalid sequences are copied raw, and tab and line feed
// stay as they are only when keep_tab_and_line_feed is set.
std::string escape_controls(std::string_view s, bool keep_tab_and_line_feed) {
  const auto is_control = [](char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); };
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char byte = static_cast<unsigned char>(s[i]);
    // Most text is ASCII without control characters: copied a byte at a time.
    if (byte >= 0x20 && byte < 0x7F) {
      out.push_back(static_cast<char>(byte));
      ++i;
      continue;
    }
    const Decoded d = decode(s, i);
    if (d.valid && is_control(d.code_point) &&
        !(keep_tab_and_line_feed && (d.code_point == '\t' || d.code_point == '\n'))) {
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(d.code_point));
    } else {
      out.append(s.substr(i, d.length));
    }
    i += d.length;
  }
  return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.append(separator);
    out.append(parts[i]);
  }
  return out;
}

// Matches are replaced left to right without overlapping: "aaa" with "aa" replaced by "b" gives
// "ba". An empty from returns s unchanged.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = s.find(from, start);
    if (at == std::string_view::npos) break;
    out.append(s.substr(start, at - start));
    out.append(to);
    start = at + from.size();
  }
  out.append(s.substr(start));
  return out;
}

// '*' matches any run of bytes and '?' exactly one byte, not one character. Only the latest star
// is retried.
bool matches_wildcards(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      // On a mismatch, the star swallows one more byte and matching resumes after it: "a*c"
      // against "abcc" first fails at the second "c" of the name, then succeeds.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace quillbarrow::support::text
