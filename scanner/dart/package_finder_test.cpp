/*
 * Tests of the Dart package finder against real temporary trees. Each test writes manifests with
 * TempDir, runs read_dart_workspace or read_dart_package_from_path, and checks block paths, names,
 * the order of dependencies and the log lines captured during the run. dependency_directory is
 * checked as text alone against a root that is never created. Warnings are compared word for word,
 * so the messages built in package_finder.cpp and by the codec must keep these exact forms.
 */
#include "scanner/dart/package_finder.h"

#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log.h"
#include "testkit/blocks.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::dart::package_finder {
namespace {

namespace stdfs = std::filesystem;
using core::BuildingBlock;
using testkit::paths_of;
using testkit::TempDir;
using ::testing::ElementsAre;

// Besides the four real packages, the tree holds manifests that must yield nothing: under
// .dart_tool and build (directory names the exclusion rules drop), a file whose name differs only
// in case, and a link named pubspec.yaml.
TEST(ReadDartWorkspace, EveryUnexcludedManifestInWalkOrder) {
  TempDir dir;
  dir.write("pubspec.yaml", "name: root\n");
  dir.write("packages/b/pubspec.yaml", "name: b\n");
  dir.write("packages/a/pubspec.yaml", "name: a\n");
  dir.write("packages/a/deeper/tool/pubspec.yaml", "name: tool\n");
  dir.write(".dart_tool/x/pubspec.yaml", "name: hidden\n");
  dir.write("build/pubspec.yaml", "name: built\n");
  dir.write("packages/a/Pubspec.yaml", "name: wrong-case\n");
  dir.write("elsewhere/real.yaml", "name: linked\n");
  // "linked" holds only a symlink to a real manifest; links are skipped by the listing, so this
  // directory gives no package and no warning.
  stdfs::create_directory(dir.path() / "linked");
  stdfs::create_symlink(dir.path() / "elsewhere/real.yaml", dir.path() / "linked/pubspec.yaml");

  // The empty log checked at the end shows that skipped entries are dropped silently, not warned
  // about.
  support::log::Capture log;
  auto packages = read_dart_workspace(dir.path());
  ASSERT_TRUE(packages.ok()) << packages.error().message;
  // Each directory's entries by name: "deeper" and "packages" come before
  // "pubspec.yaml".
  EXPECT_THAT(paths_of(*packages), ElementsAre("packages/a/deeper/tool", "packages/a", "packages/b", ""));
  // The root's own package is last, and its path relative to the root is empty.
  const BuildingBlock& root = packages->back();
  EXPECT_EQ(root.name, "root");
  EXPECT_EQ(root.kind, core::BuildingBlockKind::Package);
  EXPECT_EQ(root.language, core::Language::Dart);
  EXPECT_EQ(root.loc, std::nullopt);
  EXPECT_TRUE(log.lines().empty());
}

// The dependencies take every value shape: a version string, a null (collection), a map (flutter)
// and "any". Only the keys become references, and dev_dependencies give none.
TEST(ReadDartPackageFromPath, DependencyKeysInByteOrder) {
  TempDir dir;
  dir.write("app/pubspec.yaml",
            "name: app\n"
            "environment:\n  sdk: '>=3.0.0 <4.0.0'\n"
            "dependencies:\n  meta: ^1.9.0\n  collection:\n  flutter:\n    sdk: flutter\n  Zeta: any\n"
            "dev_dependencies:\n  test: ^1.24.0\n");
  auto package = read_dart_package_from_path(dir.path() / "app", dir.path());
  ASSERT_TRUE(package.ok()) << package.error().message;
  EXPECT_EQ(package->name, "app");
  EXPECT_EQ(package->path, "app");
  std::vector<std::string> names;
  for (const core::DependencyReference& reference : package->dependencies) {
    EXPECT_EQ(reference, core::DependencyReference::external(reference.package, reference.package));
    EXPECT_EQ(reference.location, std::nullopt);
    names.push_back(reference.package);
  }
  // Keys sit in a std::map, so the byte order puts the uppercase "Zeta" ahead of every lowercase
  // name.
  EXPECT_THAT(names, ElementsAre("Zeta", "collection", "flutter", "meta"));
}

// Pure text: "/ws" is never read from disk.
TEST(DependencyDirectory, PathsBelowTheRootOnly) {
  const stdfs::path root = "/ws";
  struct Case {
    const char* package;
    const char* written;
    std::optional<std::string> expected;
  };
  // For example, "packages/a/example" joined with "../" gives "packages/a". Empty and "." parts
  // are dropped. From "a", ".." reaches the root (""), but "../.." leaves it. An absolute path
  // under "/ws" ignores the package's path, and one outside the root gives none.
  const Case cases[] = {
      {"packages/a/example", "../", "packages/a"},
      {"packages/a/example", "./../../b//c/.", "packages/b/c"},
      {"", "packages/a", "packages/a"},
      {"a", "..", ""},
      {"a", "../..", std::nullopt},
      {"a", "/ws/packages/b", "packages/b"},
      {"a", "/ws", ""},
      {"a", "/elsewhere/b", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dependency_directory(root, c.package, c.written), c.expected) << c.package << " + " << c.written;
  }
}

// One manifest text and the warning expected for it.
struct BrokenCase {
  const char* manifest;
  const char* error;  // {file} stands for the manifest's path
};

// Each case gets a fresh tree with a usable "other" package beside the broken one, so the
// workspace read still succeeds. The broken manifest only costs its warning. An empty, null or
// absent name all give the same message.
TEST(ReadDartWorkspace, BrokenManifestsAreSkippedWithAWarning) {
  const BrokenCase cases[] = {
      {"name: ''\n", "pubspec.yaml has no `name` field: {file}"},
      {"name:\n", "pubspec.yaml has no `name` field: {file}"},
      {"description: no name\n", "pubspec.yaml has no `name` field: {file}"},
      {"name: a\ndependencies:\n  - meta\n",
       "Failed to parse {file}: dependencies: invalid type: sequence, expected a map at line 3 column 3"},
      {"name: a\nname: b\n", "Failed to parse {file}: duplicate field `name`"},
      {"- name: a\n", "Failed to parse {file}: invalid type: sequence, expected struct Pubspec"},
      {"name: [a\n", "Failed to parse {file}: did not find expected ',' or ']' at line 2 column 1"},
  };
  for (const BrokenCase& c : cases) {
    TempDir dir;
    dir.write("pkg/pubspec.yaml", c.manifest);
    dir.write("other/pubspec.yaml", "name: other\n");
    support::log::Capture log;
    auto packages = read_dart_workspace(dir.path());
    ASSERT_TRUE(packages.ok()) << c.manifest;
    EXPECT_THAT(paths_of(*packages), ElementsAre("other")) << c.manifest;
    std::string error = c.error;
    const std::string file = (dir.path() / "pkg/pubspec.yaml").native();
    // The 6 characters of "{file}" become the manifest's native path.
    error.replace(error.find("{file}"), 6, file);
    // The warning names the package directory, then the inner error, which names the manifest file
    // itself.
    EXPECT_THAT(log.lines(), ElementsAre(" WARN Failed to read Dart package at " + (dir.path() / "pkg").native() +
                                         ": " + error))
        << c.manifest;
  }
}

// Even when no manifest is usable, each one is warned about first, in walk order ("a" before "b"),
// and only then does the whole read fail.
TEST(ReadDartWorkspace, NoUsablePackageFailsAfterOneWarningPerManifest) {
  TempDir dir;
  dir.write("a/pubspec.yaml", "name: ''\n");
  // An invalid UTF-8 byte fails while the text is read, before any parse, so the message says
  // "Failed to read".
  dir.write("b/pubspec.yaml", std::string("name: \xff\n"));
  support::log::Capture log;
  auto packages = read_dart_workspace(dir.path());
  ASSERT_FALSE(packages.ok());
  EXPECT_EQ(packages.error().message, "No Dart package (pubspec.yaml) found in: " + dir.path().native());
  EXPECT_THAT(log.lines(),
              ElementsAre(" WARN Failed to read Dart package at " + (dir.path() / "a").native() +
                              ": pubspec.yaml has no `name` field: " + (dir.path() / "a/pubspec.yaml").native(),
                          " WARN Failed to read Dart package at " + (dir.path() / "b").native() + ": Failed to read " +
                              (dir.path() / "b/pubspec.yaml").native() + ": stream did not contain valid UTF-8"));
}

}  // namespace
}  // namespace quillbarrow::scanner::dart::package_finder
