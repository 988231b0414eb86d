/*
 * Checks read_php_workspace and find_php_workspace against manifests written into temporary
 * directories: how the package name follows from "name", which autoload sections count as
 * mappings, that reading errors reach the caller with their own messages, and how PSR-4 and
 * classmap entries become paths joined to the root, with autoload-dev kept apart.
 */
#include "scanner/php/package_finder.h"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "codec/codec.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::php::package_finder {
namespace {

using testkit::TempDir;

// A minimal autoload section that makes a manifest acceptable; the cases splice it into objects
// after the name.
constexpr std::string_view kPsr4 = R"("autoload": {"psr-4": {"App\\": "src/"}})";

struct ManifestCase {
  std::string manifest;
  std::string expected;  // the package name, or the error message
};

// A failed read must give `expected` as its error message and a successful one as the package
// name, so one field serves both outcomes. A non-string or null name gives "unknown"; autoload-dev
// alone, an empty psr-4 object, a psr-4 list, and an empty or non-list classmap are all rejected.
TEST(ReadPhpWorkspace, NamesThePackageOrRejectsTheManifest) {
  const std::string psr4(kPsr4);
  const std::string no_psr4 = "No PSR-4 autoload mappings found in composer.json";
  const ManifestCase cases[] = {
      {R"({"name": "acme/blog-engine", )" + psr4 + "}", "blog-engine"},
      {R"({"name": "blog", )" + psr4 + "}", "blog"},
      {R"({"name": "acme/", )" + psr4 + "}", ""},
      {R"({"name": "a/b/c", )" + psr4 + "}", "c"},
      {R"({"name": 5, )" + psr4 + "}", "unknown"},
      {R"({"name": null, )" + psr4 + "}", "unknown"},
      {"{" + psr4 + "}", "unknown"},
      // Only a non-empty object counts; what it maps to is the module scan's concern.
      {R"({"name": "a/b", "autoload": {"psr-4": {"App\\": ["src/", "lib/"]}}})", "b"},
      {R"({"name": "a/b", "autoload": {"psr-4": {}}})", no_psr4},
      {R"({"name": "a/b", "autoload": {"psr-4": ["src/"]}})", no_psr4},
      {R"({"name": "a/b", "autoload": {"classmap": ["src/"]}})", "b"},
      {R"({"name": "a/b", "autoload": {"classmap": []}})", no_psr4},
      {R"({"name": "a/b", "autoload": {"classmap": "src/"}})", no_psr4},
      {R"({"name": "a/b", "autoload-dev": {"classmap": ["tests/"], "psr-4": {"T\\": "tests/"}}})", no_psr4},
      {R"({"name": "a/b", "autoload": []})", no_psr4},
      {R"({"name": "a/b"})", no_psr4},
      {R"(["acme/blog"])", no_psr4},
      {R"("acme/blog")", no_psr4},
  };
  for (const ManifestCase& c : cases) {
    // A new directory for each case, so no manifest from an earlier case is left behind.
    TempDir dir;
    dir.write("composer.json", c.manifest);
    auto packages = read_php_workspace(dir.path());
    if (!packages) {
      EXPECT_EQ(packages.error().message, c.expected) << c.manifest;
      continue;
    }
    // Exactly one package; the checks after the name pin down the rest of the block: empty path,
    // no line count, no dependencies or children.
    ASSERT_EQ(packages->size(), 1u) << c.manifest;
    const core::BuildingBlock& package = packages->front();
    EXPECT_EQ(package.name, c.expected) << c.manifest;
    EXPECT_EQ(package.path, "");
    EXPECT_EQ(package.loc, std::nullopt);
    EXPECT_EQ(package.kind, core::BuildingBlockKind::Package);
    EXPECT_EQ(package.language, core::Language::Php);
    EXPECT_TRUE(package.dependencies.empty());
    EXPECT_TRUE(package.children.empty());
  }
}

TEST(ReadPhpWorkspace, PassesReadingErrorsOnUnchanged) {
  TempDir dir;
  // A composer.lock on its own does not count: only composer.json is looked for.
  dir.write("composer.lock", "{}");
  auto missing = read_php_workspace(dir.path());
  ASSERT_FALSE(missing);
  // The message carries the full path of the manifest that was looked for.
  EXPECT_EQ(missing.error().message, "composer.json not found at " + (dir.path() / "composer.json").string());

  const std::string broken = R"({"name": "a/b",})";
  dir.write("composer.json", broken);
  auto syntax = read_php_workspace(dir.path());
  ASSERT_FALSE(syntax);
  // A JSON syntax error is reported with the codec's own message for the same text, so the finder
  // adds no wording of its own.
  EXPECT_EQ(syntax.error().message, codec::read_json_value(broken).error().message);

  // The byte 0xE9 standing alone is not a valid UTF-8 sequence, and the reading's message for it
  // reaches the caller unchanged.
  dir.write("composer.json", "{\"name\": \"caf\xe9\"}");
  auto encoding = read_php_workspace(dir.path());
  ASSERT_FALSE(encoding);
  EXPECT_EQ(encoding.error().message, "stream did not contain valid UTF-8");

  TempDir other;
  // A directory named composer.json gets past the existence check and fails only when it is read,
  // with the operating system's message.
  other.mkdir("composer.json");
  auto directory = read_php_workspace(other.path());
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().message, "Is a directory (os error 21)");
}

