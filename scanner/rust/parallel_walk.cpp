#include "scanner/rust/parallel_walk.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "support/pool.h"

namespace quillbarrow::scanner::rust {

std::vector<support::WalkEntry> parallel_walk(const std::filesystem::path& root, const support::WalkOptions& options,
                                              std::size_t split_depth) {
  support::WalkOptions shallow = options;
  shallow.max_depth = std::min(options.max_depth.value_or(split_depth), split_depth);
  std::vector<support::WalkEntry> entries;
  for (support::Walker walker(root, shallow); std::optional<support::Result<support::WalkEntry>> next = walker.next();) {
    if (next->ok()) entries.push_back(std::move(next->value()));
  }

  // The directories the whole walk would enter below the split.
  std::vector<std::size_t> splits;
  if (!options.max_depth || split_depth < *options.max_depth) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].depth == split_depth && entries[i].is_directory()) splits.push_back(i);
    }
  }
  if (splits.empty()) return entries;
  std::vector<std::vector<support::WalkEntry>> subtrees =
      support::pool::parallel_map(splits, [&](std::size_t index) {
        support::WalkOptions deep = options;
        if (options.max_depth) deep.max_depth = *options.max_depth - split_depth;
        std::vector<support::WalkEntry> below;
        for (support::Walker walker(entries[index].path, std::move(deep));
             std::optional<support::Result<support::WalkEntry>> next = walker.next();) {
          if (!next->ok() || next->value().depth == 0) continue;
          support::WalkEntry entry = std::move(next->value());
          entry.depth += split_depth;
          below.push_back(std::move(entry));
        }
        return below;
      });

  std::vector<support::WalkEntry> walked;
  std::size_t next_split = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    walked.push_back(std::move(entries[i]));
    if (next_split < splits.size() && splits[next_split] == i) {
      for (support::WalkEntry& entry : subtrees[next_split]) walked.push_back(std::move(entry));
      ++next_split;
    }
  }
  return walked;
}

WalkedTree::WalkedTree(std::vector<support::WalkEntry> entries, std::optional<std::size_t> max_depth)
    : entries_(std::move(entries)), max_depth_(max_depth) {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].is_directory() && !entries_[i].is_link) directories_.emplace(entries_[i].path.native(), i);
  }
}

std::optional<std::span<const support::WalkEntry>> WalkedTree::below(const std::filesystem::path& directory) const {
  const auto found = directories_.find(std::string_view(directory.native()));
  if (found == directories_.end()) return std::nullopt;
  const std::size_t depth = entries_[found->second].depth;
  // A directory at the depth limit was not entered, nor was any below it.
  if (max_depth_ && depth >= *max_depth_) return std::nullopt;
  const std::size_t first = found->second + 1;
  std::size_t end = first;
  for (; end < entries_.size() && entries_[end].depth > depth; ++end) {
    if (max_depth_ && entries_[end].is_directory() && entries_[end].depth >= *max_depth_) return std::nullopt;
  }
  return std::span<const support::WalkEntry>(entries_.data() + first, end - first);
}

}  // namespace quillbarrow::scanner::rust
