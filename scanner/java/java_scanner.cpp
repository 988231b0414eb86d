/*
 * Wires the Java scanner into the shared language-scan driver, with package_finder discovering
 * modules and module_scanner filling them.
 */
#include "scanner/java/java_scanner.h"

#include <optional>
#include <utility>

#include "scanner/driver.h"
#include "scanner/java/module_scanner.h"
#include "scanner/java/package_finder.h"

namespace quillbarrow::scanner::java {

ScanResult scan_java_workspace(const std::filesystem::path& root, const ScanConfig& config) {
  // Built once on the first call and reused by every later scan.
  static const LanguageScan<jvm::ModuleFacts> java{
      .discover = &package_finder::find_java_modules,
      .workspace_dependencies_only = true,
      .scan_modules = &module_scanner::scan_found_modules,
  };
  return run_language_scan(java, root, config);
}

}  // namespace quillbarrow::scanner::java