// The package comes with the mappings to directories, in key order, a later
// key trimming to the same prefix winning: App\ (a list) replaces App, the
// strings of a list are kept in order, and Lib\ (a number) and Etc\ (a list
// without strings) map nothing.
TEST(FindPhpWorkspace, HandsOnTheMappingsToDirectories) {
  TempDir dir;
  dir.write("composer.json",
            R"({"name": "acme/blog", "autoload": {"psr-4": {"Root\\": "", "App": "gone/", "App\\": ["src/", 1, "lib"], )"
            R"("Lib\\": 5, "Etc\\": [null]}}})");
  auto packages = find_php_workspace(dir.path());
  ASSERT_TRUE(packages) << packages.error().message;
  ASSERT_EQ(packages->size(), 1u);
  const composer::Psr4Map& psr4 = packages->front().facts.psr4;
  EXPECT_EQ(psr4.size(), 2u);
  // The number 1 between the two strings leaves no entry, and "src/" keeps its trailing slash.
  EXPECT_EQ(psr4.at("App"), (std::vector<std::filesystem::path>{dir.path() / "src/", dir.path() / "lib"}));
  // An empty directory string maps Root to the root joined with "".
  EXPECT_EQ(psr4.at("Root"), std::vector<std::filesystem::path>{dir.path() / ""});
  EXPECT_EQ(packages->front().block.name, "blog");
}

// The test code's mappings (autoload-dev) and both classmaps come apart.
TEST(FindPhpWorkspace, HandsOnTheTestMappingsAndClassmapsApart) {
  TempDir dir;
  // The 3 in the classmap is skipped, and a file sits beside a directory: classmap entries are
  // joined to the root whatever they name.
  dir.write("composer.json",
            R"({"autoload": {"psr-4": {"App\\": "src/"}, "classmap": ["lib/", 3, "Legacy.php"]},)"
            R"( "autoload-dev": {"psr-4": {"App\\": "tests/", "Fixtures\\": ["fx/"]}, "classmap": ["tests/_files"]}})");
  auto packages = find_php_workspace(dir.path());
  ASSERT_TRUE(packages) << packages.error().message;
  const PhpPackage& facts = packages->front().facts;
  EXPECT_EQ(facts.psr4, (composer::Psr4Map{{"App", {dir.path() / "src/"}}}));
  EXPECT_EQ(facts.dev_psr4, (composer::Psr4Map{{"App", {dir.path() / "tests/"}}, {"Fixtures", {dir.path() / "fx/"}}}));
  EXPECT_EQ(facts.classmap, (std::vector<std::filesystem::path>{dir.path() / "lib/", dir.path() / "Legacy.php"}));
  EXPECT_EQ(facts.dev_classmap, std::vector<std::filesystem::path>{dir.path() / "tests/_files"});
}

}  // namespace
}  // namespace quillbarrow::scanner::php::package_finder
