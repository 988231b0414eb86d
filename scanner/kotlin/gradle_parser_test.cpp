/*
 * Tests the Kotlin-grammar Gradle reader: scope parsing, build-script declarations, settings
 * includes, very deep nesting, string extraction below a node, and the single-walk call finder.
 * The call finder is checked against three tree-sitter queries limited to matches starting at most
 * 64 levels down. `differences` compares the two pair by pair as byte ranges. It also compares
 * parse_settings_gradle with a copy of its logic fed by the query results. Build results go
 * through `unique` first, so repeats the parser keeps are collapsed before comparison.
 */
#include "scanner/kotlin/gradle_parser.h"

#include <set>
#include <string>
#include <vector>

#include <fmt/core.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scanner/syntax.h"
#include "support/log.h"
#include "support/text.h"
#include "testkit/corpus.h"

namespace quillbarrow::scanner::kotlin::gradle_parser {
namespace {

using Kind = DependencyScope::Kind;

// These build expected pairs. `project` leaves the scope's other name empty, as parse gives for
// the five named kinds. `external` takes it for Other scopes such as debugImplementation.
ScopedDependency project(Kind kind, std::string path) { return {DependencyScope{kind, {}}, ProjectDependency{path}}; }
ScopedDependency external(Kind kind, std::string coordinates, std::string other = {}) {
  return {DependencyScope{kind, other}, ExternalDependency{coordinates}};
}

// The pairs as the module reader keeps them: the first of equal ones.
std::vector<ScopedDependency> unique(std::vector<ScopedDependency> pairs) {
  std::vector<ScopedDependency> out;
  for (ScopedDependency& pair : pairs) {
    // Equality covers the whole pair, scope included, so the same coordinates under implementation
    // and under api both stay; only exact repeats after the first are dropped.
    if (std::find(out.begin(), out.end(), pair) == out.end()) out.push_back(std::move(pair));
  }
  return out;
}

std::vector<std::string> paths(const std::vector<GradleModule>& modules) {
  std::vector<std::string> out;
  for (const GradleModule& module : modules) out.push_back(module.path);
  return out;
}

// "compile" is not among the five names parse knows, so it becomes Other with its text kept for
// later test-name checks.
TEST(KotlinGradleParser, ScopesParseByExactName) {
  EXPECT_EQ(DependencyScope::parse("testImplementation"), (DependencyScope{Kind::TestImplementation, {}}));
  EXPECT_EQ(DependencyScope::parse("compile"), (DependencyScope{Kind::Other, "compile"}));
}

struct BuildCase {
  std::string script;
  std::vector<ScopedDependency> expected;
};

// Traces: compile and kapt are not accepted scopes, so they give nothing. debugImplementation is
// accepted but unknown to parse, so it gives Other. ":local" starts with ':' and is dropped.
// libs.foo has no string at all. "x:y:1" is cut to "x:y".
TEST(KotlinGradleParser, BuildScriptDeclarations) {
  const BuildCase cases[] = {
      {R"(dependencies { implementation("org.jetbrains.kotlinx:kotlinx-coroutines-core:1.8.0") })",
       {external(Kind::Implementation, "org.jetbrains.kotlinx:kotlinx-coroutines-core")}},
      {R"(implementation(project(":core:api")))", {project(Kind::Implementation, "core/api")}},
      {R"(api(project(path = ":shared")))", {project(Kind::Api, "shared")}},
      {R"(implementation(project(":a"), "x:y:1"))",
       {project(Kind::Implementation, "a"), external(Kind::Implementation, "x:y")}},
      {R"(testImplementation(kotlin("test")))", {}},
      {R"(implementation(platform("org.example:bom:1.0")))", {external(Kind::Implementation, "org.example:bom")}},
      {R"(implementation(files("libs/a.jar")))", {}},
      {"compile(\"a:b:1\")\nkapt(\"a:b:1\")", {}},
      {R"(debugImplementation("a:b:1"))", {external(Kind::Other, "a:b", "debugImplementation")}},
      {R"(implementation(":local"))", {}},
      {R"(implementation(libs.foo))", {}},
      // The text before a template still cuts to group and artifact.
      {R"(implementation("org.example:lib:$version"))", {external(Kind::Implementation, "org.example:lib")}},
      {"implementation(\"a:b:1\")\nimplementation(\"a:b:1\")", {external(Kind::Implementation, "a:b")}},
      {"", {}},
  };
  // unique collapses the repeated implementation("a:b:1") case to one pair, since the parser
  // itself keeps repeats.
  for (const BuildCase& c : cases) EXPECT_EQ(unique(parse_build_gradle(c.script)), c.expected) << c.script;
}

struct SettingsCase {
  std::string script;
  std::vector<std::string> expected;
};

// Only leading colons go, so ":lib:core" gives "lib:core", unlike build-script project paths,
// which turn colons into slashes. include(":") strips to empty and is skipped; includeBuild fails
// the exact-name test.
TEST(KotlinGradleParser, SettingsIncludes) {
  const SettingsCase cases[] = {
      {R"(include(":app", ":lib:core"))", {"app", "lib:core"}},
      {"include(\":app\")\ninclude(\":app\")", {"app"}},
      {R"(include(":"))", {}},
      // Other calls with string arguments are no includes.
      {"pluginManagement { repositories { maven(\"https://repo.example\") } }\n"
       "includeBuild(\"build-logic\")\ninclude(\":app\")",
       {"app"}},
      {"includeBuild(\"build-logic\")", {}},
      // No plain string argument: the strings anywhere in the include call.
      {R"(include(listOf(":a", ":b")))", {"a", "b"}},
      {"rootProject.name = \"demo\"", {}},
      {"", {}},
  };
  // None of these scripts may produce a log line, so a parse or time-limit warning here fails the
  // test.
  support::log::Capture log;
  for (const SettingsCase& c : cases) EXPECT_EQ(paths(parse_settings_gradle(c.script)), c.expected) << c.script;
  EXPECT_THAT(log.lines(), ::testing::IsEmpty());
}

// 5000 levels is far past kMaxCallDepth, so the walk must stop descending and still finish. The
// outermost calls still see "a:b:1" as their first string, and unique folds the many equal pairs.
TEST(KotlinGradleParser, DeeplyNestedScriptsEndNormally) {
  std::string build;
  std::string settings = "include(";
  for (int i = 0; i < 5000; ++i) {
    build += "implementation(";
    settings += "listOf(";
  }
  build += "\"a:b:1\"" + std::string(5000, ')');
  // 5001 parentheses close the 5000 listOf calls plus the include; with no plain string argument,
  // the fallback reads ":x" inside the include call.
  settings += "\":x\"" + std::string(5001, ')');
  EXPECT_EQ(unique(parse_build_gradle(build)), (std::vector<ScopedDependency>{external(Kind::Implementation, "a:b")}));
  EXPECT_EQ(paths(parse_settings_gradle(settings)), (std::vector<std::string>{"x"}));
}

TEST(KotlinGradleParser, StringsBelowANode) {
  const std::string source = R"(include(listOf(":a", "b"), setOf(':c')))";
  const syntax::Tree tree = syntax::parse(syntax::Grammar::Kotlin, source);
  // extract_first_string returns the raw text, leading colon included; only the module-path reader
  // strips it.
  EXPECT_EQ(extract_first_string(tree, tree.root()), ":a");
  std::vector<GradleModule> modules;
  extract_strings_from_node(tree, tree.root(), modules);
  // The single-quoted ':c' is not read as a string by the Kotlin grammar, so only a and b come
  // back.
  EXPECT_EQ(paths(modules), (std::vector<std::string>{"a", "b"}));

  const std::string none = "include(libs.foo)";
  const syntax::Tree plain = syntax::parse(syntax::Grammar::Kotlin, none);
  // libs.foo has no string_content anywhere below the root, so the result is nullopt.
  EXPECT_EQ(extract_first_string(plain, plain.root()), std::nullopt);
}

// The calls of a script as the queries find them, matches starting at most
// 64 levels down: what the walk must give, pair for pair. The callee's name
// is left to the reader here, where the scripts' searches tested it.
ScriptCalls by_queries(const syntax::Tree& tree) {
  // Static, so each query is compiled once however many sources `differences` is run on.
  static const syntax::Query with_arguments(syntax::Grammar::Kotlin,
                                            "(call_expression (identifier) @callee (value_arguments) @arguments)");
  static const syntax::Query string_arguments(
      syntax::Grammar::Kotlin,
      "(call_expression (identifier) @callee"
      " (value_arguments (value_argument (string_literal (string_content) @string))))");
  static const syntax::Query named(syntax::Grammar::Kotlin, "(call_expression (identifier) @callee) @call");
  // 64 matches kMaxCallDepth in find_calls; the two must agree for the pair lists to match near
  // the bound.
  const syntax::Query::Bounds bounds{.max_start_depth = 64};
  ScriptCalls calls;
  for (const syntax::Match& match : with_arguments.matches(tree, tree.root(), bounds)) {
    calls.with_arguments.emplace_back(match.first("callee"), match.first("arguments"));
  }
  for (const syntax::Match& match : string_arguments.matches(tree, tree.root(), bounds)) {
    calls.string_arguments.emplace_back(match.first("callee"), match.first("string"));
  }
  for (const syntax::Match& match : named.matches(tree, tree.root(), bounds)) {
    calls.named.emplace_back(match.first("call"), match.first("callee"));
  }
  return calls;
}

// Nodes are compared through their byte ranges, which gives readable failure output, e.g. "0-7
// 7-14" for a callee and its arguments.
std::vector<std::string> described(const std::vector<std::pair<TSNode, TSNode>>& pairs) {
  std::vector<std::string> out;
  for (const auto& [first, second] : pairs) {
    out.push_back(fmt::format("{}-{} {}-{}", ts_node_start_byte(first), ts_node_end_byte(first),
                              ts_node_start_byte(second), ts_node_end_byte(second)));
  }
  return out;
}

// The includes of a settings script as the two queries with their name test
// found them.
std::vector<GradleModule> settings_by_queries(const syntax::Tree& tree) {
  std::vector<GradleModule> found;
  const ScriptCalls calls = by_queries(tree);
  for (const auto& [callee, string] : calls.string_arguments) {
    if (tree.text(callee) != "include") continue;
    std::string_view path = tree.text(string);
    while (path.starts_with(':')) path.remove_prefix(1);
    if (!path.empty() && support::text::is_valid_utf8(path)) found.push_back(GradleModule{std::string(path)});
  }
  if (found.empty()) {
    uint32_t read_up_to = 0;
    for (const auto& [call, callee] : calls.named) {
      if (tree.text(callee) != "include" || ts_node_end_byte(call) <= read_up_to) continue;
      extract_strings_from_node(tree, call, found);
      read_up_to = ts_node_end_byte(call);
    }
  }
  std::vector<GradleModule> modules;
  std::set<std::string, std::less<>> seen;
  for (GradleModule& module : found) {
    if (seen.insert(module.path).second) modules.push_back(std::move(module));
  }
  return modules;
}

// Returns one line per disagreeing list, so an empty result means walk and queries agree on every
// list and on the includes.
std::vector<std::string> differences(std::string_view source) {
  const syntax::Tree tree = syntax::parse(syntax::Grammar::Kotlin, source);
  const ScriptCalls expected = by_queries(tree);
  const ScriptCalls found = find_calls(tree);
  std::vector<std::string> out;
  auto compare = [&](const char* what, const auto& got, const auto& wanted) {
    if (described(got) != described(wanted)) {
      out.push_back(std::string(what) + ": " + ::testing::PrintToString(described(got)) + " instead of " +
                    ::testing::PrintToString(described(wanted)));
    }
  };
  compare("with arguments", found.with_arguments, expected.with_arguments);
  compare("string arguments", found.string_arguments, expected.string_arguments);
  compare("named", found.named, expected.named);
  // This also exercises the fallback path with read_up_to, since several sources have include
  // calls without plain string arguments.
  const std::vector<std::string> included = paths(parse_settings_gradle(source));
  const std::vector<std::string> wanted = paths(settings_by_queries(tree));
  if (included != wanted) {
    out.push_back("includes: " + ::testing::PrintToString(included) + " instead of " +
                  ::testing::PrintToString(wanted));
  }
  return out;
}

// Calls nested n deep (three levels a call: call, arguments, argument), so
// that the innermost stands on either side of the 64-level bound.
std::string nested_calls(int n, std::string_view inner) {
  std::string text;
  // Even calls are include, odd ones f; e.g. n=3 gives include(f(include(":deep")))\n, so both
  // kinds of callee sit at each side of the bound.
  for (int i = 0; i < n; ++i) text += i % 2 == 0 ? "include(" : "f(";
  return text + std::string(inner) + std::string(n, ')') + "\n";
}

// The walk finds what the queries find: calls inside the arguments and
// lambdas of others, several callees and arguments, strings in calls
// inside calls, broken scripts, Groovy, and starts on both sides of the
// depth bound.
TEST(KotlinGradleCalls, WalkGivesWhatTheQueriesGive) {
  // Malformed scripts (unclosed calls), Groovy calls without parentheses, raw and template
  // strings, calls on call results, trailing lambdas and the empty source must all agree too.
  std::vector<std::string> sources = {
      "dependencies {\n  implementation(project(\":a\"))\n  api(\"g:a:1\") { exclude(group = \"x\") }\n}\n",
      "include(\":a\", \":b\")\ninclude(listOf(\":c\"))\ninclude(foo(include(\"x\")), \"y\")\n",
      "include(listOf(\":a\"), include(listOf(\":b\")))\ninclude(setOf(\":c\"))\n",
      "foo<String>(\"a\")\na.b(\"c\")\nimplementation(\"a:b:1\") { implementation(\"c:d:2\") }\n",
      "implementation 'a:b:1'\ninclude ':app', ':lib'\nproject(':x') { dependencies { compile project(':y') } }\n",
      "include(\":a\"\nimplementation(project(\":b\")\n",
      "include(\"\"\"raw\"\"\", \"a$b\", \"${c}d\")\n",
      "include(\":a\")(\":b\")\ninclude(\":c\") { include(\":d\") }\n",
      "",
  };
  // At about three tree levels per call, n from 18 to 26 puts the innermost call at roughly 54 to
  // 78 levels, straddling the 64-level start bound.
  for (int n = 18; n <= 26; ++n) {
    sources.push_back(nested_calls(n, "\":deep\""));
    sources.push_back(nested_calls(n, "listOf(\":deep\")"));
  }
  for (const std::string& source : sources) EXPECT_THAT(differences(source), ::testing::IsEmpty()) << source;
}

// The same over every .kt and .kts file below the directory QB_KOTLIN_CORPUS
// names, when it is set: sources hold far more call shapes than scripts.
TEST(KotlinGradleCalls, WalkGivesWhatTheQueriesGiveOnACorpus) {
  // Each file is passed to differences, and its lines are reported as that file's failures.
  testkit::expect_no_differences_on_corpus("QB_KOTLIN_CORPUS", {"kt", "kts"}, differences);
}

}  // namespace
}  // namespace quillbarrow::scanner::kotlin::gradle_parser
