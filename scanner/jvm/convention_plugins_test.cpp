/*
 * Tests ConventionPlugins by building it from in-memory texts with from_texts and then asking it
 * about module build scripts. dependencies_of is checked for the project paths and catalog
 * coordinates that applied plugins and called helpers add, split into main and test, and for its
 * `computed` flag. source_roots is checked against folders made in a temporary directory, where
 * only real folders and only scripts the module actually applies count. Each expectation lists
 * values in the byte order the result promises.
 */
#include "scanner/jvm/convention_plugins.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/tree_listing.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::jvm {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One build's plugins (shaped like those of public Android builds) and what
// module build scripts get from them.
TEST(JvmConventionPlugins, LiteralDependenciesOfAppliedPluginsAndCalledHelpers) {
  // One plugin build: my.library and my.compose are precompiled script plugins named by their file
  // names, FeatureConventionPlugin becomes a plugin only through the registration below,
  // Plugins.kt gives the constant Plugins.Library.compose, and Dependencies.kt holds the helpers.
  // Among the helpers, allFeatures loops over subprojects, loops calls itself, and allFeaturesImpl
  // is an expression body that is one call. ping and pong apply each other, so following applied
  // plugins has to stop on a cycle.
  const std::map<std::string, std::string> sources = {
      {"build-logic/convention/src/main/kotlin/my.library.gradle.kts",
       "plugins {\n    id(\"com.android.library\")\n}\n"
       "dependencies {\n    implementation(project(\":core:common\"))\n"
       "    testImplementation(project(\":core:testing\"))\n    lintChecks(project(\":lint\"))\n}\n"},
      {"build-logic/convention/src/main/kotlin/my.compose.gradle.kts",
       "plugins {\n    id(\"my.library\")\n}\ndependencies {\n    implementation(libs.ui.bolt)\n}\n"},
      {"build-logic/convention/src/main/kotlin/FeatureConventionPlugin.kt",
       "class FeatureConventionPlugin : Plugin<Project> {\n  override fun apply(target: Project) {\n"
       "    with(target) {\n      apply(plugin = \"my.library\")\n      dependencies {\n"
       "        \"implementation\"(project(\":core:ui\"))\n"
       "        \"implementation\"(libs.findLibrary(\"androidx.core\").get())\n"
       "        add(\"testImplementation\", testFixtures(project(\":core:data\")))\n      }\n    }\n  }\n}\n"},
      {"build-logic/convention/src/main/kotlin/Plugins.kt",
       "object Plugins {\n  object Library {\n    const val compose = \"my.compose\"\n  }\n}\n"},
      {"build-logic/convention/src/main/kotlin/extension/Dependencies.kt",
       "private fun DependencyHandlerScope.implementation(dependency: Any) = dependencies.add(\"implementation\", "
       "dependency)\n"
       "fun DependencyHandlerScope.allLibraries() {\n    implementation(project(\":libraries:core\"))\n"
       "    testUtilities()\n}\n"
       "fun DependencyHandlerScope.testUtilities() {\n    testImplementation(project(\":tests:utils\"))\n}\n"
       "fun Project.setupInjection() {\n    dependencies.implementation(project.project(\":annotations\"))\n}\n"
       "fun DependencyHandlerScope.allFeatures(project: Project) {\n"
       "    for (p in project.rootProject.subprojects) add(\"implementation\", p)\n}\n"
       "fun Project.loops() { loops() }\n"
       "fun DependencyHandlerScope.allFeaturesImpl(project: Project) = allFeatures(\n    project = project,\n)\n"},
      // Two plugins applying each other end.
      {"build-logic/convention/src/main/kotlin/ping.gradle.kts", "plugins { id(\"pong\") }\n"
                                                               "dependencies { implementation(project(\":ping\")) }\n"},
      {"build-logic/convention/src/main/kotlin/pong.gradle.kts", "plugins { id(\"ping\") }\n"
                                                               "dependencies { api(project(\":pong\")) }\n"},
  };
  // The registration names its id by the catalog alias libs.plugins.my.feature, which the catalog
  // maps to "my.feature", so the class is reached as plugin my.feature.
  const std::vector<std::string> plugin_builds = {
      "gradlePlugin {\n  plugins {\n    register(\"feature\") {\n      id = libs.plugins.my.feature.get().pluginId\n"
      "      implementationClass = \"FeatureConventionPlugin\"\n    }\n  }\n}\n"};
  // Catalog keys are read with "-" and "_" as dots: ui-bolt is libs.ui.bolt with coordinates
  // net.example.ui:bolt, and the string form "my.compose:1.0" gives alias my.compose the id
  // my.compose.
  const std::string catalog =
      "[libraries]\nui-bolt = { module = \"net.example.ui:bolt\", version = \"1\" }\n"
      "[plugins]\nmy-feature = { id = \"my.feature\" }\nmy_compose = \"my.compose:1.0\"\n";
  const ConventionPlugins plugins = ConventionPlugins::from_texts(sources, plugin_builds, catalog);

  // One module script with the main and test entries it should get in byte order; computed stays
  // false unless a case sets it.
  struct Case {
    std::string_view script;
    std::vector<std::string> main;
    std::vector<std::string> test;
    bool computed = false;
  };
  // For example, my.library gives main core/common and lint (lintChecks holds no "test") and test
  // core/testing. The feature alias adds core/ui to that and, through testFixtures under
  // testImplementation, test core/data, while libs.findLibrary(...) adds nothing. A local val
  // passed to implementation, or bare `project`, does not set computed. A project dependency
  // written in the module's own script is not returned.
  const Case cases[] = {
      // A precompiled script plugin by id; an unknown plugin adds nothing.
      {"plugins {\n    id(\"my.library\")\n    id(\"org.unknown\")\n}\n", {"core/common", "lint"}, {"core/testing"}},
      // By catalog alias, applying another plugin; a catalog library by its
      // coordinates.
      {"plugins {\n    alias(libs.plugins.my.compose)\n}\n", {"core/common", "lint", "net.example.ui:bolt"},
       {"core/testing"}},
      // A registered class, through the alias its registration names.
      {"plugins {\n    alias(libs.plugins.my.feature)\n}\n", {"core/common", "core/ui", "lint"},
       {"core/data", "core/testing"}},
      // By a constant of the plugin build; Groovy's apply plugin.
      {"plugins {\n    id(Plugins.Library.compose)\n}\n", {"core/common", "lint", "net.example.ui:bolt"},
       {"core/testing"}},
      {"apply plugin: 'my.library'\n", {"core/common", "lint"}, {"core/testing"}},
      // A helper and the helper it calls; a computed dependency is not read,
      // only told, also through a helper whose body is one call.
      {"dependencies {\n    allLibraries()\n    allFeatures(project)\n    loops()\n}\n", {"libraries/core"},
       {"tests/utils"}, true},
      {"dependencies {\n    allFeaturesImpl(project)\n}\n", {}, {}, true},
      {"dependencies {\n    for (p in rootProject.subprojects) { api(p) }\n}\n", {}, {}, true},
      {"dependencies {\n    implementation(project(path))\n}\n", {}, {}, true},
      {"dependencies {\n    val bom = platform(libs.bom)\n    implementation(bom)\n    implementation(project)\n}\n", {},
       {}},
      {"setupInjection()\n", {"annotations"}, {}},
      {"plugins {\n    id(\"ping\")\n}\n", {"ping", "pong"}, {}},
      {"dependencies {\n    implementation(project(\":other\"))\n}\n", {}, {}},
  };
  // The script is streamed into each failure message so a failing case can be told apart.
  for (const Case& c : cases) {
    const PluginDependencies found = plugins.dependencies_of(c.script);
    EXPECT_EQ(found.main, c.main) << c.script;
    EXPECT_EQ(found.test, c.test) << c.script;
    EXPECT_EQ(found.computed, c.computed) << c.script;
  }
  // The root script's subprojects block computes dependencies of every
  // module; its other blocks, however written, do not.
  EXPECT_TRUE(ConventionPlugins::from_texts({}, {}, "", "subprojects {\n  dependencies { testImplementation it }\n}\n")
                  .dependencies_of("")
                  .computed);
  // A project dependency there is taken by the projects a condition picks.
  EXPECT_TRUE(ConventionPlugins::from_texts(
                  {}, {}, "",
                  "subprojects {\n  if (name != 'core') { dependencies { implementation project(':core') } }\n}\n")
                  .dependencies_of("")
                  .computed);
  // A root with only a project(':a') block and an allprojects block holding repositories leaves
  // computed false.
  EXPECT_FALSE(ConventionPlugins::from_texts({}, {}, "", "project(':a') {\n  dependencies { api project(':b') }\n}\n"
                                             "allprojects { repositories { mavenCentral() } }\n")
                   .dependencies_of("")
                   .computed);
}

