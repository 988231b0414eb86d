/*
 * Tests Cargo discovery against real manifests written into temporary directories. The fixture
 * writes crates and a root manifest, runs read_cargo_workspace, and reduces each block to
 * "name@path" so that order, deduplication and exclusion can be checked as plain strings. A
 * table-driven suite covers membership rules and WARN lines, and lays out a sibling directory
 * beside the workspace so that paths leading out of the root can be tested. The remaining tests
 * cover root-manifest errors, the dependency references of one manifest, and a golden scan
 * document.
 */
#include "scanner/rust/package_finder.h"

#include <cctype>
#include <fstream>

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scanner/toml_file.h"
#include "scanner/workspace_reads.h"
#include "support/log.h"
#include "support/paths.h"
#include "testkit/golden.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::rust::package_finder {
namespace {

namespace stdfs = std::filesystem;
using core::BuildingBlock;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each test gets a fresh temporary directory, so manifests written by one test never leak into
// another.
class CargoDiscovery : public ::testing::Test {
 protected:
  void crate(std::string_view dir, std::string_view name, std::string_view more = "") {
    // An empty `dir` writes the root's own Cargo.toml, so a crate at "" is the root package;
    // `more` is appended verbatim after the name line.
    dir_.write(std::string(dir.empty() ? "" : std::string(dir) + "/") + "Cargo.toml",
               "[package]\nname = \"" + std::string(name) + "\"\n" + std::string(more));
  }
  // Overwrites the root manifest, which lets one test run discovery several times with different
  // roots.
  void root(std::string_view manifest) { dir_.write("Cargo.toml", manifest); }

  // "name@path" per crate, paths below the root ("" for the root itself).
  std::vector<std::string> discover(const ScanConfig& config = {}) {
    ScanResult result = read_cargo_workspace(dir_.path(), config);
    // On failure the error message is reported and an empty list returned, so the following list
    // expectation fails too instead of reading a missing value.
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
    std::vector<std::string> out;
    if (!result.ok()) return out;
    for (const BuildingBlock& crate : *result) {
      EXPECT_EQ(crate.kind, core::BuildingBlockKind::Package);
      EXPECT_EQ(crate.language, core::Language::Rust);
      // A block whose path is not below the root shows up as "?" plus its full path, which makes
      // an escape from the root visible in the expected list.
      const auto rest = support::paths::relative_to(crate.path, dir_.path().native());
      out.push_back(crate.name + "@" + std::string(rest.value_or("?" + crate.path)));
    }
    return out;
  }
  std::string failure() {
    // Always uses a default config, so only root-manifest errors are probed here.
    ScanResult result = read_cargo_workspace(dir_.path(), ScanConfig{});
    return result.ok() ? "no failure" : result.error().message;
  }
  // The full path as the WARN lines print it.
  std::string shown(std::string_view relative) const { return (dir_.path() / relative).native(); }

