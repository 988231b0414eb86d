#include "scanner/kotlin/kotlin_scanner.h"

#include <utility>

#include "scanner/driver.h"
#include "scanner/kotlin/module_scanner.h"
#include "scanner/kotlin/package_finder.h"

namespace quillbarrow::scanner::kotlin {

ScanResult scan_kotlin_workspace(const std::filesystem::path& root, const ScanConfig& config) {
  static const LanguageScan<> kotlin{
      .discover = discover_blocks(&package_finder::read_kotlin_workspace),
      .scan_modules = scan_blocks(&module_scanner::scan_workspace_modules),
  };
  return run_language_scan(kotlin, root, config);
}

}  // namespace quillbarrow::scanner::kotlin
