#include "scanner/jvm/build.h"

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
