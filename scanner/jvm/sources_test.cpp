#include "scanner/jvm/sources.h"

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace quillbarrow::scanner::jvm {
namespace {

// Where the head of a text must reach: the last "import" or "package" that
// is not surely inside a longer name, whatever stands around the others.
TEST(JvmDeclarationKeyword, TheLastPlaceThatMayBeAKeyword) {
  struct Case {
    std::string_view source;
    std::optional<std::size_t> start;
  };
  const std::string run_of_names = "package a\nval x = " + std::string(100'000, 'y') + std::string(500, 'i') + "mport";
  const Case cases[] = {
      {"package a\nimport b.C\nclass D\n", 10},
      {"import b.C\npackage a\n", 11},
      {"package a\nimport b.C\nval n = context.packageName + importer\n", 10},
      {"package a\nval s = x.reimport\n", 0},
      {"package a\nval `import` = 1\n", 15},                  // a quoted name counts: a place too many
      {"package a\nval s = \"import x\"\n", 19},               // so does one in a string
      {"package a\nval n = 1import\n", 19},                    // a number runs into it
      {"package a\nval n = \xc3\xa9import\n", 20},             // a letter outside ASCII leads into it
      {"package a\nval n = import_\nval m = import$\n", 0},
      {"package a\nval n = _import\nval m = $import\nval k = a9import\n", 0},
      {"class A\n", std::nullopt},
      {"", std::nullopt},
      {run_of_names, 0},
  };
  for (const Case& c : cases) {
    const std::optional<syntax::LastHit> found = last_declaration_keyword(c.source);
    ASSERT_EQ(found.has_value(), c.start.has_value()) << c.source.substr(0, 80);
    if (!found) continue;
    EXPECT_EQ(found->start, *c.start) << c.source.substr(0, 80);
    EXPECT_EQ(found->end - found->start, c.source.substr(found->start).starts_with("import") ? 6u : 7u);
  }
}

}  // namespace
}  // namespace quillbarrow::scanner::jvm
