/*
 * Checks language parsing and naming. The cases are spellings accepted in any case or through
 * aliases, rejections that quote the input unchanged with the full key list, the three name forms
 * of a language, fmt output under a width spec, and every key round-tripping through the parser in
 * table order. Each case also checks that language_from_arg_value agrees with language_from_str,
 * on success and on failure alike.
 */
#include "core/language.h"

#include <gtest/gtest.h>

namespace quillbarrow::core {
namespace {

TEST(Language, FromStrIgnoresCaseAndAcceptsAliases) {
  const std::pair<const char*, Language> cases[] = {
      {"rust", Language::Rust},     {"RUST", Language::Rust},         {"Rust", Language::Rust},
      {"js", Language::JavaScript}, {"JavaScript", Language::JavaScript}, {"py", Language::Python},
      {"KT", Language::Kotlin},     {"java", Language::Java},         {"GoLang", Language::Go},
      {"C#", Language::CSharp},     {"CS", Language::CSharp},         {"csharp", Language::CSharp},
      {"Flutter", Language::Dart},  {"PHP", Language::Php},
      {"\u212AT", Language::Kotlin},  // KELVIN SIGN lower-cases to "k"
  };
  for (const auto& [text, language] : cases) {
    auto parsed = language_from_str(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(*parsed, language) << text;
    EXPECT_EQ(*language_from_arg_value(text), language) << text;
  }
}

TEST(Language, FromStrRejectsWithTheInputAsGiven) {
  // U+0130 lower-cases to "i" and a combining dot under the full mapping, so
  // KOTL\u0130N is not "kotlin".
  for (const char* text : {"ts", "typescript", " go", "go ", "", "Typo", "kotlin\n", "KOTL\u0130N"}) {
    auto parsed = language_from_str(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().message,
              std::string("Unknown language: ") + text +
                  ". Supported: rust, javascript, php, python, kotlin, java, go, csharp, dart");
    EXPECT_EQ(language_from_arg_value(text).error(), parsed.error());
  }
}

TEST(Language, NamesKeysAndDebugForms) {
  EXPECT_EQ(key(Language::Php), "php");
  EXPECT_EQ(display_name(Language::Php), "PHP");
  EXPECT_EQ(debug_name(Language::Php), "Php");
  EXPECT_EQ(key(Language::CSharp), "csharp");
  EXPECT_EQ(display_name(Language::CSharp), "C#");
  EXPECT_EQ(debug_name(Language::CSharp), "CSharp");
  EXPECT_EQ(fmt::format("{}", Language::JavaScript), "JavaScript");
  // "{:>4}" right-aligns the two-letter display name in four columns. This works because the
  // formatter inherits the spec parsing of the string_view formatter.
  EXPECT_EQ(fmt::format("[{:>4}]", Language::Go), "[  Go]");
  EXPECT_EQ(debug_list({Language::JavaScript, Language::Php}), "[JavaScript, Php]");
  EXPECT_EQ(debug_list({}), "[]");

  // Keys round-trip through the parser, in table order.
  std::string keys;
  // Comparing the walk over kAllLanguages with a literal list fixes the row order that other
  // tables index by.
  for (Language language : kAllLanguages) {
    EXPECT_EQ(*language_from_str(key(language)), language);
    keys += std::string(keys.empty() ? "" : ",") + std::string(key(language));
  }
  EXPECT_EQ(keys, "rust,javascript,php,python,kotlin,java,go,csharp,dart");
}

}  // namespace
}  // namespace quillbarrow::core
