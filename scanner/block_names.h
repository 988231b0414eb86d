#pragma once
// Name lists over blocks: the names of blocks and of the packages their
// references name, the filter that keeps references to workspace packages,
// the stable sort of blocks by name, and the references a package gets for
// the other workspace packages its blocks name. None keeps state; all may
// run on any thread at once.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace.h"
#include "support/tree_listing.h"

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

// Names every block whose name another of `blocks` shares (read with "-" as
// "_") by its path instead ("." for the root's own block): two Go modules
// or Dart packages of one name would otherwise be one package of the model.
// A path can be another block's own name, which that block then shares in
// turn; each block is renamed once at most. A block alone with its name
// keeps it.
void name_alike_by_path(std::span<core::BuildingBlock* const> blocks);

// Keeps, in their order, exactly the references whose package equals one of
// `names` byte for byte; no names leaves nothing.
void retain_workspace_dependencies(std::vector<core::DependencyReference>& references,
                                   std::span<const std::string> names);

// The name of the block of the source `file`: `name` (the file's name
// without its extension, as the language names its blocks), or the file's
// whole name where a directory of that `name` stands beside the file, so that
// the file and the directory are two nodes (user.go beside the package
// user/). A reference to the file names it alike.
std::string file_block_name(const std::filesystem::path& file, std::string_view name,
                            const support::TreeListing& listing = *support::TreeListing::none());

// `module_path`, a reference's path to the source `file` ending in `name` (as
// for file_block_name), with that end made the name of the file's block.
void end_module_path_at_file_block(std::string& module_path, const std::filesystem::path& file, std::string_view name,
                                   const support::TreeListing& listing);

// Stable sort by name in byte order ("B" < "a" < "ab" < "b").
void sort_blocks_by_name(std::vector<core::BuildingBlock>& blocks);

// Appends `child` to the children of `parent` and adds the child's line
// count (absent counted as 0) to the parent's, which becomes present.
void append_counted_child(core::BuildingBlock& parent, core::BuildingBlock child);

// Visits `blocks` depth first, each block before its children; for every
// reference to a package that is not `current` but one of `module_names`
// and not yet in `present`, adds it to `present` and appends an external
// reference (package and item that name) to `out`.
void collect_cross_package_deps(std::span<const core::BuildingBlock> blocks, std::string_view current,
                                const NameSet& module_names, NameSet& present,
                                std::vector<core::DependencyReference>& out);

}  // namespace quillbarrow::scanner
