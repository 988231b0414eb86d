/*
 * Tests validate, check-circles and their *_scanned forms against temporary multi-language
 * workspaces, and checks that the preflight queries agree with check-circles. Each test writes
 * files into a TempDir, runs an entry point under a log capture, and compares violations,
 * counters, circle texts and markdown. Most of the file covers how each build system keeps test
 * code apart from main code, which decides whether a loop between packages a and b is reported as
 * a circle or only as a test-only loop.
 */
#include "analysis/validation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "analysis/fixture_testing.h"
#include "analysis/preflight.h"
#include "analysis/scan.h"
#include "core/validation/view.h"
#include "support/log.h"
#include "testkit/model_builder.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::analysis::validation {
namespace {

using core::Language;
using testing::write_js_package;
using testkit::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace view = core::validation::view;

// Each circle is rendered by circles::display, for example "a → b → a", in result order.
std::vector<std::string> circle_texts(const core::validation::circles::CircleValidationResult& result) {
  std::vector<std::string> texts;
  for (const auto& circle : result.circles) texts.push_back(core::validation::circles::display(circle));
  return texts;
}

// One "from > to" string per violation, with "-" standing for a side that names no package.
std::vector<std::string> violation_packages(const core::validation::violation::ValidationResult& result) {
  std::vector<std::string> packages;
  for (const auto& violation : result.violations) {
    packages.push_back(violation.from.package.value_or("-") + " > " + violation.to.package.value_or("-"));
  }
  return packages;
}

// Two-package cycle without configuration: the rules report nothing, yet a → b → a is found, and
// the markdown is exactly the view's rendering of these results.
TEST(Validate, WithoutConfigurationFileOnlyCirclesAreFound) {
  TempDir dir;
  testing::write_two_package_cycle(dir);
  support::log::Capture quiet;

  const AnalysisResult<ValidationReport> report = validate(dir.path(), std::nullopt, std::nullopt);
  ASSERT_TRUE(report.ok()) << report.error().display();
  EXPECT_FALSE(report->has_config);
  EXPECT_EQ(report->validation, core::validation::violation::ValidationResult{});
  EXPECT_THAT(circle_texts(report->circles), ElementsAre("a → b → a"));
  EXPECT_EQ(report->markdown, view::render_validation_markdown(report->validation, report->circles));

  // check_circles must find the same circles as validate over the same workspace.
  const AnalysisResult<CirclesReport> circles = check_circles(dir.path(), std::nullopt, std::nullopt);
  ASSERT_TRUE(circles.ok()) << circles.error().display();
  EXPECT_EQ(circles->circles, report->circles);
  EXPECT_EQ(circles->markdown, view::render_circles_markdown(circles->circles));
}

// An empty file still counts as found: has_config turns true, the validation stays empty and the
// single circle remains.
TEST(Validate, EmptyConfigurationFileCountsAsFound) {
  TempDir dir;
  testing::write_two_package_cycle(dir);
  dir.write("quillbarrow.yaml", "");
  support::log::Capture quiet;
  const AnalysisResult<ValidationReport> report = validate(dir.path(), std::nullopt, std::nullopt);
  ASSERT_TRUE(report.ok()) << report.error().display();
  EXPECT_TRUE(report->has_config);
  EXPECT_EQ(report->validation, core::validation::violation::ValidationResult{});
  EXPECT_EQ(report->circles.circles.size(), 1U);
}

// Nested JavaScript roots scanned with the language given: groups named by
// their paths. The top level declares a layer that every import would break;
// it applies to the groups without a section of their own.
TEST(Validate, GroupsUseTheirOwnSectionsOrElseTheTopLevel) {
  TempDir dir;
  for (const char* name : {"admin", "web"}) {
    // admin and web each import their own helper and the shared package.
    write_js_package(dir, std::string("apps/") + name, name,
                     {{"src/index.ts", "import { helper } from './helper';\nimport { shared } from 'shared';\n"},
                      {"src/helper.ts", "export const helper = 1;\n"}});
  }
  // shared imports web, which closes shared → web → shared across two groups.
  write_js_package(dir, "apps/shared", "shared", {{"src/index.ts", "import { web } from 'web';\n"}});
  dir.write("quillbarrow.yaml",
            "layers:\n"
            "  - name: Everything\n"
            "    workspace_paths: [[admin], [web], [shared]]\n"
            "workspaces:\n"
            "  apps/web:\n"
            "    layers:\n"
            "      - name: UI\n"
            "        workspace_paths: [[web]]\n");
  support::log::Capture quiet;

  // Naming the language makes the nested roots into groups named by their paths, so the apps/web
  // section applies to web.
  const AnalysisResult<ValidationReport> report = validate(dir.path(), Language::JavaScript, std::nullopt);
  ASSERT_TRUE(report.ok()) << report.error().display();
  ASSERT_TRUE(report->has_config);
  // The web group by its section, admin by the top level; the shared import
  // leaves its group.
  EXPECT_THAT(violation_packages(report->validation), ElementsAre("admin > admin", "web > web"));
  // Only the two helper imports are checked; every import to or from shared crosses a group and is
  // not counted, and neither checked import is allowed.
  EXPECT_EQ(report->validation.dependencies_checked, 2U);
  EXPECT_EQ(report->validation.dependencies_allowed, 0U);
  // Circles are searched over all groups together.
  EXPECT_THAT(circle_texts(report->circles), ElementsAre("shared → web → shared"));
}

TEST(Validate, SingleRootUsesTheFlatConfiguration) {
  TempDir dir;
  // One JavaScript root, with rules only in the `javascript` section and nothing at the top level.
  write_js_package(dir, "", "app",
                   {{"src/index.ts", "import { helper } from './helper';\n"}, {"src/helper.ts", "export const helper = 1;\n"}});
  dir.write("quillbarrow.yaml",
            "workspaces:\n"
            "  javascript:\n"
            "    layers:\n"
            "      - name: App\n"
            "        workspace_paths: [[app]]\n");
  support::log::Capture quiet;

  // Without a language, flat_rule_config has no section to pick and returns the empty top level,
  // so nothing is checked.
  const AnalysisResult<ValidationReport> detected = validate(dir.path(), std::nullopt, std::nullopt);
  ASSERT_TRUE(detected.ok()) << detected.error().display();
  EXPECT_EQ(detected->validation.dependencies_checked, 0U);

  // With the language named, the `javascript` section applies and the helper import becomes a
  // violation inside app.
  const AnalysisResult<ValidationReport> named = validate(dir.path(), Language::JavaScript, std::nullopt);
  ASSERT_TRUE(named.ok()) << named.error().display();
  EXPECT_THAT(violation_packages(named->validation), ElementsAre("app > app"));
}

TEST(CheckCircles, FileIgnorePathsApplyAndErrorsPassThrough) {
  TempDir dir;
  testing::write_two_package_cycle(dir);
  // Layers that would matter to validate play no part here.
  dir.write("quillbarrow.yaml", "ignore_paths: [b]\nlayers:\n  - name: X\n");
  support::log::Capture quiet;
  const AnalysisResult<CirclesReport> report = check_circles(dir.path(), std::nullopt, std::nullopt);
  ASSERT_TRUE(report.ok()) << report.error().display();
  EXPECT_THAT(report->circles.circles, IsEmpty());

  // Unterminated YAML: both entry points fail with equal ConfigLoad errors, since both load before
  // anything else.
  dir.write("quillbarrow.yaml", "layers: [");
  const AnalysisResult<CirclesReport> broken = check_circles(dir.path(), std::nullopt, std::nullopt);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().kind(), AnalysisError::Kind::ConfigLoad);
  const AnalysisResult<ValidationReport> broken_validate = validate(dir.path(), std::nullopt, std::nullopt);
  ASSERT_FALSE(broken_validate.ok());
  EXPECT_EQ(broken_validate.error(), broken.error());
}

