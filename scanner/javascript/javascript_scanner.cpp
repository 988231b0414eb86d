#include "scanner/javascript/javascript_scanner.h"

#include <utility>

#include "scanner/driver.h"
#include "scanner/javascript/module_scanner.h"
#include "scanner/javascript/package_finder.h"

namespace quillbarrow::scanner::javascript {

ScanResult scan_javascript_workspace(const std::filesystem::path& root, const ScanConfig& config) {
  static const LanguageScan<> javascript{
      .discover = [](const std::filesystem::path& root, const ScanConfig& config) {
        return found_blocks(package_finder::read_javascript_workspace(root, config));
      },
      .exclude_ignored_packages = true,
      .scan_modules = [](std::vector<Found<std::monostate>> packages, const std::filesystem::path& root,
                         const ScanConfig& config) {
        return module_scanner::scan_workspace_modules(blocks_of(std::move(packages)), root, config);
      },
  };
  return run_language_scan(javascript, root, config);
}

}  // namespace quillbarrow::scanner::javascript
