#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <yaml.h>

#include "codec/codec.h"
#include "codec/yaml_scalar.h"
#include "support/text.h"

namespace quillbarrow::codec {

namespace {

int append_output(void* data, unsigned char* buffer, size_t size) {
  static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
  return 1;
}

// A text that the reader would type as null, a boolean or a number is quoted
// so it reads back as the same text; a text with a line break is a literal
// block; libyaml picks plain or quotes for the rest.
yaml_scalar_style_t text_style(std::string_view text) {
  if (yaml::type_plain(text).kind != yaml::PlainValue::Kind::Text) return YAML_SINGLE_QUOTED_SCALAR_STYLE;
  if (text.find('\n') != std::string_view::npos) return YAML_LITERAL_SCALAR_STYLE;
  return YAML_ANY_SCALAR_STYLE;
}

// libyaml 0.2.5 counts every character beyond U+FFFF as unprintable: it
// would force double quotes and write \U escapes. While emitting, each such
// character stands in as a basic-plane character that no text of the document
// uses and that libyaml prints as is (so it picks the style the real
// character deserves); the output then gets the real characters back.
class AstralStandIns {
 public:
  // Scans every scalar of the document before anything is emitted.
  void note(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
      const support::text::Decoded d = support::text::decode(text, i);
      if (d.valid && d.code_point >= 0x10000) {
        astral_.insert(d.code_point);
      } else if (d.valid) {
        used_.insert(d.code_point);
      }
      i += d.length;
    }
  }

  // Picks the stand-ins: private-use characters first, then any other
  // ordinary basic-plane character. Characters left without one (only when a
  // document uses nearly all of them) stay escaped, which still reads back.
  void assign() {
    static constexpr std::pair<char32_t, char32_t> kRanges[] = {{0xE000, 0xF8FF}, {0x0100, 0x2027}, {0x2030, 0xD7FF}};
    auto astral = astral_.begin();
    for (const auto& [first, last] : kRanges) {
      for (char32_t c = first; c <= last && astral != astral_.end(); ++c) {
        if (used_.count(c) > 0) continue;
        to_stand_in_[*astral] = c;
        from_stand_in_[c] = *astral;
        ++astral;
      }
    }
  }

  bool empty() const { return to_stand_in_.empty(); }

  std::string hide(std::string_view text) const {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
      const support::text::Decoded d = support::text::decode(text, i);
      const auto found = d.valid ? to_stand_in_.find(d.code_point) : to_stand_in_.end();
      if (found != to_stand_in_.end()) {
        support::text::append_utf8(out, found->second);
      } else {
        out.append(text.substr(i, d.length));
      }
      i += d.length;
    }
    return out;
  }

  // libyaml writes only ASCII of its own, so every stand-in in the output
  // comes from a text.
  std::string reveal(std::string_view yaml) const {
    std::string out;
    out.reserve(yaml.size());
    for (std::size_t i = 0; i < yaml.size();) {
      const support::text::Decoded d = support::text::decode(yaml, i);
      const auto found = d.valid ? from_stand_in_.find(d.code_point) : from_stand_in_.end();
      if (found != from_stand_in_.end()) {
        support::text::append_utf8(out, found->second);
      } else {
        out.append(yaml.substr(i, d.length));
      }
      i += d.length;
    }
    return out;
  }

 private:
  std::set<char32_t> astral_;
  std::unordered_set<char32_t> used_;
  std::unordered_map<char32_t, char32_t> to_stand_in_;
  std::unordered_map<char32_t, char32_t> from_stand_in_;
};

}  // namespace

// The events are kept until take(), when the whole document's texts are
// known and the stand-ins can be chosen.
struct YamlWriter::State {
  enum class Type : std::uint8_t { Scalar, MappingStart, MappingEnd, SequenceStart, SequenceEnd };
  struct Event {
    Type type;
    yaml_scalar_style_t style = YAML_ANY_SCALAR_STYLE;
    std::string value;  // valid UTF-8
  };

  std::vector<Event> events;
  std::size_t open = 0;
  bool finished = false;

  void start_value() {
    if (finished) throw std::logic_error("YamlWriter: a value after the document");
    if (open == 0 && !events.empty()) throw std::logic_error("YamlWriter: a second top-level value");
  }

  void scalar(std::string_view raw, yaml_scalar_style_t style) {
    start_value();
    events.push_back(Event{Type::Scalar, style,
                           support::text::is_valid_utf8(raw) ? std::string(raw) : support::text::lossy_utf8(raw)});
  }

  void text(std::string_view value) {
    std::string repaired;
    if (!support::text::is_valid_utf8(value)) {
      repaired = support::text::lossy_utf8(value);
      value = repaired;
    }
    scalar(value, text_style(value));
  }

  void start(Type type) {
    start_value();
    events.push_back(Event{type, YAML_ANY_SCALAR_STYLE, {}});
    ++open;
  }

  void end(Type type) {
    if (open == 0) throw std::logic_error("YamlWriter: unbalanced end of a container");
    --open;
    events.push_back(Event{type, YAML_ANY_SCALAR_STYLE, {}});
  }

