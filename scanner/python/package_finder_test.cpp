#include "scanner/python/package_finder.h"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scanner/toml_file.h"
#include "support/log.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::python::package_finder {
namespace {

namespace stdfs = std::filesystem;
using core::BuildingBlock;
using core::DependencyReference;
using testkit::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::string> names(const std::vector<DependencyReference>& references) {
  std::vector<std::string> out;
  for (const DependencyReference& reference : references) {
    EXPECT_EQ(reference.package, reference.item);
    EXPECT_EQ(reference.module_path, std::nullopt);
    EXPECT_EQ(reference.location, std::nullopt);
    out.push_back(reference.package);
  }
  return out;
}

// The one package discovery finds in `dir`.
BuildingBlock only_package(const TempDir& dir) {
  auto packages = read_python_workspace(dir.path());
  EXPECT_TRUE(packages.ok()) << packages.error().message;
  if (!packages.ok() || packages->size() != 1) {
    ADD_FAILURE() << "expected one package";
    return BuildingBlock();
  }
  const BuildingBlock& package = packages->front();
  EXPECT_EQ(package.kind, core::BuildingBlockKind::Package);
  EXPECT_EQ(package.language, core::Language::Python);
  EXPECT_EQ(package.loc, std::nullopt);
  EXPECT_TRUE(package.children.empty());
  return package;
}

TEST(ReadPythonWorkspace, PyprojectProjectTable) {
  TempDir dir;
  dir.write("pyproject.toml", R"([project]
name = "app"
dependencies = ["requests>=2", "numpy[extra]==1.26", "git+https://example.com/lib.git", 7]

[project.optional-dependencies]
test = ["pytest"]
docs = ["sphinx"]

[tool.poetry]
name = "ignored"
dependencies = { flask = "*" }
)");
  const BuildingBlock package = only_package(dir);
  EXPECT_EQ(package.name, "app");
  EXPECT_EQ(package.path, dir.path().native());
  EXPECT_THAT(names(package.dependencies), ElementsAre("requests", "numpy", "git-dependency", "sphinx", "pytest"));
}

TEST(ReadPythonWorkspace, PoetryTables) {
  TempDir dir;
  dir.write("pyproject.toml", R"([tool.poetry]
name = "svc"
[tool.poetry.dependencies]
python = "^3.11"
django = "^5"
Celery = "*"
[tool.poetry.dev-dependencies]
pytest = "*"
)");
  EXPECT_THAT(names(only_package(dir).dependencies), ElementsAre("Celery", "django", "pytest"));

  // A project table without a name keeps its dependencies in front.
  dir.write("pyproject.toml", R"([project]
dependencies = ["attrs"]
[tool.poetry]
name = "svc"
dependencies = { django = "^5" }
)");
  const BuildingBlock package = only_package(dir);
  EXPECT_EQ(package.name, "svc");
  EXPECT_THAT(names(package.dependencies), ElementsAre("attrs", "django"));
}

// A pyproject.toml that is broken or names nothing leaves the choice to
// setup.py, whose first name line counts.
TEST(ReadPythonWorkspace, SetupPyAfterAPyprojectWithoutName) {
  TempDir dir;
  dir.write("setup.py", R"(from setuptools import setup
setup(
    name="svc",
    version="1.0",
    install_requires=[
        "requests>=2",
        'Django[argon2]>=4.2',  # pinned
        "pkg @ https://user:token@host/pkg.whl",
        "git+https://example.com/x.git",
    ],
    extras_require={"dev": ["pytest"]},
)
)");
  dir.write("pyproject.toml", "[build-system]\nrequires = [\"setuptools\"]\n");
  const BuildingBlock package = only_package(dir);
  EXPECT_EQ(package.name, "svc");
  EXPECT_THAT(names(package.dependencies), ElementsAre("requests", "Django", "pkg"));

  // The root's own manifest must be readable: one that is not fails
  // discovery, named.
  std::string deep = "[x";
  for (int i = 0; i < 50'000; ++i) deep += ".a";
  deep += "]\n";
  for (const std::string& pyproject : {std::string("[project\nname = "), deep}) {
    dir.write("pyproject.toml", pyproject);
    auto broken = read_python_workspace(dir.path());
    ASSERT_FALSE(broken.ok());
    const std::string shown = (dir.path() / "pyproject.toml").native();
    EXPECT_EQ(broken.error().message, "Failed to parse " + shown + ": " + parse_toml(pyproject, shown).error().message);
  }
}

// A manifest at the root makes the root the project, named by it (setup.py
// also through a variable it assigns a literal to) or, when it names
// nothing (a pyproject.toml of tool settings, a setup.cfg without
// [metadata], a name computed by code), after its directory; no manifest
// below it takes its place.
TEST(ReadPythonWorkspace, AManifestAtTheRootMakesTheRootTheProject) {
  using Files = std::vector<std::pair<std::string, std::string>>;
  const std::pair<Files, const char*> cases[] = {
      {{{"setup.py", "NAME = 'celery'\nsetup(\n    name=NAME,\n)\n"}, {"pyproject.toml", "[tool.pytest]\n"}}, "celery"},
      {{{"setup.py", "setup(\n    name=read_name(),\n)\n"}}, nullptr},
      {{{"setup.cfg", "[options]\npackages = find:\n"}}, nullptr},
      {{{"pyproject.toml", "[project]\ndependencies = [\"requests\"]\n"}}, nullptr},
  };
  for (const auto& [files, name] : cases) {
    TempDir dir;
    for (const auto& [path, text] : files) dir.write(path, text);
    dir.write("examples/x/setup.py", "setup(\n    name='example-tasks',\n)\n");
    dir.write("examples/x/tasks.py", "");
    dir.write("pkg/__init__.py", "");
    dir.write("other/__init__.py", "");
    const BuildingBlock package = only_package(dir);
    EXPECT_EQ(package.name, name ? std::string(name) : dir.path().filename().native()) << files.front().second;
    EXPECT_EQ(package.path, dir.path().native());
  }
}

TEST(ReadPythonWorkspace, SetupCfgMetadataName) {
  TempDir dir;
  dir.write("setup.cfg", "[options]\nname = wrong\n\n[metadata]\nversion = 1\nname = my-lib\n");
  const BuildingBlock package = only_package(dir);
  EXPECT_EQ(package.name, "my-lib");
  EXPECT_THAT(package.dependencies, IsEmpty());
}

TEST(ReadPythonWorkspace, SiblingPackageDirectories) {
  TempDir dir;
  dir.write("beta/b.py", "");
  dir.write("alpha/__init__.py", "");
  dir.write("docs/index.md", "");
  dir.write("node_modules/x/y.py", "");
  dir.write(".venv/lib/z.py", "");
  auto packages = read_python_workspace(dir.path());
  ASSERT_TRUE(packages.ok()) << packages.error().message;
  ASSERT_EQ(packages->size(), 2u);
  EXPECT_EQ((*packages)[0].name, "alpha");
  EXPECT_EQ((*packages)[0].path, (dir.path() / "alpha").native());
  EXPECT_EQ((*packages)[1].name, "beta");
  EXPECT_EQ((*packages)[1].path, (dir.path() / "beta").native());

  // A root that is a package itself is never split.
  dir.write("__init__.py", "");
  EXPECT_EQ(only_package(dir).name, dir.path().filename().native());
}

// A single package directory is no list of siblings: discovery goes on.
TEST(ReadPythonWorkspace, RequirementsAndPipfileName) {
  TempDir dir;
  dir.write("alpha/a.py", "");
  dir.write("Pipfile", "[packages]\nrequests = \"*\"\n[dev-packages]\npytest = \"*\"\n");
  BuildingBlock package = only_package(dir);
  EXPECT_EQ(package.name, dir.path().filename().native());
  EXPECT_EQ(package.path, dir.path().native());
  EXPECT_THAT(names(package.dependencies), ElementsAre("requests", "pytest"));

  dir.write("requirements.txt",
            "-r base.txt\n"
            "# pinned\n"
            "./vendor/pkg\n"
            "git+https://example.com/x.git\n"
            "https://example.com/y.whl\n"
            "Flask==3.0\r\n"
            "==1.0\n"
            "  requests ; python_version < '3.8'\n"
            "uvicorn[standard]\n"
            "pkg@ssh:x\n"
            "Flask\n");
  package = only_package(dir);
  EXPECT_THAT(names(package.dependencies), ElementsAre("Flask", "requests", "uvicorn", "pkg", "Flask"));
}

TEST(ReadPythonWorkspace, TheRootGivenAsDotIsNamedNothing) {
  TempDir dir;
  dir.write("requirements.txt", "flask\n");
  const stdfs::path previous = stdfs::current_path();
  stdfs::current_path(dir.path());
  auto packages = read_python_workspace(".");
  stdfs::current_path(previous);
  ASSERT_TRUE(packages.ok()) << packages.error().message;
  ASSERT_EQ(packages->size(), 1u);
  EXPECT_EQ(packages->front().name, "");
  EXPECT_EQ(packages->front().path, ".");
}

TEST(ReadPythonWorkspace, SourcesOnlyOrNothing) {
  TempDir dir;
  dir.write("docs/readme.md", "");
  auto none = read_python_workspace(dir.path());
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message, "No Python package found at " + dir.path().native() +
                                      ". Expected pyproject.toml, setup.py, setup.cfg, requirements.txt, Pipfile, "
                                      "or Python source files");

  dir.write("docs/conf.pyi", "");
  const BuildingBlock package = only_package(dir);
  EXPECT_EQ(package.name, dir.path().filename().native());
  EXPECT_THAT(package.dependencies, IsEmpty());
}

// The root's own manifests fail discovery, named; one below the root is
// left out with a WARN line.
TEST(ReadPythonWorkspace, ManifestsThatCannotBeRead) {
  TempDir dir;
  dir.mkdir("setup.py");
  auto directory = read_python_workspace(dir.path());
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.error().message, "Failed to read " + (dir.path() / "setup.py").native() +
                                           ": Is a directory (os error 21)");

