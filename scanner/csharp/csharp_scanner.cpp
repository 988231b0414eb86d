#include "scanner/csharp/csharp_scanner.h"

#include <utility>

#include "scanner/csharp/module_scanner.h"
#include "scanner/csharp/package_finder.h"
#include "scanner/helpers.h"

namespace quillbarrow::scanner::csharp {

ScanResult scan_csharp_workspace(const std::filesystem::path& root, const ScanConfig& config) {
  support::Result<std::vector<core::BuildingBlock>> found = package_finder::read_csharp_workspace(root, config);
  if (!found) return found.take_error();
  std::vector<core::BuildingBlock> projects = std::move(found).value();
  if (config.package_filter) apply_package_filter(projects, *config.package_filter);
  if (!config.include_external) {
    const std::vector<std::string> names = collect_block_names(projects);
    for (core::BuildingBlock& project : projects) retain_workspace_dependencies(project.dependencies, names);
  }
  return module_scanner::scan_workspace_modules(std::move(projects), root, config);
}

}  // namespace quillbarrow::scanner::csharp
