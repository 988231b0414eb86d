#pragma once
// Typing of plain YAML scalars by the core schema, shared by the reader (what
// a plain scalar is) and the writer (which texts must be quoted to read back
// as texts).

#include <cstdint>
#include <string_view>

namespace quillbarrow::codec::yaml {

struct PlainValue {
  enum class Kind : std::uint8_t { Null, Bool, Int, Float, Text };
  Kind kind = Kind::Text;
  bool boolean = false;
  std::int64_t integer = 0;
  double floating = 0;
  // A whole number above i64 that fits u64 is typed as floating point (a
  // type error for i32), but keeps its exact value so u64 fields read it.
  bool exact_unsigned = false;
  std::uint64_t unsigned_integer = 0;
};

// Null: "", ~, null, Null, NULL. Bool: true/True/TRUE, false/False/FALSE.
// Int: decimal with optional sign (leading zeros allowed), 0x, 0o, 0b; values
// outside i64 are typed as floating point. Float: decimal with fraction and/or
// exponent, [-+].inf in three spellings, .nan in three spellings.
PlainValue type_plain(std::string_view text);

}  // namespace quillbarrow::codec::yaml
