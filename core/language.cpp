/*
 * Answers lookups on the language table. Every accessor indexes kLanguageRows by the enum's value,
 * which the header's static_assert ties to row order. Parsing lower-cases the input once, then
 * tries each row's key and then its blank-separated aliases; the first row that accepts wins.
 */
#include "core/language.h"

#include <fmt/format.h>

#include "support/text.h"

namespace quillbarrow::core {

namespace {

const LanguageRow& row(Language language) { return kLanguageRows[static_cast<std::size_t>(language)]; }

// Splits the aliases at each blank without allocating. For "cs c#", "cs" is tried first; then rest
// becomes "c#", and since find returns npos, substr takes that whole remainder. An empty alias
// list skips the loop.
bool accepts(const LanguageRow& row, std::string_view lowered) {
  if (lowered == row.key) return true;
  std::string_view rest = row.aliases;
  while (!rest.empty()) {
    const std::size_t blank = rest.find(' ');
    if (rest.substr(0, blank) == lowered) return true;
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
  }
  return false;
}

// "rust, javascript, ..., dart"
std::string supported_keys() {
  std::string keys;
  for (const LanguageRow& row : kLanguageRows) {
    if (!keys.empty()) keys += ", ";
    keys += row.key;
  }
  return keys;
}

}  // namespace

std::string_view key(Language language) { return row(language).key; }
std::string_view display_name(Language language) { return row(language).display; }
std::string_view debug_name(Language language) { return row(language).debug; }

std::string debug_list(const std::vector<Language>& languages) {
  std::string out = "[";
  for (std::size_t i = 0; i < languages.size(); ++i) {
    if (i > 0) out += ", ";
    out += debug_name(languages[i]);
  }
  out += "]";
  return out;
}

// Failure quotes the original text rather than the lowered copy, so the message shows what the
// user typed.
support::Result<Language> language_from_str(std::string_view text) {
  const std::string lowered = support::text::to_lower(text);
  for (const LanguageRow& row : kLanguageRows) {
    if (accepts(row, lowered)) return row.language;
  }
  // The key list is built on the first failure and reused by every later error.
  static const std::string supported = supported_keys();
  return support::fail("Unknown language: {}. Supported: {}", text, supported);
}

support::Result<Language> language_from_arg_value(std::string_view text) { return language_from_str(text); }

}  // namespace quillbarrow::core

auto fmt::formatter<quillbarrow::core::Language>::format(quillbarrow::core::Language language,
                                                         fmt::format_context& ctx) const
    -> fmt::format_context::iterator {
  // Delegating to the string_view formatter makes width and fill specs apply to the display name.
  return fmt::formatter<std::string_view>::format(quillbarrow::core::display_name(language), ctx);
}
