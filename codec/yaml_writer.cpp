#include <charconv>
#include <cmath>
#include <stdexcept>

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

}  // namespace

struct YamlWriter::State {
  yaml_emitter_t emitter;
  std::string out;
  bool document_started = false;
  bool finished = false;

  State() {
    yaml_emitter_initialize(&emitter);
    yaml_emitter_set_output(&emitter, append_output, &out);
    yaml_emitter_set_indent(&emitter, 2);
    yaml_emitter_set_unicode(&emitter, 1);
    yaml_emitter_set_width(&emitter, -1);
    yaml_event_t event;
    yaml_stream_start_event_initialize(&event, YAML_UTF8_ENCODING);
    emit(event);
  }
  ~State() { yaml_emitter_delete(&emitter); }

  void emit(yaml_event_t& event) {
    if (!yaml_emitter_emit(&emitter, &event)) {
      throw std::logic_error(std::string("YamlWriter: ") +
                             (emitter.problem != nullptr ? emitter.problem : "emitter error"));
    }
  }

  void start_value() {
    if (finished) throw std::logic_error("YamlWriter: a value after the document");
    if (document_started) return;
    document_started = true;
    yaml_event_t event;
    yaml_document_start_event_initialize(&event, nullptr, nullptr, nullptr, 1);
    emit(event);
  }

  void scalar(std::string_view raw, yaml_scalar_style_t style) {
    start_value();
    std::string repaired;
    std::string_view value = raw;
    if (!support::text::is_valid_utf8(value)) {
      repaired = support::text::lossy_utf8(value);
      value = repaired;
    }
    yaml_event_t event;
    yaml_scalar_event_initialize(&event, nullptr, nullptr,
                                 reinterpret_cast<yaml_char_t*>(const_cast<char*>(value.data())),
                                 static_cast<int>(value.size()), 1, 1, style);
    emit(event);
  }

  void text(std::string_view value) {
    std::string repaired;
    if (!support::text::is_valid_utf8(value)) {
      repaired = support::text::lossy_utf8(value);
      value = repaired;
    }
    scalar(value, text_style(value));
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

void YamlWriter::begin_object() {
  state_->start_value();
  yaml_event_t event;
  yaml_mapping_start_event_initialize(&event, nullptr, nullptr, 1, YAML_BLOCK_MAPPING_STYLE);
  state_->emit(event);
}

void YamlWriter::key(std::string_view name) { state_->text(name); }

void YamlWriter::end_object() {
  yaml_event_t event;
  yaml_mapping_end_event_initialize(&event);
  state_->emit(event);
}

void YamlWriter::begin_array() {
  state_->start_value();
  yaml_event_t event;
  yaml_sequence_start_event_initialize(&event, nullptr, nullptr, 1, YAML_BLOCK_SEQUENCE_STYLE);
  state_->emit(event);
}

void YamlWriter::end_array() {
  yaml_event_t event;
  yaml_sequence_end_event_initialize(&event);
  state_->emit(event);
}

std::string YamlWriter::take() {
  if (!state_->document_started || state_->finished) throw std::logic_error("YamlWriter: no document to take");
  state_->finished = true;
  yaml_event_t event;
  yaml_document_end_event_initialize(&event, 1);
  state_->emit(event);
  yaml_stream_end_event_initialize(&event);
  state_->emit(event);
  if (!yaml_emitter_flush(&state_->emitter)) throw std::logic_error("YamlWriter: flush failed");
  return std::move(state_->out);
}

}  // namespace quillbarrow::codec
