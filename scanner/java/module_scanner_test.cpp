/*
 * Exercises the Java scanner from single-file parsing up to whole workspaces. The pure functions
 * come first: counting code lines, reading a file's package and imports, and turning imports into
 * dependencies through a table of package owners. The remaining tests write Gradle and Maven
 * layouts into temporary directories and run scan_java_workspace through the scan helper. They
 * then compare each module's flattened outline, the dependencies of its class blocks and the
 * dependencies declared in its build files. In the outline strings the third field is a line
 * count: a class block's code lines, or for a package the total of the classes below it, e.g. 9 =
 * 3 + 2 + 2 + 2 in the source-set test.
 */
#include "scanner/java/module_scanner.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scanner/java/java_scanner.h"
#include "scanner/jvm/sources_fixture.h"
#include "support/log.h"
#include "testkit/blocks.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::java::module_scanner {
namespace {

namespace stdfs = std::filesystem;
using core::BuildingBlock;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testkit::TempDir;

// Flattens a module's child blocks into strings through testkit, so that a whole tree can be
// compared in order with ElementsAre.
std::vector<std::string> outline(const BuildingBlock& module) { return testkit::outline(module.children); }

// Scans with a default ScanConfig unless one is given. EXPECT_TRUE, not ASSERT, records a failure
// with the error's message but still hands the result back to the calling test.
ScanResult scan(const TempDir& dir, ScanConfig config = {}) {
  ScanResult result = scan_java_workspace(dir.path(), config);
  EXPECT_TRUE(result.ok()) << result.error().message;
  return result;
}

TEST(JavaFileLoc, CountsCodeLinesOnly) {
  const std::string sample =
      "package a;\n"
      "class A {\n"
      "// note\n"
      "\n"
      "/* one\n"
      "   two\n"
      "   three */\n"
      "}\n";
  // Of the eight lines only "package a;", "class A {" and "}" count. The line comment, the blank
  // line and all three lines of the block comment do not.
  EXPECT_EQ(count_code_lines(sample, kCommentRules), 3u);
  EXPECT_EQ(count_code_lines("/* lead */ int x;\r\n  }  \r\n", kCommentRules), 1u);
  // Empty text has no lines, so it counts zero.
  EXPECT_EQ(count_code_lines("", kCommentRules), 0u);
}

TEST(JavaParseFile, PackageAndImports) {
  // The package name has a space before a dot, and the imports include a duplicate, a wildcard and
  // two static imports, so the result shows how each is normalized.
  const auto parsed = parse_file(
      "package com.acme .app;\n"
      "import com.acme.model.User;\n"
      "import com.acme.model.User;\n"
      "import com.acme.model.*;\n"
      "import static com.acme.Util.format;\n"
      "import static com.acme.Tools.*;\n"
      "class A {}\n",
      "A.java");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->package, "com.acme.app");
  // The expected imports are sorted and hold User once. A wildcard loses its ".*", so
  // "com.acme.model.*" gives "com.acme.model", and the static member import keeps its full name
  // "com.acme.Util.format" beside "com.acme.Util".
  EXPECT_THAT(parsed->imports, ElementsAre("com.acme", "com.acme.Tools", "com.acme.Util", "com.acme.Util.format",
                                           "com.acme.model", "com.acme.model.User"));
  // A source with no package declaration is given the package "default".
  EXPECT_EQ(parse_file("class A {}", "A.java")->package, "default");

  // Deep nesting in the body is never searched.
  std::string deep = "package a;\nimport b.C;\nclass A { void f() ";
  // The method body holds 20000 opening braces followed by 20000 closing ones. The parse must
  // still return a value carrying the head's package and its single import.
  deep += std::string(20000, '{') + std::string(20000, '}') + " }\n";
  const auto nested = parse_file(deep, "A.java");
  ASSERT_TRUE(nested.has_value());
  EXPECT_EQ(nested->package, "a");
  EXPECT_THAT(nested->imports, ElementsAre("b.C"));
}

// Renders a parse result as "package: import import ...", or as "(given up)" when the parser
// returned no value. Two results can then be compared as plain strings, and a failure prints both
// readably.
std::string described(const std::optional<jvm::Declarations>& declarations) {
  if (!declarations) return "(given up)";
  std::string out = declarations->package + ":";
  for (const std::string& import : declarations->imports) out += " " + import;
  return out;
}

