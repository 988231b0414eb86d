#include "core/language.h"

#include <fmt/format.h>

#include "support/text.h"

namespace quillbarrow::core {

namespace {

struct LanguageNames {
  std::string_view key, display, debug;
  std::vector<std::string_view> accepted;
};

const std::array<LanguageNames, 9>& names() {
  static const std::array<LanguageNames, 9> table = {{
      {"rust", "Rust", "Rust", {"rust"}},
      {"javascript", "JavaScript", "JavaScript", {"javascript", "js"}},
      {"php", "PHP", "Php", {"php"}},
      {"python", "Python", "Python", {"python", "py"}},
      {"kotlin", "Kotlin", "Kotlin", {"kotlin", "kt"}},
      {"java", "Java", "Java", {"java"}},
      {"go", "Go", "Go", {"go", "golang"}},
      {"csharp", "C#", "CSharp", {"csharp", "cs", "c#"}},
      {"dart", "Dart", "Dart", {"dart", "flutter"}},
  }};
  return table;
}

const LanguageNames& entry(Language language) { return names()[static_cast<std::size_t>(language)]; }

}  // namespace

std::string_view key(Language language) { return entry(language).key; }
std::string_view display_name(Language language) { return entry(language).display; }
std::string_view debug_name(Language language) { return entry(language).debug; }

std::string debug_list(const std::vector<Language>& languages) {
  std::string out = "[";
  for (std::size_t i = 0; i < languages.size(); ++i) {
    if (i > 0) out += ", ";
    out += debug_name(languages[i]);
  }
  out += "]";
  return out;
}

support::Result<Language> language_from_str(std::string_view text) {
  const std::string lowered = support::text::to_lower(text);
  for (Language language : kAllLanguages) {
    for (std::string_view accepted : entry(language).accepted) {
      if (lowered == accepted) return language;
    }
  }
  return support::fail(
      "Unknown language: {}. Supported: rust, javascript, php, python, kotlin, java, go, csharp, dart", text);
}

support::Result<Language> language_from_arg_value(std::string_view text) { return language_from_str(text); }

}  // namespace quillbarrow::core

auto fmt::formatter<quillbarrow::core::Language>::format(quillbarrow::core::Language language,
                                                         fmt::format_context& ctx) const
    -> fmt::format_context::iterator {
  return fmt::formatter<std::string_view>::format(quillbarrow::core::display_name(language), ctx);
}
