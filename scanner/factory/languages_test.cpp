#include "scanner/factory/languages.h"

#include <map>

#include <gtest/gtest.h>

#include "scanner/factory/scanner_factory.h"

namespace quillbarrow::scanner::factory {
namespace {

// The list of records stands in for the enum's order: each record sits at
// its language's ordinal, its scanner in the factory's table, and every
// grammar the program links belongs to exactly one language.
TEST(LanguageRecords, EachLanguageHasOneRecordAndEveryGrammarOneLanguage) {
  std::map<syntax::Grammar, int> claims;
  for (core::Language language : core::kAllLanguages) {
    const LanguageRecord& record = language_record(language);
    EXPECT_EQ(record.language, language) << core::key(language);
    EXPECT_EQ(default_scanner_table()[static_cast<std::size_t>(language)], record.scanner) << core::key(language);
    EXPECT_FALSE(record.detected.empty()) << core::key(language);
    EXPECT_FALSE(record.markers.empty() && record.probe == nullptr) << core::key(language) << " is never detected";
    EXPECT_FALSE(record.grammars.empty()) << core::key(language);
    for (syntax::Grammar grammar : record.grammars) ++claims[grammar];
  }
  for (syntax::Grammar grammar : syntax::kAllGrammars) {
    EXPECT_EQ(claims[grammar], 1) << syntax::grammar_name(grammar);
  }
}

}  // namespace
}  // namespace quillbarrow::scanner::factory
