#pragma once
// What the Java and Kotlin scanners share of reading a Maven or Gradle build:
// naming module blocks, reading a Maven module, and finding the modules of a
// workspace from its settings script, its root pom.xml or its single build
// script. The two scanners differ only in the parts they plug in here (their
// Gradle readers and which directories mean sources). Build scripts are read,
// never run.

#include <array>
#include <cstdint>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/language.h"
#include "core/workspace.h"
#include "scanner/contract.h"
#include "scanner/driver.h"
#include "support/regex.h"
#include "support/result.h"
#include "support/tree_listing.h"

namespace quillbarrow::scanner::jvm {

// How many levels below the workspace root a module directory is looked
// for; the module scanner finds none deeper.
inline constexpr std::size_t kModuleSearchDepth = 5;

// What both Gradle readers find. A project of the same build: its path with
// "/" for ":".
struct ProjectDependency {
  std::string module_path;
  friend bool operator==(const ProjectDependency&, const ProjectDependency&) = default;
};

// An outside artifact: group and artifact joined by ":" (the version cut).
struct ExternalDependency {
  std::string coordinates;
  friend bool operator==(const ExternalDependency&, const ExternalDependency&) = default;
};

using GradleDependency = std::variant<ProjectDependency, ExternalDependency>;

// The configuration of `name` among the named kinds of a reader's scope
// type, else its Other kind with the name as written.
template <typename Scope, std::size_t N>
Scope parse_scope(std::string_view name,
                  const std::array<std::pair<std::string_view, typename Scope::Kind>, N>& named) {
  for (const auto& [known, kind] : named) {
    if (name == known) return Scope{kind, {}};
  }
  return Scope{Scope::Kind::Other, std::string(name)};
}

// Whether a configuration without a kind of its own is one of tests: its
// name holds "test" or "Test" (testRuntimeOnly, androidTestImplementation).
bool names_tests(std::string_view configuration);

// Group and artifact of "group:artifact[:version...]"; none without a ":".
std::optional<std::string> cut_coordinates(std::string_view written);

// The name a manifest dependency is recorded under: the project path or the
// coordinates.
const std::string& dependency_name(const GradleDependency& dependency);

// One included project, its path as the settings script names it.
struct GradleModule {
  std::string path;
  friend bool operator==(const GradleModule&, const GradleModule&) = default;
};

// What a settings script includes: the projects its string literals name,
// and whether it also includes projects by code (an include call with
// another argument: a variable, a template, a function's result), whose
// paths are known only when the script runs.
struct SettingsIncludes {
  std::vector<GradleModule> projects;
  bool by_code = false;
};

// Whether a settings script of either dialect includes projects by code: an
// include (a whole word, outside lines beginning with "//" or "*") followed
// by "(" or, at the start of a line, by white space, whose first argument
// is neither a quoted text without "${" or "$" in double quotes nor a list
// of quoted texts (listOf, arrayOf, setOf, mutableListOf).
bool includes_by_code(std::string_view content);

// Whether a text a settings script passes is a glob ("*", "?" or "["): a
// pattern of files, never a project path.
bool is_glob(std::string_view written);

// The directories a settings script gives projects in place of their
// paths, by project path ("/" for ":", leading ":" removed), each as
// written (relative to the settings script's directory):
// project(':x').projectDir = file('libs/x'), also with new File(settingsDir
// or rootDir, 'libs/x') or File(rootDir, "libs/x"), and with a double-quoted
// path that starts from the root by interpolation ("$rootDir/libs/x",
// "${settingsDir}/libs/x", "$rootProject.projectDir/libs/x").
std::map<std::string, std::string, std::less<>> moved_projects(std::string_view settings);

// The build scripts a settings script walks to include a project for each
// (fileTree(rootDir) { include '**/*.gradle'; exclude 'build' } and the
// like): the file-name patterns of its includes that name build scripts,
// and the names its excludes leave out, anchored at the walked root
// (`top`) or anywhere below it ("**/name"). None when it walks none.
struct WalkedScripts {
  std::vector<std::string> names;
  std::vector<std::string> excluded_anywhere;
  std::vector<std::string> excluded_top;
};
std::optional<WalkedScripts> walked_scripts(std::string_view settings);

// A settings script with the helpers and loops it includes projects by
// written out, where it can be: a function of one text parameter (fun, def)
// called only with literals, or a loop over a literal list (listOf(...)
// .forEach, [...].each, for (x in listOf(...))), whose statements only
// include, move (projectDir) or rename projects. Each such helper or loop
// is blanked (line breaks kept) and its statements, the parameter given each
// value, are appended; the rest of the text is as written.
std::string followed_settings(std::string_view settings);

// A Gradle script's text with its comments (// to the line's end, /* ... */)
// blanked out, strings and line breaks kept in place.
std::string without_comments(std::string_view script);

// The builds a settings script makes part of a composite build: each
// includeBuild("dir") outside comments and pluginManagement (a build of
// plugins is no part of the code), as written.
std::vector<std::string> included_builds(std::string_view settings);

// The build script of a Gradle project directory: the first of
// build.gradle.kts, build.gradle, {name}.gradle.kts and {name}.gradle (a
// settings script's buildFileName after the directory's name), else the one
// other *.gradle or *.gradle.kts file it holds (a buildFileName the settings
// script took from the file it found).
std::optional<std::filesystem::path> find_gradle_build_file(const std::filesystem::path& directory,
                                                          const support::TreeListing& listing);

// What a Gradle build calls its modules where that is not their paths:
// `renames`, by module name, the project path ("/" for ":") the settings
// script gives it (renamed, moved, or named after its own build script's
// file), and `coordinates`, the module each "group:name" an included build
// publishes names (its project's group and name, or a dependencySubstitution
// of the including settings script).
struct GradleProjectNames {
  std::map<std::string, std::string, std::less<>> renames;
  std::map<std::string, std::string, std::less<>> coordinates;
};
GradleProjectNames gradle_project_names(const std::filesystem::path& root, const std::vector<core::BuildingBlock>& modules,
                                        const support::TreeListing& listing);

// What a build script says of other projects in `project(':x') { ... }`
// blocks (a root script configuring projects that have no script of their
// own), by project path ("/" for ":", leading ":" removed): the blocks' texts
// joined, in order.
std::map<std::string, std::string, std::less<>> project_blocks(std::string_view script);

// The names a settings script gives projects in place of their last path
// part (project(':storage:api').name = 'storage-api'): the new project path
// by the included one, both with "/" for ":".
std::map<std::string, std::string, std::less<>> renamed_projects(std::string_view settings);

// Whether a module directory is a Gradle project: it holds a build script,
// or it holds no pom.xml (a project a settings script includes needs no
// script; the root script may configure it).
bool is_gradle_project(const std::filesystem::path& directory, const support::TreeListing& listing);

// Whether a directory may be a module's: it holds a Gradle build script, a
// pom.xml or, for a project its root configures, a src directory.
bool is_module_directory(const std::filesystem::path& directory, const support::TreeListing& listing);

// A path in a module's directory as the module's blocks name it,
// "/"-separated: relative to the directory, or, for a source directory the
// build configures beside it (srcDir("../shared")), with ".." steps.
std::string module_relative_path(const std::filesystem::path& path, const std::filesystem::path& directory);

// A module's path joined with a path module_relative_path gave, its ".."
// steps folded into the module's path (so that the block names the file
// where it lies).
std::string join_module_path(std::string_view module, std::string_view below);

// A pattern written into the program; one that does not compile is a
// programming error and aborts with PCRE2's reason.
support::Regex fixed_regex(std::string_view pattern);

// The text of a build file of the workspace at `root`. A file that a link
// leads outside the workspace is not read: "{file} is outside the workspace
// root". Otherwise the read error, if any.
support::Result<std::string> read_build_file(const std::filesystem::path& file, const std::filesystem::path& root);

// What a module at the workspace root is called when nothing else names it:
// the root's last component when it has one and it is UTF-8, else "root" (a
// root given as "." has none).
std::string root_directory_name(const std::filesystem::path& root);

// A module block without dependencies. Below the root it is named by its
// path relative to the root ("\" read as "/"), which is also its path; the
// root itself gets `root_name` and the empty path.
core::BuildingBlock module_block(const std::filesystem::path& directory, const std::filesystem::path& root,
                                 std::string root_name, core::Language language);

// A Gradle module's block with one manifest dependency per text, the first
// of equal texts kept.
core::BuildingBlock gradle_module_block(const std::filesystem::path& directory, const std::filesystem::path& root,
                                        core::Language language, const std::vector<std::string>& dependencies);

// Adds to a Gradle module's block one manifest dependency per text whose
// package it does not hold yet, in order.
void add_gradle_dependencies(core::BuildingBlock& module, const std::vector<std::string>& dependencies);

// A Gradle module's build script as discovery read it, left for the module
// scan to parse beside the module's sources: a build script's parse can take
// as long as a large source file's, and discovery would otherwise parse them
// all before any source file starts.
struct BuildScript {
  std::filesystem::path file;
  std::string text;
};

// What discovery knows of a module beyond its block: its build script when
// the script's parse is left to the module scan. A Maven module without
// sources (an assembly of other modules) is no block of the model, yet its
// compile dependencies reach further for the modules depending on it: it is
// found `for_dependencies_only`, for the module scan's dependency graph.
// A project with a script of its own that the root script also configures
// in a project(':x') { ... } block takes both: `root_block` holds that
// block's text, read with the script for the module's build facts.
struct ModuleFacts {
  std::optional<BuildScript> script;
  bool for_dependencies_only = false;
  std::string root_block;
};

// A module as discovery found it.
using FoundModule = Found<ModuleFacts>;

// The module of a Maven directory: its pom.xml's dependencies as
// "group:artifact" (org.springframework.boot's starter parent left out), named
// like module_block, a root module by the pom's own artifactId when it has
// one. Fails with "No pom.xml found at {directory}" or the file's read error.
support::Result<core::BuildingBlock> read_maven_module_from_path(const std::filesystem::path& directory,
                                                                 const std::filesystem::path& root,
                                                                 core::Language language);

// One dependency a pom declares, as written, with the file (relative to
// the scanned root, "/"-separated) and the line of its element; whether it
// is of test scope, and whether it names the other module's test classes
// (a test-jar).
struct DeclaredArtifact {
  std::string group;
  std::string artifact;
  std::uint64_t line = 0;
  bool test = false;
  bool test_jar = false;
  std::string file;
};

// What a pom.xml says of its own module and the modules it depends on:
// the module's artifactId and groupId (its parent's where it has none; ""
// when none), its dependencies' artifactIds, those of test scope apart, and
// each dependency as declared; its properties, parent's groupId and
// version, for the interpolation of what it declares.
struct PomArtifacts {
  std::string artifact;
  std::string group;
  std::vector<std::string> dependencies;
  std::vector<std::string> test_dependencies;
  std::vector<DeclaredArtifact> declared;
  std::map<std::string, std::string, std::less<>> properties;
  std::string parent_group;
  std::string version;
};
PomArtifacts pom_artifacts(std::string_view pom);

// What a ${name} in a pom stands for where the poms read into `artifacts`
// say: project.groupId, project.parent.groupId, project.artifactId,
// project.version and their properties; none otherwise.
std::optional<std::string> pom_property(const PomArtifacts& artifacts, std::string_view name);

// The parts of discovery that differ between the languages.
struct DiscoveryRules {
  core::Language language = core::Language::Java;
  // The projects a settings script includes (settings.gradle.kts when
  // `kotlin_dsl`); `script` names the file in log lines.
  std::function<SettingsIncludes(std::string_view text, bool kotlin_dsl, const std::filesystem::path& script)>
      included_projects;
  // These two are asked with the workspace's listings (ScanConfig::listing).
  std::function<support::Result<core::BuildingBlock>(
      const std::filesystem::path& directory, const std::filesystem::path& root, const support::TreeListing& listing)>
      read_gradle_module;
  std::function<bool(const std::filesystem::path& directory, const support::TreeListing& listing)> has_source_code;
  // Whether the root module of a Gradle build with includes also needs
  // sources of its own (besides a build script).
  bool root_module_needs_sources = false;
  // A Gradle module whose build script is read but not parsed (its facts
  // hold the script), and what a script's text declares that the module
  // keeps; both or neither. With them, find_workspace_modules leaves the
  // scripts' parses to the module scan.
  std::function<support::Result<FoundModule>(
      const std::filesystem::path& directory, const std::filesystem::path& root, const support::TreeListing& listing)>
      read_gradle_script;
  std::function<std::vector<std::string>(std::string_view text, const std::filesystem::path& script)>
      script_dependencies;
  // An included project without a build script of its own, configured by
  // what `text` (from `script`, the root's build script) says of it: a
  // complete block, with `text` kept as its build script for the module
  // scan's facts.
  std::function<support::Result<FoundModule>(const std::filesystem::path& directory, const std::filesystem::path& root,
                                             const std::filesystem::path& script, std::string text)>
      configured_project;
};

// The module blocks of the workspace at `root`, decided by the first of
// settings.gradle.kts, settings.gradle, pom.xml and a root build script: the
// modules the build lists, in its order, then the root module when it
// qualifies. Maven modules are followed to any depth, each pom read once:
// the modules a module's pom lists come right after it, and a module without
// sources (an aggregator) is not listed itself. A listed module that cannot
// be read is left out with a WARN line ("Skipping {dir}: {reason}", or
// "Skipping {dir} outside the workspace root" when it resolves outside). With
// a settings script, directories up to kModuleSearchDepth below the root
// whose build.gradle(.kts) no include names (outside buildSrc and the builds
// includeBuild names) are told
// in the WARN line "{N} directories with a Gradle build script are not
// included by {settings}: {first three in byte order}" (", …" after them when
// there are more). When the settings script includes projects by code, those
// directories are the projects it includes: they are listed after the named
// ones, by path in byte order, each named by its path, with the INFO line
// "{N} directories with a Gradle build script taken as modules: {settings}
// includes projects by code" instead of the WARN line. Fails when no build file is found, when the settings
// script or root pom.xml cannot be read, and when a build that lists no
// modules has a root module that cannot be read. A directory the build-script
// walk cannot list is reported to ScanConfig::unreadable.
support::Result<std::vector<core::BuildingBlock>> read_workspace(const std::filesystem::path& root,
                                                                 const DiscoveryRules& rules,
                                                                 const ScanConfig& config = {});

// The same modules, each Gradle module with its build script read but not
// parsed where the rules say how (DiscoveryRules::read_gradle_script); the
// module scan parses them (complete_modules). WARN lines of a script's parse
// then come from the module scan. The Maven modules without sources come
// too, in their reactor order, for their dependencies only
// (ModuleFacts::for_dependencies_only).
support::Result<std::vector<FoundModule>> find_workspace_modules(const std::filesystem::path& root,
                                                                 const DiscoveryRules& rules,
                                                                 const ScanConfig& config = {});

}  // namespace quillbarrow::scanner::jvm
