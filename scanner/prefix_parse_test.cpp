#include "scanner/prefix_parse.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillbarrow::scanner::syntax {
namespace {

// A long body after the imports: functions, loops and strings, no keyword.
std::string body(int functions = 40) {
  std::string s;
  for (int i = 0; i < functions; ++i) {
    s += "export function f" + std::to_string(i) + "(items, limit) {\n";
    s += "  let total = 0;\n  for (const item of items) {\n    if (item.id > limit) total += item.id;\n";
    s += "    else total -= item.name.length;\n  }\n  return `${total} of ${limit}`;\n}\n\n";
  }
  return s;
}

struct Parses {
  std::vector<std::size_t> sizes;
  TextParse with(Grammar grammar) {
    return [this, grammar](std::string_view text) -> std::optional<Tree> {
      sizes.push_back(text.size());
      return parse(grammar, text);
    };
  }
};

LastHit last_import(std::string_view text) {
  const std::size_t at = text.rfind("import");
  return {at, at + 6};
}

TEST(ParseHead, ReadsOnlyTheHeadOfAFileWhoseImportsComeFirst) {
  const std::string text = "import a from './a';\nimport {\n  b,\n} from 'b'\n\n" + body();
  for (Grammar grammar : {Grammar::JavaScript, Grammar::TypeScript, Grammar::Tsx}) {
    Parses parses;
    const std::optional<Tree> tree = parse_head(text, last_import(text), parses.with(grammar));
    ASSERT_TRUE(tree);
    EXPECT_LT(tree->source().size(), text.size() / 4) << grammar_name(grammar);
    EXPECT_EQ(parses.sizes.size(), 1u);
  }
}

// Where the head cannot be shown to read the imports as the whole text does,
// the whole text is parsed: each case ends with the whole text's parse.
TEST(ParseHead, ParsesTheWholeTextWhenTheHeadCannotBeTrusted) {
  const std::string cases[] = {
      // The statement holding the last import runs to the end.
      "function load() {\n  return import('./late');\n" + body() + "}\n",
      // A syntax error right after the last import statement.
      "import a from './a';\n) broken (\n" + body(),
      // A syntax error before it.
      "funct ion ( {\nimport a from './a';\n" + body(),
  };
  for (const std::string& text : cases) {
    Parses parses;
    const std::optional<Tree> tree = parse_head(text, last_import(text), parses.with(Grammar::TypeScript));
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->source().size(), text.size()) << text.substr(0, 60);
    ASSERT_FALSE(parses.sizes.empty());
    EXPECT_EQ(parses.sizes.back(), text.size());
  }
}

// A statement open at the cut nested too deep for the parser to close makes
// the root an error node: the text before the next statement is parsed
// again to show that no error hides in it.
TEST(ParseHead, ChecksTheTextBeforeTheCutWhenTheRootIsAnError) {
  std::string nested;
  for (int i = 0; i < 12; ++i) nested += "describe('level', () => {\n";
  const std::string text = "import a from './a'\n" + nested + body() + std::string(12, '}') + "\n";
  Parses parses;
  const std::optional<Tree> tree = parse_head(text, last_import(text), parses.with(Grammar::TypeScript));
  ASSERT_TRUE(tree);
  EXPECT_TRUE(ts_node_is_error(tree->root()));
  ASSERT_EQ(parses.sizes.size(), 2u);
  EXPECT_EQ(parses.sizes[1], text.find("describe"));
}

TEST(ParseHead, StopsWhenAParseIsAbandoned) {
  const std::string text = "import a from './a';\n" + body();
  int calls = 0;
  const TextParse abandoned = [&](std::string_view) -> std::optional<Tree> {
    ++calls;
    return std::nullopt;
  };
  EXPECT_FALSE(parse_head(text, last_import(text), abandoned));
  EXPECT_EQ(calls, 1);
}

