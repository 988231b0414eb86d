#include "scanner/java/java_scanner.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log.h"
#include "testkit/blocks.h"
#include "testkit/golden.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::java {
namespace {

using core::BuildingBlock;
using core::BuildingBlockKind;
using ::testing::ElementsAre;
using testkit::find_block_of_kind;
using testkit::describe_all;

// Modules app, core and shared of a Gradle build: app depends on both and imports core's
// classes (one statically, one through a wildcard), a class of shared (a
// manifest dependency already), platform and outside packages, and has a
// test source.
TEST(JavaScanner, GoldenWorkspaceScansToTheCheckedInDocument) {
  const std::filesystem::path root = testkit::source_path("scanner/java/testdata/golden");
  support::log::Capture log;
  const std::vector<BuildingBlock> blocks = testkit::expect_stable_golden_scan(
      [&] { return JavaScanner().scan_workspace(root, ScanConfig{}); }, "scanner/java/testdata/golden-scan.json");
  EXPECT_THAT(log.lines(), ::testing::IsEmpty());

  // The points the document is there to show.
  ASSERT_EQ(blocks.size(), 3u);
  const BuildingBlock& app = blocks.front();
  EXPECT_THAT(describe_all(app.dependencies), ElementsAre("shared - shared", "core - core"));
  EXPECT_NE(find_block_of_kind(app.children, "app/src/main/java/com", BuildingBlockKind::Package), nullptr);
  EXPECT_NE(find_block_of_kind(app.children, "app/src/main/java/com/acme/app/util/Strings", BuildingBlockKind::Class),
            nullptr);
  const BuildingBlock* main =
      find_block_of_kind(app.children, "app/src/main/java/com/acme/app/Main", BuildingBlockKind::Class);
  ASSERT_NE(main, nullptr);
  EXPECT_THAT(describe_all(main->dependencies),
              ElementsAre("core com::acme::model::User User @app/src/main/java/com/acme/app/Main.java:4 "
                          "import com.acme.model.User;",
                          "core com::acme::model::Util::format format @app/src/main/java/com/acme/app/Main.java:5 "
                          "import static com.acme.model.Util.format;",
                          "shared com::acme::shared::Text Text @app/src/main/java/com/acme/app/Main.java:6 "
                          "import com.acme.shared.Text;"));
  const BuildingBlock* test =
      find_block_of_kind(app.children, "app/src/test/java/com/acme/app/MainTest", BuildingBlockKind::Class);
  ASSERT_NE(test, nullptr);
  EXPECT_THAT(describe_all(test->dependencies),
              ElementsAre("app com::acme::app::util::Strings Strings @app/src/test/java/com/acme/app/MainTest.java:3 "
                          "import com.acme.app.util.Strings;"));
}

// Projects a settings script includes without build scripts of their own,
// configured by project(':x') { ... } blocks of the root's build script (one
// renamed by the settings script): modules with the dependencies those
// blocks declare, their imports bound through them, and their source sets
// other than main test code, as Gradle compiles them. A project with a
// script of its own takes its block's dependencies too.
TEST(JavaScanner, ProjectsTheRootBuildScriptConfigures) {
  testkit::TempDir dir;
  dir.write("settings.gradle",
            "include 'clients', 'storage:api', 'tools'\n"
            "project(':storage:api').name = 'storage-api'\n");
  dir.write("storage/api/build.gradle", "dependencies { implementation 'org.slf4j:slf4j-api:2.0' }\n");
  dir.write("build.gradle",
            "subprojects { apply plugin: 'java-library' }\n"
            "project(':clients') {\n"
            "  dependencies {\n"
            "    implementation 'org.lz4:lz4-java:1.8'\n"

            "  }\n"
            "}\n"
            "project(':storage:storage-api') {\n"
            "  dependencies { implementation project(':clients') }\n"
            "}\n"
            "project(':tools') {\n"
            "  dependencies { implementation project(':storage:storage-api') }\n"
            "}\n");
  dir.write("tools/src/main/java/org/k/t/T.java", "package org.k.t;\nimport org.k.s.S;\npublic class T {}\n");
  dir.write("clients/src/main/java/org/k/C.java", "package org.k;\npublic class C {}\n");
  dir.write("tools/src/jmh/java/org/k/bench/B.java",
            "package org.k.bench;\nimport org.k.s.S;\npublic class B {}\n");
  dir.write("storage/api/src/main/java/org/k/s/S.java", "package org.k.s;\nimport org.k.C;\npublic class S {}\n");

  support::log::Capture log;
  const ScanResult result = scan_java_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_THAT(log.lines(), ::testing::IsEmpty());
  EXPECT_THAT(testkit::names_of(*result), ElementsAre("clients", "storage/api", "tools"));
  // A project with a script of its own also takes what the root's block
  // declares for it.
  EXPECT_THAT(describe_all((*result)[1].dependencies), ::testing::Contains("clients - clients"));
  EXPECT_THAT(describe_all((*result)[2].dependencies), ::testing::Contains("storage/api - storage/api"));
  const BuildingBlock* storage = testkit::find_block(*result, "storage/api/src/main/java/org/k/s/S");
  ASSERT_NE(storage, nullptr);
  EXPECT_THAT(describe_all(storage->dependencies),
              ElementsAre("clients org::k::C C @storage/api/src/main/java/org/k/s/S.java:2 import org.k.C;"));
  const BuildingBlock* bench = testkit::find_block(*result, "tools/src/jmh/java/org/k/bench/B");
  ASSERT_NE(bench, nullptr);
  ASSERT_EQ(bench->dependencies.size(), 1u);
  EXPECT_TRUE(bench->dependencies.front().test_only);
}

// The root's block for a project with a script of its own adds to what the
// script declares, also where it names a project by its renamed path: the
// class that project declares is in sight of the importer.
TEST(JavaScanner, RootBlockOfAProjectWithAScriptNamesARenamedProject) {
  testkit::TempDir dir;
  dir.write("settings.gradle",
            "include 'storage:api', 'tools'\n"
            "project(':storage:api').name = 'storage-api'\n");
  dir.write("build.gradle",
            "project(':tools') {\n"
            "  dependencies { implementation project(':storage:storage-api') }\n"
            "}\n");
  dir.write("tools/build.gradle", "dependencies { implementation 'org.lz4:lz4-java:1.8' }\n");
  dir.write("storage/api/build.gradle", "");
  dir.write("tools/src/main/java/org/k/t/T.java", "package org.k.t;\nimport org.k.s.S;\npublic class T {}\n");
  dir.write("storage/api/src/main/java/org/k/s/S.java", "package org.k.s;\npublic class S {}\n");

  const ScanResult result = scan_java_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(result.ok()) << result.error().message;
  const BuildingBlock* tool = testkit::find_block(*result, "tools/src/main/java/org/k/t/T");
  ASSERT_NE(tool, nullptr);
  EXPECT_THAT(describe_all(tool->dependencies),
              ElementsAre("storage/api org::k::s::S S @tools/src/main/java/org/k/t/T.java:2 import org.k.s.S;"));
}

// The groovy plugin compiles the Java files of src/{set}/groovy jointly with
// the Groovy ones: they are files of the module beside src/main/java's,
// those of a test set test code, whose imports its test-scope dependencies
// own (http, not other, which also declares org.h.Get); Groovy files are not
// read. Snippets kept beside a document (src/main/asciidoc) are no sources.
TEST(JavaScanner, JavaFilesOfGroovySourceDirectories) {
  testkit::TempDir dir;
  dir.write("settings.gradle", "include 'other', 'core', 'http', 'console', 'docs'\n");
  dir.write("other/build.gradle", "");
  dir.write("http/build.gradle", "");
  dir.write("other/src/main/java/org/h/Get.java", "package org.h;\npublic class Get {}\n");
  dir.write("http/src/main/java/org/h/Get.java", "package org.h;\npublic class Get {}\n");
  dir.write("docs/docs.gradle", "");
  dir.write("docs/src/main/asciidoc/chapters/Example.java", "import org.c.Core;\nclass Example {}\n");
  dir.write("core/build.gradle", "");
  dir.write("console/build.gradle",
            "plugins { id 'groovy' }\n"
            "dependencies {\n  implementation project(':core')\n  testImplementation project(':http')\n}\n");
  dir.write("core/src/main/java/org/c/Core.java", "package org.c;\npublic class Core {}\n");
  dir.write("console/src/main/java/org/ui/Main.java", "package org.ui;\npublic class Main {}\n");
  dir.write("console/src/main/groovy/org/ui/Joint.java", "package org.ui;\nimport org.c.Core;\npublic class Joint {}\n");
  dir.write("console/src/main/groovy/org/ui/Script.groovy", "package org.ui\nimport org.c.Core\nclass Script {}\n");
  dir.write("console/src/test/groovy/org/ui/JointTest.java",
            "package org.ui;\nimport org.c.Core;\nimport org.h.Get;\npublic class JointTest {}\n");

  const ScanResult result = scan_java_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(result.ok()) << result.error().message;
  const BuildingBlock* joint = testkit::find_block(*result, "console/src/main/groovy/org/ui/Joint");
  ASSERT_NE(joint, nullptr);
  ASSERT_EQ(joint->dependencies.size(), 1u);
  EXPECT_EQ(joint->dependencies.front().package, "core");
  EXPECT_FALSE(joint->dependencies.front().test_only);
  EXPECT_NE(testkit::find_block(*result, "console/src/main/java/org/ui/Main"), nullptr);
  EXPECT_EQ(testkit::find_block(*result, "console/src/main/groovy/org/ui/Script"), nullptr);
  EXPECT_EQ(testkit::find_block(*result, "docs/src/main/asciidoc/chapters/Example"), nullptr);
  const BuildingBlock* test = testkit::find_block(*result, "console/src/test/groovy/org/ui/JointTest");
  ASSERT_NE(test, nullptr);
  ASSERT_EQ(test->dependencies.size(), 2u);
  EXPECT_EQ(test->dependencies[0].package, "core");
  EXPECT_EQ(test->dependencies[1].package, "http");
  EXPECT_TRUE(test->dependencies[0].test_only && test->dependencies[1].test_only);
}

}  // namespace
}  // namespace quillbarrow::scanner::java
