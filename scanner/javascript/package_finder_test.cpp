/*
 * Tests workspace discovery by writing manifests and pnpm-workspace.yaml files into a temporary
 * directory and checking the blocks read_javascript_workspace returns. The Discovery fixture
 * reduces each result to "name@path" strings, so the order, naming and membership of packages
 * compare as one list. Many tests rewrite the root manifest between cases, so one directory tree
 * serves several pattern sets. WARN lines are caught with support::log::Capture and compared in
 * full or by prefix. The last test runs the whole scan (scan_javascript_workspace) to check that
 * excluded, ignored and filtered packages are dropped after discovery.
 */
#include "scanner/javascript/package_finder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "scanner/javascript/javascript_scanner.h"
#include "support/log.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::javascript::package_finder {
namespace {

namespace stdfs = std::filesystem;
using core::BuildingBlock;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// "name@path" per block.
std::vector<std::string> names_and_paths(const std::vector<BuildingBlock>& blocks) {
  // The root package has path "", so it shows as "name@".
  std::vector<std::string> out;
  for (const BuildingBlock& b : blocks) out.push_back(b.name + "@" + b.path);
  return out;
}

class Discovery : public ::testing::Test {
 protected:
  void manifest(std::string_view dir, std::string_view json) {
    dir_.write(dir.empty() ? std::string("package.json") : std::string(dir) + "/package.json", json);
  }
  // A member package named after its directory's last name.
  void member(std::string_view dir) {
    // With no '/', rfind gives npos and npos + 1 wraps to 0, so the whole name is used;
    // "packages/ui-kit" gives "ui-kit".
    manifest(dir, "{\"name\": \"" + std::string(dir.substr(dir.rfind('/') + 1)) + "\"}");
  }
  std::vector<std::string> discover() {
    support::Result<std::vector<BuildingBlock>> result = read_javascript_workspace(dir_.path());
    // EXPECT rather than ASSERT: a failed read still returns an empty list, so the caller's
    // comparison reports the mismatch as well.
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
    return result.ok() ? names_and_paths(*result) : std::vector<std::string>{};
  }
  std::string failure() {
    support::Result<std::vector<BuildingBlock>> result = read_javascript_workspace(dir_.path());
    // A read that succeeds when it should fail shows up as a mismatched message, not as a crash.
    return result.ok() ? "no failure" : result.error().message;
  }
  testkit::TempDir dir_;
};

TEST_F(Discovery, SinglePackageWithItsManifestDependencies) {
  // nlohmann::json keeps object keys sorted, so `dependencies` yields a then b; devDependencies
  // adds a second a. The array in peerDependencies yields nothing, and optionalDependencies is not
  // read at all.
  manifest("", R"({"name": "app", "dependencies": {"b": "1", "a": "2"}, "devDependencies": {"a": "3"},
                   "peerDependencies": [], "optionalDependencies": {"z": "1"}})");
  const support::Result<std::vector<BuildingBlock>> result = read_javascript_workspace(dir_.path());
  ASSERT_TRUE(result.ok());
  ASSERT_EQ(result->size(), 1u);
  const BuildingBlock& app = result->front();
  EXPECT_EQ(app.name, "app");
  EXPECT_EQ(app.path, "");
  EXPECT_EQ(app.kind, core::BuildingBlockKind::Package);
  EXPECT_EQ(app.language, core::Language::JavaScript);
  ASSERT_EQ(app.dependencies.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // "aba"[i] spells the expected packages a, b, a: duplicates across sections are kept.
    EXPECT_EQ(app.dependencies[i].package, std::string(1, "aba"[i]));
    EXPECT_EQ(app.dependencies[i].item, app.dependencies[i].package);
    // Manifest dependencies are external references: no module path and no source location.
    EXPECT_FALSE(app.dependencies[i].module_path || app.dependencies[i].location);
  }
}

TEST_F(Discovery, NameFallsBackToTheDirectoryName) {
  manifest("", "{}");
  // An empty manifest takes the name of the temporary directory, and the root's path is "".
  EXPECT_THAT(discover(), ElementsAre(dir_.path().filename().string() + "@"));
  // A path without a final name has no usable name.
  const support::Result<BuildingBlock> dot = read_package_from_json(".", ".", nlohmann::json::object());
  ASSERT_FALSE(dot.ok());
  EXPECT_EQ(dot.error().message, "Package name not found and directory name unusable");
  // A manifest that is not an object still gives a block, named after the directory's last
  // component.
  EXPECT_EQ(read_package_from_json("/w/apps/web", "/w", nlohmann::json::array())->name, "web");
}

