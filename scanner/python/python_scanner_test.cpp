/*
 * Tests for the Python scanner, called either through PythonScanner's override or straight through
 * scan_python_workspace. Most tests write a small workspace into a fresh TempDir, scan it with a
 * default or adjusted ScanConfig and check four things: the package blocks, each package's module
 * tree (through module_names), the targets of a module's imports (through targets and
 * find_module), and the log lines that a Capture collects. In the expected target strings, the
 * package name comes before the colon and the module path after it. A "-" after the colon marks an
 * import that leads to no module of the workspace. The golden test compares against a checked-in
 * document instead.
 */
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
// it. Its pyproject.toml names no build backend, so pip builds it with
// setuptools, whose src layout ships app alone: the root's modules are left
// out, and imports of them lead outside.
TEST(PythonScanner, GoldenWorkspaceScansToTheCheckedInDocument) {
  // The golden workspace is read from the source tree, not written out, so its files are only seen
  // through the expectations below.
  const stdfs::path root = testkit::source_path("scanner/python/testdata/golden");

  // The capture is set up before both golden scans, so the INFO line is recorded once for each
  // scan, which is why SizeIs(2) is expected.
  support::log::Capture log;
  // The blocks returned are those of the first scan, and they are used for the point checks after
  // the log check.
  const std::vector<BuildingBlock> first = testkit::expect_stable_golden_scan(
      [&] { return PythonScanner().scan_workspace(root, ScanConfig{}); }, "scanner/python/testdata/golden-scan.json");
  // Once per scan (the golden check scans twice).
  EXPECT_THAT(log.lines(), ::testing::AllOf(::testing::SizeIs(2),
                                            ::testing::Each(" INFO 3 Python files outside the packages the build "
                                                            "ships were left out: logging.py (1), manage.py (1), "
                                                            "scripts/ (1)")));

  // The points the document is there to show.
  ASSERT_EQ(first.size(), 1u);
  // A single package is expected, because the root's modules are not shipped and so form no
  // package block of their own.
  const BuildingBlock& app = first.front();
  EXPECT_EQ(app.name, "app");
  // The path is empty because app's manifest sits at the workspace root. Block paths are relative
  // to that root.
  EXPECT_EQ(app.path, "");
  // Each subdirectory appears as an entry of its own ("api") ahead of the modules inside it
  // ("api::__init__").
  EXPECT_THAT(module_names(app.children),
              ElementsAre("__init__", "api", "api::__init__", "api::serializers", "api::views", "core",
                          "core::__init__", "core::db"));
  // Modules are looked up by their joined name, so "api::views" is found without first picking a
  // package.
  const BuildingBlock* views = find_module(first, "api::views");
  ASSERT_NE(views, nullptr);
  // Targets follow the order of the statements in views.py, and references are not merged. The
  // package module app:api::__init__ is listed twice and app:core::db three times. manage and
  // scripts get "-" because the build leaves those root modules out.
  EXPECT_THAT(targets(*views),
              ElementsAre("__future__:-", "os:-", "logging:-", "requests:-", "app:core::db", "app:__init__",
                          "app:api::serializers", "app:api::__init__", "app:api::__init__", "app:core::db", "manage:-",
                          "scripts:-", "importlib:-", "app:core::db", "plugins:-"));
  // Each block is named by its own entry; the names from the package down
  // spell the import path.
  EXPECT_EQ(views->name, "views");
  // The first reference, from the __future__ import, records "*" as its item, not the imported
  // name.
  EXPECT_EQ(views->dependencies.front().item, "*");
  ASSERT_TRUE(views->dependencies.front().location);
  // The file path keeps its src/ prefix and is relative to the root, even though the package's own
  // path is empty.
  EXPECT_EQ(views->dependencies.front().location->file, "src/app/api/views.py");
  // Line numbers are 1-based lines of the source file, and the statement text is stored alongside
  // them.
  EXPECT_EQ(views->dependencies.front().location->line, 5u);
  EXPECT_EQ(views->dependencies.front().location->statement, "from __future__ import annotations");
}

// Two packages of one workspace: an import of the other package names its
// module; an import of a module at the root from inside a package belongs to
// that package.
TEST(PythonScanner, ImportsOfAnotherWorkspacePackageNameItsModule) {
  // With no manifest anywhere, each top-level directory holding sources becomes a package named
  // after that directory.
  testkit::TempDir dir;
  dir.write("app/__init__.py", "");
  dir.write("app/main.py", "import shared.util\nfrom shared import models\nimport helpers\n");
  dir.write("shared/__init__.py", "");
  dir.write("shared/util.py", "X = 1\n");
  // helpers.py sits at the root with no directory of its own, so it makes no third package.
  dir.write("helpers.py", "");

  const ScanResult result = scan_python_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(result.ok()) << result.error().message;
  // Only app and shared become packages; the root file helpers.py adds none.
  ASSERT_EQ(result->size(), 2u);
  EXPECT_EQ((*result)[0].name, "app");
  EXPECT_EQ((*result)[0].path, "app");
  EXPECT_EQ((*result)[1].name, "shared");
  // find_module searches every package, so main is found inside app.
  const BuildingBlock* main = find_module(*result, "main");
  ASSERT_NE(main, nullptr);
  // A module block carries its package's path, not the path of its own file.
  EXPECT_EQ(main->path, "app");
  // Worked through: "import shared.util" resolves to shared:util. In "from shared import models",
  // models is no module, so it falls back to shared:__init__. "import helpers" lands on the root
  // file, now counted as part of app.
  EXPECT_THAT(targets(*main), ElementsAre("shared:util", "shared:__init__", "app:helpers"));
}