// Functions opened inside one another's parameter lists, never closed: the
// reading stays linear and finds the helper after them.
TEST(JvmConventionPlugins, UnclosedParameterListsCostLittle) {
  // Each "fun A.f(" opens a parameter list that is never closed; at 100000 of them, a reader that
  // rescans from every opening would take on the order of 10^10 steps.
  std::string source;
  for (int i = 0; i < 100000; ++i) source += "fun A.f(";
  source += "\nfun Project.after() {\n    implementation(project(\":a\"))\n}\n";
  // A .kt file holds helpers, not a script plugin, so after() is reached only by being called.
  const ConventionPlugins plugins = ConventionPlugins::from_texts({{"src/main/kotlin/Deep.kt", source}}, {}, "");
  EXPECT_THAT(plugins.dependencies_of("after()\n").main, ElementsAre("a"));
}

TEST(JvmConventionPlugins, NoPluginBuildsAddNothing) {
  // With no sources, no plugin builds and no root script, empty() holds, and a script applying an
  // unknown id gets nothing.
  const ConventionPlugins plugins = ConventionPlugins::from_texts({}, {}, "");
  EXPECT_TRUE(plugins.empty());
  EXPECT_TRUE(plugins.dependencies_of("plugins { id(\"x\") }\n").empty());
  // A broken catalog is passed over.
  const ConventionPlugins broken = ConventionPlugins::from_texts(
      {{"src/main/kotlin/x.gradle.kts", "dependencies { implementation(project(\":a\")) }\n"}}, {}, "[plugins\n= =");
  // The catalog text does not parse, yet plugin x is still found by the id its file name gives.
  EXPECT_THAT(broken.dependencies_of("plugins { id(\"x\") }\n").main, ElementsAre("a"));
  // Without a readable catalog the alias libs.plugins.x resolves to no plugin, so nothing is
  // added.
  EXPECT_THAT(broken.dependencies_of("plugins { alias(libs.plugins.x) }\n").main, IsEmpty());
}