  TempDir pipfile;
  pipfile.write("Pipfile", "[packages\n");
  auto broken = read_python_workspace(pipfile.path());
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().message, "Failed to parse " + (pipfile.path() / "Pipfile").native() + ": " +
                                        parse_toml("[packages\n").error().message);

  TempDir requirements;
  requirements.write("requirements.txt", "caf\xe9\n");
  auto encoding = read_python_workspace(requirements.path());
  ASSERT_FALSE(encoding.ok());
  EXPECT_EQ(encoding.error().message, "Failed to read " + (requirements.path() / "requirements.txt").native() +
                                          ": stream did not contain valid UTF-8");

  // Without a manifest at the root, the manifest walk reads those below it.
  TempDir nested;
  nested.write("app/__init__.py", "");
  nested.write("app/core.py", "");
  nested.write("tools/a/setup.py", "# -*- coding: latin-1 -*-\nsetup(name='caf\xe9')\n");
  nested.write("tools/b/pyproject.toml", "[project\n");
  nested.write("tools/b/setup.py", "setup(\n    name='bee',\n)\n");
  support::log::Capture log;
  auto found = read_python_workspace(nested.path());
  ASSERT_TRUE(found.ok()) << found.error().message;
  std::vector<std::string> packages;
  for (const BuildingBlock& package : *found) packages.push_back(package.name);
  EXPECT_THAT(packages, ElementsAre("app", "tools"));
  EXPECT_THAT(log.lines(),
              ElementsAre(" WARN Skipping " + (nested.path() / "tools/a/setup.py").native() +
                              ": stream did not contain valid UTF-8",
                          " WARN Skipping " + (nested.path() / "tools/b/pyproject.toml").native() + ": " +
                              parse_toml("[project\n").error().message));
}

