/*
 * Supplies PHP's entry in the scanner's language table: one record, built on first call and kept
 * for the program's life, with its markers, manifest, grammar and scanner object.
 */
#include "scanner/php/language.h"

#include "scanner/php/module_scanner.h"

namespace quillbarrow::scanner::php {

const LanguageRecord& language_record() {
  static const PhpScanner scanner;
  static const LanguageRecord record{
      .language = core::Language::Php,
      .detected = "PHP language detected",
      .markers = {"composer.json", "composer.lock"},
      .manifests = {"composer.json"},
      .grammars = {syntax::Grammar::Php},
      .scanner = &scanner,
  };
  return record;
}

}  // namespace quillbarrow::scanner::php
