#include "scanner/rust/parallel_walk.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "scanner/helpers.h"
#include "support/fs.h"
#include "support/pool.h"
#include "support/text.h"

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

VisitedEntry::VisitedEntry(const support::WalkEntry& walked)
    : walked_(&walked), type_(walked.type), is_link_(walked.is_link) {
  const std::string_view path = walked.path.native();
  name_ = path.substr(path.rfind('/') + 1);
}

VisitedEntry::VisitedEntry(const std::string& directory, const support::ListedEntry& listed)
    : directory_(&directory),
      name_(listed.name),
      type_(listed.is_link ? support::EntryType::Symlink : listed.type.value_or(support::EntryType::Other)),
      is_link_(listed.is_link) {}

namespace {

// The directory joined with a name, spelt as std::filesystem::path's "/"
// spells it: a separator unless the directory is empty or ends in one.
std::string joined(const std::string& directory, std::string_view name) {
  std::string out;
  out.reserve(directory.size() + 1 + name.size());
  out += directory;
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

}  // namespace

std::filesystem::path VisitedEntry::path() const {
  if (walked_ != nullptr) return walked_->path;
  return std::filesystem::path(joined(*directory_, name_));
}

std::string VisitedEntry::path_text() const {
  if (walked_ != nullptr) return walked_->path.native();
  return joined(*directory_, name_);
}

// How a walk from the listings prunes, as the scanner walks do
// (unignored_options), and how deep it goes.
struct WalkedTree::Rules {
  const ScanConfig* config;
  RootBoundary boundary;  // of the walk's root
  std::optional<std::size_t> max_depth;
};

namespace {

// Whether the walk leaves out an entry of `directory`. Its directories were
// judged on the way down, so of the default exclusions only its own name
// is left to judge.
template <typename Rules>
bool pruned(const Rules& rules, const std::string& directory, const support::ListedEntry& entry) {
  if (support::text::is_valid_utf8(entry.name) && contract::should_exclude_directory(entry.name)) return true;
  const std::optional<std::vector<std::string>>& ignore = rules.config->ignore_paths;
  if (ignore && !ignore->empty() &&
      contract::matches_ignore_entries(std::filesystem::path(joined(directory, entry.name)), ignore)) {
    return true;
  }
  if (entry.is_link) {
    const std::filesystem::path path(joined(directory, entry.name));
    if (rules.config->listing->is_file(path) && rules.boundary.outside(path)) return true;
  }
  return false;
}

// Walks the listing of `start` (at `depth`) and below, visiting each entry
// in walk order; the directories entered go to `entered` when given. False
// where a directory to enter has no listing or, with `whole`, where the
// depth limit cuts into the walk.
template <typename Rules, typename Record>
bool walk_from(const Rules& rules, std::string start, const support::ListedDirectory* listing, std::size_t depth,
               bool whole, const Visit& visit, Record&& record) {
  struct Frame {
    std::string directory;
    const support::ListedDirectory* listing;
    std::size_t next;
    std::size_t child_depth;
  };
  std::vector<Frame> stack;
  auto enter = [&](std::string directory, const support::ListedDirectory* entered, std::size_t at) {
    if (entered->error != 0) {
      rules.config->unreadable->report(directory, support::fs::error_message(entered->error));
      return;
    }
    stack.push_back(Frame{std::move(directory), entered, 0, at + 1});
  };
  enter(std::move(start), listing, depth);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.listing->entries.size()) {
      stack.pop_back();
      continue;
    }
    const support::ListedEntry& listed = frame.listing->entries[frame.next++];
    // An entry whose status cannot be read is passed over, as the walk does.
    if (!listed.is_link && !listed.type) continue;
    if (pruned(rules, frame.directory, listed)) continue;
    visit(VisitedEntry(frame.directory, listed));
    if (listed.is_link || !listed.is_directory()) continue;
    const std::size_t at = frame.child_depth;
    if (rules.max_depth && at >= *rules.max_depth) {
      if (whole) return false;
      continue;
    }
    if (listed.below == nullptr) return false;
    std::string directory = joined(frame.directory, listed.name);
    record(directory, listed.below.get(), at);
    enter(std::move(directory), listed.below.get(), at);  // `frame` may move
  }
  return true;
}

}  // namespace

WalkedTree::WalkedTree(std::vector<support::WalkEntry> entries, std::optional<std::size_t> max_depth)
    : max_depth_(max_depth), entries_(std::move(entries)) {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].is_directory() && !entries_[i].is_link) directories_.emplace(entries_[i].path.native(), i);
  }
}

bool WalkedTree::visit_below(const std::filesystem::path& directory, const Visit& visit) const {
  if (rules_) {
    const auto found = entered_.find(directory.native());
    if (found == entered_.end()) return false;
    return walk_from(*rules_, directory.native(), found->second.listing, found->second.depth, true, visit,
                     [](const std::string&, const support::ListedDirectory*, std::size_t) {});
  }
  const auto found = directories_.find(std::string_view(directory.native()));
  if (found == directories_.end()) return false;
  const std::size_t depth = entries_[found->second].depth;
  // A directory at the depth limit was not entered, nor was any below it.
  if (max_depth_ && depth >= *max_depth_) return false;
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
  const support::ListedDirectory* top = config.listing->find(root);
  if (top == nullptr) return std::nullopt;
  WalkedTree tree;
  tree.max_depth_ = max_depth;
  tree.rules_ = std::make_shared<const WalkedTree::Rules>(WalkedTree::Rules{&config, RootBoundary(root), max_depth});
  if (max_depth == std::optional<std::size_t>(0)) return tree;
  auto record = [&](const std::string& directory, const support::ListedDirectory* listing, std::size_t depth) {
    tree.entered_.emplace(directory, WalkedTree::Entered{listing, depth});
  };
  const bool covered = walk_from(*tree.rules_, root.native(), top, 0, false, visit, record);
  if (!covered) return std::nullopt;
  return tree;
}

}  // namespace quillbarrow::scanner::rust
