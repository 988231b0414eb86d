#include "scanner/listed_walk.h"

#include <utility>
#include <vector>

#include "scanner/contract.h"
#include "scanner/workspace_reads.h"
#include "support/text.h"

namespace quillbarrow::scanner {

bool walk_listed(const support::ListedDirectory& start, std::string path, std::size_t depth,
                 const ListedWalkOptions& options, const ListedVisitor& visit) {
  if (options.max_depth == std::optional<std::size_t>(0)) return true;
  const std::size_t start_length = path.size();
  std::optional<RootBoundary> own_boundary;
  auto outside = [&](std::string_view entry) {
    if (options.boundary != nullptr) return options.boundary->outside(std::filesystem::path(entry));
    if (!own_boundary) own_boundary.emplace(std::filesystem::path(path.substr(0, start_length)));
    return own_boundary->outside(std::filesystem::path(entry));
  };

  // One path text for the whole walk: a directory's frame remembers how
  // long the text is up to its own name.
  struct Frame {
    const support::ListedDirectory* listing;
    std::size_t next;
    std::size_t length;
    std::size_t depth;  // of its entries
  };
  std::vector<Frame> stack;
  // False where the walk gives up on `listing`.
  auto enter = [&](const support::ListedDirectory& listing, std::size_t at) {
    if (listing.error != 0) {
      if (!options.on_unreadable) return false;
      options.on_unreadable(path, listing.error);
      return true;
    }
    stack.push_back(Frame{&listing, 0, path.size(), at + 1});
    return true;
  };
  if (!enter(start, depth)) return false;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.listing->entries.size()) {
      stack.pop_back();
      continue;
    }
    const support::ListedEntry& entry = frame.listing->entries[frame.next++];
    // An entry whose status cannot be read is passed over, as the disk walk
    // does; a link is met as a link.
    if (!entry.is_link && !entry.type) continue;
    if (support::text::is_valid_utf8(entry.name) && contract::should_exclude_directory(entry.name)) continue;
    path.resize(frame.length);
    if (!path.empty() && path.back() != '/') path += '/';
    path += entry.name;
    const ListedVisit visited{path, frame.depth, entry};
    if (options.prune && options.prune(visited)) continue;
    if (entry.is_link && entry.is_file() && outside(path)) continue;
    visit(visited);
    if (!visited.is_walked_directory()) continue;
    if (options.max_depth && frame.depth >= *options.max_depth) {
      if (options.whole) return false;
      continue;
    }
    if (entry.below == nullptr) return false;
    if (options.on_enter) options.on_enter(path, *entry.below, frame.depth);
    if (!enter(*entry.below, frame.depth)) return false;  // `frame` may move
  }
  return true;
}

bool walk_listed(const std::filesystem::path& root, const support::TreeListing& listing,
                 const ListedWalkOptions& options, const ListedVisitor& visit) {
  const support::ListedDirectory* top = listing.find(root);
  if (top == nullptr) return false;
  return walk_listed(*top, root.native(), 0, options, visit);
}

}  // namespace quillbarrow::scanner
