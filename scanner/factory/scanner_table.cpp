// The scanner table the program runs with: one scanner per language, in the
// order of core::Language.

#include "scanner/csharp/csharp_scanner.h"
#include "scanner/dart/module_scanner.h"
#include "scanner/factory/scanner_factory.h"
#include "scanner/go/module_scanner.h"
#include "scanner/java/java_scanner.h"
#include "scanner/javascript/javascript_scanner.h"
#include "scanner/kotlin/kotlin_scanner.h"
#include "scanner/php/module_scanner.h"
#include "scanner/python/python_scanner.h"
#include "scanner/rust/rust_scanner.h"

namespace quillbarrow::scanner::factory {

// Each scanner is a function-local static, built on first call and kept for the program's life, so
// every caller shares the same objects. Callers index the table by a language's numeric value, so
// its order must follow core::Language.
const ScannerTable& default_scanner_table() {
  static const rust::RustScanner rust;
  static const javascript::JavaScriptScanner javascript;
  static const php::PhpScanner php;
  static const python::PythonScanner python;
  static const kotlin::KotlinScanner kotlin;
  static const java::JavaScanner java;
  static const go::GoScanner go;
  static const csharp::CSharpScanner csharp;
  static const dart::DartScanner dart;
  // Slots are filled in the order of this initializer list, not of the declarations above: Rust
  // sits at 0, Dart at 8.
  static const ScannerTable table = {&rust, &javascript, &php, &python, &kotlin, &java, &go, &csharp, &dart};
  return table;
}

}  // namespace quillbarrow::scanner::factory
