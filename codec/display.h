#pragma once
// How reader messages show a value that was found: "floating point `1000.0`",
// "string \"abc\"". Shared by the JSON and YAML readers.

#include <cstdint>
#include <string>
#include <string_view>

namespace quillbarrow::codec::display {

// Shortest round-trip digits laid out without exponent, ".0" added when there
// is no "."; "inf", "-inf", "NaN".
std::string float_text(double value);

std::string found_null_json();                       // null
std::string found_unit();                            // unit value (a YAML null)
std::string found_bool(bool value);                  // boolean `true`
std::string found_integer(std::int64_t value);       // integer `-5`
std::string found_unsigned(std::uint64_t value);     // integer `5`
std::string found_float(double value);               // floating point `1.5`
std::string found_string(std::string_view value);    // string "abc"; cut after 100 characters, then "…"

// "invalid type: {found}, expected {expected}"
std::string invalid_type(std::string_view found, std::string_view expected);
// "invalid value: {found}, expected {expected}"
std::string invalid_value(std::string_view found, std::string_view expected);
// "invalid length {position}, expected struct X with N elements"
std::string invalid_length(std::size_t position, std::string_view record, std::size_t field_count);

}  // namespace quillbarrow::codec::display
