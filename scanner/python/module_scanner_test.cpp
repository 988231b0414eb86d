#include "scanner/python/module_scanner.h"

#include <unistd.h>

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scanner/block_names.h"
#include "scanner/line_count.h"
#include "scanner/python/test_blocks.h"
#include "scanner/workspace_reads.h"
#include "support/log.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::python::module_scanner {
namespace {

namespace stdfs = std::filesystem;
using core::BuildingBlock;
using core::DependencyReference;
using testkit::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace test_blocks;

// The imports one file of package app records, as "package:module_path",
// for a file at `file` below the start directory /ws/src/app.
std::vector<std::string> imports_of(std::string_view source, std::string_view file = "api/views.py") {
  const NameSet workspace{"app", "shared"};
  const NameSet root_modules{"manage", "scripts"};
  const ImportContext context{"app", workspace, root_modules};
  const stdfs::path start = "/ws/src/app";
  const std::optional<BuildingBlock> block = scan_module_file(start / file, source, start, context);
  if (!block) return {"<skipped>"};
  for (const DependencyReference& reference : block->dependencies) {
    EXPECT_EQ(reference.item, "*");
    EXPECT_TRUE(reference.location && reference.location->file == (start / file).native()) << source;
  }
  return targets(*block);
}

// Where each import is written: the statement's first line and its text,
// shared by the names of one statement; a dynamic import's line, trimmed.
TEST(ScanModuleFile, ImportsAreLocatedAtTheirStatements) {
  const NameSet names;
  const ImportContext context{"app", names, names};
  const std::string long_names = "from os import " + std::string(2000, 'x');
  const std::string source = "\"\"\"Doc.\"\"\"\nimport os, sys\nfrom . import (\n    a,\n    b,\n)\n\ndef f():\n"
                             "    return  importlib.import_module('plugins.x')  # load\n" +
                             long_names + "\n";
  const std::optional<BuildingBlock> block = scan_module_file("/ws/app/m.py", source, "/ws/app", context);
  ASSERT_TRUE(block);
  std::vector<std::string> seen;
  for (const DependencyReference& reference : block->dependencies) {
    ASSERT_TRUE(reference.location);
    EXPECT_EQ(reference.location->file, "/ws/app/m.py");
    seen.push_back(fmt::format("{}:{}:{}", reference.package, reference.location->line,
                               std::string_view(reference.location->statement).substr(0, 40)));
  }
  const std::string group = "from . import (\n    a,\n    b,\n)";
  EXPECT_THAT(seen, ElementsAre("os:2:import os, sys", "sys:2:import os, sys", "app:3:" + group,
                                "os:10:" + long_names.substr(0, 40),
                                "plugins:9:return  importlib.import_module('plugins"));
  const std::vector<DependencyReference>& found = block->dependencies;
  EXPECT_TRUE(found[0].location->statement.shares_with(found[1].location->statement));
  EXPECT_EQ(std::string_view(found[4].location->statement), "return  importlib.import_module('plugins.x')  # load");
  // A long statement is cut as every language cuts one.
  EXPECT_EQ(found[3].location->statement.size(), core::kStatementLimit + std::string_view("…").size());
}

TEST(ScanModuleFile, StaticImportForms) {
  struct Case {
    std::string_view source;
    std::vector<std::string> targets;
  };
  const Case cases[] = {
      {"import os.path, json as j\n", {"os:-", "json:-"}},
      {"import app.core.db\nfrom app import models\n", {"app:core::db", "app:-"}},
      {"from __future__ import annotations, division\n", {"__future__:-"}},
      // Without the files, no imported name is known to be a module: one
      // reference to the module imported from.
      {"from .models import User\nfrom ..core import db\nfrom . import utils, helpers as h\n",
       {"app:api::models", "app:core", "app:api"}},
      // Above the top-level package Python raises ImportError: no reference.
      {"from ... import x\nfrom .... import y\nfrom ...lib import z\n", {}},
      {"from . import *\nfrom .sub import *\n", {"app:api", "app:api::sub"}},
      {"import shared.util.deep\nimport shared\n", {"shared:util::deep", "shared:-"}},
      {"import manage\nimport scripts.run\n", {"app:manage", "app:scripts::run"}},
      {"def f():\n    if x:\n        import numpy as np\n", {"numpy:-"}},
      {"import requests\nimport requests\n", {"requests:-", "requests:-"}},
      {"try:\n    import ujson as json\nexcept ImportError:\n    import json\n", {"ujson:-", "json:-"}},
      {"import\n", {}},
      {"x = 'import os'\n# import sys\n", {}},
      // Imports the parser still recognises around a syntax error count.
      {"if x\n  import y\nelse:\n  from . import z\n", {"app:api"}},
      {"try:\n  import a\nexcept (\n  import b\n", {"a:-", "b:-"}},
      {"class A:\n    def f(self):\n        with x:\n            from .m import n\n", {"app:api::m"}},
  };
  for (const Case& c : cases) EXPECT_EQ(imports_of(c.source), c.targets) << c.source;

  // A relative import resolves from the file's own package below the start,
  // a directory named like the package included.
  EXPECT_THAT(imports_of("from .x import y\n", "app/inner/mod.py"), ElementsAre("app:app::inner::x"));
  EXPECT_THAT(imports_of("from . import y\n", "mod.py"), ElementsAre("app:-"));
}

// A relative import that climbs above the file's top-level package makes no
// reference; where the start directory only holds the top-level packages, a
// file directly in it has no package.
TEST(ScanModuleFile, RelativeImportsAboveTheTopLevelPackageAreNoReferences) {
  const NameSet names;
  ImportContext context{"app", names, names};
  std::optional<BuildingBlock> block =
      scan_module_file("/ws/app/sub/m.py", "from .. import a\nfrom ... import (b,\n  c)\n", "/ws/app", context);
  ASSERT_TRUE(block);
  EXPECT_THAT(targets(*block), ElementsAre("app:-"));
  context.start_is_package = false;
  block = scan_module_file("/ws/src/top.py", "from . import a\n", "/ws/src", context);
  ASSERT_TRUE(block);
  EXPECT_THAT(targets(*block), IsEmpty());
  block = scan_module_file("/ws/src/alpha/m.py", "from . import a\nfrom .. import b\n", "/ws/src", context);
  ASSERT_TRUE(block);
  EXPECT_THAT(targets(*block), ElementsAre("app:alpha"));
}

TEST(ScanModuleFile, DynamicImportsComeAfterTheStaticOnes) {
  struct Case {
    std::string_view source;
    std::vector<std::string> targets;
  };
  const Case cases[] = {
      {"import importlib\nm = importlib.import_module('plugins.alpha')\nimport os\n",
       {"importlib:-", "os:-", "plugins:-"}},
      {"def f():\n    return load('a.b')\nfrom importlib import import_module as load\n",
       {"importlib:-", "a:-"}},
      {"from importlib import import_module\nimport_module('app.x', package=None)\nimport_module(name)\n"
       "import_module('.rel')\nimport_module(f'x.{y}')\nimport_module(f'plain')\nimport_module('')\n"
       "__import__('os')\nimport_module(\"shared.util\")\n",
       {"importlib:-", "app:x", "plain:-", "shared:util"}},
      {"import importlib as il\nil.import_module('x')\n", {"importlib:-"}},
      {"importlib.import_module(importlib.import_module('inner'))\n", {"inner:-"}},
  };
  for (const Case& c : cases) EXPECT_EQ(imports_of(c.source), c.targets) << c.source;
}

TEST(ClassifyDependency, OwnStandardLibraryWorkspaceRootAndOutside) {
  const NameSet workspace{"app", "shared", "my-lib"};
  const NameSet root_modules{"manage", "scripts", "logging", "app"};
  const ImportContext context{"app", workspace, root_modules};
  struct Case {
    std::string_view import;
    std::string_view target;
  };
  const Case cases[] = {
      {"app", "app:-"},
      {"app.core.db", "app:core::db"},
      {"os.path", "os:-"},
      {"logging", "logging:-"},
      {"shared.util", "shared:util"},
      {"shared", "shared:-"},
      {"manage", "app:manage"},
      {"scripts.run", "app:scripts::run"},
      {"my_lib.x", "my_lib:-"},
      {"requests.adapters", "requests:-"},
      {"__future__", "__future__:-"},
      {"appendix.x", "appendix:-"},
  };
  for (const Case& c : cases) EXPECT_EQ(target(classify_dependency(c.import, context)), c.target) << c.import;

  // Without root modules nothing is taken for the package's own.
  const NameSet none;
  const ImportContext bare{"svc", workspace, none};
  EXPECT_EQ(target(classify_dependency("manage", bare)), "manage:-");
  // A package named like a standard module keeps that name for the library.
  const ImportContext shadowing{"json", workspace, root_modules};
  EXPECT_EQ(target(classify_dependency("json.decoder", shadowing)), "json:-");
}

TEST(IsStdlibModule, WholeNamesOnly) {
  for (std::string_view name : {"os", "_thread", "multiprocessing", "zlib", "concurrent", "xml"}) {
    EXPECT_TRUE(is_stdlib_module(name)) << name;
  }
  for (std::string_view name : {"__future__", "typing_extensions", "optparse", "zoneinfo", "OS", "os.path", ""}) {
    EXPECT_FALSE(is_stdlib_module(name)) << name;
  }
}

TEST(ModuleName, TheLastComponentWithoutTheSourceExtension) {
  EXPECT_EQ(module_name("/s/pkg/views.py"), "views");
  EXPECT_EQ(module_name("/s/pkg/types.pyi"), "types.pyi");
  EXPECT_EQ(module_name("/s/pkg/__init__.py"), "__init__");
  EXPECT_EQ(module_name("/s/pkg/sub"), "sub");
  EXPECT_EQ(module_name("/s/pkg/setup.py.in"), "setup.py.in");
}

TEST(CountCodeLines, SkipsBlankAndCommentLines) {
  EXPECT_EQ(count_code_lines("", kCommentRules), 0u);
  EXPECT_EQ(count_code_lines("# only\n\n   # indented\n\t\n", kCommentRules), 0u);
  EXPECT_EQ(count_code_lines("\"\"\"Doc.\n\nMore.\n\"\"\"\nx = 1  # trailing\r\n  y = 2", kCommentRules), 5u);
}

// A package tree: source files and non-empty directories, in byte order,
// file lines counted per directory, excluded and test entries left out.
TEST(BuildModuleTree, ListsSourcesAndSkipsTheRest) {
  TempDir dir;
  dir.write("pkg/__init__.py", "");
  dir.write("pkg/views.py", "import os\nx = 1\n");
  dir.write("pkg/views.pyi", "x: int\n");
  dir.write("pkg/README.md", "# docs\n");
  dir.write("pkg/assets/logo.svg", "");
  dir.write("pkg/build/gen.py", "");
  dir.write("pkg/.hidden.py", "");
  dir.write("pkg/broken.py", "caf\xe9 = 1\n");
  dir.write("pkg/sub/inner/deep.py", "a = 1\nb = 2\nc = 3\n");
  dir.write("pkg/test_api.py", "");
  dir.write("pkg/api_test.py", "");
  dir.write("pkg/tests.py", "");
  dir.write("pkg/test_data/x.py", "");
  dir.write("pkg/tests/test_x.py", "");
  dir.write("pkg/tests/helper.py", "");
  dir.write("pkg/generated/out.py", "");

  const NameSet names;
  const ImportContext context{"pkg", names, names};
  const stdfs::path start = dir.path() / "pkg";
  ScanConfig config;
  config.ignore_paths = std::vector<std::string>{"generated"};
  BuildingBlock tree = build_module_tree(start, start, dir.path(), config, context);
  EXPECT_EQ(tree.name, "pkg");
  // A stub beside its module is no module of its own.
  EXPECT_EQ(tree.loc, 2u);
  EXPECT_THAT(module_names(tree.children),
              ElementsAre("__init__", "api_test", "sub", "sub::inner", "sub::inner::deep", "test_api",
                          "test_data", "test_data::x", "tests", "tests::helper", "tests::test_x", "tests", "views"));
  const BuildingBlock* sub = find_module(tree.children, "sub");
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->loc, 0u);
  EXPECT_EQ(find_module(tree.children, "sub::inner")->loc, 3u);

