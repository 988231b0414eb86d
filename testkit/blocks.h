#pragma once
// Views of scanned blocks that scanner tests compare against.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace.h"

namespace quillbarrow::testkit {

// The first block below `blocks` (depth first, the blocks themselves
// included) with that path that is not a Package block; null when none.
const core::BuildingBlock* find_block(const std::vector<core::BuildingBlock>& blocks, std::string_view path);

// The first block below `blocks` (depth first, the blocks themselves
// included) with that path and kind; null when none.
const core::BuildingBlock* find_block_of_kind(const std::vector<core::BuildingBlock>& blocks, std::string_view path,
                                              core::BuildingBlockKind kind);

std::vector<std::string> names_of(const std::vector<core::BuildingBlock>& blocks);
std::vector<std::string> paths_of(const std::vector<core::BuildingBlock>& blocks);
// "name@path" of each block.
std::vector<std::string> names_and_paths(const std::vector<core::BuildingBlock>& blocks);
// "name path loc" of each block and everything below it, depth first (loc 0
// when absent).
std::vector<std::string> outline(const std::vector<core::BuildingBlock>& blocks);

// "package module_path item" ("-" for no module path), then
// " @file:line statement" when the reference has a location.
std::string describe(const core::DependencyReference& reference);
std::vector<std::string> describe_all(const std::vector<core::DependencyReference>& references);

// What one import of a source file should give: its reference as describe()
// tells it, or "" for none (then no reference has `module_path`).
struct ImportCase {
  std::string_view rule;
  std::string_view reference;
  std::string_view module_path;
};

// Checks each case against the references of `block`; a failure names the
// case's rule.
void expect_import_cases(const core::BuildingBlock& block, std::span<const ImportCase> cases);

}  // namespace quillbarrow::testkit
