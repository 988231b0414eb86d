// The scanner table the program runs with. A language whose scanner is not
// built yet answers every scan with a one-line error; plugging a scanner in
// means replacing its line below (and linking its module).

#include "scanner/csharp/csharp_scanner.h"
#include "scanner/dart/module_scanner.h"
#include "scanner/factory/scanner_factory.h"
#include "scanner/go/module_scanner.h"
#include "scanner/java/java_scanner.h"
#include "scanner/javascript/javascript_scanner.h"
#include "scanner/kotlin/kotlin_scanner.h"
#include "scanner/php/module_scanner.h"
#include "scanner/python/python_scanner.h"

namespace quillbarrow::scanner::factory {

namespace {

class UnavailableScanner final : public Scanner {
 public:
  explicit UnavailableScanner(core::Language language) : language_(language) {}

  ScanResult scan_workspace(const std::filesystem::path&, const ScanConfig&) const override {
    return support::fail("{} scanning is not available yet", core::display_name(language_));
  }

 private:
  core::Language language_;
};

}  // namespace

const ScannerTable& default_scanner_table() {
  using core::Language;
  static const UnavailableScanner rust(Language::Rust);
  static const javascript::JavaScriptScanner javascript;
  static const php::PhpScanner php;
  static const python::PythonScanner python;
  static const kotlin::KotlinScanner kotlin;
  static const java::JavaScanner java;
  static const go::GoScanner go;
  static const csharp::CSharpScanner csharp;
  static const dart::DartScanner dart;
  static const ScannerTable table = {&rust, &javascript, &php, &python, &kotlin, &java, &go, &csharp, &dart};
  return table;
}

}  // namespace quillbarrow::scanner::factory
