#include "scanner/kotlin/module_scanner.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scanner/jvm_sources_fixture.h"
#include "scanner/kotlin/kotlin_scanner.h"
#include "testkit/blocks.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::kotlin::module_scanner {
namespace {

using core::BuildingBlock;
using ::testing::ElementsAre;
using testkit::TempDir;

std::vector<std::string> outline(const BuildingBlock& module) { return testkit::outline(module.children); }

TEST(KotlinFileLoc, CommentLinesCountUnlessTheyStartWithSlashes) {
  EXPECT_EQ(count_code_lines("package a\n\n// note\n/* one\n   two */\nfun f() {\n}\n", kCommentRules), 5u);
}

TEST(KotlinImports, PlatformPackagesAndExternals) {
  PackageOwners owners;
  owners.declare("shop.core", "core");
  owners.declare("androidx.core", "core");
  const NameSet declared = {"acme:widgets"};
  const NameSet imports = {"kotlin.collections.List", "java.util.List", "javax.inject.Inject", "android.os.Bundle",
                           "androidx.core.view.View", "shop.core.Repo", "shop.misc.Tool",      "acme.widgets.Button"};
  EXPECT_THAT(testkit::describe_all(convert_imports_to_dependencies(imports, {owners, declared, false, {}})),
              ElementsAre("core androidx::core::view::View View", "core shop::core::Repo Repo"));
  EXPECT_THAT(testkit::describe_all(convert_imports_to_dependencies(imports, {owners, declared, true, {}})),
              ElementsAre(" - Button", "core androidx::core::view::View View", "core shop::core::Repo Repo"));
}

TEST(KotlinModuleScanner, RootModuleSourcesAndTestDirectories) {
  TempDir dir;
  dir.write("settings.gradle.kts", "rootProject.name = \"demo\"\ninclude(\":only\")\n");
  dir.write("build.gradle.kts", "");
  dir.write("src/main/kotlin/shop/ui/Main.kt", "package shop.ui\n\nfun main() {}\n");
  dir.write("src/main/kotlin/Loose.kt", "fun loose() {}\n");
  // Only "src": the test roots below it are scanned once, as tests.
  dir.write("only/build.gradle.kts", "");
  dir.write("only/src/shop/App.kt", "package shop\nclass App\n");
  dir.write("only/src/test/kotlin/shop/AppTest.kt", "package shop\nclass AppTest\n");
  dir.write("only/src/androidTest/java/shop/UiTest.kt", "package shop\nclass UiTest\n");
  dir.write("only/src/shop/build/Version.kt", "package shop.build\nclass Version\n");

  const ScanResult result = scan_kotlin_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(result.ok()) << result.error().message;
  ASSERT_EQ(result->size(), 2u);
  EXPECT_THAT(outline((*result)[0]),
              ElementsAre("shop only/shop 4", "App only/shop/App 2", "build only/shop/build 2",
                          "Version only/shop/build/Version 2", "test only/test 2", "shop only/shop 2",
                          "AppTest only/shop/AppTest 2", "androidTest only/androidTest 2", "shop only/shop 2",
                          "UiTest only/shop/UiTest 2"));
  // The root module, named by rootProject.name; its paths get no leading "/".
  EXPECT_EQ((*result)[1].name, "demo");
  EXPECT_THAT(outline((*result)[1]), ElementsAre("default default 1", "Loose default/Loose 1", "shop shop 2",
                                                 "ui shop/ui 2", "Main shop/ui/Main 2"));
  EXPECT_EQ((*result)[1].loc, 3u);
}

TEST(KotlinModuleScanner, FileNamedLikeASubpackageKeepsItsBlock) {
  TempDir dir;
  dir.write("build.gradle.kts", "");
  dir.write("src/main/kotlin/shop/util.kt", "package shop\n\nfun helper() {}\n");
  dir.write("src/main/kotlin/shop/util/Strings.kt", "package shop.util\nobject Strings\n");
  const ScanResult result = scan_kotlin_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_THAT(outline(result->front()),
              ElementsAre("shop shop 4", "util shop/util 2", "util shop/util 2", "Strings shop/util/Strings 2"));
  EXPECT_EQ(result->front().children[0].children[0].kind, core::BuildingBlockKind::File);
}

TEST(KotlinModuleScanner, EveryDeclaredPackageHasItsOwner) {
  TempDir dir;
  jvm::fixture::write_owner_workspace(dir, {"settings.gradle.kts", "include(\":app\", \":core\", \":lib\")",
                                            "build.gradle.kts", "src/main/kotlin", "src/test/kotlin", ".kt", ""});
  const ScanResult result = scan_kotlin_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(result.ok()) << result.error().message;
  const BuildingBlock* uses = testkit::find_block((*result)[1].children, "core/com/acme/model/Uses");
  ASSERT_NE(uses, nullptr);
  testkit::expect_import_cases(*uses, jvm::fixture::kOwnerCases);
  EXPECT_EQ(uses->dependencies.size(), 4u);
  EXPECT_THAT(testkit::describe_all((*result)[1].dependencies), ElementsAre("app - app", "lib - lib"));
}

}  // namespace
}  // namespace quillbarrow::scanner::kotlin::module_scanner
