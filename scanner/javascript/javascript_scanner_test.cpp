#include "scanner/javascript/javascript_scanner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log.h"
#include "support/text.h"
#include "testkit/golden.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::javascript {
namespace {

namespace stdfs = std::filesystem;
using core::BuildingBlock;
using core::DependencyReference;

const BuildingBlock* find_block(const std::vector<BuildingBlock>& blocks, std::string_view path) {
  for (const BuildingBlock& block : blocks) {
    if (block.path == path && block.kind != core::BuildingBlockKind::Package) return &block;
    if (const BuildingBlock* hit = find_block(block.children, path)) return hit;
  }
  return nullptr;
}

std::vector<std::string> module_paths(const BuildingBlock& block) {
  std::vector<std::string> out;
  for (const DependencyReference& d : block.dependencies) out.push_back(d.package + ":" + d.module_path.value_or("-"));
  return out;
}

// A workspace of two apps and two libraries covering the import forms, the
// src fold, component script blocks, configuration and declaration files, a
// dist directory and a file that is not UTF-8.
TEST(JavaScriptScanner, GoldenWorkspaceScansToTheCheckedInDocument) {
  const stdfs::path root = testkit::source_path("scanner/javascript/testdata/golden");

  support::log::Capture log;
  const std::vector<BuildingBlock> first = testkit::expect_stable_golden_scan(
      [&] { return JavaScriptScanner().scan_workspace(root, ScanConfig{}); },
      "scanner/javascript/testdata/golden-scan.json");
  // Once per scan.
  const std::string warning =
      " WARN Skipping " + (root / "apps/web/src/broken.ts").native() + ": stream did not contain valid UTF-8";
  // The build output and the bundler's configuration no tsconfig lists.
  const std::string left_out =
      " INFO 2 JavaScript/TypeScript files were left out by rule: apps/web/dist (1), apps/web/vite.config.ts (1)";
  EXPECT_THAT(log.lines(), ::testing::ElementsAre(left_out, warning, left_out, warning));

  // The points the document is there to show.
  const BuildingBlock* page = find_block(first, "apps/web/src/routes/page.svelte");
  ASSERT_NE(page, nullptr);
  EXPECT_THAT(module_paths(*page), ::testing::ElementsAre("web:lib::util", "web:lib::util"));
  EXPECT_EQ(page->dependencies[1].location->file, "apps/web/src/routes/page.svelte");
  const BuildingBlock* router = find_block(first, "apps/web/src/router.ts");
  ASSERT_NE(router, nullptr);
  EXPECT_THAT(module_paths(*router), ::testing::ElementsAre("vue-router:-", "web:lib::util", "web:pages"));
  const BuildingBlock* app = find_block(first, "apps/web/src/App.vue");
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->dependencies.at(0).location->line, 11u);
  EXPECT_THAT(module_paths(*app), ::testing::ElementsAre("ui:button", "@scope/pkg:widget", "lodash:-", "left-pad:-",
                                                         "web:lib::util", "web:components::Nav"));
  EXPECT_EQ(app->dependencies[2].item, "fp");       // lodash is declared
  EXPECT_EQ(app->dependencies[3].item, "default");  // left-pad is not
  EXPECT_EQ(find_block(first, "apps/web/vite.config.ts"), nullptr);
  EXPECT_EQ(find_block(first, "apps/web/dist/bundle.js"), nullptr);
  EXPECT_NE(find_block(first, "apps/web/src/types.d.ts"), nullptr);
}

// Link loops inside a package and members that lead outside the root end
// the scan normally, with a WARN line for each member and each directory
// link below a package left out.
TEST(JavaScriptScanner, LinkLoopsAndMembersOutsideTheRoot) {
  testkit::TempDir outside;
  outside.write("shared/package.json", R"({"name": "shared"})");
  outside.write("shared/index.ts", "export {};\n");
  testkit::TempDir dir;
  dir.write("package.json", R"({"name": "root", "workspaces": ["packages/*", "../)" +
                                outside.path().filename().string() + R"(/shared"]})");
  dir.write("packages/a/package.json", R"({"name": "a"})");
  dir.write("packages/a/src/index.ts", "import { b } from './deep/b';\n");
  dir.write("packages/a/src/deep/b.ts", "export const b = 1;\n");
  stdfs::create_directory_symlink(dir.path() / "packages/a", dir.path() / "packages/a/src/deep/up");
  stdfs::create_directory_symlink(dir.path() / "packages", dir.path() / "packages/a/src/all");
  stdfs::create_directory_symlink(outside.path() / "shared", dir.path() / "packages/linked");

  support::log::Capture log;
  const ScanResult result = scan_javascript_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(result.ok()) << result.error().message;
  ASSERT_EQ(result->size(), 1u);
  EXPECT_EQ(result->front().name, "a");
  EXPECT_NE(find_block(*result, "packages/a/src/deep/b.ts"), nullptr);
  EXPECT_THAT(log.lines(), ::testing::ElementsAre(" WARN Skipping packages/linked outside the workspace root",
                                                  " WARN Skipping ../" + outside.path().filename().string() +
                                                      "/shared outside the workspace root",
                                                  " WARN Skipping " +
                                                      (dir.path() / "packages/a/src/all/linked").native() +
                                                      " outside the workspace root"));
}

}  // namespace
}  // namespace quillbarrow::scanner::javascript