// Only the head of a source up to its last declaration keyword is parsed,
// and it declares what the whole text declares: with keywords inside names,
// strings and comments further on, and with broken code before and after
// the last declaration.
TEST(JavaParseFile, TheHeadDeclaresWhatTheWholeTextDeclares) {
  std::string body;
  // Sixty one-line methods make each source long, so most of its text lies after its declarations.
  for (int i = 0; i < 60; ++i) body += "  int f" + std::to_string(i) + "() { return g(1, " + std::to_string(i) + "); }\n";
  // The cases in turn are: a plain file; "package" and "import" inside identifiers; an import
  // inside a string literal after the class; keywords inside trailing comments; an unclosed
  // parameter list followed by an import; an import after the class body; an import before the
  // package; no declarations at all; and the empty text.
  const std::string sources[] = {
      "package a.b;\nimport c.D;\nimport static e.F.g;\nclass A {\n" + body + "}\n",
      "package a;\nimport b.C;\nclass A {\n" + body + "  String n = context.packageName + importer;\n}\n",
      "package a;\nimport b.C;\nclass A {\n" + body + "  String s = \"import late.D;\";\n}\n" + body,
      "package a;\nimport b.C;\nclass A {\n" + body + "}\n// import z.Z;\n/* package q; */\n",
      "package a;\nimport b.C;\nclass A { void f( {\n" + body + "import z.W;\n" + body,
      "package a;\nimport b.C;\nclass A {\n" + body + "}\nimport late.D;\n" + body,
      "import b.C;\npackage a;\nclass A {\n" + body + "}\n",
      "class A {\n" + body + "}\n",
      "",
  };
  for (const std::string& source : sources) {
    // The two calls differ only in their last flag. Every case must be described alike by both,
    // which includes both of them giving up.
    EXPECT_EQ(described(parse_file(source, "A.java", kParseTimeLimit, false)),
              described(parse_file(source, "A.java", kParseTimeLimit, true)))
        << source;
  }
}

TEST(JavaImports, PlatformPackagesAndOwners) {
  // Owners map packages to module names, and declare_name also registers single class names inside
  // a package.
  jvm::PackageOwners owners;
  owners.declare("com.acme.model", "core");
  owners.declare("com.acme.service", "app");
  owners.declare("javafx", "core");
  owners.declare_name("com.acme.model", "User", 0);
  owners.declare_name("com.acme.service", "Billing", 1);
  owners.declare_name("javafx.scene", "Node", 0);
  const NameSet none;
  const NameSet declared = {"org.slf4j:slf4j-api", "org.example:widgets"};
  const NameSet imports = {"java.util.List",
                           "javax.inject.Inject",
                           "sun.misc.Unsafe",
                           "com.sun.source.tree.Tree",
                           "jdk.internal.misc.VM",
                           "javafx.scene.Node",
                           "com.acme.model.User",
                           "com.acme.model",
                           "com.acme.service.Billing",
                           "com.acme.Other",
                           "com.google.common.collect.Lists",
                           "core.Api",
                           "org.slf4j.Logger",
                           "org.example.widgets.Button"};
  // With nothing declared and the third option false, imports whose package no module owns give
  // nothing, e.g. java.util, javax, sun, com.sun, jdk.internal, com.acme.Other, com.google,
  // core.Api and org.slf4j. A wildcard package import gives a reference with an empty class name.
  // In the second call, Button is kept because the declared artifact "widgets" occurs in
  // org.example.widgets.Button, while "slf4j-api" does not occur in org.slf4j.Logger.
  EXPECT_THAT(
      testkit::describe_all(convert_imports_to_dependencies(imports, {owners, none, false, {}})),
      ElementsAre("core com::acme::model ", "core com::acme::model::User User",
                  "app com::acme::service::Billing Billing", "core javafx::scene::Node Node"));
  // Externals: only a declared dependency that occurs in the import keeps it.
  EXPECT_THAT(testkit::describe_all(convert_imports_to_dependencies(
                  {"org.slf4j.Logger", "org.example.widgets.Button"}, {owners, declared, true, {}})),
              ElementsAre(" - Button"));
}

TEST(JavaModuleScanner, SourceRootsAndTheirPaths) {
  TempDir dir;
  // The settings include sr; src, which is also a source directory's name; and only, which has no
  // src/main/java. The root's own build.gradle and src/main/java make the root a module as well.
  dir.write("settings.gradle", "rootProject.name = 'demo'\ninclude ':sr', ':src', ':only'\n");
  dir.write("build.gradle", "");
  dir.write("src/main/java/a/Root.java", "package a;\nclass Root {}\n");
  dir.write("sr/build.gradle", "");
  dir.write("sr/src/main/java/com/X.java", "package com;\nclass X {}\n");
  dir.write("src/build.gradle", "");
  dir.write("src/src/main/java/com/Y.java", "package com;\nclass Y {}\n");
  // Only "src": its test root is scanned once, as tests.
  dir.write("only/build.gradle", "");
  // Without src/main/java, the module's source root is only/src itself, so package app sits
  // directly under it.
  dir.write("only/src/app/Main.java", "package app;\nclass Main {}\n");
  dir.write("only/src/test/java/app/MainTest.java", "package app;\nclass MainTest {}\n");
  // Package directories named like excluded ones are scanned; hidden ones not.
  dir.write("only/src/com/acme/build/Version.java", "package com.acme.build;\nclass Version {}\n");
  dir.write("only/src/.cache/Junk.java", "package junk;\nclass Junk {}\n");

  const ScanResult result = scan(dir);
  // The three included modules plus the root, which comes last in the result.
  ASSERT_EQ(result->size(), 4u);
  EXPECT_THAT(outline((*result)[0]), ElementsAre("com sr/src/main/java/com 2", "X sr/src/main/java/com/X 2"));
  EXPECT_THAT(outline((*result)[1]), ElementsAre("com src/src/main/java/com 2", "Y src/src/main/java/com/Y 2"));
  // MainTest joins package app with its own path under src/test/java, so app counts 4 = 2 + 2. The
  // build directory is scanned as package com.acme.build, while nothing from .cache appears.
  EXPECT_THAT(outline((*result)[2]),
              ElementsAre("app only/src/app 4", "Main only/src/app/Main 2", "MainTest only/src/test/java/app/MainTest 2",
                          "com only/src/com 2", "acme only/src/com/acme 2", "build only/src/com/acme/build 2",
                          "Version only/src/com/acme/build/Version 2"));
  // The root module of a Gradle build, named by rootProject.name.
  EXPECT_EQ((*result)[3].name, "demo");
  EXPECT_THAT(outline((*result)[3]), ElementsAre("a src/main/java/a 2", "Root src/main/java/a/Root 2"));

  ScanConfig without_tests;
  without_tests.include_tests = false;
  // Even with tests excluded, MainTest is expected to stay, because it lies under the module's
  // only source root.
  EXPECT_THAT(outline((*scan(dir, without_tests))[2]), ::testing::Contains("MainTest only/src/test/java/app/MainTest 2"));
}