// Loops through test code that the language's build compiles on its own
// are no circles between packages, and are said once; the preflight queries
// agree. Each workspace holds packages a and b, a's main code importing b;
// the case decides how b imports a. Asked: may a's file import the file of
// b that imports a (it closes a loop exactly when check-circles finds one)?
// Every loop between packages that only test code closes is named, not one
// per tangle of them.
TEST(CheckCircles, EveryLoopThroughTestCodeIsNamed) {
  TempDir dir;
  // a depends on b and c in normal dependencies.
  dir.write("a/pubspec.yaml", "name: a\ndependencies:\n  b: {path: ../b}\n  c: {path: ../c}\n");
  dir.write("a/lib/a.dart", "import 'package:b/b.dart';\nimport 'package:c/c.dart';\n");
  for (const char* name : {"b", "c"}) {
    // b and c name a only in dev_dependencies and import it from test/, which gives two test-only
    // loops and no circle.
    dir.write(std::string(name) + "/pubspec.yaml", std::string("name: ") + name + "\ndev_dependencies:\n  a: {path: ../a}\n");
    dir.write(std::string(name) + "/lib/" + name + ".dart", "class X {}\n");
    dir.write(std::string(name) + "/test/t_test.dart", "import 'package:a/a.dart';\n");
  }
  support::log::Capture quiet;
  AnalysisResult<ScanContext> scanned = scan::load_and_scan(dir.path(), std::nullopt, std::nullopt);
  ASSERT_TRUE(scanned.ok()) << scanned.error().display();
  const CirclesReport report = check_circles_scanned(*scanned);
  EXPECT_TRUE(report.circles.circles.empty());
  // The note states the count on its first line, then lists each loop on its own indented line.
  EXPECT_EQ(core::validation::circles::test_only_loops_note(report.circles.test_only_loops),
            (std::vector<std::string>{
                "2 loops between packages close only through test code, which the build compiles on its own:",
                "  a → b → a", "  a → c → a"}));
}

