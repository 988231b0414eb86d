#pragma once
// The Rust module scanner: each crate's top-level source files become
// module blocks, `mod` declarations nest further module blocks below them,
// and every module file's references are resolved through the workspace's
// re-export maps. Crates, and the top-level files of each crate, are scanned
// in parallel; results keep their input order.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/workspace.h"
#include "scanner/block_names.h"
#include "scanner/contract.h"
#include "scanner/rust/parallel_walk.h"
#include "scanner/rust/re_exports.h"
#include "scanner/rust/source_reading.h"
#include "support/result.h"

namespace quillbarrow::scanner::rust::module_scanner {

// How deeply `mod` declarations may nest below a top-level module; a deeper
// declaration is skipped with a WARN line, so that a hostile chain of files
// cannot build a model deeper than anything reading it can follow.
inline constexpr std::size_t kMaxModuleDepth = 256;

// The crate of every Cargo.toml below the root (15 levels at most, pruned
// like every scanner walk, in byte order, links not followed), by its
// package name; the first manifest of a name keeps it. A manifest that
// cannot be read is skipped with WARN "Skipping {path}: {error}"; one that
// is not TOML or has no string package.name adds nothing. The manifests in
// the directories of the `known` crates (discovery read them, and their
// crates' names and directories are the blocks') are not read again and
// add nothing.
// The walk goes to `walked` when given, for the crate listings to reuse.
CrateDirectories find_package_directories(const std::filesystem::path& root, const ScanConfig& config,
                                          std::span<const core::BuildingBlock> known = {},
                                          WalkedTree* walked = nullptr);

// Fills in the modules, line counts and references of the crate blocks
// (same blocks, same order), each scanned from its own directory (the
// block's path), then runs the two module-path fix-up passes. The
// re-export maps come from every crate below the root.
ScanResult scan_workspace_modules(std::vector<core::BuildingBlock> crates, const std::filesystem::path& root,
                                  const ScanConfig& config);

// What every crate of one scan reads; built before the crates are scanned
// and only read while they are.
struct WorkspaceScan {
  WorkspaceScan(const std::filesystem::path& root, const ScanConfig& config);

  const ScanConfig& config;
  // The root with links resolved; none when it cannot be resolved.
  std::optional<std::string> resolved_root;
  NameSet package_names;
  ReExportMaps re_exports;
  ParsedSources sources;
  // The workspace root as given, and every ".rs" file below each crate's
  // source directory, by crate name.
  std::filesystem::path root;
  CrateFiles crate_files;
};

// Fills one crate block from its directory: its top-level module files
// (the ".rs" files of the source directory, then its subdirectories holding
// a mod.rs without a module file beside them, each in byte order) that a
// target's module tree reaches, their declared modules below them, the
// crate's other targets (see find_target_roots) each beside the modules it
// declares, and the crate's line count. The files of src/main.rs's tree
// that the library's does not reach resolve `crate::` paths against
// main.rs, not through the library's re-exports. A crate without source directory and other targets is left
// unchanged; a top-level file that cannot be read is skipped with WARN
// "Skipping {path}: {error}". The ".rs" files below the source directory
// that no target reaches (test files aside, unless tests are included) are
// named in WARN "{N} Rust files below {source directory} are in no module
// tree: {first three}, …".
void scan_package_modules_with_workspace_re_exports(core::BuildingBlock& crate,
                                                    const std::filesystem::path& crate_directory,
                                                    const WorkspaceScan& workspace);

// The module files on the current chain of `mod` declarations, by identity
// (device and inode), so that a file reached again through a link is known.
using FileId = std::pair<dev_t, ino_t>;
using CycleGuard = std::set<FileId>;

// What the module files of one crate share.
struct CrateScan {
  std::string_view crate_name;
  std::filesystem::path source_directory;
  // The crate's top-level module files (lexically normal paths): a `mod`
  // declaration naming one of them is not followed.
  std::set<std::string> top_level_files;
  const WorkspaceScan& workspace;
  // What `crate::` names in the files of this scan: the crate itself for
  // its library and the files directly in its source directory, the
  // directory module of a binary target's root (app::bin::tool for
  // src/bin/tool/main.rs).
  std::string crate_root;
  // The target root files among them (lexically normal): their `self::`
  // is `crate::`.
  std::set<std::string> root_files = {};
  // For the tree of src/main.rs beside a library, the key of main.rs's own
  // re-exports (app::main); empty otherwise.
  std::string root_key = {};
  // The crate's directory: a #[path] may name any file inside it. Empty
  // for the source directory.
  std::filesystem::path package_directory = {};
};

// The module block of one file and of the modules it declares, at any
// depth. A file already on the chain of declarations gives a stub block
// (and a WARN line); a declared file that cannot be read is left out and
// reported to ScanConfig::unreadable ("Skipping {path}: {error}"). Fails when
// the file itself cannot be read; none when it is reached through a link
// leading outside the workspace root, which is passed over without a word,
// or when its parse was given up (the parse's own WARN line names it).
// The crate's top-level files that the tree declares (and that are not
// followed from it) go to `declared_top_level` when given.
support::Result<std::optional<core::BuildingBlock>> scan_module_file_with_re_exports(
    const std::filesystem::path& file, const CrateScan& crate, CycleGuard& guard,
    std::vector<std::string>* declared_top_level = nullptr);

}  // namespace quillbarrow::scanner::rust::module_scanner