// Every src/{set}/java and src/{set}/kotlin of a Gradle module is scanned,
// sets named like tests as test code, which takes packages only after every
// module's main code; a Maven module keeps src/main/java and src/test/java.
// Each class's block lies where its file does.
TEST(JavaModuleScanner, EverySourceSetOfAGradleModule) {
  TempDir dir;
  dir.write("settings.gradle", "include ':app', ':lib'\n");
  dir.write("app/build.gradle", "");
  dir.write("app/src/main/java/a/App.java", "package a;\nimport b.Lib;\nclass App {}\n");
  // The directory name need not match the file's language: the .java file under jvmMain/kotlin is
  // still scanned.
  dir.write("app/src/jvmMain/kotlin/a/Mixed.java", "package a;\nclass Mixed {}\n");
  // intTest, testFixtures and dockerTest are named like tests, so their files count as test code.
  dir.write("app/src/intTest/java/b/AppIT.java", "package b;\nclass AppIT {}\n");
  dir.write("app/src/testFixtures/java/a/Fixture.java", "package a;\nclass Fixture {}\n");
  dir.write("app/src/dockerTest/java/a/Docker.java", "package a;\nclass Docker {}\n");
  dir.write("lib/build.gradle", "");
  dir.write("lib/src/main/java/b/Lib.java", "package b;\nclass Lib {}\n");
  TempDir maven;
  // The Maven module also has src/it/java, and no file from it appears in the outline below.
  maven.write("pom.xml", "<project><artifactId>solo</artifactId></project>");
  maven.write("src/main/java/a/A.java", "package a;\nclass A {}\n");
  maven.write("src/test/java/a/ATest.java", "package a;\nclass ATest {}\n");
  maven.write("src/it/java/a/AIT.java", "package a;\nclass AIT {}\n");

  const ScanResult result = scan(dir);
  ASSERT_EQ(result->size(), 2u);
  // Package a counts 9 = App 3 + Docker 2 + Fixture 2 + Mixed 2. Package b holds only the test
  // class AppIT, yet its block path lies under main/java.
  EXPECT_THAT(outline((*result)[0]),
              ElementsAre("a app/src/main/java/a 9", "App app/src/main/java/a/App 3",
                          "Docker app/src/dockerTest/java/a/Docker 2", "Fixture app/src/testFixtures/java/a/Fixture 2",
                          "Mixed app/src/jvmMain/kotlin/a/Mixed 2", "b app/src/main/java/b 2",
                          "AppIT app/src/intTest/java/b/AppIT 2"));
  const BuildingBlock* app = testkit::find_block((*result)[0].children, "app/src/main/java/a/App");
  ASSERT_NE(app, nullptr);
  // App's import of b.Lib goes to lib even though app's own test code declares package b too,
  // since test code takes packages only after all main code.
  EXPECT_THAT(testkit::describe_all(jvm::fixture::without_locations(*app).dependencies), ElementsAre("lib b::Lib Lib"));

  ScanConfig without_tests;
  without_tests.include_tests = false;
  // Without tests, package a counts 5 = App 3 + Mixed 2, and package b, which held only test code,
  // is gone.
  EXPECT_THAT(outline((*scan(dir, without_tests))[0]),
              ElementsAre("a app/src/main/java/a 5", "App app/src/main/java/a/App 3",
                          "Mixed app/src/jvmMain/kotlin/a/Mixed 2"));
  // Package a counts 4 = A 2 + ATest 2, and AIT from src/it/java is absent.
  EXPECT_THAT(outline(scan(maven)->front()),
              ElementsAre("a src/main/java/a 4", "A src/main/java/a/A 2", "ATest src/test/java/a/ATest 2"));
}

