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

}  // namespace quillbarrow::scanner::rust
