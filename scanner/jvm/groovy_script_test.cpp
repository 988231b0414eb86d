/*
 * Tests the Gradle script reader: the include forms a settings script can use, dependency
 * declarations of the Groovy and Kotlin dialects with their test-set marking, and scripts that
 * must end quickly with little output. Two helpers turn results into plain strings so each case
 * compares with ElementsAre.
 */
#include "scanner/jvm/groovy_script.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/core.h>

namespace quillbarrow::scanner::jvm {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Only the module paths, so expectations can be string lists.
std::vector<std::string> paths(const std::vector<GradleModule>& modules) {
  std::vector<std::string> out;
  for (const GradleModule& module : modules) out.push_back(module.path);
  return out;
}

// Renders each declaration as "configuration [(test set)] [project ]target", using "projects."
// plus the accessor when one is set.
std::vector<std::string> described(std::string_view script) {
  std::vector<std::string> out;
  for (const ScriptDeclaration& d : script_declarations(script)) {
    const std::string target = d.accessor.empty() ? dependency_name(d.dependency) : "projects." + d.accessor;
    const bool project = d.accessor.empty() && std::holds_alternative<ProjectDependency>(d.dependency);
    out.push_back(fmt::format("{}{} {}{}", d.configuration, d.in_test_set ? " (test set)" : "",
                              project ? "project " : "", target));
  }
  return out;
}

// Commented includes, strings holding "$", includeBuild and includeFlat (flat off) give nothing;
// the repeated ":a" is listed once.
TEST(GroovyScript, IncludesInEveryFormGroovyAccepts) {
  EXPECT_THAT(paths(groovy_includes("rootProject.name = 'x'\n"
                                    "include ':runtime'\n"
                                    "include \":a\"\n"
                                    "include ':b', ':c'\n"
                                    "include(':d')\n"
                                    "include(':e', \":f:g\")\n"
                                    "include ':h',\n"
                                    "        ':i'\n"
                                    "include([':j', ':k'])\n"
                                    "// include ':commented'\n"
                                    "/* include ':block' */\n"
                                    "include \"${name}-x\"\n"
                                    "includeBuild 'build-logic'\n"
                                    "include ':a'; include ':l'\n"
                                    "includeFlat 'flat'\n")),
              ElementsAre("runtime", "a", "b", "c", "d", "e", "f:g", "h", "i", "j", "k", "l"));
  // With `flat` set, includeFlat is read like include.
  EXPECT_THAT(paths(groovy_includes("includeFlat 'flat'\n", true)), ElementsAre("flat"));
  // An include written inside another string is text, not a call; a triple-quoted path is read.
  EXPECT_THAT(paths(groovy_includes("def x = \"include ':no'\"\ninclude '''x'''\n")), ElementsAre("x"));
  // An unclosed quote at the end gives an empty string, which is dropped.
  EXPECT_THAT(paths(groovy_includes("include '")), IsEmpty());  // unclosed
}

TEST(GroovyScript, DeclarationsOfBothDialects) {
  // One dependencies block covering project paths, named `path`, testFixtures and platform
  // wrappers, coordinates with versions cut, a trailing block, an accessor, and a comment.
  // `libs.okio` names nothing, so it yields no entry.
  EXPECT_THAT(described("dependencies {\n"
                        "  implementation project(':c')\n"
                        "  implementation project(\":d:e\")\n"
                        "  api(project(':f'))\n"
                        "  api(project(path: ':g', configuration: 'x'))\n"
                        "  testImplementation project(':h')\n"
                        "  testImplementation(testFixtures(project(':i')))\n"
                        "  implementation 'com.squareup:okio:3.0', \"junit:junit:4\"\n"
                        "  implementation(\"a.b:c:1\") { exclude group: 'x' }\n"
                        "  implementation(projects.core.data)\n"
                        "  implementation(project(path = \":k\"))\n"
                        "  // implementation project(':commented')\n"
                        "  implementation(libs.okio)\n"
                        "  implementation platform(project(':bom'))\n"
                        "}\n"),
              ElementsAre("implementation project c", "implementation project d/e", "api project f",
                          "api project g", "testImplementation project h", "testImplementation project i",
                          "implementation com.squareup:okio", "implementation junit:junit", "implementation a.b:c",
                          "implementation projects.core.data", "implementation project k",
                          "implementation project bom"));
  // Test-set marking in Kotlin multiplatform blocks: by name, through `val ... by getting`,
  // `X.dependencies`, and `named("...")`. The commonMain block and the top-level block stay
  // unmarked.
  EXPECT_THAT(described("kotlin {\n"
                        "  sourceSets {\n"
                        "    commonMain { dependencies { implementation(project(\":a\")) } }\n"
                        "    jvmTest {\n"
                        "      dependencies {\n"
                        "        implementation(project(\":b\"))\n"
                        "      }\n"
                        "    }\n"
                        "    val androidUnitTest by getting {\n"
                        "      dependencies { implementation(project(\":c\")) }\n"
                        "    }\n"
                        "    commonTest.dependencies { implementation(project(\":d\")) }\n"
                        "    named(\"iosTest\") { dependencies { api(project(\":e\")) } }\n"
                        "  }\n"
                        "}\n"
                        "dependencies { implementation(project(\":f\")) }\n"),
              ElementsAre("implementation project a", "implementation (test set) project b",
                          "implementation (test set) project c", "implementation (test set) project d",
                          "api (test set) project e", "implementation project f"));
  // Calls that name no dependency, an assignment, and unclosed braces give no declarations.
  EXPECT_THAT(described("apply plugin: 'java'\nid 'x.y'\nversion = '1.0'\n{{{{"), IsEmpty());
}

// Hostile text ends, in time linear in its size: deep nesting, brackets
// never closed, strings never ended each give at most what they hold.
TEST(GroovyScript, HostileTextEnds) {
  // 200000 unclosed "(" and then 200000 unclosed "{". The parenthesised call swallows the rest of
  // the script, so at most the one project is read.
  const std::string deep = "dependencies {\n  implementation " + std::string(200000, '(') + "project(':a')\n" +
                           std::string(200000, '{') + "include ':b'\n";
  EXPECT_THAT(described(deep), ::testing::SizeIs(::testing::Le(1u)));
  EXPECT_THAT(paths(groovy_includes(deep)), ::testing::SizeIs(::testing::Le(1u)));
  // A triple-quoted string never ended, followed by 100001 backslashes, exercises the escape skip
  // running past the text's end.
  EXPECT_THAT(paths(groovy_includes("include '''never ended\n" + std::string(100001, '\\'))),
              ::testing::SizeIs(::testing::Le(1u)));
  // An unclosed double-quoted string 100000 characters long gives no coordinates.
  EXPECT_THAT(described("implementation(\"" + std::string(100000, 'x')), IsEmpty());
}

}  // namespace
}  // namespace quillbarrow::scanner::jvm
