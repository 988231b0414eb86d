#pragma once
// The depth-first search below a workspace root shared by nested language
// detection and the search for nested workspace roots. Siblings come in byte
// order of their names and each directory's subtree is finished before its
// next sibling, as a recursive search would; the search itself decides which
// directories to enter. Links to directories are followed, but a directory
// is entered at most once, so link loops end, and a link leading outside
// the root is passed over. Listings come from the workspace's listing where
// it covers the directory.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "scanner/helpers.h"
#include "support/tree_listing.h"

namespace quillbarrow::scanner::factory {

class NestedWalk {
 public:
  // A directory to look at, with the walk's listing of it when there is one.
  struct Directory {
    std::filesystem::path path;
    bool is_link = false;
    const support::ListedDirectory* walked = nullptr;
  };

  // Searches below `start` (itself counted as entered); `root` bounds links.
  // `listing` must outlive the search.
  NestedWalk(const std::filesystem::path& start, const std::filesystem::path& root,
             const support::TreeListing& listing);

  // The next directory to look at, or none when the search is over.
  std::optional<Directory> next();
  // Whether a default-excluded name lies on `directory`'s path below `root`
  // (contract::should_exclude_path without ignore entries). The search hands
  // out only children of directories it entered, so only the last name is
  // new: the start's own path is judged once.
  bool excluded(const Directory& directory) const;
  // Looks at the subdirectories of `directory` (the one just returned) before
  // its next sibling, unless it was entered before.
  void descend(const Directory& directory);

 private:
  bool first_entry(const Directory& directory);

  const support::TreeListing& listing_;
  RootBoundary boundary_;
  bool start_excluded_ = false;
  std::set<std::pair<dev_t, ino_t>> entered_;
  // Directories still to look at; the next one is at the back.
  std::vector<Directory> pending_;
};

}  // namespace quillbarrow::scanner::factory
