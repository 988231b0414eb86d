#include "scanner/kotlin/package_finder.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "scanner/jvm_build.h"
#include "scanner/kotlin/gradle_parser.h"
#include "support/fs.h"
#include "support/paths.h"

namespace quillbarrow::scanner::kotlin::package_finder {
namespace {

namespace stdfs = std::filesystem;
using gradle_parser::DependencyScope;

bool is_test_scope(const DependencyScope& scope) {
  return scope.kind == DependencyScope::Kind::TestImplementation ||
         (scope.kind == DependencyScope::Kind::Other && jvm::names_tests(scope.other));
}

std::vector<gradle_parser::GradleModule> included_projects(std::string_view script, bool, const stdfs::path& file) {
  return gradle_parser::parse_settings_gradle(script, support::paths::to_text(file));
}

}  // namespace

bool has_source_code(const stdfs::path& directory, const support::TreeListing& listing) {
  static constexpr std::array<std::string_view, 4> kSourceDirectories = {"src/main/kotlin", "src/main/java", "src/main",
                                                                         "src"};
  return std::any_of(kSourceDirectories.begin(), kSourceDirectories.end(),
                     [&](std::string_view source) { return listing.is_directory(directory / source); });
}

support::Result<core::BuildingBlock> read_gradle_module_from_path(const stdfs::path& directory,
                                                                  const stdfs::path& root,
                                                                  const support::TreeListing& listing) {
  std::optional<stdfs::path> script;
  for (std::string_view name : {"build.gradle.kts", "build.gradle"}) {
    if (listing.exists(directory / name)) {
      script = directory / name;
      break;
    }
  }
  if (!script) {
    return support::fail("No build.gradle.kts or build.gradle found at {}", support::paths::to_text(directory));
  }
  support::Result<std::string> content = jvm::read_build_file(*script, root);
  if (!content) return content.take_error();
  std::vector<std::string> dependencies;
  for (const auto& [scope, dependency] :
       gradle_parser::parse_build_gradle(*content, support::paths::to_text(*script))) {
    if (!is_test_scope(scope)) dependencies.push_back(jvm::dependency_name(dependency));
  }
  return jvm::gradle_module_block(directory, root, core::Language::Kotlin, dependencies);
}

support::Result<core::BuildingBlock> read_maven_module_from_path(const stdfs::path& directory,
                                                                 const stdfs::path& root) {
  return jvm::read_maven_module_from_path(directory, root, core::Language::Kotlin);
}

support::Result<std::vector<core::BuildingBlock>> read_kotlin_workspace(const stdfs::path& root,
                                                                      const ScanConfig& config) {
  static const jvm::DiscoveryRules rules{core::Language::Kotlin, &included_projects, &read_gradle_module_from_path,
                                         &has_source_code, false};
  return jvm::read_workspace(root, rules, config);
}

}  // namespace quillbarrow::scanner::kotlin::package_finder
