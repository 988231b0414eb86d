#pragma once
// A pom.xml read as Maven reads it: as XML, so that comments, CDATA and
// processing instructions are no elements, and each element counts only at
// the place of the project model where Maven looks for it. Nothing is run
// and nothing fails: a text that is no XML gives no pom.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillbarrow::scanner::jvm {

// One project/dependencies/dependency (or an active profile's), its texts
// as written, with the line (1-based) of its element.
struct PomDependency {
  std::string group;
  std::string artifact;
  std::string scope;  // "" for the default, compile
  std::string type;
  std::string classifier;
  std::uint64_t line = 0;

  // Whether it names the test classes of the other module (type test-jar,
  // classifier tests).
  bool test_jar() const { return type == "test-jar" || classifier == "tests"; }
  friend bool operator==(const PomDependency&, const PomDependency&) = default;
};

using PomProperties = std::map<std::string, std::string, std::less<>>;

struct Pom {
  // Its own coordinates as written (the group may be the parent's: see
  // `effective_group`), and its parent's.
  std::string group;
  std::string artifact;
  std::string version;
  bool has_parent = false;
  std::string parent_group;
  std::string parent_version;
  // The parent's pom: <relativePath> as written, "../pom.xml" without one;
  // empty where it names none (an empty relativePath).
  std::string parent_path = "../pom.xml";
  // project/modules/module, then the modules of the profiles a plain build
  // activates; apart, those only other profiles list.
  std::vector<std::string> modules;
  std::vector<std::string> profile_modules;
  // project/dependencies/dependency, then those of the profiles a plain
  // build activates; never dependencyManagement's or a plugin's.
  std::vector<PomDependency> dependencies;
  // project/properties (and the active profiles').
  PomProperties properties;
  // project/build/sourceDirectory and testSourceDirectory.
  std::optional<std::string> source_directory;
  std::optional<std::string> test_source_directory;
  // The <source> texts of build-helper-maven-plugin's executions with goal
  // add-source, and with add-test-source.
  std::vector<std::string> added_sources;
  std::vector<std::string> added_test_sources;

  std::string effective_group() const { return group.empty() ? parent_group : group; }
};

// The pom of a text; none when the text is no well-formed XML document with
// a <project> element at its top.
std::optional<Pom> parse_pom(std::string_view text);

// `written` with each ${name} that `lookup` knows replaced, the others kept
// as written; one pass, so a value is not expanded again.
std::string interpolate(std::string_view written, const std::function<std::optional<std::string>(std::string_view)>& lookup);

}  // namespace quillbarrow::scanner::jvm
