/*
 * Tests of the workspace model and its scan document. The query tests show that packages are found
 * through Workspace-kind blocks, that groups need two Workspace roots, and that the package name
 * set feeds the classification of dependency references. The JSON tests compare whole strings, so
 * they fix the key order, `null` for absent values, escaping and pretty indentation. The last
 * tests read SourceLocation from JSON and check the exact error messages. The helpers `block` and
 * `names` build trees and turn query results into matcher-friendly name lists.
 */
#include "core/workspace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "codec/codec.h"
#include "core/workspace_json.h"

namespace quillbarrow::core {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using K = BuildingBlockKind;

// Every block gets the same language, so a tree differs only in names, kinds and children; those
// are all the queries below look at.
BuildingBlock block(std::string name, K kind, std::vector<BuildingBlock> children = {}) {
  BuildingBlock b(std::move(name), kind, Language::JavaScript);
  b.children = std::move(children);
  return b;
}

// Turns query results, which point into the tree, into names so gmock matchers can compare them in
// order.
std::vector<std::string> names(const std::vector<const BuildingBlock*>& blocks) {
  std::vector<std::string> out;
  for (const BuildingBlock* b : blocks) out.push_back(b->name);
  return out;
}

TEST(WorkspaceQueries, EmptyWorkspace) {
  const Workspace ws;
  EXPECT_TRUE(ws.packages().empty());
  EXPECT_TRUE(ws.package_names().empty());
  EXPECT_FALSE(ws.groups());
}

TEST(WorkspaceQueries, PackagesAreReachedThroughWorkspaceBlocksOnly) {
  Workspace ws;
  ws.roots.push_back(block("W1", K::Workspace,
                           {block("P1", K::Package, {block("inner", K::Package)}),
                            block("W2", K::Workspace, {block("P2", K::Module)}), block("W3", K::Workspace)}));
  ws.roots.push_back(block("P3", K::Package));
  // Three rules show here: every child of a Workspace block is a package whatever its kind (P2 is
  // a Module), a package's own children are not searched ("inner" is missing), and a root that is
  // not Workspace-kind is itself a package (P3).
  EXPECT_THAT(names(ws.packages()), ElementsAre("P1", "P2", "P3"));
  EXPECT_FALSE(ws.groups());  // P3 is not Workspace-kind

  std::vector<const BuildingBlock*> out;
  // Started from one root, collection only gathers what lies below that root, so P3 is absent.
  Workspace::collect_packages(ws.roots[0], out);
  EXPECT_THAT(names(out), ElementsAre("P1", "P2"));
}

TEST(WorkspaceQueries, GroupsNeedTwoWorkspaceRoots) {
  Workspace one;
  one.roots.push_back(block("javascript", K::Workspace));
  EXPECT_FALSE(one.groups());

  // A copy of `one`, so `two` holds "javascript" then "php"; the groups keep that root order.
  Workspace two = one;
  two.roots.push_back(block("php", K::Workspace));
  auto groups = two.groups();
  ASSERT_TRUE(groups);
  ASSERT_EQ(groups->size(), 2u);
  EXPECT_EQ((*groups)[0].name, "javascript");
  EXPECT_EQ((*groups)[1].name, "php");
}

TEST(WorkspaceQueries, PackageNamesAndClassify) {
  Workspace ws;
  ws.roots = {block("web-app", K::Package), block("core", K::Package)};
  const PackageNameSet set = ws.package_names();
  // A hyphenated name also adds its form with "-" read as "_", so two names give three entries;
  // "core" has no hyphen and adds one.
  EXPECT_THAT(set, UnorderedElementsAre("web-app", "web_app", "core"));

  struct Case {
    const char* target;
    const char* current;
    bool empty_set;
    DependencyKind expected;
  };
  // Traced rows: a target equal to the current package after normalisation is Local even with an
  // empty set. A target in the set is CrossPackage, also when only its normalised form is listed.
  // Anything else is External, including "core" when the set is empty.
  const Case cases[] = {
      {"web_app", "web-app", false, DependencyKind::Local},
      {"web-app", "web_app", true, DependencyKind::Local},
      {"core", "web-app", false, DependencyKind::CrossPackage},
      {"web_app", "core", false, DependencyKind::CrossPackage},  // found by its normalised form
      {"react", "web-app", false, DependencyKind::External},
      {"core", "web-app", true, DependencyKind::External},
      {"Core", "web-app", false, DependencyKind::External},  // no case folding
  };
  const PackageNameSet empty;
  for (const Case& c : cases) {
    // Every case uses the same item, so only target, current package and set vary between rows.
    const DependencyReference ref = DependencyReference::external(c.target, "x");
    EXPECT_EQ(ref.classify(c.current, c.empty_set ? empty : set), c.expected) << c.target << " from " << c.current;
  }
}

TEST(DependencyReferenceModel, EqualityIgnoresLocationWithLocationReplaces) {
  const DependencyReference a("p", std::string("m"), "i");
  const DependencyReference b = DependencyReference::with_location(a, SourceLocation{"f.ts", 3, "import"});
  // Equality does not look at the location, so a located copy still equals the bare reference.
  EXPECT_EQ(a, b);
  // An absent module path and an empty one are different values, so these two compare unequal.
  EXPECT_NE(DependencyReference("p", std::nullopt, "i"), DependencyReference("p", std::string(""), "i"));

  // Locating an already located reference replaces its location instead of keeping the first one.
  const DependencyReference c = DependencyReference::with_location(b, SourceLocation{"g.ts", 9, "use"});
  EXPECT_EQ(c.location->file, "g.ts");
  EXPECT_EQ(c.location->line, 9u);
}

// --- Scan document ----------------------------------------------------------

TEST(ScanDocument, EmptyWorkspace) {
  EXPECT_EQ(Workspace{}.to_json(), R"({"roots":[]})");
  // Pretty output indents by two spaces and ends without a trailing newline.
  EXPECT_EQ(Workspace{}.to_json_pretty(), "{\n  \"roots\": []\n}");
}

// The name mixes a quote, a tab and a non-ASCII letter: the first two come out escaped and the
// letter stays as raw bytes.
TEST(ScanDocument, NullsOmissionsAndEscapes) {
  BuildingBlock root = BuildingBlock::with_path("a\"b\té", "src/a", K::Package, Language::CSharp);
  root.loc = 12;
  root.dependencies.push_back(DependencyReference::external("react", "react"));
  root.dependencies.push_back(DependencyReference::with_location(
      DependencyReference("core", std::string("util"), "x"), SourceLocation{"src/a.ts", 1, "import x"}));
  root.children.push_back(BuildingBlock("leaf", K::File, Language::Dart));
  Workspace ws;
  ws.roots.push_back(root);

  // Keys come in a fixed order. The kind is written by its enum name and the language by a
  // lower-case key. An absent module_path is written as null, while an absent location is left out
  // entirely. A block built without a path gets "" and a null loc.
  EXPECT_EQ(ws.to_json(),
            R"({"roots":[{"name":"a\"b\té","path":"src/a","loc":12,"kind":"Package","language":"csharp",)"
            R"("dependencies":[{"package":"react","module_path":null,"item":"react"},)"
            R"({"package":"core","module_path":"util","item":"x","location":{"file":"src/a.ts","line":1,)"
            R"("statement":"import x"}}],"children":[{"name":"leaf","path":"","loc":null,"kind":"File",)"
            R"("language":"dart","dependencies":[],"children":[]}]}]})");

