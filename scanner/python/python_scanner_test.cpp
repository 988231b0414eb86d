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
  EXPECT_THAT(module_names(app.children),
              ElementsAre("__init__", "api", "api::__init__", "api::serializers", "api::views", "api::views.pyi", "core",
                          "core::__init__", "core::db"));
  const BuildingBlock* views = find_module(first, "api::views");
  ASSERT_NE(views, nullptr);
  EXPECT_THAT(targets(*views),
              ElementsAre("__future__:-", "os:-", "logging:-", "requests:-", "app:core::db", "app:-",
                          "app:api::serializers", "app:api", "app:api::models", "app:core::db", "app:manage",
                          "app:scripts::run", "importlib:-", "app:core::db", "plugins:-"));
  // Each block is named by its own entry; the names from the package down
  // spell the import path.
  EXPECT_EQ(views->name, "views");
  EXPECT_EQ(views->dependencies.front().item, "*");
  ASSERT_TRUE(views->dependencies.front().location);
  EXPECT_EQ(views->dependencies.front().location->file, "src/app/api/views.py");
  EXPECT_EQ(views->dependencies.front().location->line, 5u);
  EXPECT_EQ(views->dependencies.front().location->statement, "from __future__ import annotations");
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

  // Without a manifest at the root, one below it makes a package of its
  // own, which the root's tree then leaves out.
  testkit::TempDir requirements;
  requirements.write("requirements.txt", "flask\n");
  requirements.write("app.py", "import flask\n");
  requirements.write("tools/pyproject.toml", "[project]\nname = \"tools\"\n");
  requirements.write("tools/src/cli.py", "import os\n");
  const ScanResult found = scan_python_workspace(requirements.path(), ScanConfig{});
  ASSERT_TRUE(found.ok()) << found.error().message;
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ(found->front().name, requirements.path().filename().native());
  EXPECT_THAT(targets(found->front()), ElementsAre("flask:-"));
  EXPECT_THAT(module_names(found->front().children), ElementsAre("app"));
  EXPECT_EQ((*found)[1].name, "tools");
  EXPECT_EQ((*found)[1].path, "tools");
  EXPECT_THAT(module_names((*found)[1].children), ElementsAre("cli"));
}

// Where each package's modules come from: the directory its build settings
// name, else the first source root in order; a manifest deeper down naming
// the same package (a test fixture) never takes its place.
TEST(PythonScanner, PackagesAreScannedWhereTheirManifestsPutThem) {
  using Files = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string_view name;
    Files files;
    std::vector<std::string> modules;
  };
  const std::string poetry = "[tool.poetry]\nname = \"app\"\n";
  const std::string project = "[project]\nname = \"app\"\n";
  const Case cases[] = {
      {"a fixture below tests naming the package",
       {{"pyproject.toml", poetry}, {"src/app/core.py", ""}, {"tests/fixtures/old/pyproject.toml", poetry},
        {"tests/fixtures/old/old.py", ""}},
       {"core"}},
      {"a manifest below the root naming the root's package",
       {{"setup.cfg", "[metadata]\nname = app\n"}, {"app/core.py", ""}, {"pkgs/pyproject.toml", project},
        {"pkgs/app/old.py", ""}},
       {"core"}},
      {"the root's own directory, not ./",
       {{"pyproject.toml", project}, {"core.py", ""}},
       {"core"}},
      {"poetry packages with from",
       {{"pyproject.toml", poetry + "packages = [{ include = \"app\", from = \"source\" }]\n"},
        {"source/app/core.py", ""}, {"helpers.py", ""}},
       {"core"}},
      {"setuptools package-dir for all packages",
       {{"pyproject.toml", project + "[tool.setuptools]\npackage-dir = { \"\" = \"code\" }\n"},
        {"code/app/core.py", ""}, {"lib/vendored.py", ""}},
       {"core"}},
      {"setuptools package-dir for the package",
       {{"pyproject.toml", project + "[tool.setuptools.package-dir]\napp = \"code/application\"\n"},
        {"code/application/core.py", ""}, {"src/other.py", ""}},
       {"core"}},
      {"setuptools packages.find.where",
       {{"pyproject.toml", project + "[tool.setuptools.packages.find]\nwhere = [\"code\"]\n"},
        {"code/app/__init__.py", ""}, {"code/app/sub/core.py", ""}, {"src/other.py", ""}},
       {"__init__", "sub", "sub::core"}},
      {"hatch wheel packages",
       {{"pyproject.toml", project + "[tool.hatch.build.targets.wheel]\npackages = [\"code/app\"]\n"},
        {"code/app/core.py", ""}, {"src/other.py", ""}},
       {"core"}},
      {"maturin python-source beside Rust sources",
       {{"pyproject.toml", project + "[tool.maturin]\npython-source = \"python\"\n"},
        {"Cargo.toml", "[package]\nname = \"app\"\n"}, {"src/lib.rs", ""}, {"python/app/__init__.py", ""},
        {"tests/test_app.py", ""}},
       {"__init__"}},
      {"settings naming what holds no sources, or leaves the root",
       {{"pyproject.toml", project + "[tool.hatch.build]\npackages = [\"../outside\"]\n[tool.maturin]\n"
                                     "python-source = \"missing\"\n"},
        {"src/app/core.py", ""}},
       {"core"}},
  };
  for (const Case& c : cases) {
    testkit::TempDir dir;
    for (const auto& [path, text] : c.files) dir.write(path, text);
    const ScanResult result = scan_python_workspace(dir.path(), ScanConfig{});
    ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().message;
    ASSERT_EQ(result->size(), 1u) << c.name;
    EXPECT_EQ(module_names(result->front().children), c.modules) << c.name;
  }
}

// The manifest walk leaves out what the module walks leave out.
TEST(PythonScanner, TheManifestWalkHonoursTheIgnoreList) {
  testkit::TempDir dir;
  dir.write("main.py", "");
  dir.write("legacy/pyproject.toml", "[project]\nname = \"old-tools\"\n");
  dir.write("legacy/copy.py", "");

  ScanResult result = scan_python_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(result.ok()) << result.error().message;
  ASSERT_EQ(result->size(), 2u);
  EXPECT_THAT(module_names(result->front().children), ElementsAre("main"));
  EXPECT_EQ((*result)[1].name, "old-tools");
  ScanConfig config;
  config.ignore_paths = std::vector<std::string>{"legacy"};
  result = scan_python_workspace(dir.path(), config);
  ASSERT_TRUE(result.ok()) << result.error().message;
  ASSERT_EQ(result->size(), 1u);
  EXPECT_THAT(module_names(result->front().children), ElementsAre("main"));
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