  testkit::TempDir dir_;
};

TEST_F(CargoDiscovery, WildcardMembersFindCratesTwoLevelsDownInByteOrder) {
  root("[workspace]\nmembers = [\"crates/*\"]\n");
  crate("crates", "base");
  crate("crates/b", "b");
  crate("crates/a", "a");
  crate("crates/group/b2", "b2");
  crate("crates/group/deeper/c", "c");  // three levels below crates
  crate("crates/target/gen", "gen");    // an excluded directory
  // "a" sorts before "b" even though "b" was written first, showing byte order rather than
  // creation order.
  EXPECT_THAT(discover(), ElementsAre("base@crates", "a@crates/a", "b@crates/b", "b2@crates/group/b2"));
}

TEST_F(CargoDiscovery, MembersKeepTheirOrderAndTheFirstCrateOfANameWins) {
  // The integer member is skipped, "dup" loses because "zed" is already taken by "z", "target/gen"
  // and ".hidden" are left out, and "." names the root, whose package "root" is already listed.
  root("[workspace]\nmembers = [\"z\", 1, \"a\", \"dup\", \"target/gen\", \".hidden\", \".\"]\n"
       "[package]\nname = \"root\"\n");
  crate("z", "zed");
  crate("a", "app");
  crate("dup", "zed");
  crate("target/gen", "gen");
  crate(".hidden", "hidden");
  support::log::Capture log;
  EXPECT_THAT(discover(), ElementsAre("root@", "zed@z", "app@a"));
  // Dropping a duplicate name or an excluded member must not log anything.
  EXPECT_THAT(log.lines(), IsEmpty());  // a duplicate name and excluded members are silent

  ScanConfig ignoring;
  // An ignore entry removes a plainly named member as well.
  ignoring.ignore_paths = std::vector<std::string>{"a"};
  EXPECT_THAT(discover(ignoring), ElementsAre("root@", "zed@z"));
}

// One workspace per row: the manifests below the root ("{OUT}" stands for a
// directory outside it), the crates found ("name@path") and the WARN lines
// ("{WS}" for the root).
struct MembershipCase {
  // Names the generated test, after every character that is not alphanumeric is replaced.
  const char* name;
  // Pairs of (directory, manifest text); the directory is relative to the workspace unless it
  // expands to an absolute path.
  std::vector<std::pair<std::string, std::string>> manifests;
  std::vector<std::string> crates;
  // Expected log lines in order, each with its leading space and level.
  std::vector<std::string> warnings;
};

std::string package(std::string_view name, std::string_view more = "") {
  return "[package]\nname = \"" + std::string(name) + "\"\n" + std::string(more);
}

// The warnings in the outside-the-root row come in the order bad, gone, ../up, far because toml++
// iterates table keys sorted: "a"'s path dependencies are bad, gone and up ("far" is inherited),
// and the shared entry for "far" is queued after "a"'s own.
const MembershipCase kMembershipCases[] = {
    {"the root package comes first, then the members",
     {{"", "[workspace]\nmembers = [\"crates/*\"]\n" + package("root")}, {"crates/a", package("a")}},
     {"root@", "a@crates/a"},
     {}},
    {"a root package without a readable name is named",
     {{"", "[workspace]\nmembers = [\"a\"]\n[package]\nversion = \"1\"\n"}, {"a", package("a")}},
     {"a@a"},
     {" WARN Skipping {WS}: Package name not found or not a string"}},
    {"a member named like the root package is dropped",
     {{"", "[workspace]\nmembers = [\"*\"]\n" + package("root")}, {"web", package("web")}, {"copy", package("root")}},
     {"root@", "web@web"},
     {}},
    {"path dependencies inside the root follow the members, in the order met",
     {{"", "[workspace]\nmembers = [\"app\"]\n" +
               package("root", "[dependencies]\nzeta = { path = \"libs/zeta\" }\nserde = \"1\"\n"
                               "[dev-dependencies]\nalpha = { path = \"libs/alpha\", version = \"1\" }\n")},
      {"app", package("app", "[build-dependencies]\ngen = { path = \"../tools/gen\" }\n"
                             "[target.'cfg(unix)'.dependencies]\nunix = { path = \"../libs/unix\" }\n")},
      {"libs/zeta", package("zeta")},
      {"libs/alpha", package("alpha")},
      {"tools/gen", package("gen")},
      {"libs/unix", package("unix")}},
     {"root@", "app@app", "zeta@libs/zeta", "alpha@libs/alpha", "gen@tools/gen"},
     {}},
    {"path dependencies of path dependencies count too",
     {{"", "[workspace]\nmembers = [\"a\"]\n"},
      {"a", package("a", "[dependencies]\nb = { path = \"../b\" }\n")},
      {"b", package("b", "[dependencies]\nc = { path = \"../nested/c\" }\na = { path = \"../a\" }\n")},
      {"nested/c", package("c", "[dependencies]\nb = { path = \"../../b\" }\n")}},
     {"a@a", "b@b", "c@nested/c"},
     {}},
    {"the shared dependency table of a virtual workspace: only the entries a member takes",
     {{"", "[workspace]\nmembers = [\"a\"]\n[workspace.dependencies]\nroot = { path = \"\" }\n"
           "glob = { path = \"./crates/glob\" }\npath = { path = \"crates/path\", version = \"1\" }\n"},
      {"a", package("a", "[dependencies]\nglob = { workspace = true }\n")},
      {"crates/glob", package("glob")},
      {"crates/path", package("path")}},
     {"a@a", "glob@crates/glob"},
     {}},
    {"a path dependency already listed, or named like a listed crate, adds nothing",
     {{"", "[workspace]\nmembers = [\"a\", \"b\"]\n"},
      {"a", package("a", "[dependencies]\nb = { path = \"../b/\" }\nother = { path = \"../other\" }\n")},
      {"b", package("b")},
      {"other", package("a")}},
     {"a@a", "b@b"},
     {}},
    {"path dependencies under exclude, excluded or ignored directories are left out",
     {{"", "[workspace]\nmembers = [\"a\"]\nexclude = [\"examples/\", 3, \"fixtures/one\"]\n"},
      {"a", package("a", "[dependencies]\nex = { path = \"../examples/ex\" }\none = { path = \"../fixtures/one\" }\n"
                         "two = { path = \"../fixtures/two\" }\ngen = { path = \"../target/gen\" }\n"
                         "skip = { path = \"../skipped\" }\n")},
      {"examples/ex", package("ex")},
      {"fixtures/one", package("one")},
      {"fixtures/two", package("two")},
      {"target/gen", package("gen")},
      {"skipped", package("skip")}},
     {"a@a", "two@fixtures/two"},
     {}},
    {"a path dependency outside the root, or one that gives no crate, is named",
     {{"", "[workspace]\nmembers = [\"a\"]\n[workspace.dependencies]\nfar = { path = \"{OUT}/far\" }\n"},
      {"a", package("a", "[dependencies]\nup = { path = \"../../up\" }\ngone = { path = \"../gone\" }\n"
                         "bad = { path = \"../bad\" }\nfar = { workspace = true }\n")},
      {"bad", "[package]\nversion = \"1\"\n"},
      {"{OUT}/far", package("far")},
      {"{OUT}/../up", package("up")}},
     {"a@a"},
     {" WARN Skipping {WS}/bad: Package name not found or not a string",
      " WARN Skipping {WS}/gone: No such file or directory (os error 2)",
      " WARN Skipping ../up outside the workspace root",
      " WARN Skipping {OUT}/far outside the workspace root"}},
    {"an absolute member outside the root is named like a relative one",
     {{"", "[workspace]\nmembers = [\"{OUT}/far\", \"{OUT}/*\", \"a\"]\n"},
      {"a", package("a")},
      {"{OUT}/far", package("far")}},
     {"a@a"},
     {" WARN Skipping {OUT}/far outside the workspace root", " WARN Skipping {OUT}/* outside the workspace root"}},
};

class CrateMembership : public ::testing::TestWithParam<MembershipCase> {};

TEST_P(CrateMembership, CratesCargoMakesMembersOfTheWorkspace) {
  const MembershipCase& c = GetParam();
  // The workspace and "out" are siblings, so "{OUT}" is outside the root yet reachable as
  // "../out".
  testkit::TempDir outer;  // the workspace and a directory beside it
  const stdfs::path root = outer.mkdir("ws");
  const stdfs::path out = outer.mkdir("out");
  auto expand = [&](std::string text) {
    for (const auto& [key, value] : {std::pair{std::string("{OUT}"), out.native()},
                                     std::pair{std::string("{WS}"), root.native()}}) {
      // Searching resumes after the inserted value, so an expansion containing its own key is not
      // replaced again.
      for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
        text.replace(at, key.size(), value);
      }
    }
    return text;
  };
  for (const auto& [dir, manifest] : c.manifests) {
    const std::string place = expand(dir);
    // Expanded "{OUT}" paths are absolute and are used as they stand; every other place is joined
    // to the workspace root.
    const stdfs::path directory = place.starts_with('/') ? stdfs::path(place) : root / place;
    stdfs::create_directories(directory);
    std::ofstream(directory / "Cargo.toml") << expand(manifest);
  }
  support::log::Capture log;
  ScanConfig config;
  // Every row runs with "skipped" ignored, which the exclude row relies on for its "skip" crate.
  config.ignore_paths = std::vector<std::string>{"skipped"};
  ScanResult result = read_cargo_workspace(root, config);
  // The root manifest is valid in every row, so discovery must succeed and only the crates and
  // warnings differ.
  ASSERT_TRUE(result.ok()) << result.error().message;
  std::vector<std::string> crates;
  for (const BuildingBlock& crate : *result) {
    crates.push_back(crate.name + "@" +
                     std::string(support::paths::relative_to(crate.path, root.native()).value_or("?" + crate.path)));
  }
  EXPECT_THAT(crates, ::testing::ElementsAreArray(c.crates));
  std::vector<std::string> warnings;
  for (const std::string& line : c.warnings) warnings.push_back(expand(line));
  EXPECT_THAT(log.lines(), ::testing::ElementsAreArray(warnings));
}