  config.include_tests = false;
  tree = build_module_tree(start, start, dir.path(), config, context);
  EXPECT_THAT(module_names(tree.children), ElementsAre("__init__", "sub", "sub::inner", "sub::inner::deep", "tests",
                                                       "tests::helper", "views"));
}

// A tree deeper than any real source tree is cut off with a word, rather
// than nesting without end.
TEST(BuildModuleTree, DeepTreesAreCutOff) {
  TempDir dir;
  std::string deep = "pkg";
  for (int i = 0; i < 300; ++i) deep += "/d";
  dir.write(deep + "/x.py", "import os\n");
  dir.write("pkg/top.py", "");
  const NameSet names;
  const ImportContext context{"pkg", names, names};
  const stdfs::path start = dir.path() / "pkg";
  support::log::Capture log;
  const BuildingBlock tree = build_module_tree(start, start, dir.path(), ScanConfig{}, context);
  EXPECT_THAT(module_names(tree.children), ElementsAre("top"));
  std::string skipped = start.native();
  for (std::size_t level = 0; level <= kMaxSourceTreeDepth; ++level) skipped += "/d";
  EXPECT_THAT(log.lines(), ElementsAre(" WARN Skipping " + skipped + ": nested more than 256 directories deep"));
}

TEST(BuildModuleTree, ADirectoryThatCannotBeListedHasNoLines) {
  const NameSet names;
  const ImportContext context{"pkg", names, names};
  TempDir dir;
  const BuildingBlock tree = build_module_tree(dir.path() / "missing", dir.path(), dir.path(), ScanConfig{}, context);
  EXPECT_EQ(tree.name, "missing");
  EXPECT_EQ(tree.loc, std::nullopt);
  EXPECT_THAT(tree.children, IsEmpty());
}

