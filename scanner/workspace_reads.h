#pragma once
// Reading the workspace inside its boundary: directory walks pruned by the
// exclusion rules and ignore paths, the listings a tree scan reads, the
// chain of directories a recursive scan is inside, and the reads of source
// files and manifests. They hold the workspace boundary and say what they
// leave out in WARN lines: a link to a file or directory outside the root
// ("Skipping {} outside the workspace root"), a directory that cannot be
// listed or a file that cannot be read ("Skipping {}: {}", path and system
// message), once per scan through ScanConfig::unreadable. The sort of
// directory entries is support::sort_entries_by_path (support/walker.h).
// None keeps state; all may run on any thread at once.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scanner/contract.h"
#include "support/log.h"
#include "support/walker.h"

namespace quillbarrow::scanner {

// Pruned walks. The pruning drops an entry, and does not enter it when it is
// a directory, when contract::should_exclude_path holds for its path with the
// walk's root as root: without ignore entries for the unexcluded walk (only
// the default exclusions, judged below the root), with
// ScanConfig::ignore_paths for the unignored walk. The root itself is never
// judged. The unignored walk reads the listings from ScanConfig::listing
// unless `options` names listings of its own. When links are followed, a link to a directory outside the walk's
// root is passed over as well; a link to a file outside it is passed over,
// followed or not (silently: the listing that reads source files reports
// it). A directory that cannot be listed is
// reported in a WARN line (with WalkErrors::Skip, unless the caller set its
// own on_unlistable): the unignored walk reports it to the scan's
// ScanConfig::unreadable, the unexcluded walk, which is not told the scan,
// on its own. Any `prune` already in `options` still applies; the other
// settings (depth, order, links, errors) are the caller's.
//
//   for (auto walker = walk_unexcluded(root); auto next = walker.next();) {
//     if (!next->ok()) return next->take_error();
//     ...
//   }
//   auto entries = support::walk_all(root, unignored_options(root, config));
support::WalkOptions unexcluded_options(const std::filesystem::path& root, support::WalkOptions options = {});
support::WalkOptions unignored_options(const std::filesystem::path& root, const ScanConfig& config,
                                       support::WalkOptions options = {});
support::Walker walk_unexcluded(const std::filesystem::path& root, support::WalkOptions options = {});
support::Walker walk_unignored(const std::filesystem::path& root, const ScanConfig& config,
                               support::WalkOptions options = {});

// A WalkOptions::on_unlistable that reports to the scan's
// ScanConfig::unreadable; it keeps that record alive.
std::function<void(const std::filesystem::path&, const std::string&)> unlistable_reporter(const ScanConfig& config);

// The text of a source file the scan reads (support::fs::read_source). A
// file that cannot be read as text (the system refuses it, it is too large,
// binary or not UTF-8) is reported to ScanConfig::unreadable ("Skipping
// {path}: {message}", "binary file" for one holding a NUL byte near its
// start) and gives none.
std::optional<std::string> read_source_text(const std::filesystem::path& file, const ScanConfig& config);

// Tells whether a path leads outside a root once links are resolved; the
// root is resolved once, when the boundary is made. A path that cannot be
// resolved counts as outside.
class RootBoundary {
 public:
  explicit RootBoundary(const std::filesystem::path& root);
  bool outside(const std::filesystem::path& path) const { return !below(path); }
  // Where `path` really lies: the rest of its resolved form below the
  // resolved root (empty for the root itself), or none when it is outside.
  std::optional<std::string> below(const std::filesystem::path& path) const;

 private:
  std::string resolved_root_;
  bool root_resolved_ = false;
};

// The entries of one directory as a scanner's tree scan sees them, from the
// workspace's listing where it covers the directory: depth 1,
// the type after following links, the link flag, sorted with
// support::sort_entries_by_path. Entries for which `skip` holds (asked
// before any status is read) are left out, and so is an entry whose type
// cannot be read (a dangling link, an entry gone meanwhile); a failure while
// reading the listing ends it with the entries read so far. Only a directory
// that cannot be opened is an error, with the system's message ("Permission
// denied (os error 13)").
support::Result<std::vector<support::WalkEntry>> list_directory(
    const support::TreeListing& listing, const std::filesystem::path& directory,
    const std::function<bool(const std::filesystem::path&)>& skip = {});
// The same read from the disk.
support::Result<std::vector<support::WalkEntry>> list_directory(
    const std::filesystem::path& directory, const std::function<bool(const std::filesystem::path&)>& skip = {});

// How deep a source tree scan goes below its start: each level nests a
// parallel loop on the stack of one worker, and no real tree is this deep.
inline constexpr std::size_t kMaxSourceTreeDepth = 256;

// The directories a recursive tree scan is inside, from the one it started
// in down to the current one, by identity. Scanners follow links to
// directories, so a directory can turn up again below itself; the chain ends
// such loops, and keeps the scan inside its root: it never enters a link to
// a directory outside it (the source tree walk says so before it asks).
// Each level of a parallel scan holds its own copy.
class DirectoryChain {
 public:
  // The chain of a scan starting in `directory`; none when its status cannot
  // be read. `boundary`, `unreadable` (where the listings report what they
  // cannot list) and `listing` (the workspace's listings, consulted before
  // the disk) must outlive the chain and every chain made from it.
  static std::optional<DirectoryChain> start(const std::filesystem::path& directory, const RootBoundary& boundary,
                                             support::UnreadableEntries& unreadable,
                                             const support::TreeListing& listing = *support::TreeListing::none());

