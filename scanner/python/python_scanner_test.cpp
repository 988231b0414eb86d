#include "scanner/python/python_scanner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scanner/python/test_blocks.h"
#include "support/log.h"
#include "testkit/golden.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::python {
namespace {

namespace stdfs = std::filesystem;
using core::BuildingBlock;
using ::testing::ElementsAre;
using namespace test_blocks;

// A src layout package app next to root modules (manage.py, logging.py, a
// scripts package), with every import form in api/views.py and a stub beside
// it.
TEST(PythonScanner, GoldenWorkspaceScansToTheCheckedInDocument) {
  const stdfs::path root = testkit::source_path("scanner/python/testdata/golden");

  support::log::Capture log;
  const std::vector<BuildingBlock> first = testkit::expect_stable_golden_scan(
      [&] { return PythonScanner().scan_workspace(root, ScanConfig{}); }, "scanner/python/testdata/golden-scan.json");
  EXPECT_TRUE(log.lines().empty());

  // The points the document is there to show.
  ASSERT_EQ(first.size(), 1u);
  const BuildingBlock& app = first.front();
  EXPECT_EQ(app.name, "app");
  EXPECT_EQ(app.path, "");
  EXPECT_THAT(module_names(app.children), ElementsAre("__init__", "api", "api::__init__", "api::views",
                                                      "api::views.pyi", "core", "core::__init__", "core::db"));
  const BuildingBlock* views = find_module(first, "api::views");
  ASSERT_NE(views, nullptr);
  EXPECT_THAT(targets(*views),
              ElementsAre("__future__:-", "os:-", "logging:-", "requests:-", "app:core::db", "app:-",
                          "app:api::serializers", "app:api::schemas", "app:api::models", "app:core", "app:manage",
                          "app:scripts::run", "importlib:-", "app:core::db", "plugins:-"));
  EXPECT_EQ(views->dependencies.front().item, "*");
  EXPECT_EQ(views->dependencies.front().location, std::nullopt);
}

// Two packages of one workspace: an import of the other package names its
// module; an import of a module at the root from inside a package belongs to
// that package.
TEST(PythonScanner, ImportsOfAnotherWorkspacePackageNameItsModule) {
  testkit::TempDir dir;
  dir.write("app/__init__.py", "");
  dir.write("app/main.py", "import shared.util\nfrom shared import models\nimport helpers\n");
  dir.write("shared/__init__.py", "");
  dir.write("shared/util.py", "X = 1\n");
  dir.write("helpers.py", "");

  const ScanResult result = scan_python_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(result.ok()) << result.error().message;
  ASSERT_EQ(result->size(), 2u);
  EXPECT_EQ((*result)[0].name, "app");
  EXPECT_EQ((*result)[0].path, "app");
  EXPECT_EQ((*result)[1].name, "shared");
  const BuildingBlock* main = find_module(*result, "main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->path, "app");
  EXPECT_THAT(targets(*main), ElementsAre("shared:util", "shared:-", "app:helpers"));
}

// A package that only setup.cfg names is scanned from where it was found,
// like one found through requirements.txt or a Pipfile.
TEST(PythonScanner, PackagesNamedOutsideTheManifestWalkGetTheirModules) {
  testkit::TempDir dir;
  dir.write("setup.cfg", "[metadata]\nname = my-lib\n");
  dir.write("my_lib/__init__.py", "");
  dir.write("my_lib/core.py", "import my_lib.util\n\nVALUE = 1\n");
  dir.write("my_lib/util.py", "");

  const ScanResult result = scan_python_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(result.ok()) << result.error().message;
  ASSERT_EQ(result->size(), 1u);
  const BuildingBlock& package = result->front();
  EXPECT_EQ(package.name, "my-lib");
  EXPECT_EQ(package.loc, 2u);
  EXPECT_THAT(module_names(package.children), ElementsAre("__init__", "core", "util"));
  // A directory at the root is taken as part of the package importing it.
  EXPECT_THAT(targets(*find_module(*result, "core")), ElementsAre("my-lib:my_lib::util"));

  testkit::TempDir requirements;
  requirements.write("requirements.txt", "flask\n");
  requirements.write("app.py", "import flask\n");
  requirements.write("tools/pyproject.toml", "[project]\nname = \"tools\"\n");
  requirements.write("tools/src/cli.py", "import os\n");
  const ScanResult found = scan_python_workspace(requirements.path(), ScanConfig{});
  ASSERT_TRUE(found.ok()) << found.error().message;
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->front().name, requirements.path().filename().native());
  EXPECT_THAT(targets(found->front()), ElementsAre("flask:-"));
  EXPECT_THAT(module_names(found->front().children), ElementsAre("app", "tools", "tools::src", "tools::src::cli"));
}

TEST(PythonScanner, PackageFilterAndDiscoveryErrors) {
  testkit::TempDir dir;
  dir.write("alpha/a.py", "");
  dir.write("beta/b.py", "");
  ScanConfig config;
  config.package_filter = std::vector<std::string>{"beta"};
  const ScanResult result = scan_python_workspace(dir.path(), config);
  ASSERT_TRUE(result.ok()) << result.error().message;
  ASSERT_EQ(result->size(), 1u);
  EXPECT_EQ(result->front().name, "beta");
  EXPECT_THAT(module_names(result->front().children), ElementsAre("b"));

  testkit::TempDir empty;
  const ScanResult none = scan_python_workspace(empty.path(), ScanConfig{});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message, "No Python package found at " + empty.path().native() +
                                      ". Expected pyproject.toml, setup.py, setup.cfg, requirements.txt, Pipfile, "
                                      "or Python source files");
}

// Links between directories inside a package end where they would loop, and
// links out of the workspace, to directories or files, are not followed but
// said to be left out.
TEST(PythonScanner, DirectoryLinkLoopsEndAndLinksOutOfTheRootAreNotFollowed) {
  testkit::TempDir outside;
  outside.write("secret/leak.py", "import secret\n");
  outside.write("passwords.py", "import hashlib\n");
  testkit::TempDir dir;
  dir.write("pyproject.toml", "[project]\nname = \"pkg\"\n");
  dir.write("pkg/__init__.py", "");
  dir.write("pkg/sub/mod.py", "import os\n");
  stdfs::create_directory_symlink(dir.path() / "pkg", dir.path() / "pkg/sub/again");
  stdfs::create_directory_symlink(dir.path() / "pkg/sub", dir.path() / "pkg/inner");
  stdfs::create_directory_symlink(outside.path() / "secret", dir.path() / "pkg/leak");
  stdfs::create_symlink(outside.path() / "passwords.py", dir.path() / "pkg/passwords.py");
  stdfs::create_symlink(dir.path() / "pkg/sub/mod.py", dir.path() / "pkg/alias.py");

  support::log::Capture log;
  const ScanResult result = scan_python_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(result.ok()) << result.error().message;
  ASSERT_EQ(result->size(), 1u);
  const std::string outside_root = " outside the workspace root";
  EXPECT_THAT(log.lines(), ElementsAre(" WARN Skipping " + (dir.path() / "pkg/leak").native() + outside_root,
                                       " WARN Skipping " + (dir.path() / "pkg/passwords.py").native() + outside_root));
  // The link inner is a second way into sub, taken once; sub/again leads back
  // into the package the walk is inside and ends there.
  EXPECT_THAT(module_names(result->front().children),
              ElementsAre("__init__", "alias", "inner", "inner::mod", "sub", "sub::mod"));
}

}  // namespace
}  // namespace quillbarrow::scanner::python
