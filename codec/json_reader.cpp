// JSON reading: RapidJSON's SAX reader records one event per callback with the
// byte offset just after its token; the typed walk then pulls those events.
// Because events are in text order, a typed error before a syntax error wins,
// exactly where a streaming reader would have stopped.

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>
#include <rapidjson/error/error.h>
#include <rapidjson/reader.h>

#include "codec/codec.h"
#include "codec/display.h"
#include "support/text.h"

namespace quillbarrow::codec {

namespace {

using support::Error;
using support::Result;
using support::Status;

constexpr std::size_t kMaxDepth = 128;

// A RapidJSON input stream over bytes; unlike StringStream it does not stop
// at a NUL byte, and Tell() is the number of bytes consumed.
class ByteStream {
 public:
  using Ch = char;
  explicit ByteStream(std::string_view text) : text_(text) {}
  Ch Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  Ch Take() { return pos_ < text_.size() ? text_[pos_++] : '\0'; }
  std::size_t Tell() const { return pos_; }
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  std::size_t PutEnd(Ch*) { return 0; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

enum class EventType : std::uint8_t {
  Null, Bool, Unsigned, Signed, Double, String, Key, StartObject, EndObject, StartArray, EndArray,
  Error,  // terminal: a syntax error, the depth limit or trailing characters
  End,    // terminal: the document ended cleanly
};

struct Event {
  Event(EventType t) : type(t) {}  // NOLINT: events are built from their type

  EventType type;
  bool boolean = false;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double d = 0;
  std::string text;     // String, Key; the message of an Error
  std::size_t end = 0;  // bytes consumed after the token (Error: the message position)
};

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// " at line L column C" for a position given as the number of bytes consumed.
std::string position_text(std::string_view text, std::size_t consumed) {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t k = 0; k < consumed && k < text.size(); ++k) {
    if (text[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  }
  return fmt::format(" at line {} column {}", line, consumed - line_start);
}

// Records events; refuses the bracket that would nest 129 deep.
class Recorder {
 public:
  Recorder(std::vector<Event>& events, const ByteStream& stream) : events_(events), stream_(stream) {}

  bool Null() { return push({EventType::Null}); }
  bool Bool(bool b) {
    Event e{EventType::Bool};
    e.boolean = b;
    return push(std::move(e));
  }
  bool Int(int v) { return Int64(v); }
  bool Uint(unsigned v) { return Uint64(v); }
  bool Int64(std::int64_t v) {
    if (v >= 0) return Uint64(static_cast<std::uint64_t>(v));
    Event e{EventType::Signed};
    e.i = v;
    return push(std::move(e));
  }
  bool Uint64(std::uint64_t v) {
    Event e{EventType::Unsigned};
    e.u = v;
    return push(std::move(e));
  }
  bool Double(double v) {
    Event e{EventType::Double};
    e.d = v;
    return push(std::move(e));
  }
  // Numbers arrive as their text (RapidJSON has checked the grammar): its
  // own full-precision conversion calls clz(0) on a zero mantissa with a
  // large exponent, while from_chars is exact and well-defined.
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
    const char* end = s + n;
    if (std::find_if(s, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) == end) {
      if (*s == '-') {
        std::int64_t v = 0;
        if (std::from_chars(s, end, v).ec == std::errc{}) return Int64(v);
      } else {
        std::uint64_t v = 0;
        if (std::from_chars(s, end, v).ec == std::errc{}) return Uint64(v);
      }
    }
    double d = 0;
    const auto result = std::from_chars(s, end, d);
    if (result.ec == std::errc::result_out_of_range) {
      // Underflow reads as zero; overflow has no value.
      const char* e = std::find_if(s, end, [](char c) { return c == 'e' || c == 'E'; });
      if (e == end || e + 1 == end || e[1] != '-') return stop("number out of range", stream_.Tell() - n + 1);
      d = *s == '-' ? -0.0 : 0.0;
    } else if (result.ec != std::errc{}) {
      return stop("invalid number", stream_.Tell() - n + 1);
    }
    return Double(d);
  }
  bool String(const char* s, rapidjson::SizeType n, bool) { return text(EventType::String, s, n); }
  bool Key(const char* s, rapidjson::SizeType n, bool) { return text(EventType::Key, s, n); }
  bool StartObject() { return open(EventType::StartObject); }
  bool EndObject(rapidjson::SizeType) { return close(EventType::EndObject); }
  bool StartArray() { return open(EventType::StartArray); }
  bool EndArray(rapidjson::SizeType) { return close(EventType::EndArray); }

  bool stopped() const { return stopped_; }

 private:
  bool push(Event e) {
    e.end = stream_.Tell();
    events_.push_back(std::move(e));
    return true;
  }
  bool text(EventType type, const char* s, rapidjson::SizeType n) {
    // A lone surrogate escape decodes to bytes that are not UTF-8; every text
    // handed on is valid UTF-8.
    const std::string_view value(s, n);
    if (!support::text::is_valid_utf8(value)) return stop("invalid unicode code point", stream_.Tell());
    Event e{type};
    e.text.assign(value);
    return push(std::move(e));
  }
  bool open(EventType type) {
    if (++depth_ > kMaxDepth) return stop("recursion limit exceeded", stream_.Tell());
    return push({type});
  }
  bool close(EventType type) {
    --depth_;
    return push({type});
  }
  bool stop(std::string message, std::size_t at) {
    Event e{EventType::Error};
    e.text = std::move(message);
    e.end = at;
    events_.push_back(std::move(e));
    stopped_ = true;
    return false;
  }

  std::vector<Event>& events_;
  const ByteStream& stream_;
  std::size_t depth_ = 0;
  bool stopped_ = false;
};

// The wording of a RapidJSON syntax error at byte `offset`.
std::string syntax_message(std::string_view text, rapidjson::ParseErrorCode code, std::size_t offset) {
  const bool at_end = offset >= text.size();
  const unsigned char byte = at_end ? 0 : static_cast<unsigned char>(text[offset]);
  auto after_comma = [&] {
    if (byte != ']' && byte != '}') return false;
    std::size_t k = offset;
    while (k > 0 && is_json_space(text[k - 1])) --k;
    return k > 0 && text[k - 1] == ',';
  };
  switch (code) {
    case rapidjson::kParseErrorObjectMissName:
      if (at_end) return "EOF while parsing an object";
      return after_comma() ? "trailing comma" : "key must be a string";
    case rapidjson::kParseErrorObjectMissColon:
      return at_end ? "EOF while parsing an object" : "expected `:`";
    case rapidjson::kParseErrorObjectMissCommaOrCurlyBracket:
      return at_end ? "EOF while parsing an object" : "expected `,` or `}`";
    case rapidjson::kParseErrorArrayMissCommaOrSquareBracket:
      return at_end ? "EOF while parsing a list" : "expected `,` or `]`";
    case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex:
    case rapidjson::kParseErrorStringUnicodeSurrogateInvalid:
    case rapidjson::kParseErrorStringEscapeInvalid:
    case rapidjson::kParseErrorStringMissQuotationMark:
    case rapidjson::kParseErrorStringInvalidEncoding:
      if (at_end) return "EOF while parsing a string";
      if (byte < 0x20) return "control character (\\u0000-\\u001F) found while parsing a string";
      if (code == rapidjson::kParseErrorStringInvalidEncoding) return "invalid unicode code point";
      return "invalid escape";
    case rapidjson::kParseErrorNumberTooBig:
      return "number out of range";
    case rapidjson::kParseErrorNumberMissFraction:
    case rapidjson::kParseErrorNumberMissExponent:
      return at_end ? "EOF while parsing a value" : "invalid number";
    case rapidjson::kParseErrorValueInvalid:
    default:
      if (at_end) return "EOF while parsing a value";
      return after_comma() ? "trailing comma" : "expected value";
  }
}

class JsonReader final : public TextReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) { record(); }

