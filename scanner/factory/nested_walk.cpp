#include "scanner/factory/nested_walk.h"

#include <sys/stat.h>

#include "support/text.h"

namespace quillbarrow::scanner::factory {

namespace fs = std::filesystem;

NestedWalk::NestedWalk(const fs::path& start, const fs::path& root, const support::TreeListing& listing)
    : listing_(listing), boundary_(root), start_excluded_(contract::should_exclude_path(start, root)) {
  descend(Directory{start, false, listing.find(start)});
}

bool NestedWalk::excluded(const Directory& directory) const {
  if (start_excluded_) return true;
  const std::string_view name = listed_name(directory.path);
  return support::text::is_valid_utf8(name) && contract::should_exclude_directory(name);
}

std::optional<NestedWalk::Directory> NestedWalk::next() {
  while (!pending_.empty()) {
    Directory directory = std::move(pending_.back());
    pending_.pop_back();
    if (directory.is_link && boundary_.outside(directory.path)) continue;
    return directory;
  }
  return std::nullopt;
}

void NestedWalk::descend(const Directory& directory) {
  if (!first_entry(directory)) return;
  const support::DirectoryListing listing = directory.walked != nullptr
                                                ? support::DirectoryListing(directory.walked)
                                                : support::DirectoryListing(support::read_directory(directory.path));
  if (!listing->opened) return;
  // Children in reverse, so that the first in byte order is taken next.
  for (auto entry = listing->entries.rbegin(); entry != listing->entries.rend(); ++entry) {
    if (!entry->is_directory()) continue;
    pending_.push_back(Directory{directory.path / entry->name, entry->is_link, entry->directory()});
  }
}

bool NestedWalk::first_entry(const Directory& directory) {
  if (directory.walked != nullptr && directory.walked->opened) {
    return entered_.emplace(directory.walked->device, directory.walked->inode).second;
  }
  struct stat status {};
  if (::stat(directory.path.c_str(), &status) != 0) return false;
  return entered_.emplace(status.st_dev, status.st_ino).second;
}

}  // namespace quillbarrow::scanner::factory
