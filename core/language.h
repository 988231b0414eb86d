#pragma once
// The languages QuillBarrow scans: one row per language in kLanguageRows,
// the language's value beside its names. The order of the rows is the order
// of the values; it indexes the scanner factory's table, is the order in
// which detection probes a directory, and must not change.
//
// What scanning a language takes (its marker files, detection probe,
// grammars and scanner) is the language's record in its own folder,
// scanner/<language>/language.h.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "support/result.h"

namespace quillbarrow::core {

enum class Language : std::uint8_t { Rust, JavaScript, Php, Python, Kotlin, Java, Go, CSharp, Dart };

struct LanguageRow {
  Language language;
  // Lower-case key, also the JSON form and the name of per-language sections.
  std::string_view key;
  // Name for people ("PHP", "C#"); what fmt prints.
  std::string_view display;
  // Bare value name used when languages are logged ("Php", "CSharp").
  std::string_view debug;
  // The names accepted on input besides the key, lower case, separated by
  // blanks (input is not trimmed, so no accepted name holds a blank).
  std::string_view aliases;
};

inline constexpr LanguageRow kLanguageRows[] = {
    {Language::Rust, "rust", "Rust", "Rust", ""},
    {Language::JavaScript, "javascript", "JavaScript", "JavaScript", "js"},
    {Language::Php, "php", "PHP", "Php", ""},
    {Language::Python, "python", "Python", "Python", "py"},
    {Language::Kotlin, "kotlin", "Kotlin", "Kotlin", "kt"},
    {Language::Java, "java", "Java", "Java", ""},
    {Language::Go, "go", "Go", "Go", "golang"},
    {Language::CSharp, "csharp", "C#", "CSharp", "cs c#"},
    {Language::Dart, "dart", "Dart", "Dart", "flutter"},
};

// Every language, in the order of the rows.
inline constexpr auto kAllLanguages = [] {
  std::array<Language, std::size(kLanguageRows)> all{};
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = kLanguageRows[i].language;
  return all;
}();

static_assert([] {
  for (std::size_t i = 0; i < kAllLanguages.size(); ++i) {
    if (static_cast<std::size_t>(kAllLanguages[i]) != i) return false;
  }
  return true;
}(), "kLanguageRows holds one row per Language, in the order of its values");

std::string_view key(Language language);
std::string_view display_name(Language language);
std::string_view debug_name(Language language);
// "[JavaScript, Php]"
std::string debug_list(const std::vector<Language>& languages);

// Parses a language name given by a user: full Unicode lower-casing, no
// trimming; the error quotes the input as given and lists the keys.
support::Result<Language> language_from_str(std::string_view text);
// The command line's value conversion for -l/--language.
support::Result<Language> language_from_arg_value(std::string_view text);

}  // namespace quillbarrow::core

// Prints the display name and honours the usual width and fill specs. The
// body lives in language.cpp, where fmt's string formatting is instantiated,
// so users need only fmt/core.h.
template <>
struct fmt::formatter<quillbarrow::core::Language> : fmt::formatter<std::string_view> {
  auto format(quillbarrow::core::Language language, fmt::format_context& ctx) const
      -> fmt::format_context::iterator;
};
