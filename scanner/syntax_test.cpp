#include "scanner/syntax.h"

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/log.h"

namespace quillbarrow::scanner::syntax {
namespace {

struct Sample {
  Grammar grammar;
  std::string_view source;
};

const Sample kSamples[] = {
    {Grammar::JavaScript, "import a from './a.js';\nexport const b = () => a(1);\n"},
    {Grammar::TypeScript, "import type { A } from '@/a';\nexport function f(x: A): number { return 1; }\n"},
    {Grammar::Svelte, "<script lang=\"ts\">\n  import X from '$lib/x';\n</script>\n<p>{1}</p>\n"},
    {Grammar::Php, "<html><?php\nnamespace App\\Http;\nuse App\\Models\\Post;\nclass K {}\n"},
    {Grammar::CSharp, "using System.Text;\nnamespace A.B { class C { void M() {} } }\n"},
    {Grammar::Java, "package a.b;\nimport java.util.List;\nclass C { void m() {} }\n"},
    {Grammar::Kotlin, "package a.b\nimport x.y.Z\nfun main() { println(\"hi\") }\n"},
    {Grammar::Go, "package main\n\nimport \"fmt\"\n\nfunc main() { fmt.Println(1) }\n"},
    {Grammar::Dart, "import 'package:a/b.dart';\nvoid main() { print(1); }\n"},
    {Grammar::Python, "import os\nfrom .a import b\n\ndef f():\n    return 1\n"},
    {Grammar::Rust, "use crate::a::{b, c};\nmod d;\nfn main() { let _ = 1; }\n"},
    {Grammar::Tsx, "import { h } from './h';\nexport const A = <T,>(x: T) => <div>{x as string}</div>;\n"},
};

class EveryGrammar : public ::testing::TestWithParam<Sample> {};

TEST_P(EveryGrammar, ParsesItsSampleWithoutErrors) {
  const Sample& s = GetParam();
  const Tree tree = parse(s.grammar, s.source);
  EXPECT_FALSE(ts_node_has_error(tree.root())) << grammar_name(s.grammar) << ": "
                                               << ts_node_string(tree.root());
  EXPECT_GT(ts_node_child_count(tree.root()), 0u);
}

INSTANTIATE_TEST_SUITE_P(Syntax, EveryGrammar, ::testing::ValuesIn(kSamples),
                         [](const auto& info) { return std::string(grammar_name(info.param.grammar)); });

TEST(Query, AppliesTextPredicates) {
  static const Query query(Grammar::JavaScript,
                           R"(((call_expression function: (identifier) @f arguments: (arguments (string) @s))
                               (#eq? @f "require")))");
  const std::string_view source = "require('a'); other('b'); require('c');";
  const Tree tree = parse(Grammar::JavaScript, source);
  std::vector<std::string_view> found;
  for (const Match& m : query.matches(tree.root(), source)) found.push_back(node_text(m.first("s"), source));
  EXPECT_EQ(found, (std::vector<std::string_view>{"'a'", "'c'"}));
}

TEST(Query, IsSharedAcrossThreads) {
  static const Query query(Grammar::Python, "(import_statement name: (dotted_name) @m)");
  std::vector<std::thread> threads;
  std::vector<std::size_t> counts(8);
  for (std::size_t t = 0; t < counts.size(); ++t) {
    threads.emplace_back([&, t] {
      const std::string source = "import a\nimport b\n";
      for (int i = 0; i < 50; ++i) {
        const Tree tree = parse(Grammar::Python, source);
        counts[t] += query.matches(tree.root(), source).size();
      }
    });
  }
  for (auto& th : threads) th.join();
  for (std::size_t c : counts) EXPECT_EQ(c, 100u);
}

TEST(BoundedParse, AnAbandonedParseSkipsTheFileWithAWarning) {
  std::string source;
  for (int i = 0; i < 20'000; ++i) source += "let a" + std::to_string(i) + " = [1, 2, 3];\n";

  // A deadline already passed is seen at the runtime's first progress check.
  support::log::Capture log;
  EXPECT_FALSE(parse_within(Grammar::JavaScript, source, std::chrono::milliseconds(0)));
  EXPECT_FALSE(parse_file(Grammar::JavaScript, source, "src/huge.js", std::chrono::milliseconds(0)));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{" WARN Skipping src/huge.js: parsing took longer than 0 s"}));

  // Within a limit it can meet, however slow the machine, the file parses in full.
  const std::optional<Tree> tree = parse_file(Grammar::JavaScript, source, "src/huge.js", std::chrono::minutes(10));
  ASSERT_TRUE(tree);
  EXPECT_FALSE(ts_node_has_error(tree->root()));
  EXPECT_EQ(log.lines().size(), 1u);
}

// Broken files included: a declaration the grammar could not place lies in
// an error node, where the top-level search still looks.
TEST(TopLevelNodes, FindWhatAQueryFindsOnTheWholeTree) {
  struct Case {
    Grammar grammar;
    std::string_view query;
    std::initializer_list<std::string_view> kinds;
    std::string_view source;
  };
  constexpr std::string_view kGo = "(import_spec path: (interpreted_string_literal) @p)";
  constexpr std::string_view kDart = "(import_specification (configurable_uri (uri (string_literal) @p)))\n"
                                     "(part_directive (uri (string_literal) @p))";
  const Case cases[] = {
      {Grammar::Go, kGo, {"import_declaration"}, "package a\nimport (\n\"x.y/a\"\n m \"x.y/b\"\n)\nfunc f() {}\n"},
      {Grammar::Go, kGo, {"import_declaration"}, "package a\nimport (\n\"x.y/a\"\nfunc {{{ \nimport \"x.y/c\"\n"},
      {Grammar::Go, kGo, {"import_declaration"}, "import \"x.y/a\"\n"},
      {Grammar::Go, kGo, {"import_declaration"}, "}}} import \"x.y/a\" {{"},
      {Grammar::Dart, kDart, {"import_or_export", "part_directive"}, "import 'a.dart';\npart 'b.dart';\nclass C {}\n"},
      {Grammar::Dart, kDart, {"import_or_export", "part_directive"}, "import 'a.dart'\nimport 'b.dart';\nclass {\n"},
      {Grammar::Dart, kDart, {"import_or_export", "part_directive"}, "class C {\nimport 'a.dart';\n}\npart 'x.dart';\n"},
  };
  for (const Case& c : cases) {
    const Query query(c.grammar, c.query);
    const Tree tree = parse(c.grammar, c.source);
    auto texts = [&](const std::vector<TSNode>& nodes) {
      std::vector<std::string> out;
      for (TSNode node : nodes) {
        for (const Match& match : query.matches(node, c.source)) out.emplace_back(node_text(match.captures[0].node, c.source));
      }
      return out;
    };
    const std::vector<std::string> whole = texts({tree.root()});
    EXPECT_FALSE(whole.empty()) << c.source;
    EXPECT_EQ(texts(top_level_nodes(tree.root(), c.kinds)), whole) << c.source;
  }
}

}  // namespace
}  // namespace quillbarrow::scanner::syntax
