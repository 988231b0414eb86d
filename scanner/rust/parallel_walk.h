#pragma once
// The walks of the Rust scan over a whole workspace: taken from the scan's
// listings where they hold the tree, else a directory walk whose deeper
// subtrees are walked in parallel on the work pool. Both give the entries
// of a sorted walk in the same order.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "scanner/contract.h"
#include "scanner/listed_walk.h"
#include "scanner/workspace_reads.h"
#include "support/tree_listing.h"
#include "support/walker.h"

namespace quillbarrow::scanner::rust {

// The entries of support::Walker(root, options), root included, for a
// sorted walk that does not follow links and skips errors. The directories
// at `split_depth` are walked as tasks of their own.
std::vector<support::WalkEntry> parallel_walk(const std::filesystem::path& root, const support::WalkOptions& options,
                                              std::size_t split_depth = 2);

// An entry of a walk below its root, as a visit sees it; its path is made
// only when asked, so that a walk over many entries, of which a visit wants
// a few, builds no path for the others.
class VisitedEntry {
 public:
  explicit VisitedEntry(const support::WalkEntry& walked);
  // An entry of a walk of the listings; valid while that visit lasts.
  explicit VisitedEntry(const ListedVisit& listed);

  std::string_view name() const { return name_; }
  // Symlink for a link: links are not followed.
  support::EntryType type() const { return type_; }
  bool is_link() const { return is_link_; }
  bool is_file() const { return type_ == support::EntryType::File; }
  // The directory joined with the name, as the walk gives it.
  std::filesystem::path path() const;
  // The same as text, without splitting it into a path's components.
  std::string path_text() const;

 private:
  const support::WalkEntry* walked_ = nullptr;
  std::string_view listed_path_;
  std::string_view name_;
  support::EntryType type_ = support::EntryType::Other;
  bool is_link_ = false;
};

using Visit = std::function<void(const VisitedEntry&)>;

// What one walk of a root left for walks of the directories below it to be
// taken from there instead of walking each directory again.
class WalkedTree {
 public:
  WalkedTree() = default;
  // The entries of a sorted walk of a root that does not follow links;
  // `max_depth` is the walk's own.
  WalkedTree(std::vector<support::WalkEntry> entries, std::optional<std::size_t> max_depth);
  // Moving keeps the entries where they are; a copy would not.
  WalkedTree(WalkedTree&&) = default;
  WalkedTree& operator=(WalkedTree&&) = default;
  WalkedTree(const WalkedTree&) = delete;
  WalkedTree& operator=(const WalkedTree&) = delete;

  // Visits, in walk order, the entries below `directory` (a directory entry
  // of the walk, named as the walk names it): those a walk of the directory
  // with the same options would give below it, as long as the walks are
  // pruned alike (the shared exclusion rule and ignore paths, whose
  // judgement of an entry below the directory does not depend on which of
  // the two roots it is judged from once the directory itself was not
  // excluded). False when the directory is not an entry of the walk or the
  // walk's depth limit cut into it; what was visited then is to be dropped.
  bool visit_below(const std::filesystem::path& directory, const Visit& visit) const;

 private:
  friend std::optional<WalkedTree> walk_listings(const std::filesystem::path& root, const ScanConfig& config,
                                                 std::optional<std::size_t> max_depth, const Visit& visit);

  std::optional<std::size_t> max_depth_;
  // A walk from the disk: its entries, and its directory entries by path
  // (the views point into entries_).
  std::vector<support::WalkEntry> entries_;
  std::unordered_map<std::string_view, std::size_t> directories_;
  // A walk from the listings: the listing and depth of each directory it
  // entered, by path, and how the walks below them prune (the root walk's
  // own rules, giving up where the depth limit cuts in).
  struct Entered {
    const support::ListedDirectory* listing;
    std::size_t depth;
  };
  struct Rules {
    RootBoundary boundary;  // of the walk's root
    ListedWalkOptions options;
  };
  std::unordered_map<std::string, Entered> entered_;
  std::shared_ptr<const Rules> rules_;
};

// Walks `root` as support::Walker(root, unignored_options(root, config,
// options)) does, where `options` sets no more than `max_depth` and that
// links are not followed, with the listings of config.listing instead of
// the disk: visits every entry below the root in walk order, and reports a
// directory that cannot be listed to config.unreadable. Gives the walk's
// directories for walks below the root; none where the listings do not hold
// the whole walk (the caller then walks the disk, and drops what was
// visited).
std::optional<WalkedTree> walk_listings(const std::filesystem::path& root, const ScanConfig& config,
                                        std::optional<std::size_t> max_depth, const Visit& visit);

}  // namespace quillbarrow::scanner::rust
