#include "scanner/dart/package_finder.h"

#include <cstddef>
#include <limits>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "codec/codec.h"
#include "scanner/contract.h"
#include "scanner/path_rewrite.h"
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
                 field<&T::dependencies>("dependencies", Presence::Optional, Write::WhenPresent),
                 field<&T::dev_dependencies>("dev_dependencies", Presence::Optional, Write::WhenPresent),
                 field<&T::dependency_overrides>("dependency_overrides", Presence::Optional, Write::WhenPresent)};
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

// A package as its manifest declares it: the block named by the manifest,
// with one reference per dependency key, and the paths of its path
// dependencies as written, by dependency name.
struct ReadPackage {
  BuildingBlock block;
  std::map<std::string, std::string, std::less<>> paths;
};

// The path a dependency's value names, when it is a path dependency.
std::optional<std::string> written_path(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto path = value.find("path");
  if (path == value.end() || !path->is_string()) return std::nullopt;
  return path->get<std::string>();
}

// Records the path dependencies of one section of a manifest; an earlier
// section's entry for the same name is replaced.
void add_path_dependencies(const nlohmann::json& section, std::map<std::string, std::string, std::less<>>& paths) {
  if (!section.is_object()) return;
  for (const auto& [name, value] : section.items()) {
    if (std::optional<std::string> path = written_path(value)) paths[name] = std::move(*path);
  }
}

Result<ReadPackage> read_package(const stdfs::path& directory, const stdfs::path& root) {
  const stdfs::path manifest = directory / "pubspec.yaml";
  Result<std::string> content = read_manifest_text(manifest);
  if (!content) return support::fail("Failed to read {}: {}", paths::to_text(manifest), content.error().message);
  Result<Pubspec> pubspec = codec::read_yaml<Pubspec>(*content);
  if (!pubspec) return support::fail("Failed to parse {}: {}", paths::to_text(manifest), pubspec.error().message);
  if (!pubspec->name || pubspec->name->empty()) {
    return support::fail("pubspec.yaml has no `name` field: {}", paths::to_text(manifest));
  }

  const std::string_view whole = directory.native();
  ReadPackage package{BuildingBlock::with_path(std::move(*pubspec->name),
                                               paths::to_slash_text(paths::relative_to(whole, root.native()).value_or(whole)),
                                               core::BuildingBlockKind::Package, core::Language::Dart),
                      {}};
  if (pubspec->dev_dependencies) add_path_dependencies(*pubspec->dev_dependencies, package.paths);
  if (pubspec->dependencies) {
    for (const auto& [key, value] : *pubspec->dependencies) {
      package.block.dependencies.push_back(core::DependencyReference::external(key, key));
      if (std::optional<std::string> path = written_path(value)) package.paths[key] = std::move(*path);
    }
  }
  if (pubspec->dependency_overrides) add_path_dependencies(*pubspec->dependency_overrides, package.paths);
  return package;
}

