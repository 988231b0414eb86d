#include "scanner/kotlin/package_finder.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log.h"
#include "testkit/blocks.h"
#include "testkit/golden.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::kotlin::package_finder {
namespace {

using core::BuildingBlock;
using ::testing::ElementsAre;
using testkit::names_and_paths;
using testkit::TempDir;

// A scan's record holding the listings of the workspace under `root`, as
// the factory walks them.
ScanConfig listed_config(const std::filesystem::path& root) {
  ScanConfig config;
  config.listing =
      support::TreeListing::walk(root, [](std::string_view name) { return !contract::should_exclude_directory(name); });
  return config;
}

std::vector<std::string> packages(const BuildingBlock& module) {
  std::vector<std::string> out;
  for (const core::DependencyReference& reference : module.dependencies) out.push_back(reference.package);
  return out;
}

// A Gradle multi-project build: settings include app and lib/core in one
// call and name the root project demo, which has a build script of its own.
void write_kts_build(const TempDir& dir) {
  dir.write("settings.gradle.kts", "rootProject.name = \"demo\"\ninclude(\":app\", \":lib:core\")\n");
  dir.write("build.gradle.kts", "plugins { kotlin(\"jvm\") }\n");
  dir.write("app/build.gradle.kts",
            "dependencies {\n"
            "    implementation(project(\":lib:core\"))\n"
            "    api(project(\":lib:core\"))\n"
            "    implementation(\"org.jetbrains.kotlinx:kotlinx-coroutines-core:1.8.0\")\n"
            "    testImplementation(\"junit:junit:4.13.2\")\n"
            "    androidTestImplementation(\"a:espresso:1\")\n"
            "    testRuntimeOnly(\"a:runner:1\")\n"
            "    debugImplementation(\"a:debug:1\")\n"
            "}\n");
  dir.write("lib/core/build.gradle.kts", "");
}

// The modules as a scan document, checked in.
TEST(ReadKotlinWorkspace, MultiProjectBuildGivesTheCheckedInModules) {
  TempDir dir;
  write_kts_build(dir);
  const std::vector<BuildingBlock> modules = testkit::expect_stable_golden_scan(
      [&] { return read_kotlin_workspace(dir.path()); }, "scanner/kotlin/testdata/kts-modules.json");
  EXPECT_THAT(names_and_paths(modules), ElementsAre("app@app", "lib/core@lib/core", "demo@"));
  // Test configurations give nothing; a project named twice gives one reference.
  EXPECT_THAT(packages(modules.front()),
              ElementsAre("lib/core", "org.jetbrains.kotlinx:kotlinx-coroutines-core", "a:debug"));
}

// A settings script that names every project it includes: the directories
// whose build scripts no include names are told in one WARN line (the first
// three in byte order), leaving out buildSrc, the builds includeBuild names,
// excluded directories, the root and directories deeper than modules are
// looked for.
TEST(ReadKotlinWorkspace, BuildScriptsNoIncludeNamesAreTold) {
  TempDir dir;
  dir.write("settings.gradle.kts",
            "pluginManagement { includeBuild(\"plugins\") }\n"
            "include(\":app\")\n"
            "// include(path) for each feature once\n");
  dir.write("build.gradle.kts", "");
  for (const char* script : {"app/build.gradle.kts", "app/inner/build.gradle", "features/b/build.gradle.kts",
                             "features/a/build.gradle.kts", "features/a/build.gradle", "features/c/build.gradle.kts",
                             "buildSrc/build.gradle.kts", "plugins/build.gradle.kts", "plugins/x/build.gradle.kts",
                             "app/build/generated/build.gradle", "features/a-b/notes.gradle",
                             "deep/1/2/3/4/5/build.gradle.kts"}) {
    dir.write(script, "");
  }
  const std::string settings = (dir.path() / "settings.gradle.kts").string();
  struct Case {
    std::string_view rule;
    std::vector<std::string> unincluded;
    std::string warning;  // "" for none
  };
  const Case cases[] = {
      {"four directories, the first three named", {},
       " WARN 4 directories with a Gradle build script are not included by " + settings +
           ": app/inner, features/a, features/b, …"},
      {"three directories, all named", {"app/inner"},
       " WARN 3 directories with a Gradle build script are not included by " + settings +
           ": features/a, features/b, features/c"},
      {"every build script included", {"app/inner", "features/a", "features/b", "features/c"}, ""},
  };
  for (const Case& c : cases) {
    std::string includes = "include(\":app\")\n";
    for (const std::string& directory : c.unincluded) {
      std::string path = ":" + directory;
      std::replace(path.begin(), path.end(), '/', ':');
      includes += "include(\"" + path + "\")\n";
    }
    if (!c.unincluded.empty()) dir.write("settings.gradle.kts", "includeBuild(\"plugins\")\n" + includes);
    // From the disk and from the workspace's listings alike.
    for (const ScanConfig& config : {ScanConfig{}, listed_config(dir.path())}) {
      support::log::Capture log;
      ASSERT_TRUE(read_kotlin_workspace(dir.path(), config).ok()) << c.rule;
      if (c.warning.empty()) {
        EXPECT_THAT(log.lines(), ::testing::IsEmpty()) << c.rule;
      } else {
        EXPECT_THAT(log.lines(), ElementsAre(c.warning)) << c.rule;
      }
    }
  }
}

// A settings script that includes projects by code includes those same
// directories: they follow the named projects in byte order, named by their
// paths, before the root module, and one INFO line says so.
TEST(ReadKotlinWorkspace, ProjectsIncludedByCodeAreTheUnincludedBuildScripts) {
  TempDir dir;
  for (const char* script : {"build.gradle.kts", "app/build.gradle.kts", "features/b/build.gradle.kts",
                             "features/a/build.gradle.kts", "buildSrc/build.gradle.kts", "plugins/build.gradle.kts",
                             "deep/1/2/3/4/5/build.gradle.kts"}) {
    dir.write(script, "");
  }
  const std::string settings = (dir.path() / "settings.gradle.kts").string();
  struct Case {
    std::string_view script;
    std::vector<std::string> modules;
    std::string log;
  };
  const Case cases[] = {
      {"rootProject.name = \"demo\"\ninclude(\":app\")\nincludeBuild(\"plugins\")\n"
       "fun includeProjects(directory: File) {\n"
       "    directory.listFiles().orEmpty().forEach { val path = \":features:\" + it.name; include(path) }\n"
       "}\n"
       "includeProjects(File(rootDir, \"features\"))\n",
       {"app@app", "features/a@features/a", "features/b@features/b", "demo@"},
       " INFO 2 directories with a Gradle build script taken as modules: " + settings + " includes projects by code"},
      // A loop over a literal list is written out: its projects are named.
      {"listOf(\"app\", \"features:a\", \"features:b\").forEach { include(it) }\nincludeBuild(\"plugins\")\n",
       {"app@app", "features/a@features/a", "features/b@features/b", dir.path().filename().string() + "@"}, ""},
      {"include(\":app\", \":features:a\", \":features:b\")\ninclude(path)\nincludeBuild(\"plugins\")\n",
       {"app@app", "features/a@features/a", "features/b@features/b", dir.path().filename().string() + "@"}, ""},
  };
  for (const Case& c : cases) {
    dir.write("settings.gradle.kts", std::string(c.script));
    for (const ScanConfig& config : {ScanConfig{}, listed_config(dir.path())}) {
      support::log::Capture log;
      const support::Result<std::vector<BuildingBlock>> modules = read_kotlin_workspace(dir.path(), config);
      ASSERT_TRUE(modules.ok()) << c.script;
      EXPECT_THAT(names_and_paths(*modules), ::testing::ElementsAreArray(c.modules)) << c.script;
      if (c.log.empty()) {
        EXPECT_THAT(log.lines(), ::testing::IsEmpty()) << c.script;
      } else {
        EXPECT_THAT(log.lines(), ElementsAre(c.log)) << c.script;
      }
    }
  }
}

TEST(ReadKotlinWorkspace, RootModuleNeedsOnlyABuildScript) {
  TempDir dir;
  dir.write("settings.gradle", "include(\":app\")\n");
  dir.write("app/build.gradle", "");
  EXPECT_THAT(names_and_paths(*read_kotlin_workspace(dir.path())), ElementsAre("app@app"));
  dir.write("build.gradle", "");
  EXPECT_THAT(names_and_paths(*read_kotlin_workspace(dir.path())),
              ElementsAre("app@app", dir.path().filename().string() + "@"));
}

// A settings script's buildFileName may name the script after its
// directory or after anything else: a directory's one *.gradle(.kts) file is
// its build script.
TEST(ReadKotlinGradleModule, BuildScriptsByTheirConventionalNamesElseTheOneScriptThere) {
  TempDir dir;
  dir.write("web/web.gradle", "dependencies { implementation(\"a:web:1\") }\n");
  dir.write("core/spring-core.gradle.kts", "dependencies { implementation(\"a:core:1\") }\n");
  dir.write("two/a.gradle", "");
  dir.write("two/b.gradle", "");
  EXPECT_THAT(packages(*read_gradle_module_from_path(dir.path() / "web", dir.path())), ElementsAre("a:web"));
  EXPECT_THAT(packages(*read_gradle_module_from_path(dir.path() / "core", dir.path())), ElementsAre("a:core"));
  const auto refused = read_gradle_module_from_path(dir.path() / "two", dir.path());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "No build.gradle.kts or build.gradle found at " + (dir.path() / "two").string());

