#include "scanner/kotlin/kotlin_scanner.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log.h"
#include "testkit/blocks.h"
#include "testkit/golden.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::kotlin {
namespace {

using core::BuildingBlock;
using core::BuildingBlockKind;
using ::testing::ElementsAre;
using testkit::find_block_of_kind;
using testkit::describe_all;

// Modules ui and core of a Gradle build: ui's main file imports core (once
// through a wildcard), a platform and an outside package, and ui has a test
// source.
TEST(KotlinScanner, GoldenWorkspaceScansToTheCheckedInDocument) {
  const std::filesystem::path root = testkit::source_path("scanner/kotlin/testdata/golden");
  support::log::Capture log;
  const std::vector<BuildingBlock> blocks = testkit::expect_stable_golden_scan(
      [&] { return KotlinScanner().scan_workspace(root, ScanConfig{}); }, "scanner/kotlin/testdata/golden-scan.json");
  EXPECT_THAT(log.lines(), ::testing::IsEmpty());

  // The points the document is there to show.
  ASSERT_EQ(blocks.size(), 2u);
  const BuildingBlock& ui = blocks.front();
  EXPECT_THAT(
      describe_all(ui.dependencies),
      ElementsAre("org.jetbrains.kotlinx:kotlinx-coroutines-core - org.jetbrains.kotlinx:kotlinx-coroutines-core",
                  "core - core"));
  EXPECT_NE(find_block_of_kind(ui.children, "ui/shop", BuildingBlockKind::Package), nullptr);
  EXPECT_NE(find_block_of_kind(ui.children, "ui/shop/ui", BuildingBlockKind::Package), nullptr);
  const BuildingBlock* main = find_block_of_kind(ui.children, "ui/src/main/kotlin/shop/ui/Main", BuildingBlockKind::File);
  ASSERT_NE(main, nullptr);
  EXPECT_THAT(describe_all(main->dependencies),
              ElementsAre("core shop::core  @ui/src/main/kotlin/shop/ui/Main.kt:4 import shop.core.*",
                          "core shop::core::Repo Repo @ui/src/main/kotlin/shop/ui/Main.kt:3 import shop.core.Repo"));
  const BuildingBlock* test = find_block_of_kind(ui.children, "ui/test", BuildingBlockKind::Directory);
  ASSERT_NE(test, nullptr);
  EXPECT_EQ(test->name, "test");
  EXPECT_EQ(ui.loc, main->loc.value_or(0) + test->loc.value_or(0));
}

}  // namespace
}  // namespace quillbarrow::scanner::kotlin
