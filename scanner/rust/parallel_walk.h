#pragma once
// A directory walk whose deeper subtrees are walked in parallel on the work
// pool, giving the entries of a sorted walk in the same order. A scan's
// walks over a whole workspace would otherwise be the part of it that no
// core can share.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/walker.h"

namespace quillbarrow::scanner::rust {

// The entries of support::Walker(root, options), root included, for a
// sorted walk that does not follow links and skips errors. The directories
// at `split_depth` are walked as tasks of their own.
std::vector<support::WalkEntry> parallel_walk(const std::filesystem::path& root, const support::WalkOptions& options,
                                              std::size_t split_depth = 2);

// The entries of a sorted walk of a root that does not follow links, kept so
// that a walk of a directory below it can be taken from there instead of
// walking the directory again.
class WalkedTree {
 public:
  WalkedTree() = default;
  // `max_depth` is the walk's own.
  WalkedTree(std::vector<support::WalkEntry> entries, std::optional<std::size_t> max_depth);
  // Moving keeps the entries where they are; a copy would not.
  WalkedTree(WalkedTree&&) = default;
  WalkedTree& operator=(WalkedTree&&) = default;
  WalkedTree(const WalkedTree&) = delete;
  WalkedTree& operator=(const WalkedTree&) = delete;

  // The entries below `directory` (a directory entry of the walk, named as
  // the walk names it), in walk order: those a walk of the directory with
  // the same options would give below it, as long as the walks are pruned
  // alike (the shared exclusion rule and ignore paths, whose judgement of an
  // entry below the directory does not depend on which of the two roots it
  // is judged from once the directory itself was not excluded). None when
  // the directory is not an entry of the walk or the walk's depth limit cut
  // into it.
  std::optional<std::span<const support::WalkEntry>> below(const std::filesystem::path& directory) const;

  const std::vector<support::WalkEntry>& entries() const { return entries_; }

 private:
  std::vector<support::WalkEntry> entries_;
  std::optional<std::size_t> max_depth_;
  // The directory entries by path; the views point into entries_.
  std::unordered_map<std::string_view, std::size_t> directories_;
};

}  // namespace quillbarrow::scanner::rust
