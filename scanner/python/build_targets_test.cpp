/*
 * Checks build_targets against small projects written to disk and against fixed strings. Each
 * table case lays out a project in a fresh temporary directory, runs shipped_modules through the
 * `shipped` helper, which renders the result as one string, and compares that with the expected
 * rendering. The helper passes pyproject.toml, setup.py and setup.cfg only when the file exists,
 * so a case chooses which inputs the function sees by the files it writes. The remaining tests
 * call fnmatch_case, setup_call_name and file_name_component directly.
 */
#include "scanner/python/build_targets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scanner/toml_file.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::python::build_targets {
namespace {

using testkit::TempDir;

// "path=import_name" per shipped module, with "{.,sub,...}" for the
// folders of its packages where the build lists them ("." for its own);
// "none" when nothing is known.
std::string shipped(const TempDir& dir, std::string_view project_name) {
  // Stays empty when there is no pyproject.toml, and shipped_modules then gets nullptr. A parse
  // error fails the test but still runs the call with no table.
  std::optional<toml::table> pyproject;
  if (std::filesystem::exists(dir.path() / "pyproject.toml")) {
    auto parsed = parse_toml(testkit::read_file(dir.path() / "pyproject.toml"), "pyproject.toml");
    EXPECT_TRUE(parsed.ok()) << parsed.error().message;
    if (parsed) pyproject = std::move(*parsed);
  }
  std::optional<std::string> setup_py;
  // The texts stay std::nullopt for an absent file, so an absent setup.py or setup.cfg differs
  // from an empty one, which reaches the function as "".
  if (std::filesystem::exists(dir.path() / "setup.py")) setup_py = testkit::read_file(dir.path() / "setup.py");
  std::optional<std::string> setup_cfg;
  if (std::filesystem::exists(dir.path() / "setup.cfg")) setup_cfg = testkit::read_file(dir.path() / "setup.cfg");
  // The pointer refers into `pyproject`, which lives until this helper returns and so outlives the
  // call.
  const auto modules = shipped_modules(pyproject ? &*pyproject : nullptr, setup_py, setup_cfg, dir.path(),
                                       project_name, *support::TreeListing::none());
  // Only std::nullopt renders as "none"; an empty vector would render as "", so the two outcomes
  // stay distinguishable in the expectations.
  if (!modules) return "none";
  std::string out;
  for (const ShippedModule& module : *modules) {
    // Modules are joined by single spaces in the order returned, e.g. "lib/p=p lib/q.py=q".
    out += (out.empty() ? "" : " ") + module.path + "=" + module.import_name;
    // Without a package list the entry gets no braces at all, as hatchling, flit, poetry, maturin
    // and uv results show ("scrapy=scrapy").
    if (!module.packages) continue;
    std::string folders;
    // The package's own folder is "" and prints as "."; packages {"", "sub"} become "{.,sub}".
    for (const std::string& folder : *module.packages) folders += (folders.empty() ? "" : ",") + (folder.empty() ? "." : folder);
    out += "{" + folders + "}";
  }
  return out;
}

// One project to lay out. An empty pyproject or setup_py string means that file is not written,
// each path in `files` is written as an empty file, and `expected` is the rendering produced by
// `shipped`.
struct Case {
  const char* what;
  const char* project_name;
  const char* pyproject;  // empty: none
  const char* setup_py;   // empty: none
  std::initializer_list<const char*> files;
  const char* expected;
};

TEST(ShippedModules, AsEachBackendFindsThem) {
  // Expected strings list modules in byte order of their paths: "src/helper.py" comes before
  // "src/thing" because 'h' < 't', and "a=b{.}" precedes "src/foo=foo{.}".
  const Case cases[] = {
      {"setuptools find with where", "SQLAlchemy",
       "[build-system]\nbuild-backend = \"setuptools.build_meta\"\n[tool.setuptools.packages.find]\nwhere = [\"lib\"]\n",
       "", {"lib/sqlalchemy/__init__.py", "test/test_x.py"}, "lib/sqlalchemy=sqlalchemy{.}"},
      {"setuptools find with include", "djangorestframework",
       "[build-system]\nbuild-backend = \"setuptools.build_meta\"\n"
       "[tool.setuptools.packages.find]\ninclude = [\"rest_framework*\"]\n",
       "", {"rest_framework/__init__.py", "tests/__init__.py", "docs/conf.py"}, "rest_framework=rest_framework{.}"},
      {"setuptools explicit list and package-dir", "app",
       "[build-system]\nbuild-backend = \"setuptools.build_meta\"\n"
       "[tool.setuptools]\npackages = [\"app\", \"app.sub\", \"extra\"]\npackage-dir = {\"\" = \"source\"}\n",
       "", {"source/app/__init__.py", "source/extra/__init__.py"}, "source/app=app{.,sub} source/extra=extra{.}"},
      {"setuptools src layout discovery", "thing", "[build-system]\nrequires = [\"setuptools\"]\n", "",
       {"src/thing/__init__.py", "src/helper.py", "tests/test_thing.py"}, "src/helper.py=helper src/thing=thing{.}"},
      {"setuptools flat layout discovery leaves tests and docs", "thing",
       "[build-system]\nbuild-backend = \"setuptools.build_meta\"\n", "",
       {"thing/__init__.py", "tests/__init__.py", "docs/conf.py", "setup.py"}, "thing=thing{.}"},
      {"setuptools flat layout with two packages refuses to guess", "thing",
       "[build-system]\nbuild-backend = \"setuptools.build_meta\"\n", "", {"one/__init__.py", "two/__init__.py"},
       "none"},
      {"setup.py find_packages with exclude", "celery", "",
       "NAME = 'celery'\nsetup(\n    name=NAME,\n    packages=setuptools.find_packages(exclude=['t', 't.*']),\n)\n",
       {"celery/__init__.py", "t/__init__.py", "t/unit/__init__.py"}, "celery=celery{.}"},
      {"setup.py literal list", "tasks", "", "setup(name='tasks', packages=[\"tasks\"], py_modules=['x'])\n",
       {"tasks/__init__.py", "examples/proj.py"}, "tasks=tasks{.}"},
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
      {"no build-system table: setuptools' legacy backend, flat layout", "x", "[project]\nname = \"x\"\n", "",
       {"x/__init__.py", "x/sub/m.py", "tests/t.py"}, "x=x{.,sub}"},
      {"no build-system table: src layout", "other", "[project]\nname = \"other\"\n", "",
       {"src/alpha/__init__.py", "src/alpha/b.py"}, "src/alpha=alpha{.}"},
      {"tool settings alone are no project", "x", "[tool.black]\nline-length = 100\n", "", {"x/__init__.py"}, "none"},
      {"every where root", "ansible-core",
       "[build-system]\nbuild-backend = \"setuptools.build_meta\"\n"
       "[tool.setuptools.packages.find]\nwhere = [\"lib\", \"test/lib\"]\n",
       "", {"lib/ansible/__init__.py", "lib/ansible/utils/x.py", "test/lib/ansible_test/__init__.py", "test/units/t.py"},
       "lib/ansible=ansible{.,utils} test/lib/ansible_test=ansible_test{.}"},
      {"include and exclude on dotted names, namespaces off", "mypy",
       "[build-system]\nbuild-backend = \"setuptools.build_meta\"\n"
       "[tool.setuptools.packages.find]\ninclude = [\"mypy*\", \"mypyc*\", \"*__mypyc*\"]\n"
       "exclude = [\"mypyc.test-data*\"]\nnamespaces = false\n",
       "", {"mypy/__init__.py", "mypy/server/__init__.py", "mypy/typeshed/stdlib/os.pyi", "mypyc/__init__.py",
            "mypyc/test-data/__init__.py", "mypyc/test-data/fixtures/__init__.py", "mypyc/lib-rt/setup.py",
            "mypyc/doc/conf.py", "misc/x.py"},
       "mypy=mypy{.,server} mypyc=mypyc{.}"},
      {"an excluded package leaves its subpackages in", "p",
       "[build-system]\nbuild-backend = \"setuptools.build_meta\"\n[tool.setuptools.packages.find]\nexclude = [\"p.a\"]\n",
       "", {"p/__init__.py", "p/a/__init__.py", "p/a/b/__init__.py", "p/c/__init__.py"}, "p=p{.,a/b,c}"},
      {"setup.py find_packages excluding a subpackage, positional where", "proj", "",
       "setup(name='proj', package_dir={'': 'src'},\n      packages=find_packages('src', exclude=['proj.tests', 'proj.tests.*']))\n",
       {"src/proj/__init__.py", "src/proj/tests/__init__.py", "src/proj/tests/unit/__init__.py", "src/proj/core/__init__.py",
        "src/proj/plain/m.py"},
       "src/proj=proj{.,core}"},
      {"setup.py literal list with comments", "proj", "",
       "setup(\n    name='proj',  # don't (ever) rename\n    packages=[\n        'proj',  # the code\n        # 'proj.old',\n"
       "    ],\n)\n",
       {"proj/__init__.py", "proj/old/__init__.py"}, "proj=proj{.}"},
      {"setup.py with extension modules and nothing else: no discovery", "proj", "",
       "setup(name='proj', ext_modules=[Extension('proj._c', ['c.c'])])\n", {"proj/__init__.py"}, "none"},
      {"settings leading out of the project are not followed", "proj",
       "[build-system]\nbuild-backend = \"setuptools.build_meta\"\n"
       "[tool.setuptools]\npackages = [\"proj\"]\npackage-dir = {\"\" = \"../elsewhere\"}\n",
       "", {"proj/__init__.py"}, "none"},
      {"setup.py package_dir naming a package's own folder", "sample", "",
       "if __name__ == '__main__':\n    setup(\n        package_dir={'': 'src', 'fifi': 'src/tools/fifi', 'b': 'a'},\n"
       "        packages=['foo', 'fifi', 'fifi.x', 'b'],\n    )\n",
       {"src/foo/__init__.py", "src/tools/fifi/__init__.py", "src/tools/fifi/x/m.py", "a/__init__.py"},
       "a=b{.} src/foo=foo{.} src/tools/fifi=fifi{.,x}"},
      {"setup.py arguments from a dict", "proj", "",
       "options = dict(\n    name='proj',\n    packages=find_packages(exclude=['tests']),\n)\nsetup(**options)\n",
       {"proj/__init__.py", "tests/__init__.py", "other/__init__.py"}, "other=other{.} proj=proj{.}"},
      {"setup.py arguments from elsewhere that it does not name", "proj", "", "setup(**load_options())\n",
       {"proj/__init__.py"}, "none"},
      {"setup.py find_packages with a computed exclude", "proj", "",
       "setup(name='proj', packages=find_packages(exclude=EXCLUDED))\n", {"proj/__init__.py"}, "none"},
      {"setup.cfg find with its own section", "proj", "",
       "from setuptools import setup\nsetup()\n",
       {"src/proj/__init__.py", "src/proj/sub/__init__.py", "src/proj/data/x.py", "src/other_tests/__init__.py"},
       "src/proj=proj{.,sub}"},
      {"setup.cfg find_namespace beside a pyproject.toml of tool settings", "ns", "[tool.black]\nline-length = 99\n",
       "", {"ns/plugins/alpha/__init__.py", "ns/plugins/beta.py", "docs/conf.py"}, "ns=ns{.,plugins,plugins/alpha}"},
      {"a setup.cfg on its own is nothing pip builds", "ns", "", "", {"ns/__init__.py"}, "none"},
  };
  // A fresh TempDir per case keeps files of one case from showing up in the next.
  for (const Case& c : cases) {
    TempDir dir;
    // Case has no setup.cfg field; these three cases are recognised by their `what` text and get
    // one here, so renaming their descriptions silently drops their setup.cfg.
    if (std::string_view(c.what) == "setup.cfg find with its own section") {
      dir.write("setup.cfg", "[metadata]\nname = proj\n[options]\npackage_dir =\n    =src\npackages = find:\n"
                             "[options.packages.find]\nwhere = src\nexclude =\n    *tests\n");
    } else if (std::string_view(c.what).starts_with("setup.cfg find_namespace") ||
               std::string_view(c.what).starts_with("a setup.cfg on its own")) {
      // The same setup.cfg serves both cases. With no setup.py and no [project] or [build-system]
      // table, the second expects "none", while the first has a pyproject.toml of tool settings
      // beside it and still expects a result.
      dir.write("setup.cfg", "[options]\npackages = find_namespace:\n[options.packages.find]\ninclude = ns*\n");
    }
    // Tests only the first character, so an empty string skips writing the file.
    if (*c.pyproject) dir.write("pyproject.toml", c.pyproject);
    if (*c.setup_py) dir.write("setup.py", c.setup_py);
    for (const char* file : c.files) {
      // A "setup.py" listed among the files is never written, so it cannot replace the text
      // written from c.setup_py with an empty file or create an empty setup.py where the case has
      // none.
      if (std::string_view(file) != "setup.py") dir.write(file, "");
    }
    // The case description goes into the failure message, because all cases share this one
    // expectation line.
    EXPECT_EQ(shipped(dir, c.project_name), c.expected) << c.what;
  }
}

// Package patterns as setuptools matches them: on the whole dotted name,
// "*" across dots, sets and negated sets, an unclosed "[" as itself.
TEST(ShippedModules, FnmatchCaseMatchesAsPythonDoes) {
  // Shadows the outer Case within this test; each entry pairs a name and a pattern with the result
  // Python's fnmatchcase gives.
  struct Case {
    std::string_view name;
    std::string_view pattern;
    bool matches;
  };
  // "mypyc" fails "mypyc.test-data*" because the literal suffix must be present, "a[b" matches
  // itself since the "[" is unclosed, and in "a[]]" a "]" first in the set is a member, so "a]"
  // matches.
  const Case cases[] = {
      {"mypy", "mypy*", true},          {"mypyc.ir", "mypy*", true},         {"mypyc", "mypyc.test-data*", false},
      {"mypyc.test-data.x", "mypyc.test-data*", true}, {"tests", "tests.*", false}, {"tests.unit", "tests.*", true},
      {"a.b", "a?b", true},             {"ab", "a?b", false},                {"Tests", "tests", false},
      {"t1", "t[0-9]", true},           {"tx", "t[!0-9]", true},             {"t1", "t[!0-9]", false},
      {"a[b", "a[b", true},             {"x__pycache__", "*__pycache__", true}, {"", "*", true},
      {"abc", "*b*c", true},            {"abd", "*b*c", false},              {"a]", "a[]]", true},
  };
  // Name and pattern go into the message so a failing entry can be found among the cases.
  for (const Case& c : cases) EXPECT_EQ(fnmatch_case(c.name, c.pattern), c.matches) << c.name << " " << c.pattern;
}

// Only a literal string passed as name= directly to setup() counts.
TEST(ShippedModules, SetupCallName) {
  // Either quote style is accepted, and arguments after name= do not affect the result.
  EXPECT_EQ(setup_call_name("from setuptools import setup\nsetup(name=\"proj-c\", version='1')\n"), "proj-c");
  // name= need not be the first argument and may follow other arguments on later lines.
  EXPECT_EQ(setup_call_name("setup(\n    version=v,\n    name='x',\n)\n"), "x");
  // A name held in a variable gives no result rather than the variable's name.
  EXPECT_EQ(setup_call_name("setup(name=NAME)\n"), std::nullopt);
  // A name= inside another call's arguments belongs to that call and is not taken as setup()'s.
  EXPECT_EQ(setup_call_name("setup(cmdclass=dict(name='inner'))\n"), std::nullopt);
}

TEST(ShippedModules, FileNameComponent) {
  // Letters keep their case; lowercasing is left to the caller.
  EXPECT_EQ(file_name_component("Scrapy"), "Scrapy");
  EXPECT_EQ(file_name_component("proj-x"), "proj_x");
  // A run of three separators collapses into a single "_", giving "a_b".
  EXPECT_EQ(file_name_component("a.-_b"), "a_b");
}

}  // namespace
}  // namespace quillbarrow::scanner::python::build_targets