// The packages as discovery finds them, then scanned.
support::Result<std::vector<BuildingBlock>> scan_found(const stdfs::path& root, const ScanConfig& config = {}) {
  auto found = package_finder::find_python_workspace(root, config);
  if (!found) return found.take_error();
  return scan_workspace_modules(std::move(found).value(), root, config);
}

// Without a manifest at the root, each manifest below it places the package
// it names (the nearest the root wins a name; deeper than four levels, or
// in an excluded directory, none is read); the source root is the first of
// src, lib, the name with "_" for "-" and the directory itself that holds
// Python sources.
TEST(ScanWorkspaceModules, SourceRootsFromTheManifestWalk) {
  TempDir dir;
  dir.write("a/pyproject.toml", "[project]\nname = \"my-app\"\n");
  dir.write("a/lib/my_app/core.py", "import my_app.x\n");
  dir.write("a/lib/other.py", "");
  dir.write("a/src/README.md", "");
  dir.write("a/tests/fixture/setup.py", "setup(\n    name='my-app',\n)\n");
  dir.write("a/tests/fixture/old.py", "");
  dir.write("c/pyproject.toml", "[tool.poetry]\nname = \"quiet\"\n");
  dir.write("c/notes.txt", "");
  dir.write("d/e/f/g/h/pyproject.toml", "[project]\nname = \"too-deep\"\n");
  dir.write("d/e/f/g/h/x.py", "");
  dir.write("node_modules/p/setup.py", "setup(name='hidden')\n");

  auto scanned = scan_found(dir.path());
  ASSERT_TRUE(scanned.ok()) << scanned.error().message;
  std::vector<std::string> names;
  for (const BuildingBlock& package : *scanned) names.push_back(package.name);
  // a and d are package directories; a's manifest names it my-app; c holds
  // no sources but its manifest names a package all the same.
  EXPECT_THAT(names, ElementsAre("my-app", "d", "quiet"));
  const BuildingBlock& app = (*scanned)[0];
  EXPECT_THAT(module_names(app.children), ElementsAre("core"));
  EXPECT_EQ(app.children[0].path, (dir.path() / "a").native());
  EXPECT_EQ(app.loc, 1u);
  // my_app is not the package's own name (my-app) and not at the root.
  EXPECT_THAT(targets(app.children[0]), ElementsAre("my_app:-"));
  EXPECT_THAT(module_names((*scanned)[1].children), ElementsAre("e", "e::f", "e::f::g", "e::f::g::h", "e::f::g::h::x"));
  EXPECT_THAT((*scanned)[2].children, IsEmpty());
  EXPECT_EQ((*scanned)[2].loc, std::nullopt);
}

