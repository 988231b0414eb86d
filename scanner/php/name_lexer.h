#pragma once
// The names of a PHP file read from its tokens in one pass, without a
// syntax tree: what class_names::read_file_names finds in the parse, for the
// texts whose tokens leave no doubt about it.

#include <cstddef>
#include <optional>
#include <string_view>

#include "scanner/php/class_names.h"

namespace quillbarrow::scanner::php::name_lexer {

// Whether this build reads names with the token reader at all: a build
// without it is the reference its scan documents are compared against.
#ifdef QB_NO_PHP_NAME_LEXER
inline constexpr bool kNameLexerBuilt = false;
#else
inline constexpr bool kNameLexerBuilt = true;
#endif

// The names of `source`, equal to those of the parse (same order, lines and
// statements). None when the reading is not sure of the text: a form it
// does not take apart, nesting that does not close, a literal that does not
// end, text that is not plain ASCII outside literals and comments; the
// parse then decides, and `unsure_at`, when given, is told the byte where
// the reading stopped. Nesting is followed with a stack of its own, never
// by recursion.
std::optional<class_names::FileNames> lex_file_names(std::string_view source, std::size_t* unsure_at = nullptr);

}  // namespace quillbarrow::scanner::php::name_lexer
