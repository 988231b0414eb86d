/*
 * Exercises the Rust module scanner end to end: each test writes a small Cargo workspace into a
 * temporary directory, runs scan_rust_workspace (or, in two tests, find_package_directories and
 * scan_package_modules_with_workspace_re_exports directly), and compares the result as text.
 * outline flattens the block tree into "name path loc" lines, and references_at gathers "package
 * module item" strings from the leaf blocks of one path, so expectations read as plain strings.
 * WARN lines are compared through a log capture opened before the scan. The table tests at the end
 * run each Case through check_case, which writes, scans and checks one workspace per entry.
 */
#include "scanner/rust/module_scanner.h"

#include <optional>

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scanner/rust/rust_scanner.h"
#include "support/log.h"
#include "support/text.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::rust::module_scanner {
namespace {

namespace stdfs = std::filesystem;
using core::BuildingBlock;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// "name path loc" per block, each level indented by two more spaces.
void outline(const std::vector<BuildingBlock>& blocks, std::string indent, std::vector<std::string>& out) {
  // Visits blocks depth first in their stored order, so the lines keep the scanner's child order:
  // a block's whole subtree comes before its next sibling.
  for (const BuildingBlock& block : blocks) {
    // A block without a line count prints "-" (a cycle stub, or a crate whose count is absent). A
    // crate at the workspace root has an empty path, so its line shows two spaces, as in "app
    // 13".
    out.push_back(fmt::format("{}{} {} {}", indent, block.name, block.path,
                              block.loc ? std::to_string(*block.loc) : std::string("-")));
    outline(block.children, indent + "  ", out);
  }
}

// Each test gets a fresh temporary directory. blocks_ keeps the last scan's blocks, so a test can
// inspect references after comparing the outline.
class ModuleScan : public ::testing::Test {
 protected:
  // Writes a manifest holding only [package] and its name. An empty dir puts it at the root, so
  // the root itself is the crate and there is no [workspace] table.
  void crate(std::string_view dir, std::string_view name) {
    dir_.write(std::string(dir.empty() ? "" : std::string(dir) + "/") + "Cargo.toml",
               "[package]\nname = \"" + std::string(name) + "\"\n");
  }
  // Scans the fixture's directory with the given config and returns its outline. A failed scan
  // fails the test, returns no lines and empties blocks_, so later lookups cannot see an earlier
  // scan's blocks.
  std::vector<std::string> scan(const ScanConfig& config = {}) {
    ScanResult result = scan_rust_workspace(dir_.path(), config);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
    std::vector<std::string> out;
    if (result.ok()) outline(*result, "", out);
    blocks_ = result.ok() ? std::move(*result) : std::vector<BuildingBlock>();
    return out;
  }
  // Absolute path of a fixture file, in the form the WARN lines print it.
  std::string file(std::string_view relative) const { return (dir_.path() / relative).native(); }

  testkit::TempDir dir_;
  std::vector<BuildingBlock> blocks_;
};

TEST_F(ModuleScan, TopLevelFilesThenModuleDirectoriesAndDeclaredModulesBelowThem) {
  crate("", "app");
  dir_.write("src/lib.rs", "mod net;\nmod api;\nmod error;\n");
  dir_.write("src/main.rs", "fn main() {}\n");
  dir_.write("src/error.rs", "pub struct Error;\n");
  dir_.write("src/net.rs", "mod wire;\nmod absent;\n");
  dir_.write("src/net/wire.rs", "pub fn send() {}\n");
  dir_.write("src/api/mod.rs", "mod error;\nmod routes;\n");
  dir_.write("src/api/error.rs", "pub struct ApiError;\n");  // named like a top-level module
  dir_.write("src/api/routes.rs", "pub fn route() {}\n");
  dir_.write("src/bin/tool.rs", "fn main() {}\n");  // a binary target
  dir_.write("src/other/x.rs", "pub fn x() {}\n");  // neither other.rs nor other/mod.rs
  dir_.write("src/notes.txt", "not rust\n");
  // The order is the header's: the top-level ".rs" files in byte order (error, lib, main, net),
  // then the directory module api (mod.rs with no api.rs beside it), then the binary directory. A
  // directory module gets a mod child for its own file. A count includes the declared modules: net
  // is 2 own lines plus wire's 1, api is mod.rs's 2 plus error and routes, and the crate's 13 is
  // 1+3+1+3+4+1. api/error.rs stays below api although a top-level error.rs exists. The missing
  // absent, notes.txt and other/x.rs add no block.
  EXPECT_THAT(scan(), ElementsAre("app  13",                         //
                                  "  error src/error.rs 1",          //
                                  "  lib src/lib.rs 3",              //
                                  "  main src/main.rs 1",            //
                                  "  net src/net.rs 3",              //
                                  "    wire src/net/wire.rs 1",      //
                                  "  api src/api/mod.rs 4",          //
                                  "    mod src/api/mod.rs 2",        //
                                  "    error src/api/error.rs 1",    //
                                  "    routes src/api/routes.rs 1",   //
                                  "  bin src/bin 1",                 //
                                  "    tool src/bin/tool.rs 1"));
}

// The crate listings reuse the crate-name walk where it reached a source
// directory whole; below its depth limit they walk on their own.
TEST_F(ModuleScan, ReExportsOfSourcesBelowTheCrateNameWalksDepthCount) {
  const std::string near = "n/n/n/n/n/n/n/n/n/n/n/near";       // depth 12: its sources lie within the walk
  const std::string deep = "d/d/d/d/d/d/d/d/d/d/d/d/d/deep";   // depth 14: its source directory is not entered
  // The two deep crates sit at different depths against the 15-level manifest walk. One source
  // tree lies within that walk, and the other must be listed by a walk of its own.
  dir_.write("Cargo.toml", "[workspace]\nmembers = [\"app\", \"" + near + "\", \"" + deep + "\"]\n");
  crate("app", "app");
  dir_.write("app/src/lib.rs", "use near::Thing;\nuse deep::Thing;\n");
  // Both deep crates re-export inner::Thing at their root, so app's uses reach inner only through
  // those re-exports.
  for (const auto& [dir, name] : {std::pair{near, "near"}, std::pair{deep, "deep"}}) {
    crate(dir, name);
    dir_.write(dir + "/src/lib.rs", "pub use inner::Thing;\npub mod inner;\n");
    dir_.write(dir + "/src/inner/mod.rs", "pub struct Thing;\n");
  }
  scan();
  ASSERT_EQ(blocks_.at(0).name, "app");
  // The deeper crate's reference is resolved as well, so its re-export map was built although the
  // manifest walk never entered its source directory.
  EXPECT_THAT(blocks_.at(0).children.at(0).dependencies,
              ElementsAre(core::DependencyReference("near", "inner", "Thing"),
                          core::DependencyReference("deep", "inner", "Thing")));
}

TEST_F(ModuleScan, CratesAreScannedFromTheirOwnDirectories) {
  dir_.write("Cargo.toml", "[workspace]\nmembers = [\"crates/*\"]\n");
  dir_.write("crates/app/Cargo.toml", "[package]\nname = \"app\" # the application\n");
  // app has no src directory, yet the outline expects gensrc/lib.rs as its lib module. The TOML
  // comment after the name leaves the package name as app.
  dir_.write("crates/app/gensrc/lib.rs", "use util::helpers::go;\n");
  crate("crates/util", "util");
  dir_.write("crates/util/src/lib.rs", "pub mod helpers;\n");
  dir_.write("crates/util/src/helpers.rs", "pub fn go() {}\n");
  // A copy of a crate elsewhere in the tree, and manifests that cannot be read.
  crate("fixtures/util", "util");
  dir_.write("fixtures/util/src/other.rs", "pub fn other() {}\n");
  // A manifest the reader rejects, a directory where a manifest should be, and a manifest that is
  // not TOML. Only the first two are expected to give WARN lines, because a manifest that does not
  // parse as TOML adds nothing.
  dir_.write("fixtures/bad/Cargo.toml", "name = \"\xff\"\n");
  dir_.mkdir("fixtures/dir/Cargo.toml");
  dir_.write("fixtures/invalid/Cargo.toml", "[package\n");

  support::log::Capture log;
  // The member util is the one scanned, from crates/util, and the copy's other.rs appears nowhere.
  // app's use resolves to the member's helpers module with util as the package. Each unreadable
  // manifest is expected in the log exactly once.
  EXPECT_THAT(scan(), ElementsAre("app crates/app 1", "  lib crates/app/gensrc/lib.rs 1", "util crates/util 2",
                                  "  helpers crates/util/src/helpers.rs 1", "  lib crates/util/src/lib.rs 1"));
  EXPECT_EQ(blocks_.at(0).children.at(0).dependencies.at(0), core::DependencyReference("util", "helpers", "go"));
  EXPECT_THAT(log.lines(), ElementsAre(" WARN Skipping " + file("fixtures/bad/Cargo.toml") +
                                           ": stream did not contain valid UTF-8",
                                       " WARN Skipping " + file("fixtures/dir/Cargo.toml") +
                                           ": Is a directory (os error 21)"));

  // The package filter drops util's block from the result. app's outline is the same as in the
  // unfiltered scan.
  ScanConfig only_app;
  only_app.package_filter = std::vector<std::string>{"app"};
  EXPECT_THAT(scan(only_app), ElementsAre("app crates/app 1", "  lib crates/app/gensrc/lib.rs 1"));
}

// The manifests discovery read are not read again: a known crate's
// directory adds nothing, even where its manifest could no longer be read.
TEST_F(ModuleScan, ManifestsOfKnownCratesAreNotReadAgain) {
  crate("a", "alpha");
  crate("b", "beta");
  dir_.write("c/Cargo.toml/x", "");  // a directory: reading it fails
  const ScanConfig config;
  support::log::Capture log;
  // Without known crates every manifest is read: alpha and beta are found, and c's manifest, a
  // directory, gives the one WARN.
  const CrateDirectories all = find_package_directories(dir_.path(), config);
  EXPECT_EQ(all.size(), 2u);
  EXPECT_THAT(log.lines(), ElementsAre(" WARN Skipping " + file("c/Cargo.toml") + ": Is a directory (os error 21)"));

  // alpha is spelt with a trailing slash, and gamma with "./" and a name no manifest carries. The
  // directories still match a and c, so only beta comes back, and c's manifest is never read,
  // which is why the second capture stays empty. Because that manifest is not read, the name given
  // for c is never checked against it.
  const std::vector<BuildingBlock> known = {
      BuildingBlock::with_path("alpha", file("a/"), core::BuildingBlockKind::Package, core::Language::Rust),
      BuildingBlock::with_path("gamma", file("./c"), core::BuildingBlockKind::Package, core::Language::Rust)};
  support::log::Capture again;
  const CrateDirectories unknown = find_package_directories(dir_.path(), ScanConfig(), known);
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown.begin()->first, "beta");
  // The same with the root spelt otherwise than the crates' paths.
  const CrateDirectories spelt = find_package_directories(dir_.path() / ".", ScanConfig(), known);
  ASSERT_EQ(spelt.size(), 1u);
  EXPECT_EQ(spelt.begin()->first, "beta");
  EXPECT_THAT(again.lines(), IsEmpty());
}

