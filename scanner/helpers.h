#pragma once
// Small operations every language scanner uses in the same form: name lists
// over blocks, a dependency filter, directory walks pruned by the exclusion
// rules, and a stable sort of blocks. None of them logs, keeps state or fails
// on its own; all may run on any thread at once. The sort of directory
// entries is support::sort_entries_by_path (support/walker.h).

#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/workspace.h"
#include "scanner/contract.h"
#include "support/walker.h"

namespace quillbarrow::scanner {

// A set of names iterated in byte order, so that whatever is built from it
// comes out the same on every run. Lookups accept string_view.
using NameSet = std::set<std::string, std::less<>>;

// The name of each block, in the given order (duplicates kept); children are
// not visited.
std::vector<std::string> collect_block_names(std::span<const core::BuildingBlock> blocks);

// Adds the `package` of every reference in the given blocks' own dependency
// lists to `names`; children are not visited.
void collect_dependency_names(std::span<const core::BuildingBlock> blocks, NameSet& names);
NameSet collect_dependency_names(std::span<const core::BuildingBlock> blocks);

// Keeps, in their order, exactly the references whose package equals one of
// `names` byte for byte; no names leaves nothing.
void retain_workspace_dependencies(std::vector<core::DependencyReference>& references,
                                   std::span<const std::string> names);

// Stable sort by name in byte order ("B" < "a" < "ab" < "b").
void sort_blocks_by_name(std::vector<core::BuildingBlock>& blocks);

// Pruned walks. The pruning drops an entry, and does not enter it when it is
// a directory, when contract::should_exclude_path holds for its path with the
// walk's root as root: without ignore entries for the unexcluded walk (only
// the default exclusions, judged below the root), with
// ScanConfig::ignore_paths for the unignored walk. The root itself is never
// judged. When links are followed, a link to a directory outside the walk's
// root is passed over as well. Any `prune` already in `options` still
// applies; the other settings (depth, order, links, errors) are the caller's.
//
//   for (auto walker = walk_unexcluded(root); auto next = walker.next();) {
//     if (!next->ok()) return next->take_error();
//     ...
//   }
//   auto entries = support::walk_all(root, unignored_options(root, config));
support::WalkOptions unexcluded_options(const std::filesystem::path& root, support::WalkOptions options = {});
support::WalkOptions unignored_options(const std::filesystem::path& root, const ScanConfig& config,
                                       support::WalkOptions options = {});
support::Walker walk_unexcluded(const std::filesystem::path& root, support::WalkOptions options = {});
support::Walker walk_unignored(const std::filesystem::path& root, const ScanConfig& config,
                               support::WalkOptions options = {});

// Tells whether a path leads outside a root once links are resolved; the
// root is resolved once, when the boundary is made. A path that cannot be
// resolved counts as outside.
class RootBoundary {
 public:
  explicit RootBoundary(const std::filesystem::path& root);
  bool outside(const std::filesystem::path& path) const;

 private:
  std::string resolved_root_;
  bool root_resolved_ = false;
};

}  // namespace quillbarrow::scanner