// The source folders a helper gives by a template over the module's own
// folders: a variable of literal values takes each, another any folder that
// is no other project's.
TEST(JvmConventionPlugins, SourceFoldersOfTemplates) {
  // srcDir takes only the literals "src" or "test", while platform is computed and so stands for
  // any folder of the module. The template therefore yields <folder>/src and <folder>/test.
  // resources.srcDir is not a kotlin or java root, and the $rootDir/shared root does not appear
  // among the expected roots.
  const ConventionPlugins plugins = ConventionPlugins::from_texts(
      {{"src/main/kotlin/SourceSets.kt",
        "fun KotlinSourceSet.configureDirectoryPaths() {\n"
        "    val srcDir = if (name.endsWith(\"Main\")) \"src\" else \"test\"\n"
        "    val platform = name.dropLast(4)\n    kotlin.srcDir(\"$platform/$srcDir\")\n"
        "    resources.srcDir(\"$platform/resources\")\n    java.srcDir(\"$rootDir/shared\")\n}\n"}},
      {}, "");
  testkit::TempDir dir;
  // core/jvm/resources and core/api/x fit no template; core/sub/src fits, but see the build script
  // below.
  for (const char* folder : {"core/common/src", "core/jvm/src", "core/jvm/test", "core/jvm/resources", "core/api/x",
                             "core/sub/src"}) {
    std::filesystem::create_directories(dir.path() / folder);
  }
  // A build script makes core/sub a project of its own, so its src is not a folder of core.
  dir.write("core/sub/build.gradle.kts", "");
  std::vector<std::string> shown;
  const ConventionPlugins::Roots found = plugins.source_roots(
      dir.path() / "core", dir.path(), "kotlin { sourceSets.forEach { it.configureDirectoryPaths() } }\n",
      *support::TreeListing::none());
  for (const SourceRoot& root : found.roots) {
    shown.push_back(root.directory.lexically_relative(dir.path()).generic_string() + (root.test ? " test" : ""));
  }
  std::sort(shown.begin(), shown.end());
  // core/jvm/test is test code because a folder of its path is named test; core/common/src and
  // core/jvm/src are main.
  EXPECT_THAT(shown, ElementsAre("core/common/src", "core/jvm/src", "core/jvm/test test"));
  // With an empty script the helper is never called, so even matching folders give no roots.
  EXPECT_THAT(plugins.source_roots(dir.path() / "core", dir.path(), "", *support::TreeListing::none()).roots,
              IsEmpty());
}