TEST(ScanWorkspaceModules, WithoutManifestsTheRootOrItsPackagesAreScanned) {
  TempDir dir;
  dir.write("alpha/a.py", "import beta.b\n");
  dir.write("beta/b.py", "");
  auto scanned = scan_found(dir.path());
  ASSERT_TRUE(scanned.ok()) << scanned.error().message;
  EXPECT_THAT(module_names((*scanned)[0].children), ElementsAre("a"));
  EXPECT_THAT(targets((*scanned)[0].children[0]), ElementsAre("beta:b"));
  EXPECT_THAT(module_names((*scanned)[1].children), ElementsAre("b"));

  // A package directory holding __init__.py starts its own tree: its lib
  // is a module of it (alpha.lib.x), not a source root.
  dir.write("alpha/__init__.py", "");
  dir.write("alpha/lib/x.py", "");
  scanned = scan_found(dir.path());
  ASSERT_TRUE(scanned.ok()) << scanned.error().message;
  EXPECT_THAT(module_names((*scanned)[0].children), ElementsAre("__init__", "a", "lib", "lib::x"));

  // A root that is a package itself is one package named after it.
  dir.write("__init__.py", "");
  scanned = scan_found(dir.path());
  ASSERT_TRUE(scanned.ok()) << scanned.error().message;
  ASSERT_EQ(scanned->size(), 1u);
  EXPECT_EQ((*scanned)[0].name, dir.path().filename().native());
  EXPECT_THAT(module_names((*scanned)[0].children),
              ElementsAre("__init__", "alpha", "alpha::__init__", "alpha::a", "alpha::lib", "alpha::lib::x", "beta",
                          "beta::b"));
}

