/*
 * Plugs Kotlin-specific callbacks into the shared JVM workspace discovery. kotlin_rules bundles
 * settings parsing, Gradle module reading, the source-directory check, script loading, dependency
 * parsing and configured-project construction into one static DiscoveryRules, which read_workspace
 * and find_workspace_modules both consume. A Gradle module is read in two stages:
 * read_gradle_script locates and loads the build script into a block with no dependencies, then
 * read_gradle_module_from_path parses dependencies from that same text. Maven modules are handed
 * to the generic JVM reader with the Kotlin language tag.
 */
#include "scanner/kotlin/package_finder.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "scanner/jvm/build.h"
#include "scanner/jvm/groovy_script.h"
#include "scanner/kotlin/gradle_parser.h"
#include "support/fs.h"
#include "support/paths.h"

namespace quillbarrow::scanner::kotlin::package_finder {
namespace {

namespace stdfs = std::filesystem;
// A Groovy settings script is read as Groovy: the Kotlin grammar takes its
// single-quoted strings for character literals.
jvm::SettingsIncludes included_projects(std::string_view script, bool kotlin_dsl, const stdfs::path& file) {
  // The includes found by code scanning are taken from the script whichever DSL parsed it, and are
  // paired with the parser's includes.
  return {kotlin_dsl ? gradle_parser::parse_settings_gradle(script, support::paths::to_text(file))
                     : jvm::groovy_includes(script),
          jvm::includes_by_code(script)};
}

}  // namespace

bool has_source_code(const stdfs::path& directory, const support::TreeListing& listing) {
  // Because "src" exists whenever any deeper entry does, the result is true exactly when some
  // entry is a directory; the order only decides how many lookups any_of makes before stopping.
  static constexpr std::array<std::string_view, 4> kSourceDirectories = {"src/main/kotlin", "src/main/java", "src/main",
                                                                         "src"};
  return std::any_of(kSourceDirectories.begin(), kSourceDirectories.end(),
                     [&](std::string_view source) { return listing.is_directory(directory / source); });
}

support::Result<jvm::FoundModule> read_gradle_script(const stdfs::path& directory, const stdfs::path& root,
                                                     const support::TreeListing& listing) {
  std::optional<stdfs::path> script = jvm::find_gradle_build_file(directory, listing);
  // A directory without a Gradle script is reported as a failure naming that directory, not as an
  // empty module.
  if (!script) {
    return support::fail("No build.gradle.kts or build.gradle found at {}", support::paths::to_text(directory));
  }
  support::Result<std::string> content = jvm::read_build_file(*script, root);
  if (!content) return content.take_error();
  // The block is built with an empty dependency list; callers that need dependencies parse them
  // from the stored script text.
  return jvm::FoundModule{jvm::gradle_module_block(directory, root, core::Language::Kotlin, {}),
                          {jvm::BuildScript{std::move(*script), std::move(*content)}, false, {}}};
}

support::Result<core::BuildingBlock> read_gradle_module_from_path(const stdfs::path& directory,
                                                                  const stdfs::path& root,
                                                                  const support::TreeListing& listing) {
  support::Result<jvm::FoundModule> found = read_gradle_script(directory, root, listing);
  if (!found) return found.take_error();
  // The script was set by read_gradle_script just above, so dereferencing it cannot hit an empty
  // value here.
  const jvm::BuildScript& script = *found->facts.script;
  jvm::add_gradle_dependencies(found->block, gradle_parser::module_dependencies(script.text, script.file));
  return std::move(found->block);
}

namespace {

// Parsed now for a whole read; the module scan, which keeps the first of
// equal dependencies, reads its facts from the same text.
support::Result<jvm::FoundModule> configured_project(const stdfs::path& directory, const stdfs::path& root,
                                                     const stdfs::path& script, std::string text) {
  // Unlike read_gradle_script, dependencies are parsed immediately and stored in the block
  // together with the moved text.
  core::BuildingBlock block = jvm::gradle_module_block(directory, root, core::Language::Kotlin,
                                                       gradle_parser::module_dependencies(text, script));
  return jvm::FoundModule{std::move(block), {jvm::BuildScript{script, std::move(text)}, false, {}}};
}

}  // namespace

support::Result<core::BuildingBlock> read_maven_module_from_path(const stdfs::path& directory,
                                                                 const stdfs::path& root) {
  return jvm::read_maven_module_from_path(directory, root, core::Language::Kotlin);
}

const jvm::DiscoveryRules& kotlin_rules() {
  // Members are positional, so this order must match the field order of DiscoveryRules.
  static const jvm::DiscoveryRules rules{core::Language::Kotlin, &included_projects, &read_gradle_module_from_path,
                                         &has_source_code,       false,               &read_gradle_script,
                                         &gradle_parser::module_dependencies, &configured_project};
  // The function-local static is built once on first call and then shared by both workspace entry
  // points.
  return rules;
}

support::Result<std::vector<core::BuildingBlock>> read_kotlin_workspace(const stdfs::path& root,
                                                                      const ScanConfig& config) {
  return jvm::read_workspace(root, kotlin_rules(), config);
}

support::Result<std::vector<jvm::FoundModule>> find_kotlin_modules(const stdfs::path& root, const ScanConfig& config) {
  // Uses the same rules as read_kotlin_workspace but returns the found modules with their script
  // facts instead of only the blocks.
  return jvm::find_workspace_modules(root, kotlin_rules(), config);
}

}  // namespace quillbarrow::scanner::kotlin::package_finder
