#include "scanner/kotlin/kotlin_scanner.h"

#include <utility>

#include "scanner/driver.h"
#include "scanner/kotlin/module_scanner.h"
#include "scanner/kotlin/package_finder.h"

namespace quillbarrow::scanner::kotlin {

ScanResult scan_kotlin_workspace(const std::filesystem::path& root, const ScanConfig& config) {
  static const LanguageScan<> kotlin{
      .discover = [](const std::filesystem::path& root, const ScanConfig& config) {
        return found_blocks(package_finder::read_kotlin_workspace(root, config));
      },
      .scan_modules = [](std::vector<Found<std::monostate>> modules, const std::filesystem::path& root,
                         const ScanConfig& config) {
        return module_scanner::scan_workspace_modules(blocks_of(std::move(modules)), root, config);
      },
  };
  return run_language_scan(kotlin, root, config);
}

}  // namespace quillbarrow::scanner::kotlin