  Status read_text(std::string& out) override {
    const Event& e = peek();
    if (e.type != EventType::String) return type_error("a string");
    out = e.text;
    ++pos_;
    return {};
  }

  Status read_bool(bool& out) override {
    const Event& e = peek();
    if (e.type != EventType::Bool) return type_error("a boolean");
    out = e.boolean;
    ++pos_;
    return {};
  }

  Status read_signed(std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view expected) override {
    const Event& e = peek();
    if (e.type == EventType::Unsigned) {
      if (e.u > static_cast<std::uint64_t>(max)) {
        return error_at(display::invalid_value(display::found_unsigned(e.u), expected), e.end);
      }
      out = static_cast<std::int64_t>(e.u);
    } else if (e.type == EventType::Signed) {
      if (e.i < min) return error_at(display::invalid_value(display::found_integer(e.i), expected), e.end);
      out = e.i;
    } else {
      return type_error(expected);
    }
    ++pos_;
    return {};
  }

  Status read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expected) override {
    const Event& e = peek();
    if (e.type == EventType::Unsigned) {
      if (e.u > max) return error_at(display::invalid_value(display::found_unsigned(e.u), expected), e.end);
      out = e.u;
    } else if (e.type == EventType::Signed) {
      return error_at(display::invalid_value(display::found_integer(e.i), expected), e.end);
    } else {
      return type_error(expected);
    }
    ++pos_;
    return {};
  }

