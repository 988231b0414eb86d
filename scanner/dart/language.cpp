#include "scanner/dart/language.h"

#include "scanner/dart/module_scanner.h"

namespace quillbarrow::scanner::dart {

namespace {

// A package one or two levels down (packages/core) is enough: the scanner
// finds it from here.
support::Result<bool> has_package_below(const ProbedDirectory& directory) {
  return any_child_directory(directory, [](const ProbedDirectory& child) {
    if (child.holds("pubspec.yaml")) return true;
    return any_child_directory(child, [](const ProbedDirectory& grandchild) { return grandchild.holds("pubspec.yaml"); });
  });
}

}  // namespace

const LanguageRecord& language_record() {
  static const DartScanner scanner;
  static const LanguageRecord record{
      .language = core::Language::Dart,
      .detected = "Dart language detected",
      .markers = {"pubspec.yaml"},
      .probe = &has_package_below,
      .grammars = {syntax::Grammar::Dart},
      .scanner = &scanner,
  };
  return record;
}

}  // namespace quillbarrow::scanner::dart
