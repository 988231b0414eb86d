#pragma once
// The depth-first search below a workspace root shared by nested language
// detection and the search for nested workspace roots. Siblings come in byte
// order of their names and each directory's subtree is finished before its
// next sibling, as a recursive search would; the search itself decides which
// directories to enter. Links to directories are followed, but a directory
// is entered at most once, so link loops end, and a link leading outside
// the root is passed over.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "scanner/helpers.h"

namespace quillbarrow::scanner::factory {

class NestedWalk {
 public:
  // Searches below `start` (itself counted as entered); `root` bounds links.
  NestedWalk(const std::filesystem::path& start, const std::filesystem::path& root);

  // The next directory to look at, or none when the search is over.
  std::optional<std::filesystem::path> next();
  // Looks at the subdirectories of `directory` (the one just returned) before
  // its next sibling, unless it was entered before.
  void descend(const std::filesystem::path& directory);

 private:
  bool first_entry(const std::filesystem::path& directory);

  RootBoundary boundary_;
  std::set<std::pair<dev_t, ino_t>> entered_;
  // Directories still to look at; the next one is at the back.
  std::vector<std::filesystem::path> pending_;
};

}  // namespace quillbarrow::scanner::factory
