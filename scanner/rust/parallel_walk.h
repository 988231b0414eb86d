#pragma once
// A directory walk whose deeper subtrees are walked in parallel on the work
// pool, giving the entries of a sorted walk in the same order. A scan's
// walks over a whole workspace would otherwise be the part of it that no
// core can share.

#include <cstddef>
#include <filesystem>
#include <vector>

#include "support/walker.h"

namespace quillbarrow::scanner::rust {

// The entries of support::Walker(root, options), root included, for a
// sorted walk that does not follow links and skips errors. The directories
// at `split_depth` are walked as tasks of their own.
std::vector<support::WalkEntry> parallel_walk(const std::filesystem::path& root, const support::WalkOptions& options,
                                              std::size_t split_depth = 2);

}  // namespace quillbarrow::scanner::rust
