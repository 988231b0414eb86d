/*
 * Tests for the re-export maps, driven through the header's public functions on small Rust
 * snippets parsed in memory and on a temporary workspace on disk. The entry tests feed one file to
 * insert_re_exports and read back the item and module maps; the lookup tests fill maps by hand and
 * check how paths are rewritten through them. The use-tree test checks path flattening and glob
 * extraction, and the workspace test checks which files are walked, how their keys are formed, and
 * how the per-file maps are merged.
 */
#include "scanner/rust/re_exports.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scanner/block_names.h"
#include "scanner/rust/source_tree.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::rust::module_scanner {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Turns a missing entry into the text "none", so that a present entry and an absent one can both
// be compared as plain strings in the case tables.
std::string value_or_none(const ReExportMap& map, std::string_view key, std::string_view name) {
  const std::string* value = map.find(key, name);
  return value != nullptr ? *value : "none";
}

// The maps one file of crate app gives under its module key.
ReExportMaps maps_of(std::string_view source, std::string_view module_key = "app::lib") {
  ReExportMaps maps;
  // The snippet is parsed as if it were a file named test.rs of crate app; default CrateNames and
  // private uses are on, so private uses land only in private_items.
  insert_re_exports(read_source(source, "test.rs"), "app", module_key, maps);
  return maps;
}

// A use item written with any visibility re-exports; a private one does not.
TEST(ReExportEntries, UsesWithAVisibilityAreReExports) {
  // One snippet and one name per case, with the value expected in each of the two maps.
  struct Case {
    std::string_view source;
    std::string_view name;
    std::string_view item;    // value in the item map, or "none"
    std::string_view module;  // value in the module map, or "none"
    // The item map is the one of re-exports seen from the crate alone.
    bool crate_only = false;
  };
  // The cases show these rules: pub(crate) goes to crate_items and not to items; a lower-case name
  // also enters the module map, é included and É not; a rename keeps only the new name, whose item
  // value is the module, a NUL byte, then the old name; a later re-export of a name replaces an
  // earlier one; a public inline module holding globs enters the module map with its first glob's
  // path.
  const Case cases[] = {
      {"pub use a::B;", "B", "app::a", "none"},
      {"pub(crate) use a::B;", "B", "app::a", "none", true},
      {"pub(crate) use a::B;", "B", "none", "none"},
      {"pub(super) use a::{B, c};", "c", "app::a", "app::a::c", true},
      {"pub(in crate::x) use a::B;", "B", "app::a", "none", true},
      {"pub use a::b;", "b", "app::a", "app::a::b"},
      // A renamed item is known by its new name, and keeps the old one.
      {"pub use a::b as c;", "b", "none", "none"},
      {"pub use a::b as c;", "c", std::string_view("app::a\0b", 8), "app::a::b"},
      {"pub use a::{self as d};", "d", "none", "app::a"},
      {"pub use a::é;", "é", "app::a", "app::a::é"},  // lower case beyond ASCII
      {"pub use a::Éa;", "Éa", "app::a", "none"},
      {"pub use util;", "util", "app::util", "app::util"},
      {"pub use self::models::User;", "User", "app::models", "none"},
      {"pub use super::super::x::Y;", "Y", "app::x", "none"},
      {"pub use crate::subcrate::X;", "X", "app::subcrate", "none"},
      {"pub use extlib::de::Thing;", "Thing", "app::extlib::de", "none"},
      {"pub use app::models::User;", "User", "app::models", "none"},
      {"pub use a::User;\npub use b::User;", "User", "app::b", "none"},
      {"pub mod prelude { pub use crate::x::*; }", "prelude", "none", "app::x"},
      {"pub mod prelude { pub use a::{x, b::*, c::*}; }", "prelude", "none", "app::a::b"},
  };
  // The modules the sources name are the crate's own.
  const std::string declared = "mod a;\nmod b;\nmod util;\nmod extlib;\nmod models;\n";
  // The declared modules are prepended because a crate root's re-export from a module it does not
  // declare counts as an outside crate and would be dropped.
  for (const Case& c : cases) {
    const ReExportMaps maps = maps_of(declared + std::string(c.source));
    EXPECT_EQ(value_or_none(c.crate_only ? maps.crate_items : maps.items, "app::lib", c.name), c.item) << c.source;
    EXPECT_EQ(value_or_none(maps.modules, "app::lib", c.name), c.module) << c.source;
  }
  // None of these reaches the item or module map: private uses, a top-level glob, a plain
  // re-export inside an inline module, a glob in a private inline module, and a use inside a
  // function body.
  for (std::string_view nothing : {"use a::B;", "use self::a::B;", "pub use a::*;",
                                   "pub mod m { pub use a::B; }", "mod m { pub use a::*; }",
                                   "fn f() { pub use a::B; }"}) {
    const ReExportMaps maps = maps_of(nothing);
    EXPECT_TRUE(maps.items.empty() && maps.modules.empty()) << nothing;
  }
}

