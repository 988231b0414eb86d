/*
 * Checks active_text against a table of small sources, each reduced by compiled_lines to its
 * non-blank lines. It then checks that expressions nested a hundred thousand levels deep read as
 * false. Last, it checks has_conditionals, named_symbols and parse_define_constants on single
 * inputs. The expected strings also show which lines are blanked: no #if, #elif, #else or #endif
 * line survives, while the #define and #undef lines of compiled sections do.
 */
#include "scanner/csharp/conditional.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillbarrow::scanner::csharp::conditional {
namespace {

using ::testing::ElementsAre;

// The lines left with text, trimmed, joined by "|".
std::string compiled_lines(std::string_view source, const Symbols& defined) {
  // active_text must blank sections, not remove them, so its output keeps the source's length; a
  // mismatch is recorded but the lines are still compared.
  const std::string text = active_text(source, defined);
  EXPECT_EQ(text.size(), source.size());
  std::string out;
  std::size_t start = 0;
  // The bound is <= so the text after the last line break is read too: for "a\nb" (size 3) the
  // lines are "a" (0 to 1) and "b" (2 to 3), then start becomes 4 and the loop ends. A trailing
  // break yields a last empty line, which is dropped.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line = std::string_view(text).substr(start, end - start);
    // Removes one byte per pass, a leading space first, else a trailing space or carriage return,
    // so a blanked line shrinks to nothing and is left out; tabs and other bytes stay.
    while (!line.empty() && (line.front() == ' ' || line.back() == ' ' || line.back() == '\r')) {
      line = line.front() == ' ' ? line.substr(1) : line.substr(0, line.size() - 1);
    }
    // The first kept line goes in without a separator, so a source with nothing compiled gives an
    // empty string, as the unclosed #if and inactive #define cases expect.
    if (!line.empty()) out += (out.empty() ? "" : "|") + std::string(line);
    start = end + 1;
  }
  return out;
}

TEST(CSharpConditional, SectionsCompiledAsTheCompilerChoosesThem) {
  struct Case {
    const char* label;
    const char* source;
    Symbols defined;
    const char* expected;
  };
  const Case cases[] = {
      {"defined", "#if A\na\n#else\nb\n#endif\nc", {"A"}, "a|c"},
      {"undefined", "#if A\na\n#else\nb\n#endif\nc", {}, "b|c"},
      {"first true branch only", "#if A\na\n#elif B\nb\n#elif true\nt\n#endif", {"A", "B"}, "a"},
      {"elif", "  #  if A\na\n  #elif B // note\nb\n#else\nc\n#endif", {"B"}, "b"},
      {"operators", "#if (A || B) && !C && A == true && B != false\nx\n#endif", {"A", "B"}, "x"},
      {"negated group", "#if !(A && B)\nx\n#endif", {"A"}, "x"},
      {"nested inside an inactive section", "#if A\n#if B\nx\n#else\ny\n#endif\n#else\nz\n#endif", {"B"}, "z"},
      {"define and undef in compiled sections", "#define X\n#if X\nx\n#endif\n#undef X\n#if X\ny\n#endif", {},
       "#define X|x|#undef X"},
      {"define in an inactive section counts not", "#if NO\n#define X\n#endif\n#if X\nx\n#endif", {}, ""},
      {"an expression the compiler rejects is false", "#if A &&\nx\n#else\ny\n#endif", {"A"}, "y"},
      {"unclosed #if", "#if A\nx", {}, ""},
      {"stray #endif", "#endif\nx", {}, "x"},
      {"carriage returns", "#if A\r\nx\r\n#endif\r\ny", {}, "y"},
      {"after a byte order mark", "\xEF\xBB\xBF#if A\nx\n#endif\ny", {}, "\xEF\xBB\xBF|y"},
      {"# inside a line is no directive", "var s = \"#if A\";\n", {}, "var s = \"#if A\";"},
  };
  // Each failure carries its case's label, and the loop goes on through the rest of the table.
  for (const Case& c : cases) EXPECT_EQ(compiled_lines(c.source, c.defined), c.expected) << c.label;
}

TEST(CSharpConditional, DeepNestingIsFalseNotAStackOverflow) {
  // A hundred thousand parentheses around a defined symbol: fully read, this would be true, yet
  // nothing may be compiled, so depth alone makes it false.
  const std::string deep = "#if " + std::string(100000, '(') + "A" + std::string(100000, ')') + "\nx\n#endif\n";
  EXPECT_EQ(compiled_lines(deep, {"A"}), "");
  // An even count of negations, so a fully read expression would equal A and be true; only the
  // depth rule makes it false.
  const std::string negations = "#if " + std::string(100000, '!') + "A\nx\n#endif\n";
  EXPECT_EQ(compiled_lines(negations, {"A"}), "");
}

TEST(CSharpConditional, SymbolsNamedAndDefined) {
  // #region is a directive but not a conditional one; the second input shows that spaces are
  // allowed before # and between # and if.
  EXPECT_FALSE(has_conditionals("#region A\nclass A {}\n#endregion\n"));
  EXPECT_TRUE(has_conditionals("class A {}\n  # if B\n#endif\n"));
  // Names come from #if, #elif and #define lines only: the keyword true is no symbol, D sits in a
  // comment and F follows #region. The result is sorted, so A comes before B though B is named
  // first.
  EXPECT_THAT(named_symbols("#if B && !A\n#elif true || C // D\n#define E\n#region F\n#endif\n"),
              ElementsAre("A", "B", "C", "E"));
  // Separators may mix, the spaces around names are trimmed and the empty names made by ";;" are
  // dropped; the Symbols set orders what remains.
  EXPECT_EQ(parse_define_constants(" TRACE;DEBUG , NET8_0;;"), (Symbols{"DEBUG", "NET8_0", "TRACE"}));
}

}  // namespace
}  // namespace quillbarrow::scanner::csharp::conditional
