/*
 * Checks gradle_configured_sources and maven_configured_sources against literal scripts and poms
 * for a module in directory m. shown flattens each result into strings so that every case compares
 * a single list, which holds the additions in the order found and then the replacements.
 */
#include "scanner/jvm/source_directories.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace quillbarrow::scanner::jvm {
namespace {

namespace stdfs = std::filesystem;

// Each configured form as "set language path" for what it adds and "set
// language" for what it replaces.
std::vector<std::string> shown(const ConfiguredSources& sources) {
  // A leading "+" marks an addition and "=" a replacement, and a trailing " test" marks the test
  // flag, so one string carries every field that differs between cases.
  std::vector<std::string> out;
  for (const ConfiguredDirectory& added : sources.added) {
    out.push_back("+" + added.set + " " + added.language + " " + added.directory.generic_string() +
                  (added.test ? " test" : ""));
  }
  for (const auto& [set, language] : sources.replaced) out.push_back("=" + set + " " + language);
  return out;
}

TEST(ConfiguredSources, GradleSourceSetsOfBothDialects) {
  struct Case {
    std::string_view script;
    std::vector<std::string> expected;
  };
  // The module directory is m throughout, so relative paths appear as m/... unless they climb out
  // of it, as ../shared-tests does.
  const Case cases[] = {
      {"sourceSets {\n  main {\n    java {\n      srcDir 'example/java'\n    }\n  }\n}\n",
       {"+main java m/example/java"}},
      {"sourceSets.main.java.srcDirs += 'gen/java'\n", {"+main java m/gen/java"}},
      {"sourceSets {\n  main.java.srcDirs = ['src/java', \"src/more\"]\n}\n",
       {"+main java m/src/java", "+main java m/src/more", "=main java"}},
      {"sourceSets {\n  jmh {\n    java.srcDir(\"src/bench\")\n  }\n}\n", {"+jmh java m/src/bench"}},
      {"kotlin {\n  sourceSets {\n    val jvmTest by getting {\n      kotlin.srcDir(\"src/jvmTest/proto-kotlin\")\n"
       "      dependencies { implementation(libs.x) }\n    }\n  }\n}\n",
       {"+jvmTest kotlin m/src/jvmTest/proto-kotlin test"}},
      {"sourceSets[\"test\"].kotlin.srcDirs(\"../shared-tests\")\n", {"+test kotlin shared-tests test"}},
      {"sourceSets.getByName(\"main\").java.srcDir(\"src/extra\")\n", {"+main java m/src/extra"}},
      // What is no source set's java or kotlin: resources, a plugin's own
      // srcDir, a computed path.
      {"sourceSets { main { resources { srcDir 'src/res' } } }\n", {}},
      {"wire {\n  sourcePath {\n    srcDir 'src/main/proto'\n  }\n}\n", {}},
      {"sourceSets { main { java.srcDir(\"$buildDir/generated\") } }\n", {}},
      // Commented-out configuration, in either dialect's comments.
      {"// sourceSets {\n//  test {\n//    java.srcDirs(\n//      \"../sse/src/test/java\",\n//    )\n//  }\n// }\n", {}},
      {"sourceSets {\n  main {\n    /* java.srcDirs = ['old'] */\n    java.srcDir 'src/gen' // srcDir 'x'\n  }\n}\n",
       {"+main java m/src/gen"}},
      {"sourceSets.main.java.srcDir(\"src/a//b\")\n", {"+main java m/src/a/b"}},
      // A Sync or Copy task as a source folder: the folders it copies from.
      {"val syncJavaTemplates by tasks.registering(Sync::class) {\n  from(\"src/main/javaTemplates\")\n"
       "  into(layout.buildDirectory.dir(\"generated\"))\n}\nsourceSets.main { java.srcDir(syncJavaTemplates) }\n",
       {"+main java m/src/main/javaTemplates"}},
      {"task syncTemplates(type: Copy) {\n  from 'templates'\n  into \"$buildDir/t\"\n}\n"
       "sourceSets { test { java { srcDirs(syncTemplates) } } }\n",
       {"+test java m/templates test"}},
      {"def other = tasks.register('other') {\n  from 'x'\n}\nsourceSets.main.java.srcDir(other)\n", {}},
  };
  for (const Case& c : cases) {
    // Streaming the script on failure shows which of the many cases broke.
    EXPECT_EQ(shown(gradle_configured_sources(c.script, "m")), c.expected) << c.script;
  }
}

TEST(ConfiguredSources, MavenSourceDirectoriesAndBuildHelperRoots) {
  // A single pom covering each form: a basedir-prefixed sourceDirectory, a bare
  // testSourceDirectory, and add-source and add-test-source executions, one of whose sources uses
  // an unresolved property.
  const std::string pom =
      "<project>\n  <parent><artifactId>p</artifactId></parent>\n  <build>\n"
      "    <sourceDirectory>${project.basedir}/src/java</sourceDirectory>\n"
      "    <testSourceDirectory>src/tests</testSourceDirectory>\n    <plugins>\n      <plugin>\n"
      "        <groupId>org.codehaus.mojo</groupId>\n        <artifactId>build-helper-maven-plugin</artifactId>\n"
      "        <executions>\n          <execution>\n            <goals><goal>add-source</goal></goals>\n"
      "            <configuration><sources><source>src/gen</source><source>${other}/x</source></sources>"
      "</configuration>\n          </execution>\n          <execution>\n"
      "            <goals><goal>add-test-source</goal></goals>\n"
      "            <configuration><sources><source>src/it</source></sources></configuration>\n"
      "          </execution>\n        </executions>\n      </plugin>\n    </plugins>\n  </build>\n</project>\n";
  // ${other}/x is absent, and each of the two directory tags yields two replacements, one for java
  // and one for kotlin, after all the additions.
  EXPECT_EQ(shown(maven_configured_sources(pom, "m")),
            (std::vector<std::string>{"+main java m/src/java", "+test java m/src/tests test", "+main java m/src/gen",
                                      "+test java m/src/it test", "=main java", "=main kotlin", "=test java",
                                      "=test kotlin"}));
  // A pom without a build section yields neither additions nor replacements.
  EXPECT_TRUE(shown(maven_configured_sources("<project><artifactId>a</artifactId></project>", "m")).empty());
  // Only project/build says where the sources are: a plugin's own
  // sourceDirectory (delombok's), a commented-out one, and a build-helper
  // source outside its executions change nothing.
  const std::string plugin =
      "<project><build>\n<!-- <sourceDirectory>src/old</sourceDirectory> -->\n<plugins><plugin>"
      "<artifactId>lombok-maven-plugin</artifactId><configuration><sourceDirectory>src/main/lombok</sourceDirectory>"
      "</configuration></plugin><plugin><artifactId>build-helper-maven-plugin</artifactId><configuration><sources>"
      "<source>src/x</source></sources></configuration></plugin></plugins></build></project>";
  // The replacement list is checked too, so a stray sourceDirectory match would show up as "=main
  // java" even if its path were dropped.
  EXPECT_TRUE(shown(maven_configured_sources(plugin, "m")).empty());
}

}  // namespace
}  // namespace quillbarrow::scanner::jvm
