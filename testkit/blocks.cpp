/*
 * Turns scanned building blocks and their dependency references into strings and lookups that
 * scanner tests compare against. The two finders search depth first, checking each block before
 * its children, and return the first match. names_of, paths_of and names_and_paths flatten only
 * the level they are given, while outline recurses through add_outline. describe renders one
 * reference, describe_all maps it over a list, and expect_import_cases matches each case's
 * expected text against that rendering of a block's dependencies.
 */
#include "testkit/blocks.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace quillbarrow::testkit {

// The search still goes into the children of a Package block, so a Package with the wanted path is
// passed over but a non-Package descendant with the same path can be returned.
const core::BuildingBlock* find_block(const std::vector<core::BuildingBlock>& blocks, std::string_view path) {
  for (const core::BuildingBlock& block : blocks) {
    if (block.path == path && block.kind != core::BuildingBlockKind::Package) return &block;
    if (const core::BuildingBlock* hit = find_block(block.children, path)) return hit;
  }
  return nullptr;
}

// Same walk as find_block, but the kind must be equal, so this is the way to reach a Package block
// by its path.
const core::BuildingBlock* find_block_of_kind(const std::vector<core::BuildingBlock>& blocks, std::string_view path,
                                              core::BuildingBlockKind kind) {
  for (const core::BuildingBlock& block : blocks) {
    if (block.path == path && block.kind == kind) return &block;
    if (const core::BuildingBlock* hit = find_block_of_kind(block.children, path, kind)) return hit;
  }
  return nullptr;
}

std::vector<std::string> names_of(const std::vector<core::BuildingBlock>& blocks) {
  std::vector<std::string> out;
  for (const core::BuildingBlock& block : blocks) out.push_back(block.name);
  return out;
}

std::vector<std::string> paths_of(const std::vector<core::BuildingBlock>& blocks) {
  std::vector<std::string> out;
  for (const core::BuildingBlock& block : blocks) out.push_back(block.path);
  return out;
}

std::vector<std::string> names_and_paths(const std::vector<core::BuildingBlock>& blocks) {
  std::vector<std::string> out;
  for (const core::BuildingBlock& block : blocks) out.push_back(block.name + "@" + block.path);
  return out;
}

namespace {

// Pre-order: a block's line comes before the lines of its children, and a block without loc prints
// 0, as in "core src/core 0".
void add_outline(const std::vector<core::BuildingBlock>& blocks, std::vector<std::string>& lines) {
  for (const core::BuildingBlock& block : blocks) {
    lines.push_back(block.name + " " + block.path + " " + std::to_string(block.loc.value_or(0)));
    add_outline(block.children, lines);
  }
}

}  // namespace

std::vector<std::string> outline(const std::vector<core::BuildingBlock>& blocks) {
  std::vector<std::string> lines;
  add_outline(blocks, lines);
  return lines;
}

// With package "serde", no module path and item "*", and no location, the result is "serde - *".
std::string describe(const core::DependencyReference& reference) {
  std::string out = reference.package + " " + reference.module_path.value_or("-") + " " + reference.item;
  if (reference.location) {
    out += " @" + reference.location->file + ":" + std::to_string(reference.location->line) + " " +
           std::string(std::string_view(reference.location->statement));
  }
  return out;
}

std::vector<std::string> describe_all(const std::vector<core::DependencyReference>& references) {
  std::vector<std::string> out;
  for (const core::DependencyReference& reference : references) out.push_back(describe(reference));
  return out;
}

void expect_import_cases(const core::BuildingBlock& block, std::span<const ImportCase> cases) {
  const std::vector<std::string> described = describe_all(block.dependencies);
  for (const ImportCase& c : cases) {
    if (!c.reference.empty()) {
      EXPECT_NE(std::find(described.begin(), described.end(), c.reference), described.end())
          << c.rule << ": no reference " << c.reference << " among " << ::testing::PrintToString(described);
      continue;
    }
    // An empty expected reference means absence: the case passes only when no dependency's
    // module_path holds a value equal to the case's module_path; a dependency without a module
    // path never matches.
    EXPECT_TRUE(std::none_of(block.dependencies.begin(), block.dependencies.end(),
                             [&](const core::DependencyReference& r) { return r.module_path == c.module_path; }))
        << c.rule;
  }
}

}  // namespace quillbarrow::testkit