// A crate root's re-export of what no module of the crate holds names an
// outside crate (a module declared in a macro or inline counts as the
// crate's): an item or a module of it stays the crate's own; elsewhere the
// placement is kept.
TEST(ReExportEntries, ACrateRootsReExportFromAnOutsideCrateStaysWithTheCrate) {
  // Each case also carries the module key, because the outside-crate rule applies at crate roots
  // such as app::lib and app::main, and not at app::net.
  struct Case {
    std::string_view source, module_key, name, item, module;
  };
  // A module declared inside a macro call or as an inline module still counts as the crate's own,
  // so net::Tcp resolves to app::net.
  const Case cases[] = {
      {"pub use futures_core::Stream;", "app::lib", "Stream", "none", "none"},
      {"pub use extlib::de::Thing;", "app::main", "Thing", "none", "none"},
      {"pub use extlib::de;", "app::lib", "de", "none", "none"},
      {"pub use extlib;", "app::lib", "extlib", "none", "none"},
      {"cfg_net! { pub mod net; }\npub use net::Tcp;", "app::lib", "Tcp", "app::net", "none"},
      {"pub mod net { pub struct Tcp; }\npub use net::Tcp;", "app::lib", "Tcp", "app::net", "none"},
      {"pub use extlib::de::Thing;", "app::net", "Thing", "app::extlib::de", "none"},
      {"mod a;\npub use a::B", "app::lib", "B", "app::a", "none"},  // the missing ";" costs nothing
  };
  for (const Case& c : cases) {
    const ReExportMaps maps = maps_of(c.source, c.module_key);
    EXPECT_EQ(value_or_none(maps.items, c.module_key, c.name), c.item) << c.source;
    EXPECT_EQ(value_or_none(maps.modules, c.module_key, c.name), c.module) << c.source;
  }
}

TEST(ReExportEntries, ASourceBeginningWithAnotherCrateOfTheScanKeepsThatCrate) {
  // core-types is written with "-" so that a source spelled core_types can be shown to keep the
  // manifest spelling in its stored value.
  const NameSet crates{"app", "beta", "core-types"};
  const NameSet declared{"beta"};
  struct Case {
    std::string_view source;
    std::string_view name;
    std::string_view item;    // value in the item map, or "none"
    std::string_view module;  // value in the module map, or "none"
    bool beta_declared = false;
  };
  const Case cases[] = {
      {"pub use beta::Gear;", "Gear", "beta", "none"},
      {"pub use ::beta::gears;", "gears", "beta", "beta::gears"},
      {"pub use core_types::ids::Id;", "Id", "core-types::ids", "none"},
      {"pub use beta;", "beta", "beta", "beta"},
      {"pub mod prelude { pub use beta::gears::*; }", "prelude", "none", "beta::gears"},
      // The placement stays for a module named like the crate and for the
      // crate itself; a crate outside the scan stays that crate.
      {"mod beta;\npub use beta::Gear;", "Gear", "app::beta", "none", true},
      {"pub use app::models::User;", "User", "app::models", "none"},
      {"pub use extlib::de::Thing;", "Thing", "none", "none"},
  };
  for (const Case& c : cases) {
    ReExportMaps maps;
    // Only the crates and the declared modules are set here; aliases stay null.
    const CrateNames names{&crates, c.beta_declared ? &declared : nullptr};
    insert_re_exports(read_source(c.source, "test.rs"), "app", "app::lib", maps, names);
    EXPECT_EQ(value_or_none(maps.items, "app::lib", c.name), c.item) << c.source;
    EXPECT_EQ(value_or_none(maps.modules, "app::lib", c.name), c.module) << c.source;
  }
}

