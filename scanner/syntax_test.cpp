#include "scanner/syntax.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <fmt/core.h>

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

// Every parse makes and deletes its parser, and with it the grammar's
// external scanner: the Svelte scanner's tag table lies outside the arena
// its destroy releases. The sanitizer build's leak check fails the program
// when a parser leaves anything behind.
TEST(SvelteParsers, MadeAndDeletedLeaveNothingBehind) {
  for (int i = 0; i < 16; ++i) {
    const Tree tree = parse(Grammar::Svelte, "<script>\nimport A from './A.svelte';\n</script>\n<div><br><img src=\"x\"><A /></div>\n");
    EXPECT_FALSE(ts_node_has_error(tree.root()));
  }
}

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
  const support::Result<Tree> late = parse_within(Grammar::JavaScript, source, std::chrono::milliseconds(0));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message, "parsing took longer than 0 s");
  EXPECT_FALSE(parse_file(Grammar::JavaScript, source, "src/huge.js", std::chrono::milliseconds(0)));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{" WARN Skipping src/huge.js: parsing took longer than 0 s"}));
  // So is one in a text too short to reach that check: none of the text is
  // handed to the runtime once the time is up.
  const support::Result<Tree> short_and_late =
      parse_within(Grammar::JavaScript, "let a = 1;\n", std::chrono::milliseconds(0));
  ASSERT_FALSE(short_and_late);
  EXPECT_EQ(short_and_late.error().message, "parsing took longer than 0 s");

  // Within a limit it can meet, however slow the machine, the file parses in full.
  const std::optional<Tree> tree = parse_file(Grammar::JavaScript, source, "src/huge.js", std::chrono::minutes(10));
  ASSERT_TRUE(tree);
  EXPECT_FALSE(ts_node_has_error(tree->root()));
  EXPECT_TRUE(finished_in_time(*tree, "src/huge.js"));
  EXPECT_EQ(log.lines().size(), 1u);
}

