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

// A directory's part of a walk of the root stands for a walk of the
// directory itself, unless the root's walk stopped short of its bottom.
TEST(WalkedTree, GivesADirectorysEntriesWhereTheWalkHoldsThemWhole) {
  testkit::TempDir dir;
  dir.make_tree({"a/b/c/d.rs", "a/b/e.rs", "a/f.rs", "g/h.rs", "i.rs"});
  std::filesystem::create_directory_symlink(dir.path() / "g", dir.path() / "a/link");
  support::WalkOptions options;
  options.follow_links = false;
  auto below = [&](std::optional<std::size_t> max_depth, const std::filesystem::path& directory) {
    options.max_depth = max_depth;
    const WalkedTree tree(*support::walk_all(dir.path(), options), max_depth);
    const std::optional<std::span<const support::WalkEntry>> entries = tree.below(directory);
    if (!entries) return std::optional<std::vector<std::string>>();
    std::vector<support::WalkEntry> copied(entries->begin(), entries->end());
    for (support::WalkEntry& entry : copied) entry.depth = 0;
    return std::optional<std::vector<std::string>>(listed(copied));
  };
  auto walked = [&](const std::filesystem::path& directory) {
    options.max_depth.reset();
    std::vector<support::WalkEntry> entries = *support::walk_all(directory, options);
    entries.erase(entries.begin());
    for (support::WalkEntry& entry : entries) entry.depth = 0;
    return listed(entries);
  };
  EXPECT_EQ(below(std::nullopt, dir.path() / "a"), walked(dir.path() / "a"));
  EXPECT_EQ(below(4, dir.path() / "a/b"), walked(dir.path() / "a/b"));  // a file at the limit is there
  EXPECT_EQ(below(std::nullopt, dir.path() / "a")->size(), 6u);
  EXPECT_EQ(below(3, dir.path() / "a"), std::nullopt);    // a/b/c is at the limit, not entered
  EXPECT_EQ(below(2, dir.path() / "a/b"), std::nullopt);  // nor is a/b itself here
  EXPECT_EQ(below(std::nullopt, dir.path() / "a/link"), std::nullopt);  // a link is not walked into
  EXPECT_EQ(below(std::nullopt, dir.path() / "a/./b"), std::nullopt);   // named otherwise than the walk does
  EXPECT_EQ(below(std::nullopt, dir.path() / "elsewhere"), std::nullopt);
  EXPECT_EQ(below(std::nullopt, dir.path() / "g"), std::vector<std::string>{(dir.path() / "g/h.rs").native() + " 0 0"});
}

}  // namespace
}  // namespace quillbarrow::scanner::rust
