#include "scanner/dart/package_finder.h"

#include <utility>

#include "codec/codec.h"
#include "scanner/helpers.h"
#include "support/fs.h"
#include "support/log.h"
#include "support/paths.h"

namespace quillbarrow::codec {
template <>
struct RecordDesc<scanner::dart::package_finder::Pubspec> {
  using T = scanner::dart::package_finder::Pubspec;
  static constexpr std::string_view name = "Pubspec";
  static constexpr auto fields =
      std::tuple{field<&T::name>("name", Presence::Optional, Write::WhenPresent),
                 field<&T::dependencies>("dependencies", Presence::Optional, Write::WhenPresent)};
};
}  // namespace quillbarrow::codec

namespace quillbarrow::scanner::dart::package_finder {

namespace stdfs = std::filesystem;
namespace paths = support::paths;
using core::BuildingBlock;
using support::Result;

Result<std::vector<BuildingBlock>> read_dart_workspace(const stdfs::path& root) {
  std::vector<BuildingBlock> packages;
  for (support::Walker walker = walk_unexcluded(root); auto next = walker.next();) {
    if (!next->ok()) continue;
    const support::WalkEntry& entry = next->value();
    if (!entry.is_file() || entry.file_name() != "pubspec.yaml") continue;
    const stdfs::path directory = entry.path.has_parent_path() ? entry.path.parent_path() : root;
    Result<BuildingBlock> package = read_dart_package_from_path(directory, root);
    if (!package) {
      support::log::warn("Failed to read Dart package at {}: {}", paths::to_text(directory), package.error().message);
      continue;
    }
    packages.push_back(std::move(*package));
  }
  if (packages.empty()) return support::fail("No Dart package (pubspec.yaml) found in: {}", paths::to_text(root));
  return packages;
}

Result<BuildingBlock> read_dart_package_from_path(const stdfs::path& directory, const stdfs::path& root) {
  const stdfs::path manifest = directory / "pubspec.yaml";
  Result<std::string> content = support::fs::read_text(manifest);
  if (!content) return support::fail("Failed to read {}: {}", paths::to_text(manifest), content.error().message);
  Result<Pubspec> pubspec = codec::read_yaml<Pubspec>(*content);
  if (!pubspec) return support::fail("Failed to parse {}: {}", paths::to_text(manifest), pubspec.error().message);
  if (!pubspec->name || pubspec->name->empty()) {
    return support::fail("pubspec.yaml has no `name` field: {}", paths::to_text(manifest));
  }

  const std::string_view whole = directory.native();
  BuildingBlock package = BuildingBlock::with_path(
      std::move(*pubspec->name), paths::to_slash_text(paths::relative_to(whole, root.native()).value_or(whole)),
      core::BuildingBlockKind::Package, core::Language::Dart);
  if (pubspec->dependencies) {
    for (const auto& [key, value] : *pubspec->dependencies) {
      package.dependencies.push_back(core::DependencyReference::external(key, key));
    }
  }
  return package;
}

}  // namespace quillbarrow::scanner::dart::package_finder
