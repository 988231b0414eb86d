#pragma once
// What the writers share: texts made valid UTF-8, integers as decimal text,
// and the walk of a generic value through the push calls. Internal to the
// codec; it pulls in nlohmann/json.hpp.

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "codec/writer.h"
#include "support/text.h"

namespace quillbarrow::codec {

// `raw` when it is valid UTF-8, else a copy in `repaired` with U+FFFD for
// every invalid sequence: writers never fail on content.
inline std::string_view valid_utf8(std::string_view raw, std::string& repaired) {
  if (support::text::is_valid_utf8(raw)) return raw;
  repaired = support::text::lossy_utf8(raw);
  return repaired;
}

template <typename Int>
void append_decimal(std::string& out, Int value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// Walks `value` through the writer's push calls, object keys in the byte
// order nlohmann::json keeps them in. A floating-point number goes to
// `floating` instead, since each text format spells those its own way.
template <typename Floating>
void write_generic(Writer& writer, const nlohmann::json& value, const Floating& floating) {
  switch (value.type()) {
    case nlohmann::json::value_t::object:
      writer.begin_object();
      for (const auto& [k, v] : value.items()) {
        writer.key(k);
        write_generic(writer, v, floating);
      }
      writer.end_object();
      return;
    case nlohmann::json::value_t::array:
      writer.begin_array();
      for (const auto& element : value) write_generic(writer, element, floating);
      writer.end_array();
      return;
    case nlohmann::json::value_t::string:
      writer.text(value.get_ref<const std::string&>());
      return;
    case nlohmann::json::value_t::boolean:
      writer.boolean(value.get<bool>());
      return;
    case nlohmann::json::value_t::number_integer:
      writer.integer(value.get<std::int64_t>());
      return;
    case nlohmann::json::value_t::number_unsigned:
      writer.unsigned_integer(value.get<std::uint64_t>());
      return;
    case nlohmann::json::value_t::number_float:
      floating(value);
      return;
    default:
      writer.null();
      return;
  }
}

}  // namespace quillbarrow::codec
