#include "scanner/java/java_scanner.h"

#include <utility>

#include "scanner/helpers.h"
#include "scanner/java/module_scanner.h"
#include "scanner/java/package_finder.h"

namespace quillbarrow::scanner::java {

ScanResult scan_java_workspace(const std::filesystem::path& root, const ScanConfig& config) {
  support::Result<std::vector<core::BuildingBlock>> modules = package_finder::read_java_workspace(root, config);
  if (!modules) return modules.take_error();
  if (config.package_filter) apply_package_filter(*modules, *config.package_filter);
  if (!config.include_external) {
    const std::vector<std::string> names = collect_block_names(*modules);
    for (core::BuildingBlock& module : *modules) retain_workspace_dependencies(module.dependencies, names);
  }
  return module_scanner::scan_workspace_modules(std::move(modules).value(), root, config);
}

}  // namespace quillbarrow::scanner::java