TEST(LastKeyword, PassesOverOnlyNamesAndCommentedLines) {
  struct Case {
    std::string_view source;
    bool dollar_names;
    std::optional<std::size_t> start;
  };
  const Case cases[] = {
      {"import 'a';\nclass Parts { var imports = 1; var $import; }", true, 0},
      {"import 'a';\nvar x = a$import;", false, 22},
      {"import 'a';\n  // the import below\n/// part of it", true, 0},
      {"import 'a';\n// it's the import", true, 24},
      {"import 'a';\n// a */ import", true, 20},
      {"import 'a';\n// one\rimport 'b';", true, 19},
      {"x = 1import", false, 5},
      {"importer exports", true, std::nullopt},
      {"", true, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<LastHit> hit = last_keyword(c.source, {"import", "export", "part"}, c.dollar_names);
    EXPECT_EQ(hit ? std::optional<std::size_t>(hit->start) : std::nullopt, c.start) << c.source;
  }
  // Time linear in the text: one long commented line full of the word.
  std::string line = "// ";
  for (int i = 0; i < 200000; ++i) line += "import ";
  EXPECT_FALSE(last_keyword(line, {"import"}, false));
}

TEST(ParseKeywordHead, ParsesOnlyTheHeadOfDartAndGoFiles) {
  static constexpr std::string_view kDartKinds[] = {"import_or_export", "part_directive"};
  static constexpr std::string_view kDartOpeners[] = {"class", "void_type"};
  static constexpr std::string_view kDartWords[] = {"class", "void"};
  static constexpr std::string_view kGoKinds[] = {"package_clause", "import_declaration"};
  static constexpr std::string_view kGoOpeners[] = {"func"};
  const HeadStatements dart_statements{kDartKinds, kDartOpeners, kDartWords};
  const HeadStatements go_statements{kGoKinds, kGoOpeners, kGoOpeners};
  std::string dart = "import 'a.dart';\nexport 'b.dart';\n\n";
  std::string go = "package p\n\nimport (\n\t\"fmt\"\n)\n\n";
  // One declaration that takes the whole file, holding the keywords in
  // strings down to its end, as generated files do.
  std::string dart_class = "import 'a.dart';\n\nclass Segments {\n";
  std::string go_func = "package p\n\nimport \"fmt\"\n\nfunc Segments() []string {\n\treturn []string{\n";
  for (int i = 0; i < 200; ++i) {
    dart += "int f" + std::to_string(i) + "(int x) => x * 2 + " + std::to_string(i) + ";\n";
    go += "func F" + std::to_string(i) + "(x int) int { return x * 2 }\n";
    dart_class += "  static const s" + std::to_string(i) + " = ['import', 'part', 'export'];\n";
    go_func += "\t\t\"import\", \"package\",\n";
  }
  dart_class += "}\n";
  go_func += "\t}\n}\n";
  const struct {
    Grammar grammar;
    std::string_view source;
    std::initializer_list<std::string_view> words;
    const HeadStatements& statements;
  } files[] = {{Grammar::Dart, dart, {"import", "export", "part"}, dart_statements},
               {Grammar::Go, go, {"import", "package"}, go_statements},
               {Grammar::Dart, dart_class, {"import", "export", "part"}, dart_statements},
               {Grammar::Go, go_func, {"import", "package"}, go_statements}};
  for (const auto& file : files) {
    const std::optional<HeadTree> head = parse_keyword_head(file.grammar, file.source, "f", std::chrono::seconds(10),
                                                            file.words, true, file.statements, false);
    ASSERT_TRUE(head);
    EXPECT_LT(head->tree.source().size(), file.source.size() / 4) << file.source.substr(0, 80);
    const std::optional<HeadTree> whole = parse_keyword_head(file.grammar, file.source, "f", std::chrono::seconds(10),
                                                             file.words, true, file.statements, true);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->tree.source().size(), file.source.size());
    EXPECT_EQ(std::min(head->declarations, head->read_before), std::min(whole->declarations, head->read_before))
        << file.source.substr(0, 80);
  }
}

// The declarations begin at the first top-level node led by an opener, an
// error node counting as its children: a statement after a declaration is
// no statement read, wherever the parser's repair put it.
TEST(DeclarationsStart, FirstNodeLedByAnOpenerErrorsSeenThrough) {
  static constexpr std::string_view kKinds[] = {"import_or_export", "part_directive"};
  static constexpr std::string_view kOpeners[] = {"class", "void_type"};
  const HeadStatements statements{kKinds, kOpeners, {}};
  const struct {
    std::string_view source;
    std::optional<std::string_view> first;
  } cases[] = {
      {"import 'a.dart';\n// c\nclass A {}\nimport 'b.dart';\n", "class A"},
      {"import 'a.dart';\nvoid f() {}\n", "void f"},
      {"import 'a.dart';\nint f() => 1;\nclass B {}\n", "class B"},
      {"import 'a.dart' show ;\nimport 'b.dart';\nclass C {", "class C"},
      {"import 'a.dart';\nclass D { void f( {\n", "class D"},
      {"import 'a.dart';\nexport 'b.dart';\n", std::nullopt},
  };
  for (const auto& c : cases) {
    const Tree tree = parse(Grammar::Dart, c.source);
    const std::size_t start = declarations_start(tree.root(), statements);
    if (!c.first) {
      EXPECT_EQ(start, std::string_view::npos) << c.source;
      continue;
    }
    ASSERT_NE(start, std::string_view::npos) << c.source;
    EXPECT_EQ(c.source.substr(start, c.first->size()), *c.first) << c.source;
  }
}

}  // namespace
}  // namespace quillbarrow::scanner::syntax
