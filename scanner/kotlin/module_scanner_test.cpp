/*
 * Exercises Kotlin module scanning with GoogleTest, mostly through scan_kotlin_workspace over
 * throwaway workspaces written into a TempDir. The topics are line counting, platform and outside
 * imports, warnings, block names and paths, module-directory discovery with and without a listing,
 * source-set layout, package ownership, and the compilers' binding rules. The last part checks
 * top_level_names, and then checks find_declarations against a tree-sitter query. It also checks a
 * head-only parse against a whole-text parse, on built-in sources and on an optional corpus. Each
 * check reduces what it compares to strings (outline, describe_all, described), so a mismatch
 * prints readable lines.
 */
#include "scanner/kotlin/module_scanner.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scanner/jvm/build.h"
#include "scanner/jvm/sources.h"
#include "scanner/jvm/sources_fixture.h"
#include "scanner/kotlin/kotlin_scanner.h"
#include "scanner/line_count.h"
#include "support/log.h"
#include "support/paths.h"
#include "testkit/blocks.h"
#include "testkit/corpus.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::kotlin::module_scanner {
namespace {

using core::BuildingBlock;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testkit::TempDir;

// Flattens the module's children into "name path loc" strings in nesting order, e.g. "shop
// only/shop 4".
std::vector<std::string> outline(const BuildingBlock& module) { return testkit::outline(module.children); }

TEST(KotlinFileLoc, CommentLinesCountUnlessTheyStartWithSlashes) {
  EXPECT_EQ(count_code_lines("package a\n\n// note\n/* one\n   two */\nfun f() {\n}\n", kCommentRules), 5u);
}

TEST(KotlinImports, PlatformPackagesAndExternals) {
  // Names declared with index 0 land on "core", the only module declared by then, as both
  // expectations show.
  jvm::PackageOwners owners;
  owners.declare("shop.core", "core");
  owners.declare_name("shop.core", "Repo", 0);
  owners.declare_name("androidx.core.view", "View", 0);
  // A declared outside coordinate, which only matters when the third context field asks for
  // outside references.
  const NameSet declared = {"acme:widgets"};
  const NameSet imports = {"kotlin.collections.List", "java.util.List", "javax.inject.Inject", "android.os.Bundle",
                           "androidx.core.view.View", "shop.core.Repo", "shop.misc.Tool",      "acme.widgets.Button"};
  // Without outside references, the four platform imports, the ownerless shop.misc.Tool and
  // acme.widgets.Button give nothing. androidx.core.view.View is no platform import because
  // "android." needs the dot.
  EXPECT_THAT(testkit::describe_all(convert_imports_to_dependencies(imports, {owners, declared, false, {}})),
              ElementsAre("core androidx::core::view::View View", "core shop::core::Repo Repo"));
  // With outside references switched on, Button shows as " - Button" (no module); shop.misc.Tool
  // still has no owner and is dropped.
  EXPECT_THAT(testkit::describe_all(convert_imports_to_dependencies(imports, {owners, declared, true, {}})),
              ElementsAre(" - Button", "core androidx::core::view::View View", "core shop::core::Repo Repo"));

  // A platform package a module of the workspace declares is that module's;
  // the platform keeps the rest, outside dependencies asked for or not.
  owners.declare("java.spy", "spy");
  // Index 1 is "spy", the second declared module.
  owners.declare_name("java.spy", "SpyAPI", 1);
  const NameSet with_spy = {"java.spy.SpyAPI", "java.util.List", "kotlin.io.println"};
  // Either setting gives only the spy reference; java.util.List and kotlin.io.println stay with
  // the platform.
  for (const bool external : {false, true}) {
    EXPECT_THAT(testkit::describe_all(convert_imports_to_dependencies(with_spy, {owners, declared, external, {}})),
                ElementsAre("spy java::spy::SpyAPI SpyAPI"));
  }
}

// Sources below a module that no source set the scan reads holds, and
// accessors no project gives, are told in one WARN line each; resources,
// another build's files and a project's properties are not.
TEST(KotlinModuleScanner, WhatTheScanCouldNotReadIsTold) {
  TempDir dir;
  dir.write("settings.gradle.kts", "include(\":app\", \":lib\")\n");
  // projects.lib names a project and gives no warning; projects.gone does. The property read on
  // the third line gives no warning either.
  dir.write("app/build.gradle.kts",
            "dependencies {\n  implementation(projects.lib)\n  implementation(projects.gone)\n}\n"
            "version = projects.lib.version\n");
  dir.write("app/src/main/kotlin/a/A.kt", "package a\nclass A\n");
  // app/common/src and app/jvm/src are no source sets, so their 2 and 1 files make up the counts
  // in the third warning.
  dir.write("app/common/src/b/B.kt", "package b\nclass B\n");
  dir.write("app/common/src/b/C.kt", "package b\nclass C\n");
  dir.write("app/jvm/src/D.kt", "package d\nclass D\n");
  // A file under resources must give no warning.
  dir.write("app/src/test/resources/R.kt", "package r\n");
  // fixture has a build file of its own, so its F.kt is another build's file and is not counted.
  dir.write("app/fixture/build.gradle.kts", "");
  dir.write("app/fixture/F.kt", "package f\n");
  dir.write("lib/build.gradle.kts", "");
  dir.write("lib/src/main/kotlin/L.kt", "package l\nclass L\n");
  support::log::Capture captured;
  const ScanResult result = scan_kotlin_workspace(dir.path(), {});
  ASSERT_TRUE(result.ok()) << result.error().message;
  // Exactly these three lines in this order; the first is matched only by a substring.
  EXPECT_THAT(captured.lines(),
              ElementsAre(::testing::HasSubstr("are not included by"),
                          " WARN 1 Gradle project accessors name no single project of the build, and what they declare "
                          "is left out: projects.gone (none)",
                          " WARN 3 Kotlin files below modules lie in no source set the scan could read: app/common/src "
                          "(2), app/jvm/src (1)"));
}

// A .kt and a .java file of one stem in one folder are two blocks, each
// path and name keeping its extension; a file alone keeps none.
TEST(KotlinModuleScanner, AKotlinAndAJavaFileOfOneStemKeepTheirExtensions) {
  TempDir dir;
  dir.write("settings.gradle.kts", "include(\":app\")\n");
  dir.write("app/build.gradle.kts", "plugins { kotlin(\"jvm\") }\n");
  dir.write("app/src/main/java/p/Strings.java", "package p;\npublic class Strings {}\n");
  // Strings.kt shares its stem with Strings.java, while Other.kt is alone, so only the Strings
  // pair keeps extensions.
  dir.write("app/src/main/java/p/Strings.kt", "package p\nfun pad() = 1\n");
  dir.write("app/src/main/java/p/Other.kt", "package p\nclass Other\n");
  const ScanResult result = scan_kotlin_workspace(dir.path(), {});
  ASSERT_TRUE(result.ok()) << result.error().message;
  std::vector<std::string> files;
  // front().children is the "p" Package block; its children are the File blocks.
  for (const BuildingBlock& file : result->front().children.front().children) files.push_back(file.name + " " + file.path);
  EXPECT_THAT(files, ElementsAre("Other app/src/main/java/p/Other", "Strings.java app/src/main/java/p/Strings.java",
                                 "Strings.kt app/src/main/java/p/Strings.kt"));
}

// The directories of the modules the scan is given, found from the
// workspace's listings where they answer as the walk five levels deep would,
// by that walk otherwise (from the disk alone, and where names are not
// plain): all give the same.
TEST(JvmModuleDirectories, ListingsGiveWhatTheWalkGives) {
  TempDir dir;
  // a/b/c/d/e lies five levels deep and is found; a/b/c/d/e/f lies one deeper and is not.
  // build/gen and .hidden are left out, lib counts through pom.xml, and notes has no build file.
  for (const char* file : {"build.gradle.kts", "app/build.gradle.kts", "a/b/c/d/e/build.gradle", "a/b/c/d/e/f/build.gradle",
                           "build/gen/build.gradle.kts", ".hidden/build.gradle", "lib/pom.xml", "notes/readme.md"}) {
    dir.write(file, "");
  }
  // Both links point at app, and each one is still found under its own key, "linked" and
  // "a/b/via".
  std::filesystem::create_directory_symlink(dir.path() / "app", dir.path() / "linked");
  std::filesystem::create_directory_symlink(dir.path() / "app", dir.path() / "a/b/via");
  auto is_module = [](const std::filesystem::path& directory, const support::TreeListing& listing) {
    return listing.exists(directory / "build.gradle.kts") || listing.exists(directory / "build.gradle") ||
           listing.exists(directory / "pom.xml");
  };
  // Makes a module block per asked directory, optionally walks the tree into a listing that skips
  // excluded directory names, and reports each found directory as "key at path relative to the
  // root"; an error gives an empty list.
  auto keys = [&](const std::vector<std::string>& directories, bool listed) {
    std::vector<BuildingBlock> modules;
    for (const std::string& directory : directories) {
      modules.push_back(jvm::module_block(dir.path() / directory, dir.path(), "root", core::Language::Kotlin));
    }
    ScanConfig config;
    if (listed) {
      config.listing = support::TreeListing::walk(
          dir.path(), [](std::string_view name) { return !contract::should_exclude_directory(name); });
    }
    const support::Result<jvm::ModuleDirectories> found_directories =
        jvm::find_module_directories(dir.path(), modules, is_module, config);
    std::vector<std::string> found;
    if (!found_directories.ok()) return found;
    for (const auto& [key, path] : *found_directories) {
      found.push_back(key + " at " + std::string(support::paths::relative_to(path.native(), dir.path().native()).value_or("?")));
    }
    return found;
  };
  // Also asks for "gone" (absent), "app/../lib" (not a plain name) and two odd names, none of
  // which has a build file yet.
  const std::vector<std::string> asked = {"",           "app",       "linked",    "a/b/c/d/e", "a/b/c/d/e/f", "a/b/via",
                                          "build/gen", ".hidden",   "lib",       "notes",     "gone",        "app/../lib",
                                          "odd\\name", "\xff"};
  // The root's key is "" and its relative path is empty, hence " at ". The list is in sorted key
  // order.
  const std::vector<std::string> expected = {" at ", "a/b/c/d/e at a/b/c/d/e", "a/b/via at a/b/via", "app at app",
                                             "lib at lib", "linked at linked"};
  EXPECT_EQ(keys(asked, false), expected);
  EXPECT_EQ(keys(asked, true), expected);
  // A name with "\\" or one that is not UTF-8 is keyed by its text.
  dir.write("odd\\name/build.gradle", "");
  dir.write("\xff/build.gradle", "");
  std::vector<std::string> with_odd = expected;
  with_odd.insert(with_odd.end(), {"odd/name at odd\\name", "\xef\xbf\xbd at \xff"});
  // Sorted so that the new entries sit where the key order puts them.
  std::sort(with_odd.begin(), with_odd.end());
  EXPECT_EQ(keys(asked, false), with_odd);
  EXPECT_EQ(keys(asked, true), with_odd);
}

TEST(KotlinModuleScanner, RootModuleSourcesAndTestDirectories) {
  TempDir dir;
  dir.write("settings.gradle.kts", "rootProject.name = \"demo\"\ninclude(\":only\")\n");
  dir.write("build.gradle.kts", "");
  dir.write("src/main/kotlin/shop/ui/Main.kt", "package shop.ui\n\nfun main() {}\n");
  // No package, so the file goes below a "default" Package block.
  dir.write("src/main/kotlin/Loose.kt", "fun loose() {}\n");
  // Only "src": the test roots below it are scanned once, as tests.
  dir.write("only/build.gradle.kts", "");
  // only/src has no main directory, so src is the root; the test and androidTest roots below it
  // must not also count as main code.
  dir.write("only/src/shop/App.kt", "package shop\nclass App\n");
  dir.write("only/src/test/kotlin/shop/AppTest.kt", "package shop\nclass AppTest\n");
  dir.write("only/src/androidTest/java/shop/UiTest.kt", "package shop\nclass UiTest\n");
  // A "build" directory inside a source root is scanned like any other.
  dir.write("only/src/shop/build/Version.kt", "package shop.build\nclass Version\n");

  const ScanResult result = scan_kotlin_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(result.ok()) << result.error().message;
  // The included module comes first and the root module last.
  ASSERT_EQ(result->size(), 2u);
  // The package count is 4, from App's 2 lines plus Version's 2.
  EXPECT_THAT(outline((*result)[0]),
              ElementsAre("shop only/shop 4", "App only/src/shop/App 2", "build only/shop/build 2",
                          "Version only/src/shop/build/Version 2", "test only/test 2", "shop only/shop 2",
                          "AppTest only/src/test/kotlin/shop/AppTest 2", "androidTest only/androidTest 2",
                          "shop only/shop 2", "UiTest only/src/androidTest/java/shop/UiTest 2"));
  // The root module, named by rootProject.name; its paths get no leading "/",
  // and a file's is where it lies.
  EXPECT_EQ((*result)[1].name, "demo");
  EXPECT_THAT(outline((*result)[1]), ElementsAre("default default 1", "Loose src/main/kotlin/Loose 1", "shop shop 2",
                                                 "ui shop/ui 2", "Main src/main/kotlin/shop/ui/Main 2"));
  // 3 = Loose's 1 line plus Main's 2; the blank line in Main.kt is not counted.
  EXPECT_EQ((*result)[1].loc, 3u);
}

// Every src/{set}/kotlin and src/{set}/java of a Gradle module is scanned:
// Multiplatform sets and Android flavours are main code, sets named like
// tests are test code (below "test", instrumented ones below
// "androidTest") and take packages only after every module's main code;
// each file's block lies where the file does.
TEST(KotlinModuleScanner, EverySourceSetOfAGradleModule) {
  TempDir dir;
  dir.write("settings.gradle.kts", "include(\":net\", \":app\", \":mock\")\n");
  for (const char* module : {"net", "app", "mock"}) dir.write(std::string(module) + "/build.gradle.kts", "");
  auto source = [&](const std::string& file, std::string_view package, std::string_view imports = "") {
    // The file name without ".kt": for ".../Client.kt" the length is 9 - 3 = 6, which gives
    // "Client".
    const std::string stem = file.substr(file.rfind('/') + 1, file.size() - file.rfind('/') - 4);
    dir.write(file, "package " + std::string(package) + "\n" + std::string(imports) + "class " + stem + "\n");
  };
  source("net/src/commonMain/kotlin/net/Client.kt", "net");
  source("net/src/jvmMain/kotlin/net/Jvm.kt", "net");
  // A test written in the package of a module listed later.
  source("net/src/jvmTest/kotlin/mock/ClientTest.kt", "mock", "import mock.Server\n");
  source("app/src/main/java/app/Main.kt", "app", "import mock.Server\n");
  source("app/src/main/kotlin/app/Screen.kt", "app");
  // Flavour sets such as demo and prod count as main code.
  source("app/src/demo/kotlin/app/Demo.kt", "app");
  source("app/src/prod/kotlin/app/Prod.kt", "app");
  source("app/src/testDemo/kotlin/app/DemoTest.kt", "app");
  // testFixtures counts as test code, as testDemo does.
  source("app/src/testFixtures/kotlin/app/Fixture.kt", "app");
  source("app/src/androidTest/kotlin/app/UiTest.kt", "app");
  // A hidden source-set directory is not scanned; Hidden appears in neither expectation.
  source("app/src/.hidden/kotlin/app/Hidden.kt", "app");
  source("mock/src/main/kotlin/mock/Server.kt", "mock");

  struct Case {
    bool include_tests;
    std::vector<std::string> net;
    std::vector<std::string> app;
  };
  // app's 9 is Demo 2 + Screen 2 + Main 3 + Prod 2; Main has 3 lines because of its import line.
  const Case cases[] = {
      {true,
       {"net net/net 4", "Client net/src/commonMain/kotlin/net/Client 2", "Jvm net/src/jvmMain/kotlin/net/Jvm 2",
        "test net/test 3", "mock net/mock 3", "ClientTest net/src/jvmTest/kotlin/mock/ClientTest 3"},
       {"app app/app 9", "Demo app/src/demo/kotlin/app/Demo 2", "Screen app/src/main/kotlin/app/Screen 2",
        "Main app/src/main/java/app/Main 3", "Prod app/src/prod/kotlin/app/Prod 2", "test app/test 4",
        "app app/app 4", "DemoTest app/src/testDemo/kotlin/app/DemoTest 2",
        "Fixture app/src/testFixtures/kotlin/app/Fixture 2", "androidTest app/androidTest 2", "app app/app 2",
        "UiTest app/src/androidTest/kotlin/app/UiTest 2"}},
      {false,
       {"net net/net 4", "Client net/src/commonMain/kotlin/net/Client 2", "Jvm net/src/jvmMain/kotlin/net/Jvm 2"},
       {"app app/app 9", "Demo app/src/demo/kotlin/app/Demo 2", "Screen app/src/main/kotlin/app/Screen 2",
        "Main app/src/main/java/app/Main 3", "Prod app/src/prod/kotlin/app/Prod 2"}},
  };
  for (const Case& c : cases) {
    ScanConfig config;
    config.include_tests = c.include_tests;
    const ScanResult result = scan_kotlin_workspace(dir.path(), config);
    ASSERT_TRUE(result.ok()) << result.error().message;
    ASSERT_EQ(result->size(), 3u);
    EXPECT_THAT(outline((*result)[0]), ::testing::ElementsAreArray(c.net)) << c.include_tests;
    EXPECT_THAT(outline((*result)[1]), ::testing::ElementsAreArray(c.app)) << c.include_tests;
    // mock's own package stays mock's, the test in net notwithstanding.
    const BuildingBlock* main = testkit::find_block((*result)[1].children, "app/src/main/java/app/Main");
    ASSERT_NE(main, nullptr);
    EXPECT_THAT(testkit::describe_all(main->dependencies),
                ElementsAre("mock mock::Server Server @app/src/main/java/app/Main.kt:2 import mock.Server"));
  }
}

TEST(KotlinModuleScanner, FileNamedLikeASubpackageKeepsItsBlock) {
  TempDir dir;
  dir.write("build.gradle.kts", "");
  dir.write("src/main/kotlin/shop/util.kt", "package shop\n\nfun helper() {}\n");
  dir.write("src/main/kotlin/shop/util/Strings.kt", "package shop.util\nobject Strings\n");
  const ScanResult result = scan_kotlin_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_THAT(outline(result->front()),
              ElementsAre("shop shop 4", "util src/main/kotlin/shop/util 2", "util shop/util 2",
                                                     "Strings src/main/kotlin/shop/util/Strings 2"));
  // The File "util" comes before the Package "util" and keeps its kind, even though both share a
  // name and a parent.
  EXPECT_EQ(result->front().children[0].children[0].kind, core::BuildingBlockKind::File);
}

TEST(KotlinModuleScanner, EveryDeclaredPackageHasItsOwner) {
  TempDir dir;
  jvm::fixture::write_owner_workspace(dir, {"settings.gradle.kts", "include(\":app\", \":core\", \":lib\")",
                                            "build.gradle.kts", "src/main/kotlin", "src/test/kotlin", ".kt", ""});
  const ScanResult result = scan_kotlin_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(result.ok()) << result.error().message;
  const BuildingBlock* uses = testkit::find_block((*result)[1].children, "core/src/main/kotlin/com/acme/model/Uses");
  ASSERT_NE(uses, nullptr);
  testkit::expect_import_cases(jvm::fixture::without_locations(*uses), jvm::fixture::kOwnerCases);
  // Only two references, so no case of the fixture adds one beyond those it lists.
  EXPECT_EQ(uses->dependencies.size(), 2u);
  EXPECT_THAT(testkit::describe_all((*result)[1].dependencies), ElementsAre("app - app", "lib - lib"));
}

// Where modules share a package, or an import names a class no source
// declares, the owner is the importing module, else one it depends on, else
// one whose namespace is the package; and a module's own classes make no
// edge to the other module sharing its package.
TEST(KotlinModuleScanner, SharedAndGeneratedPackagesBelongToTheNearestModule) {
  TempDir dir;
  jvm::fixture::write_split_workspace(
      dir, {"settings.gradle.kts", "", "build.gradle.kts", "src/main/kotlin", "src/test/kotlin", ".kt", ""});
  const ScanResult result = scan_kotlin_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(result.ok()) << result.error().message;
  for (const jvm::fixture::SplitCase& c : jvm::fixture::kSplitCases) {
    // Modules are looked up by name, since the fixture's case list does not follow module order.
    const auto module = std::find_if(result->begin(), result->end(), [&](const BuildingBlock& m) { return m.name == c.module; });
    ASSERT_NE(module, result->end()) << c.module;
    const BuildingBlock* file = testkit::find_block(module->children, std::string(c.module) + "/src/main/kotlin/" + std::string(c.file));
    ASSERT_NE(file, nullptr) << c.file;
    testkit::expect_import_cases(jvm::fixture::without_locations(*file), std::span(&c.expected, 1));
  }
  EXPECT_THAT(testkit::describe_all((*result)[1].dependencies), IsEmpty());  // event
  // user: the accessor it declares, and the module its code uses
  EXPECT_THAT(testkit::describe_all((*result)[5].dependencies), ElementsAre("mid-tier - mid-tier", "dual - dual"));
}

// Small Gradle builds, each with one file whose references show a rule of
// how javac and kotlinc bind names: the file's references as
// testkit::describe gives them, in order.
TEST(KotlinModuleScanner, NamesAsTheCompilersBindThem) {
  struct File {
    std::string_view path;
    std::string_view text;
  };
  struct Case {
    std::string_view rule;
    std::vector<File> files;
    std::string_view module;
    std::string_view block;
    std::vector<std::string> references;
  };
  const std::string settings = "include(\":app\", \":lib\", \":core\")\n";
  const std::string app_uses_lib = "dependencies {\n    implementation(project(\":lib\"))\n}\n";
  // Wraps the same includes in a pluginManagement block that includes the build-logic build.
  const std::string with_plugin_build = "pluginManagement {\n    includeBuild(\"build-logic\")\n}\n" + settings;
  // Each case gives a rule, its files, the module and block to inspect, and the exact references
  // in order; an empty list means none.
  const Case cases[] = {
      {"a Java class of a Kotlin module: both languages in one module, references both ways",
       {{"app/build.gradle.kts", ""},
        {"app/src/main/kotlin/com/a/X.kt", "package com.a\n\nimport com.b.J\n\nclass X(val j: J)\n"},
        {"app/src/main/java/com/b/J.java", "package com.b;\n\nimport com.a.X;\n\npublic class J { X x; }\n"}},
       "app",
       "app/src/main/java/com/b/J",
       {"app com::a::X X @app/src/main/java/com/b/J.java:3 import com.a.X;"}},
      {"a Kotlin file imports the Java class of its own module",
       {{"app/build.gradle.kts", ""},
        {"app/src/main/kotlin/com/a/X.kt", "package com.a\n\nimport com.b.J\n\nclass X(val j: J)\n"},
        {"app/src/main/java/com/b/J.java", "package com.b;\n\npublic class J {}\n"}},
       "app",
       "app/src/main/kotlin/com/a/X",
       {"app com::b::J J @app/src/main/kotlin/com/a/X.kt:3 import com.b.J"}},
      {"same-package names of another module in sight, Kotlin: no import needed",
       {{"app/build.gradle.kts", app_uses_lib},
        {"lib/build.gradle.kts", ""},
        {"lib/src/main/kotlin/p/Helper.kt", "package p\n\nclass Helper\n\nfun helperFun() = 1\n"},
        {"app/src/main/kotlin/p/Use.kt",
         "package p\n\n// Helper in a comment\nval s = \"Helper\"\nval x = other.Helper\nfun use() = helperFun()\n"
         "val h = Helper()\n"}},
       "app",
       "app/src/main/kotlin/p/Use",
       {"lib p::Helper Helper @app/src/main/kotlin/p/Use.kt:7 val h = Helper()",
        "lib p::helperFun helperFun @app/src/main/kotlin/p/Use.kt:6 fun use() = helperFun()"}},
      {"same-package names of another module in sight, Java",
       {{"app/build.gradle.kts", app_uses_lib},
        {"lib/build.gradle.kts", ""},
        {"lib/src/main/java/p/Helper.java", "package p;\n\npublic class Helper {}\n"},
        {"app/src/main/java/p/Use.java", "package p;\n\nclass Use {\n  /* Helper */ Helper h;\n}\n"}},
       "app",
       "app/src/main/java/p/Use",
       {"lib p::Helper Helper @app/src/main/java/p/Use.java:4 /* Helper */ Helper h;"}},
      {"a convention plugin's dependency puts its module in sight: same-package names",
       {{"settings.gradle.kts", with_plugin_build},
        {"build-logic/convention/src/main/kotlin/my.feature.gradle.kts",
         "dependencies {\n    \"implementation\"(project(\":lib\"))\n}\n"},
        {"app/build.gradle.kts",
         "plugins {\n    id(\"my.feature\")\n}\ndependencies {\n    implementation(project(\":core\"))\n}\n"},
        {"lib/build.gradle.kts", ""},
        {"core/build.gradle.kts", ""},
        {"lib/src/main/kotlin/p/Helper.kt", "package p\n\nclass Helper\n"},
        {"app/src/main/kotlin/p/Use.kt", "package p\n\nval h = Helper()\n"}},
       "app",
       "app/src/main/kotlin/p/Use",
       {"lib p::Helper Helper @app/src/main/kotlin/p/Use.kt:3 val h = Helper()"}},
      {"a plugin class registered under a catalog alias: its dependency is main code's, not test code's alone",
       {{"settings.gradle.kts", with_plugin_build},
        {"gradle/libs.versions.toml", "[plugins]\nmy-feature = { id = \"my.feature\" }\n"},
        {"build-logic/convention/build.gradle.kts",
         "gradlePlugin {\n    plugins {\n        register(\"feature\") {\n"
         "            id = libs.plugins.my.feature.get().pluginId\n"
         "            implementationClass = \"FeatureConventionPlugin\"\n        }\n    }\n}\n"},
        {"build-logic/convention/src/main/kotlin/FeatureConventionPlugin.kt",
         "class FeatureConventionPlugin : Plugin<Project> {\n    override fun apply(target: Project) {\n"
         "        with(target) {\n            dependencies {\n"
         "                add(\"implementation\", project(\":core\"))\n            }\n        }\n    }\n}\n"},
        {"app/build.gradle.kts",
         "plugins {\n    alias(libs.plugins.my.feature)\n}\ndependencies {\n"
         "    testImplementation(project(\":lib\"))\n}\n"},
        {"lib/build.gradle.kts", "dependencies {\n    implementation(project(\":core\"))\n}\n"},
        {"core/build.gradle.kts", ""},
        {"core/src/main/kotlin/c/Api.kt", "package c\n\nclass Api\n"},
        {"app/src/main/kotlin/a/Use.kt", "package a\n\nimport c.Api\n"}},
       "app",
       "app/src/main/kotlin/a/Use",
       {"core c::Api Api @app/src/main/kotlin/a/Use.kt:3 import c.Api"}},
      {"same-package names of a module out of sight make no reference",
       {{"app/build.gradle.kts", "dependencies {\n    implementation(project(\":core\"))\n}\n"},
        {"lib/build.gradle.kts", ""},
        {"core/build.gradle.kts", ""},
        {"lib/src/main/kotlin/p/Helper.kt", "package p\n\nclass Helper\n"},
        {"app/src/main/kotlin/p/Use.kt", "package p\n\nval h = Helper()\n"}},
       "app",
       "app/src/main/kotlin/p/Use",
       {}},
      {"a backtick-escaped segment is the name without backticks",
       {{"app/build.gradle.kts", app_uses_lib},
        {"lib/build.gradle.kts", ""},
        {"core/build.gradle.kts", ""},
        {"core/src/main/kotlin/com/w/Other.kt", "package com.w\n\nclass Other\n"},
        {"lib/src/main/kotlin/com/w/internal/JvmField.kt", "package com.w.`internal`\n\nclass JvmField\n"},
        {"app/src/main/kotlin/com/w/Use.kt", "package com.w\n\nimport com.w.`internal`.JvmField\n"}},
       "app",
       "app/src/main/kotlin/com/w/Use",
       {"lib com::w::internal::JvmField JvmField @app/src/main/kotlin/com/w/Use.kt:3 import "
        "com.w.`internal`.JvmField"}},
      {"an outside library's package a workspace module extends: only its declared names are owned",
       {{"app/build.gradle.kts", "dependencies {\n    implementation(project(\":core\"))\n}\n"},
        {"core/build.gradle.kts", ""},
        {"core/src/main/kotlin/assertk/assertions/Extra.kt", "package assertk.assertions\n\nfun isExtra() = 1\n"},
        {"app/src/main/kotlin/a/Use.kt",
         "package a\n\nimport assertk.assertions.isEqualTo\nimport assertk.assertions.isExtra\nimport assertk.assertThat\n"}},
       "app",
       "app/src/main/kotlin/a/Use",
       {"core assertk::assertions::isExtra isExtra @app/src/main/kotlin/a/Use.kt:4 import assertk.assertions.isExtra"}},
      {"another module's test code owns nothing of main code",
       {{"app/build.gradle.kts", "dependencies {\n    implementation(project(\":core\"))\n}\n"},
        {"core/build.gradle.kts", ""},
        {"core/src/test/java/com/n/TestUtils.java", "package com.n;\n\npublic class TestUtils {}\n"},
        {"app/src/main/java/com/n/grpc/Use.java",
         "package com.n.grpc;\n\nimport com.n.proto.Model;\nimport com.n.TestUtils;\n"}},
       "app",
       "app/src/main/java/com/n/grpc/Use",
       {}},
      {"R by Android namespace, whatever package files declare",
       {{"app/build.gradle.kts",
         "dependencies {\n    implementation(project(\":lib\"))\n    implementation(project(\":core\"))\n}\n"},
        {"lib/build.gradle.kts", ""},
        {"lib/src/main/kotlin/com/i/common/android/Util.kt", "package com.i.common.android\n\nclass Util\n"},
        {"core/build.gradle.kts", "android {\n    namespace = \"com.i.common.android\"\n}\n"},
        {"app/src/main/kotlin/a/Use.kt", "package a\n\nimport com.i.common.android.R\n"}},
       "app",
       "app/src/main/kotlin/a/Use",
       {"core com::i::common::android::R R @app/src/main/kotlin/a/Use.kt:3 import com.i.common.android.R"}},
      {"a class only test fixtures declare: the module whose fixtures the tests use",
       {{"app/build.gradle.kts",
         "dependencies {\n    implementation(project(\":core\"))\n    "
         "testImplementation(testFixtures(project(\":lib\")))\n}\n"},
        {"lib/build.gradle.kts", ""},
        {"lib/src/testFixtures/kotlin/com/f/Fixture.kt", "package com.f\n\nclass Fixture\n"},
        {"core/build.gradle.kts", ""},
        {"core/src/main/kotlin/com/f/Other.kt", "package com.f\n\nclass Other\n"},
        {"app/src/test/kotlin/a/UseTest.kt", "package a\n\nimport com.f.Fixture\n"}},
       "app",
       "app/src/test/kotlin/a/UseTest",
       {"lib com::f::Fixture Fixture @app/src/test/kotlin/a/UseTest.kt:3 import com.f.Fixture"}},
      {"two imports of one class are two references, and a function import names its function",
       {{"app/build.gradle.kts", app_uses_lib},
        {"lib/build.gradle.kts", ""},
        {"lib/src/main/java/com/x/C.java", "package com.x;\n\npublic class C { public static void m() {} }\n"},
        {"lib/src/main/kotlin/com/x/Top.kt", "package com.x\n\nfun top() = 1\n"},
        {"app/src/main/java/a/Use.java",
         "package a;\n\nimport static com.x.C.m;\nimport com.x.C;\nimport com.x.TopKt;\n"},
        {"app/src/main/kotlin/a/More.kt", "package a\n\nimport com.x.top\n"}},
       "app",
       "app/src/main/java/a/Use",
       {"lib com::x::C C @app/src/main/java/a/Use.java:4 import com.x.C;",
        "lib com::x::C::m m @app/src/main/java/a/Use.java:3 import static com.x.C.m;",
        "lib com::x::TopKt TopKt @app/src/main/java/a/Use.java:5 import com.x.TopKt;"}},
      {"a Kotlin function import carries its name",
       {{"app/build.gradle.kts", app_uses_lib},
        {"lib/build.gradle.kts", ""},
        {"lib/src/main/kotlin/com/x/Top.kt", "package com.x\n\nfun top() = 1\n"},
        {"app/src/main/kotlin/a/More.kt", "package a\n\nimport com.x.top\n"}},
       "app",
       "app/src/main/kotlin/a/More",
       {"lib com::x::top top @app/src/main/kotlin/a/More.kt:3 import com.x.top"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // Written before the case's files, so a case that lists settings.gradle.kts replaces these
    // includes.
    dir.write("settings.gradle.kts", settings);
    for (const File& file : c.files) dir.write(file.path, file.text);
    const ScanResult result = scan_kotlin_workspace(dir.path(), ScanConfig{});
    ASSERT_TRUE(result.ok()) << c.rule << ": " << result.error().message;
    const auto module =
        std::find_if(result->begin(), result->end(), [&](const BuildingBlock& m) { return m.name == c.module; });
    ASSERT_NE(module, result->end()) << c.rule;
    const BuildingBlock* file = testkit::find_block(module->children, std::string(c.block));
    ASSERT_NE(file, nullptr) << c.rule;
    // Compared as a whole vector, so count and order both matter.
    EXPECT_EQ(testkit::describe_all(file->dependencies), c.references) << c.rule;
  }
}

TEST(KotlinTopLevelNames, DeclarationsOutsideBodiesStringsAndComments) {
  const std::string_view source = R"kt(package a.b
import x.y.Z
@file:JvmName("Names")
data class Point(val x: Int, val y: Int) { fun inside() {} }
sealed interface Shape
fun interface Action { fun run() }
object Registry { val hidden = 1 }
typealias Handler = (String) -> Unit
fun <T> List<T>.second(): T = this[1]
val String.shouted: String get() = uppercase()
private const val LIMIT = 3
var `odd name` = 0
internal fun top(block: () -> Unit = { val notTop = 2 }) {}
val anonymous = object : Runnable { override fun run() {} }
val kind = Point::class
/* class Commented /* nested */ fun stillComment() */
val text = "class InString ${ "fun inTemplate" + "}" } \" val escaped"
val raw = """
  class InRaw ${ listOf("}") }
"""
val ch = '"'
// fun lineComment()
enum class Colour { RED; fun unused() {} }
expect fun platform(): String
class Helper private constructor() { companion object }
lateinit var context: String
    private set
fun String.afterPrivateConstructor() = this
object AfterPrivateSetter
private @Suppress("x") inline fun hidden() {}
)kt";
  // A private declaration is its file's alone. A line of unclosed "<"
  // (comparisons, or hostile input) hides nothing after it.
  EXPECT_THAT(top_level_names(std::string(200000, '<') + "\nclass After"), ElementsAre("After"));
  // Sorted by bytes, so upper-case names come first. LIMIT and hidden are private and left out;
  // names inside bodies, strings, templates, raw strings and comments are absent. `odd name` loses
  // its backticks.
  EXPECT_THAT(top_level_names(source),
              ElementsAre("Action", "AfterPrivateSetter", "Colour", "Handler", "Helper", "Point", "Registry", "Shape",
                          "afterPrivateConstructor", "anonymous", "ch", "context", "kind", "odd name", "platform",
                          "raw", "second", "shouted", "text", "top"));
}

// The declarations of a tree as the query search over the stretch of its
// top-level declarations gives them: what the walk must give, match for
// match.
std::vector<syntax::Match> by_query(const syntax::Tree& tree) {
  // Pattern 0 captures the package name and pattern 1 the import path, the same numbering that
  // find_declarations gives.
  static const syntax::Query query(syntax::Grammar::Kotlin,
                                   "(package_header (qualified_identifier) @package_name)\n"
                                   "(import (qualified_identifier) @import_path)");
  // Bounds the search to the stretch from the first header or import node to the end of the last
  // one.
  const std::vector<TSNode> nodes = syntax::top_level_nodes(tree.root(), {"package_header", "import"});
  // A tree without any header or import gives no matches.
  if (nodes.empty()) return {};
  return query.matches(tree, tree.root(),
                       syntax::Query::Bounds{9, ts_node_start_byte(nodes.front()), ts_node_end_byte(nodes.back())});
}

// One "pattern start-end type" string per capture, so the comparison covers pattern index, byte
// span and node type.
std::vector<std::string> described(const std::vector<syntax::Match>& matches) {
  std::vector<std::string> out;
  for (const syntax::Match& match : matches) {
    for (const syntax::Capture& capture : match.captures) {
      out.push_back(fmt::format("{} {}-{} {}", match.pattern, ts_node_start_byte(capture.node),
                                ts_node_end_byte(capture.node), ts_node_type(capture.node)));
    }
  }
  return out;
}

// "package: import import ...", in the order the declarations hold them.
std::string described(const jvm::Declarations& declarations) {
  std::string out = declarations.package + ":";
  for (const std::string& import : declarations.imports) out += " " + import;
  return out;
}

// Differences between the walk and the query on one source, none when they
// agree.
std::vector<std::string> differences(std::string_view source) {
  const syntax::Tree tree = syntax::parse(syntax::Grammar::Kotlin, source);
  const std::vector<syntax::Match> expected = by_query(tree);
  const std::vector<syntax::Match> found = find_declarations(tree);
  std::vector<std::string> out;
  if (described(found) != described(expected)) {
    out.push_back("matches: " + ::testing::PrintToString(described(found)) + " instead of " +
                  ::testing::PrintToString(described(expected)));
  }
  const std::string taken = described(extract_declarations(tree));
  const std::string wanted = described(jvm::take_declarations(expected, tree));
  if (taken != wanted) out.push_back("declarations: " + taken + " instead of " + wanted);
  return out;
}

// The walk finds what the query finds: headers and imports in any order,
// inside broken code and error nodes at and beyond the depth bound,
// declarations before and after the first and last top-level ones.
TEST(KotlinDeclarations, WalkGivesWhatTheQueryGives) {
  std::string nested;
  // Fourteen unclosed function bodies, each holding an import, to place imports at and beyond the
  // walk's depth bound.
  for (int depth = 0; depth < 14; ++depth) nested += "fun f" + std::to_string(depth) + "() { import n" + std::to_string(depth) + ".X\n";
  // Covers broken headers, repeated and misplaced package lines, escaped segments, declarations
  // only in comments, and the empty source.
  const std::string sources[] = {
      "package a.b\n\nimport c.d.E\nimport f.*\nimport g.H as I\n\nclass J\n",
      "import c.d.E\nclass J\n",
      "@file:JvmName(\"X\")\npackage a.b\nimport c.D\n",
      "#!/usr/bin/env kotlin\npackage a\nimport b.C\n",
      "package a /* x */ .b\nimport c\n  .d\n",
      "package a\npackage b\nimport c.D\n",
      "import c.D\npackage a\nimport e.F\n",
      "package a\nimport b.C\nfun f( {\nimport z.W\n",
      "package a\nimport b.C\nclass X { import in.Body }\nimport c.D\n",
      "package a\nimport b.C\n) }\nimport c.D\n" + nested,
      "package a\nimport b.C\n" + nested + "import c.D\n",
      "package a\nimport\nimport .b\nimport c.\n",
      "package\nimport b.C\n",
      "class A\nimport late.B\n",
      "package a\n\nimport b.C\n\n" + std::string(2'000, '[') + "\n",
      "package a.`when`.b\nimport c.`in`.D\n",
      "// package x\n/* import y.Z */\n",
      "",
  };
  for (const std::string& source : sources) EXPECT_THAT(differences(source), ::testing::IsEmpty()) << source;
}

// The same over every .kt and .kts file below the directory QB_KOTLIN_CORPUS
// names, when it is set.
TEST(KotlinDeclarations, WalkGivesWhatTheQueryGivesOnACorpus) {
  // Runs over the corpus only when QB_KOTLIN_CORPUS is set.
  testkit::expect_no_differences_on_corpus("QB_KOTLIN_CORPUS", {"kt", "kts"}, differences);
}

// What the head of a source declares against what the whole text declares,
// none when they agree.
std::vector<std::string> head_differences(std::string_view source) {
  // Both parses use the same time limit; when both give up, the two "(given up)" strings agree and
  // no difference is reported.
  const std::optional<jvm::Declarations> whole = parse_file(source, "Whole.kt", kParseTimeLimit, true);
  const std::optional<jvm::Declarations> head = parse_file(source, "Head.kt", kParseTimeLimit, false);
  const std::string wanted = whole ? described(*whole) : "(given up)";
  const std::string got = head ? described(*head) : "(given up)";
  if (got == wanted) return {};
  return {"head: " + got + " instead of " + wanted};
}

// Only the head of a source up to its last declaration keyword is parsed,
// and it declares what the whole text declares: with keywords inside names,
// strings and comments further on, with broken code before and after the
// last declaration, and with texts ending where the grammar's scanner once
// read on past the end ("@A" as the last line).
TEST(KotlinDeclarations, TheHeadDeclaresWhatTheWholeTextDeclares) {
  std::string body;
  // Sixty one-line functions, which give each source a long tail after its declarations.
  for (int i = 0; i < 60; ++i) body += "    fun f" + std::to_string(i) + "() = listOf(1, 2, " + std::to_string(i) + ")\n";
  const std::string sources[] = {
      "package a.b\n\nimport c.d.E\nimport f.*\n\nclass J {\n" + body + "}\n",
      "package a\nimport b.C\nclass X {\n" + body + "    val n = context.packageName\n}\n",
      "package a\nimport b.C\nclass X {\n" + body + "    val s = \"import late.D\"\n}\n" + body,
      "package a\nimport b.C\n/* import in.Comment */\nclass X {\n" + body + "}\n// import z.Z\n",
      "package a\nimport b.C\nfun f( {\n" + body + "import z.W\n" + body,
      "package a\nimport b.C\nclass X {\n" + body + "}\nimport late.D\n" + body,
      "@file:JvmName(\"X\")\npackage a\nimport b.C\n\n@OptIn(X::class)\nclass T {\n    @get:Rule\n    val r = R()\n\n    @Test\n" +
          body + "}\n",
      "package a\nimport b.C\nval a = 1\n@A",
      "package a\nimport b.C\nval a = 1\n@A(x",
      "val a = 1\n@A",
      "class A {\n" + body + "}\n",
      "package a\nimport b.C\n" + std::string(2'000, '[') + "\n" + body,
      "",
  };
  for (const std::string& source : sources) EXPECT_THAT(head_differences(source), ::testing::IsEmpty()) << source;
}

TEST(KotlinDeclarations, TheHeadDeclaresWhatTheWholeTextDeclaresOnACorpus) {
  // Only .kt files are checked here, unlike the walk test's corpus, which also reads .kts.
  testkit::expect_no_differences_on_corpus("QB_KOTLIN_CORPUS", {"kt"}, head_differences);
}

}  // namespace
}  // namespace quillbarrow::scanner::kotlin::module_scanner