// A package named build inside the package's source is source; build output
// stands beside the manifest.
TEST(PythonScanner, APackageNamedBuildBelowTheSourceRootIsScanned) {
  testkit::TempDir dir;
  // A project table with no build backend means a setuptools build, which takes src/app as the
  // package.
  dir.write("pyproject.toml", "[project]\nname = \"app\"\n");
  dir.write("src/app/__init__.py", "");
  dir.write("src/app/operations/__init__.py", "from app.operations.build import wheel\n");
  dir.write("src/app/operations/build/__init__.py", "");
  dir.write("src/app/operations/build/wheel.py", "");
  // build/lib sits beside the manifest, so it is treated as build output; its copy of app must not
  // show up in the result.
  dir.write("build/lib/app/__init__.py", "");

  const ScanResult result = scan_python_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(result.ok()) << result.error().message;
  ASSERT_EQ(result->size(), 1u);
  // The build subpackage under src/app/operations is still scanned, with all of its modules.
  EXPECT_THAT(module_names((*result)[0].children),
              ElementsAre("__init__", "operations", "operations::__init__", "operations::build",
                          "operations::build::__init__", "operations::build::wheel"));
}

// A package that only setup.cfg names (nothing pip builds) is scanned from
// where it was found, like one found through requirements.txt or a Pipfile.
TEST(PythonScanner, PackagesNamedOutsideTheManifestWalkGetTheirModules) {
  testkit::TempDir dir;
  // Only setup.cfg names the project, so the package is scanned from the my_lib directory where it
  // was found.
  dir.write("setup.cfg", "[metadata]\nname = my-lib\n");
  dir.write("my_lib/__init__.py", "");
  dir.write("my_lib/core.py", "import my_lib.util\n\nVALUE = 1\n");
  dir.write("my_lib/util.py", "");

  const ScanResult result = scan_python_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(result.ok()) << result.error().message;
  ASSERT_EQ(result->size(), 1u);
  const BuildingBlock& package = result->front();
  // The block takes the hyphenated metadata name, although the directory on disk is my_lib.
  EXPECT_EQ(package.name, "my-lib");
  // Two lines are counted: core.py has three lines, one of them blank, and the empty __init__.py
  // and util.py add none.
  EXPECT_EQ(package.loc, 2u);
  EXPECT_THAT(module_names(package.children), ElementsAre("__init__", "core", "util"));
  // A directory at the root is taken as part of the package importing it.
  EXPECT_THAT(targets(*find_module(*result, "core")), ElementsAre("my-lib:my_lib::util"));

  // Without a manifest at the root, one below it makes a package of its
  // own, which the root's tree then leaves out.
  testkit::TempDir requirements;
  // This requirements.txt carries no project name, so the root's package is named after the root
  // directory itself (see the check on the package name below).
  requirements.write("requirements.txt", "flask\n");
  requirements.write("app.py", "import flask\n");
  // tools has its own pyproject.toml, so it becomes a separate package and its files leave the
  // root's tree.
  requirements.write("tools/pyproject.toml", "[project]\nname = \"tools\"\n");
  requirements.write("tools/src/cli.py", "import os\n");
  const ScanResult found = scan_python_workspace(requirements.path(), ScanConfig{});
  ASSERT_TRUE(found.ok()) << found.error().message;
  ASSERT_EQ(found->size(), 2u);
  // The name comes from the filename of the temp directory, whatever that directory happens to be
  // called.
  EXPECT_EQ(found->front().name, requirements.path().filename().native());
  // The root package block itself carries a reference to flask, which is outside the workspace.
  EXPECT_THAT(targets(found->front()), ElementsAre("flask:-"));
  // Only app.py is listed; tools/src/cli.py is left to the tools package.
  EXPECT_THAT(module_names(found->front().children), ElementsAre("app"));
  EXPECT_EQ((*found)[1].name, "tools");
  EXPECT_EQ((*found)[1].path, "tools");
  // cli.py sits under tools/src, which is taken as the source root, so the module is just "cli".
  EXPECT_THAT(module_names((*found)[1].children), ElementsAre("cli"));
}

