#pragma once
// The imports of a Python source read from its tokens in one pass, without a
// syntax tree: the import statements the module scan's walk over the parse
// finds (at every level: module, class and function bodies, if, try and with
// blocks), then the importlib.import_module calls with a literal name, each
// with the line and text the parse locates it at. Strings (f-strings and
// their fields included), comments and line continuations are read as
// Python's tokenizer reads them, so that no text inside them passes for an
// import. A text whose tokens leave any doubt (unbalanced brackets, an
// unterminated string, an import keyword out of place, a name the grammar
// reads as a keyword, whitespace inside a dotted name) is not read: the
// caller parses it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillbarrow::scanner::python::import_reader {

// Whether this build reads imports with the reader at all: a build without
// it is the reference its scan documents are compared against.
#ifdef QB_NO_PY_IMPORT_READER
inline constexpr bool kImportReaderBuilt = false;
#else
inline constexpr bool kImportReaderBuilt = true;
#endif

// One import statement, or one import_module call.
struct ReadImport {
  enum class Kind : std::uint8_t {
    // `import a.b as c, d`: `modules` holds each dotted name.
    Import,
    // `from m import x as y`: `modules` holds m as written (leading dots of
    // a relative import included), `names` each (name, alias), ("*", "*")
    // for a wildcard.
    FromImport,
    // `from __future__ import x`.
    FutureImport,
    // importlib.import_module("m"), or a call of a name import_module is
    // imported as: `modules` holds the literal m.
    Call,
  };
  Kind kind = Kind::Import;
  // 1-based line of the statement's (the call's) first token.
  std::uint64_t line = 0;
  // The bytes of the statement, from its keyword to its last token; for a
  // call, where its callee begins (`end` equal to `begin`).
  std::size_t begin = 0;
  std::size_t end = 0;
  std::vector<std::string> modules;
  std::vector<std::pair<std::string, std::string>> names{};
};

// The imports of `source` (UTF-8), statements in source order, then calls
// in source order; none when the reader cannot be sure of them, and then
// `stopped_at`, when given, is where it gave up.
std::optional<std::vector<ReadImport>> read_imports(std::string_view source, std::size_t* stopped_at = nullptr);

// Which of the module scan's files the reader read and which it left to the
// parse, counted across threads.
struct ReaderUse {
  // False: every file is parsed.
  bool enabled = kImportReaderBuilt;
  std::atomic<std::size_t> read{0};
  std::atomic<std::size_t> parsed{0};
};

}  // namespace quillbarrow::scanner::python::import_reader
