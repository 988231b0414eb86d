#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "codec/codec.h"
#include "codec/writing.h"

namespace quillbarrow::codec {

namespace {

// How each byte below 0x80 is written inside a string: empty when as itself.
struct EscapeTable {
  std::array<std::array<char, 6>, 0x80> text{};
  std::array<std::uint8_t, 0x80> size{};

  constexpr EscapeTable() {
    constexpr char kHex[] = "0123456789abcdef";
    for (int c = 0; c < 0x20; ++c) {
      text[c] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      size[c] = 6;
    }
    const std::pair<char, char> short_forms[] = {{'"', '"'}, {'\\', '\\'}, {'\b', 'b'}, {'\f', 'f'},
                                                 {'\n', 'n'}, {'\r', 'r'}, {'\t', 't'}};
    for (const auto& [c, letter] : short_forms) {
      text[static_cast<unsigned char>(c)] = {'\\', letter};
      size[static_cast<unsigned char>(c)] = 2;
    }
  }
};

constexpr EscapeTable kEscapes;

// Whether any of the eight bytes must be looked at one by one: a control
// character, a quotation mark, a backslash or a byte of a multi-byte
// character. Exact as a whole even where the borrow of one byte's test spills
// into the next: it spills only above a byte that matched.
bool needs_attention(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  const std::uint64_t below_space = (word - 0x20 * kOnes) & ~word & kHighs;
  return ((word & kHighs) | below_space | has_zero(word ^ ('"' * kOnes)) | has_zero(word ^ ('\\' * kOnes))) != 0;
}

// The last bytes of `s`, fewer than eight from `p` on, as one word that
// needs_attention reads as they are: the eight bytes that end `s` where it
// has eight (those before `p` were passed already, and a byte that needs
// attention among them only sends the rest the slow way), else the bytes
// followed by spaces.
std::uint64_t last_word(std::string_view s, const char* p) {
  std::uint64_t word;
  if (s.size() >= 8) {
    std::memcpy(&word, s.data() + s.size() - 8, sizeof word);
    return word;
  }
  word = 0x2020202020202020ull;
  const char* const end = s.data() + s.size();
  for (unsigned shift = 0; p < end; ++p, shift += 8) {
    word = (word & ~(std::uint64_t{0xFF} << shift)) | (std::uint64_t{static_cast<unsigned char>(*p)} << shift);
  }
  return word;
}

// Writes the escaped body of `s` from `at`, which has room for six bytes
// per byte of `s`, in one pass that also checks its UTF-8: the end of what
// was written, or nullptr at the first invalid sequence.
char* write_escaped_body(char* at, std::string_view s) {
  const char* const begin = s.data();
  const char* const end = begin + s.size();
  const char* p = begin;
  const char* run = begin;  // the first byte not yet written
  bool tail_looked_at = false;
  while (p < end) {
    if (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      if (!needs_attention(word)) {
        p += 8;
        continue;
      }
    } else if (!tail_looked_at) {
      tail_looked_at = true;
      if (!needs_attention(last_word(s, p))) {
        p = end;
        break;
      }
    }
    const auto c = static_cast<unsigned char>(*p);
    if (c >= 0x80) {
      const support::text::Decoded decoded = support::text::decode(s, static_cast<std::size_t>(p - begin));
      if (!decoded.valid) return nullptr;
      p += decoded.length;
      continue;
    }
    const std::uint8_t size = kEscapes.size[c];
    if (size != 0) {
      std::memcpy(at, run, static_cast<std::size_t>(p - run));
      at += p - run;
      std::memcpy(at, kEscapes.text[c].data(), 6);
      at += size;
      run = p + 1;
    }
    ++p;
  }
  std::memcpy(at, run, static_cast<std::size_t>(p - run));
  return at + (p - run);
}

// A line break and the indentation of up to 63 levels, cut to length.
constexpr std::string_view kLineStart =
    "\n                                                                                                    "
    "                            ";

}  // namespace

JsonWriter::JsonWriter(JsonStyle style) : style_(style) {}

JsonWriter::JsonWriter(JsonStyle style, std::ostream& sink) : sink_(&sink), style_(style) {
  out_.resize(kBlockSize + kBlockSize / 4);
}

void JsonWriter::grow(std::size_t n) {
  out_.resize(std::max({out_.size() * 2, used_ + n, std::size_t{256}}));
}

void JsonWriter::append_string(std::string_view raw) {
  // Room for the quotation marks and the longest escape of every byte.
  char* start = room(2 + 6 * raw.size());
  char* end = write_escaped_body(start + 1, raw);
  if (end == nullptr) {
    const std::string repaired = support::text::lossy_utf8(raw);
    start = room(2 + 6 * repaired.size());
    end = write_escaped_body(start + 1, repaired);
  }
  *start = '"';
  *end++ = '"';
  used_ = static_cast<std::size_t>(end - out_.data());
}

void JsonWriter::newline_indent(std::size_t depth) {
  const std::size_t size = 1 + 2 * depth;
  if (size <= kLineStart.size()) {
    put(kLineStart.substr(0, size));
  } else {
    put('\n');
    std::memset(room(2 * depth), ' ', 2 * depth);
    used_ += 2 * depth;
  }
}

void JsonWriter::before_value() {
  flush_block();
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) {
    if (started_) throw std::logic_error("JsonWriter: a second top-level value");
    started_ = true;
    return;
  }
  Level& level = levels_.back();
  if (level.object) throw std::logic_error("JsonWriter: a value without a key");
  if (!level.empty) put(',');
  level.empty = false;
  if (style_ == JsonStyle::Pretty) newline_indent(levels_.size());
}