TEST(DirectoryProbes, PackagesAndPythonSources) {
  TempDir dir;
  dir.write("empty/readme.txt", "");
  dir.write("marked/__init__.py", "");
  dir.write("deep/a/b/c/d.pyi", "");
  dir.write("excluded/node_modules/x.py", "");
  dir.write("hidden/.cache/x.py", "");
  dir.write("dotfile/.py", "");
  dir.write("named.py/readme.txt", "");
  dir.write("file.py", "");
  EXPECT_FALSE(is_python_package(dir.path() / "empty"));
  EXPECT_TRUE(is_python_package(dir.path() / "marked"));
  EXPECT_TRUE(is_python_package(dir.path() / "deep"));
  EXPECT_FALSE(is_python_package(dir.path() / "excluded"));
  EXPECT_FALSE(is_python_package(dir.path() / "hidden"));
  EXPECT_FALSE(dir_contains_python(dir.path() / "dotfile"));
  EXPECT_TRUE(dir_contains_python(dir.path() / "named.py"));
  EXPECT_FALSE(is_python_package(dir.path() / "file.py"));
  EXPECT_FALSE(is_python_package(dir.path() / "missing"));
  // The start itself is never pruned.
  EXPECT_TRUE(dir_contains_python(dir.path() / "excluded/node_modules"));
}

}  // namespace
}  // namespace quillbarrow::scanner::python::module_scanner
