/*
 * Adapts the shared JVM workspace discovery to Java. A static DiscoveryRules bundle hands the
 * generic code this file's callbacks: a settings-include reader, a Gradle module reader, a check
 * for source directories and a hook that builds a module from a script already read. Reading a
 * Gradle module finds its build script, reads it and keeps the names of its non-test dependencies.
 * Kotlin scripts are parsed with the Gradle parser and Groovy scripts as declarations. Maven
 * modules and whole-workspace reads are passed on to the jvm layer.
 */
#include "scanner/java/package_finder.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "scanner/java/gradle_parser.h"
#include "scanner/jvm/build.h"
#include "scanner/jvm/groovy_script.h"
#include "support/fs.h"
#include "support/paths.h"
#include "support/text.h"

namespace quillbarrow::scanner::java::package_finder {
namespace {

namespace stdfs = std::filesystem;
using gradle_parser::DependencyScope;

// TestImplementation and TestCompile are test scopes. A configuration name outside the known kinds
// is judged by jvm::names_tests, and every other known kind is not a test scope.
bool is_test_scope(const DependencyScope& scope) {
  switch (scope.kind) {
    case DependencyScope::Kind::TestImplementation:
    case DependencyScope::Kind::TestCompile:
      return true;
    case DependencyScope::Kind::Other:
      return jvm::names_tests(scope.other);
    default:
      return false;
  }
}

// Settings scripts of both dialects are read by their tokens: an include
// call's arguments may stand on the lines after it.
jvm::SettingsIncludes included_projects(std::string_view script, bool, const stdfs::path&) {
  // Both include readers run on the same text, and their results are returned together. The
  // dialect flag and the settings path are not used.
  return {jvm::groovy_includes(script, true), jvm::includes_by_code(script)};
}

}  // namespace

bool has_source_code(const stdfs::path& directory, const support::TreeListing& listing) {
  // Checked against the listing rather than the disk; any one of the three being a directory is
  // enough.
  static constexpr std::array<std::string_view, 3> kSourceDirectories = {"src/main/java", "src/main", "src"};
  return std::any_of(kSourceDirectories.begin(), kSourceDirectories.end(),
                     [&](std::string_view source) { return listing.is_directory(directory / source); });
}

std::optional<stdfs::path> find_gradle_build_file(const stdfs::path& directory, const support::TreeListing& listing) {
  return jvm::find_gradle_build_file(directory, listing);
}

namespace {

// A Java module block from a Gradle script's text, its test scopes left out.
core::BuildingBlock module_from_script(const stdfs::path& directory, const stdfs::path& root,
                                       const stdfs::path& script, std::string_view content) {
  std::vector<std::string> dependencies;
  // The Kotlin DSL is told apart only by the .kts ending of the script's path.
  if (support::paths::to_text(script).ends_with(".kts")) {
    for (const auto& [scope, dependency] : gradle_parser::parse_build_gradle(content)) {
      // Test scopes are dropped, so a module built here lists only non-test dependencies.
      if (!is_test_scope(scope)) dependencies.push_back(jvm::dependency_name(dependency));
    }
  } else {
    // A Groovy script (build.gradle, <name>.gradle), read as Groovy.
    for (const jvm::ScriptDeclaration& declaration : jvm::script_declarations(content)) {
      // Declarations made through an accessor, and those whose configuration is not a dependency
      // scope, are skipped here.
      if (!declaration.accessor.empty() || !gradle_parser::is_dependency_scope(declaration.configuration)) continue;
      // A declaration is dropped when either the declaration itself or its configuration's parsed
      // scope marks it as test code.
      if (jvm::is_test_declaration(declaration) || is_test_scope(DependencyScope::parse(declaration.configuration))) {
        continue;
      }
      dependencies.push_back(jvm::dependency_name(declaration.dependency));
    }
  }
  return jvm::gradle_module_block(directory, root, core::Language::Java, dependencies);
}

support::Result<jvm::FoundModule> configured_project(const stdfs::path& directory, const stdfs::path& root,
                                                     const stdfs::path& script, std::string text) {
  // The block is built from the text before the text is moved into the BuildScript, which keeps it
  // together with its script path.
  core::BuildingBlock block = module_from_script(directory, root, script, text);
  return jvm::FoundModule{std::move(block), {jvm::BuildScript{script, std::move(text)}, false, {}}};
}

}  // namespace

support::Result<core::BuildingBlock> read_gradle_module_from_path(const stdfs::path& directory,
                                                                  const stdfs::path& root,
                                                                  const support::TreeListing& listing) {
  // Without a script, the directory cannot be read as a Gradle module, and the error names the
  // directory.
  const std::optional<stdfs::path> script = find_gradle_build_file(directory, listing);
  if (!script) {
    return support::fail("No build.gradle.kts, build.gradle, or <name>.gradle found at {}",
                         support::paths::to_text(directory));
  }
  support::Result<std::string> content = jvm::read_build_file(*script, root);
  // A failed read passes its error on unchanged.
  if (!content) return content.take_error();
  return module_from_script(directory, root, *script, *content);
}

support::Result<core::BuildingBlock> read_maven_module_from_path(const stdfs::path& directory,
                                                                 const stdfs::path& root) {
  return jvm::read_maven_module_from_path(directory, root, core::Language::Java);
}

namespace {

const jvm::DiscoveryRules& java_rules() {
  // Built once on first use and shared by both workspace entry points below, so reading modules
  // and finding them apply the same rules.
  static const jvm::DiscoveryRules rules{core::Language::Java, &included_projects, &read_gradle_module_from_path,
                                         &has_source_code, true, {}, {}, &configured_project};
  return rules;
}

}  // namespace

support::Result<std::vector<core::BuildingBlock>> read_java_workspace(const stdfs::path& root,
                                                                      const ScanConfig& config) {
  return jvm::read_workspace(root, java_rules(), config);
}

support::Result<std::vector<jvm::FoundModule>> find_java_modules(const stdfs::path& root, const ScanConfig& config) {
  return jvm::find_workspace_modules(root, java_rules(), config);
}

}  // namespace quillbarrow::scanner::java::package_finder
