#include "scanner/python/python_scanner.h"

#include <utility>

#include "scanner/python/module_scanner.h"
#include "scanner/python/package_finder.h"
#include "support/paths.h"

namespace quillbarrow::scanner::python {

namespace {

void relativize(std::string& path, std::string_view root) {
  if (const std::optional<std::string_view> rest = support::paths::relative_to(path, root)) {
    path = support::paths::to_slash_text(*rest);
  }
}

void relativize_below(core::BuildingBlock& block, std::string_view root) {
  relativize(block.path, root);
  for (core::DependencyReference& reference : block.dependencies) {
    if (reference.location) relativize(reference.location->file, root);
  }
  for (core::BuildingBlock& child : block.children) relativize_below(child, root);
}

}  // namespace

ScanResult scan_python_workspace(const std::filesystem::path& root, const ScanConfig& config) {
  auto found = package_finder::discover_python_workspace(root);
  if (!found) return found.take_error();
  std::vector<core::BuildingBlock> packages = std::move(found->packages);
  if (config.package_filter) apply_package_filter(packages, *config.package_filter);

  // Packages named by a manifest the module scan does not read are scanned
  // from where discovery found them.
  module_scanner::ManifestMap discovered;
  if (found->from_unwalked_manifest) {
    for (const core::BuildingBlock& package : packages) discovered.emplace(package.name, root);
  }
  auto scanned = module_scanner::scan_workspace_modules(std::move(packages), root, config, discovered);
  if (!scanned) return scanned.take_error();
  for (core::BuildingBlock& package : *scanned) relativize_block_paths(package, root);
  return scanned;
}

void relativize_block_paths(core::BuildingBlock& block, const std::filesystem::path& root) {
  relativize_below(block, support::paths::to_text(root));
}

}  // namespace quillbarrow::scanner::python
