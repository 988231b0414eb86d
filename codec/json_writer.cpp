#include <algorithm>
#include <array>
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

// Appends the escaped body of `s` in one pass that also checks its UTF-8;
// false at the first invalid sequence, with part of the body appended.
bool append_escaped_body(std::string& out, std::string_view s) {
  const char* const begin = s.data();
  const char* const end = begin + s.size();
  const char* p = begin;
  const char* run = begin;  // the first byte not yet appended
  while (p < end) {
    if (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      if (!needs_attention(word)) {
        p += 8;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(*p);
    if (c >= 0x80) {
      const support::text::Decoded decoded = support::text::decode(s, static_cast<std::size_t>(p - begin));
      if (!decoded.valid) return false;
      p += decoded.length;
      continue;
    }
    const std::uint8_t size = kEscapes.size[c];
    if (size != 0) {
      out.append(run, static_cast<std::size_t>(p - run));
      out.append(kEscapes.text[c].data(), size);
      run = p + 1;
    }
    ++p;
  }
  out.append(run, static_cast<std::size_t>(p - run));
  return true;
}

// A line break and the indentation of up to 63 levels, cut to length.
constexpr std::string_view kLineStart =
    "\n                                                                                                    "
    "                            ";

}  // namespace

JsonWriter::JsonWriter(JsonStyle style) : style_(style) {}

JsonWriter::JsonWriter(JsonStyle style, std::ostream& sink) : sink_(&sink), style_(style) {
  out_.reserve(kBlockSize + kBlockSize / 4);
}

void JsonWriter::append_string(std::string_view raw) {
  const std::size_t start = out_.size();
  out_.push_back('"');
  if (!append_escaped_body(out_, raw)) {
    out_.resize(start + 1);
    append_escaped_body(out_, support::text::lossy_utf8(raw));
  }
  out_.push_back('"');
}

void JsonWriter::newline_indent(std::size_t depth) {
  const std::size_t size = 1 + 2 * depth;
  if (size <= kLineStart.size()) {
    out_.append(kLineStart.data(), size);
  } else {
    out_.push_back('\n');
    out_.append(2 * depth, ' ');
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
  if (!level.empty) out_.push_back(',');
  level.empty = false;
  if (style_ == JsonStyle::Pretty) newline_indent(levels_.size());
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

void JsonWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void JsonWriter::integer(std::int64_t value) {
  before_value();
  append_decimal(out_, value);
}

void JsonWriter::unsigned_integer(std::uint64_t value) {
  before_value();
  append_decimal(out_, value);
}

void JsonWriter::text(std::string_view value) {
  before_value();
  append_string(value);
}

void JsonWriter::value(const nlohmann::json& value) {
  write_generic(*this, value, [this](const nlohmann::json& number) {
    // nlohmann's own float layout (1.0, 1e+20), as a dump of the value would give.
    before_value();
    out_ += number.dump();
  });
}

void JsonWriter::begin_object() {
  before_value();
  out_.push_back('{');
  levels_.push_back(Level{true, true});
}

void JsonWriter::key(std::string_view name) {
  if (levels_.empty() || !levels_.back().object || after_key_) {
    throw std::logic_error("JsonWriter: a key outside an object");
  }
  flush_block();
  Level& level = levels_.back();
  if (!level.empty) out_.push_back(',');
  level.empty = false;
  if (style_ == JsonStyle::Pretty) newline_indent(levels_.size());
  append_string(name);
  out_ += style_ == JsonStyle::Pretty ? ": " : ":";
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
  out_.push_back(object ? '}' : ']');
}

void JsonWriter::end_object() { close(true); }

void JsonWriter::begin_array() {
  before_value();
  out_.push_back('[');
  levels_.push_back(Level{false, true});
}

void JsonWriter::end_array() { close(false); }

void JsonWriter::check_finished() const {
  if (!levels_.empty() || after_key_) throw std::logic_error("JsonWriter: unclosed container");
}

std::string JsonWriter::take() {
  check_finished();
  if (sink_ != nullptr) throw std::logic_error("JsonWriter: take() of a writer with a sink");
  return std::move(out_);
}

void JsonWriter::write_out() {
  if (*sink_) sink_->write(out_.data(), static_cast<std::streamsize>(out_.size()));
  out_.clear();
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
