#pragma once
// The imports of a script text read from its tokens in one pass, without a
// syntax tree: what the parse of import_extractor finds, for the texts whose
// tokens leave no doubt about it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "scanner/syntax.h"

namespace quillbarrow::scanner::javascript::module_scanner {

// Whether this build reads imports with the import scanner at all: a build
// without it is the reference its scan documents are compared against.
#ifdef QB_NO_JS_IMPORT_LEXER
inline constexpr bool kImportLexerBuilt = false;
#else
inline constexpr bool kImportLexerBuilt = true;
#endif

// One import of a text, before its specifier is resolved.
struct FoundImport {
  std::string_view specifier;
  std::optional<std::string_view> item;  // none: the specifier decides
  uint32_t first_row = 0;                 // of the statement, which the location shows
  uint32_t last_row = 0;
  std::size_t statement = 0;  // the imports of one statement share its location
};

// The directory an import.meta.glob() pattern loads from: the pattern up to
// and with the last "/" before its first "*" (the "/" says that a directory
// is meant, not an index file in it); none without a "*", without such a
// "/" (or with one only in front), or when the directory is "." or "..".
std::optional<std::string_view> glob_directory(std::string_view pattern);

// The imports of `content` read with the tokens of `grammar` (JavaScript,
// TypeScript or Tsx), in the order the parse gives them: import statements
// and re-exports, then import() and require() calls, then import.meta.glob()
// calls, each list in the order of the text; a glob's entry carries the
// pattern's directory as its specifier. Nothing after `head_end` is read
// once the text there stands at the top level (the parse reads the head
// holding every import word, and no more). None when the reading is not sure
// of the text: a form it does not take apart, nesting that does not close,
// a literal that does not end, a token the grammar may read otherwise; the
// parse then decides, and `unsure_at`, when given, is told the place where
// the reading stopped.
std::optional<std::vector<FoundImport>> lex_imports(std::string_view content, syntax::Grammar grammar,
                                                    std::size_t head_end, std::size_t* unsure_at = nullptr);

}  // namespace quillbarrow::scanner::javascript::module_scanner
