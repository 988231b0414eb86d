#include "scanner/rust/package_finder.h"

#include <cstdlib>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scanner/helpers.h"
#include "scanner/toml_file.h"
#include "support/log.h"
#include "support/paths.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::rust::package_finder {
namespace {

namespace stdfs = std::filesystem;
using core::BuildingBlock;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class CargoDiscovery : public ::testing::Test {
 protected:
  void crate(std::string_view dir, std::string_view name, std::string_view more = "") {
    dir_.write(std::string(dir.empty() ? "" : std::string(dir) + "/") + "Cargo.toml",
               "[package]\nname = \"" + std::string(name) + "\"\n" + std::string(more));
  }
  void root(std::string_view manifest) { dir_.write("Cargo.toml", manifest); }

  // "name@path" per crate, paths below the root ("" for the root itself).
  std::vector<std::string> discover(const ScanConfig& config = {}) {
    ScanResult result = read_cargo_workspace(dir_.path(), config);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
    std::vector<std::string> out;
    if (!result.ok()) return out;
    for (const BuildingBlock& crate : *result) {
      EXPECT_EQ(crate.kind, core::BuildingBlockKind::Package);
      EXPECT_EQ(crate.language, core::Language::Rust);
      const auto rest = support::paths::relative_to(crate.path, dir_.path().native());
      out.push_back(crate.name + "@" + std::string(rest.value_or("?" + crate.path)));
    }
    return out;
  }
  std::string failure() {
    ScanResult result = read_cargo_workspace(dir_.path(), ScanConfig{});
    return result.ok() ? "no failure" : result.error().message;
  }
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
  EXPECT_THAT(discover(), ElementsAre("base@crates", "a@crates/a", "b@crates/b", "b2@crates/group/b2"));
}

TEST_F(CargoDiscovery, MembersKeepTheirOrderAndTheFirstCrateOfANameWins) {
  root("[workspace]\nmembers = [\"z\", 1, \"a\", \"dup\", \"target/gen\", \".hidden\"]\n[package]\nname = \"root\"\n");
  crate("z", "zed");
  crate("a", "app");
  crate("dup", "zed");
  crate("target/gen", "gen");
  crate(".hidden", "hidden");
  support::log::Capture log;
  EXPECT_THAT(discover(), ElementsAre("zed@z", "app@a"));
  EXPECT_THAT(log.lines(), IsEmpty());  // a duplicate name and excluded members are silent

  ScanConfig ignoring;
  ignoring.ignore_paths = std::vector<std::string>{"a"};
  EXPECT_THAT(discover(ignoring), ElementsAre("zed@z"));
}

TEST_F(CargoDiscovery, TheRootCrateComesOnlyWhenNoMemberGivesOne) {
  root("[workspace]\nmembers = [\"missing\"]\n[package]\nname = \"root\"\n");
  support::log::Capture log;
  EXPECT_THAT(discover(), ElementsAre("root@"));
  EXPECT_THAT(log.lines(), ElementsAre(" WARN Skipping " + shown("missing") + ": No such file or directory (os error 2)"));

  root("workspace = 3\n[package]\nname = \"root\"\n");  // still a workspace, without members
  EXPECT_THAT(discover(), ElementsAre("root@"));
  root("[workspace]\nmembers = [\"*\"]\n[package]\nname = \"root\"\n");
  crate("web", "web");
  EXPECT_THAT(discover(), ElementsAre("web@web"));  // the walk passes over the root itself
  root("[workspace]\n");
  EXPECT_THAT(discover(), IsEmpty());  // a virtual workspace without crates
}

TEST_F(CargoDiscovery, MembersThatGiveNoCrateAreNamedAndTheOthersStillCome) {
  testkit::TempDir outside;
  outside.write("other/Cargo.toml", "[package]\nname = \"other\"\n");
  const std::string away = "../" + outside.path().filename().native() + "/other";
  root("[workspace]\nmembers = [\"" + away + "\", \"gone\", \"bad\", \"nameless\", \"plain\", \"ok\", \"linked/*\"]\n");
  dir_.write("bad/Cargo.toml", "[package\n");
  dir_.write("nameless/Cargo.toml", "[package]\nname = 1\n");
  dir_.mkdir("plain");
  crate("ok", "ok");
  dir_.mkdir("linked");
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
  root("package = \"app\"\n");
  EXPECT_EQ(failure(), "Package name not found or not a string");
  root("[package\n");
  EXPECT_THAT(failure(), ::testing::StartsWith("TOML parse error at line 1"));

  dir_.write("lib/Cargo.toml", "[workspace]\n");
  const RootBoundary boundary(dir_.path());
  EXPECT_EQ(read_package_from_path(dir_.path() / "lib", boundary).error().message,
            "No [package] section found in Cargo.toml");
  EXPECT_EQ(read_package_from_path(dir_.path() / "none", boundary).error().message,
            "No such file or directory (os error 2)");
}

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
    EXPECT_FALSE(reference.module_path || reference.location);
    dependencies.push_back(reference.package);
  }
  EXPECT_THAT(dependencies, ElementsAre("alpha", "beta", "alpha", "cc"));

  auto parsed = parse_toml("dependencies = [\"a\"]\n");
  ASSERT_TRUE(parsed.ok());
  EXPECT_THAT(parse_dependencies_section(*parsed->get("dependencies")), IsEmpty());
}

// Two crates of a workspace as a scan document. Set QB_UPDATE_GOLDEN=1 to
// rewrite the expected document after a deliberate change.
TEST(CargoDiscoveryGolden, TwoCratesScanToTheCheckedInDocument) {
  const stdfs::path root = testkit::source_path("scanner/rust/testdata/workspace");
  const stdfs::path expected_file = testkit::source_path("scanner/rust/testdata/discovery.json");
  auto document = [&] {
    ScanResult crates = read_cargo_workspace(root, ScanConfig{});
    EXPECT_TRUE(crates.ok()) << (crates.ok() ? "" : crates.error().message);
    if (!crates.ok()) return std::string();
    for (BuildingBlock& crate : *crates) {
      crate.path = std::string(support::paths::relative_to(crate.path, root.native()).value_or(crate.path));
    }
    return core::Workspace{*crates}.to_json_pretty();
  };
  const std::string first = document();
  EXPECT_EQ(document(), first);
  if (std::getenv("QB_UPDATE_GOLDEN") != nullptr) std::ofstream(expected_file, std::ios::binary) << first << "\n";
  EXPECT_EQ(first + "\n", testkit::read_file(expected_file));
}

}  // namespace
}  // namespace quillbarrow::scanner::rust::package_finder