  Status read_any(nlohmann::json& out) override {
    const Event& e = peek();
    switch (e.type) {
      case EventType::Error: return terminal_error();
      case EventType::Null: out = nullptr; break;
      case EventType::Bool: out = e.boolean; break;
      case EventType::Unsigned: out = e.u; break;
      case EventType::Signed: out = e.i; break;
      case EventType::Double: out = e.d; break;
      case EventType::String: out = e.text; break;
      case EventType::StartArray: {
        ++pos_;
        out = nlohmann::json::array();
        while (peek().type != EventType::EndArray) {
          if (peek().type == EventType::Error) return terminal_error();
          nlohmann::json element;
          if (Status s = read_any(element); !s) return s;
          out.push_back(std::move(element));
        }
        break;
      }
      case EventType::StartObject: {
        ++pos_;
        out = nlohmann::json::object();
        while (peek().type != EventType::EndObject) {
          if (peek().type == EventType::Error) return terminal_error();
          std::string key = peek().text;
          ++pos_;
          nlohmann::json value;
          if (Status s = read_any(value); !s) return s;
          out[std::move(key)] = std::move(value);
        }
        break;
      }
      default: return unexpected();
    }
    ++pos_;
    return {};
  }

  Result<bool> read_null() override {
    const Event& e = peek();
    if (e.type == EventType::Error) return terminal_error().take_error();
    if (e.type != EventType::Null) return false;
    ++pos_;
    return true;
  }

  Status skip() override {
    std::size_t depth = 0;
    do {
      const Event& e = peek();
      switch (e.type) {
        case EventType::Error: return terminal_error();
        case EventType::End: return unexpected();
        case EventType::StartObject:
        case EventType::StartArray: ++depth; break;
        case EventType::EndObject:
        case EventType::EndArray: --depth; break;
        default: break;
      }
      ++pos_;
    } while (depth > 0);
    return {};
  }

  Status begin_list() override {
    if (peek().type != EventType::StartArray) return type_error("a sequence");
    ++pos_;
    return {};
  }

  Result<bool> next_element() override {
    const Event& e = peek();
    if (e.type == EventType::Error) return terminal_error().take_error();
    if (e.type == EventType::EndArray) {
      ++pos_;
      return false;
    }
    return true;
  }

  Status begin_map() override {
    if (peek().type != EventType::StartObject) return type_error("a map");
    ++pos_;
    return {};
  }

  Result<bool> next_entry(std::string& key) override {
    const Event& e = peek();
    if (e.type == EventType::Error) return terminal_error().take_error();
    if (e.type == EventType::EndObject) {
      ++pos_;
      return false;
    }
    key = e.text;
    ++pos_;
    return true;
  }

  Result<RecordForm> begin_record(const RecordInfo& record) override {
    const Event& e = peek();
    if (e.type == EventType::StartObject) {
      ++pos_;
      return RecordForm::Map;
    }
    if (e.type == EventType::StartArray) {
      ++pos_;
      return RecordForm::Array;
    }
    return type_error(fmt::format("struct {}", record.name)).take_error();
  }

