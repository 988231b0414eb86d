/*
 * Gathers each language's record into one array indexed by language ordinal. The array is built
 * once, on first use, and checked so that every language has exactly one record and each record
 * has a scanner. The factory's scanner table is derived from that array in the same order, so the
 * table and detection share one source.
 */
#include "scanner/factory/languages.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include <fmt/core.h>

#include "scanner/csharp/language.h"
#include "scanner/dart/language.h"
#include "scanner/factory/scanner_factory.h"
#include "scanner/go/language.h"
#include "scanner/java/language.h"
#include "scanner/javascript/language.h"
#include "scanner/kotlin/language.h"
#include "scanner/php/language.h"
#include "scanner/python/language.h"
#include "scanner/rust/language.h"

namespace quillbarrow::scanner::factory {

namespace {

// Places each record at its language's ordinal. A language without a record,
// or with two, is a programming error caught on the first scan.
LanguageRecords by_language(std::initializer_list<const LanguageRecord*> records) {
  // Value-initialised, so every slot starts null; a slot still null after placing means that
  // language got no record.
  LanguageRecords placed{};
  for (const LanguageRecord* record : records) {
    const LanguageRecord*& slot = placed[static_cast<std::size_t>(record->language)];
    // A slot already filled means two records name the same language; either fault stops the
    // program rather than leaving a null scanner in the table.
    if (slot != nullptr || record->scanner == nullptr) {
      fmt::print(stderr, "language record of {}: given twice or without a scanner\n", core::key(record->language));
      std::abort();
    }
    slot = record;
  }
  // Missing records can only be told apart from records still to come once all of them are placed,
  // hence this second pass.
  for (std::size_t i = 0; i < placed.size(); ++i) {
    if (placed[i] == nullptr) {
      fmt::print(stderr, "no language record for {}\n", core::key(core::kAllLanguages[i]));
      std::abort();
    }
  }
  return placed;
}

}  // namespace

const LanguageRecords& language_records() {
  // A function-local static, so the records are placed and checked once, on the first call; C++
  // makes that initialisation thread-safe. The order of this list does not matter, since each
  // record goes to its own ordinal.
  static const LanguageRecords records = by_language({
      &rust::language_record(),
      &javascript::language_record(),
      &php::language_record(),
      &python::language_record(),
      &kotlin::language_record(),
      &java::language_record(),
      &go::language_record(),
      &csharp::language_record(),
      &dart::language_record(),
  });
  return records;
}

const LanguageRecord& language_record(core::Language language) {
  // No bounds check: `language` must be a valid enumerator, whose ordinal is below the array size.
  return *language_records()[static_cast<std::size_t>(language)];
}

const ScannerTable& default_scanner_table() {
  // Entry i becomes the scanner of the language with ordinal i; a record list that fails the
  // checks aborts here, before any table exists.
  static const ScannerTable table = [] {
    ScannerTable scanners{};
    for (std::size_t i = 0; i < scanners.size(); ++i) scanners[i] = language_records()[i]->scanner;
    return scanners;
  }();
  return table;
}

}  // namespace quillbarrow::scanner::factory