TEST_F(Discovery, WildcardsMatchOneLevelEachInPathOrder) {
  manifest("", R"({"name": "root", "workspaces": ["packages/*"]})");
  member("packages/ui-kit");
  member("packages/ui-kit/sub");
  member("packages/ui-kit/sub/deep");  // three levels below packages
  member("packages/core");
  member("packages/a-b");
  member("packages/a");
  // Lies below a match, and node_modules is never searched.
  member("packages/a/node_modules/dep");
  manifest("packages", R"({"name": "parent"})");
  manifest("packages/broken", "{");
  support::log::Capture log;
  const std::vector<std::string> star = discover();
  // The matches come in byte order of their paths: "a" sorts before "a-b" as its prefix. The root
  // package is not listed once members are found.
  EXPECT_THAT(star, ElementsAre("a@packages/a", "a-b@packages/a-b", "core@packages/core", "ui-kit@packages/ui-kit"));
  // A member whose manifest does not parse is named, not dropped unseen.
  ASSERT_EQ(log.lines().size(), 1U);
  EXPECT_THAT(log.lines().front(), ::testing::StartsWith(" WARN Skipping " +
                                                         (dir_.path() / "packages/broken/package.json").string() + ": "));

  // "**" matches the parent itself, which holds a manifest here.
  manifest("", R"({"name": "root", "workspaces": ["packages/**"]})");
  // Byte order again. The parent itself comes first, and the node_modules package is still left
  // out.
  EXPECT_THAT(discover(), ElementsAre("parent@packages", "a@packages/a", "a-b@packages/a-b", "core@packages/core",
                                      "ui-kit@packages/ui-kit", "sub@packages/ui-kit/sub",
                                      "deep@packages/ui-kit/sub/deep"));

  // Patterns keep their written order. "?-*" matches a-b only, since "?" takes exactly one
  // character before the "-".
  manifest("", R"({"name": "root", "workspaces": {"packages": ["packages/ui-*", "packages/a", "packages/?-*"]}})");
  EXPECT_THAT(discover(), ElementsAre("ui-kit@packages/ui-kit", "a@packages/a", "a-b@packages/a-b"));

  // Patterns that name nothing leave the root package alone.
  manifest("", R"({"name": "root", "workspaces": ["missing/*", "nope", "!packages/a"]})");
  EXPECT_THAT(discover(), ElementsAre("root@"));
}

// Only a last component "**" makes the pattern's parent a member, and never
// the root itself.
TEST_F(Discovery, TheParentOfADoubleStarPatternIsAMember) {
  member("packages/a/x");
  member("packages/a/y/z");
  struct Case {
    std::string_view workspaces;
    bool parent_manifest;
    std::vector<std::string> expected;
  };
  // The trailing "/" after "**" changes nothing. For "**" the root is never a member, but
  // "packages" is, because its manifest exists and packages/a's has been removed.
  const Case cases[] = {
      {R"(["packages/a/**"])", true, {"a@packages/a", "x@packages/a/x", "z@packages/a/y/z"}},
      {R"(["packages/a/**"])", false, {"x@packages/a/x", "z@packages/a/y/z"}},
      {R"(["packages/a/**/"])", true, {"a@packages/a", "x@packages/a/x", "z@packages/a/y/z"}},
      {R"(["packages/*"])", true, {"a@packages/a"}},
      {R"(["packages/a/*"])", true, {"x@packages/a/x"}},
      {R"(["**"])", false, {"packages@packages", "x@packages/a/x", "z@packages/a/y/z"}},
  };
  for (const Case& c : cases) {
    // The cases run in order over one tree: the second case removes packages/a's manifest and the
    // third writes it back.
    if (c.parent_manifest) {
      manifest("packages/a", R"({"name": "a"})");
    } else {
      stdfs::remove(dir_.path() / "packages/a/package.json");
    }
    manifest("packages", R"({"name": "packages"})");  // the parent of "packages/*": no member
    manifest("", R"({"name": "root", "workspaces": )" + std::string(c.workspaces) + "}");
    EXPECT_EQ(discover(), c.expected) << c.workspaces << (c.parent_manifest ? " with" : " without");
  }
}

TEST_F(Discovery, WorkspacesFieldErrors) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"workspaces": {}})", "Invalid workspaces configuration in package.json"},
      {R"({"workspaces": {"packages": "a/*"}})", "Invalid workspaces configuration in package.json"},
      {R"({"workspaces": "packages/*"})", "Invalid workspaces format in package.json"},
      {R"({"workspaces": null})", "Invalid workspaces format in package.json"},
      {R"({"name": "x"} trailing)", "trailing characters at line 1 column 15"},
  };
  for (const auto& [json, message] : cases) {
    manifest("", json);
    EXPECT_EQ(failure(), message) << json;
  }
  stdfs::remove(dir_.path() / "package.json");
  // Without a root package.json, discovery fails and names the full path it looked for.
  EXPECT_EQ(failure(), "package.json not found at " + (dir_.path() / "package.json").string());
}

TEST_F(Discovery, PnpmWorkspaceFile) {
  manifest("", R"({"name": "root", "workspaces": ["libs/*"]})");
  member("apps/web");
  member("apps/legacy");
  member("apps/legacy-admin");
  member("libs/util");

  // pnpm-workspace.yaml takes precedence over `workspaces`, so libs/util is not found. The quoted
  // negation removes both apps/legacy and apps/legacy-admin.
  dir_.write("pnpm-workspace.yaml", "packages:\n  - apps/*\n  - '!apps/legacy*'\n");
  EXPECT_THAT(discover(), ElementsAre("web@apps/web"));

  // Nothing found through pnpm: the manifest's workspaces apply.
  dir_.write("pnpm-workspace.yaml", "packages:\n  - tools/*\n");
  EXPECT_THAT(discover(), ElementsAre("util@libs/util"));
  // A null `packages` finds nothing, just like a pattern that matches nothing, so the fallback to
  // `workspaces` applies here as well.
  dir_.write("pnpm-workspace.yaml", "packages: ~\nother: 1\n");
  EXPECT_THAT(discover(), ElementsAre("util@libs/util"));

  const std::pair<std::string_view, std::string_view> broken[] = {
      {"", "Failed to parse pnpm-workspace.yaml: EOF while parsing a value"},
      {"packages: [a]\npackages: [b]\n", "Failed to parse pnpm-workspace.yaml: duplicate field `packages`"},
      {"packages: a\n", "Failed to parse pnpm-workspace.yaml: packages: invalid type: string \"a\", expected a sequence at line 1 column 11"},
  };
  for (const auto& [yaml, message] : broken) {
    dir_.write("pnpm-workspace.yaml", yaml);
    EXPECT_EQ(failure(), message) << yaml;
  }
}

// Every pattern form, in pnpm-workspace.yaml and in both forms of
// `workspaces`: one level per component, "**" anywhere, negations, and a
// directory two patterns match listed once, where it is first found.
TEST_F(Discovery, MemberPatternsMatchAsThePackageManagersDo) {
  for (const char* dir : {"packages/a", "packages/a/nested", "packages/b", "packages/b/__tests__/fix",
                          "packages/b/__tests__/deep/fix", "packages/b/src/__tests__", "tools/x/fix", ".test-tmp/t"}) {
    member(dir);
  }
  struct Case {
    std::vector<std::string_view> patterns;
    std::vector<std::string> expected;
  };
  // In the last two cases a negation removes matches wherever it stands in the list,
  // "./packages/a/" is read like "packages/a", and packages/b, matched twice, is kept at its first
  // place.
  const Case cases[] = {
      {{"packages/*"}, {"a@packages/a", "b@packages/b"}},
      {{"packages/*/*"}, {"nested@packages/a/nested"}},
      {{"packages/b/**"},
       {"b@packages/b", "deep/fix@packages/b/__tests__/deep/fix", "fix@packages/b/__tests__/fix",
        "__tests__@packages/b/src/__tests__"}},
      {{"packages/**/__tests__/**"},
       {"deep/fix@packages/b/__tests__/deep/fix", "fix@packages/b/__tests__/fix", "__tests__@packages/b/src/__tests__"}},
      {{"packages/**/fix"}, {"deep/fix@packages/b/__tests__/deep/fix", "fix@packages/b/__tests__/fix"}},
      // Two members named fix: each is named by its folder.
      {{"**/fix"},
       {"deep/fix@packages/b/__tests__/deep/fix", "packages/b/__tests__/fix@packages/b/__tests__/fix",
        "tools/x/fix@tools/x/fix"}},
      {{"**/x/*"}, {"fix@tools/x/fix"}},
      {{"packages/**", "!packages/b/__tests__/**", "!packages/a"},
       {"nested@packages/a/nested", "b@packages/b", "__tests__@packages/b/src/__tests__"}},
      {{"**/t", "**/fix", "!.test-tmp/**", "!**/deep/**"},
       {"packages/b/__tests__/fix@packages/b/__tests__/fix", "tools/x/fix@tools/x/fix"}},
      {{"!packages/*", "packages/*", "tools/*/fix"}, {"fix@tools/x/fix"}},
      {{"packages/b", "packages/*", "./packages/a/", "packages/**/fix"},
       {"b@packages/b", "a@packages/a", "deep/fix@packages/b/__tests__/deep/fix", "fix@packages/b/__tests__/fix"}},
  };
  // Named after the directories below their __tests__, where there are any.
  for (const char* dir : {"packages/b/__tests__/fix", "packages/b/__tests__/deep/fix"}) {
    // Strips the common prefix: "packages/b/__tests__/deep/fix" becomes "deep/fix".
    const std::string_view rest = std::string_view(dir).substr(std::string_view("packages/b/__tests__/").size());
    manifest(dir, "{\"name\": \"" + std::string(rest) + "\"}");
  }
  for (const Case& c : cases) {
    std::string yaml = "packages:\n";
    std::string list;
    for (std::string_view pattern : c.patterns) {
      yaml += "  - '" + std::string(pattern) + "'\n";
      list += (list.empty() ? "\"" : ", \"") + std::string(pattern) + "\"";
    }
    const std::string label = ::testing::PrintToString(c.patterns);
    // Each case is checked three ways: the `workspaces` array, the `workspaces.packages` object
    // and pnpm-workspace.yaml.
    manifest("", R"({"name": "root", "workspaces": [)" + list + "]}");
    EXPECT_EQ(discover(), c.expected) << label << " in workspaces";
    manifest("", R"({"name": "root", "workspaces": {"packages": [)" + list + "]}}");
    EXPECT_EQ(discover(), c.expected) << label << " in workspaces.packages";
    // The root manifest loses its `workspaces`, so only the YAML file can supply members.
    manifest("", R"({"name": "root"})");
    dir_.write("pnpm-workspace.yaml", yaml);
    EXPECT_EQ(discover(), c.expected) << label << " in pnpm-workspace.yaml";
    // Removed so that the next case's manifest forms are not overridden by pnpm-workspace.yaml.
    stdfs::remove(dir_.path() / "pnpm-workspace.yaml");
  }
}

