/*
 * Gives Python's detection record, built once on first call: its marker files, a probe for when
 * none is present, its grammar and a pointer to a static PythonScanner.
 */
#include "scanner/python/language.h"

#include "scanner/python/python_scanner.h"

namespace quillbarrow::scanner::python {

namespace {

// Without a manifest, a package directory one level down is enough.
support::Result<bool> has_child_package(const ProbedDirectory& directory) {
  // True when any directory directly below holds __init__.py.
  return any_child_directory(directory, [](const ProbedDirectory& child) { return child.holds("__init__.py"); });
}

}  // namespace

const LanguageRecord& language_record() {
  // Static, so the record's scanner pointer stays valid after the call returns.
  static const PythonScanner scanner;
  static const LanguageRecord record{
      .language = core::Language::Python,
      .detected = "Python language detected",
      .markers = {"pyproject.toml", "setup.py", "setup.cfg", "requirements.txt", "Pipfile"},
      .probe = &has_child_package,
      .grammars = {syntax::Grammar::Python},
      .scanner = &scanner,
  };
  return record;
}

}  // namespace quillbarrow::scanner::python
