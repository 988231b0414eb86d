#pragma once
// The Dart packages of a workspace: every regular file named pubspec.yaml
// below the root (default exclusions applied, links not followed) makes one
// Package block, named by the manifest's `name`, with one external
// reference per key of its `dependencies`.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/workspace.h"
#include "scanner/contract.h"
#include "support/result.h"
#include "support/tree_listing.h"

namespace quillbarrow::scanner::dart::package_finder {

// The part of pubspec.yaml that is read; other keys are skipped.
struct Pubspec {
  std::optional<std::string> name;
  // Only the keys count, in byte order.
  std::optional<std::map<std::string, nlohmann::json>> dependencies;
};

// The package blocks in walk order (each directory's entries by name, a
// directory's contents right after it). A manifest that cannot be used is
// skipped with WARN "Failed to read Dart package at {}: {}"; a directory the
// search cannot list is reported to ScanConfig::unreadable ("Skipping {}:
// {}"), so that the module scan does not report it again; no package at all
// fails with "No Dart package (pubspec.yaml) found in: {}". Directories are
// listed in parallel on the work pool; WARN lines come in walk order.
support::Result<std::vector<core::BuildingBlock>> read_dart_workspace(const std::filesystem::path& root,
                                                                      const ScanConfig& config = ScanConfig());

// The package of pubspec.yaml in `directory`; its path is `directory`
// relative to `root`.
support::Result<core::BuildingBlock> read_dart_package_from_path(const std::filesystem::path& directory,
                                                                 const std::filesystem::path& root);

}  // namespace quillbarrow::scanner::dart::package_finder