// Files read for the re-export maps are not parsed again by the module
// scan, and reading them once changes nothing.
TEST(ModuleScanReuse, ReadingsOfTheReExportMapsGiveTheSameModules) {
  // A checked-in workspace with two crates, scanned twice below: once sharing parsed sources and
  // once without.
  const stdfs::path root = testkit::source_path("scanner/rust/testdata/workspace");
  const ScanConfig config;
  const CrateDirectories crates = find_package_directories(root, config);
  ASSERT_EQ(crates.size(), 2u);
  // Package names and re-export maps are filled in before any crate is scanned, since
  // WorkspaceScan is only read while the crates are scanned. Each run builds its own
  // WorkspaceScan, so nothing parsed in one run reaches the other.
  auto scanned = [&](bool reuse) {
    WorkspaceScan workspace(root, config);
    // Set by hand here instead of being taken from the manifests.
    workspace.package_names = {"app", "member"};
    workspace.re_exports = build_workspace_re_export_map(crates, workspace.package_names, config, root,
                                                         reuse ? &workspace.sources : nullptr);
    // With reuse, the map builder keeps each parsed source (8 in this workspace) for the module
    // scan. Without it, sources stays empty and the module scan parses every file itself.
    EXPECT_EQ(workspace.sources.size(), reuse ? 8u : 0u);
    std::vector<BuildingBlock> blocks;
    for (const auto& [name, directory] : crates) {
      BuildingBlock crate = BuildingBlock::with_path(name, directory.native(), core::BuildingBlockKind::Package,
                                                     core::Language::Rust);
      scan_package_modules_with_workspace_re_exports(crate, directory, workspace);
      blocks.push_back(std::move(crate));
    }
    // Serialising the whole workspace compares every block, count and reference of both runs in
    // one comparison.
    return core::Workspace{blocks}.to_json();
  };
  EXPECT_EQ(scanned(true), scanned(false));
}

TEST_F(ModuleScan, ReExportsOfEveryCrateResolveImportsEvenWhenFiltered) {
  dir_.write("Cargo.toml", "[workspace]\nmembers = [\"app\", \"core-types\"]\n");
  crate("app", "app");
  // Two spellings of the same item: through the root's re-export, and through ids' re-export of
  // its private inner module.
  dir_.write("app/src/lib.rs", "use core_types::Id;\nuse core_types::ids::Id;\n");
  crate("core-types", "core-types");
  dir_.write("core-types/src/lib.rs", "pub mod ids;\npub use ids::Id;\n");
  dir_.write("core-types/src/ids.rs", "pub use self::inner::Id;\nmod inner;\n");
  dir_.write("core-types/src/ids/inner.rs", "pub struct Id;\n");
  // References of app's first module, which is its only module, lib.rs.
  auto references = [&] { return blocks_.at(0).children.at(0).dependencies; };
  scan();
  // The crate's re-exports are followed whichever spelling names it, each
  // re-export of a re-export to where the item is: both uses are one.
  EXPECT_THAT(references(), ElementsAre(core::DependencyReference("core-types", "ids::inner", "Id")));

  ScanConfig only_app;
  only_app.package_filter = std::vector<std::string>{"app"};
  only_app.include_external = true;
  scan(only_app);
  ASSERT_EQ(blocks_.size(), 1u);
  EXPECT_THAT(references(), ElementsAre(core::DependencyReference("core_types", std::nullopt, "Id"),
                                        core::DependencyReference("core-types", std::nullopt, "Id")));
}

// A path beginning with another crate of the workspace names that crate,
// also when it is re-exported: alpha re-exports from beta and core-types,
// gamma imports through alpha, delta has a module named like beta.
TEST_F(ModuleScan, PathsBeginningWithAnotherCrateNameThatCrateThroughReExports) {
  // alpha re-exports its own parts::Bolt, items and a module of beta, and an item of core-types;
  // it also has an inline prelude module with a glob re-export. delta declares modules named beta
  // at two levels.
  dir_.write("Cargo.toml", "[workspace]\nmembers = [\"alpha\", \"beta\", \"core-types\", \"delta\", \"gamma\"]\n");
  crate("alpha", "alpha");
  dir_.write("alpha/src/lib.rs",
             "pub mod parts;\npub use parts::Bolt;\npub use beta::Gear;\npub use beta::gears;\n"
             "pub use core_types::Id;\npub mod prelude { pub use beta::gears::*; }\n");
  dir_.write("alpha/src/parts.rs", "pub struct Bolt;\n");
  dir_.write("alpha/src/main.rs", "use beta::Bolt;\n");
  crate("beta", "beta");
  dir_.write("beta/src/lib.rs", "pub mod gears;\npub struct Gear;\npub struct Bolt;\n");
  dir_.write("beta/src/gears.rs", "pub struct Cog;\npub struct Spring;\n");
  crate("core-types", "core-types");
  dir_.write("core-types/src/lib.rs", "pub struct Id;\n");
  crate("delta", "delta");
  dir_.write("delta/src/lib.rs", "mod beta;\nmod machine;\npub use beta::Gear;\n");
  dir_.write("delta/src/beta.rs", "pub struct Gear;\n");
  dir_.write("delta/src/machine.rs", "mod beta;\npub use beta::Spoke;\n");
  dir_.write("delta/src/machine/beta.rs", "pub struct Spoke;\n");
  crate("gamma", "gamma");
  dir_.write("gamma/src/lib.rs",
             "use alpha::Gear;\nuse alpha::gears::Cog;\nuse alpha::Id;\nuse alpha::prelude::Spring;\n"
             "use alpha::Bolt;\nuse delta::Gear;\n");
  scan();
  // Gathers the references of the named crate's direct children called module. In this test every
  // file is such a child, so no nested block needs searching.
  auto references = [&](std::string_view crate_name, std::string_view module) {
    std::vector<std::string> out;
    for (const BuildingBlock& crate : blocks_) {
      if (crate.name != crate_name) continue;
      for (const BuildingBlock& child : crate.children) {
        if (child.name != module) continue;
        for (const core::DependencyReference& reference : child.dependencies) {
          out.push_back(fmt::format("{} {} {}", reference.package, reference.module_path.value_or("-"),
                                    reference.item));
        }
      }
    }
    return out;
  };
  // One row per file: the crate and top-level module to look at, and its references in order.
  struct Row {
    std::string_view crate, module;
    std::vector<std::string> expected;
  };
  // Worked through gamma's row: alpha::gears::Cog follows alpha's re-export of beta::gears to
  // "beta gears Cog". alpha::prelude::Spring goes through the inline module's glob of beta::gears
  // to "beta gears Spring". alpha::Bolt is alpha's own parts Bolt, not beta's, because alpha
  // re-exports parts::Bolt. delta::Gear is delta's own beta module's Gear, because delta declares
  // that module. A re-exported module names the module as the item, as in "beta gears gears".
  const Row rows[] = {
      // The re-exports themselves are references to the crates they name.
      {"alpha", "lib", {"alpha parts Bolt", "beta - Gear", "beta gears gears", "core-types - Id", "beta gears *"}},
      // A path from a crate root naming another crate is not read as one
      // relative to the crate root, whatever lib.rs re-exports.
      {"alpha", "main", {"beta - Bolt"}},
      // A module declared where the path stands, named like a crate, stays
      // the module: the path is relative to the module declaring it.
      {"delta", "lib", {"delta beta Gear"}},
      {"delta", "machine", {"delta machine::beta Spoke"}},
      // Uses through alpha's re-exports reach the crates the items come from.
      {"gamma",
       "lib",
       {"beta - Gear", "beta gears Cog", "core-types - Id", "beta gears Spring", "alpha parts Bolt",
        "delta beta Gear"}},
  };
  // The streamed crate::module names which row failed.
  for (const Row& row : rows) {
    EXPECT_THAT(references(row.crate, row.module), ::testing::ElementsAreArray(row.expected))
        << row.crate << "::" << row.module;
  }
}