TEST(JavaModuleScanner, MavenRootModuleHasNoArtifactInItsPaths) {
  TempDir dir;
  dir.write("pom.xml", "<project><artifactId>solo</artifactId></project>");
  dir.write("src/main/java/a/A.java", "package a;\nclass A {}\n");
  const ScanResult result = scan(dir);
  ASSERT_EQ(result->size(), 1u);
  // The module is named by the pom's artifactId, while block paths start at the workspace root
  // with no "solo" prefix.
  EXPECT_EQ(result->front().name, "solo");
  EXPECT_THAT(outline(result->front()), ElementsAre("a src/main/java/a 2", "A src/main/java/a/A 2"));
}

TEST(JavaModuleScanner, ClassNamedLikeASubpackageKeepsItsBlock) {
  TempDir dir;
  dir.write("build.gradle", "");
  dir.write("src/main/java/shop/util.java", "package shop;\nclass util {}\n");
  dir.write("src/main/java/shop/util/Strings.java", "package shop.util;\n\nclass Strings {\n}\n");
  const ScanResult result = scan(dir);
  // The class shop.util and the package shop.util make two blocks with the same name and path.
  // Both stay, and shop counts 5 = class util 2 + package util 3.
  EXPECT_THAT(outline(result->front()),
              ElementsAre("shop src/main/java/shop 5", "util src/main/java/shop/util 2",
                          "util src/main/java/shop/util 3", "Strings src/main/java/shop/util/Strings 3"));
}

TEST(JavaModuleScanner, EveryDeclaredPackageHasItsOwner) {
  TempDir dir;
  // The shared JVM fixture is given the Gradle settings file and include line, the build file
  // name, the main and test roots, the .java extension and ";".
  jvm::fixture::write_owner_workspace(
      dir, {"settings.gradle", "include ':app', ':core', ':lib'", "build.gradle", "src/main/java", "src/test/java",
            ".java", ";"});
  const ScanResult result = scan(dir);
  // Modules come in settings order app, core, lib, so index 1 is core.
  const BuildingBlock* uses = testkit::find_block((*result)[1].children, "core/src/main/java/com/acme/model/Uses");
  ASSERT_NE(uses, nullptr);
  testkit::expect_import_cases(jvm::fixture::without_locations(*uses), jvm::fixture::kOwnerCases);
  // Exactly two of the Uses file's imports resolve to dependencies.
  EXPECT_EQ(uses->dependencies.size(), 2u);
  // One module reference per other module; none for the module itself.
  EXPECT_THAT(testkit::describe_all((*result)[1].dependencies), ElementsAre("app - app", "lib - lib"));
}

// Where modules share a package, or an import names a class no source
// declares, the owner is the importing module, else one it depends on, else
// one whose namespace is the package; and a module's own classes make no
// edge to the other module sharing its package.
TEST(JavaModuleScanner, SharedAndGeneratedPackagesBelongToTheNearestModule) {
  TempDir dir;
  jvm::fixture::write_split_workspace(
      dir, {"settings.gradle", "", "build.gradle", "src/main/java", "src/test/java", ".java", ";"});
  const ScanResult result = scan(dir);
  ASSERT_TRUE(result.ok()) << result.error().message;
  // Each split case names a module, a file in its src/main/java and the one import outcome
  // expected there.
  for (const jvm::fixture::SplitCase& c : jvm::fixture::kSplitCases) {
    // Modules are looked up by name rather than by index, since the case table does not fix their
    // positions.
    const auto module = std::find_if(result->begin(), result->end(), [&](const BuildingBlock& m) { return m.name == c.module; });
    ASSERT_NE(module, result->end()) << c.module;
    const BuildingBlock* file =
        testkit::find_block(module->children, std::string(c.module) + "/src/main/java/" + std::string(c.file));
    ASSERT_NE(file, nullptr) << c.file;
    testkit::expect_import_cases(jvm::fixture::without_locations(*file), std::span(&c.expected, 1));
  }
  // The module at index 1, called event by the trailing remark, is expected to have no
  // module-level dependencies at all.
  EXPECT_THAT(testkit::describe_all((*result)[1].dependencies), IsEmpty());  // event
  // user: the accessor it declares, and the module its code uses
  EXPECT_THAT(testkit::describe_all((*result)[5].dependencies), ElementsAre("mid-tier - mid-tier", "dual - dual"));
}