  Result<bool> next_field(std::string& key) override { return next_entry(key); }

  void end() override {}

  Error duplicate_field(std::string_view key) override {
    // Just after the repeated key and the white space after it.
    std::size_t at = previous_end();
    while (at < text_.size() && is_json_space(text_[at])) ++at;
    return error_at(fmt::format("duplicate field `{}`", key), at).take_error();
  }

  Error missing_field(std::string_view key) override {
    return error_at(fmt::format("missing field `{}`", key), previous_end()).take_error();
  }

  Error invalid_length(std::size_t position, const RecordInfo& record) override {
    return error_at(display::invalid_length(position, record.name, record.field_count), previous_end())
        .take_error();
  }

  Error trailing_element() override {
    std::size_t at = previous_end();
    while (at < text_.size() && (is_json_space(text_[at]) || text_[at] == ',')) ++at;
    return error_at("trailing characters", at + 1).take_error();
  }

  Error value_error(std::string_view message) override {
    return error_at(message, previous_end()).take_error();
  }

  Status finish() override {
    const Event& e = peek();
    if (e.type == EventType::End) return {};
    if (e.type == EventType::Error) return terminal_error();
    return unexpected();
  }

 private:
  void record() {
    ByteStream stream(text_);
    Recorder recorder(events_, stream);
    rapidjson::Reader reader;
    constexpr unsigned kFlags =
        rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseValidateEncodingFlag | rapidjson::kParseNumbersAsStringsFlag;
    const rapidjson::ParseResult result = reader.Parse<kFlags>(stream, recorder);
    if (recorder.stopped()) return;  // the recorder placed its own error event
    if (result.IsError()) {
      const std::size_t offset = result.Offset();
      Event e{EventType::Error};
      e.text = syntax_message(text_, result.Code(), offset);
      e.end = offset >= text_.size() ? text_.size() : offset + 1;
      events_.push_back(std::move(e));
      return;
    }
    std::size_t at = stream.Tell();
    while (at < text_.size() && is_json_space(text_[at])) ++at;
    if (at < text_.size()) {
      Event e{EventType::Error};
      e.text = "trailing characters";
      e.end = at + 1;
      events_.push_back(std::move(e));
      return;
    }
    events_.push_back({EventType::End});
  }

  const Event& peek() const { return events_[pos_]; }
  std::size_t previous_end() const { return pos_ > 0 ? events_[pos_ - 1].end : 0; }

  Status error_at(std::string_view message, std::size_t consumed) const {
    return Error{std::string(message) + position_text(text_, consumed)};
  }

  Status terminal_error() const {
    const Event& e = peek();
    return error_at(e.text, e.end);
  }

  // Reached only by a walk that does not follow the reader protocol.
  Status unexpected() const { return error_at("unexpected end of the value", peek().end); }

  Status type_error(std::string_view expected) const {
    const Event& e = peek();
    std::string found;
    std::size_t at = e.end;
    switch (e.type) {
      case EventType::Error: return terminal_error();
      case EventType::Null: found = display::found_null_json(); break;
      case EventType::Bool: found = display::found_bool(e.boolean); break;
      case EventType::Unsigned: found = display::found_unsigned(e.u); break;
      case EventType::Signed: found = display::found_integer(e.i); break;
      case EventType::Double: found = display::found_float(e.d); break;
      case EventType::String: found = display::found_string(e.text); break;
      case EventType::StartObject: found = "map"; at = e.end - 1; break;
      case EventType::StartArray: found = "sequence"; at = e.end - 1; break;
      default: return unexpected();
    }
    return error_at(display::invalid_type(found, expected), at);
  }

  std::string_view text_;
  std::vector<Event> events_;
  std::size_t pos_ = 0;
};

}  // namespace

std::unique_ptr<TextReader> open_json(std::string_view text) { return std::make_unique<JsonReader>(text); }

Result<nlohmann::json> read_json_value(std::string_view text) {
  JsonReader reader(text);
  nlohmann::json value;
  if (Status s = reader.read_any(value); !s) return s.take_error();
  if (Status s = reader.finish(); !s) return s.take_error();
  return value;
}

}  // namespace quillbarrow::codec