void JsonWriter::null() {
  before_value();
  put("null");
}

void JsonWriter::boolean(bool value) {
  before_value();
  put(value ? std::string_view("true") : std::string_view("false"));
}

void JsonWriter::integer(std::int64_t value) {
  before_value();
  char* const at = room(24);
  used_ = static_cast<std::size_t>(std::to_chars(at, at + 24, value).ptr - out_.data());
}

void JsonWriter::unsigned_integer(std::uint64_t value) {
  before_value();
  char* const at = room(24);
  used_ = static_cast<std::size_t>(std::to_chars(at, at + 24, value).ptr - out_.data());
}

void JsonWriter::text(std::string_view value) {
  before_value();
  append_string(value);
}

void JsonWriter::value(const nlohmann::json& value) {
  write_generic(*this, value, [this](const nlohmann::json& number) {
    // nlohmann's own float layout (1.0, 1e+20), as a dump of the value would give.
    before_value();
    put(number.dump());
  });
}

void JsonWriter::begin_object() {
  before_value();
  put('{');
  levels_.push_back(Level{true, true});
}

void JsonWriter::key(std::string_view name) {
  if (levels_.empty() || !levels_.back().object || after_key_) {
    throw std::logic_error("JsonWriter: a key outside an object");
  }
  flush_block();
  Level& level = levels_.back();
  if (!level.empty) put(',');
  level.empty = false;
  if (style_ == JsonStyle::Pretty) newline_indent(levels_.size());
  append_string(name);
  put(style_ == JsonStyle::Pretty ? std::string_view(": ") : std::string_view(":"));
  after_key_ = true;
}

void JsonWriter::close(bool object) {
  if (levels_.empty() || levels_.back().object != object || after_key_) {
    throw std::logic_error("JsonWriter: unbalanced end of a container");
  }
  flush_block();
  const bool empty = levels_.back().empty;
  levels_.pop_back();
  if (!empty && style_ == JsonStyle::Pretty) newline_indent(levels_.size());
  put(object ? '}' : ']');
}

void JsonWriter::end_object() { close(true); }

void JsonWriter::begin_array() {
  before_value();
  put('[');
  levels_.push_back(Level{false, true});
}

void JsonWriter::end_array() { close(false); }

void JsonWriter::check_finished() const {
  if (!levels_.empty() || after_key_) throw std::logic_error("JsonWriter: unclosed container");
}

std::string JsonWriter::take() {
  check_finished();
  if (sink_ != nullptr) throw std::logic_error("JsonWriter: take() of a writer with a sink");
  out_.resize(used_);
  used_ = 0;
  return std::move(out_);
}

void JsonWriter::write_out() {
  if (*sink_) sink_->write(out_.data(), static_cast<std::streamsize>(used_));
  used_ = 0;
}

void JsonWriter::finish() {
  check_finished();
  if (sink_ != nullptr) write_out();
}

std::string dump_json_pretty(const nlohmann::json& value) {
  JsonWriter writer(JsonStyle::Pretty);
  writer.value(value);
  return writer.take();
}

std::string dump_json_compact(const nlohmann::json& value) {
  JsonWriter writer(JsonStyle::Compact);
  writer.value(value);
  return writer.take();
}

}  // namespace quillbarrow::codec