  // Dropping the located reference and the child keeps the pretty expectation short; an empty
  // children list prints as [] on one line.
  ws.roots[0].dependencies.pop_back();
  ws.roots[0].children.clear();
  EXPECT_EQ(ws.to_json_pretty(),
            "{\n"
            "  \"roots\": [\n"
            "    {\n"
            "      \"name\": \"a\\\"b\\té\",\n"
            "      \"path\": \"src/a\",\n"
            "      \"loc\": 12,\n"
            "      \"kind\": \"Package\",\n"
            "      \"language\": \"csharp\",\n"
            "      \"dependencies\": [\n"
            "        {\n"
            "          \"package\": \"react\",\n"
            "          \"module_path\": null,\n"
            "          \"item\": \"react\"\n"
            "        }\n"
            "      ],\n"
            "      \"children\": []\n"
            "    }\n"
            "  ]\n"
            "}");
}

TEST(ScanDocument, InvalidUtf8NeverFails) {
  Workspace ws;
  ws.roots.push_back(BuildingBlock("bad\xff", K::Module, Language::Go));
  // The invalid byte becomes the replacement sequence expected here instead of making the write
  // fail.
  EXPECT_EQ(ws.to_json(),
            "{\"roots\":[{\"name\":\"bad\xEF\xBF\xBD\",\"path\":\"\",\"loc\":null,\"kind\":\"Module\","
            "\"language\":\"go\",\"dependencies\":[],\"children\":[]}]}");
}

