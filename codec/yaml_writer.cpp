#include <algorithm>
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
#include "codec/writing.h"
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

  std::string hide(std::string_view text) const { return replaced(text, to_stand_in_); }

  // libyaml writes only ASCII of its own, so every stand-in in the output
  // comes from a text.
  std::string reveal(std::string_view yaml) const { return replaced(yaml, from_stand_in_); }

 private:
  static std::string replaced(std::string_view text, const std::unordered_map<char32_t, char32_t>& replacements) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
      const support::text::Decoded d = support::text::decode(text, i);
      const auto found = d.valid ? replacements.find(d.code_point) : replacements.end();
      if (found != replacements.end()) {
        support::text::append_utf8(out, found->second);
      } else {
        out.append(text.substr(i, d.length));
      }
      i += d.length;
    }
    return out;
  }

  std::set<char32_t> astral_;
  std::unordered_set<char32_t> used_;
  std::unordered_map<char32_t, char32_t> to_stand_in_;
  std::unordered_map<char32_t, char32_t> from_stand_in_;
};

// Keeps the events until the document is finished, when all of its texts are
// known and the stand-ins can be chosen.
class YamlWriter final : public Writer {
 public:
  void null() override { scalar("null", YAML_PLAIN_SCALAR_STYLE); }
  void boolean(bool value) override { scalar(value ? "true" : "false", YAML_PLAIN_SCALAR_STYLE); }
  void integer(std::int64_t value) override { number(value); }
  void unsigned_integer(std::uint64_t value) override { number(value); }

  void text(std::string_view value) override {
    std::string repaired;
    value = valid_utf8(value, repaired);
    scalar(value, text_style(value));
  }

  void value(const nlohmann::json& value) override {
    write_generic(*this, value, [this](const nlohmann::json& number) {
      const double d = number.get<double>();
      if (std::isnan(d)) {
        scalar(".nan", YAML_PLAIN_SCALAR_STYLE);
      } else if (std::isinf(d)) {
        scalar(d < 0 ? "-.inf" : ".inf", YAML_PLAIN_SCALAR_STYLE);
      } else {
        scalar(number.dump(), YAML_PLAIN_SCALAR_STYLE);
      }
    });
  }

  void begin_object() override { start(Type::MappingStart); }
  void key(std::string_view name) override { text(name); }
  void end_object() override { end(Type::MappingEnd); }
  void begin_array() override { start(Type::SequenceStart); }
  void end_array() override { end(Type::SequenceEnd); }

  // The finished document (one value must have been written).
  std::string take() {
    if (events_.empty()) throw std::logic_error("YamlWriter: no document to take");
    return emit_all();
  }

 private:
  enum class Type : std::uint8_t { Scalar, MappingStart, MappingEnd, SequenceStart, SequenceEnd };
  struct Event {
    Type type;
    yaml_scalar_style_t style = YAML_ANY_SCALAR_STYLE;
    std::string value;  // valid UTF-8
  };

  std::vector<Event> events_;
  std::size_t open_ = 0;

  void start_value() {
    if (open_ == 0 && !events_.empty()) throw std::logic_error("YamlWriter: a second top-level value");
  }

  void scalar(std::string_view raw, yaml_scalar_style_t style) {
    start_value();
    std::string repaired;
    events_.push_back(Event{Type::Scalar, style, std::string(valid_utf8(raw, repaired))});
  }

  template <typename Int>
  void number(Int value) {
    std::string digits;
    append_decimal(digits, value);
    scalar(digits, YAML_PLAIN_SCALAR_STYLE);
  }

  void start(Type type) {
    start_value();
    events_.push_back(Event{type, YAML_ANY_SCALAR_STYLE, {}});
    ++open_;
  }

  void end(Type type) {
    if (open_ == 0) throw std::logic_error("YamlWriter: unbalanced end of a container");
    --open_;
    events_.push_back(Event{type, YAML_ANY_SCALAR_STYLE, {}});
  }

  std::string emit_all() {
    AstralStandIns stand_ins;
    // Only a four-byte sequence (lead byte 0xF0 to 0xF4) encodes such a character.
    const bool any_astral = std::any_of(events_.begin(), events_.end(), [](const Event& e) {
      return std::any_of(e.value.begin(), e.value.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xF0; });
    });
    if (any_astral) {
      for (const Event& e : events_) {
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
    for (const Event& e : events_) {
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

}  // namespace

std::string write_yaml_document(const std::function<void(Writer&)>& write) {
  YamlWriter writer;
  write(writer);
  return writer.take();
}

}  // namespace quillbarrow::codec
