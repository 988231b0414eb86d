/*
 * Runs the Kotlin scan by handing a discovery-and-module-scan descriptor to the generic language
 * driver.
 */
#include "scanner/kotlin/kotlin_scanner.h"

#include <utility>

#include "scanner/driver.h"
#include "scanner/kotlin/module_scanner.h"
#include "scanner/kotlin/package_finder.h"

namespace quillbarrow::scanner::kotlin {

ScanResult scan_kotlin_workspace(const std::filesystem::path& root, const ScanConfig& config) {
  // Built once, on the first call, and reused for every workspace scanned afterwards.
  static const LanguageScan<jvm::ModuleFacts> kotlin{
      .discover = &package_finder::find_kotlin_modules,
      .scan_modules = &module_scanner::scan_found_modules,
  };
  return run_language_scan(kotlin, root, config);
}

}  // namespace quillbarrow::scanner::kotlin