// A Maven module depends on the modules whose artifactIds its pom names
// (its parent's section aside), and prefers them among the modules
// declaring one class. A module without sources (an assembly of others) is
// no module of the model, yet what depends on it reaches its dependencies.
TEST(JavaModuleScanner, MavenDependenciesDecideAmongDeclarers) {
  // The test runs twice. app depends either on x-core directly or on x-all, which has no sources
  // and depends only on x-core. Both runs must give Helper to core, although api declares it too.
  for (const std::string_view dependency : {"x-core", "x-all"}) {
    TempDir dir;
    dir.write("pom.xml", "<project><modules><module>api</module><module>core</module><module>all</module>"
                         "<module>app</module></modules></project>");
    auto pom = [](std::string_view artifact, std::string_view dependency) {
      // Builds a child pom with one artifactId and one dependency, under a parent section naming
      // the artifact parent.
      return "<project><parent><artifactId>parent</artifactId></parent><artifactId>" + std::string(artifact) +
             "</artifactId><dependencies><dependency><groupId>x</groupId><artifactId>" + std::string(dependency) +
             "</artifactId></dependency></dependencies></project>";
    };
    // api and core depend only on junit, which no module of the workspace provides.
    dir.write("api/pom.xml", pom("x-api", "junit"));
    dir.write("core/pom.xml", pom("x-core", "junit"));
    dir.write("all/pom.xml", pom("x-all", "x-core"));
    dir.write("app/pom.xml", pom("x-app", dependency));
    for (const char* module : {"api", "core"}) {
      dir.write(std::string(module) + "/src/main/java/com/x/Helper.java", "package com.x;\npublic class Helper {}\n");
    }
    dir.write("app/src/main/java/com/x/app/Main.java", "package com.x.app;\nimport com.x.Helper;\nclass Main {}\n");
    const ScanResult result = scan(dir);
    ASSERT_TRUE(result.ok()) << result.error().message;
    // all has no sources, so it is missing from the result, leaving app at index 2.
    EXPECT_THAT(testkit::names_of(*result), ElementsAre("api", "core", "app")) << dependency;
    const BuildingBlock* main = testkit::find_block((*result)[2].children, "app/src/main/java/com/x/app/Main");
    ASSERT_NE(main, nullptr);
    // Without without_locations, the reference keeps its place as "@file:line" followed by the
    // import statement's text.
    EXPECT_THAT(testkit::describe_all(main->dependencies),
                ElementsAre("core com::x::Helper Helper @app/src/main/java/com/x/app/Main.java:2 import com.x.Helper;"))
        << dependency;
  }
}

TEST(JavaModuleScanner, LinksOutOfTheWorkspaceAndDeepPackagesAreLeftOut) {
  TempDir outside;
  outside.write("Secret.java", "package secret;\nclass Secret {}\n");
  outside.write("java/Other.java", "package other;\nclass Other {}\n");
  TempDir dir;
  dir.write("build.gradle", "");
  dir.write("src/main/java/a/A.java", "package a;\nclass A {}\n");
  // Secret.java links to a file outside the workspace, and Alias.java links to A.java inside it.
  // The first is skipped with a warning; the second is kept as a block of its own.
  stdfs::create_symlink(outside.path() / "Secret.java", dir.path() / "src/main/java/a/Secret.java");
  stdfs::create_symlink(dir.path() / "src/main/java/a/A.java", dir.path() / "src/main/java/a/Alias.java");
  std::string deep = "package p";
  // "p" followed by kMaxPackageSegments times ".p" gives one segment more than the limit.
  for (std::size_t i = 0; i < jvm::kMaxPackageSegments; ++i) deep += ".p";
  const stdfs::path deep_file = dir.write("src/main/java/Deep.java", deep + ";\nclass Deep {}\n");

  // Captures the log lines written during the scan, so that both warnings can be checked in order.
  support::log::Capture log;
  const ScanResult result = scan(dir);
  // Package a counts 4 = A 2 + Alias 2, and neither Deep nor Secret appears.
  EXPECT_THAT(outline(result->front()),
              ElementsAre("a src/main/java/a 4", "A src/main/java/a/A 2", "Alias src/main/java/a/Alias 2"));
  EXPECT_THAT(log.lines(),
              ElementsAre(" WARN Skipping " + deep_file.string() + ": package name of more than 256 segments",
                          " WARN Skipping " + (dir.path() / "src/main/java/a/Secret.java").string() +
                              " outside the workspace root"));

  // A module whose source root leads out of the workspace has no sources.
  TempDir linked;
  linked.write("build.gradle", "");
  stdfs::create_directories(linked.path() / "src/main");
  // The module's src/main/java is a directory link into the outside tree, whose java/Other.java
  // must not be scanned.
  stdfs::create_directory_symlink(outside.path() / "java", linked.path() / "src/main/java");
  EXPECT_THAT(outline(scan(linked)->front()), IsEmpty());
}