// The packages named for the workspace: those sharing a manifest name by
// their directory, path dependencies resolved to the packages they lead
// to, and manifest references naming the workspace package pub would take.
std::vector<Found<DartPackage>> named_packages(std::vector<ReadPackage> read, const stdfs::path& root) {
  std::vector<Found<DartPackage>> found;
  found.reserve(read.size());
  std::map<std::string_view, std::size_t> holders;  // manifest name to its number of packages
  for (ReadPackage& package : read) {
    DartPackage facts{package.block.name, false, {}};
    found.push_back(Found<DartPackage>{std::move(package.block), std::move(facts)});
  }
  for (const Found<DartPackage>& package : found) ++holders[package.facts.manifest_name];
  std::vector<BuildingBlock*> blocks;
  blocks.reserve(found.size());
  for (Found<DartPackage>& package : found) {
    package.facts.name_shared = holders[package.facts.manifest_name] > 1;
    blocks.push_back(&package.block);
  }
  name_alike_by_path(blocks);

  std::map<std::string_view, const Found<DartPackage>*> by_directory;
  for (const Found<DartPackage>& package : found) by_directory.emplace(package.block.path, &package);
  const PackageNames alone = packages_alone(found);
  for (std::size_t i = 0; i < found.size(); ++i) {
    DartPackage& facts = found[i].facts;
    for (const auto& [name, written] : read[i].paths) {
      std::optional<std::string> target;
      if (const std::optional<std::string> directory = dependency_directory(root, found[i].block.path, written)) {
        const auto there = by_directory.find(*directory);
        // pub takes the package in that directory only when it has the
        // dependency's name.
        if (there != by_directory.end() && there->second->facts.manifest_name == name) {
          target = there->second->block.name;
        }
      }
      facts.path_dependencies.emplace(name, std::move(target));
    }
    NameSet taken;
    std::vector<core::DependencyReference> references;
    for (core::DependencyReference& reference : found[i].block.dependencies) {
      std::string name = reference.package;
      if (const auto by_path = facts.path_dependencies.find(name); by_path != facts.path_dependencies.end()) {
        if (by_path->second) name = *by_path->second;
      } else if (const auto one = alone.find(name); one != alone.end()) {
        name = one->second;
      }
      if (taken.insert(name).second) references.push_back(core::DependencyReference::external(name, name));
    }
    found[i].block.dependencies = std::move(references);
  }
  return found;
}

}  // namespace

Result<std::vector<Found<DartPackage>>> find_dart_workspace(const stdfs::path& root, const ScanConfig& config) {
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

  std::vector<Result<ReadPackage>> read = support::pool::parallel_map(
      manifest_directories, [&](const stdfs::path& directory) { return read_package(directory, root); });
  // Reported in walk order, as a walk meets them.
  std::vector<ReadPackage> packages;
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
  return named_packages(std::move(packages), root);
}

Result<std::vector<BuildingBlock>> read_dart_workspace(const stdfs::path& root, const ScanConfig& config) {
  Result<std::vector<Found<DartPackage>>> found = find_dart_workspace(root, config);
  if (!found) return found.take_error();
  return blocks_of(std::move(found).value());
}

Result<BuildingBlock> read_dart_package_from_path(const stdfs::path& directory, const stdfs::path& root) {
  Result<ReadPackage> package = read_package(directory, root);
  if (!package) return package.take_error();
  return std::move(package->block);
}

std::optional<std::string> dependency_directory(const stdfs::path& root, std::string_view package_path,
                                                std::string_view written) {
  // An absolute path inside the root stands for its rest below the root.
  const bool absolute = written.starts_with('/');
  const std::string member = relative_member(root, written);
  if (member.starts_with('/')) return std::nullopt;
  return join_relative(absolute ? std::string_view() : package_path, member);
}

std::optional<std::string> join_relative(std::string_view directory, std::string_view relative) {
  std::vector<std::string_view> parts;
  for (const std::string_view part : text::split(directory, "/")) {
    if (!part.empty() && part != ".") parts.push_back(part);
  }
  for (const std::string_view part : text::split(relative, "/")) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else {
      parts.push_back(part);
    }
  }
  std::string joined;
  for (const std::string_view part : parts) {
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return joined;
}

std::optional<std::string_view> ImportScope::resolve(std::string_view uri_package) const {
  if (uri_package == package->manifest_name) return name;
  if (const auto by_path = package->path_dependencies.find(uri_package); by_path != package->path_dependencies.end()) {
    if (!by_path->second || !workspace->contains(*by_path->second)) return std::nullopt;
    return std::string_view(*by_path->second);
  }
  if (const auto found = alone->find(uri_package); found != alone->end()) return std::string_view(found->second);
  return std::nullopt;
}

PackageNames packages_alone(std::span<const Found<DartPackage>> found) {
  PackageNames alone;
  for (const Found<DartPackage>& package : found) {
    if (!package.facts.name_shared) alone.emplace(package.facts.manifest_name, package.block.name);
  }
  return alone;
}

}  // namespace quillbarrow::scanner::dart::package_finder