// A Dart file where test code lies writes test code, though it imports
// nothing yet.
TEST(CheckCircles, ADartExampleWithoutImportsWritesTestCode) {
  TempDir dir;
  dir.write("a/pubspec.yaml", "name: a\ndependencies:\n  b: {path: ../b}\n");
  dir.write("a/lib/a.dart", "import 'package:b/b.dart';\n");
  dir.write("b/pubspec.yaml", "name: b\n");
  dir.write("b/lib/b.dart", "class B {}\n");
  // b's example file imports nothing yet; only its location makes it test code.
  dir.write("b/example/main.dart", "void main() {}\n");
  support::log::Capture quiet;
  AnalysisResult<ScanContext> scanned = scan::load_and_scan(dir.path(), std::nullopt, std::nullopt);
  ASSERT_TRUE(scanned.ok()) << scanned.error().display();
  // Each pair is a file of b and whether importing a's file from it would close a loop: false from
  // example/, true from lib/.
  for (const auto& [from, closes] : {std::pair<const char*, bool>{"b/example/main.dart", false}, {"b/lib/b.dart", true}}) {
    const AnalysisResult<preflight::CycleCheck> cycle =
        preflight::would_create_cycle_in(*scanned, dir.path(), from, "a/lib/a.dart");
    ASSERT_TRUE(cycle.ok()) << cycle.error().display();
    EXPECT_EQ(cycle->verdict.creates_cycle, closes) << from;
  }
}