// Where each package's modules come from: the directory its build settings
// name, else the first source root in order; a manifest deeper down naming
// the same package (a test fixture) never takes its place.
TEST(PythonScanner, PackagesAreScannedWhereTheirManifestsPutThem) {
  using Files = std::vector<std::pair<std::string, std::string>>;
  // Each case lists the files to write and the module names its single package must end up with.
  struct Case {
    std::string_view name;
    Files files;
    std::vector<std::string> modules;
  };
  // Both manifest strings name the same project, app, so a manifest deeper down can compete with
  // the root's.
  const std::string poetry = "[tool.poetry]\nname = \"app\"\n";
  const std::string project = "[project]\nname = \"app\"\n";
  // Each case also writes files that must not appear in the result. These are old.py, old.py again
  // under pkgs, helpers.py, lib/vendored.py, src/other.py, tests/test_app.py and src/lib.rs. A
  // package-dir mapping or a where list replaces the default src/ lookup. In the last case,
  // settings naming a directory outside the root or an empty one are passed over, so src/ is used
  // again.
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
       {{"pyproject.toml", "[build-system]\nbuild-backend = \"hatchling.build\"\n" + project +
                               "[tool.hatch.build.targets.wheel]\npackages = [\"code/app\"]\n"},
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
  // A fresh TempDir per case keeps one case's files from leaking into the next.
  for (const Case& c : cases) {
    testkit::TempDir dir;
    for (const auto& [path, text] : c.files) dir.write(path, text);
    const ScanResult result = scan_python_workspace(dir.path(), ScanConfig{});
    // The case name is streamed into each failure message, because the loop has no other trace of
    // which case failed.
    ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().message;
    ASSERT_EQ(result->size(), 1u) << c.name;
    // The whole vector is compared, so both the order of the module names and their count matter.
    EXPECT_EQ(module_names(result->front().children), c.modules) << c.name;
  }
}

// The manifest walk leaves out what the module walks leave out.
TEST(PythonScanner, TheManifestWalkHonoursTheIgnoreList) {
  testkit::TempDir dir;
  // With no manifest at the root, main.py makes the root a package of its own.
  dir.write("main.py", "");
  // This manifest below the root makes old-tools a second package, whose copy.py stays out of the
  // root's tree.
  dir.write("legacy/pyproject.toml", "[project]\nname = \"old-tools\"\n");
  dir.write("legacy/copy.py", "");

  ScanResult result = scan_python_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(result.ok()) << result.error().message;
  ASSERT_EQ(result->size(), 2u);
  // Only main is listed; the legacy directory is not walked as part of the root.
  EXPECT_THAT(module_names(result->front().children), ElementsAre("main"));
  EXPECT_EQ((*result)[1].name, "old-tools");
  ScanConfig config;
  // Ignore paths are relative to the root; "legacy" removes the whole subtree from the manifest
  // walk as well.
  config.ignore_paths = std::vector<std::string>{"legacy"};
  result = scan_python_workspace(dir.path(), config);
  ASSERT_TRUE(result.ok()) << result.error().message;
  // old-tools disappears completely, not just its modules, since its manifest is never found.
  ASSERT_EQ(result->size(), 1u);
  EXPECT_THAT(module_names(result->front().children), ElementsAre("main"));
}

// A name imported from a package that is a module of it (a file, a package
// directory, a directory of sources without __init__.py) is a reference to
// that module; the other names share one reference to the package. A
// package with __init__.py is referred to as that module, which importing
// it runs; a directory of sources without one runs nothing.
TEST(PythonScanner, NamesImportedFromAPackageThatAreModulesAreReferencesToThem) {
  // Each case is one import statement written into app/main.py, together with the targets it must
  // produce.
  struct Case {
    std::string_view statement;
    std::vector<std::string> targets;
  };
  // Worked examples for the cases below. In "from app import sub, rich_text", sub has an
  // __init__.py and so maps to sub::__init__, while rich_text has none and maps to the module
  // itself. In "hooks, VERSION, urls as u", the alias u still reaches urls, and VERSION, not being
  // a module, falls back to __init__. "hooks, x" collapses x onto __init__, and tests_data holds
  // no sources, so it is not a module.
  const Case cases[] = {
      {"from app import hooks", {"app:hooks"}},
      {"from app import sub, rich_text", {"app:sub::__init__", "app:rich_text"}},
      {"from app import hooks, VERSION, urls as u", {"app:hooks", "app:__init__", "app:urls"}},
      {"from app import VERSION, hooks", {"app:__init__", "app:hooks"}},
      {"from app import *", {"app:__init__"}},
      {"from app.sub import deep, helper", {"app:sub::deep", "app:sub::__init__"}},
      {"from . import hooks, x", {"app:hooks", "app:__init__"}},
      {"from .sub import deep", {"app:sub::deep"}},
      {"from app import tests_data", {"app:__init__"}},
      {"from shared import util", {"shared:util"}},
      {"from shared import missing", {"shared:__init__"}},
      {"import app.sub", {"app:sub::__init__"}},
      {"import app.rich_text", {"app:rich_text"}},
      {"from os import path", {"os:-"}},
      {"from requests import adapters", {"requests:-"}},
      {"from scripts import run", {"scripts:run"}},
  };
  // A single workspace serves all cases. With no manifest, app, shared and scripts each become
  // packages.
  testkit::TempDir dir;
  dir.write("app/__init__.py", "VERSION = 1\n");
  dir.write("app/hooks.py", "");
  dir.write("app/urls.py", "");
  dir.write("app/sub/__init__.py", "");
  dir.write("app/sub/deep.py", "");
  dir.write("app/rich_text/editor.py", "");
  dir.write("app/tests_data/notes.txt", "");
  dir.write("shared/__init__.py", "");
  dir.write("shared/util.py", "");
  dir.write("scripts/run.py", "");
  for (const Case& c : cases) {
    // Writing main.py again replaces the previous statement, so each scan sees exactly one import.
    dir.write("app/main.py", std::string(c.statement) + "\n");
    const ScanResult result = scan_python_workspace(dir.path(), ScanConfig{});
    ASSERT_TRUE(result.ok()) << result.error().message;
    const BuildingBlock* main = find_module(*result, "main");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(targets(*main), c.targets) << c.statement;
    // Every reference from main must record the statement text exactly as written.
    for (const core::DependencyReference& reference : main->dependencies) {
      EXPECT_EQ(reference.location->statement.view(), c.statement);
    }
  }
  // Two dots from a subpackage reach the package's own modules.
  dir.write("app/sub/deep.py", "from .. import hooks\n");
  // The tree is scanned again after deep.py has been rewritten to import with two dots.
  const ScanResult result = scan_python_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(result.ok()) << result.error().message;
  // In app/sub/deep.py, ".." climbs from sub to app, where hooks is a module.
  EXPECT_THAT(targets(*find_module(*result, "sub::deep")), ElementsAre("app:hooks"));
}

// The projects a root's build lists are packages of their own, scanned where
// their own build settings put their sources, and left out of the root's
// tree: uv workspace members (globs, less the excluded ones), Poetry path
// dependencies.
TEST(PythonScanner, ProjectsTheRootsBuildListsArePackagesOfTheirOwn) {
  testkit::TempDir dir;
  dir.write("pyproject.toml",
            "[project]\nname = \"app\"\n[tool.uv.workspace]\nmembers = [\"core\", \"packages/*\"]\n"
            "exclude = [\"packages/seeds\"]\n[tool.poetry.group.dev.dependencies]\n"
            "helper = { path = \"./tools/helper/\", develop = true }\nmissing = { path = \"nowhere\" }\n");
  dir.write("app/__init__.py", "");
  // The imports use the members' import names. Here app_core differs from the directory core, and
  // feeder.x lives under src.
  dir.write("app/main.py", "import app_core\nfrom app_core import validators\nimport feeder.x\n");
  // The maturin member's sources come from python/, so core/tests/test_core.py is not one of its
  // modules.
  dir.write("core/pyproject.toml",
            "[build-system]\nbuild-backend = \"maturin\"\n[project]\nname = \"app_core\"\n"
            "[tool.maturin]\npython-source = \"python\"\n");
  dir.write("core/Cargo.toml", "[package]\nname = \"app-core\"\n");
  dir.write("core/python/app_core/__init__.py", "");
  dir.write("core/python/app_core/validators.py", "from app import main\n");
  dir.write("core/tests/test_core.py", "");
  dir.write("packages/feeder/pyproject.toml", "[project]\nname = \"feeder\"\n");
  dir.write("packages/feeder/src/feeder/x.py", "");
  // seeds matches the glob but is excluded, so it appears neither as a package nor among the
  // root's modules.
  dir.write("packages/seeds/pyproject.toml", "[project]\nname = \"seeds\"\n");
  dir.write("packages/seeds/seeds/y.py", "");
  dir.write("packages/notes/readme.md", "");
  // setup.py spreads setup( over several lines, and the name is still read from it.
  dir.write("tools/helper/setup.py", "setup(\n    name='helper',\n)\n");
  dir.write("tools/helper/helper.py", "");

  const ScanResult result = scan_python_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(result.ok()) << result.error().message;
  std::vector<std::string> packages;
  // Joining name and path with "@" lets one matcher check both at once; an empty path prints as
  // "app@".
  for (const BuildingBlock& package : *result) packages.push_back(package.name + "@" + package.path);
  // The path "nowhere" yields no package.
  EXPECT_THAT(packages, ElementsAre("app@", "app_core@core", "feeder@packages/feeder", "helper@tools/helper"));
  EXPECT_THAT(module_names((*result)[0].children), ElementsAre("__init__", "main"));
  EXPECT_THAT(module_names((*result)[1].children), ElementsAre("__init__", "validators"));
  EXPECT_THAT(module_names((*result)[2].children), ElementsAre("x"));
  // setuptools ships the one module of the flat layout, not setup.py.
  EXPECT_THAT(module_names((*result)[3].children), ElementsAre("helper"));
  // Import names resolve to the member packages whatever their directories are called: app_core to
  // core, feeder to packages/feeder.
  EXPECT_THAT(targets(*find_module(*result, "main")), ElementsAre("app_core:__init__", "app_core:validators", "feeder:x"));
  // Imports also run back from a member into the root's package.
  EXPECT_THAT(targets(*find_module(*result, "validators")), ElementsAre("app:main"));

  // A flat root leaves the members' directories to them.
  dir.write("pyproject.toml", "[tool.uv.workspace]\nmembers = [\"core\"]\n");
  const ScanResult flat = scan_python_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(flat.ok()) << flat.error().message;
  // Two packages remain: the root's and the core member. The root's tree still leaves core's files
  // to core.
  ASSERT_EQ(flat->size(), 2u);
  // No module of the root's tree may start with "core", which would show core's directory being
  // walked twice.
  for (const std::string& name : module_names(flat->front().children)) {
    EXPECT_FALSE(name.starts_with("core")) << name;
  }
  EXPECT_THAT(module_names((*flat)[1].children), ElementsAre("__init__", "validators"));

  // A member's manifest that cannot be read is left out with a WARN line.
  dir.write("core/pyproject.toml", "[project\n");
  support::log::Capture log;
  const ScanResult broken = scan_python_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(broken.ok()) << broken.error().message;
  // Only the root's package is left; the unreadable member is dropped instead of failing the whole
  // scan.
  EXPECT_EQ(broken->size(), 1u);
  ASSERT_EQ(log.lines().size(), 1u) << ::testing::PrintToString(log.lines());
  // The warning names the full path of the manifest and begins with the TOML parser's message.
  EXPECT_THAT(log.lines().front(), ::testing::StartsWith(" WARN Skipping " + (dir.path() / "core/pyproject.toml").native() + ": TOML parse error"));
}

// What the build ships decides the package's modules and the names an
// absolute import of them starts with, whatever the project is called.
TEST(PythonScanner, TheBuildsImportNamesAndShippedPackagesMakeTheModel) {
  // what names the case. module is the block whose targets are checked, and expected_log lists
  // every log line the scan must write.
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> files;
    const char* module;
    std::vector<std::string> expected_modules;
    std::vector<std::string> expected_targets;
    std::vector<std::string> expected_log;
  };
  // Worked examples for the cases below. In session.py, "import sqlalchemy.orm" maps to
  // orm::__init__ under the project name SQLAlchemy. In beta/tools.py, "import alpha" gives
  // kit:alpha::__init__, while the ".." import climbs above the top-level package and gives
  // nothing. In the mypy case, mypyc/ counts four files (test-data twice, doc, lib-rt) and mypy/
  // counts one stub. Across these log lines, higher counts come first and equal counts follow name
  // order.
  const Case cases[] = {
      {"a lib layout whose project name is not its import name",
       {{"pyproject.toml", "[build-system]\nbuild-backend = \"setuptools.build_meta\"\n[project]\nname = \"SQLAlchemy\"\n"
                           "[tool.setuptools.packages.find]\nwhere = [\"lib\"]\n"},
        {"lib/sqlalchemy/__init__.py", "from sqlalchemy.orm import session\n"},
        {"lib/sqlalchemy/orm/__init__.py", ""},
        {"lib/sqlalchemy/orm/session.py", "from sqlalchemy import util\nimport sqlalchemy.orm\nfrom .. import util as u\n"},
        {"lib/sqlalchemy/util.py", ""}},
       "orm::session",
       {"__init__", "orm", "orm::__init__", "orm::session", "util"},
       {"SQLAlchemy:util", "SQLAlchemy:orm::__init__", "SQLAlchemy:util"},
       {}},
      {"a build shipping one package from a root with tests and docs",
       {{"pyproject.toml", "[build-system]\nbuild-backend = \"hatchling.build\"\n[project]\nname = \"Tool\"\n"},
        {"tool/__init__.py", ""},
        {"tool/core.py", "import tool\nfrom tests import helpers\n"},
        {"tests/__init__.py", ""},
        {"tests/helpers.py", "from tests import fixtures\n"},
        {"tests/fixtures.py", "from tests import helpers\n"},
        {"docs/conf.py", ""},
        {"noxfile.py", ""}},
       "core",
       {"__init__", "core"},
       {"Tool:__init__", "tests:-"},
       {" INFO 5 Python files outside the packages the build ships were left out: tests/ (3), docs/ (1), noxfile.py (1)"}},
      {"several packages from one source root",
       {{"pyproject.toml", "[build-system]\nbuild-backend = \"setuptools.build_meta\"\n[project]\nname = \"kit\"\n"
                           "[tool.setuptools.packages.find]\nwhere = [\"src\"]\n"},
        {"src/alpha/__init__.py", "from beta import tools\n"},
        {"src/beta/__init__.py", ""},
        // Above the top-level package beta: Python raises ImportError.
        {"src/beta/tools.py", "import alpha\nfrom .. import alpha as again\n"}},
       "beta::tools",
       {"alpha", "alpha::__init__", "beta", "beta::__init__", "beta::tools"},
       {"kit:alpha::__init__"},
       {}},
      {"a stub with no module beside it is the module; one beside its module is none",
       {{"pyproject.toml", "[project]\nname = \"core\"\n"},
        {"core/__init__.py", "from core._native import run\nfrom . import _native\n"},
        {"core/_native.pyi", "def run() -> None: ...\n"},
        {"core/typed.py", ""},
        {"core/typed.pyi", ""}},
       "__init__",
       {"__init__", "_native", "typed"},
       {"core:_native", "core:_native"},
       {}},
      {"every where root ships its packages, each under its import name",
       {{"pyproject.toml", "[build-system]\nbuild-backend = \"setuptools.build_meta\"\n[project]\nname = \"ansible-core\"\n"
                           "[tool.setuptools.packages.find]\nwhere = [\"lib\", \"test/lib\"]\n"},
        {"lib/ansible/__init__.py", ""},
        {"test/lib/ansible_test/__init__.py", ""},
        {"test/lib/ansible_test/_internal/__init__.py", ""},
        {"test/lib/ansible_test/_internal/util.py", "from .._util import tool\nimport ansible\n"},
        {"test/lib/ansible_test/_util/__init__.py", ""},
        {"test/lib/ansible_test/_util/tool.py", "from ansible_test._internal import util\n"},
        {"test/units/test_x.py", ""}},
       "ansible_test::_internal::util",
       {"ansible", "ansible::__init__", "ansible_test", "ansible_test::__init__", "ansible_test::_internal",
        "ansible_test::_internal::__init__", "ansible_test::_internal::util", "ansible_test::_util",
        "ansible_test::_util::__init__", "ansible_test::_util::tool"},
       {"ansible-core:ansible_test::_util::tool", "ansible-core:ansible::__init__"},
       {" INFO 1 Python files outside the packages the build ships were left out: test/ (1)"}},
      {"include and exclude patterns on dotted names, and no namespaces",
       {{"pyproject.toml", "[build-system]\nbuild-backend = \"setuptools.build_meta\"\n[project]\nname = \"mypy\"\n"
                           "[tool.setuptools.packages.find]\ninclude = [\"mypy*\", \"mypyc*\"]\n"
                           "exclude = [\"mypyc.test-data*\"]\nnamespaces = false\n"},
        {"mypy/__init__.py", ""},
        {"mypy/main.py", "import mypyc.build\n"},
        {"mypy/typeshed/stdlib/asyncio/futures.pyi", "from .base_futures import x\n"},
        {"mypyc/__init__.py", ""},
        {"mypyc/build.py", ""},
        {"mypyc/test-data/__init__.py", ""},
        {"mypyc/test-data/fixtures/ir.py", ""},
        {"mypyc/doc/conf.py", "import mypy\n"},
        {"mypyc/lib-rt/setup.py", ""}},
       "mypy::main",
       {"mypy", "mypy::__init__", "mypy::main", "mypyc", "mypyc::__init__", "mypyc::build"},
       {"mypy:mypyc::build"},
       {" INFO 5 Python files outside the packages the build ships were left out: mypyc/ (4), mypy/ (1)"}},
      {"setup.py's find_packages leaving out a subpackage; the literal setup(name=...)",
       {{"setup.py", "from setuptools import setup, find_packages\n"
                     "setup(name=\"proj-c\", packages=find_packages(exclude=[\"proj.tests\", \"proj.tests.*\"]))\n"},
        {"proj/__init__.py", ""},
        {"proj/core.py", "import proj\n"},
        {"proj/tests/__init__.py", ""},
        {"proj/tests/helpers.py", ""}},
       "core",
       {"__init__", "core"},
       {"proj-c:__init__"},
       {" INFO 3 Python files outside the packages the build ships were left out: proj/ (2), setup.py (1)"}},
      {"no build-system table: setuptools' src layout",
       {{"pyproject.toml", "[project]\nname = \"other\"\n"},
        {"src/alpha/__init__.py", ""},
        {"src/alpha/a.py", "from alpha.b import B\n"},
        {"src/alpha/b.py", "from alpha.a import A\n"},
        {"tests/test_a.py", ""}},
       "a",
       {"__init__", "a", "b"},
       {"other:b"},
       {" INFO 1 Python files outside the packages the build ships were left out: tests/ (1)"}},
      {"no build-system table: setuptools' flat layout",
       {{"pyproject.toml", "[project]\nname = \"Alpha\"\n"},
        {"alpha/__init__.py", ""},
        {"alpha/a.py", "from alpha.b import B\n"},
        {"alpha/b.py", "from alpha.a import A\n"},
        {"docs/conf.py", ""}},
       "b",
       {"__init__", "a", "b"},
       {"Alpha:a"},
       {" INFO 1 Python files outside the packages the build ships were left out: docs/ (1)"}},
      {"names bound at run time through sys.modules land on the deepest module there is",
       {{"pyproject.toml", "[project]\nname = \"proj\"\n"},
        {"proj/__init__.py", ""},
        {"proj/six/__init__.py", ""},
        {"proj/util.py", "from proj.six.moves.collections_abc import Mapping\nimport proj.six.moves.urllib\n"
                         "from proj.six.moves import util\nfrom .six.moves import x\nfrom proj.util.x import y\n"}},
       "util",
       {"__init__", "six", "six::__init__", "util"},
       {"proj:six::__init__", "proj:six::__init__", "proj:six::__init__", "proj:six::__init__", "proj:util"},
       {}},
  };
  // SCOPED_TRACE labels every failure in the case, including those from ASSERTs.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::TempDir dir;
    for (const auto& [file, text] : c.files) dir.write(file, text);
    // The capture is new for each case, so an empty expected_log means the scan wrote nothing at
    // all.
    support::log::Capture log;
    const ScanResult result = scan_python_workspace(dir.path(), ScanConfig{});
    ASSERT_TRUE(result.ok()) << result.error().message;
    ASSERT_EQ(result->size(), 1u);
    EXPECT_THAT(module_names(result->front().children), ::testing::ElementsAreArray(c.expected_modules));
    const BuildingBlock* module = find_module(*result, c.module);
    ASSERT_NE(module, nullptr);
    // The targets of the module are compared in full and in order, duplicates included.
    EXPECT_THAT(targets(*module), ::testing::ElementsAreArray(c.expected_targets));
    EXPECT_THAT(log.lines(), ::testing::ElementsAreArray(c.expected_log));
  }
}