TEST_F(ModuleScan, FilesThatCannotBeReadAreNamed) {
  crate("", "app");
  dir_.write("src/lib.rs", "mod net;\n");
  // A top-level file whose bytes the reader rejects; lib.rs does not declare it.
  dir_.write("src/bad.rs", "\xff\n");
  dir_.write("src/net.rs", "mod wire;\nmod ok;\n");
  // Declared by net.rs but unreadable too, so only ok remains below net.
  dir_.write("src/net/wire.rs", "\xfe\n");
  dir_.write("src/net/ok.rs", "fn ok() {}\n");
  support::log::Capture log;
  // The unreadable files are left out: net counts its own 2 lines plus ok's 1, and the crate 1 + 3
  // = 4. bad.rs is named only by its read failure; no no-module-tree WARN is expected for it.
  EXPECT_THAT(scan(), ElementsAre("app  4", "  lib src/lib.rs 1", "  net src/net.rs 3", "    ok src/net/ok.rs 1"));
  EXPECT_THAT(log.lines(),
              ElementsAre(" WARN Skipping " + file("src/bad.rs") + ": stream did not contain valid UTF-8",
                          " WARN Skipping " + file("src/net/wire.rs") + ": stream did not contain valid UTF-8"));
}

TEST_F(ModuleScan, LinksNeverLeadOutOfTheRootAndLoopsEndInAStub) {
  // A second temporary directory outside the workspace root. Its files refer to crate::leak, which
  // appears in no expectation below.
  testkit::TempDir outside;
  outside.write("secret.rs", "use crate::leak::Secret;\n");
  outside.write("dir/mod.rs", "use crate::leak::Dir;\n");
  crate("", "app");
  dir_.write("src/lib.rs", "mod away;\nmod a;\n");
  dir_.write("src/a/mod.rs", "mod a;\n");
  // src/a/a links back to src/a, so the mod a in a/mod.rs reaches the same mod.rs again, with the
  // same device and inode, while that file is still on the chain.
  stdfs::create_directory_symlink(dir_.path() / "src/a", dir_.path() / "src/a/a");
  // A top-level file, a declared directory module and an undeclared top-level directory module,
  // each leading outside the root.
  stdfs::create_symlink(outside.path() / "secret.rs", dir_.path() / "src/linked.rs");
  stdfs::create_directory_symlink(outside.path() / "dir", dir_.path() / "src/away");
  stdfs::create_directory_symlink(outside.path() / "dir", dir_.path() / "src/dir");

  support::log::Capture log;
  // The cycle gives a stub without a line count, so a counts 1 and the crate 2 + 1 = 3. Nothing
  // outside the root contributes a block or a line.
  EXPECT_THAT(scan(), ElementsAre("app  3", "  lib src/lib.rs 2", "  a src/a/mod.rs 1", "    mod src/a/mod.rs 1",
                                  "    a a/a/mod.rs -"));
  // Files are scanned in parallel: their lines come in any order.
  const std::string outside_root = " outside the workspace root";
  // Each outside link is named once, by its path inside the workspace, not by where it leads.
  EXPECT_THAT(log.lines(), ::testing::UnorderedElementsAre(
                               " WARN Circular module reference detected at " +
                                   support::text::debug_quote(file("src/a/a/mod.rs")) +
                                   ". Returning incomplete module to prevent stack overflow. This module will "
                                   "have no dependencies or submodules in the output.",
                               " WARN Skipping " + file("src/linked.rs") + outside_root,
                               " WARN Skipping " + file("src/away/mod.rs") + outside_root,
                               " WARN Skipping " + file("src/dir/mod.rs") + outside_root));
}

TEST_F(ModuleScan, DeclarationsNestNoDeeperThanTheBound) {
  crate("", "app");
  dir_.write("src/lib.rs", "mod d;\n");
  dir_.write("src/d.rs", "mod m0;\n");
  // Writes m0 to m260, each m{i} declaring m{i+1}, so the chain below d is 261 files long. m260's
  // declaration names a file that does not exist.
  const std::size_t files = kMaxModuleDepth + 5;
  for (std::size_t i = 0; i < files; ++i) dir_.write(fmt::format("src/d/m{}.rs", i), fmt::format("mod m{};\n", i + 1));
  support::log::Capture log;
  scan();
  std::size_t depth = 0;
  // Follows the first child down from d, the crate's first child in byte order ahead of lib, and
  // counts the steps. A plain file such as d.rs has no mod child, so each step is one declaration.
  for (const BuildingBlock* block = &blocks_.at(0).children.at(0); !block->children.empty();
       block = &block->children.front()) {
    ++depth;
  }
  // Exactly 256 levels: d → m0 → … → m255. m256's declaration is the one refused, so the five
  // files m256 to m260 lie in no module tree. The summary lists the first three in byte order,
  // then "…", and it is logged before the depth WARN.
  EXPECT_EQ(depth, kMaxModuleDepth);
  EXPECT_THAT(log.lines(), ElementsAre(" WARN 5 Rust files below src are in no module tree: d/m256.rs, d/m257.rs, "
                                       "d/m258.rs, …",
                                       fmt::format(" WARN Skipping {}: modules nested deeper than 256 levels",
                                                   file(fmt::format("src/d/m{}.rs", kMaxModuleDepth)))));
}

// "package module item" of every reference of the block at `path`, at any
// depth.
std::vector<std::string> references_at(const std::vector<BuildingBlock>& blocks, std::string_view path) {
  // Walks every block with an explicit stack instead of recursion, so a deep tree costs no call
  // depth.
  std::vector<std::string> out;
  std::vector<const BuildingBlock*> pending;
  for (const BuildingBlock& block : blocks) pending.push_back(&block);
  while (!pending.empty()) {
    const BuildingBlock* block = pending.back();
    pending.pop_back();
    // Only leaf blocks count: a directory module shares its path with the mod child that holds its
    // file, and it is that child's references that are read.
    if (block->path == path && block->children.empty()) {
      for (const core::DependencyReference& reference : block->dependencies) {
        out.push_back(fmt::format("{} {} {}", reference.package, reference.module_path.value_or("-"), reference.item));
      }
    }
    for (const BuildingBlock& child : block->children) pending.push_back(&child);
  }
  return out;
}

// Modules declared inside macro invocations (nested ones too, with
// attributes and visibilities), raw identifiers and #[path] attributes.
TEST_F(ModuleScan, ModulesDeclaredInMacrosUnderRawNamesAndAtOtherPaths) {
  crate("", "app");
  dir_.write("src/lib.rs", "pub mod io;\n");
  // cfg_io! holds a nested crate::cfg_poll! invocation, and the declarations inside both count.
  // The mod $name inside macro_rules! is part of a macro body and declares nothing.
  dir_.write("src/io/mod.rs",
             "cfg_io! {\n"
             "    #[cfg(unix)]\n"
             "    pub(crate) mod driver;\n"
             "    crate::cfg_poll! { pub mod poll; }\n"
             "    macro_rules! not_a_module { ($name:ident) => { mod $name; } }\n"
             "}\n"
             "mod r#type;\n"
             "#[cfg(unix)]\n"
             "#[path = \"platform/unix.rs\"]\n"
             "mod sys;\n"
             "use self::r#type::Kind;\n"
             "use crate::io::driver::Driver;\n");
  dir_.write("src/io/driver.rs", "pub struct Driver;\n");
  dir_.write("src/io/poll.rs", "pub struct Poll;\n");
  dir_.write("src/io/type.rs", "pub enum Kind {}\n");
  dir_.write("src/io/platform/unix.rs", "pub fn open() {}\n");
  support::log::Capture log;
  // io's 16 is mod.rs's 12 lines plus four one-line modules, and lib.rs's 1 line brings the crate
  // to 17.
  EXPECT_THAT(scan(), ElementsAre("app  17",                                  //
                                  "  lib src/lib.rs 1",                       //
                                  "  io src/io/mod.rs 16",                    //
                                  "    mod src/io/mod.rs 12",                 //
                                  "    driver src/io/driver.rs 1",            //
                                  "    poll src/io/poll.rs 1",                //
                                  "    type src/io/type.rs 1",                //
                                  "    sys src/io/platform/unix.rs 1"));
  // The macro path crate::cfg_poll lands in the root file (module lib), r#type is reported as
  // type, and crate::io::driver leads to the driver file.
  EXPECT_THAT(references_at(blocks_, "src/io/mod.rs"),
              ElementsAre("app lib cfg_poll", "app io::type Kind", "app io::driver Driver"));
  // Every ".rs" file below src is reached and every declaration resolves to a file, so no WARN
  // line is expected.
  EXPECT_THAT(log.lines(), IsEmpty());
}

// A binary's crate root re-exports as a library's does, with any
// visibility; `use super::b;` names the module b.
TEST_F(ModuleScan, ABinarysRootReExportsAndModulesNamedThroughSuper) {
  crate("", "app");
  dir_.write("src/main.rs", "mod html;\npub(crate) use html::tree::Element;\nfn main() {}\n");
  dir_.write("src/html/mod.rs", "pub mod tree;\npub mod view;\n");
  dir_.write("src/html/tree.rs", "pub struct Element;\n");
  // view.rs names Element through main.rs's pub(crate) use at the crate root, and tree through
  // super, which is html/mod.rs.
  dir_.write("src/html/view.rs", "use crate::Element;\nuse super::tree;\n");
  scan();
  // The first reference follows the root's re-export to the declaring file. The second names a
  // module, so its module path and its item both end in tree.
  EXPECT_THAT(references_at(blocks_, "src/html/view.rs"),
              ElementsAre("app html::tree Element", "app html::tree tree"));
}

