#pragma once
// The nine languages QuillBarrow scans. The order is fixed: it indexes the
// scanner table and must not change.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "support/result.h"

namespace quillbarrow::core {

enum class Language : std::uint8_t { Rust, JavaScript, Php, Python, Kotlin, Java, Go, CSharp, Dart };

inline constexpr std::array<Language, 9> kAllLanguages = {
    Language::Rust, Language::JavaScript, Language::Php,  Language::Python, Language::Kotlin,
    Language::Java, Language::Go,         Language::CSharp, Language::Dart};

// Lower-case key, also the JSON form and the name of per-language sections.
std::string_view key(Language language);
// Name for people ("PHP", "C#"); what fmt prints.
std::string_view display_name(Language language);
// Bare value name used when languages are logged ("Php", "CSharp").
std::string_view debug_name(Language language);
// "[JavaScript, Php]"
std::string debug_list(const std::vector<Language>& languages);

// Parses a language name given by a user: full Unicode lower-casing, no
// trimming; the error quotes the input as given.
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
