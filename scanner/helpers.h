#pragma once
// Small operations every language scanner uses in the same form: name lists
// over blocks, a dependency filter, directory walks pruned by the exclusion
// rules, a stable sort of blocks, and the one recursive source-tree walk
// every module scan builds its blocks with (walk_source_tree). None keeps
// state, none fails but for passing on a file-system error, and all may run
// on any thread at once. The walks and the tree-scan listings hold the
// workspace boundary and say what they leave out in WARN lines: the source
// tree walk a link to a file or directory outside the root ("Skipping {}
// outside the workspace root"), the walks, the listings and the reads a
// directory that cannot be listed or a file that cannot be read ("Skipping
// {}: {}", path and system message), once per scan through
// ScanConfig::unreadable. The sort of directory entries is
// support::sort_entries_by_path (support/walker.h).

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/workspace.h"
#include "scanner/contract.h"
#include "support/walker.h"

namespace quillbarrow::scanner {

// A set of names iterated in byte order, so that whatever is built from it
// comes out the same on every run. Lookups accept string_view.
using NameSet = std::set<std::string, std::less<>>;

// The name of each block, in the given order (duplicates kept); children are
// not visited.
std::vector<std::string> collect_block_names(std::span<const core::BuildingBlock> blocks);

// Adds the `package` of every reference in the given blocks' own dependency
// lists to `names`; children are not visited.
void collect_dependency_names(std::span<const core::BuildingBlock> blocks, NameSet& names);
NameSet collect_dependency_names(std::span<const core::BuildingBlock> blocks);

// Keeps, in their order, exactly the references whose package equals one of
// `names` byte for byte; no names leaves nothing.
void retain_workspace_dependencies(std::vector<core::DependencyReference>& references,
                                   std::span<const std::string> names);

// Stable sort by name in byte order ("B" < "a" < "ab" < "b").
void sort_blocks_by_name(std::vector<core::BuildingBlock>& blocks);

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

// The text of a source file the scan reads. A file that cannot be read as
// text (the system refuses it, it is too large or not UTF-8) is reported to
// ScanConfig::unreadable ("Skipping {path}: {message}") and gives none.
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

// A member pattern or path as a manifest writes it, relative to the
// workspace root: an absolute one that names a place inside the root (as the
// root is written, made absolute, or with its links resolved) becomes the
// rest below the root ("." for the root itself), so it is resolved like the
// relative one it stands for; anything else comes back unchanged.
std::string relative_member(const std::filesystem::path& root, std::string_view written);

// The model text of `path` below `base` (lossy UTF-8, the path's own
// separators); the whole path when `base` is no prefix of it, empty for
// `base` itself.
std::string relative_text(const std::filesystem::path& path, const std::filesystem::path& base);

// A text two paths share exactly when their components are the same (kind
// and bytes, support::paths::components): "a/./b/" and "a/b" alike, "a/../b"
// and "b" not. For telling a path met before without the file system.
std::string components_key(const std::filesystem::path& path);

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

// Leaves out of a listing the entries skip_file_outside is true for.
void drop_files_outside(std::vector<support::WalkEntry>& entries, const RootBoundary& boundary,
                        support::log::HeldWarnings& warnings);

// Manifests are read by name rather than taken from a listing, so no walk
// has judged a link among them or a linked directory above them: these two
// hold the boundary for them. The text of `file` as support::fs::read_text
// gives it, unless a link leads it outside the boundary's root: then "{file}
// is outside the workspace root" (for a manifest the scan cannot go without).
support::Result<std::string> read_workspace_file(const std::filesystem::path& file, const RootBoundary& boundary);

// Whether `manifest` (one a discovery may pass over, a member's) exists and
// a link leads it outside the boundary's root: then with the WARN line
// "Skipping {manifest} outside the workspace root".
bool skip_manifest_outside(const std::filesystem::path& manifest, const RootBoundary& boundary);

// Appends `child` to the children of `parent` and adds the child's line
// count (absent counted as 0) to the parent's, which becomes present.
void append_counted_child(core::BuildingBlock& parent, core::BuildingBlock child);

// Which lines of a source file are comments to its language, so that a line
// count leaves them out.
struct CommentRules {
  // A line whose text, once leading white space is trimmed, begins with one
  // of these is a comment.
  std::span<const std::string_view> line_prefixes;
  // A line beginning with "/*" opens a comment that lasts up to and
  // including the next line holding "*/" (the same line, when it holds one).
  bool block_comments = false;
};

// Lines that still hold a character once Unicode white space is trimmed and
// that `rules` do not make comments (lines end at "\n"; a "\r" before it is
// white space). Without rules every line with a character counts.
std::uint64_t count_code_lines(std::string_view text, const CommentRules& rules = {});

// The sum over the leaves below `block`: a block with children counts only
// its children; a leaf its own `loc` (0 when absent).
std::uint64_t calculate_module_loc_recursive(const core::BuildingBlock& block);

// Whether `directory` holds an entry of that name, whatever it is or leads
// to (a manifest that marks a nested module).
bool holds_entry(const std::filesystem::path& directory, std::string_view name,
                 const support::TreeListing& listing = *support::TreeListing::none());

// The line of `source` that holds byte `offset` (lines end at "\n"),
// trimmed of white space: the statement of an import found at that offset.
std::string_view trimmed_line_at(std::string_view source, std::size_t offset);

// A change of the paths of a block tree: every block's path goes through
// `block_path`, every dependency location's file and every block's source
// file through `location_file`; an empty rule leaves those paths alone.
struct PathRewrite {
  using Rule = std::function<void(std::string& path)>;
  Rule block_path;
  Rule location_file;
};

// Applies `rewrite` to `blocks` and everything below them, without
// recursion (a tree is as deep as its input). The references of a block
// mostly share one file, which is rewritten once for a run of them.
void rewrite_paths(std::span<core::BuildingBlock> blocks, const PathRewrite& rewrite);

// The rules the scans rewrite with. Every level is rewritten with the same
// rule, not with its parent's new path.
//  - relative_below(base): a path that lies below the path text `base`
//    (support::paths::relative_to) becomes the rest after it, "/"-separated
//    ("\" read as "/", lossy UTF-8); any other path stays.
//  - prefixed(prefix): an empty path becomes `prefix`, a relative one
//    "{prefix}/{path}"; an absolute one stays.
//  - module_path_under(prefix): a module path ("a::b") becomes a file path
//    under `prefix`: an empty one becomes `prefix`, any other
//    "{prefix}/{path}" with every "::" turned into "/" (no leading "/" for
//    an empty prefix).
PathRewrite::Rule relative_below(std::string base);
PathRewrite::Rule prefixed(std::string prefix);
PathRewrite::Rule module_path_under(std::string prefix);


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

// The path text of `path` below `root` (lossy UTF-8, the platform's
// separators), with every "\" turned into "/" when `slash_paths` is set.
std::string source_path_text(const std::filesystem::path& path, const std::filesystem::path& root, bool slash_paths);

// The scan of a Go module's or a Dart package's tree (scan_file and
// skip_directory are the language's): Module blocks named after their
// directory's last component ("root" when it has none or it is not UTF-8)
// and pathed with source_path_text; entries left out when
// contract::should_exclude_path holds for their path below `root` with
// ScanConfig::ignore_paths; files by name, then subdirectories.
SourceTreeScan module_source_tree(const std::filesystem::path& root, const ScanConfig& config,
                                  core::Language language, bool slash_paths);

// Gives a module (package) block the tree of its directory: first, when the
// directory itself holds files, a root-files block (kind Module, named and
// pathed like the module) holding them, then the tree's subdirectory
// blocks; loc the sum over them; then, after the references it has, one
// external reference per other module of `module_names` that its blocks
// reference (collect_cross_package_deps).
void adopt_source_tree(core::BuildingBlock& module, core::BuildingBlock tree, const NameSet& module_names);

// Visits `blocks` depth first, each block before its children; for every
// reference to a package that is not `current` but one of `module_names`
// and not yet in `present`, adds it to `present` and appends an external
// reference (package and item that name) to `out`.
void collect_cross_package_deps(std::span<const core::BuildingBlock> blocks, std::string_view current,
                                const NameSet& module_names, NameSet& present,
                                std::vector<core::DependencyReference>& out);

}  // namespace quillbarrow::scanner
