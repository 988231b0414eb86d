#include "scanner/javascript/javascript_scanner.h"

#include "scanner/javascript/module_scanner.h"
#include "scanner/javascript/package_finder.h"

namespace quillbarrow::scanner::javascript {

ScanResult scan_javascript_workspace(const std::filesystem::path& root, const ScanConfig& config) {
  support::Result<std::vector<core::BuildingBlock>> packages = package_finder::read_javascript_workspace(root, config);
  if (!packages) return packages.take_error();
  // Package paths are relative already, so only their own components are judged.
  std::erase_if(*packages, [&](const core::BuildingBlock& package) {
    return contract::should_exclude_path(package.path, std::filesystem::path(), config.ignore_paths);
  });
  if (config.package_filter) apply_package_filter(*packages, *config.package_filter);
  return module_scanner::scan_workspace_modules(std::move(packages).value(), root, config);
}

}  // namespace quillbarrow::scanner::javascript
