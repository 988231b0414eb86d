#include "scanner/python/build_targets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scanner/toml_file.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::python::build_targets {
namespace {

using testkit::TempDir;

// "path=import_name" per shipped module, "none" when nothing is known.
std::string shipped(const TempDir& dir, std::string_view project_name) {
  std::optional<toml::table> pyproject;
  if (std::filesystem::exists(dir.path() / "pyproject.toml")) {
    auto parsed = parse_toml(testkit::read_file(dir.path() / "pyproject.toml"), "pyproject.toml");
    EXPECT_TRUE(parsed.ok()) << parsed.error().message;
    if (parsed) pyproject = std::move(*parsed);
  }
  std::optional<std::string> setup_py;
  if (std::filesystem::exists(dir.path() / "setup.py")) setup_py = testkit::read_file(dir.path() / "setup.py");
  const auto modules = shipped_modules(pyproject ? &*pyproject : nullptr, setup_py, dir.path(), project_name,
                                       *support::TreeListing::none());
  if (!modules) return "none";
  std::string out;
  for (const ShippedModule& module : *modules) out += (out.empty() ? "" : " ") + module.path + "=" + module.import_name;
  return out;
}

struct Case {
  const char* what;
  const char* project_name;
  const char* pyproject;  // empty: none
  const char* setup_py;   // empty: none
  std::initializer_list<const char*> files;
  const char* expected;
};

TEST(ShippedModules, AsEachBackendFindsThem) {
  const Case cases[] = {
      {"setuptools find with where", "SQLAlchemy",
       "[build-system]\nbuild-backend = \"setuptools.build_meta\"\n[tool.setuptools.packages.find]\nwhere = [\"lib\"]\n",
       "", {"lib/sqlalchemy/__init__.py", "test/test_x.py"}, "lib/sqlalchemy=sqlalchemy"},
      {"setuptools find with include", "djangorestframework",
       "[build-system]\nbuild-backend = \"setuptools.build_meta\"\n"
       "[tool.setuptools.packages.find]\ninclude = [\"rest_framework*\"]\n",
       "", {"rest_framework/__init__.py", "tests/__init__.py", "docs/conf.py"}, "rest_framework=rest_framework"},
      {"setuptools explicit list and package-dir", "app",
       "[build-system]\nbuild-backend = \"setuptools.build_meta\"\n"
       "[tool.setuptools]\npackages = [\"app\", \"app.sub\", \"extra\"]\npackage-dir = {\"\" = \"source\"}\n",
       "", {"source/app/__init__.py", "source/extra/__init__.py"}, "source/app=app source/extra=extra"},
      {"setuptools src layout discovery", "thing", "[build-system]\nrequires = [\"setuptools\"]\n", "",
       {"src/thing/__init__.py", "src/helper.py", "tests/test_thing.py"}, "src/helper.py=helper src/thing=thing"},
      {"setuptools flat layout discovery leaves tests and docs", "thing",
       "[build-system]\nbuild-backend = \"setuptools.build_meta\"\n", "",
       {"thing/__init__.py", "tests/__init__.py", "docs/conf.py", "setup.py"}, "thing=thing"},
      {"setuptools flat layout with two packages refuses to guess", "thing",
       "[build-system]\nbuild-backend = \"setuptools.build_meta\"\n", "", {"one/__init__.py", "two/__init__.py"},
       "none"},
      {"setup.py find_packages with exclude", "celery", "",
       "NAME = 'celery'\nsetup(\n    name=NAME,\n    packages=setuptools.find_packages(exclude=['t', 't.*']),\n)\n",
       {"celery/__init__.py", "t/__init__.py", "t/unit/__init__.py"}, "celery=celery"},
      {"setup.py literal list", "tasks", "", "setup(name='tasks', packages=[\"tasks\"], py_modules=['x'])\n",
       {"tasks/__init__.py", "examples/proj.py"}, "tasks=tasks"},
      {"setup.py packages computed by code", "x", "", "setup(name='x', packages=PACKAGES)\n", {"x/__init__.py"},
       "none"},
      {"hatchling default, the name lowercased", "Scrapy", "[build-system]\nbuild-backend = \"hatchling.build\"\n", "",
       {"scrapy/__init__.py", "tests/__init__.py", "extras/qps.py"}, "scrapy=scrapy"},
      {"hatchling default in src", "proj-x", "[build-system]\nbuild-backend = \"hatchling.build\"\n", "",
       {"src/proj_x/__init__.py"}, "src/proj_x=proj_x"},
      {"hatchling wheel packages", "proj-x",
       "[build-system]\nbuild-backend = \"hatchling.build\"\n"
       "[tool.hatch.build.targets.wheel]\npackages = [\"src/projx\"]\n",
       "", {"src/projx/__init__.py", "tests/t.py"}, "src/projx=projx"},
      {"hatchling only-include with sources", "p",
       "[build-system]\nbuild-backend = \"hatchling.build\"\n"
       "[tool.hatch.build.targets.wheel]\nonly-include = [\"lib/p\", \"lib/q.py\"]\nsources = [\"lib\"]\n",
       "", {"lib/p/__init__.py", "lib/q.py"}, "lib/p=p lib/q.py=q"},
      {"flit module name", "my-lib",
       "[build-system]\nbuild-backend = \"flit_core.buildapi\"\n[tool.flit.module]\nname = \"mylib\"\n", "",
       {"src/mylib/__init__.py"}, "src/mylib=mylib"},
      {"poetry packages with from", "svc",
       "[build-system]\nbuild-backend = \"poetry.core.masonry.api\"\n"
       "[tool.poetry]\nname = \"svc\"\npackages = [{include = \"service\", from = \"src\"}]\n",
       "", {"src/service/__init__.py"}, "src/service=service"},
      {"maturin python source and module name", "pydantic-core",
       "[build-system]\nbuild-backend = \"maturin\"\n"
       "[tool.maturin]\npython-source = \"python\"\nmodule-name = \"pydantic_core._pydantic_core\"\n",
       "", {"python/pydantic_core/__init__.py", "python/pydantic_core/_pydantic_core.pyi"},
       "python/pydantic_core=pydantic_core"},
      {"uv build backend", "My-Pkg", "[build-system]\nbuild-backend = \"uv_build\"\n", "",
       {"src/my_pkg/__init__.py"}, "src/my_pkg=my_pkg"},
      {"an unknown backend says nothing", "x", "[build-system]\nbuild-backend = \"custom.backend\"\n", "",
       {"x/__init__.py"}, "none"},
      {"no build settings at all", "x", "[project]\nname = \"x\"\n", "", {"x/__init__.py"}, "none"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (*c.pyproject) dir.write("pyproject.toml", c.pyproject);
    if (*c.setup_py) dir.write("setup.py", c.setup_py);
    for (const char* file : c.files) {
      if (std::string_view(file) != "setup.py") dir.write(file, "");
    }
    EXPECT_EQ(shipped(dir, c.project_name), c.expected) << c.what;
  }
}

TEST(ShippedModules, FileNameComponent) {
  EXPECT_EQ(file_name_component("Scrapy"), "Scrapy");
  EXPECT_EQ(file_name_component("proj-x"), "proj_x");
  EXPECT_EQ(file_name_component("a.-_b"), "a_b");
}

}  // namespace
}  // namespace quillbarrow::scanner::python::build_targets
