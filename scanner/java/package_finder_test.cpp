/*
 * Tests Java workspace discovery end to end on temporary directories: Gradle settings scripts,
 * root build scripts and Maven reactors are written to disk, read_java_workspace runs on them, and
 * the modules found are compared as name@path strings, the root's path being empty as in "demo@".
 * The log lines captured during each run are checked alongside. Further tests read single Maven
 * and Gradle modules for their dependency lists and their read errors. One helper turns a module
 * into its package strings. Another runs discovery with "." as the root by changing the process's
 * working directory for the length of one call.
 */
#include "scanner/java/package_finder.h"

#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log.h"
#include "testkit/blocks.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::java::package_finder {
namespace {

namespace stdfs = std::filesystem;
using core::BuildingBlock;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testkit::names_and_paths;
using testkit::TempDir;

// The package strings of a module's dependencies, in order. The test fails for any reference whose
// item differs from its package or that carries a module path.
std::vector<std::string> packages(const BuildingBlock& module) {
  std::vector<std::string> out;
  for (const core::DependencyReference& reference : module.dependencies) {
    EXPECT_EQ(reference.item, reference.package);
    EXPECT_EQ(reference.module_path, std::nullopt);
    out.push_back(reference.package);
  }
  return out;
}

// Runs the discovery with "." as the root, from inside `dir`.
support::Result<std::vector<BuildingBlock>> read_from_inside(const TempDir& dir) {
  // The working directory is process-wide, so it is put back before the result is returned. Only
  // this way does discovery see "." as its root.
  const stdfs::path before = stdfs::current_path();
  stdfs::current_path(dir.path());
  auto modules = read_java_workspace(".");
  stdfs::current_path(before);
  return modules;
}

// Included projects come in include order, and the root module, when it counts, comes last.
TEST(ReadJavaWorkspace, GradleRootModuleNeedsSourcesOfItsOwn) {
  TempDir dir;
  dir.write("settings.gradle.kts", "rootProject.name = \"demo\"\ninclude(\":app\", \":lib:core\")\n");
  dir.write("build.gradle.kts", "");
  dir.write("app/build.gradle.kts", "dependencies { implementation(project(\":lib:core\")) }\n");
  dir.write("lib/core/build.gradle", "");
  // The root has a build script but no sources yet, so only the two included projects are modules;
  // ":lib:core" becomes the name and path "lib/core".
  EXPECT_THAT(names_and_paths(*read_java_workspace(dir.path())), ElementsAre("app@app", "lib/core@lib/core"));
  // has_source_code accepts src/main/java, so from here on the root joins, named by
  // rootProject.name.
  dir.mkdir("src/main/java");
  EXPECT_THAT(names_and_paths(*read_java_workspace(dir.path())), ElementsAre("app@app", "lib/core@lib/core", "demo@"));

  // Without rootProject.name the root directory names it, "root" for ".".
  dir.write("settings.gradle.kts", "include(\":app\", \":lib:core\")\n");
  // back() is the root module; with no rootProject.name, its name is the last component of the
  // absolute temp path.
  EXPECT_EQ(read_java_workspace(dir.path())->back().name, dir.path().filename().string());
  // From inside the directory the root is ".", and the expected name is "root" instead.
  EXPECT_EQ(read_from_inside(dir)->back().name, "root");
  // A root project named like an included one adds nothing.
  dir.write("settings.gradle.kts", "rootProject.name = \"app\"\ninclude(\":app\")\n");
  // The root still has src/main/java, so under any other name it would be a second module; sharing
  // "app" leaves a single entry.
  EXPECT_THAT(names_and_paths(*read_java_workspace(dir.path())), ElementsAre("app@app"));
}

TEST(ReadJavaWorkspace, RouteFollowsTheRootsBuildFiles) {
  TempDir dir;
  dir.write("app/build.gradle", "");
  // A build script only in a subdirectory does not count: the root itself has none of the files
  // the error lists.
  auto none = read_java_workspace(dir.path());
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message,
            "No settings.gradle.kts, settings.gradle, build.gradle.kts, or pom.xml found at " + dir.path().string());

  // A single project: subprojects are not looked for.
  dir.write("build.gradle", "dependencies { implementation 'org.slf4j:slf4j-api:2.0.9' }\n");
  // One module for the whole directory, named after it, with no sources directory needed and
  // app/build.gradle ignored.
  EXPECT_THAT(names_and_paths(*read_java_workspace(dir.path())), ElementsAre(dir.path().filename().string() + "@"));
  EXPECT_THAT(names_and_paths(*read_from_inside(dir)), ElementsAre("root@"));