TEST(ScanDocument, HelpersWriteMembersOfAnOpenObject) {
  codec::JsonWriter w(codec::JsonStyle::Pretty);
  w.begin_object();
  // These helpers write one key and value into an object the caller has opened. Unlike a
  // dependency's absent location, an absent optional location written through the helper comes out
  // as an explicit null.
  json::write_optional_source_location_entry(w, "location", SourceLocation{"a", 2, "s"});
  json::write_optional_source_location_entry(w, "none", std::nullopt);
  json::write_source_locations_entry(w, "locations", {});
  w.end_object();
  EXPECT_EQ(w.take(),
            "{\n  \"location\": {\n    \"file\": \"a\",\n    \"line\": 2,\n    \"statement\": \"s\"\n  },\n"
            "  \"none\": null,\n  \"locations\": []\n}");

  codec::JsonWriter body(codec::JsonStyle::Compact);
  body.begin_object();
  // The workspace entry nests the same document `to_json` produces.
  json::write_workspace_entry(body, "workspace", Workspace{});
  body.end_object();
  EXPECT_EQ(body.take(), R"({"workspace":{"roots":[]}})");

  nlohmann::json object = nlohmann::json::object();
  json_value::set_source_locations_field(object, "locations", {SourceLocation{"f", 1, "s"}});
  EXPECT_EQ(object.dump(), R"({"locations":[{"file":"f","line":1,"statement":"s"}]})");
}

TEST(SourceLocationRead, ObjectArrayAndErrors) {
  const SourceLocation expected{"a.ts", 3, "import a"};
  // A location reads from an object with its keys in any order and unknown keys skipped, or from a
  // three-element array in file, line, statement order.
  EXPECT_EQ(*codec::read_json<SourceLocation>(R"({"statement": "import a", "line": 3, "file": "a.ts", "x": [1]})"),
            expected);
  EXPECT_EQ(*codec::read_json<SourceLocation>(R"(["a.ts", 3, "import a"])"), expected);

  // Each message ends with the line and column where reading stopped. For example, the first text
  // is 11 characters long and fails at column 11, its closing bracket, because only two elements
  // came. A negative line is rejected because the field is unsigned.
  const std::pair<const char*, const char*> failures[] = {
      {R"(["a.ts", 3])", "invalid length 2, expected struct SourceLocation with 3 elements at line 1 column 11"},
      {R"(["a.ts", 3, "s", 4])", "trailing characters at line 1 column 18"},
      {R"({"file": "a.ts", "statement": "s"})", "missing field `line` at line 1 column 34"},
      {R"({"file": "a", "file": "b"})", "duplicate field `file` at line 1 column 20"},
      {R"({"file": "a", "line": -1, "statement": ""})",
       "invalid value: integer `-1`, expected u64 at line 1 column 24"},
      {"true", "invalid type: boolean `true`, expected struct SourceLocation at line 1 column 4"},
  };
  for (const auto& [text, message] : failures) {
    auto r = codec::read_json<SourceLocation>(text);
    // The assertion stops the test at the first text that unexpectedly reads, so its message is
    // not read from a success.
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().message, message) << text;
  }
}

TEST(SourceLocationRead, ListAndOptionalReaders) {
  auto reader = codec::open_json(R"([{"file": "a", "line": 1, "statement": "s"}, ["b", 2, "t"]])");
  // The list reader accepts object and array elements mixed within one list.
  auto list = json::read_source_location_list(*reader);
  ASSERT_TRUE(list) << list.error().message;
  EXPECT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[1].file, "b");

  auto null_list = json::read_source_location_list(*codec::open_json("null"));
  ASSERT_FALSE(null_list);
  // null is not an empty list; the reader reports it as a type error.
  EXPECT_EQ(null_list.error().message, "invalid type: null, expected a sequence at line 1 column 4");

  auto none = json::read_optional_source_location(*codec::open_json("null"));
  ASSERT_TRUE(none);
  // The optional reader turns null into a successful read of an empty value.
  EXPECT_FALSE(*none);
  auto some = json::read_optional_source_location(*codec::open_json(R"(["f", 1, "s"])"));
  ASSERT_TRUE(some);
  EXPECT_EQ((*some)->line, 1u);
}

}  // namespace
}  // namespace quillbarrow::core
