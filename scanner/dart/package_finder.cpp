#include "scanner/dart/package_finder.h"

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "codec/codec.h"
#include "scanner/contract.h"
#include "scanner/workspace_reads.h"
#include "support/fs.h"
#include "support/log.h"
#include "support/paths.h"
#include "support/pool.h"
#include "support/text.h"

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
namespace text = support::text;
using core::BuildingBlock;
using support::Result;

namespace {

// A directory of the search: what it holds, in the order of its entries (a
// subdirectory by its index, the manifest as kManifest), or the system's
// message when it cannot be listed.
struct SearchedDirectory {
  stdfs::path path;
  std::vector<std::size_t> items;
  std::optional<std::string> unlistable;
};

constexpr std::size_t kManifest = std::numeric_limits<std::size_t>::max();

// What one listing gives the search: the subdirectories and, where it
// stands among them, the manifest (none); links are not followed, so they
// give nothing.
struct Listing {
  std::vector<std::optional<stdfs::path>> items;
  std::optional<std::string> error;
};

Listing list_for_manifests(const stdfs::path& directory, const support::TreeListing& tree) {
  Listing listing;
  // Only the entry's own name is judged: the search reached its directory
  // through names the exclusion rules kept.
  auto entries = list_directory(tree, directory, [](const stdfs::path& path) {
    const std::string_view name = listed_name(path);
    return text::is_valid_utf8(name) && contract::should_exclude_directory(name);
  });
  if (!entries) {
    listing.error = std::move(entries.error().message);
    return listing;
  }
  for (support::WalkEntry& entry : *entries) {
    if (entry.is_link) continue;
    if (entry.is_directory()) {
      listing.items.emplace_back(std::move(entry.path));
    } else if (entry.is_file() && listed_name(entry.path) == "pubspec.yaml") {
      listing.items.emplace_back(std::nullopt);
    }
  }
  return listing;
}

// Every directory the walk enters below `root` (a directory), listed level
// by level with each level's listings in parallel on the work pool: the
// listings of a large workspace no longer wait on each other, and no depth
// of nesting reaches the call stack.
std::vector<SearchedDirectory> search_directories(const stdfs::path& root, const support::TreeListing& listing) {
  std::vector<SearchedDirectory> directories{SearchedDirectory{root, {}, std::nullopt}};
  std::vector<std::size_t> level{0};
  while (!level.empty()) {
    std::vector<Listing> listings = support::pool::parallel_map(
        level, [&](std::size_t i) { return list_for_manifests(directories[i].path, listing); });
    std::vector<std::size_t> next;
    for (std::size_t k = 0; k < level.size(); ++k) {
      const std::size_t i = level[k];
      if (listings[k].error) {
        directories[i].unlistable = std::move(listings[k].error);
        continue;
      }
      for (std::optional<stdfs::path>& item : listings[k].items) {
        if (!item) {
          directories[i].items.push_back(kManifest);
          continue;
        }
        directories[i].items.push_back(directories.size());
        next.push_back(directories.size());
        directories.push_back(SearchedDirectory{std::move(*item), {}, std::nullopt});
      }
    }
    level = std::move(next);
  }
  return directories;
}

// A step of the walk that shows: a manifest in a directory, or a directory
// that cannot be listed.
struct Step {
  std::size_t directory;
  bool manifest;
};

// The steps in walk order: each directory's entries by name, a directory's
// contents right after it.
std::vector<Step> walk_order(const std::vector<SearchedDirectory>& directories) {
  std::vector<Step> steps;
  if (directories.front().unlistable) steps.push_back(Step{0, false});
  std::vector<std::pair<std::size_t, std::size_t>> stack{{0, 0}};
  while (!stack.empty()) {
    const auto [directory, position] = stack.back();
    if (position == directories[directory].items.size()) {
      stack.pop_back();
      continue;
    }
    ++stack.back().second;
    const std::size_t item = directories[directory].items[position];
    if (item == kManifest) {
      steps.push_back(Step{directory, true});
      continue;
    }
    if (directories[item].unlistable) steps.push_back(Step{item, false});
    stack.emplace_back(item, 0);
  }
  return steps;
}

}  // namespace

Result<std::vector<BuildingBlock>> read_dart_workspace(const stdfs::path& root, const ScanConfig& config) {
  // The directories holding a manifest, in walk order.
  std::vector<stdfs::path> manifest_directories;
  std::vector<SearchedDirectory> directories;
  std::vector<Step> steps;
  std::error_code error;
  const stdfs::file_status status = stdfs::status(root, error);
  if (!error && stdfs::is_directory(status)) {
    directories = search_directories(root, *config.listing);
    steps = walk_order(directories);
    for (const Step& step : steps) {
      // Written as the manifest's parent, as a walk gives it (a root written
      // with a trailing "/" loses it).
      if (step.manifest) {
        manifest_directories.push_back((directories[step.directory].path / "pubspec.yaml").parent_path());
      }
    }
  } else if (!error && stdfs::is_regular_file(status) && paths::file_name(root.native()) == "pubspec.yaml") {
    // A walk yields its root too, even when it is a file.
    manifest_directories.push_back(root.has_parent_path() ? root.parent_path() : root);
    steps.push_back(Step{0, true});
  }

  std::vector<Result<BuildingBlock>> read = support::pool::parallel_map(
      manifest_directories, [&](const stdfs::path& directory) { return read_dart_package_from_path(directory, root); });
  // Reported in walk order, as a walk meets them.
  std::vector<BuildingBlock> packages;
  std::size_t next_manifest = 0;
  for (const Step& step : steps) {
    if (!step.manifest) {
      const SearchedDirectory& directory = directories[step.directory];
      config.unreadable->report(directory.path, *directory.unlistable);
      continue;
    }
    const std::size_t i = next_manifest++;
    if (!read[i]) {
      support::log::warn("Failed to read Dart package at {}: {}", paths::to_text(manifest_directories[i]),
                         read[i].error().message);
      continue;
    }
    packages.push_back(std::move(read[i]).value());
  }
  if (packages.empty()) return support::fail("No Dart package (pubspec.yaml) found in: {}", paths::to_text(root));
  return packages;
}

Result<BuildingBlock> read_dart_package_from_path(const stdfs::path& directory, const stdfs::path& root) {
  const stdfs::path manifest = directory / "pubspec.yaml";
  Result<std::string> content = read_manifest_text(manifest);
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
