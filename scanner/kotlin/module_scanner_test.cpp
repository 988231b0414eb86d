#include "scanner/kotlin/module_scanner.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
  EXPECT_EQ(calculate_file_loc("package a\n\n// note\n/* one\n   two */\nfun f() {\n}\n"), 5u);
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

// Owners come from every file of every module, main files before tests, the
// first module in list order keeping a package two declare; a module's name
// owns nothing (app owns no import of the library app.cash.turbine).
TEST(KotlinModuleScanner, EveryDeclaredPackageHasItsOwner) {
  TempDir dir;
  dir.write("settings.gradle.kts", "include(\":app\", \":core\", \":lib\")\n");
  for (const char* module : {"app", "core", "lib"}) dir.write(std::string(module) + "/build.gradle.kts", "");
  // Ten files in byte order come first; the eleventh and twelfth declare
  // packages of their own.
  for (int i = 0; i < 10; ++i) {
    dir.write("app/src/main/kotlin/a/F" + std::to_string(i) + ".kt", "package com.acme.app\nclass F\n");
  }
  dir.write("app/src/main/kotlin/z/Late.kt", "package com.acme.late\nclass Late\n");
  dir.write("app/src/main/kotlin/z/Shared.kt", "package com.acme.shared\nclass Shared\n");
  dir.write("lib/src/main/kotlin/Lib.kt", "package com.acme.shared\nclass Lib\n");
  dir.write("lib/src/main/kotlin/Helper.kt", "package com.acme.lib\nclass Helper\n");
  dir.write("core/src/test/kotlin/HelperTest.kt", "package com.acme.lib\nclass HelperTest\n");
  dir.write("core/src/main/kotlin/Uses.kt",
            "package com.acme.model\nimport com.acme.late.Thing\nimport com.acme.shared.Util\n"
            "import com.acme.lib.Helper\nimport app.cash.turbine.Turbine\nimport com.acme.model.Own\n"
            "class Uses\n");

  const ScanResult result = scan_kotlin_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(result.ok()) << result.error().message;
  const BuildingBlock* uses = testkit::find_block((*result)[1].children, "core/com/acme/model/Uses");
  ASSERT_NE(uses, nullptr);
  const std::vector<std::string> references = testkit::describe_all(uses->dependencies);
  struct Case {
    std::string_view rule;
    std::string_view reference;  // the import's reference; "" for none
    std::string_view module_path;
  };
  const Case cases[] = {
      {"declared only in the eleventh file", "app com::acme::late::Thing Thing", "com::acme::late::Thing"},
      {"declared by two modules, the first keeps it", "app com::acme::shared::Util Util", "com::acme::shared::Util"},
      {"a test in another module's package", "lib com::acme::lib::Helper Helper", "com::acme::lib::Helper"},
      {"a module named like a segment", "", "app::cash::turbine::Turbine"},
      {"the module's own package", "core com::acme::model::Own Own", "com::acme::model::Own"},
  };
  for (const Case& c : cases) {
    const auto found = std::find_if(uses->dependencies.begin(), uses->dependencies.end(),
                                    [&](const core::DependencyReference& r) { return r.module_path == c.module_path; });
    if (c.reference.empty()) {
      EXPECT_EQ(found, uses->dependencies.end()) << c.rule;
    } else {
      EXPECT_THAT(references, ::testing::Contains(std::string(c.reference))) << c.rule;
    }
  }
  EXPECT_EQ(references.size(), 4u);
  EXPECT_THAT(testkit::describe_all((*result)[1].dependencies), ElementsAre("app - app", "lib - lib"));
}

}  // namespace
}  // namespace quillbarrow::scanner::kotlin::module_scanner
