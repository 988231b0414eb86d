#include <stdexcept>

#include <nlohmann/json.hpp>

#include "codec/codec.h"
#include "codec/writing.h"

namespace quillbarrow::codec {

namespace {

void append_escaped(std::string& out, std::string_view raw) {
  std::string repaired;
  const std::string_view s = valid_utf8(raw, repaired);
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

}  // namespace

JsonWriter::JsonWriter(JsonStyle style) : style_(style) {}

void JsonWriter::newline_indent(std::size_t depth) {
  out_.push_back('\n');
  out_.append(2 * depth, ' ');
}

void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) {
    if (!out_.empty()) throw std::logic_error("JsonWriter: a second top-level value");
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
  append_escaped(out_, value);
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
  Level& level = levels_.back();
  if (!level.empty) out_.push_back(',');
  level.empty = false;
  if (style_ == JsonStyle::Pretty) newline_indent(levels_.size());
  append_escaped(out_, name);
  out_ += style_ == JsonStyle::Pretty ? ": " : ":";
  after_key_ = true;
}

void JsonWriter::close(bool object) {
  if (levels_.empty() || levels_.back().object != object || after_key_) {
    throw std::logic_error("JsonWriter: unbalanced end of a container");
  }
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

std::string JsonWriter::take() {
  if (!levels_.empty() || after_key_) throw std::logic_error("JsonWriter: unclosed container");
  return std::move(out_);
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