  // Settings beat a pom.xml; settings without includes give the root's script.
  dir.write("pom.xml", "<project><modules><module>app</module></modules></project>");
  // With a settings script present, the pom's module list is not read. The root module keeps the
  // directory's name rather than 'shop' from the settings.
  dir.write("settings.gradle", "rootProject.name = 'shop'\n");
  EXPECT_THAT(names_and_paths(*read_java_workspace(dir.path())), ElementsAre(dir.path().filename().string() + "@"));
  // Without a root build script, settings that include nothing give an empty list rather than an
  // error, and the pom.xml is still not consulted.
  stdfs::remove(dir.path() / "build.gradle");
  EXPECT_THAT(names_and_paths(*read_java_workspace(dir.path())), IsEmpty());
}

TEST(ReadJavaWorkspace, MavenModulesAndTheRootModule) {
  TempDir dir;
  TempDir other;
  // `other` has a pom and a src directory, so only its place outside `dir` keeps it out.
  other.write("pom.xml", "<project/>");
  other.mkdir("src");
  // A module path that climbs from `dir` into the sibling temp directory `other`.
  const std::string outside = "../" + other.path().filename().string();
  dir.write("pom.xml",
            "<project>\n"
            "  <parent><artifactId>spring-boot-starter-parent</artifactId></parent>\n"
            "  <artifactId>shop</artifactId>\n"
            "  <modules>\n"
            "    <module> core </module>\n"
            "    <module>core</module>\n"
            "    <module>nopom</module>\n"
            "    <module>aggregator</module>\n"
            "    <module>" +
                outside +
                "</module>\n"
                "  </modules>\n"
                "</project>\n");
  // Sources at the root make the root a module, listed last as "shop@".
  dir.mkdir("src/main/java");
  dir.write("core/pom.xml", "<project><artifactId>shop-core</artifactId></project>");
  dir.mkdir("core/src/main/java");
  // nopom has sources but no pom.xml, so it is skipped with a WARN line instead of failing the
  // whole read.
  dir.mkdir("nopom/src/main/java");
  // The aggregator itself gives no module; its child x, with a pom and src, is reported by its
  // path from the root.
  dir.write("aggregator/pom.xml", "<project><modules><module>x</module></modules></project>");
  dir.write("aggregator/x/pom.xml", "<project/>");
  dir.mkdir("aggregator/x/src");

  // Capture collects the log lines written while it is alive, checked after the read.
  support::log::Capture log;
  const auto modules = read_java_workspace(dir.path());
  ASSERT_TRUE(modules.ok()) << modules.error().message;
  // A submodule is named by its directory; the root by its own artifactId.
  EXPECT_THAT(names_and_paths(*modules), ElementsAre("core@core", "aggregator/x@aggregator/x", "shop@"));
  const std::string nopom = (dir.path() / "nopom").string();
  // The outside path appears as joined, with "../" left unresolved, in the WARN line.
  EXPECT_THAT(log.lines(),
              ElementsAre(" WARN Skipping " + nopom + ": No pom.xml found at " + nopom,
                          " WARN Skipping " + (dir.path() / outside).string() + " outside the workspace root"));
}

