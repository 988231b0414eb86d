#include "scanner/rust/parallel_walk.h"

#include <gtest/gtest.h>

#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::rust {
namespace {

std::vector<std::string> listed(const std::vector<support::WalkEntry>& entries) {
  std::vector<std::string> out;
  for (const support::WalkEntry& entry : entries) {
    out.push_back(entry.path.native() + " " + std::to_string(entry.depth) + " " +
                  std::to_string(static_cast<int>(entry.type)) + (entry.is_link ? " link" : ""));
  }
  return out;
}

TEST(ParallelWalk, GivesTheEntriesOfTheSortedWalkInItsOrder) {
  testkit::TempDir dir;
  dir.make_tree({"b/x/deep/er/file.rs", "b/x/y.rs", "b/a.rs", "a/z/skip/inside.rs", "a/z/kept.rs", "c.rs", "d/"});
  std::filesystem::create_directory_symlink(dir.path() / "b", dir.path() / "a/z/link");
  support::WalkOptions options;
  options.follow_links = false;
  options.prune = [](const support::WalkEntry& entry) { return entry.path.filename() == "skip"; };
  for (std::optional<std::size_t> max_depth : {std::optional<std::size_t>(), std::optional<std::size_t>(3),
                                               std::optional<std::size_t>(2), std::optional<std::size_t>(1)}) {
    options.max_depth = max_depth;
    const std::vector<std::string> expected = listed(*support::walk_all(dir.path(), options));
    for (std::size_t split : {1u, 2u, 3u}) {
      EXPECT_EQ(listed(parallel_walk(dir.path(), options, split)), expected)
          << "depth " << max_depth.value_or(0) << " split " << split;
    }
  }
}

}  // namespace
}  // namespace quillbarrow::scanner::rust