// Generated code below a package another module declares belongs to it
// only when the importer's build reaches that module: through a project
// the settings renamed (app-core for core), or, for test code, through a
// Maven test-scope dependency; otherwise it is a library's.
TEST(JavaModuleScanner, AnOwnerMustBeInSightOfTheBuild) {
  TempDir gradle;
  // The closure renames every child project to "app-" plus its name, so core becomes app-core, the
  // path that app's build refers to.
  gradle.write("settings.gradle",
               "include 'core', 'app', 'other', 'all'\nrootProject.children.each { it.name = \"app-${it.name}\" }\n");
  // all adds its dependencies in a loop over the subprojects instead of naming them.
  gradle.write("all/build.gradle",
               "dependencies {\n  implementation 'g:a:1'\n  rootProject.subprojects.each { implementation it }\n}\n");
  gradle.write("core/build.gradle", "");
  gradle.write("app/build.gradle", "dependencies {\n  implementation project(':app-core')\n}\n");
  // other depends only on an external artifact, so core is out of its sight.
  gradle.write("other/build.gradle", "dependencies {\n  implementation 'g:a:1'\n}\n");
  gradle.write("core/src/main/java/com/x/Core.java", "package com.x;\npublic class Core {}\n");
  gradle.write("core/src/main/java/com/x/proto/Msg.java", "package com.x.proto;\npublic class Msg {}\n");
  // app, other and all each import com.x.proto.Msg, which only core declares.
  for (const char* module : {"app", "other", "all"}) {
    gradle.write(std::string(module) + "/src/main/java/com/x/" + module + "/Main.java",
                 "package com.x." + std::string(module) + ";\nimport com.x.proto.Msg;\nclass Main {}\n");
  }
  const ScanResult built = scan(gradle);
  ASSERT_TRUE(built.ok()) << built.error().message;
  const BuildingBlock* app = testkit::find_block((*built)[1].children, "app/src/main/java/com/x/app/Main");
  const BuildingBlock* other = testkit::find_block((*built)[2].children, "other/src/main/java/com/x/other/Main");
  ASSERT_TRUE(app != nullptr && other != nullptr);
  // app reaches core through the renamed project path, so Msg resolves to core, with the import's
  // location attached.
  EXPECT_THAT(testkit::describe_all(app->dependencies),
              ElementsAre("core com::x::proto::Msg Msg @app/src/main/java/com/x/app/Main.java:2 "
                          "import com.x.proto.Msg;"));
  // Every dependency of other's build was read: a class only modules out
  // of its sight declare is a library's (a published jar of the same code).
  EXPECT_THAT(other->dependencies, IsEmpty());
  // A build that computes its dependencies may still compile against it.
  const BuildingBlock* all = testkit::find_block((*built)[3].children, "all/src/main/java/com/x/all/Main");
  ASSERT_NE(all, nullptr);
  EXPECT_THAT(testkit::describe_all(jvm::fixture::without_locations(*all).dependencies),
              ElementsAre("core com::x::proto::Msg Msg"));

  // A project renamed one by one: ":core" now names the directory legacy.
  TempDir swapped;
  // The ':core' path now names the legacy directory, and the core directory's project becomes
  // core2. Both directories declare com.z.Msg.
  swapped.write("settings.gradle",
                "include 'core', 'legacy', 'app'\nproject(':core').name = 'core2'\nproject(':legacy').name = 'core'\n");
  for (const char* module : {"core", "legacy"}) swapped.write(std::string(module) + "/build.gradle", "");
  swapped.write("app/build.gradle", "dependencies {\n  implementation project(':core')\n}\n");
  swapped.write("core/src/main/java/com/x/X.java", "package com.x;\npublic class X {}\n");
  swapped.write("legacy/src/main/java/com/y/Y.java", "package com.y;\npublic class Y {}\n");
  swapped.write("core/src/main/java/com/z/Msg.java", "package com.z;\npublic class Msg {}\n");
  swapped.write("legacy/src/main/java/com/z/Msg.java", "package com.z;\npublic class Msg {}\n");
  swapped.write("app/src/main/java/com/a/Main.java",
                "package com.a;\nimport com.z.Msg;\nclass Main {}\n");
  const ScanResult renamed = scan(swapped);
  ASSERT_TRUE(renamed.ok()) << renamed.error().message;
  const BuildingBlock* uses = testkit::find_block((*renamed)[2].children, "app/src/main/java/com/a/Main");
  ASSERT_NE(uses, nullptr);
  // app's project(':core') therefore reaches legacy, and Msg resolves there even though a
  // directory named core declares it too.
  EXPECT_THAT(testkit::describe_all(jvm::fixture::without_locations(*uses).dependencies),
              ElementsAre("legacy com::z::Msg Msg"));

  TempDir maven;
  maven.write("pom.xml", "<project><modules><module>core</module><module>app</module></modules></project>");
  maven.write("core/pom.xml", "<project><artifactId>x-core</artifactId></project>");
  // app's only dependency on x-core has test scope.
  maven.write("app/pom.xml",
              "<project><artifactId>x-app</artifactId><dependencies><dependency><groupId>x</groupId>"
              "<artifactId>x-core</artifactId><scope>test</scope></dependency></dependencies></project>");
  maven.write("core/src/main/java/com/x/Core.java", "package com.x;\npublic class Core {}\n");
  maven.write("core/src/main/java/com/x/proto/Msg.java", "package com.x.proto;\npublic class Msg {}\n");
  maven.write("app/src/main/java/com/x/app/Main.java", "package com.x.app;\nimport com.x.proto.Msg;\nclass Main {}\n");
  maven.write("app/src/test/java/com/x/app/MainTest.java",
              "package com.x.app;\nimport com.x.proto.Msg;\nclass MainTest {}\n");
  const ScanResult scanned = scan(maven);
  ASSERT_TRUE(scanned.ok()) << scanned.error().message;
  const BuildingBlock* main = testkit::find_block((*scanned)[1].children, "app/src/main/java/com/x/app/Main");
  const BuildingBlock* test = testkit::find_block((*scanned)[1].children, "app/src/test/java/com/x/app/MainTest");
  ASSERT_TRUE(main != nullptr && test != nullptr);
  // Main is main code and does not see the test-scope dependency, so its import gives nothing,
  // while MainTest resolves Msg to core.
  EXPECT_THAT(main->dependencies, IsEmpty());
  EXPECT_THAT(testkit::describe_all(jvm::fixture::without_locations(*test).dependencies),
              ElementsAre("core com::x::proto::Msg Msg"));

  // A child inherits the dependencies of its parents' poms, not what their
  // dependencyManagement sections list.
  TempDir inherited;
  // The root's dependencyManagement section names x-other, and the child must not inherit that.
  inherited.write("pom.xml",
                  "<project><artifactId>parent</artifactId><modules><module>core</module><module>other</module>"
                  "<module>group</module></modules><dependencyManagement><dependencies><dependency><groupId>x"
                  "</groupId><artifactId>x-other</artifactId></dependency></dependencies></dependencyManagement>"
                  "</project>");
  // group has no sources of its own but depends on x-core, and its child app inherits that
  // dependency.
  inherited.write("group/pom.xml",
                  "<project><parent><artifactId>parent</artifactId></parent><artifactId>group</artifactId>"
                  "<modules><module>app</module></modules><dependencies><dependency><groupId>x</groupId>"
                  "<artifactId>x-core</artifactId></dependency></dependencies></project>");
  inherited.write("group/app/pom.xml",
                  "<project><parent><artifactId>group</artifactId></parent><artifactId>x-app</artifactId></project>");
  inherited.write("core/pom.xml", "<project><artifactId>x-core</artifactId></project>");
  inherited.write("other/pom.xml", "<project><artifactId>x-other</artifactId></project>");
  inherited.write("core/src/main/java/com/x/X.java", "package com.x;\npublic class X {}\n");
  inherited.write("other/src/main/java/com/o/O.java", "package com.o;\npublic class O {}\n");
  inherited.write("core/src/main/java/com/s/Msg.java", "package com.s;\npublic class Msg {}\n");
  inherited.write("other/src/main/java/com/s/Msg.java", "package com.s;\npublic class Msg {}\n");
  inherited.write("group/app/src/main/java/com/a/Main.java",
                  "package com.a;\nimport com.s.Msg;\nclass Main {}\n");
  const ScanResult children = scan(inherited);
  ASSERT_TRUE(children.ok()) << children.error().message;
  // The three modules are core, other and group/app. The root and group have no sources and are
  // not modules.
  ASSERT_EQ(children->size(), 3u);
  const BuildingBlock* child = testkit::find_block((*children)[2].children, "group/app/src/main/java/com/a/Main");
  ASSERT_NE(child, nullptr);
  // Both core and other declare com.s.Msg, and the inherited x-core dependency picks core.
  EXPECT_THAT(testkit::describe_all(jvm::fixture::without_locations(*child).dependencies),
              ElementsAre("core com::s::Msg Msg"));
}