// The reactor follows the modules of every pom to any depth, in the order
// met; aggregators themselves are no modules, each pom is read once, and a
// module outside the root is skipped with a WARN line.
TEST(ReadJavaWorkspace, MavenModulesOfAggregatorsToAnyDepth) {
  TempDir other;
  other.write("pom.xml", "<project/>");
  other.mkdir("src");
  TempDir dir;
  // Writes a pom at a path relative to `dir`, with its artifactId set to that path ("shop" for the
  // root) and the given module list; an empty `at` means the root pom.
  auto pom = [&](const std::string& at, const std::vector<std::string>& modules) {
    std::string text = "<project><artifactId>" + (at.empty() ? "shop" : at) + "</artifactId><modules>";
    for (const std::string& module : modules) text += "<module>" + module + "</module>";
    dir.write(at.empty() ? "pom.xml" : at + "/pom.xml", text + "</modules></project>");
  };
  pom("", {"core", "rpc", "bom", "tail"});
  pom("core", {});
  // "../core" names a module already met from the root, so it is not listed again.
  pom("rpc", {"api", "impls", "../core"});
  pom("rpc/api", {});
  // Besides "grpc": "../.." is the root, "../../rpc" an aggregator already read, and "./grpc/"
  // another spelling of "grpc", none of which adds a module. The last entry climbs out of the
  // root.
  pom("rpc/impls", {"grpc", "../..", "../../rpc", "./grpc/", "../../../" + other.path().filename().string()});
  // grpc has sources and a module of its own, so it is a module and its child proto follows it.
  pom("rpc/impls/grpc", {"proto"});
  pom("rpc/impls/grpc/proto", {});
  // bom has a pom but no sources, so it adds nothing.
  pom("bom", {});
  pom("tail", {});
  // Only these directories get sources, "." being the root; rpc, rpc/impls and bom stay without.
  for (const char* module : {"core", "rpc/api", "rpc/impls/grpc", "rpc/impls/grpc/proto", "tail", "."}) {
    dir.mkdir(std::string(module) + "/src/main/java");
  }

  support::log::Capture log;
  const auto modules = read_java_workspace(dir.path());
  ASSERT_TRUE(modules.ok()) << modules.error().message;
  struct Case {
    std::string_view rule;
    std::string_view module;
  };
  const Case cases[] = {
      {"a module of the root", "core@core"},
      {"a module of an aggregator", "rpc/api@rpc/api"},
      {"a module of an aggregator of an aggregator", "rpc/impls/grpc@rpc/impls/grpc"},
      {"a module of a module with sources", "rpc/impls/grpc/proto@rpc/impls/grpc/proto"},
      {"the root's next module, after the nested ones", "tail@tail"},
      {"the root, met once however poms list it", "shop@"},
  };
  const std::vector<std::string> found = names_and_paths(*modules);
  // Sizes are compared first so the loop below never indexes past the cases; the message prints
  // what was found.
  ASSERT_EQ(found.size(), std::size(cases)) << ::testing::PrintToString(found);
  for (std::size_t i = 0; i < found.size(); ++i) EXPECT_EQ(found[i], cases[i].module) << cases[i].rule;
  // One warning only: repeated and self-referencing entries are dropped silently. The outside path
  // keeps the ".." components of the pom that listed it, joined onto rpc/impls.
  EXPECT_THAT(log.lines(), ElementsAre(" WARN Skipping " +
                                       (dir.path() / "rpc/impls/../../.." / other.path().filename()).string() +
                                       " outside the workspace root"));
}

TEST(ReadJavaWorkspace, MavenRootWithoutModules) {
  TempDir dir;
  dir.write("pom.xml", "<project><artifactId>solo</artifactId></project>");
  EXPECT_THAT(names_and_paths(*read_java_workspace(dir.path())), IsEmpty());
  // A bare src directory is enough, the last of the places has_source_code looks.
  dir.mkdir("src");
  EXPECT_THAT(names_and_paths(*read_java_workspace(dir.path())), ElementsAre("solo@"));
  dir.write("pom.xml", "<project></project>");
  EXPECT_THAT(names_and_paths(*read_java_workspace(dir.path())), ElementsAre(dir.path().filename().string() + "@"));
}

TEST(ReadMavenModule, DependenciesFromThePom) {
  TempDir dir;
  dir.write("m/pom.xml",
            "<project>\n"
            "  <dependencies>\n"
            "    <dependency><groupId>org.springframework.boot</groupId>"
            "<artifactId>spring-boot-starter-parent</artifactId></dependency>\n"
            "    <dependency>\n      <groupId> org.springframework.boot </groupId>\n"
            "      <artifactId>spring-boot-starter-web</artifactId>\n      <scope>test</scope>\n    </dependency>\n"
            "    <dependency><artifactId>no-group</artifactId></dependency>\n"
            "    <dependency><groupId>g</groupId><artifactId>after</artifactId></dependency>\n"
            "    <dependency><groupId>org.springframework.boot</groupId>"
            "<artifactId>spring-boot-starter-web</artifactId></dependency>\n"
            "  </dependencies>\n"
            "</project>\n");
  // The module is named after its directory relative to `root`, here "m". Of the five dependency
  // elements, only two references come back.
  const auto module = read_maven_module_from_path(dir.path() / "m", dir.path());
  ASSERT_TRUE(module.ok());
  // The element without a group id runs on to the next one's group.
  EXPECT_THAT(packages(*module), ElementsAre("org.springframework.boot:spring-boot-starter-web", "g:after"));
  EXPECT_EQ(module->name, "m");
  EXPECT_EQ(module->language, core::Language::Java);

  // Text that is not valid UTF-8 fails the read with the message below, rather than being skipped.
  dir.write("bad/pom.xml", "<project>caf\xe9</project>");
  const auto bad = read_maven_module_from_path(dir.path() / "bad", dir.path());
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "stream did not contain valid UTF-8");
}

