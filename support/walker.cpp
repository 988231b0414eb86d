/*
 * Walker::State runs a depth-first walk that callers pull one entry at a time. The first next()
 * yields the root through start(). Each later call first enters the directory yielded last
 * (enter_pending), pushing a Frame with its listing, then takes the next entry from the top Frame.
 * A listing comes from options.listing when the parent's listing was the walk's own, otherwise
 * from read_directory. Alongside sit UnreadableEntries, which reports each path once across
 * threads through a concurrent set, walk_all, which drains a Walker, and sort_entries_by_path.
 */
#include "support/walker.h"

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <optional>
#include <set>
#include <utility>

#include <dirent.h>
#include <sys/stat.h>

#include <oneapi/tbb/concurrent_unordered_set.h>

#include "support/fs.h"
#include "support/log.h"
#include "support/paths.h"
#include "support/text.h"
#include "support/tree_listing.h"

namespace quillbarrow::support {

// The mode maps to a type by kind; FIFOs, sockets and devices all give Other. Symlink comes only
// from a mode read without following the link.
EntryType entry_type_of(mode_t mode) {
  if (S_ISREG(mode)) return EntryType::File;
  if (S_ISDIR(mode)) return EntryType::Directory;
  if (S_ISLNK(mode)) return EntryType::Symlink;
  return EntryType::Other;
}

// DT_LNK and DT_UNKNOWN fall to the default and give none, so the caller must make a status call
// for them.
std::optional<EntryType> listed_entry_type(unsigned char type) {
  switch (type) {
    case DT_REG: return EntryType::File;
    case DT_DIR: return EntryType::Directory;
    case DT_FIFO:
    case DT_SOCK:
    case DT_CHR:
    case DT_BLK: return EntryType::Other;
    default: return std::nullopt;
  }
}

namespace {

Error walk_error(const std::filesystem::path& path, int errnum) {
  return Error{fmt::format("{}: {}", paths::to_text(path), fs::error_message(errnum))};
}

// One directory being walked: `child_depth` is the depth its entries get, and `next` indexes the
// next entry of `listing` to yield.
struct Frame {
  std::filesystem::path dir;
  std::size_t child_depth;
  DirectoryListing listing;
  std::size_t next = 0;
};

}  // namespace

std::string WalkEntry::text() const { return paths::to_text(path); }

std::string WalkEntry::file_name() const {
  const std::vector<paths::Component> parts = paths::components(path.native());
  return parts.empty() ? std::string() : std::string(parts.back().piece);
}

struct Walker::State {
  std::filesystem::path root;
  WalkOptions options;
  bool started = false;
  bool finished = false;
  // The directory yielded last is held here and entered only at the following next(), so that
  // skip_current_dir() between the two calls can cancel it.
  std::optional<WalkEntry> to_enter;
  // The listing of `to_enter` among options.listing's, taken from its
  // parent's entry so that no path is looked up from the root again; none
  // where the listings do not cover it.
  const ListedDirectory* to_enter_listed = nullptr;
  std::vector<Frame> stack;
  // (device, inode) of each directory entered; filled only when links are followed.
  std::set<std::pair<dev_t, ino_t>> entered;

  // Skip mode swallows errors; Return mode hands one out and ends the walk.
  std::optional<Result<WalkEntry>> fail(Error error) {
    if (options.errors == WalkErrors::Skip) return std::nullopt;
    finished = true;
    return Result<WalkEntry>(std::move(error));
  }

  // With max_depth 1, the root (depth 0) is entered, but its child directories (depth 1) are
  // yielded and not entered.
  bool may_enter(const WalkEntry& entry) const {
    return entry.is_directory() && (!options.max_depth || entry.depth < *options.max_depth);
  }

  // Enters the directory yielded last, unless skipped. Returns an error to
  // hand out, if any.
  std::optional<Result<WalkEntry>> enter_pending() {
    if (!to_enter) return std::nullopt;
    WalkEntry dir = std::move(*to_enter);
    to_enter.reset();
    DirectoryListing listing =
        to_enter_listed != nullptr ? DirectoryListing(to_enter_listed) : DirectoryListing(read_directory(dir.path));
    to_enter_listed = nullptr;
    // A listing read only part way also has an error, so it is dropped whole: its read entries are
    // not walked.
    if (listing->error != 0) {
      if (options.errors == WalkErrors::Skip && options.on_unlistable) {
        options.on_unlistable(dir.path, fs::error_message(listing->error));
      }
      return fail(walk_error(dir.path, listing->error));
    }
    // A failed insert means this directory was already entered, so a link loop stops here without
    // pushing a frame.
    if (options.follow_links && !entered.insert({listing->device, listing->inode}).second) return std::nullopt;
    stack.push_back(Frame{std::move(dir.path), dir.depth + 1, std::move(listing)});
    return std::nullopt;
  }

