#include "scanner/jvm/build.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace quillbarrow::scanner::jvm {
namespace {

// Which settings scripts include projects the script's own code names: an
// include of anything but written-out paths, in either dialect.
TEST(JvmSettingsIncludes, ByCodeIsAnIncludeOfAnythingButWrittenOutPaths) {
  struct Case {
    std::string_view script;
    bool by_code;
  };
  const Case cases[] = {
      {"include(\":app\")\ninclude(\":lib:core\", \":lib:api\")\n", false},
      {"include ':app', ':lib'\ninclude 'x'\n", false},
      {"include(listOf(\":a\", \":b\"))\n", false},
      {"includeBuild(\"plugins\")\nincludeFlat 'sibling'\n", false},
      {"// include(path) once did\n * include(path)\nprintln(\"we include them\")\n", false},
      {"rootProject.name = \"x\"\n", false},
      {"val newPath = \"$path:${file.name}\"\ninclude(newPath)\n", true},
      {"include(\":features:${it.name}\")\n", true},
      {"include \"$prefix:core\"\n", true},
      {"include(projectPaths())\n", true},
      {"include(*modules.toTypedArray())\n", true},
      {"dirs.each { include it }\n", false},  // not at the start of a line and without "("
      {"  include name\n", true},
      {"file(\"libs\").listFiles().forEach { include(\":libs:\" + it.name) }\n", true},
      {"file(\"libs\").listFiles().forEach { include(it.name) }\n", true},
      {"include(listOf(\":a\", path))\n", true},
      {"include(\n    \":a\",  // the app\n    \":b\"\n)\ninclude(x)\n", true},
      {"include(\n    \":a\",  // the app\n    \":b\"\n)\n", false},
      {"include ':a',\n        ':b'\n", false},
      {"include(listOf(path))\n", true},
  };
  for (const Case& c : cases) EXPECT_EQ(includes_by_code(c.script), c.by_code) << c.script;
}

}  // namespace
}  // namespace quillbarrow::scanner::jvm

namespace quillbarrow::scanner::jvm {
namespace {

// A helper or a loop over literals that only includes and moves projects is
// written out, and then includes nothing by code; one that computes more is
// left to the code.
TEST(JvmSettingsIncludes, HelpersAndLiteralLoopsAreWrittenOut) {
  struct Case {
    std::string_view script;
    std::map<std::string, std::string, std::less<>> moved;
    bool by_code;
  };
  const Case cases[] = {
      {"fun lib(name: String) {\n  include(name)\n  project(\":$name\").projectDir = file(\"libs/$name\")\n}\n"
       "lib(\"a\")\nlib(\"b\")\n",
       {{"a", "libs/a"}, {"b", "libs/b"}}, false},
      {"def lib(String name) {\n  include \":${name}\"\n  project(\":${name}\").projectDir = file(\"libs/${name}\")\n}\n"
       "lib 'a'\n",
       {{"a", "libs/a"}}, false},
      {"listOf(\"x\", \"y\").forEach {\n  include(\":$it\")\n  project(\":$it\").projectDir = file(\"mods/$it\")\n}\n",
       {{"x", "mods/x"}, {"y", "mods/y"}}, false},
      {"['x'].each { n ->\n  include \":$n\"\n  project(\":$n\").projectDir = file(\"g/$n\")\n}\n", {{"x", "g/x"}}, false},
      {"for (m in listOf(\"x\")) {\n  include(\":$m\")\n  project(\":$m\").projectDir = file(\"k/$m\")\n}\n",
       {{"x", "k/x"}}, false},
      // A name the helper computes is not followed.
      {"fun module(path: String) {\n  val name = path.substringAfterLast('/')\n  include(name)\n"
       "  project(\":$name\").projectDir = file(path)\n}\nmodule(\"reactive/a\")\n",
       {}, true},
      {"fun lib(name: String) {\n  include(name)\n}\nlib(computed())\n", {}, true},
  };
  for (const Case& c : cases) {
    const std::string followed = followed_settings(c.script);
    EXPECT_EQ(moved_projects(followed), c.moved) << c.script;
    EXPECT_EQ(includes_by_code(followed), c.by_code) << followed;
  }
}

}  // namespace
}  // namespace quillbarrow::scanner::jvm