// A convention script's folders go to the modules that apply it: by their
// own script, through another script, or through the subprojects,
// allprojects or configure blocks of the root or a folder above (a
// configure of projects chosen by code counts for every subproject and is
// named).
TEST(JvmConventionPlugins, SourceFoldersOnlyWhereTheScriptIsApplied) {
  // layout gives folder "code" and wrapper reaches it by applying layout. pkg's package line makes
  // its id x.y.pkg, while the commented-out package line above it is ignored. every applies layout
  // to its subprojects, and chosen applies x.y.pkg through a configure whose projects a filter
  // picks.
  const std::map<std::string, std::string> sources = {
      {"src/main/kotlin/layout.gradle.kts", "sourceSets.main { kotlin.srcDir(\"code\") }\n"},
      {"src/main/kotlin/wrapper.gradle.kts", "plugins {\n  id(\"layout\")\n}\n"},
      {"src/main/kotlin/x/y/pkg.gradle.kts",
       "// package a.b\npackage x.y\n\nsourceSets.main { java.srcDir(\"gen\") }\n"},
      {"src/main/kotlin/every.gradle.kts", "subprojects {\n  apply(plugin = \"layout\")\n}\n"},
      {"src/main/kotlin/chosen.gradle.kts",
       "configure(subprojects.filter { it.name != \"b\" }) {\n  apply(plugin = \"x.y.pkg\")\n}\n"}};
  testkit::TempDir dir;
  // p/m/code sits below p, whose build script applies wrapper to its subprojects.
  for (const char* folder : {"m/code", "m/gen", "p/m/code"}) std::filesystem::create_directories(dir.path() / folder);
  dir.write("p/build.gradle.kts", "subprojects {\n  apply(plugin = \"wrapper\")\n}\n");
  // One module (a path below the temporary root, "" for the root itself) with its script, the root
  // script, the roots expected in order and the expected chosen_by_code names.
  struct Case {
    const char* name;
    const char* root_script;
    const char* module;
    const char* script;
    std::vector<std::string> roots;
    std::vector<std::string> by_code;
  };
  // The module "" case shows that the root's subprojects block does not reach the root itself.
  // configure(listOf(project(":a"))) in the root still counts as projects chosen by code, so every
  // subproject gets its folders and the root build script is named.
  const std::vector<Case> cases = {
      {"applied by its script", "", "m", "plugins { id(\"layout\") }", {"m/code"}, {}},
      {"not applied", "", "m", "plugins { kotlin(\"jvm\") }", {}, {}},
      {"on the class path only", "", "m", "plugins {\n  id(\"layout\") apply false\n}", {}, {}},
      {"an identifier in backticks", "", "m", "plugins {\n  `layout`\n}", {"m/code"}, {}},
      {"groovy apply", "", "m", "apply plugin: 'layout'", {"m/code"}, {}},
      {"through another convention script", "", "m", "plugins { id 'wrapper' }", {"m/code"}, {}},
      {"a package names the script", "", "m", "plugins { id(\"pkg\") }", {}, {}},
      {"by its package's name", "", "m", "apply(plugin = \"x.y.pkg\")", {"m/gen"}, {}},
      {"the root's subprojects", "subprojects { apply(plugin = \"layout\") }", "m", "", {"m/code"}, {}},
      {"the root's subprojects are not its own", "subprojects { apply(plugin = \"layout\") }", "", "", {}, {}},
      {"a script the root applies gives its subprojects", "apply(plugin = \"every\")", "m", "", {"m/code"}, {}},
      {"projects chosen by code in a script", "apply(plugin = \"chosen\")", "m", "", {"m/gen"}, {"chosen"}},
      {"projects chosen by code in the root", "configure(listOf(project(\":a\"))) {\n  apply(plugin = \"layout\")\n}",
       "m", "", {"m/code"}, {"the root build script"}},
      {"a folder above's subprojects", "", "p/m", "", {"p/m/code"}, {}},
  };
  for (const Case& test : cases) {
    // The root script is passed to from_texts, so each case builds its own ConventionPlugins.
    const ConventionPlugins plugins = ConventionPlugins::from_texts(sources, {}, "", test.root_script);
    const ConventionPlugins::Roots found =
        plugins.source_roots(dir.path() / test.module, dir.path(), test.script, *support::TreeListing::none());
    std::vector<std::string> shown;
    for (const SourceRoot& root : found.roots) {
      shown.push_back(root.directory.lexically_relative(dir.path()).generic_string());
    }
    // Roots are compared without sorting, so their order is part of the expectation here.
    EXPECT_EQ(shown, test.roots) << test.name;
    EXPECT_EQ(found.chosen_by_code, test.by_code) << test.name;
  }
}

}  // namespace
}  // namespace quillbarrow::scanner::jvm
