/*
 * Tests the Rust reference extraction end to end: use items and self/crate/super path expressions,
 * turned into "package module item @line" strings by `shown` and compared with expected lists. The
 * fixture builds a fresh ReferenceContext on every `extract` call, so a test may change `config_`
 * or `maps_` first and the change takes effect. Other suites cover the pure helpers directly:
 * normalize_use_path and effective_module for making paths absolute, and parse_dependency_path for
 * classifying by first segment. Expected lists also pin the order of references, their
 * deduplication, the statement text stored in each location and the line fallback for files that
 * do not parse.
 */
#include "scanner/rust/use_paths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scanner/block_names.h"
#include "support/log.h"

namespace quillbarrow::scanner::rust::module_scanner {
namespace {

using core::DependencyReference;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// "package module_path item @line" per reference ("-" for no module path).
std::vector<std::string> shown(const std::vector<DependencyReference>& references) {
  std::vector<std::string> out;
  for (const DependencyReference& r : references) {
    // A reference without a location prints as @0, so a missing location shows up as a mismatch in
    // the expected strings rather than a crash.
    out.push_back(r.package + " " + r.module_path.value_or("-") + " " + r.item + " @" +
                  std::to_string(r.location ? r.location->line : 0));
  }
  return out;
}

class UsePaths : public ::testing::Test {
 protected:
  std::vector<DependencyReference> extract(std::string_view source, std::string_view module_path) {
    // Only crate name, package names, config and maps are set; crate_root, self_module and
    // root_key stay empty, so every file here is treated as a plain module file of crate "app".
    const ReferenceContext context{"app", names_, config_, maps_};
    return extract_use_statements_with_re_exports(source, "src/file.rs", module_path, context);
  }

  // "core-types" is written with a hyphen so that paths spelled core_types exercise the rule that
  // reads "_" as "-" when matching package names.
  NameSet names_{"app", "core-types"};
  ScanConfig config_;
  ReExportMaps maps_;
};

TEST_F(UsePaths, ReferencesOfUseItemsAndPathExpressions) {
  struct Case {
    std::string_view module_path;
    std::string_view source;
    std::vector<std::string> expected;
  };
  // Worked example: in app::net::mod, the final "::mod" is cut first, giving app::net, so super
  // climbs to app and super::x::Y resolves to "app x Y". "use super::*" from handlers is a glob of
  // the crate's own modules and yields nothing. A path already named by an earlier use item is not
  // repeated.
  const Case cases[] = {
      {"app::api::handlers", "\n\nuse crate::models::{User, Role as R};\n",
       {"app models User @3", "app models Role @3"}},
      {"app::api::handlers", "use super::db;\nuse super::*;\n", {"app api db @1"}},
      {"app::net::mod", "use super::x::Y;\n", {"app x Y @1"}},
      {"app::lib", "use self::inner::X;\nuse crate::inner::X;\n", {"app lib::inner X @1", "app inner X @2"}},
      {"app::lib", "mod tests {\n    use super::util::T;\n}\n", {"app lib::util T @2"}},
      {"app::net::mod", "mod tests {\n    mod inner {\n        use self::x::Y;\n    }\n}\n",
       {"app net::tests::inner::x Y @3"}},
      {"app::lib", "use core_types::ids::Id;\nuse ::core_types::Id;\n", {"core-types ids Id @1", "core-types - Id @2"}},
      {"app::lib", "use extlib::io::Reader;\nuse std::fmt;\n", {}},
      {"app::lib", "use crate::m::{self, X};\n", {"app m self @1", "app m X @1"}},
      {"app::a::b", "use super::super::x::Y;\nuse super::super::super::super::z::W;\n",
       {"app x Y @1", "app z W @2"}},
      {"app::lib",
       "fn f(x: u8) {\n"
       "    let a = crate::util::parse(x);\n"
       "    let b = crate::VERSION;\n"
       "    crate::cache::Store::new();\n"
       "    crate::util::parse::<u8>(x);\n"
       "}\n",
       {"app util parse @2", "app - VERSION @3", "app cache::Store new @4"}},
      {"app::api::handlers", "const N: usize = super::LIMIT;\nstatic M: [u8; super::LEN] = [0; 1];\n",
       {"app api LIMIT @1", "app api LEN @2"}},
      {"app::lib",
       "fn f() {\n"
       "    Config::load();\n"
       "    Self::new();\n"
       "    util::parse();\n"
       "    app::start();\n"
       "    println!(\"{}\", crate::util::parse(x));\n"
       "    let crate::Unit = v;\n"
       "    match v { crate::A => 1, crate::B(x) => 2, _ => 3 };\n"
       "    let s: crate::model::S = crate::model::S { a: 1 };\n"
       "}\n"
       "#[crate::attr]\n"
       "pub(in crate::inner) fn g() {}\n",
       {"app util parse @6", "app - Unit @7", "app - A @8", "app - B @8", "app model S @9", "app - attr @11"}},
      {"app::lib", "use crate::util::parse;\nfn f() {\n    crate::util::parse(x);\n}\n", {"app util parse @1"}},
      {"app::lib", "fn f() {}\n", {}},
  };
  // The module path and source are streamed into the failure message because a single loop covers
  // every case and would otherwise not show which one failed.
  for (const Case& c : cases) {
    EXPECT_EQ(shown(extract(c.source, c.module_path)), c.expected) << c.module_path << "\n" << c.source;
  }
}

TEST_F(UsePaths, EachReferenceIsKeptOnceAtItsFirstPlaceInFilesWithManyReferences) {
  std::string source;
  std::vector<std::string> expected;
  // The second round repeats all forty use lines, so the expected list records only round 0. Every
  // reference is kept once, at its first line, 1 through 40.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 40; ++i) {
      source += "use crate::m" + std::to_string(i) + "::X;\n";
      if (round == 0) expected.push_back("app m" + std::to_string(i) + " X @" + std::to_string(i + 1));
    }
  }
  EXPECT_EQ(shown(extract(source, "app::lib")), expected);
}