std::string repeated(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// A parse's memory grows with its text, by up to about 80 bytes per byte for
// real sources; hostile shapes hold hundreds of bytes per byte, and their
// parse is given up once it holds more than parse_memory_limit.
TEST(BoundedParse, AParseHoldingTooMuchMemoryIsGivenUp) {
  EXPECT_EQ(parse_memory_limit(0), kParseMemoryBase);
  EXPECT_EQ(parse_memory_limit(1'000'000), kParseMemoryBase + 96'000'000);
  EXPECT_EQ(parse_memory_limit(std::size_t{256} << 20), kParseMemoryMax);

  struct Case {
    Grammar grammar;
    std::string source;
  };
  // A long line of operators, brackets never closed, ambiguous nesting.
  const Case hostile[] = {
      {Grammar::CSharp, "class A { void f() { x = a" + repeated("+a", 100'000) + "; } }\n"},
      {Grammar::Go, "package app\n\nimport \"fmt\"\n\n" + repeated("[", 200'000) + "\n"},
      {Grammar::Python, "x = 1 " + repeated("/*", 50'000) + repeated("*/", 50'000) + "\n"},
  };
  for (const Case& c : hostile) {
    const support::Result<Tree> tree = parse_within(c.grammar, c.source, std::chrono::minutes(10));
    ASSERT_FALSE(tree) << grammar_name(c.grammar);
    EXPECT_EQ(tree.error().message,
              fmt::format("parsing took more than {} MiB of memory", parse_memory_limit(c.source.size()) >> 20));
  }

  // As much text of the usual kind parses in full.
  std::string ordinary = "class A {\n";
  for (int i = 0; i < 10'000; ++i) ordinary += "  int F" + std::to_string(i) + "(int x) { return x + " + std::to_string(i) + "; }\n";
  EXPECT_TRUE(parse_within(Grammar::CSharp, ordinary + "}\n", std::chrono::minutes(10)));
}

// The runtime released the nodes of an ambiguous parse stack by recursion,
// one level per node: this text ran a 256 KiB stack out (the deeper file
// of a real scan, a thread's whole stack).
TEST(BoundedParse, AnAmbiguousDeepParseKeepsToAFewFramesOfStack) {
  struct Run {
    std::string source = "x = 1 " + repeated("/*", 5'000) + repeated("*/", 5'000) + "\n";
    bool parsed = false;
  } run;
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attributes,
                [](void* payload) -> void* {
                  auto* run = static_cast<Run*>(payload);
                  const Tree tree = parse(Grammar::Python, run->source);
                  run->parsed = ts_node_child_count(tree.root()) > 0;
                  return nullptr;
                },
                &run),
            0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attributes);
  EXPECT_TRUE(run.parsed);
}

// A tree made with a deadline that has passed, as when the parse took all
// of the file's time.
Tree expired_tree(Grammar grammar, std::string_view source) {
  TSParser* parser = ts_parser_new();
  ts_parser_set_language(parser, language(grammar));
  TSTree* raw = ts_parser_parse_string(parser, nullptr, source.data(), static_cast<uint32_t>(source.size()));
  ts_parser_delete(parser);
  return Tree(raw, source, Clock::now() - std::chrono::seconds(1), std::chrono::milliseconds(1500));
}

// The parse, the searches and the walks of a file share its time: once it
// has run out they stop, and the file is skipped with the parse's WARN line.
TEST(BoundedParse, SearchesAndWalksStopWhenTheFilesTimeRunsOut) {
  static const Query query(Grammar::Python, "(import_statement name: (dotted_name) @m)");
  std::string source;
  for (int i = 0; i < 20'000; ++i) source += "import m" + std::to_string(i) + "\n";
  support::log::Capture log;

  const Tree live = parse(Grammar::Python, source);
  EXPECT_EQ(query.matches(live, live.root()).size(), 20'000u);
  std::size_t visited = 0;
  EXPECT_TRUE(walk_preorder(live, live.root(), [&](TSNode) { return ++visited > 0; }));
  EXPECT_GT(visited, 40'000u);
  EXPECT_FALSE(live.overran());
  EXPECT_TRUE(finished_in_time(live, "app/m.py"));

  const Tree late = expired_tree(Grammar::Python, source);
  EXPECT_LT(query.matches(late, late.root()).size(), 1'000u);
  EXPECT_TRUE(late.overran());
  EXPECT_FALSE(finished_in_time(late, "app/m.py"));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{" WARN Skipping app/m.py: parsing took longer than 1500 ms"}));

  const Tree walked = expired_tree(Grammar::Python, source);
  visited = 0;
  EXPECT_FALSE(walk_preorder(walked, walked.root(), [&](TSNode) { return ++visited > 0; }));
  EXPECT_LE(visited, kStepsPerTimeCheck);
  EXPECT_TRUE(walked.overran());
}

// Files take turns by their size: one larger than the budget waits until it
// is alone; a thread holding a turn takes another without waiting.
TEST(SourceTurn, ALargeFileWaitsUntilItIsAlone) {
  std::optional<SourceTurn> small(kParseBytesAtOnce / 2);
  {
    const SourceTurn nested(kParseBytesAtOnce);  // would wait for `small` on another thread
  }
  std::mutex mutex;
  std::condition_variable changed;
  bool large_taken = false;
  std::thread large([&] {
    const SourceTurn turn(std::uintmax_t{256} << 20);
    const std::lock_guard lock(mutex);
    large_taken = true;
    changed.notify_all();
  });
  {
    const std::lock_guard lock(mutex);
    EXPECT_FALSE(large_taken);  // it cannot have its turn while `small` is held
  }
  small.reset();
  std::unique_lock lock(mutex);
  EXPECT_TRUE(changed.wait_for(lock, std::chrono::minutes(1), [&] { return large_taken; }));
  lock.unlock();
  large.join();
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