// web.gradle stands for the <name>.gradle form. Test and androidTest configurations are dropped,
// while debug, release, runtime and provided stay; versions are cut, so 'a:debug:1' gives
// "a:debug".
TEST(ReadJavaGradleModule, BuildScriptsAndTestConfigurations) {
  TempDir dir;
  dir.write("web/web.gradle",
            "dependencies {\n"
            "  implementation project(':core')\n"
            "  api project(':core')\n"
            "  testImplementation 'a:t1:1'\n  testCompile 'a:t2:1'\n  testCompileOnly 'a:t3:1'\n"
            "  testRuntimeOnly 'a:t4:1'\n  androidTestImplementation 'a:t5:1'\n"
            "  debugImplementation 'a:debug:1'\n  releaseImplementation 'a:release:1'\n"
            "  runtime 'a:runtime:1'\n  provided 'a:provided:1'\n"
            "}\n");
  const auto web = read_gradle_module_from_path(dir.path() / "web", dir.path());
  ASSERT_TRUE(web.ok()) << web.error().message;
  // project(':core') under both implementation and api gives a single "core", first in the list.
  EXPECT_THAT(packages(*web), ElementsAre("core", "a:debug", "a:release", "a:runtime", "a:provided"));
  EXPECT_EQ(web->name, "web");

  // An empty directory has a script of none of the three forms, so the read fails.
  dir.mkdir("empty");
  const auto empty = read_gradle_module_from_path(dir.path() / "empty", dir.path());
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message,
            "No build.gradle.kts, build.gradle, or <name>.gradle found at " + (dir.path() / "empty").string());
}