// Each case writes a two-package workspace where a's main code imports b and b reaches a through
// the file `to`. `circle` says whether that loop is a real circle or only a test-only loop, and
// every query below must agree with it.
TEST(CheckCircles, LoopsThroughTestCodeTable) {
  using Files = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    Files files;
    const char* from;  // a's file importing b
    const char* to;    // b's file importing a
    bool circle;
  };
  // Crate a depends on b; b names a in `section` and holds `b_files`.
  auto cargo = [](std::string_view section, Files b_files) {
    // The workspace manifest lists both members, and `section` becomes the table that names a in
    // b's manifest.
    Files files{{"Cargo.toml", "[workspace]\nmembers = [\"a\", \"b\"]\n"},
                {"a/Cargo.toml", "[package]\nname = \"a\"\n\n[dependencies]\nb = { path = \"../b\" }\n"},
                {"a/src/lib.rs", "use b::thing;\npub fn run() {}\n"},
                {"b/Cargo.toml", "[package]\nname = \"b\"\n\n[" + std::string(section) + "]\na = { path = \"../a\" }\n"}};
    files.insert(files.end(), b_files.begin(), b_files.end());
    return files;
  };
  // b's library exports thing and uses a only inside a #[cfg(test)] module.
  const std::string tests_mod = "pub fn thing() {}\n\n#[cfg(test)]\nmod tests {\n    use a::run;\n}\n";
  // Gradle: testImplementation and jmh source sets are compiled apart from main, so their loops
  // are test-only, while a srcDir that the build adds to main turns example code into main code.
  const std::string gradle_settings = "rootProject.name = \"w\"\ninclude(\":a\", \":b\")\n";
  const std::string gradle_a = "dependencies {\n    implementation(project(\":b\"))\n}\n";
  const std::string gradle_b = "dependencies {\n    testImplementation(project(\":a\"))\n}\n";
  // Main code sees only what its main dependencies reach.
  const std::string gradle_b_main = "dependencies {\n    implementation(project(\":a\"))\n}\n";
  // kotlin_b_test imports a.A, and each case places it under src/test, src/main or src/jmh.
  const std::string kotlin_a = "package a\n\nimport b.B\n\nclass A\n";
  const std::string kotlin_b = "package b\n\nclass B\n";
  const std::string kotlin_b_test = "package b\n\nimport a.A\n\nclass BTest\n";
  // The module's one dependency has groupId w, and `scope` is inserted verbatim: either empty or a
  // whole <scope> line. The test-scoped Maven case still expects a circle.
  auto pom = [](std::string_view artifact, std::string_view dependency, std::string_view scope) {
    return "<project>\n  <groupId>w</groupId>\n  <artifactId>" + std::string(artifact) +
           "</artifactId>\n  <dependencies>\n    <dependency>\n      <groupId>w</groupId>\n      <artifactId>" +
           std::string(dependency) + "</artifactId>\n" + std::string(scope) +
           "    </dependency>\n  </dependencies>\n</project>\n";
  };
  // Module example.com/w; the package-level queries later name its packages w::a and w::b.
  const std::string go_mod = "module example.com/w\n\ngo 1.21\n";
  const std::string go_a = "package a\n\nimport \"example.com/w/b\"\n\nvar _ = b.B\n";
  const std::string go_b = "package b\n\nconst B = 1\n";
  // The package clause decides the Go case: b_test is an external test package, so its loop is
  // test-only, while package b makes the test file part of b and the loop a circle.
  auto go_b_test = [](std::string_view package) {
    return "package " + std::string(package) + "\n\nimport \"example.com/w/a\"\n\nvar _ = a.A\n";
  };
  // Dart: importing a from test/ or example/ is test-only whatever the dependency kind, while
  // importing it from tool/ or lib/ makes a circle.
  const std::string dart_a = "name: a\ndependencies:\n  b:\n    path: ../b\n";
  const std::string dart_b_dev = "name: b\ndev_dependencies:\n  a:\n    path: ../a\n";
  const std::string dart_b_dep = "name: b\ndependencies:\n  a:\n    path: ../a\n";
  // Rust: cfg(all(test, …)) and a module declared under cfg(test) stay test code, while a plain
  // use or cfg(any(test, unix)), which also holds outside tests, makes a circle. The JavaScript
  // case expects a circle even from a .test.ts file.
  const Case cases[] = {
      {"rust: [dev-dependencies] and #[cfg(test)]",
       cargo("dev-dependencies", {{"b/src/lib.rs", tests_mod}}),
       "a/src/lib.rs", "b/src/lib.rs", false},
      {"rust: [dependencies], plain code",
       cargo("dependencies", {{"b/src/lib.rs", "use a::run;\npub fn thing() {}\n"}}),
       "a/src/lib.rs", "b/src/lib.rs", true},
      {"rust: [dependencies], a #[cfg(test)] use",
       cargo("dependencies", {{"b/src/lib.rs", "#[cfg(all(test, unix))]\nuse a::run;\npub fn thing() {}\n"}}),
       "a/src/lib.rs", "b/src/lib.rs", false},
      {"rust: [dependencies], a module file declared under #[cfg(test)]",
       cargo("dependencies", {{"b/src/lib.rs", "pub fn thing() {}\n#[cfg(test)]\nmod tests;\n"}, {"b/src/tests.rs", "use a::run;\n"}}),
       "a/src/lib.rs", "b/src/tests.rs", false},
      {"rust: [dependencies], #[cfg(any(test, unix))] is not test code only",
       cargo("dependencies", {{"b/src/lib.rs", "#[cfg(any(test, unix))]\nuse a::run;\npub fn thing() {}\n"}}),
       "a/src/lib.rs", "b/src/lib.rs", true},
      {"gradle: testImplementation and src/test",
       {{"settings.gradle.kts", gradle_settings}, {"a/build.gradle.kts", gradle_a},
        {"a/src/main/kotlin/a/A.kt", kotlin_a}, {"b/build.gradle.kts", gradle_b},
        {"b/src/main/kotlin/b/B.kt", kotlin_b}, {"b/src/test/kotlin/b/BTest.kt", kotlin_b_test}},
       "a/src/main/kotlin/a/A.kt", "b/src/test/kotlin/b/BTest.kt", false},
      {"gradle: the same import in main code",
       {{"settings.gradle.kts", gradle_settings}, {"a/build.gradle.kts", gradle_a},
        {"a/src/main/kotlin/a/A.kt", kotlin_a}, {"b/build.gradle.kts", gradle_b_main},
        {"b/src/main/kotlin/b/B.kt", kotlin_b}, {"b/src/main/kotlin/b/BMain.kt", kotlin_b_test}},
       "a/src/main/kotlin/a/A.kt", "b/src/main/kotlin/b/BMain.kt", true},
      {"gradle: a jmh source set is compiled on its own",
       {{"settings.gradle.kts", gradle_settings}, {"a/build.gradle.kts", gradle_a},
        {"a/src/main/kotlin/a/A.kt", kotlin_a}, {"b/build.gradle.kts", "dependencies {\n    jmhImplementation(project(\":a\"))\n}\n"},
        {"b/src/main/kotlin/b/B.kt", kotlin_b}, {"b/src/jmh/kotlin/b/BBench.kt", kotlin_b_test}},
       "a/src/main/kotlin/a/A.kt", "b/src/jmh/kotlin/b/BBench.kt", false},
      {"gradle: a Java jmh source set in a Groovy build",
       {{"settings.gradle", "include ':a', ':b'\n"}, {"a/build.gradle", "dependencies { implementation project(':b') }\n"},
        {"a/src/main/java/a/A.java", "package a;\n\nimport b.B;\n\npublic class A {}\n"},
        {"b/build.gradle", "dependencies { jmhImplementation project(':a') }\n"},
        {"b/src/main/java/b/B.java", "package b;\n\npublic class B {}\n"},
        {"b/src/jmh/java/b/BBench.java", "package b;\n\nimport a.A;\n\npublic class BBench {}\n"}},
       "a/src/main/java/a/A.java", "b/src/jmh/java/b/BBench.java", false},
      {"gradle: a source directory the build adds to main",
       {{"settings.gradle", "include ':a', ':b'\n"}, {"a/build.gradle", "dependencies { implementation project(':b') }\n"},
        {"a/src/main/java/a/A.java", "package a;\n\nimport b.B;\n\npublic class A {}\n"},
        {"b/build.gradle", "sourceSets {\n  main {\n    java {\n      srcDir 'example/java'\n    }\n  }\n}\n"},
        {"b/src/main/java/b/B.java", "package b;\n\npublic class B {}\n"},
        {"b/example/java/b/Example.java", "package b;\n\nimport a.A;\n\npublic class Example {}\n"}},
       "a/src/main/java/a/A.java", "b/example/java/b/Example.java", true},
      {"maven: a test-scoped loop is a build cycle",
       {{"pom.xml", "<project>\n  <modules>\n    <module>a</module>\n    <module>b</module>\n  </modules>\n</project>\n"},
        {"a/pom.xml", pom("a", "b", "")}, {"a/src/main/java/a/A.java", "package a;\n\nimport b.B;\n\npublic class A {}\n"},
        {"b/pom.xml", pom("b", "a", "      <scope>test</scope>\n")},
        {"b/src/main/java/b/B.java", "package b;\n\npublic class B {}\n"},
        {"b/src/test/java/b/BTest.java", "package b;\n\nimport a.A;\n\npublic class BTest {}\n"}},
       "a/src/main/java/a/A.java", "b/src/test/java/b/BTest.java", true},
      {"go: an external test package",
       {{"go.mod", go_mod}, {"a/a.go", go_a + "\nconst A = 1\n"}, {"b/b.go", go_b},
        {"b/b_ext_test.go", go_b_test("b_test")}},
       "a/a.go", "b/b_ext_test.go", false},
      {"go: a test file of the package itself",
       {{"go.mod", go_mod}, {"a/a.go", go_a + "\nconst A = 1\n"}, {"b/b.go", go_b},
        {"b/b_int_test.go", go_b_test("b")}},
       "a/a.go", "b/b_int_test.go", true},
      {"dart: dev_dependencies and test/",
       {{"a/pubspec.yaml", dart_a}, {"a/lib/a.dart", "import 'package:b/b.dart';\n"},
        {"b/pubspec.yaml", dart_b_dev}, {"b/lib/b.dart", "class B {}\n"},
        {"b/test/b_test.dart", "import 'package:a/a.dart';\n"}},
       "a/lib/a.dart", "b/test/b_test.dart", false},
      // Dart test code is decided by the folder a file lies in, never by
      // the kind of dependency it imports.
      {"dart: a dev dependency imported outside test/",
       {{"a/pubspec.yaml", dart_a}, {"a/lib/a.dart", "import 'package:b/b.dart';\n"},
        {"b/pubspec.yaml", dart_b_dev}, {"b/lib/b.dart", "class B {}\n"},
        {"b/tool/check.dart", "import 'package:a/a.dart';\n"}},
       "a/lib/a.dart", "b/tool/check.dart", true},
      {"dart: a dev dependency imported from lib/",
       {{"a/pubspec.yaml", dart_a}, {"a/lib/a.dart", "import 'package:b/b.dart';\n"},
        {"b/pubspec.yaml", dart_b_dev}, {"b/lib/b.dart", "import 'package:a/a.dart';\n"}},
       "a/lib/a.dart", "b/lib/b.dart", true},
      {"dart: a dependency imported from example/",
       {{"a/pubspec.yaml", dart_a}, {"a/lib/a.dart", "import 'package:b/b.dart';\n"},
        {"b/pubspec.yaml", dart_b_dep}, {"b/lib/b.dart", "class B {}\n"},
        {"b/example/main.dart", "import 'package:a/a.dart';\n"}},
       "a/lib/a.dart", "b/example/main.dart", false},
      {"dart: a dependency imported from lib/",
       {{"a/pubspec.yaml", dart_a}, {"a/lib/a.dart", "import 'package:b/b.dart';\n"},
        {"b/pubspec.yaml", dart_b_dep}, {"b/lib/b.dart", "import 'package:a/a.dart';\n"}},
       "a/lib/a.dart", "b/lib/b.dart", true},
      {"javascript: a test file is compiled with everything else",
       {{"package.json", "{\"name\": \"w\", \"private\": true, \"workspaces\": [\"a\", \"b\"]}\n"},
        {"a/package.json", "{\"name\": \"a\"}\n"}, {"a/src/index.ts", "import { b } from 'b';\nexport const a = 1;\n"},
        {"b/package.json", "{\"name\": \"b\"}\n"}, {"b/src/index.ts", "export const b = 2;\n"},
        {"b/src/index.test.ts", "import { a } from 'a';\n"}},
       "a/src/index.ts", "b/src/index.test.ts", true},
  };
  support::log::Capture quiet;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Files are written in table order, and the scan gets no language, so detection picks the
    // build system from them.
    for (const auto& [path, text] : c.files) dir.write(path, text);
    AnalysisResult<ScanContext> scanned = scan::load_and_scan(dir.path(), std::nullopt, std::nullopt);
    ASSERT_TRUE(scanned.ok()) << scanned.error().display();
    const CirclesReport report = check_circles_scanned(*scanned);
    // Each case yields exactly one of the two: one circle or one test-only loop.
    EXPECT_EQ(report.circles.circles.size(), c.circle ? 1u : 0u) << ::testing::PrintToString(circle_texts(report.circles));
    EXPECT_EQ(report.circles.test_only_loops.size(), c.circle ? 0u : 1u);
    // A real circle makes the import close a cycle and be refused; a test-only loop leaves it
    // allowed.
    const AnalysisResult<preflight::ImportCheck> import =
        preflight::check_import_in(*scanned, dir.path(), std::nullopt, c.from, c.to);
    ASSERT_TRUE(import.ok()) << import.error().display();
    EXPECT_EQ(import->cycle.creates_cycle, c.circle);
    EXPECT_EQ(import->allowed, !c.circle);
    // would_create_cycle_in must give the same verdict as check_import_in for the same pair of
    // files.
    const AnalysisResult<preflight::CycleCheck> cycle = preflight::would_create_cycle_in(*scanned, dir.path(), c.from, c.to);
    ASSERT_TRUE(cycle.ok()) << cycle.error().display();
    EXPECT_EQ(cycle->verdict.creates_cycle, c.circle);
    // validate_scanned must report the same circles as check_circles_scanned.
    const ValidationReport validated = validate_scanned(*scanned, std::nullopt);
    EXPECT_EQ(validated.circles, report.circles);
    // Only test-only cases go on past this point.
    if (c.circle) continue;
    // The same import asked about at package level is main code, which the
    // test code's import does not stand for.
    const bool go = c.files.front().first == "go.mod";
    const AnalysisResult<preflight::CycleCheck> main_code =
        preflight::would_create_cycle_in(*scanned, dir.path(), go ? "w::b" : "b", go ? "w::a" : "a");
    ASSERT_TRUE(main_code.ok()) << main_code.error().display();
    // At package level the b → a import does close a cycle, and the markdown adds that it occurs
    // only in test code.
    EXPECT_TRUE(main_code->verdict.creates_cycle) << main_code->markdown;
    EXPECT_NE(main_code->markdown.find(" only in test code ("), std::string::npos) << main_code->markdown;
    // Only the Dart dev_dependencies case keeps its file directly under b/test/, which is queried
    // as the package b::test.
    if (std::string_view(c.to).starts_with("b/test/")) {
      // Asked from the test folder itself, the import is test code.
      const AnalysisResult<preflight::CycleCheck> from_tests =
          preflight::would_create_cycle_in(*scanned, dir.path(), "b::test", "a");
      ASSERT_TRUE(from_tests.ok()) << from_tests.error().display();
      EXPECT_FALSE(from_tests->verdict.creates_cycle) << from_tests->markdown;
    }
  }
}

TEST(ValidateScanned, SingleWorkspaceKindRootIsNotAGroup) {
  // A hand-built model whose single group, rust, holds block a with an import from a::x to a::y,
  // and a configuration with only a top-level layer A.
  ScanContext scanned{testkit::ModelBuilder().group("rust").imports("a::x", "a::y").block("a::y").build(),
                      config::ConfigFile{}};
  scanned.config->layers = {core::Layer{"A", std::nullopt, {{"a"}}}};
  const ValidationReport report = validate_scanned(scanned, std::nullopt);
  // The workspace is checked as a whole: the one import inside a is counted once and gives the
  // single violation "a > a".
  EXPECT_EQ(report.validation.dependencies_checked, 1U);
  EXPECT_THAT(violation_packages(report.validation), ElementsAre("a > a"));
}

}  // namespace
}  // namespace quillbarrow::analysis::validation
