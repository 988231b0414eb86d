/*
 * Checks that module_path_under rewrites each level of a block tree from its own path with one
 * prefix, not from its parent's new path, for a named prefix and for an empty one.
 */
#include "scanner/path_rewrite.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>


namespace quillbarrow::scanner {
namespace {

using core::BuildingBlock;
using core::BuildingBlockKind;
using core::Language;

TEST(PathFixUp, PrefixesEveryLevelWithTheSamePrefix) {
  BuildingBlock child = BuildingBlock::with_path("c", "shop::ui::Main", BuildingBlockKind::File, Language::Kotlin);
  BuildingBlock parent = BuildingBlock::with_path("p", "", BuildingBlockKind::Package, Language::Kotlin);
  parent.children = {child};
  std::vector<BuildingBlock> blocks = {parent};
  // Copied before any rewrite, so the second case starts from the original paths.
  std::vector<BuildingBlock> rooted = blocks;

  rewrite_paths(blocks, PathRewrite{module_path_under("ui"), {}});
  EXPECT_EQ(blocks[0].path, "ui");
  EXPECT_EQ(blocks[0].children[0].path, "ui/shop/ui/Main");

  rewrite_paths(rooted, PathRewrite{module_path_under(""), {}});  // a module at the workspace root
  // An empty module path becomes the empty prefix, so the root block stays empty.
  EXPECT_EQ(rooted[0].path, "");
  EXPECT_EQ(rooted[0].children[0].path, "shop/ui/Main");
}

}  // namespace
}  // namespace quillbarrow::scanner