  // The Kotlin-DSL script wins over the Groovy one.
  dir.write("both/build.gradle.kts", "dependencies { implementation(\"a:kts:1\") }\n");
  dir.write("both/build.gradle", "dependencies { implementation(\"a:groovy:1\") }\n");
  const auto both = read_gradle_module_from_path(dir.path() / "both", dir.path());
  ASSERT_TRUE(both.ok());
  EXPECT_THAT(packages(*both), ElementsAre("a:kts"));
  EXPECT_EQ(both->language, core::Language::Kotlin);
}

TEST(ReadKotlinWorkspace, ListedModulesThatCannotBeReadAreSkippedWithAWarning) {
  TempDir outside;
  outside.write("build.gradle.kts", "dependencies { implementation(\"secret:artifact:1\") }\n");
  TempDir dir;
  dir.write("settings.gradle.kts", "include(\":app\", \":web\", \":gone\", \":app\", \":away\", \":script\")\n");
  dir.write("app/build.gradle.kts", "");
  dir.write("web/notes.txt", "");
  std::filesystem::create_directory_symlink(outside.path(), dir.path() / "away");
  dir.mkdir("script");
  std::filesystem::create_symlink(outside.path() / "build.gradle.kts", dir.path() / "script/build.gradle.kts");
  // The scripts are read in parallel; the WARN lines keep the includes'
  // order, from the disk and from the workspace's listings alike.
  for (const ScanConfig& config : {ScanConfig{}, listed_config(dir.path())}) {
    support::log::Capture log;
    const auto modules = read_kotlin_workspace(dir.path(), config);
    ASSERT_TRUE(modules.ok());
    EXPECT_THAT(names_and_paths(*modules), ElementsAre("app@app"));
    const std::string web = (dir.path() / "web").string();
    EXPECT_THAT(
        log.lines(),
        ElementsAre(" WARN Skipping " + web + ": No build.gradle.kts or build.gradle found at " + web,
                    " WARN Skipping " + (dir.path() / "gone").string() + ": No such file or directory (os error 2)",
                    " WARN Skipping " + (dir.path() / "away").string() + " outside the workspace root",
                    " WARN Skipping " + (dir.path() / "script").string() + ": " +
                        (dir.path() / "script/build.gradle.kts").string() + " is outside the workspace root"));
  }
}

}  // namespace
}  // namespace quillbarrow::scanner::kotlin::package_finder
