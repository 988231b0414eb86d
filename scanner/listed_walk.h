#pragma once
// The walk of the workspace's listings (ScanConfig::listing) that answers as
// the scanners' disk walk would (a sorted support::Walker pruned by the
// exclusion rules, links listed but not entered), so that a search over the
// workspace costs no system call per entry. It gives up where the listings
// cannot answer as that walk would, and the caller then walks the disk.
// Iterative: a deep tree does not deepen the stack.
//
//   ListedWalkOptions options;
//   options.max_depth = 6;
//   if (!walk_listed(root, *config.listing, options, [&](const ListedVisit& visit) { ... })) {
//     ... walk the disk instead, dropping what was visited
//   }

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "scanner/workspace_reads.h"
#include "support/tree_listing.h"

namespace quillbarrow::scanner {

// An entry the walk meets, valid during the visit.
struct ListedVisit {
  // The walk's start, as given, joined with the names down to the entry
  // ("/" between them, none added after a start ending in one).
  std::string_view path;
  // 1 for the start's own entries.
  std::size_t depth = 0;
  const support::ListedEntry& entry;

  std::string_view name() const { return entry.name; }
  // A directory the walk enters (a link is not).
  bool is_walked_directory() const { return !entry.is_link && entry.is_directory(); }
};

using ListedVisitor = std::function<void(const ListedVisit&)>;

struct ListedWalkOptions {
  // Directories at this depth are visited but not entered (entries of the
  // start are at depth 1); 0 visits nothing.
  std::optional<std::size_t> max_depth;
  // Give up where the depth limit keeps a directory from being entered, for
  // a caller that wants all of a tree or nothing.
  bool whole = false;
  // What the walk leaves out besides the excluded names: an entry it holds
  // for is neither visited nor entered.
  std::function<bool(const ListedVisit&)> prune;
  // A directory the walk would enter whose listing failed (the start
  // included): told here and not entered. Without it the walk gives up
  // there, as the disk walk would report it.
  std::function<void(std::string_view path, int error)> on_unreadable;
  // Each directory the walk enters below the start, with its listing and
  // its depth, before its entries are visited (a failed one too).
  std::function<void(std::string_view path, const support::ListedDirectory& listing, std::size_t depth)> on_enter;
  // A link to a file outside this boundary's root is passed over. Without
  // one, the boundary is the start's, resolved only when such a link is met.
  const RootBoundary* boundary = nullptr;
};

// Visits, in walk order, the entries below `start` (the listing of the
// directory spelt `path`, at `depth`) that the disk walk would give: an
// entry whose status cannot be read, an excluded name (read as text, which a
// name that is not UTF-8 lacks), what `options.prune` holds for and a link
// to a file outside the boundary are left out. False, part visited, where
// the listings cannot answer: a directory to enter that they do not hold,
// one that failed without options.on_unreadable, or with options.whole a
// directory the depth limit cuts off.
bool walk_listed(const support::ListedDirectory& start, std::string path, std::size_t depth,
                 const ListedWalkOptions& options, const ListedVisitor& visit);

// The same from `root` (depth 0) with its listing in `listing`; false,
// nothing visited, when the listing does not hold it.
bool walk_listed(const std::filesystem::path& root, const support::TreeListing& listing,
                 const ListedWalkOptions& options, const ListedVisitor& visit);

}  // namespace quillbarrow::scanner