INSTANTIATE_TEST_SUITE_P(Rows, CrateMembership, ::testing::ValuesIn(kMembershipCases),
                         [](const ::testing::TestParamInfo<MembershipCase>& info) {
                           // gtest accepts only alphanumerics and underscores in parameter names,
                           // so the human-readable row names are rewritten.
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

TEST_F(CargoDiscovery, TheRootCrateOfAWorkspaceWithoutMembers) {
  // A member that does not exist only warns; the root package is still listed.
  root("[workspace]\nmembers = [\"missing\"]\n[package]\nname = \"root\"\n");
  support::log::Capture log;
  EXPECT_THAT(discover(), ElementsAre("root@"));
  EXPECT_THAT(log.lines(), ElementsAre(" WARN Skipping " + shown("missing") + ": No such file or directory (os error 2)"));

  // Any "workspace" key, even a non-table one, makes the root a workspace; reading its "members"
  // then yields nothing.
  root("workspace = 3\n[package]\nname = \"root\"\n");  // still a workspace, without members
  EXPECT_THAT(discover(), ElementsAre("root@"));
  root("[workspace]\n");
  // A virtual workspace with no members lists nothing and reports no error.
  EXPECT_THAT(discover(), IsEmpty());  // a virtual workspace without crates
}

TEST_F(CargoDiscovery, MembersThatGiveNoCrateAreNamedAndTheOthersStillCome) {
  testkit::TempDir outside;
  outside.write("other/Cargo.toml", "[package]\nname = \"other\"\n");
  // A relative member that climbs out of the root is warned about with its text as written.
  const std::string away = "../" + outside.path().filename().native() + "/other";
  root("[workspace]\nmembers = [\"" + away + "\", \"gone\", \"bad\", \"nameless\", \"plain\", \"ok\", \"linked/*\"]\n");
  // An unterminated table header, reported with toml++'s parse message.
  dir_.write("bad/Cargo.toml", "[package\n");
  dir_.write("nameless/Cargo.toml", "[package]\nname = 1\n");
  // An existing directory with no Cargo.toml warns like a missing directory, since the manifest
  // read fails.
  dir_.mkdir("plain");
  crate("ok", "ok");
  dir_.mkdir("linked");
  // The walk does not follow links, but it still considers a symlink entry, finds that it leads
  // outside the root and warns with its path relative to the root.
  stdfs::create_directory_symlink(outside.path() / "other", dir_.path() / "linked/other");

  support::log::Capture log;
  EXPECT_THAT(discover(), ElementsAre("ok@ok"));
  EXPECT_THAT(log.lines(),
              ElementsAre(" WARN Skipping " + away + " outside the workspace root",
                          " WARN Skipping " + shown("gone") + ": No such file or directory (os error 2)",
                          " WARN Skipping " + shown("bad") +
                              ": TOML parse error at line 1, column 9: Error while parsing table header: expected ']', saw '\\n'",
                          " WARN Skipping " + shown("nameless") + ": Package name not found or not a string",
                          " WARN Skipping " + shown("plain") + ": No such file or directory (os error 2)",
                          " WARN Skipping linked/other outside the workspace root"));
}

TEST_F(CargoDiscovery, ErrorsOfTheRootManifest) {
  EXPECT_EQ(failure(), "Cargo.toml not found at " + shown("Cargo.toml"));
  root("[dependencies]\nserde = \"1\"\n");
  EXPECT_EQ(failure(), "Invalid Cargo.toml: no [workspace] or [package] section found");
  root("[package]\nversion = \"1\"\n");
  EXPECT_EQ(failure(), "Package name not found or not a string");
  // A "package" key that is not a table leaves no name field, giving the same error as a missing
  // name.
  root("package = \"app\"\n");
  EXPECT_EQ(failure(), "Package name not found or not a string");
  root("[package\n");
  EXPECT_THAT(failure(), ::testing::StartsWith("TOML parse error at line 1"));

  // A manifest with only a workspace has no package to read.
  dir_.write("lib/Cargo.toml", "[workspace]\n");
  const RootBoundary boundary(dir_.path());
  EXPECT_EQ(read_package_from_path(dir_.path() / "lib", boundary).error().message,
            "No [package] section found in Cargo.toml");
  EXPECT_EQ(read_package_from_path(dir_.path() / "none", boundary).error().message,
            "No such file or directory (os error 2)");
}

// Checks that references come in table order (dependencies, dev, build), keys sorted within each
// table, with their source lines.
TEST_F(CargoDiscovery, ManifestDependenciesAreTheKeysOfThreeTablesInOrder) {
  root(R"([package]
name = "app"
[dependencies]
beta = "1"
alpha = { package = "renamed", version = "2" }
[dev-dependencies]
alpha = "3"
[build-dependencies]
cc = "1"
[target.'cfg(unix)'.dependencies]
libc = "1"
[workspace.dependencies]
shared = "1"
)");
  ScanResult result = read_cargo_workspace(dir_.path(), ScanConfig{});
  ASSERT_TRUE(result.ok()) << result.error().message;
  std::vector<std::string> dependencies;
  for (const core::DependencyReference& reference : result->front().dependencies) {
    EXPECT_EQ(reference.item, reference.package);
    // Declared references from a manifest carry neither a module path nor a use-site location,
    // only the declaration.
    EXPECT_FALSE(reference.module_path || reference.location);
    ASSERT_TRUE(reference.declaration);
    EXPECT_EQ(reference.declaration->place.file, (dir_.path() / "Cargo.toml").native());
    dependencies.push_back(fmt::format("{}:{}:{}:{}", reference.package, reference.declaration->place.line,
                                       static_cast<int>(reference.declaration->kind), reference.test_only));
  }
  // The line of each entry, its kind (normal, build, test) and whether the
  // build leaves it out of its cycles (a dev-dependency no other table names).
  EXPECT_THAT(dependencies, ElementsAre("alpha:5:0:false", "beta:4:0:false", "alpha:7:2:false", "cc:9:1:false"));

  // An array value is not a table, so the section gives no references.
  auto parsed = parse_toml("dependencies = [\"a\"]\n");
  ASSERT_TRUE(parsed.ok());
  EXPECT_THAT(parse_dependencies_section(*parsed->get("dependencies")), IsEmpty());
}

// Two crates of a workspace as a scan document.
TEST(CargoDiscoveryGolden, TwoCratesScanToTheCheckedInDocument) {
  const stdfs::path root = testkit::source_path("scanner/rust/testdata/workspace");
  const std::vector<BuildingBlock> crates = testkit::expect_stable_golden_scan(
      [&] {
        ScanResult found = read_cargo_workspace(root, ScanConfig{});
        if (found) {
          for (BuildingBlock& crate : *found) {
            // Paths are made relative to the testdata root, so the golden document does not depend
            // on where the checkout lives.
            crate.path = std::string(support::paths::relative_to(crate.path, root.native()).value_or(crate.path));
          }
        }
        return found;
      },
      "scanner/rust/testdata/discovery.json");
  // The testdata workspace is expected to hold exactly two crates.
  EXPECT_EQ(crates.size(), 2u);
}

}  // namespace
}  // namespace quillbarrow::scanner::rust::package_finder
