/*
 * Checks the Rust scanner end to end against a checked-in golden document, then pins the points
 * that document is there to show: the circular-module warning, mod.rs as a child of its
 * directory's module, the stub left at a cycle, a dependency's location, and line totals. A second
 * test drives relativize_to_root directly on hand-built blocks to show which paths lose the root
 * prefix and which stay as they are.
 */
#include "scanner/rust/rust_scanner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scanner/driver.h"
#include "support/log.h"
#include "support/text.h"
#include "testkit/golden.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::rust {
namespace {

namespace stdfs = std::filesystem;
using core::BuildingBlock;
using core::BuildingBlockKind;
using core::DependencyReference;
using core::Language;

// Linear search by name that returns the first match or null, so callers assert non-null before
// dereferencing.
const BuildingBlock* find_child(const BuildingBlock& parent, std::string_view name) {
  for (const BuildingBlock& child : parent.children) {
    if (child.name == name) return &child;
  }
  return nullptr;
}

// A workspace of two crates (members "." and "member"): lib.rs, main.rs,
// net.rs with net/wire.rs, and api/mod.rs with api/types.rs; net/wire.rs
// declares `mod wire` again.
TEST(RustScanner, GoldenWorkspaceScansToTheCheckedInDocument) {
  const stdfs::path root = testkit::source_path("scanner/rust/testdata/workspace");

  // Captures log lines across every scan the golden helper runs, which is why the same warning is
  // expected twice below.
  support::log::Capture log;
  const std::vector<BuildingBlock> first = testkit::expect_stable_golden_scan(
      [&] { return RustScanner().scan_workspace(root, ScanConfig{}); }, "scanner/rust/testdata/scan.json");
  // Once per scan.
  const std::string warning = " WARN Circular module reference detected at " +
                              support::text::debug_quote((root / "src/net/wire.rs").native()) +
                              ". Returning incomplete module to prevent stack overflow. This module will have no "
                              "dependencies or submodules in the output.";
  EXPECT_THAT(log.lines(), ::testing::ElementsAre(warning, warning));

  // The points the document is there to show.
  ASSERT_EQ(first.size(), 2u);
  const BuildingBlock& app = first.at(0);
  EXPECT_EQ(app.path, "");
  const BuildingBlock* api = find_child(app, "api");
  ASSERT_NE(api, nullptr);
  ASSERT_EQ(api->children.size(), 2u);
  EXPECT_EQ(api->children[0].name, "mod");
  EXPECT_EQ(api->children[0].path, "src/api/mod.rs");
  EXPECT_TRUE(api->dependencies.empty());
  // A directory module's line count is the sum of its children's counts, here mod.rs plus
  // types.rs.
  EXPECT_EQ(api->loc, *api->children[0].loc + *api->children[1].loc);
  const BuildingBlock* wire = find_child(*find_child(app, "net"), "wire");
  ASSERT_NE(wire, nullptr);
  ASSERT_EQ(wire->children.size(), 1u);
  EXPECT_EQ(wire->children[0].path, "net/wire.rs");  // the stub, relative to the source directory
  // The stub left at the cycle carries no line count, so it adds nothing to the totals below.
  EXPECT_EQ(wire->children[0].loc, std::nullopt);
  const BuildingBlock* main = find_child(app, "main");
  ASSERT_NE(main, nullptr);
  // main's first dependency is recorded with the module path api::mod, and its location file is
  // made relative to the root.
  EXPECT_EQ(main->dependencies.at(0), DependencyReference("app", std::string("api::mod"), "api"));
  EXPECT_EQ(main->dependencies.at(0).location->file, "src/main.rs");
  std::uint64_t total = 0;
  // A missing count, such as the stub's, counts as zero toward the crate's total.
  for (const BuildingBlock& module : app.children) total += module.loc.value_or(0);
  EXPECT_EQ(app.loc, total);
}

// Paths under /w lose that prefix and their ./ segments, so the crate's own path /w/. becomes
// empty.
TEST(RelativizeBlockPaths, PathsBelowTheRootLoseIt) {
  BuildingBlock crate = BuildingBlock::with_path("app", "/w/.", BuildingBlockKind::Package, Language::Rust);
  BuildingBlock module = BuildingBlock::with_path("lib", "/w/./src/lib.rs", BuildingBlockKind::Module, Language::Rust);
  module.dependencies.push_back(DependencyReference::with_location(DependencyReference("app", std::nullopt, "X"),
                                                                   core::SourceLocation{"/w/./src/lib.rs", 3, "use x;"}));
  module.dependencies.push_back(DependencyReference::external("serde", "serde"));
  // An already relative path, like the source-relative stub, is left untouched.
  module.children.push_back(BuildingBlock::with_path("wire", "net/wire.rs", BuildingBlockKind::Module, Language::Rust));
  crate.children.push_back(module);
  // A path outside the root keeps its absolute form.
  crate.children.push_back(BuildingBlock::with_path("far", "/elsewhere/x.rs", BuildingBlockKind::Module, Language::Rust));
  std::vector<BuildingBlock> crates{std::move(crate)};
  relativize_to_root(crates, "/w");
  // relativize_to_root works in place on the vector, so the crate is moved back out to be
  // inspected.
  crate = std::move(crates.front());
  EXPECT_EQ(crate.path, "");
  EXPECT_EQ(crate.children[0].path, "src/lib.rs");
  EXPECT_EQ(crate.children[0].dependencies[0].location->file, "src/lib.rs");
  EXPECT_EQ(crate.children[0].dependencies[0].location->line, 3u);
  EXPECT_EQ(crate.children[0].children[0].path, "net/wire.rs");
  EXPECT_EQ(crate.children[1].path, "/elsewhere/x.rs");
}

}  // namespace
}  // namespace quillbarrow::scanner::rust
