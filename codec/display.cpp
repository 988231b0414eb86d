#include "codec/display.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/core.h>

#include "support/text.h"

namespace quillbarrow::codec::display {

std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));

  // "-1.2345e+03" -> sign, digits "12345", exponent 3.
  std::string out;
  std::size_t i = 0;
  if (sci[i] == '-') {
    out.push_back('-');
    ++i;
  }
  const std::size_t e = sci.find('e');
  std::string digits;
  for (std::size_t k = i; k < e; ++k) {
    if (sci[k] != '.') digits.push_back(sci[k]);
  }
  const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  const int point = exponent + 1;  // digits before the decimal point
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    out += ".0";
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out.push_back('.');
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

std::string found_null_json() { return "null"; }
std::string found_unit() { return "unit value"; }
std::string found_bool(bool value) { return value ? "boolean `true`" : "boolean `false`"; }
std::string found_integer(std::int64_t value) { return fmt::format("integer `{}`", value); }
std::string found_unsigned(std::uint64_t value) { return fmt::format("integer `{}`", value); }
std::string found_float(double value) { return fmt::format("floating point `{}`", float_text(value)); }
std::string found_string(std::string_view value) {
  // A message quotes at most the start of a text: the text may be anything
  // a link or a mistake put there (a whole credentials file).
  constexpr std::size_t kShownCharacters = 100;
  std::size_t end = 0;
  for (std::size_t shown = 0; shown < kShownCharacters && end < value.size(); ++shown) {
    end += support::text::decode(value, end).length;
  }
  if (end == value.size()) return "string " + support::text::debug_quote(value);
  return "string " + support::text::debug_quote(std::string(value.substr(0, end)) + "…");
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found, expected);
}

std::string invalid_length(std::size_t position, std::string_view record, std::size_t field_count) {
  return fmt::format("invalid length {}, expected struct {} with {} element{}", position, record, field_count,
                     field_count == 1 ? "" : "s");
}

}  // namespace quillbarrow::codec::display