// A Java build's Kotlin files are in its model, and the two languages
// refer to each other's classes.
TEST(JavaModuleScanner, KotlinSourcesOfAModuleAreItsOwn) {
  TempDir dir;
  dir.write("settings.gradle", "include 'app', 'lib'\n");
  dir.write("lib/build.gradle", "");
  dir.write("app/build.gradle", "dependencies {\n  implementation project(':lib')\n}\n");
  // The Kotlin file is named Tools.kt but declares Tool. It imports the Java class Base, while the
  // Java Main imports the Kotlin class Tool.
  dir.write("lib/src/main/kotlin/com/k/Tools.kt", "package com.k\n\nimport com.j.Base\n\nclass Tool : Base()\n");
  dir.write("lib/src/main/java/com/j/Base.java", "package com.j;\n\npublic class Base {}\n");
  dir.write("app/src/main/java/com/a/Main.java", "package com.a;\n\nimport com.k.Tool;\nclass Main {}\n");
  const ScanResult result = scan(dir);
  ASSERT_TRUE(result.ok()) << result.error().message;
  // Settings order app, lib puts app at index 0 and lib at index 1. The Kotlin block is named
  // after its file without the extension.
  const BuildingBlock* tools = testkit::find_block((*result)[1].children, "lib/src/main/kotlin/com/k/Tools");
  const BuildingBlock* main = testkit::find_block((*result)[0].children, "app/src/main/java/com/a/Main");
  ASSERT_TRUE(tools != nullptr && main != nullptr);
  EXPECT_EQ(tools->source_file, "lib/src/main/kotlin/com/k/Tools.kt");
  EXPECT_THAT(testkit::describe_all(tools->dependencies),
              ElementsAre("lib com::j::Base Base @lib/src/main/kotlin/com/k/Tools.kt:3 import com.j.Base"));
  EXPECT_THAT(testkit::describe_all(main->dependencies),
              ElementsAre("lib com::k::Tool Tool @app/src/main/java/com/a/Main.java:3 import com.k.Tool;"));
}

}  // namespace
}  // namespace quillbarrow::scanner::java::module_scanner

