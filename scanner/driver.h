#pragma once
// The one flow of every language scan, in this order: discovery (manifests
// to top-level blocks with their manifest dependencies), the packages the
// scan keeps, their manifest dependencies, the module scan, and the paths
// handed to the factory. A language describes what it does at each step in
// one LanguageScan record; where languages differ, the record names the
// difference, so a reader sees it there and nowhere else. A manifest whose
// parse costs as much as a source file's may be read by discovery and left
// to the module scan in the facts (Kotlin's build scripts, parsed beside the
// source files): then the language keeps no step between the two that reads
// manifest dependencies.
//
//   ScanResult scan_java_workspace(const std::filesystem::path& root, const ScanConfig& config) {
//     static const LanguageScan<> java{
//         .discover = discover_blocks(&package_finder::read_java_workspace),
//         .workspace_dependencies_only = true,
//         .scan_modules = scan_blocks(&module_scanner::scan_workspace_modules),
//     };
//     return run_language_scan(java, root, config);
//   }

#include <filesystem>
#include <functional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "core/workspace.h"
#include "scanner/contract.h"
#include "support/log.h"
#include "support/result.h"

namespace quillbarrow::scanner {

// A top-level block as discovery found it, with what the module scan needs
// to know of it (its directory, what its manifest said), so that the module
// scan reads no manifest again and finds no package again. A language whose
// module scan needs nothing more has no facts (std::monostate).
template <typename Facts>
struct Found {
  core::BuildingBlock block;
  Facts facts{};
};

template <typename Facts = std::monostate>
struct LanguageScan {
  using Discovered = std::vector<Found<Facts>>;

  // The packages (modules, projects, crates) of the workspace under the
  // root, with their manifest dependencies; an error ends the scan with it.
  std::function<support::Result<Discovered>(const std::filesystem::path& root, const ScanConfig& config)> discover;

  // Package paths are relative to the root already, and a package whose
  // path has a default-excluded component or matches an ignore entry is
  // dropped before the package filter (JavaScript: its workspace members
  // are named by globs that may reach such directories).
  bool exclude_ignored_packages = false;

  // Unless ScanConfig::include_external is set, each package keeps only the
  // manifest dependencies on packages that remain after the package filter
  // (Java and C#: their manifests name outside libraries by the same kind of
  // name as the workspace's own modules).
  bool workspace_dependencies_only = false;

  // Fills in the kept packages, in their order: modules, line counts and
  // the references of their source files.
  std::function<ScanResult(Discovered found, const std::filesystem::path& root, const ScanConfig& config)>
      scan_modules;

  // The module scan gives block paths and location files as the root joined
  // with their path; those below the root become relative to it, "/"-
  // separated (Rust and Python, whose module scans work with file paths
  // throughout). The other languages build relative paths themselves.
  bool relative_to_root = false;
};

// Whether the scan keeps a discovered package: the package exclusion (when
// the language asks for it), then ScanConfig::package_filter.
bool keeps_package(const core::BuildingBlock& package, bool exclude_ignored, const ScanConfig& config);

// Keeps in each of `packages` only the dependencies on one of them
// (retain_workspace_dependencies).
void keep_workspace_dependencies(std::span<core::BuildingBlock* const> packages);

// Makes the block paths and location files of the scanned blocks that lie
// below `root` relative to it, the top-level blocks on the work pool.
void relativize_to_root(std::vector<core::BuildingBlock>& blocks, const std::filesystem::path& root);

// The blocks of `found`, without their facts.
template <typename Facts>
std::vector<core::BuildingBlock> blocks_of(std::vector<Found<Facts>> found) {
  std::vector<core::BuildingBlock> blocks;
  blocks.reserve(found.size());
  for (Found<Facts>& one : found) blocks.push_back(std::move(one.block));
  return blocks;
}

// Blocks found without facts (each with empty facts).
template <typename Facts = std::monostate>
std::vector<Found<Facts>> found_blocks(std::vector<core::BuildingBlock> blocks) {
  std::vector<Found<Facts>> found;
  found.reserve(blocks.size());
  for (core::BuildingBlock& block : blocks) found.push_back(Found<Facts>{std::move(block)});
  return found;
}

// A discovery without facts, from one that gives plain blocks.
template <typename Facts = std::monostate>
support::Result<std::vector<Found<Facts>>> found_blocks(support::Result<std::vector<core::BuildingBlock>> blocks) {
  if (!blocks) return blocks.take_error();
  return found_blocks<Facts>(std::move(blocks).value());
}

// The two steps of a language without facts, from a finder that gives plain
// blocks, (root, config) -> blocks or an error, and a module scan over plain
// blocks, (blocks, root, config) -> blocks, or blocks or an error.
template <typename Find>
auto discover_blocks(Find find) {
  return [find](const std::filesystem::path& root, const ScanConfig& config) {
    return found_blocks(find(root, config));
  };
}
template <typename ScanBlocks>
auto scan_blocks(ScanBlocks scan) {
  return [scan](std::vector<Found<std::monostate>> found, const std::filesystem::path& root,
                const ScanConfig& config) -> ScanResult { return scan(blocks_of(std::move(found)), root, config); };
}

// Runs the steps of the scan that `language` describes.
template <typename Facts>
ScanResult run_language_scan(const LanguageScan<Facts>& language, const std::filesystem::path& root,
                             const ScanConfig& config) {
  // Lines met by pool tasks come out when the scan is over, sorted, whatever
  // order the tasks ran in.
  const support::log::HeldWarnings::Hold hold = config.warnings->hold();
  support::Result<typename LanguageScan<Facts>::Discovered> found = language.discover(root, config);
  if (!found) return found.take_error();
  std::erase_if(*found, [&](const Found<Facts>& one) {
    return !keeps_package(one.block, language.exclude_ignored_packages, config);
  });
  if (language.workspace_dependencies_only && !config.include_external) {
    std::vector<core::BuildingBlock*> packages;
    packages.reserve(found->size());
    for (Found<Facts>& one : *found) packages.push_back(&one.block);
    keep_workspace_dependencies(packages);
  }
  ScanResult scanned = language.scan_modules(std::move(*found), root, config);
  if (scanned && language.relative_to_root) relativize_to_root(*scanned, root);
  return scanned;
}

}  // namespace quillbarrow::scanner
