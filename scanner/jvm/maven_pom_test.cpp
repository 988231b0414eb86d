/*
 * Checks parse_pom and interpolate with table-driven gtest cases: which modules a plain build
 * lists and which only other profiles list, which dependency elements count and the line each one
 * reports, and interpolation that keeps names the lookup does not know. Most poms are built by
 * wrapping a fragment in a project element, so each case writes only what lies inside it.
 */
#include "scanner/jvm/maven_pom.h"

#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillbarrow::scanner::jvm {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string project(std::string_view inside) { return "<?xml version=\"1.0\"?>\n<project>" + std::string(inside) + "</project>\n"; }

// Which modules a plain build lists, and which only an inactive profile.
TEST(MavenPom, ModulesOfThePlainBuild) {
  // One fragment with the exact module lists it must give. Both vectors are compared whole, so
  // order and duplicates matter.
  struct Case {
    std::string_view inside;
    std::vector<std::string> modules;
    std::vector<std::string> profile_modules;
  };
  // The jdk case shows the split: profiles activated by "[11,)" and "!1.8" land in modules, those
  // by "1.8" and "(,17)" in profile_modules, each side in document order. The last case expects a
  // module listed both at the top and in a profile to appear once.
  const Case cases[] = {
      {"<modules><module> core </module><!-- <module>labs</module> --></modules>", {"core"}, {}},
      {"<modules><module><![CDATA[core]]></module></modules><description><![CDATA[<modules><module>x</module>"
       "</modules>]]></description><?m <module>y</module>?>",
       {"core"}, {}},
      // A modules element anywhere but at the project's top is none.
      {"<build><modules><module>x</module></modules></build>", {}, {}},
      {"<profiles><profile><id>a</id><modules><module>extra</module></modules></profile></profiles>", {}, {"extra"}},
      {"<profiles><profile><activation><activeByDefault>true</activeByDefault></activation><modules><module>on"
       "</module></modules></profile></profiles>",
       {"on"}, {}},
      {"<profiles><profile><activation><jdk>[11,)</jdk></activation><modules><module>j11</module></modules>"
       "</profile><profile><activation><jdk>1.8</jdk></activation><modules><module>j8</module></modules></profile>"
       "<profile><activation><jdk>!1.8</jdk></activation><modules><module>not8</module></modules></profile>"
       "<profile><activation><jdk>(,17)</jdk></activation><modules><module>below</module></modules></profile>"
       "</profiles>",
       {"j11", "not8"}, {"j8", "below"}},
      {"<profiles><profile><activation><property><name>!skip</name></property></activation><modules><module>a"
       "</module></modules></profile><profile><activation><property><name>full</name></property></activation>"
       "<modules><module>b</module></modules></profile></profiles>",
       {"a"}, {"b"}},
      {"<modules><module>a</module></modules><profiles><profile><modules><module>a</module></modules></profile>"
       "</profiles>",
       {"a"}, {}},
  };
  // Each expectation streams the fragment, so a failure names the case that broke.
  for (const Case& c : cases) {
    const std::optional<Pom> pom = parse_pom(project(c.inside));
    ASSERT_TRUE(pom) << c.inside;
    EXPECT_EQ(pom->modules, c.modules) << c.inside;
    EXPECT_EQ(pom->profile_modules, c.profile_modules) << c.inside;
  }
  // An unclosed modules element makes the text ill-formed XML, so there is no pom. A well-formed
  // document whose top element is not project gives none as well.
  EXPECT_FALSE(parse_pom("<project><modules></project>"));
  EXPECT_FALSE(parse_pom("<settings/>"));
}

// Only project/dependencies (and an active profile's) are dependencies, each
// with the line of its element; the group comes from the parent where the
// pom gives none.
TEST(MavenPom, DependenciesWithTheirLines) {
  const std::optional<Pom> pom = parse_pom(
      "<project>\n"
      "  <parent><groupId>org.g</groupId><artifactId>parent</artifactId><version>2</version></parent>\n"
      "  <artifactId>web</artifactId>\n"
      "  <dependencyManagement><dependencies><dependency><groupId>m</groupId><artifactId>managed</artifactId>"
      "</dependency></dependencies></dependencyManagement>\n"
      "  <dependencies>\n"
      "    <!-- <dependency><groupId>c</groupId><artifactId>commented</artifactId></dependency> -->\n"
      "    <dependency><groupId>${project.groupId}</groupId><artifactId>core</artifactId></dependency>\n"
      "    <dependency>\n      <groupId>org.g</groupId><artifactId>core</artifactId>\n"
      "      <type>test-jar</type><scope>test</scope>\n    </dependency>\n"
      "  </dependencies>\n"
      "  <build><plugins><plugin><dependencies><dependency><groupId>p</groupId><artifactId>plugin-dep</artifactId>"
      "</dependency></dependencies></plugin></plugins></build>\n"
      "  <profiles><profile><activation><activeByDefault>true</activeByDefault></activation><dependencies>\n"
      "    <dependency><groupId>a</groupId><artifactId>active</artifactId><classifier>tests</classifier>"
      "</dependency>\n  </dependencies></profile></profiles>\n"
      "</project>\n");
  ASSERT_TRUE(pom);
  // The pom has no groupId of its own, so effective_group falls back to the parent's. No
  // relativePath is written, so parent_path keeps its default.
  EXPECT_EQ(pom->effective_group(), "org.g");
  EXPECT_EQ(pom->parent_path, "../pom.xml");
  std::vector<std::string> shown;
  // Renders each dependency as group:artifact:scope:line. An empty scope gives "::", and "
  // test-jar" is appended when either type or classifier marks test classes.
  for (const PomDependency& d : pom->dependencies) {
    shown.push_back(d.group + ":" + d.artifact + ":" + d.scope + ":" + std::to_string(d.line) +
                    (d.test_jar() ? " test-jar" : ""));
  }
  // The managed, commented and plugin dependencies must be absent. ${project.groupId} stays
  // unexpanded because parse_pom does no interpolation. The profile's dependency counts as a test
  // jar through its tests classifier alone.
  EXPECT_THAT(shown, ElementsAre("${project.groupId}:core::7", "org.g:core:test:8 test-jar", "a:active::15 test-jar"));
}

TEST(MavenPom, InterpolationKeepsWhatItCannotResolve) {
  // The lookup knows two names; "loop" maps to a reference to itself, which shows whether a
  // replaced value is scanned again.
  const auto lookup = [](std::string_view name) -> std::optional<std::string> {
    if (name == "project.groupId") return "org.g";
    if (name == "loop") return "${loop}";
    return std::nullopt;
  };
  EXPECT_EQ(interpolate("${project.groupId}.x", lookup), "org.g.x");
  EXPECT_EQ(interpolate("${unknown}:${project.groupId}", lookup), "${unknown}:org.g");
  EXPECT_EQ(interpolate("${loop}", lookup), "${loop}");  // one pass
  // A "${" with no closing brace is not a reference and is kept as written.
  EXPECT_EQ(interpolate("${open", lookup), "${open");
  // An empty project element parses. Dereferencing directly relies on that, and the pom has no
  // dependencies.
  EXPECT_THAT(parse_pom("<project/>")->dependencies, IsEmpty());
}

}  // namespace
}  // namespace quillbarrow::scanner::jvm
