#include "scanner/go/language.h"

#include "scanner/go/module_scanner.h"

namespace quillbarrow::scanner::go {

namespace {

// A module one level down is enough: the scanner finds it from here.
support::Result<bool> has_child_module(const ProbedDirectory& directory) {
  return any_child_directory(directory, [](const ProbedDirectory& child) { return child.holds("go.mod"); });
}

}  // namespace

const LanguageRecord& language_record() {
  static const GoScanner scanner;
  static const LanguageRecord record{
      .language = core::Language::Go,
      .detected = "Go language detected",
      .markers = {"go.mod", "go.work"},
      .probe = &has_child_module,
      .grammars = {syntax::Grammar::Go},
      .scanner = &scanner,
  };
  return record;
}

}  // namespace quillbarrow::scanner::go
