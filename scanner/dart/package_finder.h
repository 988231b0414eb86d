#pragma once
// The Dart packages of a workspace: every regular file named pubspec.yaml
// below the root (default exclusions applied, links not followed) makes one
// Package block, named by the manifest's `name`, with one external
// reference per key of its `dependencies`.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/workspace.h"
#include "scanner/block_names.h"
#include "scanner/contract.h"
#include "scanner/driver.h"
#include "support/result.h"
#include "support/tree_listing.h"

namespace quillbarrow::scanner::dart::package_finder {

// The part of pubspec.yaml that is read; other keys are skipped.
struct Pubspec {
  std::optional<std::string> name;
  // Only the keys count, in byte order.
  std::optional<std::map<std::string, nlohmann::json>> dependencies;
  // Read for their path dependencies alone; of any shape.
  std::optional<nlohmann::json> dev_dependencies;
  std::optional<nlohmann::json> dependency_overrides;
};

// What the module scan needs of a package, as its manifest was read once.
struct DartPackage {
  // The manifest's name, by which "package:" URIs name the package; the
  // block's name differs when another package shares it.
  std::string manifest_name;
  // Whether another package of the workspace has the same manifest name.
  bool name_shared = false;
  // The packages its manifest depends on by path (under dependencies,
  // dev_dependencies or dependency_overrides, an override winning), by
  // dependency name: the workspace name of the package in that directory,
  // or none when no package of the workspace of that name is there.
  std::map<std::string, std::optional<std::string>, std::less<>> path_dependencies;
};

// Manifest name to workspace name.
using PackageNames = std::map<std::string, std::string, std::less<>>;

// Where the "package:" URIs written in one package lead, as pub resolves
// them for that package.
struct ImportScope {
  // The package's workspace name and what its manifest said.
  std::string_view name;
  const DartPackage* package = nullptr;
  // The workspace names of the scanned packages.
  const NameSet* workspace = nullptr;
  // The scanned packages whose manifest name no other package of the
  // workspace has.
  const PackageNames* alone = nullptr;
  // The directory of each scanned package by workspace name, and the
  // workspace's listings, by which a URI's file gets the name of its block
  // (file_block_name); without them it is named by its stem.
  const std::map<std::string, std::filesystem::path, std::less<>>* directories = nullptr;
  const support::TreeListing* listing = nullptr;

  // The workspace name of the package "package:{uri_package}/..." names:
  // this package when it is its manifest name, else the one its manifest
  // depends on by path under that name, else the package alone with that
  // name; none when no scanned package is meant (a path dependency that
  // leads elsewhere, names that several packages share).
  std::optional<std::string_view> resolve(std::string_view uri_package) const;
};

// The packages of `found` that are alone with their manifest name.
PackageNames packages_alone(std::span<const Found<DartPackage>> found);

// The package blocks in walk order (each directory's entries by name, a
// directory's contents right after it). A manifest that cannot be used is
// skipped with WARN "Failed to read Dart package at {}: {}"; a directory the
// search cannot list is reported to ScanConfig::unreadable ("Skipping {}:
// {}"), so that the module scan does not report it again; no package at all
// fails with "No Dart package (pubspec.yaml) found in: {}". Directories are
// listed in parallel on the work pool; WARN lines come in walk order.
//
// Packages that share a manifest name are each named by their directory
// relative to the root ("." for the root's own), as name_alike_by_path
// says; a package alone with its name keeps it. A manifest dependency names
// the workspace package pub would take for it (the one its path leads to,
// else the one alone with that name), by that package's workspace name.
support::Result<std::vector<core::BuildingBlock>> read_dart_workspace(const std::filesystem::path& root,
                                                                      const ScanConfig& config = ScanConfig());

// The packages of read_dart_workspace, each with what its manifest said.
support::Result<std::vector<Found<DartPackage>>> find_dart_workspace(const std::filesystem::path& root,
                                                                     const ScanConfig& config = ScanConfig());

// The directory, relative to the root ("/"-separated, "" for the root), that
// a path dependency written as `written` in the manifest of the package in
// `package_path` (relative to the root) leads to; none when it leaves the
// root.
// The "/"-separated path that `relative` leads to from `directory` (both
// "/"-separated, below one base), read without the file system; none when
// it leaves the base.
std::optional<std::string> join_relative(std::string_view directory, std::string_view relative);

std::optional<std::string> dependency_directory(const std::filesystem::path& root, std::string_view package_path,
                                                std::string_view written);

// The package of pubspec.yaml in `directory`; its path is `directory`
// relative to `root`.
support::Result<core::BuildingBlock> read_dart_package_from_path(const std::filesystem::path& directory,
                                                                 const std::filesystem::path& root);

}  // namespace quillbarrow::scanner::dart::package_finder
