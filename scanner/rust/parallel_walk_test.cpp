/*
 * Checks that the parallel walk and the listing walk give exactly what a plain walk gives, and
 * that WalkedTree answers for a directory only when the root's walk holds it whole. Each test
 * builds a small tree in a temporary directory, with directory and file symlinks. Entries are
 * compared as rendered strings, so order, depth, type and link flag all count. The cases loop over
 * depth limits, split depths, ignore paths and both tree sources, so one expectation covers every
 * combination.
 */
#include "scanner/rust/parallel_walk.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanner/workspace_reads.h"
#include "support/tree_listing.h"

#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::rust {
namespace {

// Renders each entry as its path, depth, numeric type and a link mark, so two vectors compare
// entry by entry in order.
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
  // The tree gives directories at depths 1 to 3 for every split, a pruned skip directory and an
  // empty d/. The link a/z/link points at b and must be listed but not entered.
  dir.make_tree({"b/x/deep/er/file.rs", "b/x/y.rs", "b/a.rs", "a/z/skip/inside.rs", "a/z/kept.rs", "c.rs", "d/"});
  std::filesystem::create_directory_symlink(dir.path() / "b", dir.path() / "a/z/link");
  support::WalkOptions options;
  options.follow_links = false;
  options.prune = [](const support::WalkEntry& entry) { return entry.path.filename() == "skip"; };
  // The limits fall above, at and below the splits, including limits equal to the split, where
  // parallel_walk takes no split at all.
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

// Runs a walk and renders what it visits. complete receives the walk's result, so a caller can
// tell a whole answer from a partial one.
std::vector<std::string> visited(const std::function<bool(const Visit&)>& walk, bool* complete = nullptr) {
  std::vector<std::string> out;
  const bool done = walk([&](const VisitedEntry& entry) {
    out.push_back(entry.path().native() + " " + std::string(entry.name()) + " " +
                  std::to_string(static_cast<int>(entry.type())) + (entry.is_link() ? " link" : ""));
  });
  if (complete != nullptr) *complete = done;
  return out;
}

// The listings give what the scanner walk gives below the root: pruned by
// name and ignore paths, links listed but not entered, a file link leading
// out of the root left out, the depth limit kept.
TEST(WalkListings, GivesTheEntriesOfTheScannerWalk) {
  testkit::TempDir outside;
  outside.make_tree({"far.rs"});
  testkit::TempDir dir;
  dir.make_tree({"a/b/c/d.rs", "a/b/e.rs", "a/f.rs", "g/h.rs", "i.rs", "target/j.rs", ".hidden/k.rs",
                 "skipped/l.rs", "m/skipped/n.rs", "m/o.rs"});
  std::filesystem::create_directory_symlink(dir.path() / "g", dir.path() / "a/link");
  std::filesystem::create_symlink(outside.path() / "far.rs", dir.path() / "a/far.rs");
  std::filesystem::create_symlink(dir.path() / "i.rs", dir.path() / "a/near.rs");
  ScanConfig config;
  // The predicate accepts every directory, so the listings cover the whole tree.
  config.listing = support::TreeListing::walk(dir.path(), [](std::string_view) { return true; });
  for (const std::optional<std::vector<std::string>>& ignore :
       {std::optional<std::vector<std::string>>(), std::optional<std::vector<std::string>>({"skipped"})}) {
    config.ignore_paths = ignore;
    for (std::optional<std::size_t> max_depth : {std::optional<std::size_t>(), std::optional<std::size_t>(2),
                                                 std::optional<std::size_t>(1), std::optional<std::size_t>(0)}) {
      support::WalkOptions options;
      options.follow_links = false;
      options.max_depth = max_depth;
      // The reference uses the scanner's own options from unignored_options. Its root entry is
      // erased because walk_listings visits only below the root.
      std::vector<support::WalkEntry> entries =
          support::walk_all(dir.path(), unignored_options(dir.path(), config, options)).value();
      entries.erase(entries.begin());
      const std::vector<std::string> expected = visited([&](const Visit& visit) {
        for (const support::WalkEntry& entry : entries) visit(VisitedEntry(entry));
        return true;
      });
      std::optional<WalkedTree> tree;
      auto from_listings = [&](const Visit& visit) {
        tree = walk_listings(dir.path(), config, max_depth, visit);
        return tree.has_value();
      };
      EXPECT_EQ(visited(from_listings), expected)
          << "depth " << max_depth.value_or(99) << (ignore ? " ignoring" : "");
      // The listings hold the whole tree, so a tree must come back in every case, not only the
      // visited entries.
      EXPECT_TRUE(tree.has_value());
    }
  }
  // With no listings, the root's listing is not found and walk_listings gives nullopt.
  config.listing = support::TreeListing::none();
  EXPECT_EQ(walk_listings(dir.path(), config, std::nullopt, [](const VisitedEntry&) {}), std::nullopt);
}

// A directory's part of a walk of the root stands for a walk of the
// directory itself, unless the root's walk stopped short of its bottom;
// alike for a walk from the disk and one from the listings.
TEST(WalkedTree, GivesADirectorysEntriesWhereTheWalkHoldsThemWhole) {
  testkit::TempDir dir;
  dir.make_tree({"a/b/c/d.rs", "a/b/e.rs", "a/f.rs", "g/h.rs", "i.rs"});
  std::filesystem::create_directory_symlink(dir.path() / "g", dir.path() / "a/link");
  ScanConfig config;
  config.listing = support::TreeListing::walk(dir.path(), [](std::string_view) { return true; });
  support::WalkOptions options;
  options.follow_links = false;
  for (const bool from_listings : {false, true}) {
    // Answers from a tree of the whole root walk, built from disk or from listings, and gives
    // nullopt whenever visit_below reports it could not answer whole.
    auto below = [&](std::optional<std::size_t> max_depth, const std::filesystem::path& directory) {
      options.max_depth = max_depth;
      const WalkedTree tree = from_listings
                                  ? *walk_listings(dir.path(), config, max_depth, [](const VisitedEntry&) {})
                                  : WalkedTree(*support::walk_all(dir.path(), options), max_depth);
      bool whole = false;
      std::vector<std::string> entries =
          visited([&](const Visit& visit) { return tree.visit_below(directory, visit); }, &whole);
      return whole ? std::optional<std::vector<std::string>>(entries) : std::nullopt;
    };
    // The reference: an unlimited walk of the directory itself, without its root entry, rendered
    // the same way.
    auto walked = [&](const std::filesystem::path& directory) {
      options.max_depth.reset();
      std::vector<support::WalkEntry> entries = *support::walk_all(directory, options);
      entries.erase(entries.begin());
      return visited([&](const Visit& visit) {
        for (const support::WalkEntry& entry : entries) visit(VisitedEntry(entry));
        return true;
      });
    };
    SCOPED_TRACE(from_listings ? "listings" : "disk");
    EXPECT_EQ(below(std::nullopt, dir.path() / "a"), walked(dir.path() / "a"));
    EXPECT_EQ(below(4, dir.path() / "a/b"), walked(dir.path() / "a/b"));  // a file at the limit is there
    // The six entries below a are a/b, a/b/c, a/b/c/d.rs, a/b/e.rs, a/f.rs and a/link; the link is
    // listed but not entered.
    EXPECT_EQ(below(std::nullopt, dir.path() / "a")->size(), 6u);
    EXPECT_EQ(below(3, dir.path() / "a"), std::nullopt);    // a/b/c is at the limit, not entered
    EXPECT_EQ(below(2, dir.path() / "a/b"), std::nullopt);  // nor is a/b itself here
    EXPECT_EQ(below(std::nullopt, dir.path() / "a/link"), std::nullopt);  // a link is not walked into
    EXPECT_EQ(below(std::nullopt, dir.path() / "a/./b"), std::nullopt);   // named otherwise than the walk does
    EXPECT_EQ(below(std::nullopt, dir.path() / "elsewhere"), std::nullopt);
    // g is entered by the root walk, so its one file comes back with the path the root walk gives
    // it.
    EXPECT_EQ(below(std::nullopt, dir.path() / "g"),
              std::vector<std::string>{(dir.path() / "g/h.rs").native() + " h.rs 0"});
  }
}

}  // namespace
}  // namespace quillbarrow::scanner::rust
