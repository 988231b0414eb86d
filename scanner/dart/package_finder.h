#pragma once
// The Dart packages of a workspace: every regular file named pubspec.yaml
// below the root (default exclusions applied, links not followed) makes one
// Package block, named by the manifest's `name`, with one external
// reference per key of its `dependencies`.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/workspace.h"
#include "support/result.h"
#include "support/tree_listing.h"

namespace quillbarrow::scanner::dart::package_finder {

// The part of pubspec.yaml that is read; other keys are skipped.
struct Pubspec {
  std::optional<std::string> name;
  // Only the keys count, in byte order.
  std::optional<std::map<std::string, nlohmann::json>> dependencies;
};

// What the package search finds.
struct DartWorkspace {
  // The package blocks, as read_dart_workspace gives them.
  std::vector<core::BuildingBlock> packages;
  // The directories the search could not list, each already reported in
  // its WARN line "Skipping {}: {}" (path, system message).
  std::set<std::filesystem::path> unlistable;
};

// The package blocks in walk order (each directory's entries by name, a
// directory's contents right after it). A manifest that cannot be used is
// skipped with WARN "Failed to read Dart package at {}: {}"; no package at
// all fails with "No Dart package (pubspec.yaml) found in: {}".
support::Result<std::vector<core::BuildingBlock>> read_dart_workspace(const std::filesystem::path& root);

// The same, with the directories the search could not list. Directories
// are listed in parallel on the work pool, from `listing` where it covers
// them; WARN lines come in walk order.
support::Result<DartWorkspace> find_dart_workspace(const std::filesystem::path& root, const support::TreeListing& listing = *support::TreeListing::none());

// The package of pubspec.yaml in `directory`; its path is `directory`
// relative to `root`.
support::Result<core::BuildingBlock> read_dart_package_from_path(const std::filesystem::path& directory,
                                                                 const std::filesystem::path& root);

}  // namespace quillbarrow::scanner::dart::package_finder