  std::string emit_all() {
    AstralStandIns stand_ins;
    // Only a four-byte sequence (lead byte 0xF0 to 0xF4) encodes such a character.
    const bool any_astral = std::any_of(events.begin(), events.end(), [](const Event& e) {
      return std::any_of(e.value.begin(), e.value.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xF0; });
    });
    if (any_astral) {
      for (const Event& e : events) {
        if (e.type == Type::Scalar) stand_ins.note(e.value);
      }
      stand_ins.assign();
    }

    std::string out;
    yaml_emitter_t emitter;
    yaml_emitter_initialize(&emitter);
    struct Guard {
      yaml_emitter_t* e;
      ~Guard() { yaml_emitter_delete(e); }
    } guard{&emitter};
    yaml_emitter_set_output(&emitter, append_output, &out);
    yaml_emitter_set_indent(&emitter, 2);
    yaml_emitter_set_unicode(&emitter, 1);
    yaml_emitter_set_width(&emitter, -1);

    auto emit = [&](yaml_event_t& event) {
      if (!yaml_emitter_emit(&emitter, &event)) {
        throw std::logic_error(std::string("YamlWriter: ") +
                               (emitter.problem != nullptr ? emitter.problem : "emitter error"));
      }
    };
    yaml_event_t event;
    yaml_stream_start_event_initialize(&event, YAML_UTF8_ENCODING);
    emit(event);
    yaml_document_start_event_initialize(&event, nullptr, nullptr, nullptr, 1);
    emit(event);
    for (const Event& e : events) {
      switch (e.type) {
        case Type::Scalar: {
          const std::string value = stand_ins.empty() ? e.value : stand_ins.hide(e.value);
          yaml_scalar_event_initialize(&event, nullptr, nullptr,
                                       reinterpret_cast<yaml_char_t*>(const_cast<char*>(value.data())),
                                       static_cast<int>(value.size()), 1, 1, e.style);
          emit(event);
          break;
        }
        case Type::MappingStart:
          yaml_mapping_start_event_initialize(&event, nullptr, nullptr, 1, YAML_BLOCK_MAPPING_STYLE);
          emit(event);
          break;
        case Type::MappingEnd:
          yaml_mapping_end_event_initialize(&event);
          emit(event);
          break;
        case Type::SequenceStart:
          yaml_sequence_start_event_initialize(&event, nullptr, nullptr, 1, YAML_BLOCK_SEQUENCE_STYLE);
          emit(event);
          break;
        case Type::SequenceEnd:
          yaml_sequence_end_event_initialize(&event);
          emit(event);
          break;
      }
    }
    yaml_document_end_event_initialize(&event, 1);
    emit(event);
    yaml_stream_end_event_initialize(&event);
    emit(event);
    if (!yaml_emitter_flush(&emitter)) throw std::logic_error("YamlWriter: flush failed");
    return stand_ins.empty() ? out : stand_ins.reveal(out);
  }
};

YamlWriter::YamlWriter() : state_(std::make_unique<State>()) {}
YamlWriter::~YamlWriter() = default;

void YamlWriter::null() { state_->scalar("null", YAML_PLAIN_SCALAR_STYLE); }
void YamlWriter::boolean(bool value) { state_->scalar(value ? "true" : "false", YAML_PLAIN_SCALAR_STYLE); }

void YamlWriter::integer(std::int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  state_->scalar(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)), YAML_PLAIN_SCALAR_STYLE);
}

void YamlWriter::unsigned_integer(std::uint64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  state_->scalar(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)), YAML_PLAIN_SCALAR_STYLE);
}

void YamlWriter::text(std::string_view value) { state_->text(value); }

void YamlWriter::value(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object:
      begin_object();
      for (const auto& [k, v] : value.items()) {
        key(k);
        this->value(v);
      }
      end_object();
      return;
    case nlohmann::json::value_t::array:
      begin_array();
      for (const auto& element : value) this->value(element);
      end_array();
      return;
    case nlohmann::json::value_t::string:
      text(value.get_ref<const std::string&>());
      return;
    case nlohmann::json::value_t::boolean:
      boolean(value.get<bool>());
      return;
    case nlohmann::json::value_t::number_integer:
      integer(value.get<std::int64_t>());
      return;
    case nlohmann::json::value_t::number_unsigned:
      unsigned_integer(value.get<std::uint64_t>());
      return;
    case nlohmann::json::value_t::number_float: {
      const double d = value.get<double>();
      if (std::isnan(d)) {
        state_->scalar(".nan", YAML_PLAIN_SCALAR_STYLE);
      } else if (std::isinf(d)) {
        state_->scalar(d < 0 ? "-.inf" : ".inf", YAML_PLAIN_SCALAR_STYLE);
      } else {
        state_->scalar(value.dump(), YAML_PLAIN_SCALAR_STYLE);
      }
      return;
    }
    default:
      null();
      return;
  }
}

void YamlWriter::begin_object() { state_->start(State::Type::MappingStart); }

void YamlWriter::key(std::string_view name) { state_->text(name); }

void YamlWriter::end_object() { state_->end(State::Type::MappingEnd); }

void YamlWriter::begin_array() { state_->start(State::Type::SequenceStart); }

void YamlWriter::end_array() { state_->end(State::Type::SequenceEnd); }

std::string YamlWriter::take() {
  if (state_->events.empty() || state_->finished) throw std::logic_error("YamlWriter: no document to take");
  state_->finished = true;
  return state_->emit_all();
}

}  // namespace quillbarrow::codec
