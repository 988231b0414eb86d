#include "scanner/factory/nested_walk.h"

#include <sys/stat.h>

#include <iterator>

#include "scanner/factory/scanner_factory.h"

namespace quillbarrow::scanner::factory {

namespace fs = std::filesystem;

NestedWalk::NestedWalk(const fs::path& start, const fs::path& root) : boundary_(root) { descend(start); }

std::optional<fs::path> NestedWalk::next() {
  while (!pending_.empty()) {
    fs::path directory = std::move(pending_.back());
    pending_.pop_back();
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(directory, error)) && boundary_.outside(directory)) continue;
    return directory;
  }
  return std::nullopt;
}

void NestedWalk::descend(const fs::path& directory) {
  if (!first_entry(directory)) return;
  std::vector<fs::path> children = sorted_subdirectories(directory);
  pending_.insert(pending_.end(), std::make_move_iterator(children.rbegin()),
                  std::make_move_iterator(children.rend()));
}

bool NestedWalk::first_entry(const fs::path& directory) {
  struct stat status {};
  if (::stat(directory.c_str(), &status) != 0) return false;
  return entered_.emplace(status.st_dev, status.st_ino).second;
}

}  // namespace quillbarrow::scanner::factory