  // The chain one level down, in `entry` (a directory listed in the last
  // directory of the chain); none when its status cannot be read, when it is
  // already on the chain (a link loop) or when it is a link leading outside
  // the root. A chain already holding more than kMaxSourceTreeDepth
  // directories enters none: the one WARN of every tree scan cut at that
  // depth, "Skipping {entry}: nested more than {} directories deep".
  std::optional<DirectoryChain> enter(const support::WalkEntry& entry) const;

  // How many directories the chain holds; 1 right after start.
  std::size_t size() const { return ids_.size(); }
  const RootBoundary& boundary() const { return *boundary_; }
  support::UnreadableEntries& unreadable() const { return *unreadable_; }
  const support::TreeListing& listing() const { return *listing_; }

 private:
  using Id = std::pair<dev_t, ino_t>;
  DirectoryChain(const RootBoundary& boundary, support::UnreadableEntries& unreadable,
                 const support::TreeListing& listing, Id id)
      : boundary_(&boundary), unreadable_(&unreadable), listing_(&listing), ids_{id} {}

  const RootBoundary* boundary_;
  support::UnreadableEntries* unreadable_;
  const support::TreeListing* listing_;
  std::vector<Id> ids_;
};

// The listing a recursive tree scan makes of `directory`, the last directory
// of `chain`: list_directory, holding the workspace boundary, and showing a
// partial scan. A link to a file outside the chain's root is left out with
// the WARN line "Skipping {path} outside the workspace root". A directory
// below the one the scan started in that cannot be opened gives no entries
// and is reported to the chain's record of unreadable entries ("Skipping
// {path}: {system message}"); the first directory's failure stays an error,
// for the scanner to report.
support::Result<std::vector<support::WalkEntry>> list_directory(
    const DirectoryChain& chain, const std::filesystem::path& directory,
    const std::function<bool(const std::filesystem::path&)>& skip = {});

// The name of a listed entry: the last component of its path, as the file
// system spells it (a listing's paths end in a name, never in "/").
inline std::string_view listed_name(const std::filesystem::path& entry) {
  const std::string_view whole = entry.native();
  return whole.substr(whole.rfind('/') + 1);
}

// The WARN line of a directory a scan cannot list and goes on without:
// "Skipping {path}: {system message}", as the walks and listings give it
// (support::warn_unreadable).
void warn_unlistable(const std::filesystem::path& directory, const std::string& reason);

// Whether `entry` is a link to a file outside the boundary's root, which a
// scan must not read: then with the WARN line "Skipping {path} outside the
// workspace root", given to `warnings` (listings run on the pool). Whether the
// link was followed when listed does not matter.
bool skip_file_outside(const support::WalkEntry& entry, const RootBoundary& boundary,
                       support::log::HeldWarnings& warnings);

// The held WARN line of an entry a link leads outside the root, which a
// scan passes over: "Skipping {path} outside the workspace root".
void warn_outside_root(const std::filesystem::path& path, support::log::HeldWarnings& warnings);

// Leaves out of a listing the entries skip_file_outside is true for.
void drop_files_outside(std::vector<support::WalkEntry>& entries, const RootBoundary& boundary,
                        support::log::HeldWarnings& warnings);

// The text of a manifest as support::fs::read_text gives it, less a leading
// UTF-8 byte-order mark: editors write one, and the tools that own the
// manifests pass over it. Every manifest is read through this.
support::Result<std::string> read_manifest_text(const std::filesystem::path& file);

// Manifests are read by name rather than taken from a listing, so no walk
// has judged a link among them or a linked directory above them: these two
// hold the boundary for them. The text of `file` as read_manifest_text
// gives it, unless a link leads it outside the boundary's root: then "{file}
// is outside the workspace root" (for a manifest the scan cannot go without).
support::Result<std::string> read_workspace_file(const std::filesystem::path& file, const RootBoundary& boundary);

// Whether `manifest` (one a discovery may pass over, a member's) exists and
// a link leads it outside the boundary's root: then with the WARN line
// "Skipping {manifest} outside the workspace root".
bool skip_manifest_outside(const std::filesystem::path& manifest, const RootBoundary& boundary);

// Whether `directory` holds an entry of that name, whatever it is or leads
// to (a manifest that marks a nested module).
bool holds_entry(const std::filesystem::path& directory, std::string_view name,
                 const support::TreeListing& listing = *support::TreeListing::none());

}  // namespace quillbarrow::scanner
