#pragma once
// Conditional compilation as the C# compiler applies it: #if, #elif, #else
// and #endif choose the sections it compiles, with the symbols the project
// defines and those #define and #undef set in the file before them; any
// other symbol is undefined. A file's namespaces and usings are those of
// the sections compiled, so a file may declare different namespaces in
// projects that define different symbols.
//
//   if (conditional::has_conditionals(text)) {
//     std::string compiled = conditional::active_text(text, symbols);
//   }

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillbarrow::scanner::csharp::conditional {

using Symbols = std::set<std::string, std::less<>>;

// Whether `source` holds an #if directive.
bool has_conditionals(std::string_view source);

// The symbols the conditional directives and #define/#undef of `source`
// name, each once, in byte order: only they decide what it compiles.
std::vector<std::string> named_symbols(std::string_view source);

// `source` with the sections not compiled under `defined`, and the lines of
// the conditional directives themselves, blanked: every byte but line
// breaks becomes a space, so lines and offsets stay. An expression the
// compiler would reject, or one nested deeper than the reading goes, is
// false.
std::string active_text(std::string_view source, const Symbols& defined);

// The symbols of a DefineConstants value: separated by ";" or ",", spaces
// trimmed, empty ones left out.
Symbols parse_define_constants(std::string_view value);

}  // namespace quillbarrow::scanner::csharp::conditional
