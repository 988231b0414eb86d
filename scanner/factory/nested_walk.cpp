/*
 * Implements the depth-first directory search with a stack of pending children and a single path
 * buffer. Children are pushed in reverse, so the first name in byte order pops first. The buffer
 * keeps, for each depth, where that ancestor's path ends, so each path handed out is rebuilt by
 * truncating to the parent's end and appending one name. Callers alternate next() and descend().
 * descend() enters a directory only if its (device, inode) pair is new to an open-addressed set,
 * which ends link loops. next() drops links leading outside the root boundary.
 */
#include "scanner/factory/nested_walk.h"

#include <sys/stat.h>

#include <cstdint>
#include <utility>

#include "scanner/workspace_reads.h"
#include "support/text.h"

namespace quillbarrow::scanner::factory {

namespace fs = std::filesystem;

namespace {

// Mixes inode and device into a table index; the mask keeps it in range only because `slots` is a
// power of two, as the set's sizes (64, then doubled) are.
std::size_t slot_of(dev_t device, ino_t inode, std::size_t slots) {
  auto mixed = static_cast<std::uint64_t>(inode) * 0x9E3779B97F4A7C15ULL;
  mixed ^= static_cast<std::uint64_t>(device) + 0x632BE59BD9B4E019ULL + (mixed << 6) + (mixed >> 2);
  mixed ^= mixed >> 29;
  return static_cast<std::size_t>(mixed) & (slots - 1);
}

}  // namespace

bool NestedWalk::EnteredSet::insert(dev_t device, ino_t inode) {
  // Grows before inserting, so the table stays at most half full and probing always finds a free
  // slot: with 64 slots and 32 pairs stored, the next insert gives (32+1)*2 = 66 > 64 and doubles
  // to 128.
  if ((size_ + 1) * 2 > slots_.size()) {
    // Every index depends on the slot count, so the old slots are rehashed into the doubled
    // vector.
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (!slot.used) continue;
      std::size_t at = slot_of(slot.device, slot.inode, slots_.size());
      while (slots_[at].used) at = (at + 1) & (slots_.size() - 1);
      slots_[at] = slot;
    }
  }
  std::size_t at = slot_of(device, inode, slots_.size());
  // Linear probing that wraps by mask; nothing is ever removed, so reaching an empty slot means
  // the pair is absent.
  for (;; at = (at + 1) & (slots_.size() - 1)) {
    Slot& slot = slots_[at];
    if (!slot.used) break;
    if (slot.device == device && slot.inode == inode) return false;
  }
  slots_[at] = Slot{device, inode, true};
  ++size_;
  return true;
}

NestedWalk::NestedWalk(const fs::path& start, const fs::path& root, const support::TreeListing& listing)
    : boundary_(root), start_excluded_(contract::should_exclude_path(start, root)), path_(start.native()), ends_{path_.size()} {
  // The start is entered here, so it is recorded in the set and its children are pending before
  // the first next(); the start itself is never handed out.
  descend(Directory{path_, listed_name(start), false, false, listing.find(start), 0});
}

bool NestedWalk::excluded(const Directory& directory) const {
  // When the start lies under an excluded name, every directory below it does too.
  if (start_excluded_) return true;
  // A name that is not valid UTF-8 is never judged excluded.
  return support::text::is_valid_utf8(directory.name) && contract::should_exclude_directory(directory.name);
}

std::optional<NestedWalk::Directory> NestedWalk::next() {
  while (!pending_.empty()) {
    Pending pending = std::move(pending_.back());
    pending_.pop_back();
    // The parent's path is still the buffer's up to its end: its later
    // siblings come after all its children.
    path_.resize(ends_[pending.depth - 1]);
    // No separator is added after an empty path or one already ending in '/', as for a start of
    // "/"; either way, name_at is where the new name begins.
    const std::size_t name_at = path_.empty() || path_.back() == '/' ? path_.size() : path_.size() + 1;
    if (name_at != path_.size()) path_ += '/';
    path_ += pending.entry != nullptr ? std::string_view(pending.entry->name) : std::string_view(pending.name);
    // Dropping the deeper ends keeps ends_ matching the new path: ends_[d] is where the depth-d
    // ancestor's path stops.
    ends_.resize(pending.depth + 1);
    ends_[pending.depth] = path_.size();
    // A link outside the root is skipped after its path is built; it is never returned, so descend
    // never pushes its children.
    if (pending.is_link && boundary_.outside(fs::path(path_))) continue;
    return Directory{path_, std::string_view(path_).substr(name_at), pending.is_link, pending.through_link,
                     pending.walked, pending.depth};
  }
  return std::nullopt;
}

void NestedWalk::descend(const Directory& directory) {
  // A directory entered before, or one stat cannot read, yields no children; this is what ends
  // link loops.
  if (!first_entry(directory)) return;
  // The walk's own listing is used where it covers the directory; otherwise the directory is read
  // from disk.
  const support::DirectoryListing listing = directory.walked != nullptr
                                                ? support::DirectoryListing(directory.walked)
                                                : support::DirectoryListing(support::read_directory(fs::path(path_)));
  if (!listing->opened) return;
  // Entries of the walk's listing outlive the search, so only a pointer is kept; entries read from
  // disk belong to the local `listing`, so their names are copied.
  const bool kept = listing.walked() != nullptr;
  // Children in reverse, so that the first in byte order is taken next.
  for (auto entry = listing->entries.rbegin(); entry != listing->entries.rend(); ++entry) {
    if (!entry->is_directory()) continue;
    Pending& child = pending_.emplace_back();
    if (kept) {
      child.entry = &*entry;
    } else {
      child.name = entry->name;
    }
    child.is_link = entry->is_link;
    // A link anywhere above a directory marks all of its descendants.
    child.through_link = directory.through_link || entry->is_link;
    child.walked = entry->directory();
    child.depth = directory.depth + 1;
  }
}

bool NestedWalk::first_entry(const Directory& directory) {
  // The listing's recorded device and inode save a stat call; without an opened listing, stat
  // reads the path buffer, which must already spell this directory.
  if (directory.walked != nullptr && directory.walked->opened) {
    return entered_.insert(directory.walked->device, directory.walked->inode);
  }
  struct stat status {};
  if (::stat(path_.c_str(), &status) != 0) return false;
  return entered_.insert(status.st_dev, status.st_ino);
}

}  // namespace quillbarrow::scanner::factory