// Every target of a crate: binaries below src/bin (a file, or a directory
// with main.rs) and a [[bin]] path elsewhere, each scanned from its root,
// `crate::` starting there and the package's name (either spelling) naming
// its library. A file below src that no target reaches is named in a WARN.
TEST_F(ModuleScan, EveryTargetOfACrateIsScannedFromItsRoot) {
  // my-tool has a library, two binaries under src/bin (cli as a directory with main.rs, small as a
  // file) and a [[bin]] target outside src. Code spells the package my_tool.
  dir_.write("Cargo.toml", "[package]\nname = \"my-tool\"\n[[bin]]\nname = \"extra\"\npath = \"tools/extra.rs\"\n");
  dir_.write("src/lib.rs", "pub mod core;\n");
  dir_.write("src/core.rs", "pub fn run() {}\n");
  // crate:: in cli's tree starts at src/bin/cli, so crate::commands is bin::cli::commands, while
  // my_tool:: reaches the library.
  dir_.write("src/bin/cli/main.rs", "mod commands;\nuse crate::commands::build::build;\nuse my_tool::core::run;\n");
  dir_.write("src/bin/cli/commands/mod.rs", "pub mod build;\n");
  dir_.write("src/bin/cli/commands/build.rs", "use crate::commands;\npub fn build() {}\n");
  dir_.write("src/bin/small.rs", "mod helper;\nuse crate::helper::go;\n");
  dir_.write("src/bin/helper.rs", "pub fn go() {}\n");
  // extra.rs is a target root outside src: its util.rs sits beside it, and its crate:: paths start
  // at extra.rs.
  dir_.write("tools/extra.rs", "mod util;\nuse crate::util::x;\nuse my_tool::core;\n");
  dir_.write("tools/util.rs", "pub fn x() {}\n");
  dir_.write("src/orphan/lost.rs", "pub fn lost() {}\n");
  dir_.write("src/orphan/gone.rs", "pub fn gone() {}\n");
  dir_.write("src/orphan/more.rs", "pub fn more() {}\n");
  dir_.write("src/z_last.rs.txt", "not rust\n");
  support::log::Capture log;
  // The crate's 15 is core 1 + lib 1 + bin 9 + extra 3 + util 1. bin's 9 is cli's 6 (main 3 +
  // commands 3) plus helper 1 and small 2. helper.rs appears once, under bin, as the module small
  // declares, and extra stands beside the modules it declares.
  EXPECT_THAT(scan(), ElementsAre("my-tool  15",                                          //
                                  "  core src/core.rs 1",                                 //
                                  "  lib src/lib.rs 1",                                   //
                                  "  bin src/bin 9",                                      //
                                  "    cli src/bin/cli 6",                                //
                                  "      main src/bin/cli/main.rs 3",                     //
                                  "      commands src/bin/cli/commands/mod.rs 3",         //
                                  "        mod src/bin/cli/commands/mod.rs 1",            //
                                  "        build src/bin/cli/commands/build.rs 2",        //
                                  "    helper src/bin/helper.rs 1",                       //
                                  "    small src/bin/small.rs 2",                         //
                                  "  extra tools/extra.rs 3",                             //
                                  "  util tools/util.rs 1"));
  EXPECT_THAT(references_at(blocks_, "src/bin/cli/main.rs"),
              ElementsAre("my-tool bin::cli::commands::build build", "my-tool core run"));
  // A use of the commands module from inside it names the directory module's own file, so the
  // module path ends in mod.
  EXPECT_THAT(references_at(blocks_, "src/bin/cli/commands/build.rs"), ElementsAre("my-tool bin::cli::commands::mod commands"));
  EXPECT_THAT(references_at(blocks_, "src/bin/small.rs"), ElementsAre("my-tool bin::helper go"));
  // extra.rs is a root file, so util sits directly under the crate rather than below extra.
  EXPECT_THAT(references_at(blocks_, "tools/extra.rs"), ElementsAre("my-tool util x", "my-tool core core"));
  // All three unreached files are listed, in byte order. z_last.rs.txt does not end in ".rs" and
  // is ignored.
  EXPECT_THAT(log.lines(), ElementsAre(" WARN 3 Rust files below src are in no module tree: orphan/gone.rs, "
                                       "orphan/lost.rs, orphan/more.rs"));
  // A fourth orphan takes the list past three, so the line names the first three and ends with
  // "…".
  dir_.write("src/orphan/next.rs", "\n");
  log.clear();
  scan();
  EXPECT_THAT(log.lines(), ElementsAre(" WARN 4 Rust files below src are in no module tree: orphan/gone.rs, "
                                       "orphan/lost.rs, orphan/more.rs, …"));
}

// A [lib] path outside src is the library's root; autobins = false leaves
// src/bin out (and says so).
TEST_F(ModuleScan, LibraryPathOutsideTheSourceDirectory) {
  dir_.write("Cargo.toml", "[workspace]\nmembers = [\"io\", \"quiet\"]\n");
  // The [lib] table names the library with underscores and points it at lib.rs in the crate
  // directory, with no src directory. build.rs there is in no target's tree, but no WARN names it.
  dir_.write("io/Cargo.toml", "[package]\nname = \"crates-io\"\n[lib]\nname = \"crates_io\"\npath = \"lib.rs\"\n");
  dir_.write("io/lib.rs", "mod wire;\npub use wire::Body;\n");
  dir_.write("io/wire.rs", "pub struct Body;\n");
  dir_.write("io/build.rs", "fn main() {}\n");
  // With autobins = false, src/bin/tool.rs is no target: it stays out of the outline and is named
  // as a file in no module tree.
  dir_.write("quiet/Cargo.toml", "[package]\nname = \"quiet\"\nautobins = false\n");
  dir_.write("quiet/src/lib.rs", "\n");
  dir_.write("quiet/src/bin/tool.rs", "fn main() {}\n");
  support::log::Capture log;
  // quiet's lib.rs holds a single newline and counts 0 lines, and the crate's own count is
  // expected as none.
  EXPECT_THAT(scan(), ElementsAre("crates-io io 3",               //
                                  "  lib io/lib.rs 2",            //
                                  "  wire io/wire.rs 1",          //
                                  "quiet quiet -",                //
                                  "  lib quiet/src/lib.rs 0"));
  // The package keeps its manifest name, crates-io, although the library is named crates_io, and
  // wire's Body is reached through lib.rs's re-export.
  EXPECT_THAT(references_at(blocks_, "io/lib.rs"), ElementsAre("crates-io wire Body"));
  EXPECT_THAT(log.lines(), ElementsAre(" WARN 1 Rust files below quiet/src are in no module tree: bin/tool.rs"));
}

// One spelling per crate: a path naming a workspace crate with "_" for its
// "-" carries the manifest's name, and re-exports are followed whichever
// spelling names the crate; an outside crate's item re-exported from a
// crate root stays the re-exporting crate's (its root file's, in the crate
// itself), outside crates asked for or not.
TEST_F(ModuleScan, CratesKeepTheirManifestSpellingAndReExportsLeadWhereTheItemIs) {
  dir_.write("Cargo.toml", "[workspace]\nmembers = [\"plugin\", \"plugin-core\", \"user\", \"stream\"]\n");
  // The plugin crate re-exports an item and a module from plugin-core, which itself re-exports
  // Serializer from its private ser module.
  crate("plugin", "nu-plugin");
  dir_.write("plugin/src/lib.rs", "pub use nu_plugin_core::{Serializer, codec};\n");
  crate("plugin-core", "nu-plugin-core");
  dir_.write("plugin-core/src/lib.rs", "mod ser;\npub mod codec;\npub use ser::Serializer;\n");
  dir_.write("plugin-core/src/ser.rs", "pub struct Serializer;\n");
  dir_.write("plugin-core/src/codec.rs", "pub struct Codec;\n");
  crate("user", "user");
  // user reaches both items through the plugin crate, and Serializer once more through
  // plugin-core's ser path. The two Serializer uses become one reference.
  dir_.write("user/src/lib.rs",
             "use nu_plugin::Serializer;\nuse nu_plugin::codec::Codec;\nuse nu_plugin_core::ser::Serializer;\n"
             "use nu_stream::Stream;\n");
  crate("stream", "nu-stream");
  // The stream crate re-exports an outside crate's Stream at its root, and its own Wrap from
  // wrappers.
  dir_.write("stream/src/lib.rs", "mod wrappers;\npub use futures_core::Stream;\npub use wrappers::Wrap;\n");
  dir_.write("stream/src/wrappers.rs", "use crate::Stream;\nuse crate::Wrap;\npub struct Wrap;\n");
  scan();
  // Package names carry the manifests' hyphens although the code writes underscores. Stream, which
  // comes from outside the workspace, stays the stream crate's item with no module path.
  EXPECT_THAT(references_at(blocks_, "user/src/lib.rs"),
              ElementsAre("nu-plugin-core ser Serializer", "nu-plugin-core codec Codec", "nu-stream - Stream"));
  // Inside the crate, crate::Stream is the root file's item (module lib), while crate::Wrap
  // follows the re-export to wrappers.
  EXPECT_THAT(references_at(blocks_, "stream/src/wrappers.rs"),
              ElementsAre("nu-stream lib Stream", "nu-stream wrappers Wrap"));
  ScanConfig external;
  external.include_external = true;
  // Including outside crates leaves these references as they were: the re-exported Stream still
  // counts as the root file's item.
  scan(external);
  EXPECT_THAT(references_at(blocks_, "stream/src/wrappers.rs"),
              ElementsAre("nu-stream lib Stream", "nu-stream wrappers Wrap"));
}

}  // namespace
}  // namespace quillbarrow::scanner::rust::module_scanner

