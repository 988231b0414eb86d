/*
 * Table-driven checks of the Gradle parser: scope names, build-script declarations, and the
 * include lists of Groovy and Kotlin-DSL settings scripts. Each case pairs a script with the exact
 * vector the parser must return, so order and the dropping of repeats are pinned along with
 * content. The helpers build expected pairs and reduce modules to their paths, so the comparisons
 * are plain operator== on values.
 */
#include "scanner/java/gradle_parser.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillbarrow::scanner::java::gradle_parser {
namespace {

using Kind = DependencyScope::Kind;

// Project pairs never carry an other-name; the path is expected with slashes, since the parser
// turns ":core:api" into "core/api" (second build case).
ScopedDependency project(Kind kind, std::string path) { return {DependencyScope{kind, {}}, ProjectDependency{path}}; }
// other is filled only for Kind::Other, as in "debugImplementation"; the version is dropped, so
// "a:b:1" is expected as the coordinates "a:b".
ScopedDependency external(Kind kind, std::string coordinates, std::string other = {}) {
  return {DependencyScope{kind, other}, ExternalDependency{coordinates}};
}

// Only the paths are compared, so no other field of GradleModule affects these tests.
std::vector<std::string> paths(const std::vector<GradleModule>& modules) {
  std::vector<std::string> out;
  for (const GradleModule& module : modules) out.push_back(module.path);
  return out;
}

// is_dependency_scope accepts names that parse maps to Other ("androidTestImplementation",
// "provided"), so it covers more names than the Kind enum does.
TEST(JavaGradleParser, ScopesParseByExactName) {
  EXPECT_EQ(DependencyScope::parse("implementation"), (DependencyScope{Kind::Implementation, {}}));
  EXPECT_EQ(DependencyScope::parse("testCompile"), (DependencyScope{Kind::TestCompile, {}}));
  EXPECT_EQ(DependencyScope::parse("Implementation"), (DependencyScope{Kind::Other, "Implementation"}));
  EXPECT_EQ(DependencyScope::parse(""), (DependencyScope{Kind::Other, ""}));
  EXPECT_TRUE(is_dependency_scope("androidTestImplementation"));
  EXPECT_TRUE(is_dependency_scope("provided"));
  EXPECT_FALSE(is_dependency_scope("kapt"));
  EXPECT_FALSE(is_dependency_scope("classpath"));
}

struct BuildCase {
  std::string script;
  std::vector<ScopedDependency> expected;
};

// Expected vectors follow pattern order, not text order: the api project pair comes first though
// written second, and a commented-out declaration is still found.
TEST(JavaGradleParser, BuildScriptDeclarations) {
  const BuildCase cases[] = {
      {"implementation project(':core')", {project(Kind::Implementation, "core")}},
      {"implementation(project(':core:api'))", {project(Kind::Implementation, "core/api")}},
      // Pattern 1 takes one segment only, and pattern 4 needs the parentheses.
      {"implementation project(':core:api')", {}},
      {"implementation 'org.slf4j:slf4j-api:2.0.9'", {external(Kind::Implementation, "org.slf4j:slf4j-api")}},
      {"testImplementation('junit:junit:4.13.2')", {external(Kind::TestImplementation, "junit:junit")}},
      {"implementation 'org.example:lib'", {external(Kind::Implementation, "org.example:lib")}},
      {"kapt 'com.google.dagger:dagger-compiler:2.48'\nclasspath 'x:y:1'", {}},
      // The second string has no configuration name before it.
      {"implementation 'a:b:1', 'c:d:2'", {external(Kind::Implementation, "a:b")}},
      {"implementation group: 'org.example', name: 'lib', version: '1.0'\nimplementation(libs.example.lib)", {}},
      {"debugImplementation 'a:b:1'", {external(Kind::Other, "a:b", "debugImplementation")}},
      {"implementation 'a:b:1'\nimplementation 'a:b:1'\napi 'a:b:1'",
       {external(Kind::Implementation, "a:b"), external(Kind::Api, "a:b")}},
      // Grouped by pattern: the project pair of pattern 1 comes first.
      {"implementation 'a:b:1'\napi project(':core')",
       {project(Kind::Api, "core"), external(Kind::Implementation, "a:b")}},
      {"// implementation 'a:b:1'", {external(Kind::Implementation, "a:b")}},
  };
  // The script goes into the failure message so the failing case can be told apart.
  for (const BuildCase& c : cases) EXPECT_EQ(parse_build_gradle(c.script), c.expected) << c.script;
}

struct SettingsCase {
  std::string script;
  std::vector<std::string> expected;
};

// "include ':'" yields nothing, and inner colons stay ("lib:core"), unlike project dependencies in
// build scripts, which become slashes.
TEST(JavaGradleParser, GroovySettingsIncludes) {
  const SettingsCase cases[] = {
      {"include ':app', ':lib:core'", {"app", "lib:core"}},
      {"include(':a', ':b')", {"a", "b"}},
      {"includeFlat 'shared'", {"shared"}},
      {"include ':'", {}},
      {"include ':app'\ninclude ':app'", {"app"}},
      // Only the path right after include, when the list goes on below.
      {"include ':a',\n        ':b'", {"a"}},
      {"includeBuild 'build-logic'\nincludeBuild('other')", {}},
  };
  for (const SettingsCase& c : cases) EXPECT_EQ(paths(parse_settings_gradle(c.script)), c.expected) << c.script;
}

// A space before the parenthesis is accepted, but a call whose arguments span several lines yields
// nothing.
TEST(JavaGradleParser, KotlinDslSettingsIncludes) {
  const SettingsCase cases[] = {
      {"include(\":app\")", {"app"}},
      {"include(\":a\", \":b\")", {"a", "b"}},
      {"include (\":a\")", {"a"}},
      {"include(\n    \":a\",\n    \":b\"\n)", {}},
      {"includeBuild(\"build-logic\")", {}},
      {"rootProject.name = \"demo\"\ninclude(\":app\", \":lib:core\")", {"app", "lib:core"}},
  };
  for (const SettingsCase& c : cases) EXPECT_EQ(paths(parse_settings_gradle_kts(c.script)), c.expected) << c.script;
}

}  // namespace
}  // namespace quillbarrow::scanner::java::gradle_parser
