#pragma once
// The depth-first search below a workspace root shared by nested language
// detection and the search for nested workspace roots. Siblings come in byte
// order of their names and each directory's subtree is finished before its
// next sibling, as a recursive search would; the search itself decides which
// directories to enter. Links to directories are followed, but a directory
// is entered at most once, so link loops end, and a link leading outside
// the root is passed over. Listings come from the workspace's listing where
// it covers the directory.
//
// The search visits every directory of a large workspace, so it spells paths
// in one buffer, its own listing's names are not copied, and a path object is
// built only where the disk is asked.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/workspace_reads.h"
#include "support/tree_listing.h"

namespace quillbarrow::scanner::factory {

class NestedWalk {
 public:
  // A directory to look at, with the walk's listing of it when there is one.
  struct Directory {
    // Valid until the next call of next().
    std::string_view path;
    // The last name of `path`.
    std::string_view name;
    bool is_link = false;
    // Whether a link lies on the way from the start to the directory, the
    // directory itself included.
    bool through_link = false;
    const support::ListedDirectory* walked = nullptr;
    // Directories between the start and this one, itself included.
    std::size_t depth = 0;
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
  // A directory still to look at: an entry of a listing of the walk, or
  // one of a listing read from the disk, whose name is kept.
  struct Pending {
    const support::ListedEntry* entry = nullptr;
    std::string name;
    bool is_link = false;
    bool through_link = false;
    const support::ListedDirectory* walked = nullptr;
    std::size_t depth = 0;
  };
  // The (device, inode) pairs of the directories entered: an open-addressed
  // table, as one directory after another of a large tree is added.
  class EnteredSet {
   public:
    // Whether the pair was not there before.
    bool insert(dev_t device, ino_t inode);

   private:
    struct Slot {
      dev_t device = 0;
      ino_t inode = 0;
      bool used = false;
    };
    std::vector<Slot> slots_ = std::vector<Slot>(64);
    std::size_t size_ = 0;
  };

  bool first_entry(const Directory& directory);

  RootBoundary boundary_;
  bool start_excluded_ = false;
  EnteredSet entered_;
  // Directories still to look at; the next one is at the back.
  std::vector<Pending> pending_;
  // The path of the directory last handed out, and where the path of each
  // directory above it ends in it.
  std::string path_;
  std::vector<std::size_t> ends_;
};

}  // namespace quillbarrow::scanner::factory
