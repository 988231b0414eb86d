/*
 * Tests of the block name helpers. They check that collecting names keeps order and duplicates and
 * reads only the given blocks, not their children. Dependency names merge into an existing sorted
 * set, the workspace filter keeps input order and compares exactly, and the name sort is stable
 * byte order.
 */
#include "scanner/block_names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillbarrow::scanner {
namespace {

using core::BuildingBlock;
using core::BuildingBlockKind;
using core::DependencyReference;
using core::Language;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

BuildingBlock block(const char* name) { return BuildingBlock(name, BuildingBlockKind::Package, Language::Java); }

std::vector<std::string> names_of(const std::vector<BuildingBlock>& blocks) { return collect_block_names(blocks); }

TEST(BlockHelpers, CollectBlockNamesKeepsOrderAndDuplicates) {
  EXPECT_THAT(collect_block_names({}), IsEmpty());
  std::vector<BuildingBlock> blocks = {block("b"), block("a"), block("b")};
  // The child's name must not appear, because children are not visited.
  blocks[0].children.push_back(block("child"));
  EXPECT_THAT(collect_block_names(blocks), ElementsAre("b", "a", "b"));
}

TEST(BlockHelpers, CollectDependencyNamesReadsOnlyTheBlocksOwnLists) {
  BuildingBlock app = block("app");
  app.dependencies = {DependencyReference::external("core", "core"), DependencyReference::external("core", "x")};
  BuildingBlock child = block("child");
  child.dependencies = {DependencyReference::external("util", "util")};
  app.children.push_back(child);
  BuildingBlock web = block("web");
  web.dependencies = {DependencyReference::external("api", "api")};

  NameSet names = {"existing"};
  // The child's "util" is absent and "existing" is kept; the set lists names in byte order.
  collect_dependency_names(std::vector<BuildingBlock>{app, web}, names);
  EXPECT_THAT(names, ElementsAre("api", "core", "existing"));
  // Two references to "core" collapse into one set entry.
  EXPECT_THAT(collect_dependency_names(std::vector<BuildingBlock>{app}), ElementsAre("core"));
}

TEST(BlockHelpers, RetainWorkspaceDependencies) {
  std::vector<DependencyReference> references = {
      DependencyReference::external("app", "app"), DependencyReference::external("org.example:lib", "lib"),
      DependencyReference::external("core", "core"), DependencyReference::external("Core", "Core")};
  std::vector<DependencyReference> all = references;
  // Survivors keep the order of the references, not of `names`. "Core" is dropped because the
  // comparison is case-sensitive, and the coordinate-style name is dropped because no workspace
  // name matches it.
  retain_workspace_dependencies(references, std::vector<std::string>{"core", "app"});
  ASSERT_EQ(references.size(), 2u);
  EXPECT_EQ(references[0].package, "app");
  EXPECT_EQ(references[1].package, "core");

  retain_workspace_dependencies(all, std::vector<std::string>{});
  EXPECT_THAT(all, IsEmpty());
}

TEST(BlockHelpers, SortBlocksByNameIsStableByteOrder) {
  std::vector<BuildingBlock> blocks = {block("b"), block("B"), block("a"), block("ab"), block("\xc3\xa9"),
                                       block("a")};
  // Marks the first "a" so that stability can be checked after sorting.
  blocks[2].path = "first a";
  sort_blocks_by_name(blocks);
  // Upper-case "B" sorts before every lower-case name, and the multi-byte name sorts last because
  // its first byte is above every ASCII byte. The marked "a" lands at index 1, ahead of the other
  // "a".
  EXPECT_THAT(names_of(blocks), ElementsAre("B", "a", "a", "ab", "b", "\xc3\xa9"));
  EXPECT_EQ(blocks[1].path, "first a");
}

}  // namespace
}  // namespace quillbarrow::scanner