TEST(ReExportEntries, SourcesArePlacedBesideTheReExportingFile) {
  struct Case {
    std::string_view source, module_key, expected;
  };
  // Worked example: super::super::x from app::y goes up once to the crate app, the second super
  // stays at the crate, giving app::x; x under app::a::b goes beside the file, giving app::a::x.
  const Case cases[] = {
      {"models", "app::lib", "app::models"},       {"cli", "app::main", "app::cli"},
      {"user", "app::models", "app::models::user"}, {"self::user", "app::models", "app::models::user"},
      {"self::models", "app::lib", "app::models"}, {"crate::subcrate::X", "app::lib", "app::subcrate::X"},
      {"super::super::x", "app::y", "app::x"},      {"self::models", "app::lib", "app::models"},
      {"x", "app", "app::x"},                       {"x", "app::a::b", "app::a::x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_source_module_path(c.source, "app", c.module_key), c.expected) << c.source << " " << c.module_key;
  }
}

TEST(ReExportLookups, ModuleMapThenItemMap) {
  ReExportMap modules;
  // The module map is keyed by "{crate}::lib", which is why the core_types lookups below only hit
  // after the spelling swap.
  modules.insert("app::lib", "models", "app::domain::models");
  modules.insert("core-types::lib", "ids", "core-types::id_types");
  ReExportMap items;
  items.insert("app::lib", "User", "app::models::user");
  items.insert("core-types::ids", "Id", "core-types::ids::inner");

  EXPECT_EQ(resolve_module_re_exports("app::models::User", "app", modules), "app::domain::models::User");
  EXPECT_EQ(resolve_module_re_exports("app::models", "app", modules), "app::domain::models");
  // core_types is not the importing crate, so its swapped spelling core-types::lib is tried and
  // its entry ids rewrites the path; in the next line the importing crate is core_types itself, so
  // no swap is made and the path is unchanged.
  EXPECT_EQ(resolve_module_re_exports("core_types::ids::Id", "app", modules), "core-types::id_types::Id");
  EXPECT_EQ(resolve_module_re_exports("core_types::ids::Id", "core_types", modules), "core_types::ids::Id");
  EXPECT_EQ(resolve_module_re_exports("models", "app", modules), "models");

  // From app::net the crate-root candidate app::lib holds User, so the stored app::models::user is
  // followed by the item.
  EXPECT_EQ(resolve_re_export("app::User", "app", "app::net", items), "app::models::user::User");
  EXPECT_EQ(resolve_re_export("models::User", "app", "app::lib", items), "app::models::user::User");
  EXPECT_EQ(resolve_re_export("models::User", "app", "app::main", items), "app::models::user::User");
  // A path without a crate prefix is read as relative to the crate root only in lib.rs or main.rs;
  // from app::net it stays as written.
  EXPECT_EQ(resolve_re_export("models::User", "app", "app::net", items), "models::User");
  EXPECT_EQ(resolve_re_export("core_types::ids::Id", "app", "app::lib", items), "core-types::ids::inner::Id");
  // core-types holds no entry under its root, only under core-types::ids, so this path is left
  // unchanged.
  EXPECT_EQ(resolve_re_export("core_types::Id", "app", "app::lib", items), "core_types::Id");
  EXPECT_EQ(resolve_re_export("User", "app", "app::lib", items), "User");
  // From a crate root, a path beginning with another crate is that crate's,
  // unless the crate declares a module of that name.
  const NameSet crates{"app", "models"};
  const NameSet declared{"models"};
  // Here models is also a crate of the scan, so from a crate root the path means that crate and is
  // not rewritten; once models is declared as a module, as in the next call, the root's entry
  // applies.
  EXPECT_EQ(resolve_re_export("models::User", "app", "app::main", items, CrateNames{&crates, nullptr}),
            "models::User");
  EXPECT_EQ(resolve_re_export("models::User", "app", "app::main", items, CrateNames{&crates, &declared}),
            "app::models::user::User");

  // With empty maps every path comes back as written.
  const ReExportMap empty;
  EXPECT_EQ(resolve_module_re_exports("app::models::User", "app", empty), "app::models::User");
  EXPECT_EQ(resolve_re_export("app::User", "app", "app::lib", empty), "app::User");
}

TEST(UseTrees, FlattenIntoOnePathPerNamedLeaf) {
  struct Case {
    std::string_view source;
    std::vector<std::string> paths;
    std::optional<std::string> glob;
  };
  // Leaf paths get a leading "::" and keep a self segment as written; the glob path has no leading
  // "::", and only the first glob is returned.
  const Case cases[] = {
      {"use a::{b, c::D as E, f::*};", {"::a::b", "::a::c::D"}, "a::f"},
      {"use a::{self, b};", {"::a::self", "::a::b"}, std::nullopt},
      {"use ::a::b;", {"::a::b"}, std::nullopt},
      {"use a::b::*;", {}, "a::b"},
      {"use a::{x, b::*, c::*};", {"::a::x"}, "a::b"},
      {"use a::{x::{y, z::{W}}, /* note */ v};", {"::a::x::y", "::a::x::z::W", "::a::v"}, std::nullopt},
      {"use {a, b as c};", {"::a", "::b"}, std::nullopt},
  };
  for (const Case& c : cases) {
    const syntax::Tree tree = syntax::parse(syntax::Grammar::Rust, c.source);
    // The first named child of the root is the use declaration, from which the use tree is taken.
    const TSNode use_tree = source_tree::use_tree(ts_node_named_child(tree.root(), 0));
    std::vector<std::string> paths;
    extract_use_paths_from_tree(use_tree, c.source, paths);
    EXPECT_EQ(paths, c.paths) << c.source;
    EXPECT_EQ(extract_glob_source_path(use_tree, c.source), c.glob) << c.source;
  }
}

TEST(WorkspaceReExports, EveryCrateIsReadOnceAndMergedInOrder) {
  testkit::TempDir dir;
  dir.write("app/src/lib.rs", "mod models;\nmod a;\nmod b;\npub use models::User;\n");
  dir.write("app/src/a/util.rs", "pub use a::Tool;\n");
  dir.write("app/src/b/util.rs", "pub use b::Tool;\n");
  // The trailing malformed function follows a valid re-export, which the expectation at broken.rs
  // still finds.
  dir.write("app/src/broken.rs", "mod x;\npub use x::Broken;\nfn (\n");
  // A directory named target is pruned by the walk, as the "none" lookup for app::gen below shows.
  dir.write("app/src/target/gen.rs", "pub use gen::Gen;\n");  // an excluded directory
  dir.write("app/resources_src/x.rs", "pub use res::Res;\n");
  dir.write("core-types/gensrc/ids.rs", "pub use self::inner::Id;\n");
  dir.write("nosrc/lib.rs", "pub use n::N;\n");

  ParsedSources parsed;
  const CrateDirectories crates{{"app", dir.path() / "app"}, {"core-types", dir.path() / "core-types"},
                                {"nosrc", dir.path() / "nosrc"}};
  const ReExportMaps maps =
      build_workspace_re_export_map(crates, NameSet{"app", "core-types", "nosrc"}, ScanConfig{}, dir.path(), &parsed);
  EXPECT_EQ(value_or_none(maps.items, "app::lib", "User"), "app::models");
  // Two files of one name in two directories are two modules.
  EXPECT_EQ(value_or_none(maps.items, "app::a::util", "Tool"), "app::a::a");
  EXPECT_EQ(value_or_none(maps.items, "app::b::util", "Tool"), "app::b::b");
  EXPECT_EQ(value_or_none(maps.items, "app::broken", "Broken"), "app::broken::x");  // before the error
  EXPECT_EQ(value_or_none(maps.items, "app::gen", "Gen"), "none");
  EXPECT_EQ(value_or_none(maps.items, "app::x", "Res"), "none");
  EXPECT_EQ(value_or_none(maps.items, "core-types::ids", "Id"), "core-types::ids::inner");
  EXPECT_EQ(maps.items.size(), 5u);
  EXPECT_TRUE(maps.modules.empty());
  EXPECT_EQ(parsed.size(), 5u);
  // The key keeps the "./" spelling the walk produced, so lookups must form the path the same way.
  ASSERT_TRUE(parsed.contains(dir.path() / "app/src/./broken.rs"));

  // Built for app alone, the maps lack the core-types entry, which leaves four.
  const ReExportMaps one = build_re_export_map("app", dir.path() / "app", ScanConfig{});
  EXPECT_EQ(value_or_none(one.items, "app::b::util", "Tool"), "app::b::b");
  EXPECT_EQ(one.items.size(), 4u);
}

}  // namespace
}  // namespace quillbarrow::scanner::rust::module_scanner