TEST_F(Discovery, MembersOutsideTheRootAreSkippedWithAWarning) {
  testkit::TempDir outside;
  outside.write("pkg/package.json", R"({"name": "stranger"})");
  manifest("", R"({"name": "root", "workspaces": ["../elsewhere", "packages/*", "linked"]})");
  member("packages/own");
  // Both links lead outside the root: one is reached by a wildcard, the other is named directly.
  stdfs::create_directory_symlink(outside.path() / "pkg", dir_.path() / "packages/ext");
  stdfs::create_directory_symlink(outside.path() / "pkg", dir_.path() / "linked");
  support::log::Capture log;
  EXPECT_THAT(discover(), ElementsAre("own@packages/own"));
  // The warnings come in the order of the patterns that reached them.
  EXPECT_THAT(log.lines(), ElementsAre(" WARN Skipping ../elsewhere outside the workspace root",
                                       " WARN Skipping packages/ext outside the workspace root",
                                       " WARN Skipping linked outside the workspace root"));
  log.clear();
  // An absolute pattern outside the root is skipped; pnpm then finds nothing, so the manifest's
  // three patterns run and warn again, four lines in all.
  dir_.write("pnpm-workspace.yaml", "packages: [" + (outside.path() / "*").string() + "]\n");
  EXPECT_THAT(discover(), ElementsAre("own@packages/own"));  // through the manifest again
  ASSERT_EQ(log.lines().size(), 4u);
  EXPECT_EQ(log.lines().front(), " WARN Skipping " + (outside.path() / "*").string() + " outside the workspace root");
}

// Written absolute but inside the root, a member is found as if written
// relative (the root as given, and the root with its links resolved).
TEST_F(Discovery, AbsoluteMembersInsideTheRootAreResolvedLikeRelativeOnes) {
  member("apps/a");
  member("libs/b");
  member("libs/c");
  testkit::TempDir links;
  const stdfs::path via_link = links.path() / "ws";
  // The same workspace is reached through a link, so the root as given differs from the resolved
  // paths written in the manifest.
  stdfs::create_directory_symlink(dir_.path(), via_link);
  manifest("", R"({"workspaces": [")" + (dir_.path() / "apps/a").string() + R"(", ")" +
                   (dir_.path() / "libs/*").string() + R"("]})");
  support::log::Capture log;
  EXPECT_THAT(discover(), ElementsAre("a@apps/a", "b@libs/b", "c@libs/c"));
  support::Result<std::vector<BuildingBlock>> through_link = read_javascript_workspace(via_link);
  ASSERT_TRUE(through_link.ok()) << through_link.error().message;
  EXPECT_THAT(names_and_paths(*through_link), ElementsAre("a@apps/a", "b@libs/b", "c@libs/c"));
  // Absolute members inside the root raise no outside-root warning, through the link or not.
  EXPECT_THAT(log.lines(), IsEmpty());
}

TEST(ComponentGlob, Matches) {
  EXPECT_TRUE(matches_component_glob("*", "anything"));
  // A component glob of "**" matches like "*" here; its meaning of any number of levels belongs to
  // member patterns.
  EXPECT_TRUE(matches_component_glob("**", "x"));
  EXPECT_TRUE(matches_component_glob("ui-*", "ui-"));
  EXPECT_TRUE(matches_component_glob("*-kit", "ui-kit-kit"));
  EXPECT_TRUE(matches_component_glob("a*b*c", "aXbYbZc"));
  // "?" takes one character, here the two-byte UTF-8 é, not one byte.
  EXPECT_TRUE(matches_component_glob("?-b", "\u00e9-b"));
  EXPECT_FALSE(matches_component_glob("ui-*", "core"));
  // Matching is case-sensitive.
  EXPECT_FALSE(matches_component_glob("ui-*", "UI-kit"));
  EXPECT_FALSE(matches_component_glob("a?", "a"));
  // An empty glob matches only an empty name.
  EXPECT_FALSE(matches_component_glob("", "a"));
}

// A dot-named directory stays a member where a pattern names it by a
// component starting with "." (".hidden/*", "examples/.*/*"), not where a
// plain "*" reaches it.
TEST_F(Discovery, ScanDropsPackagesInExcludedOrIgnoredDirectories) {
  manifest("", R"({"name": "root", "workspaces": ["packages/*", ".hidden/*", "examples/.*/*"]})");
  for (const char* dir : {"packages/dist", "packages/distance", "packages/legacy", ".hidden/x", "packages/web",
                          "packages/.cache", "examples/.exp/y", "examples/.exp/.z"}) {
    member(dir);
    // Each package gets a source file, so the scan has something to read in every directory.
    dir_.write(std::string(dir) + "/index.ts", "export {};\n");
  }
  ScanConfig config;
  config.ignore_paths = std::vector<std::string>{"legacy"};
  ScanResult scanned = scan_javascript_workspace(dir_.path(), config);
  ASSERT_TRUE(scanned.ok());
  // dist is dropped while distance is kept, legacy goes by ignore_paths, and packages/.cache and
  // examples/.exp/.z, reached by a plain "*", are left out.
  EXPECT_THAT(names_and_paths(*scanned),
              ElementsAre("distance@packages/distance", "web@packages/web", "x@.hidden/x", "y@examples/.exp/y"));
  // "Web" matches no package and keeps nothing: the filter compares names exactly.
  config.package_filter = std::vector<std::string>{"web", "Web"};
  scanned = scan_javascript_workspace(dir_.path(), config);
  ASSERT_TRUE(scanned.ok());
  EXPECT_THAT(names_and_paths(*scanned), ElementsAre("web@packages/web"));
  config.package_filter = std::vector<std::string>{};
  // An empty filter list keeps no package at all, unlike an unset filter.
  EXPECT_THAT(scan_javascript_workspace(dir_.path(), config).value(), IsEmpty());
}

}  // namespace
}  // namespace quillbarrow::scanner::javascript::package_finder