namespace quillbarrow::scanner::rust::module_scanner {
namespace {

// A small workspace as a case of a table: its files, the references of
// some of them ("package module item"), and, when given, the outline of
// its first crate (blocks with their line counts) and the WARN lines.
struct Check {
  // One file's expected references, in order, as references_at renders them.
  std::string_view file;
  std::vector<std::string> references;
};
struct Case {
  // Printed with every failure of the case, so a failing table entry can be told apart.
  std::string_view what;
  // Paths relative to a fresh temporary directory, each with its contents.
  std::vector<std::pair<std::string_view, std::string>> files;
  std::vector<Check> checks;
  // Empty skips the outline check. When given, only the first crate of the result is drawn.
  std::vector<std::string> outline = {};
  // None skips the WARN check; an empty vector requires that no WARN line appears.
  std::optional<std::vector<std::string>> warnings = {};
  // The expected number of crates in the result, checked only when set.
  std::optional<std::size_t> crates = {};
};

// Each case gets its own temporary directory, so cases share no files, and the capture holds only
// the lines of this case's scan.
void check_case(const Case& c) {
  testkit::TempDir dir;
  for (const auto& [path, text] : c.files) dir.write(path, text);
  support::log::Capture log;
  ScanResult result = scan_rust_workspace(dir.path(), ScanConfig{});
  // A failed scan ends this case only; the caller's loop goes on with the next.
  ASSERT_TRUE(result.ok()) << c.what << ": " << result.error().message;
  if (!c.outline.empty()) {
    std::vector<std::string> out;
    // Only the first block of the result is drawn; the other crates are checked through their
    // references alone.
    outline(std::vector<BuildingBlock>(result->begin(), result->begin() + 1), "", out);
    EXPECT_THAT(out, ::testing::ElementsAreArray(c.outline)) << c.what;
  }
  if (c.crates) {
    EXPECT_EQ(result->size(), *c.crates) << c.what;
  }
  for (const Check& check : c.checks) {
    EXPECT_THAT(references_at(*result, check.file), ::testing::ElementsAreArray(check.references))
        << c.what << ": " << check.file;
  }
  if (c.warnings) {
    EXPECT_THAT(log.lines(), ::testing::ElementsAreArray(*c.warnings)) << c.what;
  }
}

// Small workspaces whose paths rustc resolves otherwise than a reading by
// names alone would: each file's references.
TEST(RustNameResolution, PathsMeanWhatRustcMakesOfThem) {
  // The last case shows the order in which names bind: a file's own items and uses first, then its
  // globs. In user.rs, Tool, Account, run, helper and even the private hidden come through use
  // super::*, which sees what models/mod.rs declares or imports. Shape comes through the other
  // crate's prelude glob. String, T and the closure f give nothing.
  const std::string members = "[workspace]\nmembers = [\"a\", \"b\", \"c\"]\n";
  // Each entry pairs a workspace where a reading by names alone goes astray with what rustc makes
  // of it. In the renamed-dependency case, a's key tui and c's workspace key view both stand for
  // package b. In the shadowing case, lib.rs declares mod dump, so dump::Local stays a's module,
  // while ::dump::Other, and the use inside dump.rs, reach the crate dump. In the private-use
  // case, other.rs's crate::grid::RowPiece lands in grid's mod file, which imports it privately.
  const Case cases[] = {
      {"a dependency renamed by its key, directly and through the workspace's table",
       {{"Cargo.toml", members + "[workspace.dependencies]\nview = { package = \"helix-tui\", path = \"b\" }\n"},
        {"a/Cargo.toml", "[package]\nname = \"helix-term\"\n[dependencies]\ntui = { package = \"helix-tui\", path = \"../b\" }\n"},
        {"a/src/lib.rs", "use tui::Terminal;\n"},
        {"b/Cargo.toml", "[package]\nname = \"helix-tui\"\n"},
        {"b/src/lib.rs", "pub struct Terminal;\n"},
        {"c/Cargo.toml", "[package]\nname = \"helix-view\"\n[dependencies]\nview = { workspace = true }\n"},
        {"c/src/lib.rs", "use view::Terminal;\n"}},
       {{"a/src/lib.rs", {"helix-tui - Terminal"}}, {"c/src/lib.rs", {"helix-tui - Terminal"}}}},
      {"a library named apart from its package",
       {{"Cargo.toml", members},
        {"a/Cargo.toml", "[package]\nname = \"ruff_db\"\n[dependencies]\nruff_annotate_snippets = { path = \"../b\" }\n"},
        {"a/src/lib.rs", "use annotate_snippets::Renderer;\n"},
        {"b/Cargo.toml", "[package]\nname = \"ruff_annotate_snippets\"\n[lib]\nname = \"annotate_snippets\"\n"},
        {"b/src/lib.rs", "pub struct Renderer;\n"}},
       {{"a/src/lib.rs", {"ruff_annotate_snippets - Renderer"}}}},
      {"a module declared where the path stands shadows a crate; elsewhere, and after ::, the crate",
       {{"Cargo.toml", members},
        {"a/Cargo.toml", "[package]\nname = \"index-scheduler\"\n[dependencies]\ndump = { path = \"../b\" }\n"},
        {"a/src/lib.rs", "mod dump;\nuse dump::Local;\nuse ::dump::Other;\n"},
        {"a/src/dump.rs", "use dump::KindDump;\npub struct Local;\n"},
        {"b/Cargo.toml", "[package]\nname = \"dump\"\n"},
        {"b/src/lib.rs", "pub struct KindDump;\npub struct Other;\n"}},
       {{"a/src/lib.rs", {"index-scheduler dump Local", "dump - Other"}}, {"a/src/dump.rs", {"dump - KindDump"}}}},
      {"a name another use brings in stands for that use's path",
       {{"Cargo.toml", members},
        {"a/Cargo.toml", "[package]\nname = \"app\"\n"},
        {"a/src/lib.rs", "mod net;\nmod wire;\n"},
        {"a/src/net.rs", "use super::wire;\nuse wire::Frame;\nuse std::fmt;\nuse fmt::Display;\n"},
        {"a/src/wire.rs", "pub struct Frame;\n"},
        {"b/Cargo.toml", "[package]\nname = \"wire\"\n"},
        {"b/src/lib.rs", "pub struct Frame;\n"}},
       {{"a/src/net.rs", {"app wire wire", "app wire Frame"}}}},
      {"an outside crate's item re-exported: the re-exporting crate's; a whole crate: a member, or the root",
       {{"Cargo.toml", members},
        {"a/Cargo.toml", "[package]\nname = \"helix-core\"\n"},
        {"a/src/lib.rs", "pub use ropey::Rope;\npub use anstream;\npub use uv_pep440;\npub mod syntax;\n"},
        {"a/src/syntax.rs", "pub use tree_house::highlighter::Highlight;\n"},
        {"b/Cargo.toml", "[package]\nname = \"uv-pep440\"\n"},
        {"b/src/lib.rs", "pub struct Version;\n"},
        {"c/Cargo.toml", "[package]\nname = \"helix-vcs\"\n"},
        {"c/src/lib.rs",
         "use helix_core::Rope;\nuse helix_core::anstream::eprintln;\nuse helix_core::uv_pep440::Version;\n"
         "use helix_core::syntax::Highlight;\n"}},
       {{"c/src/lib.rs", {"helix-core - Rope", "helix-core - anstream::eprintln", "uv-pep440 - Version",
                           "helix-core syntax Highlight"}}}},
      {"globs: another crate and its module by name, an enum by its module, the crate's own modules not",
       {{"Cargo.toml", members},
        {"a/Cargo.toml", "[package]\nname = \"helix-core\"\n"},
        {"a/src/lib.rs",
         "mod ops;\nuse helix_parsec::*;\npub(crate) use helix_parsec::parsers::*;\nuse crate::ops::Operation::*;\n"
         "use self::ops::*;\n"},
        {"a/src/ops.rs", "pub enum Operation { Retain }\n"},
        {"b/Cargo.toml", "[package]\nname = \"helix-parsec\"\n"},
        {"b/src/lib.rs", "pub mod parsers;\n"},
        {"b/src/parsers.rs", "pub fn seq() {}\n"}},
       {{"a/src/lib.rs", {"helix-parsec - *", "helix-parsec parsers *", "helix-core ops Operation"}}}},
      {"glob re-exports lead crate::Name to the one module declaring it",
       {{"Cargo.toml", members},
        {"a/Cargo.toml", "[package]\nname = \"uv-pypi-types\"\n"},
        {"a/src/lib.rs", "pub use direct_url::*;\npub use parsed_url::*;\npub use self::simple_json::*;\n"
                         "mod direct_url;\nmod parsed_url;\nmod simple_json;\n"},
        {"a/src/simple_json.rs", "use crate::{VerbatimParsedUrl};\npub struct Hashes;\npub struct Shared;\n"},
        {"a/src/parsed_url.rs", "use crate::{DirectUrl, Shared};\npub struct VerbatimParsedUrl;\n"},
        {"a/src/direct_url.rs", "use crate::Hashes;\npub struct DirectUrl;\npub(crate) struct Shared;\n"}},
       {{"a/src/simple_json.rs", {"uv-pypi-types parsed_url VerbatimParsedUrl"}},
        {"a/src/parsed_url.rs", {"uv-pypi-types direct_url DirectUrl", "uv-pypi-types lib Shared"}},
        {"a/src/direct_url.rs", {"uv-pypi-types simple_json Hashes"}}}},
      {"paths of expressions, types and impls beginning with a crate's name, a declared module aside",
       {{"Cargo.toml", members},
        {"a/Cargo.toml", "[package]\nname = \"uv-cache\"\n[dependencies]\nuv-dirs = { path = \"../b\" }\n"},
        {"a/src/lib.rs",
         "mod dump;\nstruct S;\nimpl uv_dirs::Hint for S {}\n"
         "pub fn f(_: Vec<uv_dirs::Dir>) { uv_dirs::user_dir(); dump::local(); uv_dirs::dir!(); }\n"},
        {"a/src/dump.rs", "pub fn local() {}\n"},
        {"b/Cargo.toml", "[package]\nname = \"uv-dirs\"\n"},
        {"b/src/lib.rs", "pub trait Hint {}\npub struct Dir;\npub fn user_dir() {}\n"},
        {"c/Cargo.toml", "[package]\nname = \"dump\"\n"},
        {"c/src/lib.rs", "pub fn local() {}\n"}},
       {{"a/src/lib.rs", {"uv-dirs - Hint", "uv-dirs - Dir", "uv-dirs - user_dir", "uv-cache dump local", "uv-dirs - dir"}}}},
      {"a path through a type ends its module part at the last module",
       {{"Cargo.toml", members},
        {"a/Cargo.toml", "[package]\nname = \"milli\"\n"},
        {"a/src/lib.rs", "pub mod error;\nfn f() { let _ = crate::error::InternalError::Closed; }\n"},
        {"a/src/error.rs", "pub enum InternalError { Closed }\n"},
        {"b/Cargo.toml", "[package]\nname = \"meilisearch\"\n"},
        {"b/src/lib.rs", "use milli::error::InternalError::Closed;\n"}},
       {{"a/src/lib.rs", {"milli error InternalError::Closed"}}, {"b/src/lib.rs", {"milli error InternalError::Closed"}}}},
      {"re-exports below the top level, and re-exports of re-exports, lead to the item",
       {{"Cargo.toml", members},
        {"a/Cargo.toml", "[package]\nname = \"app\"\n"},
        {"a/src/lib.rs", "pub mod search;\nmod user;\n"},
        {"a/src/search/mod.rs", "pub mod federated;\npub use federated::Proxy;\n"},
        {"a/src/search/federated.rs", "mod network;\npub use network::Proxy;\n"},
        {"a/src/search/federated/network.rs", "pub struct Proxy;\n"},
        {"a/src/user.rs", "use crate::search::Proxy;\nfn f() { super::search::federated::Proxy; }\n"}},
       {{"a/src/user.rs", {"app search::federated::network Proxy"}}}},
      {"a private use is seen from its module and the modules below it, never from outside",
       {{"Cargo.toml", members},
        {"a/Cargo.toml", "[package]\nname = \"app\"\n"},
        {"a/src/lib.rs", "mod grid;\nmod other;\nuse crate::grid::Cell;\n"},
        {"a/src/grid/mod.rs", "mod layouter;\nmod lines;\nuse self::layouter::RowPiece;\nuse crate::other::Cell;\n"
                              "use self::layouter::Line as Old;\nstruct Line;\nuse std::collections::HashMap;\n"},
        {"a/src/grid/layouter.rs", "pub struct RowPiece;\n"},
        {"a/src/grid/lines.rs", "use super::{RowPiece, Line, HashMap};\nmod inner { use super::super::Cell; }\n"},
        {"a/src/other.rs", "pub struct Cell;\nuse crate::grid::RowPiece;\n"}},
       {{"a/src/grid/lines.rs", {"app grid::layouter RowPiece", "app grid::mod Line", "app other Cell"}},
        {"a/src/lib.rs", {"app grid::mod Cell"}},
        {"a/src/other.rs", {"app grid::mod RowPiece"}}}},
      {"a private use of the crate root's item or of a module by {self} leads there",
       {{"Cargo.toml", members},
        {"a/Cargo.toml", "[package]\nname = \"app\"\n"},
        {"a/src/lib.rs", "mod a;\nmod b;\npub struct Root;\n"},
        {"a/src/a/mod.rs", "mod c;\nuse crate::Root;\nuse crate::{b::{self}};\n"},
        {"a/src/a/c.rs", "use super::{Root, b};\n"},
        {"a/src/b.rs", "pub struct Thing;\n"}},
       {{"a/src/a/c.rs", {"app lib Root", "app b b"}}}},
      {"a use among a macro's item tokens is a use, and re-exports as one; one in a function body's macro is not read",
       {{"Cargo.toml", members},
        {"a/Cargo.toml", "[package]\nname = \"app\"\n"},
        {"a/src/lib.rs", "mod rt;\nmod a;\nmod user;\n"},
        {"a/src/a.rs", "pub struct B;\npub struct D;\npub struct F;\n"},
        {"a/src/rt.rs",
         "cfg_rt! {\n    use crate::a::{B, D as E};\n    cfg_if! { if #[cfg(x)] { pub(crate) use crate::a::F; } }\n}\n"
         "fn f() { quote! { use crate::a::G; } }\n"},
        {"a/src/user.rs", "use crate::rt::F;\nmod inner { use super::super::rt::B; }\n"}},
       {{"a/src/rt.rs", {"app a B", "app a D", "app a F"}}, {"a/src/user.rs", {"app a F", "app rt B"}}}},
      {"an item of the crate root is the root file's, a module named so is the module",
       {{"Cargo.toml", members},
        {"a/Cargo.toml", "[package]\nname = \"app\"\n"},
        {"a/src/lib.rs", "mod a;\nmod b;\npub fn f() { crate::a::g(); }\n"},
        {"a/src/a.rs", "use crate::f;\nuse crate::b;\npub fn g() { f(); }\n"},
        {"a/src/b.rs", "pub fn h() {}\n"}},
       {{"a/src/a.rs", {"app lib f", "app b b"}}}},
      {"crate:: in main.rs's tree is main.rs, the library is reached by its name",
       {{"Cargo.toml", members},
        {"a/Cargo.toml", "[package]\nname = \"app\"\n"},
        {"a/src/lib.rs", "pub mod models;\npub use models::User;\n"},
        {"a/src/models.rs", "pub struct User;\n"},
        {"a/src/main.rs", "mod cli;\nuse app::User as Stored;\npub struct User;\n"},
        {"a/src/cli.rs", "use crate::User;\n"}},
       {{"a/src/main.rs", {"app models User"}}, {"a/src/cli.rs", {"app main User"}}}},
      {"paths of fields, parameters, impls, aliases, generic arguments, casts, patterns and crate:: among tokens, "
       "one per item",
       {{"Cargo.toml", members},
        {"a/Cargo.toml", "[package]\nname = \"app\"\n"},
        {"a/src/lib.rs", "mod t;\nmod u;\n#[command(about = crate::t::ABOUT)]\nstruct C;\n"
                         "fn f() { println!(\"{}\", crate::t::SHOWN); vec![self::t::MACROS]; }\n"},
        {"a/src/t.rs", "pub struct T1;\npub struct T2;\npub struct T3;\npub trait Tr {}\npub enum E { A }\n"
                       "pub type N = u8;\n"},
        {"a/src/u.rs",
         "pub struct U1(pub crate::t::T1);\nfn u3(_x: super::t::T3) {}\nstruct U11;\nimpl super::t::Tr for U11 {}\n"
         "type A = Vec<crate::t::T2>;\nfn g<T: crate::t::Tr>(v: crate::t::E) -> Box<dyn crate::t::Tr> {\n"
         "    let _ = 1 as crate::t::N;\n    match v { crate::t::E::A => {} }\n    todo!()\n}\n"}},
       {{"a/src/u.rs", {"app t T1", "app t T3", "app t Tr", "app t T2", "app t E", "app t N", "app t E::A"}},
        {"a/src/lib.rs", {"app t ABOUT", "app t SHOWN"}}}},
      {"an expression through a declared or imported module binds there, also through use super::*; one through "
       "std, or through the old name of a renamed use, is none",
       {{"Cargo.toml", members},
        {"a/Cargo.toml", "[package]\nname = \"mdbook\"\n"},
        {"a/src/main.rs",
         "mod cmd;\nuse std::fs;\nuse crate::cmd::init as setup;\n"
         "fn main() { cmd::build::execute(); fs::write(); init::execute(); setup::prepare(); }\n"
         "pub fn get_book_dir() {}\n"},
        {"a/src/cmd/mod.rs", "pub mod build;\npub mod init;\n"},
        {"a/src/cmd/init.rs",
         "use super::build;\nmod local { pub fn run() {} }\npub fn execute() { build::execute(); }\n"
         "mod tests {\n    use super::*;\n    fn t() { build::check(); local::run(); }\n}\n"},
        {"a/src/cmd/build.rs", "use crate::get_book_dir;\npub fn execute() {}\n"}},
       {{"a/src/main.rs", {"mdbook cmd::init init", "mdbook cmd::build execute", "mdbook cmd::init prepare"}},
        {"a/src/cmd/init.rs",
         {"mdbook cmd::build build", "mdbook cmd::build execute", "mdbook cmd::build check", "mdbook cmd::init local::run"}},
        {"a/src/cmd/build.rs", {"mdbook main get_book_dir"}}}},
      {"a use of another crate's module binds to that module",
       {{"Cargo.toml", members},
        {"a/Cargo.toml", "[package]\nname = \"mdbook-driver\"\n[dependencies]\nmdbook-core = { path = \"../b\" }\n"},
        {"a/src/lib.rs", "use mdbook_core::utils::fs;\nuse mdbook_core::config;\nuse mdbook_core::utils;\n"},
        {"b/Cargo.toml", "[package]\nname = \"mdbook-core\"\n"},
        {"b/src/lib.rs", "pub mod config;\npub mod utils;\n"},
        {"b/src/config.rs", "pub struct Config;\n"},
        {"b/src/utils/mod.rs", "pub mod fs;\n"},
        {"b/src/utils/fs.rs", "pub fn write() {}\n"}},
       {{"a/src/lib.rs", {"mdbook-core utils::fs fs", "mdbook-core config config", "mdbook-core utils::mod utils"}}}},
      {"re-exports across crates: a glob in a module, renames, {self as …}; pub(crate) ones seen from the crate alone",
       {{"Cargo.toml", "[workspace]\nmembers = [\"a\", \"b\", \"c\", \"d\"]\n"},
        {"c/Cargo.toml", "[package]\nname = \"sqlx-core\"\n"},
        {"c/src/lib.rs", "pub mod error;\npub use error::Error as Renamed;\n"},
        {"c/src/error.rs", "pub enum Error {}\nmod kinds;\npub use kinds::Kind;\n"},
        {"c/src/error/kinds.rs", "pub struct Kind;\n"},
        {"a/Cargo.toml", "[package]\nname = \"sqlx-mysql\"\n[dependencies]\nsqlx-core = { path = \"../c\" }\n"},
        {"a/src/lib.rs", "mod error;\nmod protocol;\npub(crate) use protocol::Hidden;\npub struct Thing;\n"},
        {"a/src/error.rs", "pub(crate) use sqlx_core::error::*;\nuse crate::protocol::Hidden;\n"},
        {"a/src/protocol.rs", "use crate::error::Error;\nuse crate::Hidden;\nuse crate::error::Kind;\npub struct Hidden;\n"},
        {"d/Cargo.toml", "[package]\nname = \"sqlx\"\n[dependencies]\nsqlx-mysql = { path = \"../a\" }\n"},
        {"d/src/lib.rs", "pub use sqlx_mysql::{self as mysql};\n"},
        {"b/Cargo.toml",
         "[package]\nname = \"web\"\n[dependencies]\nsqlx-mysql = { path = \"../a\" }\n"
         "sqlx-core = { path = \"../c\" }\nsqlx = { path = \"../d\" }\n"},
        {"b/src/lib.rs", "use sqlx_mysql::Hidden;\nuse sqlx_core::Renamed;\nuse sqlx::mysql::Thing;\n"}},
       {{"a/src/protocol.rs", {"sqlx-core error Error", "sqlx-mysql protocol Hidden", "sqlx-core error::kinds Kind"}},
        {"b/src/lib.rs", {"sqlx-core error Error", "sqlx-mysql - Thing"}}}},
      {"extern crate self as …: the crate's own name in the library and in its binary",
       {{"Cargo.toml", members},
        {"a/Cargo.toml", "[package]\nname = \"my-crate\"\n"},
        {"a/src/lib.rs", "extern crate self as my_crate;\npub mod config;\nuse my_crate::config::Cfg;\n"},
        {"a/src/config.rs", "pub struct Cfg;\n"},
        {"a/src/main.rs", "use my_crate::config::Cfg;\nfn main() {}\n"}},
       {{"a/src/lib.rs", {"my-crate config Cfg"}}, {"a/src/main.rs", {"my-crate config Cfg"}}}},
      {"quote!, stringify! and #[cfg(doc)] are never resolved; self:: and super:: in an unknown macro's braces "
       "are the macro's",
       {{"Cargo.toml", members},
        {"a/Cargo.toml",
         "[package]\nname = \"migrations_macros\"\n[dependencies]\ndiesel_migrations = { path = \"../b\" }\n"},
        {"a/src/lib.rs",
         "mod schema;\nmod sql_types;\nmacro_rules! items { ($($i:item)*) => { $($i)* } }\n"
         "fn f() {\n    quote! { diesel_migrations::Embedded::new() };\n"
         "    stringify!(diesel_migrations::Thing::new());\n    diesel_migrations::run();\n}\n"
         "#[cfg(doc)]\nuse crate::sql_types::Hidden;\n#[cfg(all(doc, unix))]\nfn g() { crate::sql_types::Other; }\n"},
        {"a/src/schema.rs",
         "diesel::table! {\n    use super::sql_types::Language;\n    use crate::sql_types::Kept;\n    posts (id) {}\n}\n"
         "items! { use super::sql_types::Passed; }\n"},
        {"a/src/sql_types.rs", "pub struct Language;\npub struct Kept;\npub struct Passed;\n"},
        {"b/Cargo.toml", "[package]\nname = \"diesel_migrations\"\n"},
        {"b/src/lib.rs", "pub fn run() {}\n"}},
       {{"a/src/lib.rs", {"diesel_migrations - run"}},
        {"a/src/schema.rs", {"migrations_macros sql_types Kept", "migrations_macros sql_types Passed"}}}},
      {"pub(super) and pub(in …) re-exports are followed from inside the module they open to alone",
       {{"Cargo.toml", members},
        {"a/Cargo.toml", "[package]\nname = \"app\"\n"},
        {"a/src/lib.rs", "pub mod net;\nmod other;\n"},
        {"a/src/net/mod.rs", "pub mod wire;\nuse self::wire::{Frame, Header};\n"},
        {"a/src/net/wire.rs", "mod frame;\npub(super) use self::frame::Frame;\npub(in crate::net) use frame::Header;\n"},
        {"a/src/net/wire/frame.rs", "pub struct Frame;\npub struct Header;\n"},
        {"a/src/other.rs", "use crate::net::wire::Frame;\nfn f() -> crate::net::wire::Header { todo!() }\n"}},
       {{"a/src/net/mod.rs", {"app net::wire::frame Frame", "app net::wire::frame Header"}},
        {"a/src/other.rs", {}}}},
      {"a #[path] file's re-exports are its module's, under the name its declaration gives it",
       {{"Cargo.toml", members},
        {"a/Cargo.toml", "[package]\nname = \"app\"\n"},
        {"a/src/lib.rs", "mod kinds;\nmod user;\n#[path = \"custom.rs\"]\npub mod other;\n"},
        {"a/src/kinds.rs", "pub struct Thing;\n"},
        {"a/src/custom.rs", "pub use crate::kinds::Thing;\n"},
        {"a/src/user.rs", "use crate::other::Thing;\n"}},
       {{"a/src/user.rs", {"app kinds Thing"}}}},
      {"names written alone or first in a path bind through the file's glob imports after its own items and uses: "
       "what the globbed module declares, re-exports or imports privately, and its modules; locals, generics and "
       "the prelude are none",
       {{"Cargo.toml", "[workspace]\nmembers = [\"a\", \"c\"]\n"},
        {"c/Cargo.toml", "[package]\nname = \"shapes\"\n"},
        {"c/src/lib.rs", "pub mod prelude;\npub mod kinds;\n"},
        {"c/src/prelude.rs", "pub use crate::kinds::Shape;\n"},
        {"c/src/kinds.rs", "pub struct Shape;\n"},
        {"a/Cargo.toml", "[package]\nname = \"app\"\n[dependencies]\nshapes = { path = \"../c\" }\n"},
        {"a/src/lib.rs", "pub mod models;\npub mod util;\nmod other;\n"},
        {"a/src/other.rs", "use crate::models::*;\nfn o() { hidden(); }\n"},
        {"a/src/util.rs", "pub struct Tool;\npub struct Kept;\npub fn helper() {}\n"},
        {"a/src/models/mod.rs",
         "mod user;\nmod roles;\nuse crate::util::{helper, Tool};\npub struct Account;\npub fn run() {}\nfn hidden() {}\n"},
        {"a/src/models/roles.rs", "pub fn check() {}\n"},
        {"a/src/models/user.rs",
         "use super::*;\nuse shapes::prelude::*;\nuse crate::util::Kept;\nstruct Own;\n"
         "fn f<T>(x: Shape, t: T, o: Own) -> Kept {\n    let a = Tool::new();\n    let b = Account { };\n"
         "    let s = String::new();\n    let f = || 1;\n    f();\n    run();\n    helper();\n    roles::check();\n    hidden();\n"
         "    todo!()\n}\n"
         "#[cfg(test)]\nmod tests { use super::*; fn t() -> Option<Missing> { Tool::new() } }\n"}},
       {{"a/src/models/user.rs",
         {"shapes prelude *", "app util Kept", "app models::roles check", "shapes kinds Shape", "app util Tool",
          "app models::mod Account", "app models::mod run", "app util helper", "app models::mod hidden"}},
        {"a/src/other.rs", {}}}},
  };
  // Cases run one after another; a failing one reports its what string and the rest still run.
  for (const Case& c : cases) check_case(c);
}

// What Cargo builds is what the model holds: a wildcard member below an
// "exclude" entry is no crate, a file below src that no target's module
// tree reaches is left out with the WARN.
TEST(RustNameResolution, CratesAndFilesAreThoseCargoBuilds) {
  testkit::TempDir dir;
  dir.write("Cargo.toml", "[workspace]\nmembers = [\"crates/*\"]\nexclude = [\"crates/trampoline\"]\n");
  dir.write("crates/app/Cargo.toml", "[package]\nname = \"app\"\n");
  dir.write("crates/app/src/lib.rs", "mod net;\n");
  dir.write("crates/app/src/net.rs", "\n");
  // Declared by neither lib.rs nor the binary: the one file the WARN names.
  dir.write("crates/app/src/undeclared.rs", "pub fn x() {}\n");
  // The binary reaches reached.rs through #[path], so that top-level file is in a module tree
  // although lib.rs never declares it.
  dir.write("crates/app/src/bin/tool.rs", "#[path = \"../reached.rs\"]\nmod reached;\nfn main() {}\n");
  dir.write("crates/app/src/reached.rs", "\n");
  dir.write("crates/trampoline/Cargo.toml", "[package]\nname = \"trampoline\"\n");
  dir.write("crates/trampoline/src/lib.rs", "\n");
  support::log::Capture log;
  ScanResult result = scan_rust_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(result.ok());
  std::vector<std::string> out;
  outline(*result, "", out);
  // app's 4 is lib 1 + net 0 + reached 0 + bin 3. net.rs and reached.rs hold a single newline and
  // count 0 lines, and reached appears among the crate's top-level modules.
  EXPECT_THAT(out, ElementsAre("app crates/app 4", "  lib crates/app/src/lib.rs 1", "  net crates/app/src/net.rs 0",
                               "  reached crates/app/src/reached.rs 0", "  bin crates/app/src/bin 3",
                               "    tool crates/app/src/bin/tool.rs 3"));
  EXPECT_THAT(log.lines(), ElementsAre(" WARN 1 Rust files below crates/app/src are in no module tree: undeclared.rs"));
}

// The module files and crates rustc and Cargo build, each workspace as a
// case.
TEST(RustNameResolution, ModulesAndCratesAsRustcAndCargoBuildThem) {
  // In the #[path] case, a path into test_data inside the package is scanned, while one leading
  // into another member is skipped with a WARN naming that path relative to the root. In the last
  // case, a manifest below a member with a [workspace] of its own starts a separate workspace, so
  // only syntax is a crate. The shared dependency pointing at missing is never read, since no WARN
  // is expected.
  const std::string members = "[workspace]\nmembers = [\"a\", \"b\"]\n";
  // In the cfg_if! case, the declarations in both arms are followed, and cfg_select!'s inline sys
  // module gives a directory block holding deep: lib.rs's 12 lines plus three one-line files make
  // 15. In the attributes case, only paths starting with memory give references, and no reference
  // names cache or the method call v.memory.
  const std::string one = "[workspace]\nmembers = [\"a\"]\n";
  // In the inline-module case, mod add inside lib.rs's mod handlers names a/src/handlers/add.rs,
  // and handlers gets a block for its directory. lib.rs counts 5, handlers 4 (add 2 + sub 2) and
  // net 7 (5 own lines + 2), so the crate's 16 is 5 + 4 + 7. The #[path] in net.rs's inline module
  // inner is taken from net/inner, reaching custom.rs.
  const Case cases[] = {
      {.what = "declarations inside inline modules name files below the modules' directories",
       .files = {{"Cargo.toml", one},
                 {"a/Cargo.toml", "[package]\nname = \"ide\"\n"},
                 {"a/src/lib.rs", "mod handlers {\n    pub(crate) mod add;\n    mod sub;\n}\nmod net;\n"},
                 {"a/src/handlers/add.rs", "use crate::handlers::sub::S;\npub struct A;\n"},
                 {"a/src/handlers/sub.rs", "use super::add::A;\npub struct S;\n"},
                 {"a/src/net.rs", "mod inner {\n    mod deep;\n    #[path = \"custom.rs\"]\n    mod other;\n}\n"},
                 {"a/src/net/inner/deep.rs", "pub fn f() {}\n"},
                 {"a/src/net/inner/custom.rs", "pub fn g() {}\n"}},
       .checks = {{"a/src/handlers/add.rs", {"ide handlers::sub S"}}, {"a/src/handlers/sub.rs", {"ide handlers::add A"}}},
       .outline = {"ide a 16", "  lib a/src/lib.rs 5", "  handlers a/src/handlers 4", "    add a/src/handlers/add.rs 2",
                   "    sub a/src/handlers/sub.rs 2", "  net a/src/net.rs 7", "    inner a/src/net/inner 2",
                   "      deep a/src/net/inner/deep.rs 1", "      other a/src/net/inner/custom.rs 1"},
       .warnings = std::vector<std::string>{}},
      {.what = "declarations in macro bodies at any depth: cfg_if! and cfg_select! arms, nested invocations",
       .files = {{"Cargo.toml", one},
                 {"a/Cargo.toml", "[package]\nname = \"fiber\"\n"},
                 {"a/src/lib.rs",
                  "cfg_if::cfg_if! {\n    if #[cfg(unix)] {\n        mod unix;\n        use unix as imp;\n    } else {\n"
                  "        mod windows;\n    }\n}\ncfg_select! {\n    unix => { mod sys { mod deep; } }\n    _ => {}\n}\n"},
                 {"a/src/unix.rs", "pub fn f() {}\n"},
                 {"a/src/windows.rs", "pub fn f() {}\n"},
                 {"a/src/sys/deep.rs", "pub fn f() {}\n"}},
       .checks = {},
       .outline = {"fiber a 15", "  lib a/src/lib.rs 12", "  sys a/src/sys 1", "    deep a/src/sys/deep.rs 1",
                   "  unix a/src/unix.rs 1", "  windows a/src/windows.rs 1"},
       .warnings = std::vector<std::string>{}},
      {.what = "extern crate … as: a name of that crate, also through crate::",
       .files = {{"Cargo.toml", members},
                 {"a/Cargo.toml",
                  "[package]\nname = \"cranelift-bforest\"\n[dependencies]\ncranelift-entity = { path = \"../b\" }\n"},
                 {"a/src/lib.rs", "extern crate cranelift_entity as entity;\nmod map;\n"},
                 {"a/src/map.rs", "use crate::entity::PrimaryMap;\nuse entity::EntityRef;\n"},
                 {"b/Cargo.toml", "[package]\nname = \"cranelift-entity\"\n"},
                 {"b/src/lib.rs", "pub struct PrimaryMap;\npub trait EntityRef {}\n"}},
       .checks = {{"a/src/lib.rs", {"cranelift-entity - cranelift-entity"}},
                  {"a/src/map.rs", {"cranelift-entity - PrimaryMap", "cranelift-entity - EntityRef"}}}},
      {.what = "paths in attributes, derives, attribute-macro names and macro tokens; other tokens left alone, and "
               "so are those naming a crate the crate's code does not name",
       .files = {{"Cargo.toml", "[workspace]\nmembers = [\"a\", \"b\", \"c\"]\n"},
                 {"c/Cargo.toml", "[package]\nname = \"cache\"\n"},
                 {"c/src/lib.rs", "pub struct Key;\n"},
                 {"a/Cargo.toml", "[package]\nname = \"ruff-db\"\n[dependencies]\nmemory = { path = \"../b\" }\n"},
                 {"a/src/lib.rs",
                  "#[derive(memory::Size)]\nstruct A;\n#[cfg_attr(feature = \"x\", derive(Debug, memory::Hash))]\n"
                  "struct B;\n#[memory::tracked(x = 1)]\nfn c() {}\n#[cache::cached]\nfn c2() {}\n"
                  "#[salsa::input(heap_size=memory::heap_size)]\nstruct D;\n"
                  "fn e(v: u8) {\n    let _ = vec![memory::ONE];\n    println!(\"{} {}\", memory::TWO, v.memory::<u8>());\n"
                  "    other::memory::no();\n    quote::quote! { cache::Key };\n}\n"},
                 {"b/Cargo.toml", "[package]\nname = \"memory\"\n"},
                 {"b/src/lib.rs", "pub fn heap_size() {}\n"}},
       .checks = {{"a/src/lib.rs", {"memory - Size", "memory - Hash", "memory - tracked", "memory - heap_size",
                                    "memory - ONE", "memory - TWO"}}}},
      {.what = "an expression path through a crate root's re-export lands where the use would",
       .files = {{"Cargo.toml", members},
                 {"a/Cargo.toml", "[package]\nname = \"rust-analyzer\"\n[dependencies]\nhir = { path = \"../b\" }\n"},
                 {"a/src/lib.rs", "use hir::PrefixKind;\nfn f() { let _ = hir::PrefixKind::ByCrate; }\n"},
                 {"b/Cargo.toml", "[package]\nname = \"hir\"\n"},
                 {"b/src/lib.rs", "pub use kinds::PrefixKind;\nmod kinds;\n"},
                 {"b/src/kinds.rs", "pub enum PrefixKind { ByCrate }\n"}},
       .checks = {{"a/src/lib.rs", {"hir kinds PrefixKind", "hir kinds PrefixKind::ByCrate"}}}},
      {.what = "#[path] anywhere inside the package; outside it a WARN",
       .files = {{"Cargo.toml", members},
                 {"a/Cargo.toml", "[package]\nname = \"parser\"\n"},
                 {"a/src/lib.rs",
                  "#[path = \"../test_data/runner.rs\"]\nmod runner;\n#[path = \"../../b/src/lib.rs\"]\nmod elsewhere;\n"},
                 {"a/test_data/runner.rs", "pub struct Case;\npub fn f() { let _ = crate::runner::Case; }\n"},
                 {"b/Cargo.toml", "[package]\nname = \"other\"\n"},
                 {"b/src/lib.rs", "\n"}},
       .checks = {{"a/test_data/runner.rs", {"parser runner Case"}}},
       .outline = {"parser a 6", "  lib a/src/lib.rs 4", "  runner a/test_data/runner.rs 2"},
       .warnings = std::vector<std::string>{" WARN Skipping b/src/lib.rs: outside the package directory"}},
      {.what = "a nested [workspace] is a workspace of its own; unused shared dependencies are not read",
       .files = {{"Cargo.toml",
                  "[workspace]\nmembers = [\"crates/*\"]\n[workspace.dependencies]\ngone = { path = \"missing\" }\n"
                  "syntax = { path = \"crates/syntax\" }\n"},
                 {"crates/syntax/Cargo.toml", "[package]\nname = \"syntax\"\n"},
                 {"crates/syntax/src/lib.rs", "\n"},
                 {"crates/syntax/fuzz/Cargo.toml",
                  "[package]\nname = \"syntax-fuzz\"\n[workspace]\nmembers = [\".\"]\n"},
                 {"crates/syntax/fuzz/inner/Cargo.toml", "[package]\nname = \"fuzz-inner\"\n"},
                 {"crates/syntax/fuzz/src/lib.rs", "\n"}},
       .checks = {},
       .outline = {"syntax crates/syntax -", "  lib crates/syntax/src/lib.rs 0"},
       .warnings = std::vector<std::string>{},
       .crates = 1},
  };
  // Each case runs in its own directory, so the nested workspace case cannot affect the others.
  for (const Case& c : cases) check_case(c);
}

}  // namespace
}  // namespace quillbarrow::scanner::rust::module_scanner
