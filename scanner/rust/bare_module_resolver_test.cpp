/*
 * Checks the first two fix-ups on a small crate. Each case puts one reference in lib, runs
 * resolve_bare_module_imports and checks the result, then runs the mod.rs pass and checks again.
 * It also checks that the crate's own manifest dependency never changes. Expected texts read
 * "package module item", with "-" for no module path. A second test checks the path sets the two
 * passes collect.
 */
#include "scanner/rust/bare_module_resolver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scanner/rust/mod_refs_resolver.h"
#include "testkit/blocks.h"

namespace quillbarrow::scanner::rust::bare_module_resolver {
namespace {

using core::BuildingBlock;
using core::BuildingBlockKind;
using core::DependencyReference;
using core::Language;

// A Rust Module block with the given children.
BuildingBlock module(std::string name, std::vector<BuildingBlock> children = {}) {
  BuildingBlock block(std::move(name), BuildingBlockKind::Module, Language::Rust);
  block.children = std::move(children);
  return block;
}

// Crate my-crate: config.rs; net/mod.rs declaring wire; store/mod.rs
// declaring nothing; lib.rs holding the references under test.
BuildingBlock my_crate(std::vector<DependencyReference> references) {
  BuildingBlock crate("my-crate", BuildingBlockKind::Package, Language::Rust);
  // Its item config names a module, yet as a manifest dependency of the crate block it must stay
  // untouched.
  crate.dependencies.push_back(DependencyReference::external("config", "config"));
  BuildingBlock lib = module("lib");
  lib.dependencies = std::move(references);
  crate.children.push_back(std::move(lib));
  crate.children.push_back(module("config"));
  // net has a mod child and another child, so it counts as a mod.rs module with submodules. store,
  // with only mod, does not.
  crate.children.push_back(module("net", {module("mod"), module("wire")}));
  crate.children.push_back(module("store", {module("mod")}));
  return crate;
}

TEST(ModulePathFixUps, BareModuleImportsArePromotedThenPointedAtModRsContent) {
  struct Case {
    DependencyReference reference;
    std::string after_first, after_both;
  };
  // Both my-crate and my_crate match the crate. Config names no module, and other is no scanned
  // crate, so both stay as they are. net becomes net::mod only in the second pass. store keeps its
  // path because its mod.rs declares nothing.
  const Case cases[] = {
      {DependencyReference("my_crate", std::nullopt, "config"), "my_crate config config", "my_crate config config"},
      {DependencyReference("my-crate", std::nullopt, "config"), "my-crate config config", "my-crate config config"},
      {DependencyReference("my_crate", std::nullopt, "Config"), "my_crate - Config", "my_crate - Config"},
      {DependencyReference("my_crate", std::nullopt, "net::wire"), "my_crate net::wire net::wire",
       "my_crate net::wire net::wire"},
      {DependencyReference("other", std::nullopt, "config"), "other - config", "other - config"},
      {DependencyReference("my_crate", std::nullopt, "net"), "my_crate net net", "my_crate net::mod net"},
      {DependencyReference("my-crate", std::string("net"), "Conn"), "my-crate net Conn", "my-crate net::mod Conn"},
      {DependencyReference("my_crate", std::string("net::wire"), "send"), "my_crate net::wire send",
       "my_crate net::wire send"},
      {DependencyReference("my_crate", std::string("store"), "Db"), "my_crate store Db", "my_crate store Db"},
      {DependencyReference("other", std::string("net"), "Conn"), "other net Conn", "other net Conn"},
  };
  for (const Case& c : cases) {
    std::vector<BuildingBlock> crates{my_crate({c.reference})};
    resolve_bare_module_imports(crates);
    // The failing case is named by its input reference.
    EXPECT_EQ(testkit::describe(crates[0].children[0].dependencies[0]), c.after_first) << testkit::describe(c.reference);
    ASSERT_TRUE(mod_refs_resolver::fix_mod_rs_module_paths(crates).ok());
    EXPECT_EQ(testkit::describe(crates[0].children[0].dependencies[0]), c.after_both) << testkit::describe(c.reference);
    EXPECT_EQ(testkit::describe(crates[0].dependencies[0]), "config - config");  // the manifest's own
  }
}

TEST(ModulePathFixUps, PathSetsCoverEveryLevel) {
  const std::vector<BuildingBlock> blocks = my_crate({}).children;
  ModulePathSet paths;
  collect_module_paths(blocks, std::nullopt, paths);
  // Every level counts, mod children included.
  EXPECT_THAT(paths, ::testing::UnorderedElementsAre("lib", "config", "net", "net::mod", "net::wire", "store",
                                                     "store::mod"));
  mod_refs_resolver::ModulePathSet mod_rs;
  // With prefix app only net qualifies, written with the prefix.
  mod_refs_resolver::collect_mod_rs_modules_recursive(blocks, std::string("app"), mod_rs);
  EXPECT_THAT(mod_rs, ::testing::UnorderedElementsAre("app::net"));
}

}  // namespace
}  // namespace quillbarrow::scanner::rust::bare_module_resolver
