#include "scanner/kotlin/kotlin_scanner.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log.h"
#include "testkit/blocks.h"
#include "testkit/golden.h"
#include "testkit/temp_dir.h"

#include "scanner/contract.h"

namespace quillbarrow::scanner::kotlin {
namespace {

using core::BuildingBlock;
using core::BuildingBlockKind;
using ::testing::ElementsAre;
using testkit::find_block_of_kind;
using testkit::describe_all;

// Modules ui and core of a Gradle build: ui's main file imports core (once
// through a wildcard), a platform and an outside package, and ui has a test
// source.
TEST(KotlinScanner, GoldenWorkspaceScansToTheCheckedInDocument) {
  const std::filesystem::path root = testkit::source_path("scanner/kotlin/testdata/golden");
  support::log::Capture log;
  const std::vector<BuildingBlock> blocks = testkit::expect_stable_golden_scan(
      [&] { return KotlinScanner().scan_workspace(root, ScanConfig{}); }, "scanner/kotlin/testdata/golden-scan.json");
  EXPECT_THAT(log.lines(), ::testing::IsEmpty());

  // The points the document is there to show.
  ASSERT_EQ(blocks.size(), 2u);
  const BuildingBlock& ui = blocks.front();
  EXPECT_THAT(
      describe_all(ui.dependencies),
      ElementsAre("org.jetbrains.kotlinx:kotlinx-coroutines-core - org.jetbrains.kotlinx:kotlinx-coroutines-core",
                  "core - core"));
  EXPECT_NE(find_block_of_kind(ui.children, "ui/shop", BuildingBlockKind::Package), nullptr);
  EXPECT_NE(find_block_of_kind(ui.children, "ui/shop/ui", BuildingBlockKind::Package), nullptr);
  const BuildingBlock* main = find_block_of_kind(ui.children, "ui/src/main/kotlin/shop/ui/Main", BuildingBlockKind::File);
  ASSERT_NE(main, nullptr);
  EXPECT_THAT(describe_all(main->dependencies),
              ElementsAre("core shop::core  @ui/src/main/kotlin/shop/ui/Main.kt:4 import shop.core.*",
                          "core shop::core::Repo Repo @ui/src/main/kotlin/shop/ui/Main.kt:3 import shop.core.Repo"));
  const BuildingBlock* test = find_block_of_kind(ui.children, "ui/test", BuildingBlockKind::Directory);
  ASSERT_NE(test, nullptr);
  EXPECT_EQ(test->name, "test");
  EXPECT_EQ(ui.loc, main->loc.value_or(0) + test->loc.value_or(0));
}

// A Groovy build, read as Groovy, where owners found only by a guess must be
// in sight of the importer's build: runtime and c declare the split package
// com.acme.split; server declares com.acme and a shaded copy below io.grpc;
// b and c declare com.acme.twice. a depends on b, b on c, c on d (each in
// another Groovy form); runtime only on proto; server on d, and for its
// tests on c.
TEST(KotlinScanner, GroovyBuildsAndWhatTheImportersBuildSees) {
  testkit::TempDir dir;
  dir.write("settings.gradle",
            "rootProject.name = 'demo'\n"
            "include ':runtime'\n"
            "include \":a\"\n"
            "include ':b', ':c'\n"
            "include(':d')\n"
            "include(':proto', \":server\")\n");
  dir.write("build.gradle", "plugins { id 'org.jetbrains.kotlin.jvm' }\n");
  dir.write("runtime/build.gradle", "dependencies {\n  api(project(path: ':proto'))\n}\n");
  dir.write("a/build.gradle", "dependencies {\n  implementation project(':b')\n}\n");
  dir.write("b/build.gradle", "dependencies {\n  api(project(':c'))\n}\n");
  dir.write("c/build.gradle", "dependencies {\n  implementation project(\":d\")\n}\n");
  dir.write("d/build.gradle", "dependencies {\n  implementation 'com.squareup.okio:okio:3.0'\n}\n");
  dir.write("proto/build.gradle", "");
  dir.write("server/build.gradle",
            "dependencies {\n  implementation project(path: ':d')\n  testImplementation(project(':c'))\n}\n");
  const auto source = [&](std::string_view file, std::string_view package, std::string_view imports = "") {
    dir.write(file, "package " + std::string(package) + "\n" + std::string(imports) + "class X\nclass Gen\n");
  };
  source("runtime/src/main/kotlin/Split.kt", "com.acme.split");
  source("c/src/main/kotlin/Split.kt", "com.acme.split");
  source("b/src/main/kotlin/Twice.kt", "com.acme.twice");
  source("c/src/main/kotlin/Twice.kt", "com.acme.twice");
  source("d/src/main/kotlin/D.kt", "com.acme.d");
  source("proto/src/main/kotlin/P.kt", "com.acme.p");
  source("server/src/main/kotlin/Server.kt", "com.acme");
  source("server/src/main/kotlin/Shaded.kt", "io.grpc.netty.shaded.io.netty");
  source("a/src/main/kotlin/A.kt", "com.acme.a",
         "import com.acme.split.Gen\nimport io.grpc.ManagedChannel\nimport com.acme.twice.Gen\n");
  source("runtime/src/main/kotlin/Uses.kt", "com.acme.runtime", "import com.acme.proto.Msg\n");
  source("server/src/test/kotlin/ServerTest.kt", "com.acme.test", "import com.acme.twice.Gen\n");

  support::log::Capture log;
  ScanConfig config;
  const ScanResult result = scan_kotlin_workspace(dir.path(), config);
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_THAT(log.lines(), ::testing::IsEmpty());
  EXPECT_THAT(testkit::names_of(*result), ElementsAre("runtime", "a", "b", "c", "d", "proto", "server", "demo"));
  const auto manifest = [&](std::size_t module) {
    std::vector<std::string> packages;
    for (const core::DependencyReference& reference : (*result)[module].dependencies) {
      if (!reference.module_path) packages.push_back(reference.package);
    }
    return packages;
  };
  // The build's dependencies, then the modules the files import.
  EXPECT_THAT(manifest(0), ElementsAre("proto"));
  EXPECT_THAT(manifest(1), ElementsAre("b", "c"));
  EXPECT_THAT(manifest(2), ElementsAre("c"));
  EXPECT_THAT(manifest(3), ElementsAre("d"));
  EXPECT_THAT(manifest(6), ElementsAre("d", "c"));  // c only through its test code

  const auto imports = [&](std::string_view path) {
    const BuildingBlock* file = testkit::find_block(*result, path);
    EXPECT_NE(file, nullptr) << path;
    return file == nullptr ? std::vector<std::string>{} : describe_all(file->dependencies);
  };
  // c, not runtime (first in the list, out of a's sight); no owner for the
  // library io.grpc though server holds a shaded copy below it; b and c both
  // in sight, the first in the list.
  EXPECT_THAT(imports("a/src/main/kotlin/A"),
              ElementsAre("c com::acme::split::Gen Gen @a/src/main/kotlin/A.kt:2 import com.acme.split.Gen",
                          "b com::acme::twice::Gen Gen @a/src/main/kotlin/A.kt:4 import com.acme.twice.Gen"));
  // Generated code below server's com.acme, which runtime's build cannot
  // reach: no owner.
  EXPECT_THAT(imports("runtime/src/main/kotlin/Uses"), ::testing::IsEmpty());
  // server's test code reaches c through testImplementation, b not at all.
  EXPECT_THAT(imports("server/src/test/kotlin/ServerTest"),
              ElementsAre("c com::acme::twice::Gen Gen @server/src/test/kotlin/ServerTest.kt:2 "
                          "import com.acme.twice.Gen"));
}

// A composite build: app depends on "org.demo:ui" coordinates, which the
// included build components publishes (its projects' group), so the import
// binds to components/ui even though legacy, met first, declares the same
// class; without that dependency nothing puts components/ui in app's sight
// and the first declarer takes it.
TEST(KotlinScanner, CoordinatesAnIncludedBuildPublishesAreAProjectDependency) {
  for (const bool depends : {true, false}) {
    SCOPED_TRACE(depends ? "with the coordinate dependency" : "without it");
    testkit::TempDir dir;
    dir.write("settings.gradle.kts", "includeBuild(\"components\")\ninclude(\":app\", \":legacy\")\n");
    dir.write("app/build.gradle.kts",
              depends ? "dependencies { implementation(\"org.demo:ui:1.0\") }\n" : "dependencies { }\n");
    dir.write("legacy/build.gradle.kts", "");
    dir.write("components/settings.gradle.kts", "include(\":ui\")\n");
    dir.write("components/build.gradle.kts", "allprojects { group = \"org.demo\" }\n");
    dir.write("components/ui/build.gradle.kts", "");
    dir.write("legacy/src/main/kotlin/Button.kt", "package org.demo.ui\nclass Button\n");
    dir.write("components/ui/src/main/kotlin/Button.kt", "package org.demo.ui\nclass Button\n");
    dir.write("app/src/main/kotlin/App.kt", "package org.demo.app\nimport org.demo.ui.Button\nclass App\n");

    support::log::Capture log;
    const ScanResult result = scan_kotlin_workspace(dir.path(), ScanConfig{});
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_THAT(testkit::names_of(*result), ElementsAre("app", "legacy", "components/ui"));
    const BuildingBlock* app = testkit::find_block(*result, "app/src/main/kotlin/App");
    ASSERT_NE(app, nullptr);
    EXPECT_THAT(describe_all(app->dependencies),
                ElementsAre(std::string(depends ? "components/ui" : "legacy") +
                            " org::demo::ui::Button Button @app/src/main/kotlin/App.kt:2 import org.demo.ui.Button"));
  }
}

// A source directory two projects configure beside their own
// (srcDir("../shared-tests")): Gradle compiles it in each, and its files are
// named where they lie, as test code of each.
TEST(KotlinScanner, SourcesConfiguredBesideTheModuleAreNamedWhereTheyLie) {
  testkit::TempDir dir;
  dir.write("settings.gradle.kts", "include(\":tests:json\", \":tests:proto\", \":lib\")\n");
  const std::string script =
      "dependencies { implementation(project(\":lib\")) }\n"
      "sourceSets[\"test\"].kotlin.srcDir(\"../shared\")\n";
  dir.write("tests/json/build.gradle.kts", script);
  dir.write("tests/proto/build.gradle.kts", script);
  dir.write("lib/build.gradle.kts", "");
  dir.write("lib/src/main/kotlin/Lib.kt", "package org.lib\nclass Lib\n");
  dir.write("tests/shared/org/t/SharedTest.kt", "package org.t\nimport org.lib.Lib\nclass SharedTest\n");

  support::log::Capture log;
  const ScanResult result = scan_kotlin_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(result.ok()) << result.error().message;
  for (std::size_t module : {0, 1}) {
    std::vector<const BuildingBlock*> files;
    std::vector<const std::vector<BuildingBlock>*> stack{&(*result)[module].children};
    while (!stack.empty()) {
      const std::vector<BuildingBlock>* level = stack.back();
      stack.pop_back();
      for (const BuildingBlock& block : *level) {
        if (!block.dependencies.empty()) files.push_back(&block);
        stack.push_back(&block.children);
      }
    }
    ASSERT_EQ(files.size(), 1u) << module;
    EXPECT_EQ(files.front()->path, "tests/shared/org/t/SharedTest");
    ASSERT_EQ(files.front()->dependencies.size(), 1u);
    EXPECT_EQ(files.front()->dependencies.front().package, "lib");
    EXPECT_TRUE(files.front()->dependencies.front().test_only);
  }
}

}  // namespace
}  // namespace quillbarrow::scanner::kotlin
