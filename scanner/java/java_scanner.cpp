#include "scanner/java/java_scanner.h"

#include <utility>

#include "scanner/driver.h"
#include "scanner/java/module_scanner.h"
#include "scanner/java/package_finder.h"

namespace quillbarrow::scanner::java {

ScanResult scan_java_workspace(const std::filesystem::path& root, const ScanConfig& config) {
  static const LanguageScan<> java{
      .discover = discover_blocks(&package_finder::read_java_workspace),
      .workspace_dependencies_only = true,
      .scan_modules = scan_blocks(&module_scanner::scan_workspace_modules),
  };
  return run_language_scan(java, root, config);
}

}  // namespace quillbarrow::scanner::java