// Settings scripts as Gradle evaluates them: the projects they include by
// string, by walking a file tree of build scripts, where they move them, and
// the builds includeBuild adds; a glob is never a project, and a directory
// with a settings script of its own is a separate build, only named.
TEST(ReadJavaWorkspace, SettingsScriptsAsGradleEvaluatesThem) {
  using Files = std::vector<std::pair<std::string, std::string>>;
  // One settings layout per case: the files to write, the modules expected in order, and the exact
  // log lines.
  struct Case {
    std::string_view form;
    Files files;
    std::vector<std::string> modules;
    std::vector<std::string> log;  // {settings} stands for the settings script's path
  };
  const std::string java = "package p;\nclass A {}\n";
  const Case cases[] = {
      {"a file tree of build scripts, each named after its project",
       {{"settings.gradle",
         "rootProject.name = 'sec'\n"
         "FileTree buildFiles = fileTree(rootDir) {\n"
         "  include '**/*.gradle', '**/*.gradle.kts'\n"
         "  exclude 'build', '**/gradle', 'settings.gradle', 'buildSrc', '/build.gradle', '.*', 'out'\n"
         "}\n"
         "buildFiles.each { File buildFile ->\n"
         "  String projectName = buildFile.name.replace('.gradle', '')\n"
         "  configureProject(':' + projectName, projectName, buildFile)\n"
         "}\n"
         "def configureProject(String projectPath, String projectName, File buildFile) {\n"
         "  include(projectPath)\n"
         "  def project = findProject(projectPath)\n"
         "  project.projectDir = buildFile.parentFile\n"
         "  project.buildFileName = buildFile.name\n"
         "}\n"},
        {"build.gradle", ""},
        {"core/sec-core.gradle", ""},
        {"core/src/main/java/p/A.java", java},
        {"web/sec-web.gradle", "dependencies { api project(':sec-core') }\n"},
        {"oauth2/oauth2-client/sec-oauth2-client.gradle", ""},
        {"gradle/release.gradle", ""}},
       {"core@core", "oauth2/oauth2-client@oauth2/oauth2-client", "web@web"},
       {" INFO 3 directories with a Gradle build script taken as modules: {settings} includes projects by code"}},
      {"projects moved in Groovy",
       {{"settings.gradle",
         "include ':app', ':x'\n"
         "project(':x').projectDir = file('libs/x')\n"
         "project(':app').projectDir = new File(settingsDir, 'apps/app')\n"},
        {"apps/app/build.gradle", ""},
        {"libs/x/build.gradle", ""}},
       {"apps/app@apps/app", "libs/x@libs/x"},
       {}},
      {"projects moved to paths that start from the root by interpolation",
       {{"settings.gradle",
         "include ':a', ':b', ':c', ':d'\n"
         "project(':a').projectDir = file(\"$rootDir/libs/a\")\n"
         "project(':b').projectDir = file(\"${rootDir}/libs/b\")\n"
         "project(':c').projectDir = new File(\"$settingsDir/libs/c\")\n"
         "project(':d').projectDir = file('$rootDir/d')\n"},
        {"libs/a/build.gradle", ""},
        {"libs/b/build.gradle", ""},
        {"libs/c/build.gradle", ""},
        {"d/build.gradle", ""}},
       {"libs/a@libs/a", "libs/b@libs/b", "libs/c@libs/c", "d@d"},
       {}},
      {"projects moved in the Kotlin DSL, their include spread over lines",
       {{"settings.gradle.kts",
         "include(\n    \":app\",\n    \":x\",\n    \":y\",\n)\n"
         "project(\":x\").projectDir = file(\"libs/x\")\n"
         "project(\":y\").projectDir = file(\"${rootProject.projectDir}/libs/y\")\n"},
        {"app/build.gradle.kts", ""},
        {"libs/x/build.gradle.kts", ""},
        {"libs/y/build.gradle.kts", ""}},
       {"app@app", "libs/x@libs/x", "libs/y@libs/y"},
       {}},
      {"a composite build",
       {{"settings.gradle.kts",
         "pluginManagement { includeBuild(\"plugins\") }\n"
         "includeBuild(\"components\")\n"
         "// includeBuild(\"checkouts/design\")\n"
         "/* includeBuild(\"checkouts/icons\") */\n"
         "include(\":app\")\n"},
        {"app/build.gradle.kts", "dependencies { implementation(\"org.demo:ui:1.0\") }\n"},
        {"plugins/settings.gradle.kts", "include(\":convention\")\n"},
        {"plugins/convention/build.gradle.kts", ""},
        {"components/settings.gradle.kts", "include(\":ui\")\n"},
        {"components/build.gradle.kts", "allprojects { group = \"org.demo\" }\n"},
        {"components/ui/build.gradle.kts", ""}},
       {"app@app", "components/ui@components/ui"},
       {}},
      {"separate builds below the root",
       {{"settings.gradle", "include ':app'\n"},
        {"app/build.gradle", ""},
        {"samples/one/settings.gradle", ""},
        {"samples/one/build.gradle", ""},
        {"samples/one/lib/build.gradle", ""},
        {"fixtures/a/settings.gradle.kts", ""},
        {"fixtures/b/settings.gradle.kts", ""},
        {"fixtures/c/settings.gradle.kts", ""},
        {"fixtures/c/build.gradle.kts", ""}},
       {"app@app"},
       {" INFO 4 directories hold Gradle builds of their own, not included by {settings}: fixtures/a, fixtures/b, "
        "fixtures/c, …"}},
  };
  // Each case runs in a fresh directory, and SCOPED_TRACE names its form in any failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    TempDir dir;
    for (const auto& [path, text] : c.files) dir.write(path, text);
    // Every case has exactly one settings script at the root, so this picks the path the expected
    // log refers to.
    const std::string settings =
        (dir.path() / (stdfs::exists(dir.path() / "settings.gradle") ? "settings.gradle" : "settings.gradle.kts"))
            .string();
    std::vector<std::string> log;
    for (const std::string& line : c.log) {
      std::string expected = line;
      // 10 is the length of "{settings}". Each expected line must contain it, since find would
      // return npos and replace would then throw std::out_of_range.
      expected.replace(expected.find("{settings}"), 10, settings);
      log.push_back(expected);
    }
    support::log::Capture captured;
    const auto modules = read_java_workspace(dir.path());
    ASSERT_TRUE(modules.ok()) << modules.error().message;
    // Exact vector equality, so the order of the modules and of the log lines counts too.
    EXPECT_EQ(names_and_paths(*modules), c.modules);
    EXPECT_EQ(captured.lines(), log);
  }
}

}  // namespace
}  // namespace quillbarrow::scanner::java::package_finder