  std::optional<Result<WalkEntry>> start() {
    started = true;
    struct stat target {};
    struct stat own {};
    // stat follows a link, so a root that is a link is always entered as its target; lstat below
    // only sets is_link.
    if (::stat(root.c_str(), &target) != 0) {
      const int failure = errno;
      finished = true;
      // In Skip mode an unreadable root ends the walk with nothing yielded.
      if (options.errors == WalkErrors::Skip) return std::nullopt;
      return Result<WalkEntry>(walk_error(root, failure));
    }
    WalkEntry entry;
    entry.path = root;
    entry.depth = 0;
    entry.type = entry_type_of(target.st_mode);
    entry.is_link = ::lstat(root.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
    if (may_enter(entry)) {
      to_enter = entry;
      // The walk's own listing of the root, if the TreeListing covers it; otherwise enter_pending
      // reads from the disk.
      if (options.listing != nullptr) to_enter_listed = options.listing->find(root);
    }
    return Result<WalkEntry>(std::move(entry));
  }

  std::optional<Result<WalkEntry>> next() {
    if (finished) return std::nullopt;
    if (!started) return start();
    // Entering before reading on is what puts a directory's contents right after it.
    if (auto error = enter_pending()) return error;
    while (!stack.empty()) {
      Frame& frame = stack.back();
      // A finished frame is popped, and the loop resumes the parent frame where its `next` left
      // off.
      if (frame.next == frame.listing->entries.size()) {
        stack.pop_back();
        continue;
      }
      const ListedEntry& listed = frame.listing->entries[frame.next++];
      const bool unfollowed_link = listed.is_link && !options.follow_links;
      // An entry whose status failed has no type. An unfollowed link passes without one, because
      // it is yielded as Symlink.
      if (!unfollowed_link && !listed.type) {
        if (auto error = fail(walk_error(frame.dir / listed.name, listed.error))) return error;
        continue;
      }
      if (options.skip_listed && options.skip_listed(listed)) continue;
      WalkEntry entry;
      entry.path = frame.dir / listed.name;
      entry.depth = frame.child_depth;
      entry.is_link = listed.is_link;
      // An unfollowed link gets type Symlink, so may_enter refuses it and it is never entered.
      entry.type = unfollowed_link ? EntryType::Symlink : *listed.type;
      if (options.prune && options.prune(entry)) continue;
      if (may_enter(entry)) {
        to_enter = entry;
        // Only entries of the walk's own listing carry below/target pointers. A listing read now
        // gives none, so its subdirectory is read from the disk too.
        to_enter_listed = frame.listing.walked() != nullptr ? listed.directory() : nullptr;
      }
      return Result<WalkEntry>(std::move(entry));
    }
    finished = true;
    return std::nullopt;
  }
};

Walker::Walker(std::filesystem::path root, WalkOptions options) : state_(std::make_unique<State>()) {
  state_->root = std::move(root);
  state_->options = std::move(options);
}

Walker::~Walker() = default;
Walker::Walker(Walker&&) noexcept = default;
Walker& Walker::operator=(Walker&&) noexcept = default;

std::optional<Result<WalkEntry>> Walker::next() { return state_->next(); }

// Meant to be called between next() calls; it drops the pending directory together with its
// listing pointer.
void Walker::skip_current_dir() {
  state_->to_enter.reset();
  state_->to_enter_listed = nullptr;
}

void warn_unreadable(const std::filesystem::path& path, std::string_view reason) {
  log::warn("Skipping {}: {}", paths::to_text(path), reason);
}

struct UnreadableEntries::Reported {
  tbb::concurrent_unordered_set<std::string> paths;
};

UnreadableEntries::UnreadableEntries(std::shared_ptr<log::HeldWarnings> warnings)
    : reported_(std::make_unique<Reported>()),
      warnings_(warnings ? std::move(warnings) : std::make_shared<log::HeldWarnings>()) {}
UnreadableEntries::~UnreadableEntries() = default;

void UnreadableEntries::report(const std::filesystem::path& path, std::string_view reason) {
  // The key is the path with "." components dropped, so "a/./b" and "a/b" count once. A failed
  // insert means some thread already reported the path.
  if (!reported_->paths.insert(path.lexically_normal().native()).second) return;
  const std::string shown = paths::to_text(path);
  warnings_->warn(shown, "Skipping {}: {}", shown, reason);
}

Result<std::vector<WalkEntry>> walk_all(const std::filesystem::path& root, WalkOptions options) {
  std::vector<WalkEntry> entries;
  Walker walker(root, std::move(options));
  while (auto next = walker.next()) {
    // Only WalkErrors::Return yields errors; in Skip mode the loop runs to the end of the walk.
    if (!next->ok()) return next->take_error();
    entries.push_back(std::move(next->value()));
  }
  return entries;
}

void sort_entries_by_path(std::vector<WalkEntry>& entries) {
  // Each path is split once, not at every comparison: a listing of n
  // entries would otherwise split paths n log n times.
  std::vector<std::vector<paths::Component>> keys;
  keys.reserve(entries.size());
  for (const WalkEntry& entry : entries) keys.push_back(paths::components(entry.path.native()));
  // The leading components all entries share (a listing's directory) decide
  // nothing.
  std::size_t shared = keys.empty() ? 0 : keys.front().size();
  // The shared length shrinks to the prefix each key has in common with the first key. Because
  // those components compare equal anyway, skipping them leaves the order unchanged.
  for (const std::vector<paths::Component>& key : keys) {
    const auto end = key.begin() + static_cast<std::ptrdiff_t>(std::min(shared, key.size()));
    shared = static_cast<std::size_t>(std::mismatch(key.begin(), end, keys.front().begin()).first - key.begin());
  }
  const auto offset = static_cast<std::ptrdiff_t>(shared);
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::lexicographical_compare(keys[a].begin() + offset, keys[a].end(), keys[b].begin() + offset, keys[b].end(),
                                        [](const paths::Component& x, const paths::Component& y) {
                                          // Components of different kinds order by kind before
                                          // their bytes are compared.
                                          if (x.kind != y.kind) return x.kind < y.kind;
                                          return text::byte_less(x.piece, y.piece);
                                        });
  });
  keys.clear();  // the keys view the paths about to move
  std::vector<WalkEntry> sorted;
  sorted.reserve(entries.size());
  // `order` is the sorted permutation of indices, so each entry is moved exactly once into
  // `sorted`.
  for (const std::size_t i : order) sorted.push_back(std::move(entries[i]));
  entries = std::move(sorted);
}

}  // namespace quillbarrow::support