TEST_F(UsePaths, ExternalPathsAreKeptOnlyWhenAsked) {
  config_.include_external = true;
  // A bare "use extlib;" still yields a reference: the crate name itself becomes the item, and
  // there is no module path.
  EXPECT_THAT(shown(extract("use extlib::io::Reader;\nuse extlib;\n", "app::lib")),
              ElementsAre("extlib - Reader @1", "extlib - extlib @2"));
}

TEST_F(UsePaths, StatementsCoverTheWholeItemWithItsAttributes) {
  const std::string source =
      "// a plain comment\n"
      "use crate::a::A;\n"
      "\n"
      "#[cfg(test)]\n"
      "use crate::b::B;\n"
      "/// Documented.\n"
      "#[allow(unused)]\n"
      "// a plain comment ends the run\n"
      "use crate::c::{\n"
      "    C,\n"
      "    D,\n"
      "};\n"
      "fn f() {\n"
      "    \tcrate::e::run(1);   \n"
      "}\n";
  const std::vector<DependencyReference> references = extract(source, "app::lib");
  ASSERT_THAT(shown(references), ElementsAre("app a A @2", "app b B @4", "app c C @9", "app c D @9", "app e run @14"));
  EXPECT_EQ(references[0].location->statement, "use crate::a::A;");
  EXPECT_EQ(references[1].location->statement, "#[cfg(test)]\nuse crate::b::B;");
  EXPECT_EQ(references[2].location->statement, "use crate::c::{\n    C,\n    D,\n};");
  // For a path expression, the statement is the expression statement with its leading tab and
  // spaces and its trailing spaces trimmed.
  EXPECT_EQ(references[4].location->statement, "crate::e::run(1);");
  EXPECT_EQ(references[4].location->file, "src/file.rs");

  const std::vector<DependencyReference> documented = extract("/// Doc.\r\n#[cfg(test)]\r\nuse crate::b::B;\r\n", "app::lib");
  ASSERT_EQ(documented.size(), 1u);
  EXPECT_EQ(documented[0].location->line, 1u);
  EXPECT_EQ(documented[0].location->statement, "/// Doc.\n#[cfg(test)]\nuse crate::b::B;");
}

// Inside bodies the walk goes only to the parts naming use, self, super or
// crate; a use item there still starts at the attributes before it, and
// self, crate and super that begin no path lead nowhere.
TEST_F(UsePaths, UsesInsideBodiesStartAtTheirAttributes) {
  const std::string source =
      "fn f(&self) -> u8 {\n"
      "    let a = self.x + 1;\n"
      "    /// Documented.\n"
      "    #[cfg(test)]\n"
      "    use crate::b::B;\n"
      "    #[allow(unused)]\n"
      "    // a plain comment ends the run\n"
      "    use crate::c::C;\n"
      "    pub(crate) fn g() {}\n"
      "    super::d::run(a)\n"
      "}\n"
      "mod inner {\n"
      "    const X: u8 = 1;\n"
      "    #[cfg(test)]\n"
      "    use super::e::E;\n"
      "    fn h() { let v = vec![crate::f::F]; self::g::G::new(&self) }\n"
      "}\n";
  const std::vector<DependencyReference> references = extract(source, "app::lib");
  // "app lib::e E @14": inside inline module inner of app::lib, the effective module is
  // app::lib::inner, so super gives app::lib. Likewise self::g::G::new resolves under
  // app::lib::inner and yields item new with module path lib::inner::g::G.
  ASSERT_THAT(shown(references), ElementsAre("app b B @3", "app c C @8", "app d run @10", "app lib::e E @14",
                                             "app f F @16", "app lib::inner::g::G new @16"));
  // Inside bodies the statement keeps its leading indentation, unlike the trimmed path expression
  // checked above.
  EXPECT_EQ(references[0].location->statement, "    /// Documented.\n    #[cfg(test)]\n    use crate::b::B;");
  EXPECT_EQ(references[1].location->statement, "    use crate::c::C;");
  EXPECT_EQ(references[3].location->statement, "    #[cfg(test)]\n    use super::e::E;");
}