TEST(ExtractPackageNameFromSpec, CutsAtTheFirstOperatorAndDropsLocations) {
  struct Case {
    std::string_view spec;
    std::string_view name;
  };
  const Case cases[] = {
      {"Django[argon2]>=4.2", "Django"},
      {" requests ; python_version<'3.8'", "requests"},
      {"requests;python_version<'3.8'", "requests;python_version"},
      {">=1.0", ""},
      {"pkg~=1.0", "pkg"},
      {"pkg!=1.0", "pkg"},
      {"pkg@https://user:token@host/x.whl", "pkg"},
      {"https://user:token@host/x.whl", "https://user:token"},
      {"git+ssh://git@host/x.git", "git-dependency"},
      {"git+", "git-dependency"},
      {"  plain  ", "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(extract_package_name_from_spec(c.spec), c.name) << c.spec;

  // No reader lets a name holding a URL or a path through.
  auto manifest = parse_toml(R"(deps = ["pkg@https://user:token@host/x.whl", "https://user:token@host/x.whl", ">=1",
                                        "./local"])");
  ASSERT_TRUE(manifest.ok());
  EXPECT_THAT(names(parse_dependencies_list(manifest->get("deps"))), ElementsAre("pkg", ""));
  EXPECT_THAT(names(parse_install_requires("install_requires=['a @ file:///x', 'https://u:p@h/x.whl', 'b'],")),
              ElementsAre("a", "b"));
  EXPECT_THAT(names(parse_requirements("pkg@ssh:x\nhttps://u:p@h/x.whl\nc:d\n")), ElementsAre("pkg"));
}

TEST(ParseInstallRequires, ReadsFromTheKeywordToTheClosingBracket) {
  struct Case {
    std::string_view text;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"install_requires=['a', \"b>=1\"],\nother=['c']\n", {"a", "b"}},
      {"install_requires=[\n  'a',\n  [\"b\"],\n  'c'\n],\n'd'\n", {"a", "b", "c"}},
      {"install_requires = [\n'a',\n]\n'b'\n", {"a"}},
      // Without a bracket every quoted text is read up to a line with one.
      {"install_requires=REQUIREMENTS,\nname='x'\ntests=['t']\n'u'\n", {"x", "t"}},
      {"install_requires=['a>=1,<2', 'b']", {"b"}},
      {"install_requires=['', '>=1', 'git+https://x']", {}},
      {"setup(name='x')\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(names(parse_install_requires(c.text)), c.names) << c.text;
}

TEST(ExtractNames, SetupPyAndSetupCfgLines) {
  EXPECT_EQ(extract_name_from_setup_py("setup(\n  name='a',\n  name=\"b\")"), "a");
  EXPECT_EQ(extract_name_from_setup_py("namespace_packages = ['ns']\nname='x'"), "ns");
  EXPECT_EQ(extract_name_from_setup_py("name = NAME\nname = 'open\nname=\"\""), "");
  // A variable the file assigns a literal to.
  EXPECT_EQ(extract_name_from_setup_py("NAME = 'celery'\nsetup(\n    name=NAME,\n)"), "celery");
  EXPECT_EQ(extract_name_from_setup_py("setup(\n    name=NAME,\n)\nNAME == 'x'"), std::nullopt);
  EXPECT_EQ(extract_name_from_setup_py("  name=\"it's\"\n"), "it's");
  EXPECT_EQ(extract_name_from_setup_py("setup(version='1')\n"), std::nullopt);

  EXPECT_EQ(extract_name_from_setup_cfg("[metadata]\n\nname\nname = \n"), "");
  EXPECT_EQ(extract_name_from_setup_cfg("[metadata]\n[options]\nname = x\n"), std::nullopt);
  EXPECT_EQ(extract_name_from_setup_cfg("name = x\n[metadata]\n  name=lib  \n"), "lib");
  EXPECT_EQ(extract_name_from_setup_cfg("[metadata] \r\nname=crlf\r\n"), "crlf");
}

// Where the build settings put the package: the package directory itself,
// or the directory holding it.
TEST(ReadSourceSettings, PoetrySetuptoolsHatchAndMaturin) {
  struct Case {
    std::string_view manifest;
    std::optional<std::string> package_directory;
    std::optional<std::string> source_root;
  };
  const Case cases[] = {
      {"[tool.poetry]\npackages = [{ include = \"app\", from = \"src\" }]\n", "src/app", std::nullopt},
      {"[tool.poetry]\npackages = [{ include = \"extra\" }, { include = \"app\" }, { include = \"b\" }]\n", "app",
       std::nullopt},
      {"[tool.poetry]\npackages = [{ include = \"app/**/*.py\" }, { include = \"cli.py\" }, { include = \"lib\" }]\n",
       "lib", std::nullopt},
      {"[tool.setuptools]\npackage-dir = { \"\" = \"src\" }\n", std::nullopt, "src"},
      {"[tool.setuptools.package-dir]\napp = \"lib/app\"\nother = \"x\"\n", "lib/app", std::nullopt},
      {"[tool.setuptools.packages.find]\nwhere = [\"source\", \"more\"]\n", std::nullopt, "source"},
      {"[tool.hatch.build.targets.wheel]\npackages = [\"src/app\"]\n[tool.hatch.build]\npackages = [\"x\"]\n",
       "src/app", std::nullopt},
      {"[tool.hatch.build]\npackages = [\"pkgs/app\"]\n", "pkgs/app", std::nullopt},
      {"[tool.maturin]\npython-source = \"python\"\nmodule-name = \"app._native\"\n", std::nullopt, "python"},
      {"[tool.poetry]\npackages = \"app\"\n[tool.maturin]\npython-source = 3\n", std::nullopt, std::nullopt},
      {"[project]\nname = \"app\"\n", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    auto manifest = parse_toml(c.manifest);
    ASSERT_TRUE(manifest) << c.manifest;
    const SourceSettings settings = read_source_settings(*manifest, "app");
    EXPECT_EQ(settings.package_directory, c.package_directory) << c.manifest;
    EXPECT_EQ(settings.source_root, c.source_root) << c.manifest;
  }
}

TEST(GetDirectoryName, LastComponentOrNothing) {
  EXPECT_EQ(get_directory_name("."), "");
  EXPECT_EQ(get_directory_name("/work/app/"), "app");
  EXPECT_EQ(get_directory_name("ws/a/.."), "");
  EXPECT_EQ(get_directory_name("caf\xe9"), "caf\xef\xbf\xbd");
}

}  // namespace
}  // namespace quillbarrow::scanner::python::package_finder
