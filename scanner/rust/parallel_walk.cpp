/*
 * Walks a directory tree in two ways that give entries in the same sorted order. parallel_walk
 * takes a shallow walk down to a split depth, walks each directory found at that depth as a task
 * on the work pool, and splices each subtree in right after its directory. walk_listings replays
 * the scan's recorded listings instead of reading the disk. A WalkedTree keeps what one root walk
 * saw: either the disk entries indexed by path, or the listings it entered together with the
 * root's pruning rules. visit_below can then answer for a subdirectory without walking it again,
 * and VisitedEntry gives both sources one view that builds a path only when asked.
 */
#include "scanner/rust/parallel_walk.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "scanner/workspace_reads.h"
#include "support/fs.h"
#include "support/pool.h"

namespace quillbarrow::scanner::rust {

std::vector<support::WalkEntry> parallel_walk(const std::filesystem::path& root, const support::WalkOptions& options,
                                              std::size_t split_depth) {
  support::WalkOptions shallow = options;
  // The shallow walk never goes past split_depth, nor past a smaller limit set by the caller. For
  // example, max_depth 1 with split 2 walks only to depth 1 and leaves no split.
  shallow.max_depth = std::min(options.max_depth.value_or(split_depth), split_depth);
  std::vector<support::WalkEntry> entries;
  for (support::Walker walker(root, shallow); std::optional<support::Result<support::WalkEntry>> next = walker.next();) {
    if (next->ok()) entries.push_back(std::move(next->value()));
  }

  // The directories the whole walk would enter below the split.
  std::vector<std::size_t> splits;
  // When the limit is no deeper than split_depth, the shallow walk already is the whole walk. For
  // example, max_depth 2 with split 2 gives no splits.
  if (!options.max_depth || split_depth < *options.max_depth) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // Indices are pushed in ascending order, which the single cursor of the splice below relies
      // on.
      if (entries[i].depth == split_depth && entries[i].is_directory()) splits.push_back(i);
    }
  }
  if (splits.empty()) return entries;
  std::vector<std::vector<support::WalkEntry>> subtrees =
      support::pool::parallel_map(splits, [&](std::size_t index) {
        support::WalkOptions deep = options;
        // Depths in a subwalk start at 0 at the split directory, so the remaining limit is the
        // total less split_depth. For example, max_depth 3 with split 2 lets the subwalk reach its
        // depth 1, which is depth 3 overall.
        if (options.max_depth) deep.max_depth = *options.max_depth - split_depth;
        std::vector<support::WalkEntry> below;
        for (support::Walker walker(entries[index].path, std::move(deep));
             std::optional<support::Result<support::WalkEntry>> next = walker.next();) {
          // Depth 0 is the split directory itself, already present in entries; failed entries are
          // skipped, as in the shallow walk.
          if (!next->ok() || next->value().depth == 0) continue;
          support::WalkEntry entry = std::move(next->value());
          entry.depth += split_depth;
          below.push_back(std::move(entry));
        }
        return below;
      });

  std::vector<support::WalkEntry> walked;
  std::size_t next_split = 0;
  // Each split index matches exactly one entry, in ascending order. Each subtree therefore lands
  // right after its directory, where a sorted walk would put it.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    walked.push_back(std::move(entries[i]));
    if (next_split < splits.size() && splits[next_split] == i) {
      for (support::WalkEntry& entry : subtrees[next_split]) walked.push_back(std::move(entry));
      ++next_split;
    }
  }
  return walked;
}

VisitedEntry::VisitedEntry(const support::WalkEntry& walked)
    : walked_(&walked), type_(walked.type), is_link_(walked.is_link) {
  const std::string_view path = walked.path.native();
  // With no '/', rfind gives npos and npos + 1 wraps to 0, so the name is the whole path. The view
  // points into the walked entry's path, which must outlive this object.
  name_ = path.substr(path.rfind('/') + 1);
}

// A link is typed Symlink whatever type the listing gives it; a listing entry with no type becomes
// Other.
VisitedEntry::VisitedEntry(const ListedVisit& listed)
    : listed_path_(listed.path),
      name_(listed.entry.name),
      type_(listed.entry.is_link ? support::EntryType::Symlink
                                 : listed.entry.type.value_or(support::EntryType::Other)),
      is_link_(listed.entry.is_link) {}

