#pragma once
// The project dependencies a Gradle build's own plugins add. A convention
// plugin (a precompiled script plugin, or a class registered by
// gradlePlugin { plugins { register(...) { id = ...; implementationClass =
// ... } } }) of buildSrc or of a build the settings script includes may
// declare dependencies of every module that applies it; a helper function
// of those builds (fun DependencyHandlerScope.name() { ... }) those of every
// build script that calls it. Only literal declarations are read:
// implementation(project(":x")), "implementation"(project(":x")),
// add("implementation", project(":x")), dependencies.implementation(
// project.project(":x")), testFixtures(project(":x")) and a
// version catalog library (libs.a.b, named by its coordinates). Plugins are
// named by id, by a version catalog alias (alias(libs.plugins.a.b)) or by a
// constant of the plugin builds (id(Plugins.Library.android)), and a plugin
// that applies others adds theirs. Dependencies a build computes (a loop
// over rootProject.subprojects, project(path) of a variable) are not read,
// only told: a build that computes them, in its script, in a plugin or
// helper it uses, or in the root script's subprojects or allprojects
// block, may depend on any module.

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/contract.h"
#include "scanner/jvm/sources.h"

namespace quillbarrow::scanner::jvm {

// What a build script gets from the plugins it applies and the helpers it
// calls: project paths ("/" for ":", leading ":" removed) and "group:artifact"
// coordinates, those of test configurations (their names hold "test" or
// "Test") apart; each once, in byte order. `computed` tells whether the
// build also computes dependencies.
struct PluginDependencies {
  std::vector<std::string> main;
  std::vector<std::string> test;
  bool computed = false;
  bool empty() const { return main.empty() && test.empty(); }
};

// Whether a build text declares a dependency the scan cannot evaluate: a
// configuration given a loop's variable (implementation(it),
// add("implementation", p) in for (p in ...)) or project(...) of no literal.
bool computes_dependencies(std::string_view text);

class ConventionPlugins {
 public:
  // The plugins and helpers of the Gradle build at `root`: its buildSrc and
  // each directory its settings script passes to includeBuild (also in
  // pluginManagement), each with its direct subdirectories (a build of
  // several plugin projects), through their src/main sources. Unreadable
  // files are passed over.
  static ConventionPlugins read(const std::filesystem::path& root, const ScanConfig& config);

  // The same from texts: plugin sources by file name relative to a plugin
  // project's src/main (a precompiled script plugin "x.y.gradle.kts" is
  // plugin "x.y"), the plugin projects' build scripts (their register
  // blocks), the version catalog's text ("" for none) and the root build
  // script's text.
  static ConventionPlugins from_texts(const std::map<std::string, std::string>& sources,
                                      const std::vector<std::string>& plugin_build_scripts,
                                      std::string_view catalog, std::string_view root_script = {});

  PluginDependencies dependencies_of(std::string_view build_script) const;

  // The source roots the build's plugins and helpers give the module in
  // `directory` (of the build at `root`, its build script `script`) by
  // kotlin.srcDir or java.srcDir(s) with a literal path or a template over
  // the module's own folders ("$platform/src": each folder of the module
  // holding a src; a variable given literal values takes each of them). A
  // root is test code where a folder of its path is named test or ends in
  // Test. Only what the module applies counts: a plugin its script applies,
  // one a plugin it applies applies in turn, and one the script of the root
  // or of a folder above applies in subprojects { }, allprojects { } or
  // configure(...) { } (itself or through a plugin applied there). A
  // configure(...) of projects chosen by code counts for every subproject;
  // `chosen_by_code` names where one gave folders (a plugin id or a build
  // script's path).
  struct Roots {
    std::vector<SourceRoot> roots;
    std::vector<std::string> chosen_by_code;
  };
  Roots source_roots(const std::filesystem::path& directory, const std::filesystem::path& root,
                     std::string_view script, const support::TreeListing& listing) const;
  bool empty() const { return plugins_.empty() && helpers_.empty() && !root_computes_; }

 private:
  // What a text applies to a project: plugins, helpers it calls and source
  // folder templates (indices into source_templates_).
  struct Reach {
    std::vector<std::string> applies;
    std::vector<std::string> calls;
    std::vector<std::size_t> templates;
    std::string by_code;  // where a configure(...) of projects chosen by code gave some of it
  };
  struct Declared {
    std::vector<std::pair<std::string, bool>> dependencies;  // name, test
    std::vector<std::string> applies;                       // plugin ids
    std::vector<std::string> calls;                         // helper names
    bool computes = false;
    Reach self;   // what it applies to the project that applies it
    Reach below;  // and to that project's subprojects
  };
  Declared read_declared(std::string_view text) const;
  static void add(const Declared& declared, PluginDependencies& into);
  // The plugin ids a text applies, each with its offset.
  std::vector<std::pair<std::size_t, std::string>> applied_ids(std::string_view text) const;
  // The reach of a text (named `where`) over its own project and its
  // subprojects; without `blocks` all of it is its own project's (a
  // helper's body).
  // Templates are kept in `templates` (none without).
  void read_reach(std::string_view text, std::string_view where, bool blocks, Reach& self, Reach& below,
                  std::vector<std::vector<std::vector<std::string>>>* templates) const;

  std::map<std::string, Declared, std::less<>> plugins_;  // by id
  std::map<std::string, Declared, std::less<>> helpers_;  // by function name
  std::map<std::string, std::string, std::less<>> plugin_aliases_;  // catalog key -> id
  std::map<std::string, std::string, std::less<>> libraries_;       // catalog key -> coordinates
  std::map<std::string, std::string, std::less<>> constants_;       // constant name -> text
  bool root_computes_ = false;  // in the root script's subprojects or allprojects
  Reach root_self_;  // what the root build script applies
  Reach root_below_;
  // Each template's folders below the module: the names a folder may have,
  // none for any folder.
  std::vector<std::vector<std::vector<std::string>>> source_templates_;
};

}  // namespace quillbarrow::scanner::jvm
