#pragma once
// Reading one Java or Kotlin source file: its package, its import
// statements, the names it declares at its top level and its line count.
// A JVM module holds sources of both languages, and each scan reads both.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/contract.h"
#include "scanner/jvm/sources.h"
#include "scanner/line_count.h"
#include "scanner/syntax.h"

namespace quillbarrow::scanner::jvm {

// What a Java line count leaves out: blank lines, "//" lines and block
// comments (from a line beginning with "/*" to the line holding "*/").
inline constexpr std::string_view kJavaLineComments[] = {"//"};
inline constexpr CommentRules kJavaCommentRules{kJavaLineComments, true};
// What a Kotlin line count leaves out: blank lines and lines beginning with
// "//".
inline constexpr std::string_view kKotlinLineComments[] = {"//"};
inline constexpr CommentRules kKotlinCommentRules{kKotlinLineComments, false};

// The declarations of a Java source; none when the parse or the search of
// its tree is given up (logged, naming the file as `shown`). Only the head
// of the source that holds its declarations is parsed unless `parse_whole`
// (parse_declaring_head); both give the same.
std::optional<Declarations> parse_java_file(std::string_view source, std::string_view shown,
                                            std::chrono::milliseconds time_limit = kParseTimeLimit,
                                            bool parse_whole = false);
// The same of a Kotlin source.
std::optional<Declarations> parse_kotlin_file(std::string_view source, std::string_view shown,
                                              std::chrono::milliseconds time_limit = kParseTimeLimit,
                                              bool parse_whole = false);
// The matches of a Kotlin package header's name (pattern 0) and of an
// import's (pattern 1), see find_declarations.
std::vector<syntax::Match> kotlin_declaration_matches(const syntax::Tree& tree);

// The names a Kotlin source declares at its top level (classes,
// interfaces, objects, type aliases, functions and properties), found by
// reading its words outside comments, strings and brackets, without a
// parse; in byte order, each once.
std::vector<std::string> kotlin_top_level_names(std::string_view source);

// Whether `file` is a Kotlin source (".kt"); every other source is Java.
bool is_kotlin_source(const std::filesystem::path& file);

// A Java or Kotlin source file read by its own language's rules, without
// its name and paths; none when it is to be left out. The names a Java file
// declares for other packages are its public type's, which carries the
// file's name; a Kotlin file also declares the class Java sees its
// top-level functions and properties in (FileKt, or its @file:JvmName).
std::optional<SourceFile> parse_source_file(std::string_view source, const std::filesystem::path& file,
                                            std::chrono::milliseconds time_limit);

}  // namespace quillbarrow::scanner::jvm