// A workspace folder named like a standard-library module does not take
// the import: the interpreter finds the library's, outside the workspace.
TEST(PythonScanner, StandardLibraryNamesAreTheLibrarysBeforeTheWorkspaces) {
  testkit::TempDir dir;
  // types and zoneinfo are written as workspace directories, although the standard library has
  // modules of the same names.
  dir.write("types/__init__.py", "import zoneinfo.x\n");
  dir.write("types/foo.py", "");
  dir.write("zoneinfo/__init__.py", "");
  dir.write("zoneinfo/x.py", "import types.foo\nimport json\n");
  const ScanResult result = scan_python_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(result.ok()) << result.error().message;
  ASSERT_EQ(result->size(), 2u);
  // Wrapping one package in a braced vector restricts the search to it. Both packages have an
  // __init__, so a search across all of them could match either one.
  EXPECT_THAT(targets(*find_module({(*result)[0]}, "__init__")), ElementsAre("zoneinfo:x"));
  EXPECT_THAT(targets(*find_module({(*result)[1]}, "x")), ElementsAre("json:-"));
}

// A coding declaration decides how a source file is decoded, as Python
// reads it; a file that still cannot be decoded is skipped as before.
TEST(PythonScanner, SourcesAreDecodedAsTheirCodingLineSays) {
  testkit::TempDir dir;
  dir.write("pyproject.toml", "[project]\nname = \"app\"\n");
  dir.write("app/__init__.py", "");
  dir.write("app/a.py", "# -*- coding: latin-1 -*-\nfrom app import b\nNAME = \"gr\xfc\xdf\" \"e\"\n");
  dir.write("app/b.py", "#!/usr/bin/env python\n# vim: set fileencoding=cp1252 :\nimport app.a\nQUOTE = \"\x93x\x94\"\n");
  dir.write("app/c.py", "x = 1\n# coding: latin-1\nY = \"\xe9\"\n");
  // A codec name that is not known skips the file with its own message, instead of trying UTF-8.
  dir.write("app/d.py", "# coding: no-such-codec\nY = \"\xe9\"\n");

  support::log::Capture log;
  const ScanResult result = scan_python_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(result.ok()) << result.error().message;
  // c and d are absent from the module list, while the readable files are kept.
  EXPECT_THAT(module_names(result->front().children), ElementsAre("__init__", "a", "b"));
  EXPECT_THAT(targets(*find_module(*result, "a")), ElementsAre("app:b"));
  const BuildingBlock* b = find_module(*result, "b");
  EXPECT_THAT(targets(*b), ElementsAre("app:a"));
  EXPECT_EQ(b->dependencies.front().location->line, 3u);
  // Each skipped file gets exactly one WARN line, c before d.
  EXPECT_THAT(log.lines(),
              ElementsAre(" WARN Skipping " + (dir.path() / "app/c.py").native() + ": stream did not contain valid UTF-8",
                          " WARN Skipping " + (dir.path() / "app/d.py").native() + ": unknown encoding: no-such-codec"));
}

