/*
 * Reads Gradle build and settings scripts with regular expressions rather than a full parser.
 * parse_build_gradle runs four declaration patterns over the whole text and keeps matches whose
 * first group is a known scope name. It turns project paths into module paths and cuts coordinates
 * with jvm::cut_coordinates, then drops repeated pairs by a text key, keeping the first of each.
 * The settings readers gather included project paths in first-seen order, with one set shared by
 * all their passes: first the include call patterns, then every quoted text on lines that begin
 * with include, which catches the later paths of a list.
 */
#include "scanner/java/gradle_parser.h"

#include <algorithm>
#include <array>
#include <set>
#include <type_traits>

#include <fmt/core.h>

#include "scanner/jvm/build.h"
#include "support/regex.h"
#include "support/text.h"

namespace quillbarrow::scanner::java::gradle_parser {
namespace {

namespace text = support::text;

// Only colons are replaced: the patterns have already eaten the leading colons, so ":core:api"
// reaches here as "core:api" and gives "core/api".
std::string module_path_of(std::string_view project) { return text::replace_all(project, ":", "/"); }

// Equal exactly for equal pairs: the scope's kind and name, then the
// dependency's kind and text, each text ended by a byte no name holds.
std::string key_of(const ScopedDependency& pair) {
  const auto& [scope, dependency] = pair;
  std::string key = fmt::format("{}:{}", static_cast<int>(scope.kind), scope.other);
  // The NUL byte ends the scope text, so a scope name cannot run into the dependency text and make
  // two different pairs share one key.
  key += '\0';
  key += std::visit(
      [](const auto& target) {
        // The leading letter keeps a project path apart from coordinates that happen to have the
        // same text.
        if constexpr (std::is_same_v<std::decay_t<decltype(target)>, ProjectDependency>) {
          return "p" + target.module_path;
        } else {
          return "e" + target.coordinates;
        }
      },
      dependency);
  return key;
}

struct DeclarationPattern {
  std::string_view pattern;
  bool project;  // group 2 is a project path, else coordinates
};

// Meant for, in order: implementation project(':core'),
// implementation 'g:a:1', implementation('g:a:1'),
// implementation(project(':core:api')).
constexpr std::array<DeclarationPattern, 4> kDeclarationPatterns = {{
    {R"((\w+)\s+project\s*\(\s*['":]+([^'":\)]+)['"]?\s*\))", true},
    {R"((\w+)\s+['"]([^'"]+:[^'"]+)['"])", false},
    {R"((\w+)\s*\(\s*["']([^"']+:[^"']+)["']\s*\))", false},
    {R"((\w+)\s*\(\s*project\s*\(\s*["']:?([^"']+)["']\s*\)\s*\))", true},
}};

// Appends each path not seen before, leading ":" removed; empty ones are
// skipped.
void add_included(std::string_view written, std::set<std::string, std::less<>>& seen, std::vector<GradleModule>& out) {
  while (written.starts_with(':')) written.remove_prefix(1);
  // The set's transparent comparator lets the string_view be looked up without building a string
  // first.
  if (written.empty() || seen.contains(written)) return;
  seen.emplace(written);
  out.push_back(GradleModule{std::string(written)});
}

void add_all_matches(const support::Regex& pattern, std::string_view content, std::set<std::string, std::less<>>& seen,
                     std::vector<GradleModule>& out) {
  // An absent group is read as empty, which add_included then skips.
  for (const support::Captures& match : pattern.find_all(content)) add_included(match.group(1).value_or(""), seen, out);
}

// Every quoted text on the trimmed lines `starts` accepts: the second and
// later paths of a list on one line.
void add_quoted_on_lines(std::string_view content, const auto& starts, std::set<std::string, std::less<>>& seen,
                         std::vector<GradleModule>& out) {
  // The static regex is compiled once, on the first call, and shared by both settings readers.
  static const support::Regex quoted = jvm::fixed_regex(R"(['"]([^'"]+)['"])");
  for (std::string_view line : text::lines(content)) {
    line = text::trim(line);
    // On a line the include pattern already matched, the first path comes round again and the
    // shared set drops it, so only the later paths of a list are added.
    if (starts(line)) add_all_matches(quoted, line, seen, out);
  }
}

}  // namespace

DependencyScope DependencyScope::parse(std::string_view name) {
  using K = Kind;
  // Only these seven names map to a kind of their own; what other accepted names become is left to
  // jvm::parse_scope.
  static constexpr std::array<std::pair<std::string_view, K>, 7> kNamed = {{
      {"implementation", K::Implementation},
      {"api", K::Api},
      {"compileOnly", K::CompileOnly},
      {"runtimeOnly", K::RuntimeOnly},
      {"testImplementation", K::TestImplementation},
      {"compile", K::Compile},
      {"testCompile", K::TestCompile},
  }};
  return jvm::parse_scope<DependencyScope>(name, kNamed);
}

bool is_dependency_scope(std::string_view name) {
  static constexpr std::array<std::string_view, 14> kScopes = {"api",
                                                               "compile",
                                                               "runtime",
                                                               "provided",
                                                               "compileOnly",
                                                               "runtimeOnly",
                                                               "testCompile",
                                                               "implementation",
                                                               "testCompileOnly",
                                                               "testRuntimeOnly",
                                                               "testImplementation",
                                                               "debugImplementation",
                                                               "releaseImplementation",
                                                               "androidTestImplementation"};
  // An exact, case-sensitive match against the fourteen names, so "Implementation" is not a scope.
  return std::find(kScopes.begin(), kScopes.end(), name) != kScopes.end();
}

std::vector<ScopedDependency> parse_build_gradle(std::string_view content) {
  // The array is built in the order of kDeclarationPatterns, so index i also picks that pattern's
  // project flag.
  static const std::array<support::Regex, 4> patterns = {
      jvm::fixed_regex(kDeclarationPatterns[0].pattern), jvm::fixed_regex(kDeclarationPatterns[1].pattern),
      jvm::fixed_regex(kDeclarationPatterns[2].pattern), jvm::fixed_regex(kDeclarationPatterns[3].pattern)};
  std::vector<ScopedDependency> out;
  // Results are grouped by pattern, not by position in the text: all of the first pattern's
  // matches come before any of the second's.
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    for (const support::Captures& match : patterns[i].find_all(content)) {
      const std::string_view scope = match.group(1).value_or("");
      const std::string_view target = match.group(2).value_or("");
      // This filters out calls that only look like declarations, such as classpath 'g:a:1', whose
      // word is not a scope.
      if (!is_dependency_scope(scope)) continue;
      if (kDeclarationPatterns[i].project) {
        out.emplace_back(DependencyScope::parse(scope), ProjectDependency{module_path_of(target)});
      } else if (std::optional<std::string> coordinates = jvm::cut_coordinates(target)) {
        out.emplace_back(DependencyScope::parse(scope), ExternalDependency{std::move(*coordinates)});
      }
    }
  }
  std::vector<ScopedDependency> unique;
  std::set<std::string, std::less<>> keys;
  for (ScopedDependency& pair : out) {
    // The same coordinates under two scopes give two keys, so both are kept.
    if (keys.insert(key_of(pair)).second) unique.push_back(std::move(pair));
  }
  return unique;
}

std::vector<GradleModule> parse_settings_gradle(std::string_view content) {
  static const support::Regex include = jvm::fixed_regex(R"(include\s*[(\s]+['"]([^'"]+)['"])");
  static const support::Regex include_flat = jvm::fixed_regex(R"(includeFlat\s*[(\s]+['"]([^'"]+)['"])");
  std::set<std::string, std::less<>> seen;
  std::vector<GradleModule> out;
  add_all_matches(include, content, seen, out);
  // includeFlat paths follow every include path, whatever their place in the text.
  add_all_matches(include_flat, content, seen, out);
  add_quoted_on_lines(
      content,
      [](std::string_view line) {
        // includeBuild lines are never read here, and includeFlat lines add only what the
        // includeFlat pattern matched.
        return line.starts_with("include") && !line.starts_with("includeFlat") && !line.starts_with("includeBuild");
      },
      seen, out);
  return out;
}

std::vector<GradleModule> parse_settings_gradle_kts(std::string_view content) {
  // The Kotlin form needs the parenthesised call, so a bare include ':a' is not matched.
  static const support::Regex include = jvm::fixed_regex(R"(include\s*\(\s*["']([^"']+)["']\s*\))");
  std::set<std::string, std::less<>> seen;
  std::vector<GradleModule> out;
  add_all_matches(include, content, seen, out);
  add_quoted_on_lines(
      content, [](std::string_view line) { return line.starts_with("include("); }, seen, out);
  return out;
}

}  // namespace quillbarrow::scanner::java::gradle_parser
