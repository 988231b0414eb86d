#pragma once
// Text in other encodings than UTF-8, decoded into UTF-8: what a source file
// that declares its encoding (Python's coding line) holds.

#include <string>
#include <string_view>

#include "support/result.h"

namespace quillbarrow::support::charset {

// `bytes` decoded from `encoding` (a name as Python spells its codecs:
// latin-1, cp1252, iso8859_15, shift_jis, ...) into UTF-8. Fails with
// "unknown encoding: {name}" or "stream did not contain valid {name}".
Result<std::string> to_utf8(std::string_view bytes, std::string_view encoding);

}  // namespace quillbarrow::support::charset
