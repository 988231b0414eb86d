/*
 * Types a plain YAML scalar by trying, in a fixed order, the null and boolean spellings, integers
 * with a 0x, 0o or 0b prefix, signed decimal integers, the infinity and NaN spellings, and then
 * decimal float syntax; text that matches none of these stays Text. parse_digits keeps an exact
 * 128-bit accumulator and a double approximation side by side, so a number beyond i64 still
 * becomes Float, and keeps its exact u64 when it fits. is_float_syntax only checks the shape of
 * the text, and parse_float converts it.
 */
#include "codec/yaml_scalar.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace quillbarrow::codec::yaml {

namespace {

using Kind = PlainValue::Kind;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for any character that is not a digit of `base`: for example 'a' in base 10 gives 10,
// which is not below 10, so the result is -1.
int digit_value(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v >= 0 && v < base ? v : -1;
}

bool any_of(std::string_view s, std::initializer_list<std::string_view> options) {
  for (std::string_view o : options) {
    if (s == o) return true;
  }
  return false;
}

// Digits of `base` only, at least one; the value as i64 when it fits, else as
// a double.
bool parse_digits(std::string_view digits, int base, bool negative, PlainValue& out) {
  if (digits.empty()) return false;
  unsigned __int128 acc = 0;
  double approx = 0;
  bool overflow = false;
  for (char c : digits) {
    const int d = digit_value(c, base);
    if (d < 0) return false;
    // The approximation runs over every digit, so a Float result still has a magnitude after the
    // exact accumulator has stopped.
    approx = approx * base + d;
    if (!overflow) {
      acc = acc * static_cast<unsigned>(base) + static_cast<unsigned>(d);
      // With base at most 16 and acc at most the u64 maximum before the step, acc * 16 + 15 still
      // fits in 128 bits, so this check cannot wrap.
      if (acc > static_cast<unsigned __int128>(std::numeric_limits<std::uint64_t>::max())) overflow = true;
    }
  }
  // A negative value may reach 2^63, so "-9223372036854775808" stays Int.
  const unsigned __int128 limit =
      negative ? static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max()) + 1
               : static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max());
  if (!overflow && acc <= limit) {
    out.kind = Kind::Int;
    // The negation is done in __int128, so acc == 2^63 converts to the i64 minimum without
    // overflowing.
    out.integer = negative ? static_cast<std::int64_t>(-static_cast<__int128>(acc)) : static_cast<std::int64_t>(acc);
  } else {
    out.kind = Kind::Float;
    out.floating = negative ? -approx : approx;
    // "18446744073709551615" becomes Float and also keeps its exact u64 value;
    // "-9223372036854775809" gets no exact value.
    if (!overflow && !negative) {
      out.exact_unsigned = true;
      out.unsigned_integer = static_cast<std::uint64_t>(acc);
    }
  }
  return true;
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool is_float_syntax(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  std::size_t int_digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
  // Without integer digits, a '.' and at least one fraction digit are required, so "." and "-"
  // fail while "1." passes.
  if (int_digits == 0) {
    if (i >= s.size() || s[i] != '.') return false;
    ++i;
    std::size_t frac = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++frac;
    if (frac == 0) return false;
  } else if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    std::size_t exp = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp;
    // An 'e' must be followed by digits: "1e" is rejected.
    if (exp == 0) return false;
  }
  return i == s.size();
}

double parse_float(std::string_view s) {
  bool negative = false;
  // std::from_chars accepts no leading '+', so the sign is removed here and applied to the result
  // at the end.
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  double value = 0;
  const auto result = std::from_chars(s.data(), s.data() + s.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: an exponent with "-" underflows.
    const std::size_t e = s.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-';
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  }
  return negative ? -value : value;
}

}  // namespace

PlainValue type_plain(std::string_view s) {
  PlainValue out;
  // The empty string is null, and it is checked before the numeric parsers, which would reject it.
  if (any_of(s, {"", "~", "null", "Null", "NULL"})) {
    out.kind = Kind::Null;
    return out;
  }
  if (any_of(s, {"true", "True", "TRUE"})) {
    out.kind = Kind::Bool;
    out.boolean = true;
    return out;
  }
  if (any_of(s, {"false", "False", "FALSE"})) {
    out.kind = Kind::Bool;
    return out;
  }
  // This needs more than two characters, so a bare "0x" falls through and ends as Text. A prefixed
  // number takes no sign, and a bad digit such as "0b2" returns Text at once without trying the
  // later forms.
  if (s.size() > 2 && s[0] == '0') {
    const char p = s[1];
    const int base = p == 'x' ? 16 : p == 'o' ? 8 : p == 'b' ? 2 : 0;
    if (base != 0) {
      PlainValue v;
      if (parse_digits(s.substr(2), base, false, v)) return v;
      return out;
    }
  }
  {
    std::string_view digits = s;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
      negative = digits[0] == '-';
      digits.remove_prefix(1);
    }
    PlainValue v;
    if (parse_digits(digits, 10, negative, v)) {
      // A decimal number that overflowed is converted again from the full text, sign included, in
      // place of the digit-by-digit approximation; exact_unsigned is kept.
      if (v.kind == Kind::Float) v.floating = parse_float(s);
      return v;
    }
  }
  if (any_of(s, {".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF"})) {
    out.kind = Kind::Float;
    out.floating = std::numeric_limits<double>::infinity();
    return out;
  }
  if (any_of(s, {"-.inf", "-.Inf", "-.INF"})) {
    out.kind = Kind::Float;
    out.floating = -std::numeric_limits<double>::infinity();
    return out;
  }
  if (any_of(s, {".nan", ".NaN", ".NAN"})) {
    out.kind = Kind::Float;
    out.floating = std::numeric_limits<double>::quiet_NaN();
    return out;
  }
  // This catches forms such as "1.5", ".5" and "1e3"; "1e3" got past parse_digits because 'e' is
  // not a decimal digit.
  if (is_float_syntax(s)) {
    out.kind = Kind::Float;
    out.floating = parse_float(s);
    return out;
  }
  // The default kind of `out` is Text.
  return out;
}

}  // namespace quillbarrow::codec::yaml