// Projects the root names by path, in every form the build tools have:
// Hatch's environment workspaces (in hatch.toml), file URLs among the
// dependencies and dependency groups.
TEST(PythonScanner, ProjectsNamedByPathInHatchEnvironmentsAndFileUrls) {
  testkit::TempDir dir;
  dir.write("pyproject.toml",
            "[build-system]\nbuild-backend = \"hatchling.build\"\n[project]\nname = \"hatch\"\n"
            "[dependency-groups]\ndev = [\"tools @ file:./tools\"]\n");
  // Hatch's environment workspace lists backend/ with a trailing slash, and it is still taken as a
  // member.
  dir.write("hatch.toml", "[envs.default]\nworkspace.members = [\"backend/\"]\n");
  dir.write("src/hatch/__init__.py", "");
  dir.write("src/hatch/cli.py", "from hatchling.builders import wheel\nimport tools\n");
  dir.write("backend/pyproject.toml", "[build-system]\nbuild-backend = \"hatchling.build\"\n[project]\nname = \"hatchling\"\n");
  dir.write("backend/src/hatchling/__init__.py", "");
  dir.write("backend/src/hatchling/builders/__init__.py", "");
  dir.write("backend/src/hatchling/builders/wheel.py", "");
  // The flat setup.py lists its package explicitly, so tools/tools is what it ships.
  dir.write("tools/setup.py", "setup(name='tools', packages=['tools'])\n");
  dir.write("tools/tools/__init__.py", "");

  const ScanResult result = scan_python_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(result.ok()) << result.error().message;
  std::vector<std::string> packages;
  for (const BuildingBlock& package : *result) packages.push_back(package.name + "@" + package.path);
  // The root comes first, with an empty path; each project named by path keeps its directory as
  // its path.
  EXPECT_THAT(packages, ElementsAre("hatch@", "tools@tools", "hatchling@backend"));
  // hatchling.builders.wheel resolves into the backend member, and tools into the package named by
  // file URL.
  EXPECT_THAT(targets(*find_module(*result, "cli")), ElementsAre("hatchling:builders::wheel", "tools:__init__"));
}