std::filesystem::path VisitedEntry::path() const {
  if (walked_ != nullptr) return walked_->path;
  return std::filesystem::path(listed_path_);
}

std::string VisitedEntry::path_text() const {
  if (walked_ != nullptr) return walked_->path.native();
  return std::string(listed_path_);
}

WalkedTree::WalkedTree(std::vector<support::WalkEntry> entries, std::optional<std::size_t> max_depth)
    : max_depth_(max_depth), entries_(std::move(entries)) {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    // Directory links are not indexed because the walk did not enter them. If paths repeat,
    // emplace keeps the first index.
    if (entries_[i].is_directory() && !entries_[i].is_link) directories_.emplace(entries_[i].path.native(), i);
  }
}

bool WalkedTree::visit_below(const std::filesystem::path& directory, const Visit& visit) const {
  // A tree from the listings walks the directory's recorded listing again with the root's rules,
  // starting at its recorded depth so the limit still counts from the root.
  if (rules_) {
    const auto found = entered_.find(directory.native());
    if (found == entered_.end()) return false;
    return walk_listed(*found->second.listing, directory.native(), found->second.depth, rules_->options,
                       [&](const ListedVisit& listed) { visit(VisitedEntry(listed)); });
  }
  const auto found = directories_.find(std::string_view(directory.native()));
  if (found == directories_.end()) return false;
  const std::size_t depth = entries_[found->second].depth;
  // A directory at the depth limit was not entered, nor was any below it.
  if (max_depth_ && depth >= *max_depth_) return false;
  // A sorted walk puts a directory's descendants right after it, as the run of entries deeper than
  // it. A directory in that run at the limit was listed but not entered, so the answer is false
  // before anything is visited. For example, with limit 3, a at depth 1 fails because a/b/c sits
  // at depth 3.
  const std::size_t first = found->second + 1;
  std::size_t end = first;
  for (; end < entries_.size() && entries_[end].depth > depth; ++end) {
    if (max_depth_ && entries_[end].is_directory() && entries_[end].depth >= *max_depth_) return false;
  }
  for (std::size_t i = first; i < end; ++i) visit(VisitedEntry(entries_[i]));
  return true;
}

std::optional<WalkedTree> walk_listings(const std::filesystem::path& root, const ScanConfig& config,
                                        std::optional<std::size_t> max_depth, const Visit& visit) {
  // Without a listing for the root, the listings cannot stand in for the walk.
  const support::ListedDirectory* top = config.listing->find(root);
  if (top == nullptr) return std::nullopt;
  WalkedTree tree;
  tree.max_depth_ = max_depth;
  // Pruned as the scanner walks prune (unignored_options); the walks below
  // a directory want all of it or nothing.
  auto rules = std::make_shared<WalkedTree::Rules>(WalkedTree::Rules{RootBoundary(root), {}});
  // These options are kept for visit_below; whole makes a walk below give up rather than hand back
  // part of a directory.
  ListedWalkOptions& options = rules->options;
  options.max_depth = max_depth;
  options.whole = true;
  options.boundary = &rules->boundary;
  if (config.ignore_paths && !config.ignore_paths->empty()) {
    options.prune = [ignore = &config.ignore_paths](const ListedVisit& listed) {
      return contract::matches_ignore_entries(std::filesystem::path(listed.path), *ignore);
    };
  }
  options.on_unreadable = [unreadable = config.unreadable](std::string_view directory, int error) {
    unreadable->report(std::filesystem::path(directory), support::fs::error_message(error));
  };
  tree.rules_ = rules;
  // The root walk may end partial, and it records each directory it enters with its listing and
  // depth; the stored rules carry no on_enter.
  ListedWalkOptions from_root = options;
  from_root.whole = false;
  from_root.on_enter = [&](std::string_view directory, const support::ListedDirectory& listing, std::size_t depth) {
    tree.entered_.emplace(directory, WalkedTree::Entered{&listing, depth});
  };
  const bool covered =
      walk_listed(*top, root.native(), 0, from_root, [&](const ListedVisit& listed) { visit(VisitedEntry(listed)); });
  if (!covered) return std::nullopt;
  return tree;
}

}  // namespace quillbarrow::scanner::rust
