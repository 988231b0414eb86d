#include "scanner/helpers.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "support/paths.h"
#include "support/text.h"

namespace quillbarrow::scanner {

std::vector<std::string> collect_block_names(std::span<const core::BuildingBlock> blocks) {
  std::vector<std::string> names;
  names.reserve(blocks.size());
  for (const core::BuildingBlock& block : blocks) names.push_back(block.name);
  return names;
}

void collect_dependency_names(std::span<const core::BuildingBlock> blocks, NameSet& names) {
  for (const core::BuildingBlock& block : blocks) {
    for (const core::DependencyReference& reference : block.dependencies) names.insert(reference.package);
  }
}

NameSet collect_dependency_names(std::span<const core::BuildingBlock> blocks) {
  NameSet names;
  collect_dependency_names(blocks, names);
  return names;
}

void retain_workspace_dependencies(std::vector<core::DependencyReference>& references,
                                   std::span<const std::string> names) {
  std::erase_if(references, [&](const core::DependencyReference& reference) {
    return std::find(names.begin(), names.end(), reference.package) == names.end();
  });
}

void sort_blocks_by_name(std::vector<core::BuildingBlock>& blocks) {
  std::stable_sort(blocks.begin(), blocks.end(), [](const core::BuildingBlock& a, const core::BuildingBlock& b) {
    return support::text::byte_less(a.name, b.name);
  });
}

RootBoundary::RootBoundary(const std::filesystem::path& root) {
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::canonical(root, error);
  if (!error) {
    resolved_root_ = resolved.native();
    root_resolved_ = true;
  }
}

bool RootBoundary::outside(const std::filesystem::path& path) const {
  if (!root_resolved_) return true;
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::canonical(path, error);
  if (error) return true;
  return !support::paths::is_prefix(resolved_root_, resolved.native());
}

namespace {

// Adds the exclusion test (and, when links are followed, the boundary test
// for links) in front of the caller's own prune.
support::WalkOptions with_exclusions(const std::filesystem::path& root,
                                     std::optional<std::vector<std::string>> ignore_entries,
                                     support::WalkOptions options) {
  std::shared_ptr<const RootBoundary> boundary;
  if (options.follow_links) boundary = std::make_shared<const RootBoundary>(root);
  options.prune = [root, ignore = std::move(ignore_entries), boundary = std::move(boundary),
                   inner = std::move(options.prune)](const support::WalkEntry& entry) {
    if (contract::should_exclude_path(entry.path, root, ignore)) return true;
    if (boundary && entry.is_link && entry.is_directory() && boundary->outside(entry.path)) return true;
    return inner && inner(entry);
  };
  return options;
}

}  // namespace

support::WalkOptions unexcluded_options(const std::filesystem::path& root, support::WalkOptions options) {
  return with_exclusions(root, std::nullopt, std::move(options));
}

support::WalkOptions unignored_options(const std::filesystem::path& root, const ScanConfig& config,
                                       support::WalkOptions options) {
  return with_exclusions(root, config.ignore_paths, std::move(options));
}

support::Walker walk_unexcluded(const std::filesystem::path& root, support::WalkOptions options) {
  return support::Walker(root, unexcluded_options(root, std::move(options)));
}

support::Walker walk_unignored(const std::filesystem::path& root, const ScanConfig& config,
                               support::WalkOptions options) {
  return support::Walker(root, unignored_options(root, config, std::move(options)));
}

}  // namespace quillbarrow::scanner
