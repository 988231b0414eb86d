#include "scanner/java/java_scanner.h"

#include <utility>

#include "scanner/driver.h"
#include "scanner/java/module_scanner.h"
#include "scanner/java/package_finder.h"

namespace quillbarrow::scanner::java {

ScanResult scan_java_workspace(const std::filesystem::path& root, const ScanConfig& config) {
  static const LanguageScan<> java{
      .discover = [](const std::filesystem::path& root, const ScanConfig& config) {
        return found_blocks(package_finder::read_java_workspace(root, config));
      },
      .workspace_dependencies_only = true,
      .scan_modules = [](std::vector<Found<std::monostate>> modules, const std::filesystem::path& root,
                         const ScanConfig& config) {
        return module_scanner::scan_workspace_modules(blocks_of(std::move(modules)), root, config);
      },
  };
  return run_language_scan(java, root, config);
}

}  // namespace quillbarrow::scanner::java