TEST_F(UsePaths, AFileThatDoesNotParseIsReadLineByLine) {
  const std::string source =
      "fn broken( {\n"
      "use crate::a::B;\n"
      "use crate::a::B;\n"
      "pub use crate::a::C;\n"
      "use crate::a::{\n"
      "    D};\n"
      "    use crate::a::{B, C};\n"
      "use crate::m::X as Y;\n"
      "use crate::g::*;\n"
      "use {a, b};\n";
  const std::vector<DependencyReference> references = extract(source, "app::lib");
  // Everything after the broken line lies in the tree's error: read line by
  // line, each reference once.
  EXPECT_THAT(shown(references), ElementsAre("app a B @2", "app - a @7", "app m X @8", "app g * @9"));
  // The fallback stores the indented line's statement without its leading spaces.
  EXPECT_EQ(references[1].location->statement, "use crate::a::{B, C};");
  // Empty source gives no references rather than an error.
  EXPECT_THAT(extract("", "app::lib"), IsEmpty());
}

TEST_F(UsePaths, PathsAreRewrittenThroughTheReExportMaps) {
  // The modules map rewrites a module re-exported at the crate root: app::models::Role, seen from
  // app::net, becomes app::domain::models::Role. The items map does the same for a single item,
  // here under a workspace crate's key written with its hyphen.
  maps_.modules.insert("app::lib", "models", "app::domain::models");
  maps_.items.insert("app::lib", "User", "app::models::user");
  maps_.items.insert("core-types::ids", "Id", "core-types::ids::inner");
  EXPECT_THAT(shown(extract("use app::models::Role;\nuse app::User;\nuse core_types::ids::Id;\n", "app::net")),
              ElementsAre("app domain::models Role @1", "app models::user User @2", "core-types ids::inner Id @3"));
  // Paths relative to the crate root are found in lib.rs and main.rs only.
  EXPECT_THAT(shown(extract("use models::User;\n", "app::main")), ElementsAre("app models::user User @1"));
  // From app::net, models names no declared module and no workspace crate, so it counts as
  // external and is dropped because include_external is off.
  EXPECT_THAT(shown(extract("use models::User;\n", "app::net")), IsEmpty());
}

TEST(NormalizeUsePath, MakesPathsAbsoluteAgainstTheCurrentModule) {
  struct Case {
    std::string_view path, current, expected;
  };
  const Case cases[] = {
      {"self::x", "app::lib", "app::lib::x"},
      {"crate::x", "app::lib", "app::x"},
      {"crate", "app::lib", "app"},
      {"super::x", "app::net::mod", "app::x"},
      {"super::super::x::Y", "app::a::b", "app::x::Y"},
      {"super::super::x", "app::lib", "app::x"},
      {"self::x", "app::net::mod", "app::net::x"},
      {"other::x", "app::lib", "other::x"},
  };
  // "super::super::x" from app::lib stops climbing at the crate name, giving app::x rather than
  // leaving the crate. "other::x" is returned unchanged.
  for (const Case& c : cases) EXPECT_EQ(normalize_use_path(c.path, c.current, "app"), c.expected) << c.path;
  EXPECT_EQ(effective_module("app::net::mod", ""), "app::net::mod");
  // The final "::mod" is kept when there are no inline modules and cut before they are appended.
  EXPECT_EQ(effective_module("app::net::mod", "tests::inner"), "app::net::tests::inner");
}

TEST(ParseDependencyPath, ClassifiesByTheFirstSegment) {
  const NameSet names{"app", "core-types"};
  struct Case {
    std::string_view path;
    bool include_external;
    std::string_view expected;  // "package module item", or "none"
  };
  const Case cases[] = {
      {"app::models::user::User", false, "app models::user User"},
      {"app::User", false, "app - User"},
      // A workspace crate is named as its manifest writes it.
      {"core_types::ids::Id", false, "core-types ids Id"},
      {"core_types::Id", false, "core-types - Id"},
      {"super::x::Y", false, "app x Y"},
      {"extlib::io::Reader", false, "none"},
      {"extlib::io::Reader", true, "extlib - Reader"},
      {"extlib", true, "extlib - extlib"},
      {"", true, "none"},
  };
  for (const Case& c : cases) {
    const std::optional<DependencyReference> reference = parse_dependency_path(c.path, "app", c.include_external, names);
    // A classification of none is printed as "none"; for example, an empty path gives none even
    // with include_external set.
    const std::string got =
        reference ? reference->package + " " + reference->module_path.value_or("-") + " " + reference->item : "none";
    EXPECT_EQ(got, c.expected) << c.path;
  }
}

}  // namespace
}  // namespace quillbarrow::scanner::rust::module_scanner
