#include "scanner/kotlin/kotlin_scanner.h"

#include <utility>

#include "scanner/kotlin/module_scanner.h"
#include "scanner/kotlin/package_finder.h"

namespace quillbarrow::scanner::kotlin {

ScanResult scan_kotlin_workspace(const std::filesystem::path& root, const ScanConfig& config) {
  support::Result<std::vector<core::BuildingBlock>> modules = package_finder::read_kotlin_workspace(root, config);
  if (!modules) return modules.take_error();
  if (config.package_filter) apply_package_filter(*modules, *config.package_filter);
  return module_scanner::scan_workspace_modules(std::move(modules).value(), root, config);
}

}  // namespace quillbarrow::scanner::kotlin
