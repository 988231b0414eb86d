/*
 * Steps of run_language_scan between discovery and the module scan, plus the final path rewrite:
 * dropping packages, keeping only dependencies among the kept packages, and making paths relative
 * to the root.
 */
#include "scanner/driver.h"

#include <algorithm>
#include <string>

#include "scanner/block_names.h"
#include "scanner/path_rewrite.h"
#include "support/paths.h"
#include "support/pool.h"

namespace quillbarrow::scanner {

bool keeps_package(const core::BuildingBlock& package, bool exclude_ignored, const ScanConfig& config) {
  // The path is relative already, so only its own components are judged.
  if (exclude_ignored && contract::should_exclude_path(package.path, std::filesystem::path(), config.ignore_paths)) {
    return false;
  }
  // Without a filter every remaining package is kept; with one, block names must match exactly.
  if (!config.package_filter) return true;
  const std::vector<std::string>& names = *config.package_filter;
  return std::find(names.begin(), names.end(), package.name) != names.end();
}

void keep_workspace_dependencies(std::span<core::BuildingBlock* const> packages) {
  std::vector<std::string> names;
  names.reserve(packages.size());
  // Every name is collected before any list is pruned, so each package keeps dependencies on any
  // of the others.
  for (const core::BuildingBlock* package : packages) names.push_back(package->name);
  for (core::BuildingBlock* package : packages) retain_workspace_dependencies(package->dependencies, names);
}

void relativize_to_root(std::vector<core::BuildingBlock>& blocks, const std::filesystem::path& root) {
  const std::string base = support::paths::to_text(root);
  const PathRewrite rewrite{relative_below(base), relative_below(base)};
  std::vector<core::BuildingBlock*> tops;
  tops.reserve(blocks.size());
  for (core::BuildingBlock& block : blocks) tops.push_back(&block);
  // Each top-level block is rewritten as a one-element span on the pool; the returned true only
  // gives parallel_map a result, which is discarded.
  support::pool::parallel_map(tops, [&](core::BuildingBlock* block) {
    rewrite_paths(std::span(block, 1), rewrite);
    return true;
  });
}

}  // namespace quillbarrow::scanner
