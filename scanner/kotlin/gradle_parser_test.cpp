#include "scanner/kotlin/gradle_parser.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scanner/syntax.h"
#include "support/log.h"

namespace quillbarrow::scanner::kotlin::gradle_parser {
namespace {

using Kind = DependencyScope::Kind;

ScopedDependency project(Kind kind, std::string path) { return {DependencyScope{kind, {}}, ProjectDependency{path}}; }
ScopedDependency external(Kind kind, std::string coordinates, std::string other = {}) {
  return {DependencyScope{kind, other}, ExternalDependency{coordinates}};
}

// The pairs as the module reader keeps them: the first of equal ones.
std::vector<ScopedDependency> unique(std::vector<ScopedDependency> pairs) {
  std::vector<ScopedDependency> out;
  for (ScopedDependency& pair : pairs) {
    if (std::find(out.begin(), out.end(), pair) == out.end()) out.push_back(std::move(pair));
  }
  return out;
}

std::vector<std::string> paths(const std::vector<GradleModule>& modules) {
  std::vector<std::string> out;
  for (const GradleModule& module : modules) out.push_back(module.path);
  return out;
}

TEST(KotlinGradleParser, ScopesParseByExactName) {
  EXPECT_EQ(DependencyScope::parse("testImplementation"), (DependencyScope{Kind::TestImplementation, {}}));
  EXPECT_EQ(DependencyScope::parse("compile"), (DependencyScope{Kind::Other, "compile"}));
}

struct BuildCase {
  std::string script;
  std::vector<ScopedDependency> expected;
};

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
  for (const BuildCase& c : cases) EXPECT_EQ(unique(parse_build_gradle(c.script)), c.expected) << c.script;
}

struct SettingsCase {
  std::string script;
  std::vector<std::string> expected;
};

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
  support::log::Capture log;
  for (const SettingsCase& c : cases) EXPECT_EQ(paths(parse_settings_gradle(c.script)), c.expected) << c.script;
  EXPECT_THAT(log.lines(), ::testing::IsEmpty());
}

TEST(KotlinGradleParser, DeeplyNestedScriptsEndNormally) {
  std::string build;
  std::string settings = "include(";
  for (int i = 0; i < 5000; ++i) {
    build += "implementation(";
    settings += "listOf(";
  }
  build += "\"a:b:1\"" + std::string(5000, ')');
  settings += "\":x\"" + std::string(5001, ')');
  EXPECT_EQ(unique(parse_build_gradle(build)), (std::vector<ScopedDependency>{external(Kind::Implementation, "a:b")}));
  EXPECT_EQ(paths(parse_settings_gradle(settings)), (std::vector<std::string>{"x"}));
}

TEST(KotlinGradleParser, StringsBelowANode) {
  const std::string source = R"(include(listOf(":a", "b"), setOf(':c')))";
  const syntax::Tree tree = syntax::parse(syntax::Grammar::Kotlin, source);
  EXPECT_EQ(extract_first_string(tree, tree.root()), ":a");
  std::vector<GradleModule> modules;
  extract_strings_from_node(tree, tree.root(), modules);
  EXPECT_EQ(paths(modules), (std::vector<std::string>{"a", "b"}));

  const std::string none = "include(libs.foo)";
  const syntax::Tree plain = syntax::parse(syntax::Grammar::Kotlin, none);
  EXPECT_EQ(extract_first_string(plain, plain.root()), std::nullopt);
}

}  // namespace
}  // namespace quillbarrow::scanner::kotlin::gradle_parser
