/*
 * Tests for adopt_source_tree and build_source_tree. The first test builds a module tree by hand
 * and checks how its files and submodules are folded into a package block, along with the
 * references that package gains. The second test writes files on disk nested deeper than
 * kMaxSourceTreeDepth and checks that the walk stops there, logging one warning.
 */
#include "scanner/source_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scanner/block_names.h"
#include "scanner/workspace_reads.h"
#include "support/log.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner {
namespace {

using core::BuildingBlock;
using core::BuildingBlockKind;
using core::DependencyReference;
using core::Language;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Delegates to collect_block_names so the assertions below compare only the names of the blocks,
// in their order.
std::vector<std::string> block_names_of(const std::vector<BuildingBlock>& blocks) { return collect_block_names(blocks); }

// The root module holds one file of its own (main.go, 4 lines) and the submodule web, which holds
// h.go (2 lines). Each file refers to packages inside and outside the name set.
TEST(SourceTree, RootFilesBlockAndCrossModuleReferences) {
  BuildingBlock file = BuildingBlock::with_path("main", "svc/main.go", BuildingBlockKind::File, Language::Go);
  file.loc = 4;
  file.dependencies = {DependencyReference("api", "types", "types"), DependencyReference("svc", "x", "x"),
                       DependencyReference("log", std::nullopt, "log")};
  BuildingBlock deep = BuildingBlock::with_path("h", "svc/web/h.go", BuildingBlockKind::File, Language::Go);
  deep.loc = 2;
  deep.dependencies = {DependencyReference("db", std::nullopt, "db"), DependencyReference("api", "wire", "wire"),
                       DependencyReference("outside", std::nullopt, "outside")};
  BuildingBlock web = BuildingBlock::with_path("web", "svc/web", BuildingBlockKind::Module, Language::Go);
  web.children = {deep};
  BuildingBlock tree = BuildingBlock::with_path("svc", "svc", BuildingBlockKind::Module, Language::Go);
  tree.children = {file, web};

  BuildingBlock module = BuildingBlock::with_path("svc", "svc", BuildingBlockKind::Package, Language::Go);
  module.dependencies = {DependencyReference::external("log", "log"), DependencyReference::external("db", "db")};
  // The name set lists the workspace's modules. Only references to those names are expected to be
  // added to the package's dependencies.
  adopt_source_tree(module, tree, NameSet{"api", "db", "log", "svc"});
  // The module's own files are expected to form a block named after it ("svc"), ahead of the
  // submodule "web".
  ASSERT_THAT(block_names_of(module.children), ElementsAre("svc", "web"));
  EXPECT_EQ(module.children[0].kind, BuildingBlockKind::Module);
  EXPECT_EQ(module.children[0].path, "svc");
  EXPECT_EQ(module.children[0].loc, 4u);
  // The package's loc is the sum over its files: 4 from main.go plus 2 from h.go gives 6.
  EXPECT_EQ(module.loc, 6u);
  std::vector<std::string> packages;
  for (const DependencyReference& reference : module.dependencies) packages.push_back(reference.package);
  // log and db keep their places. api is added once, although both main.go and h.go refer to it.
  // The reference to svc (the module's own name) and the one to outside (not in the set) add
  // nothing.
  EXPECT_THAT(packages, ElementsAre("log", "db", "api"));
  EXPECT_EQ(module.dependencies.back(), DependencyReference::external("api", "api"));

  // Without files of its own a module has no root-files block.
  BuildingBlock bare = BuildingBlock::with_path("svc", "svc", BuildingBlockKind::Package, Language::Go);
  BuildingBlock only_web = BuildingBlock::with_path("svc", "svc", BuildingBlockKind::Module, Language::Go);
  only_web.children = {web};
  adopt_source_tree(bare, only_web, NameSet{});
  EXPECT_THAT(block_names_of(bare.children), ElementsAre("web"));
  EXPECT_THAT(bare.dependencies, IsEmpty());
}

TEST(SourceTree, TreesDeeperThanTheLimitEndWithAWarning) {
  testkit::TempDir dir;
  std::string deepest;
  // The loop runs kMaxSourceTreeDepth + 2 times, so x.go lies beyond the depth the walk accepts.
  for (std::size_t level = 0; level <= kMaxSourceTreeDepth + 1; ++level) deepest += "d/";
  dir.write(deepest + "x.go", "package x\n");
  dir.write("d/top.go", "package d\n");
  const ScanConfig config;
  SourceTreeScan scan = module_source_tree(dir.path(), dir.path(), config, Language::Go, false);
  // The stub gives every file it reaches a loc of 1, so the tree's loc counts the files the walk
  // reached.
  scan.scan_file = [](const support::WalkEntry& entry) -> std::optional<BuildingBlock> {
    BuildingBlock file = BuildingBlock::with_path("f", entry.path.native(), BuildingBlockKind::File, Language::Go);
    file.loc = 1;
    return file;
  };

  support::log::Capture log;
  const BuildingBlock tree = build_source_tree(dir.path(), scan);
  // Only d/top.go is reached; x.go is not counted.
  EXPECT_EQ(tree.loc, 1u);
  std::string skipped = dir.path().native();
  // The skipped path has kMaxSourceTreeDepth + 1 levels, the first directory past the limit. The
  // warning is expected once, not for every deeper level.
  for (std::size_t level = 0; level <= kMaxSourceTreeDepth; ++level) skipped += "/d";
  EXPECT_THAT(log.lines(), ElementsAre(" WARN Skipping " + skipped + ": nested more than 256 directories deep"));
}

}  // namespace
}  // namespace quillbarrow::scanner
