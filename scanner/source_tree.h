#pragma once
// The one recursive source-tree walk every language's module scan builds
// its blocks with (walk_source_tree), what each language does differently in
// it (SourceTreeScan), and the tree of a Go module or Dart package.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/workspace.h"
#include "scanner/block_names.h"
#include "scanner/contract.h"
#include "support/walker.h"

namespace quillbarrow::scanner {

// How one language scans a source tree: the one recursive walk every
// language's module scan builds its blocks with (walk_source_tree), and what
// the language does differently in it.
//
// The walk lists a directory (the workspace's listing first, sorted by path),
// leaves out the names `skip_listed` holds for before any status is read,
// entries that are neither a regular file nor a directory once links are
// followed, and links to files outside `root` (WARN "Skipping {path} outside
// the workspace root"). Each file becomes `scan_file`'s block; each
// subdirectory is judged in this order: a link leading outside `root` is
// left out with the same WARN, once per link met; then `skip_directory`;
// then a directory already being scanned above (a link loop) and one nested
// more than kMaxSourceTreeDepth levels below the start (WARN "Skipping {}:
// nested more than {} directories deep") are left out; the rest are scanned
// the same way, and a subdirectory left without children is dropped. Files
// and subdirectories are scanned as parallel tasks on the work pool,
// subdirectories handed out first, as they hold the longest chains of work;
// the result never depends on timing.
struct SourceTreeScan {
  // The order of a directory's children.
  enum class Order {
    // In the order of the listing, files and subdirectories mixed.
    Listed,
    // Files sorted by block name (stable), then subdirectories in listing order.
    FilesByNameThenDirectories,
  };
  // The lines a directory's loc sums up.
  enum class Lines {
    // Every child's.
    AllChildren,
    // Its own files' only; a subdirectory keeps its lines to itself.
    FilesOnly,
  };

  // The workspace root, which no link is followed out of.
  std::filesystem::path root;
  const ScanConfig* config = nullptr;
  // The block of a directory, before its children: its name, path, kind
  // and language.
  std::function<core::BuildingBlock(const std::filesystem::path& directory)> directory_block;
  // Whether the listed `entry` of `directory` is left out, judged on its path
  // alone (exclusion rules, names never scanned).
  std::function<bool(const std::filesystem::path& directory, const std::filesystem::path& entry)> skip_listed;
  // The block of a regular file (links followed); none leaves it out.
  std::function<std::optional<core::BuildingBlock>(const support::WalkEntry& file)> scan_file;
  // Whether a subdirectory inside the root is left out all the same (a
  // nested package, a test directory); may look inside it.
  std::function<bool(const std::filesystem::path& directory)> skip_directory;
  // Told of every listing the walk reads: every name listed, skipped ones
  // too, and the entries kept (for a language that remembers listings).
  std::function<void(const std::filesystem::path& directory, std::vector<std::string> names,
                     const std::vector<support::WalkEntry>& entries)>
      on_listing;
  // Told of every subdirectory's block the walk keeps, children and loc set.
  std::function<void(const core::BuildingBlock& directory)> on_kept_directory;
  Order order = Order::Listed;
  Lines lines = Lines::AllChildren;
};

// The block of `directory` from `scan.directory_block`, its children in
// `scan.order`, and, when it keeps any child, its loc summed as
// `scan.lines` says (none otherwise). A subdirectory that cannot be listed
// is reported to ScanConfig::unreadable ("Skipping {}: {}") and left out; the
// start directory's listing failure is the error, with the system's message.
// A start directory whose status cannot be read gives its block alone.
support::Result<core::BuildingBlock> walk_source_tree(const std::filesystem::path& directory,
                                                      const SourceTreeScan& scan);

// walk_source_tree for a scan that goes on without a start directory it
// cannot list: that directory is reported to ScanConfig::unreadable and gives
// its block alone.
core::BuildingBlock build_source_tree(const std::filesystem::path& directory, const SourceTreeScan& scan);

// The scan of a Go module's or a Dart package's tree (scan_file and
// skip_directory are the language's): Module blocks named after their
// directory's last component ("root" when it has none or it is not UTF-8)
// and pathed with source_path_text; entries left out when
// contract::should_exclude_source_path holds for their path below
// `package_directory` (the module's or package's own), or an entry of
// ScanConfig::ignore_paths matches their path below `root`; files by name,
// then subdirectories.
SourceTreeScan module_source_tree(const std::filesystem::path& root, const std::filesystem::path& package_directory,
                                  const ScanConfig& config, core::Language language, bool slash_paths);

// Gives a module (package) block the tree of its directory: first, when the
// directory itself holds files, a root-files block (kind Module, named and
// pathed like the module) holding them, then the tree's subdirectory
// blocks; loc the sum over them; then, after the references it has, one
// external reference per other module of `module_names` that its blocks
// reference (collect_cross_package_deps).
void adopt_source_tree(core::BuildingBlock& module, core::BuildingBlock tree, const NameSet& module_names);

}  // namespace quillbarrow::scanner