namespace quillbarrow::scanner::java::module_scanner {
namespace {

// Each declared dependency on another module as "module file:line kind".
std::vector<std::string> declared_of(const BuildingBlock& module) {
  // Keeps only references that carry a declaration, that is, ones a build file declared. Here the
  // reference's package field holds the other module's name, and the declaration kind is printed
  // as its enum's integer value.
  std::vector<std::string> out;
  for (const core::DependencyReference& reference : module.dependencies) {
    if (!reference.declaration) continue;
    out.push_back(reference.package + " " + reference.declaration->place.file + ":" +
                  std::to_string(reference.declaration->place.line) + " " +
                  std::to_string(static_cast<int>(reference.declaration->kind)));
  }
  return out;
}

// A Maven dependency names the module of its coordinates, whatever its
// folder; a test-jar lets the importer's tests see the other module's test
// classes. A Gradle accessor is a declared dependency at its own line.
TEST(JavaModuleScanner, DeclaredDependenciesNameModulesByTheirCoordinates) {
  TempDir maven;
  // The parent pom sets groupId org.g, which web's ${project.groupId} is expected to resolve to.
  maven.write("pom.xml", "<project><groupId>org.g</groupId><artifactId>root</artifactId><modules>"
                         "<module>core</module><module>web</module></modules></project>");
  maven.write("core/pom.xml", "<project><parent><groupId>org.g</groupId><artifactId>root</artifactId></parent>"
                              "<artifactId>g-core</artifactId></project>");
  maven.write("web/pom.xml",
              "<project>\n<parent><groupId>org.g</groupId><artifactId>root</artifactId></parent>\n"
              "<artifactId>g-web</artifactId>\n<dependencies>\n"
              "<dependency><groupId>other</groupId><artifactId>g-core</artifactId></dependency>\n"
              "<dependency><groupId>${project.groupId}</groupId><artifactId>g-core</artifactId>"
              "<type>test-jar</type><scope>test</scope></dependency>\n</dependencies>\n</project>\n");
  maven.write("core/src/main/java/org/g/Core.java", "package org.g;\npublic class Core {}\n");
  maven.write("core/src/test/java/org/g/CoreSupport.java", "package org.g;\npublic class CoreSupport {}\n");
  maven.write("web/src/test/java/org/g/web/WebTest.java",
              "package org.g.web;\nimport org.g.CoreSupport;\nclass WebTest {}\n");
  const ScanResult scanned = scan(maven);
  ASSERT_TRUE(scanned.ok()) << scanned.error().message;
  ASSERT_EQ(scanned->size(), 2u);
  EXPECT_THAT(declared_of((*scanned)[1]), ElementsAre("core web/pom.xml:6 2"));
  const BuildingBlock* test = testkit::find_block((*scanned)[1].children, "web/src/test/java/org/g/web/WebTest");
  ASSERT_NE(test, nullptr);
  // The test-jar lets web's test class see CoreSupport from core's test sources.
  EXPECT_THAT(testkit::describe_all(jvm::fixture::without_locations(*test).dependencies),
              ElementsAre("core org::g::CoreSupport CoreSupport"));

  TempDir gradle;
  // ':lib:b-c' and ':reactive:kx' are nested paths, so those modules are named lib/b-c and
  // reactive/kx.
  gradle.write("settings.gradle.kts", "include(\":app\", \":lib:b-c\", \":other\", \":reactive:kx\")\n");
  // A project path that names no project binds to the one module folder of
  // its name (a settings helper named the project after it).
  gradle.write("app/build.gradle.kts",
               "plugins { java }\n// implementation(project(\":other\"))\ndependencies {\n"
               "    testImplementation(project(\":other\"))\n    implementation(projects.lib.bC)\n"
               "    api(project(\":kx\"))\n}\n");
  gradle.write("reactive/kx/build.gradle.kts", "");
  gradle.write("reactive/kx/src/main/java/x/K.java", "package x;\nclass K {}\n");
  // lib/b-c depends back on app, which closes a cycle with app's own dependency on lib/b-c.
  gradle.write("lib/b-c/build.gradle.kts", "dependencies {\n    implementation(project(\":app\"))\n}\n");
  gradle.write("other/build.gradle.kts", "");
  for (const char* module : {"app", "lib/b-c", "other"}) {
    // Every module's file declares class A in package x; only the file names differ.
    gradle.write(std::string(module) + "/src/main/java/x/" + (std::string(module) == "app" ? "A" : "B") + ".java",
                 "package x;\nclass A {}\n");
  }
  const ScanResult built = scan(gradle);
  ASSERT_TRUE(built.ok()) << built.error().message;
  ASSERT_EQ(built->size(), 4u);
  // A test configuration's project is declared for tests, outside Gradle's
  // cycles, in the place of the reference the model holds.
  EXPECT_THAT(declared_of((*built)[0]), ElementsAre("other app/build.gradle.kts:4 2", "lib/b-c app/build.gradle.kts:5 0",
                                                    "reactive/kx app/build.gradle.kts:6 0"));
  for (const core::DependencyReference& reference : (*built)[0].dependencies) {
    // Only the reference to other, which comes from testImplementation, is marked test_only.
    EXPECT_EQ(reference.test_only, reference.package == "other") << reference.package;
  }
  EXPECT_THAT(declared_of((*built)[1]), ElementsAre("app lib/b-c/build.gradle.kts:2 0"));
}

}  // namespace
}  // namespace quillbarrow::scanner::java::module_scanner