TEST(PythonScanner, PackageFilterAndDiscoveryErrors) {
  testkit::TempDir dir;
  // Neither directory has an __init__.py, but each holds a source, so each is a package.
  dir.write("alpha/a.py", "");
  dir.write("beta/b.py", "");
  ScanConfig config;
  // The filter matches package names, and it keeps only beta.
  config.package_filter = std::vector<std::string>{"beta"};
  const ScanResult result = scan_python_workspace(dir.path(), config);
  ASSERT_TRUE(result.ok()) << result.error().message;
  ASSERT_EQ(result->size(), 1u);
  EXPECT_EQ(result->front().name, "beta");
  EXPECT_THAT(module_names(result->front().children), ElementsAre("b"));

  testkit::TempDir empty;
  // An empty directory is an error, not an empty result.
  const ScanResult none = scan_python_workspace(empty.path(), ScanConfig{});
  ASSERT_FALSE(none.ok());
  // The message carries the root path and lists every kind of input that would have made a
  // package.
  EXPECT_EQ(none.error().message, "No Python package found at " + empty.path().native() +
                                      ". Expected pyproject.toml, setup.py, setup.cfg, requirements.txt, Pipfile, "
                                      "or Python source files");
}

// Links between directories inside a package end where they would loop, and
// links out of the workspace, to directories or files, are not followed but
// said to be left out.
TEST(PythonScanner, DirectoryLinkLoopsEndAndLinksOutOfTheRootAreNotFollowed) {
  testkit::TempDir outside;
  // These files live in a separate directory, so any link to them points out of the workspace.
  outside.write("secret/leak.py", "import secret\n");
  outside.write("passwords.py", "import hashlib\n");
  testkit::TempDir dir;
  dir.write("pyproject.toml", "[project]\nname = \"pkg\"\n");
  dir.write("pkg/__init__.py", "");
  dir.write("pkg/sub/mod.py", "import os\n");
  // again points back to pkg, so following it would loop.
  stdfs::create_directory_symlink(dir.path() / "pkg", dir.path() / "pkg/sub/again");
  // inner is a second way into sub, which is walked under both names.
  stdfs::create_directory_symlink(dir.path() / "pkg/sub", dir.path() / "pkg/inner");
  // This directory link points outside the root, so it must be skipped with a WARN line.
  stdfs::create_directory_symlink(outside.path() / "secret", dir.path() / "pkg/leak");
  // A file link to outside the root is skipped in the same way.
  stdfs::create_symlink(outside.path() / "passwords.py", dir.path() / "pkg/passwords.py");
  // A link to a file inside the root is kept, and it becomes the module alias.
  stdfs::create_symlink(dir.path() / "pkg/sub/mod.py", dir.path() / "pkg/alias.py");

  support::log::Capture log;
  const ScanResult result = scan_python_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(result.ok()) << result.error().message;
  ASSERT_EQ(result->size(), 1u);
  // Both skip warnings end with this same suffix after the path.
  const std::string outside_root = " outside the workspace root";
  // Only the two links out of the root are logged; the loop through again ends without any log
  // line.
  EXPECT_THAT(log.lines(), ElementsAre(" WARN Skipping " + (dir.path() / "pkg/leak").native() + outside_root,
                                       " WARN Skipping " + (dir.path() / "pkg/passwords.py").native() + outside_root));
  // The link inner is a second way into sub, taken once; sub/again leads back
  // into the package the walk is inside and ends there.
  EXPECT_THAT(module_names(result->front().children),
              ElementsAre("__init__", "alias", "inner", "inner::mod", "sub", "sub::mod"));
}

}  // namespace
}  // namespace quillbarrow::scanner::python
