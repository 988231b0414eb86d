/*
 * Reads a Maven pom.xml with pugixml into a Pom: coordinates, parent, modules, dependencies with
 * their lines, properties, source directories and build-helper added sources. Profiles are split
 * by whether a plain `mvn` build on JDK 17 would activate them. An active profile's modules,
 * dependencies and properties merge into the project's. An inactive profile adds only its modules,
 * to a separate list. interpolate then replaces `${name}` references through a caller's lookup.
 */
#include "scanner/jvm/maven_pom.h"

#include <algorithm>
#include <charconv>
#include <pugixml.hpp>
#include <utility>

#include "support/text.h"

namespace quillbarrow::scanner::jvm {
namespace {

namespace text = support::text;

// The JDK a plain build is taken to run on.
constexpr int kBuildJdk = 17;

// Text of the element trimmed; a missing element gives "".
std::string trimmed(const pugi::xml_node& node) { return std::string(text::trim(node.text().get())); }

// The feature release a version text names ("1.8" is 8, "17.0.2" is 17);
// none for no number.
std::optional<int> feature_release(std::string_view version) {
  version = text::trim(version);
  // Drops the old "1." prefix, so "1.8" is read as "8".
  if (version.starts_with("1.")) version.remove_prefix(2);
  int value = 0;
  // from_chars stops at the first non-digit, so "17.0.2" reads 17; text with no leading digit
  // gives none.
  const auto [end, error] = std::from_chars(version.data(), version.data() + version.size(), value);
  if (error != std::errc() || end == version.data()) return std::nullopt;
  return value;
}

// Whether a <jdk> activation holds on kBuildJdk: a prefix ("17", "1.8"), its
// negation ("!1.8") or a range ("[11,)", "(,17]", "[1.8,18)").
bool jdk_matches(std::string_view written) {
  written = text::trim(written);
  // Negation recurses on the rest, so "!1.8" holds on 17.
  if (written.starts_with('!')) return !jdk_matches(written.substr(1));
  if (written.starts_with('[') || written.starts_with('(')) {
    const bool lower_closed = written.front() == '[';
    const bool upper_closed = written.back() == ']';
    // Needs a closing "]" or ")" and at least one character inside; otherwise the range never
    // matches.
    if (written.size() < 3 || (written.back() != ']' && written.back() != ')')) return false;
    const std::string_view inside = written.substr(1, written.size() - 2);
    const std::size_t comma = inside.find(',');
    // A range without a comma, such as "[17]", matches only that release.
    if (comma == std::string_view::npos) return feature_release(inside) == kBuildJdk;
    const std::optional<int> lower = feature_release(inside.substr(0, comma));
    const std::optional<int> upper = feature_release(inside.substr(comma + 1));
    // A missing or unreadable bound leaves that side open. For "[1.8,18)": lower 8 passes; upper
    // 18 is open, and 17 >= 18 is false, so the range holds. "[1.8,17)" fails.
    if (lower && (lower_closed ? kBuildJdk < *lower : kBuildJdk <= *lower)) return false;
    if (upper && (upper_closed ? kBuildJdk > *upper : kBuildJdk >= *upper)) return false;
    return true;
  }
  const std::optional<int> release = feature_release(written);
  return release && *release == kBuildJdk;
}

// Whether a plain `mvn` build activates the profile: activeByDefault, or
// conditions that are only a matching <jdk> and "!name" properties.
bool active_in_plain_build(const pugi::xml_node& profile) {
  const pugi::xml_node activation = profile.child("activation");
  if (!activation) return false;
  // activeByDefault "true" wins whatever other conditions say.
  if (trimmed(activation.child("activeByDefault")) == "true") return true;
  bool any = false;
  for (const pugi::xml_node& condition : activation.children()) {
    if (condition.type() != pugi::node_element) continue;
    const std::string_view name = condition.name();
    if (name == "activeByDefault") continue;
    any = true;
    if (name == "jdk") {
      if (!jdk_matches(condition.text().get())) return false;
    } else if (name == "property") {
      // Only a property that must be absent ("!name") is taken to hold in a plain build.
      if (!trimmed(condition.child("name")).starts_with('!')) return false;
    } else {
      return false;  // an OS, a file: not what a plain build can be said to have
    }
  }
  // An activation with no condition other than activeByDefault does not count, so
  // `activeByDefault` "false" alone is inactive.
  return any;
}

void read_properties(const pugi::xml_node& holder, PomProperties& into) {
  for (const pugi::xml_node& property : holder.child("properties").children()) {
    if (property.type() == pugi::node_element) into.emplace(property.name(), trimmed(property));
  }
}

void read_modules(const pugi::xml_node& holder, std::vector<std::string>& into) {
  for (const pugi::xml_node& module : holder.child("modules").children("module")) {
    std::string name = trimmed(module);
    // Empty <module> entries are skipped.
    if (!name.empty()) into.push_back(std::move(name));
  }
}

void read_dependencies(const pugi::xml_node& holder, text::LineCounter& lines, std::vector<PomDependency>& into) {
  for (const pugi::xml_node& dependency : holder.child("dependencies").children("dependency")) {
    // pugixml reports -1 when no offset is known; that is clamped to 0, the first line.
    const auto offset = static_cast<std::size_t>(std::max<std::ptrdiff_t>(dependency.offset_debug(), 0));
    into.push_back(PomDependency{trimmed(dependency.child("groupId")), trimmed(dependency.child("artifactId")),
                                 trimmed(dependency.child("scope")), trimmed(dependency.child("type")),
                                 trimmed(dependency.child("classifier")), lines.line_of(offset)});
  }
}

// The build-helper plugin's add-source and add-test-source executions.
void read_added_sources(const pugi::xml_node& build, Pom& pom) {
  for (const pugi::xml_node& plugin : build.child("plugins").children("plugin")) {
    // Matched by artifactId alone; the groupId is not checked.
    if (trimmed(plugin.child("artifactId")) != "build-helper-maven-plugin") continue;
    for (const pugi::xml_node& execution : plugin.child("executions").children("execution")) {
      for (const pugi::xml_node& goal : execution.child("goals").children("goal")) {
        const std::string name = trimmed(goal);
        if (name != "add-source" && name != "add-test-source") continue;
        // Each goal reads the same <sources>, so an execution with both goals adds its sources to
        // both lists.
        std::vector<std::string>& into = name == "add-source" ? pom.added_sources : pom.added_test_sources;
        for (const pugi::xml_node& source : execution.child("configuration").child("sources").children("source")) {
          std::string written = trimmed(source);
          if (!written.empty()) into.push_back(std::move(written));
        }
      }
    }
  }
}

}  // namespace

std::optional<Pom> parse_pom(std::string_view text) {
  pugi::xml_document document;
  // Comments, processing instructions and the DOCTYPE are not kept; CDATA
  // is text.
  const pugi::xml_parse_result parsed =
      document.load_buffer(text.data(), text.size(), pugi::parse_default,
                           pugi::encoding_utf8);
  // Malformed XML or a root other than <project> gives none.
  if (!parsed) return std::nullopt;
  const pugi::xml_node project = document.child("project");
  if (!project) return std::nullopt;
  text::LineCounter lines(text);
  Pom pom;
  pom.group = trimmed(project.child("groupId"));
  pom.artifact = trimmed(project.child("artifactId"));
  pom.version = trimmed(project.child("version"));
  if (const pugi::xml_node parent = project.child("parent")) {
    pom.has_parent = true;
    pom.parent_group = trimmed(parent.child("groupId"));
    pom.parent_version = trimmed(parent.child("version"));
    // Without <relativePath>, parent_path keeps the value Pom starts with. Without a <parent>, it
    // is cleared.
    if (const pugi::xml_node relative = parent.child("relativePath")) pom.parent_path = trimmed(relative);
  } else {
    pom.parent_path.clear();
  }
  read_modules(project, pom.modules);
  read_dependencies(project, lines, pom.dependencies);
  read_properties(project, pom.properties);
  for (const pugi::xml_node& profile : project.child("profiles").children("profile")) {
    if (active_in_plain_build(profile)) {
      // Active profiles append after the project's own modules and dependencies, in profile order.
      read_modules(profile, pom.modules);
      read_dependencies(profile, lines, pom.dependencies);
      PomProperties more;
      read_properties(profile, more);
      // A profile's property replaces the project's value of the same name, and a later active
      // profile replaces an earlier one.
      for (auto& [name, value] : more) pom.properties.insert_or_assign(name, std::move(value));
    } else {
      // Only modules are kept from an inactive profile; its dependencies and properties are not
      // read.
      read_modules(profile, pom.profile_modules);
    }
  }
  const pugi::xml_node build = project.child("build");
  // A missing <build> is an empty node, so these stay unset and no added sources are read.
  if (const pugi::xml_node source = build.child("sourceDirectory")) pom.source_directory = trimmed(source);
  if (const pugi::xml_node source = build.child("testSourceDirectory")) pom.test_source_directory = trimmed(source);
  read_added_sources(build, pom);
  // A module both a profile and the plain list name is the plain list's.
  std::erase_if(pom.profile_modules, [&](const std::string& name) {
    return std::find(pom.modules.begin(), pom.modules.end(), name) != pom.modules.end();
  });
  return pom;
}

std::string interpolate(std::string_view written,
                        const std::function<std::optional<std::string>(std::string_view)>& lookup) {
  std::string out;
  std::size_t at = 0;
  while (at < written.size()) {
    const std::size_t open = written.find("${", at);
    // When "${" is missing, close is npos too, and the loop ends.
    const std::size_t close = open == std::string_view::npos ? open : written.find('}', open + 2);
    if (close == std::string_view::npos) break;
    out.append(written.substr(at, open - at));
    // The name between "${" and the first "}" is looked up. An unknown name is kept as written:
    // "${a}-${b}", with only a known as "1", gives "1-${b}". A looked-up value is not scanned
    // again.
    if (std::optional<std::string> value = lookup(written.substr(open + 2, close - open - 2))) {
      out += *value;
    } else {
      out.append(written.substr(open, close + 1 - open));
    }
    at = close + 1;
  }
  // The rest after the last reference, including any unclosed "${", is copied verbatim.
  out.append(written.substr(at));
  return out;
}

}  // namespace quillbarrow::scanner::jvm
