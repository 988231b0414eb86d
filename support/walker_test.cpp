#include "support/walker.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/log.h"
#include "support/paths.h"
#include "support/pool.h"
#include "support/tree_listing.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::support {
namespace {

namespace stdfs = std::filesystem;
using Lines = std::vector<std::string>;

// Each entry as "<depth> <path below the root><suffix>": "/" for a directory,
// "@" for a link not followed, "~" for a followed link.
std::string describe(const WalkEntry& entry, const stdfs::path& root) {
  const std::string whole = entry.text();
  std::string line = std::to_string(entry.depth) + " " +
                     std::string(paths::relative_to(whole, root.native()).value_or(whole));
  if (entry.type == EntryType::Directory) line += "/";
  if (entry.type == EntryType::Symlink) line += "@";
  else if (entry.is_link) line += "~";
  return line;
}

Lines walk_lines(const stdfs::path& root, WalkOptions options = {}) {
  Lines out;
  Result<std::vector<WalkEntry>> entries = walk_all(root, std::move(options));
  if (!entries.ok()) return {"error: " + entries.error().message};
  for (const WalkEntry& entry : *entries) out.push_back(describe(entry, root));
  return out;
}

// b/, a.txt, a/x/deep.txt, a/y.txt, B.txt
class WalkerTree : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("b/inner.txt", "");
    dir.write("a.txt", "");
    dir.write("a/x/deep.txt", "");
    dir.write("a/y.txt", "");
    dir.write("B.txt", "");
  }
  testkit::TempDir dir;
};

TEST_F(WalkerTree, SortedDepthFirstWithTheRootFirst) {
  EXPECT_EQ(walk_lines(dir.path()), (Lines{"0 /", "1 B.txt", "1 a/", "2 a/x/", "3 a/x/deep.txt", "2 a/y.txt",
                                            "1 a.txt", "1 b/", "2 b/inner.txt"}));
}

TEST_F(WalkerTree, MaxDepthPruneAndSkip) {
  WalkOptions shallow;
  shallow.max_depth = 1;
  EXPECT_EQ(walk_lines(dir.path(), shallow), (Lines{"0 /", "1 B.txt", "1 a/", "1 a.txt", "1 b/"}));

  WalkOptions root_only;
  root_only.max_depth = 0;
  EXPECT_EQ(walk_lines(dir.path(), root_only), (Lines{"0 /"}));

  WalkOptions pruned;
  pruned.prune = [](const WalkEntry& e) { return e.file_name() == "a" || e.file_name() == "B.txt"; };
  EXPECT_EQ(walk_lines(dir.path(), pruned), (Lines{"0 /", "1 a.txt", "1 b/", "2 b/inner.txt"}));
  WalkOptions skipped_by_name;
  skipped_by_name.skip_listed = [](const ListedEntry& e) { return e.name == "a" || e.name == "B.txt"; };
  EXPECT_EQ(walk_lines(dir.path(), skipped_by_name), walk_lines(dir.path(), pruned));

  Lines skipped;
  Walker walker(dir.path());
  while (auto next = walker.next()) {
    skipped.push_back(describe(next->value(), dir.path()));
    if (next->value().file_name() == "a") walker.skip_current_dir();
  }
  EXPECT_EQ(skipped, (Lines{"0 /", "1 B.txt", "1 a/", "1 a.txt", "1 b/", "2 b/inner.txt"}));
}

TEST(Walker, LinksAreNotFollowedByDefault) {
  testkit::TempDir dir;
  dir.write("real/f.txt", "");
  stdfs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  EXPECT_EQ(walk_lines(dir.path()), (Lines{"0 /", "1 link@", "1 real/", "2 real/f.txt"}));
}

TEST(Walker, FollowedSymlinkLoopEndsAndNothingIsWalkedTwice) {
  testkit::TempDir dir;
  dir.write("a/f.txt", "");
  stdfs::create_directory_symlink("..", dir.path() / "a" / "up");  // loop back to the root
  stdfs::create_directory_symlink("a", dir.path() / "z");          // a second way into a
  stdfs::create_symlink("a/f.txt", dir.path() / "file_link");
  WalkOptions follow;
  follow.follow_links = true;
  EXPECT_EQ(walk_lines(dir.path(), follow),
            (Lines{"0 /", "1 a/", "2 a/f.txt", "2 a/up/~", "1 file_link~", "1 z/~"}));
}

TEST(Walker, ErrorsAreSkippedOrEndTheWalk) {
  testkit::TempDir dir;
  dir.write("a.txt", "");
  stdfs::create_symlink("nowhere", dir.path() / "broken");
  dir.write("c.txt", "");

  WalkOptions skip;
  skip.follow_links = true;
  EXPECT_EQ(walk_lines(dir.path(), skip), (Lines{"0 /", "1 a.txt", "1 c.txt"}));

  WalkOptions stop = skip;
  stop.errors = WalkErrors::Return;
  Walker walker(dir.path(), stop);
  Lines seen;
  std::string error;
  while (auto next = walker.next()) {
    if (!next->ok()) {
      error = next->error().message;
      continue;
    }
    seen.push_back(describe(next->value(), dir.path()));
  }
  EXPECT_EQ(seen, (Lines{"0 /", "1 a.txt"}));
  EXPECT_EQ(error, (dir.path() / "broken").string() + ": No such file or directory (os error 2)");

  WalkOptions missing;
  missing.errors = WalkErrors::Return;
  EXPECT_EQ(walk_lines(dir.path() / "missing", missing),
            (Lines{"error: " + (dir.path() / "missing").string() + ": No such file or directory (os error 2)"}));
  EXPECT_EQ(walk_lines(dir.path() / "missing"), Lines{});
}

// A walk that reads its listings from a tree walked beforehand yields what
// one reading the disk yields: through links inside, in a loop and leading
// out, below a directory the tree did not enter, and with its errors.
TEST(Walker, WalksFromTreeListingsYieldWhatTheDiskGives) {
  testkit::TempDir dir;
  dir.make_tree({"ws/a/f.txt", "ws/a/b/g.txt", "ws/skipped/h.txt", "ws/z.txt", "outside/o.txt"});
  const stdfs::path root = dir.path() / "ws";
  stdfs::create_directory_symlink("..", root / "a/up");
  stdfs::create_directory_symlink("a/b", root / "to_b");
  stdfs::create_directory_symlink("../outside", root / "out");
  stdfs::create_symlink("nowhere", root / "broken");
  const auto tree = TreeListing::walk(root, [](std::string_view name) { return name != "skipped"; });

  WalkOptions follow;
  follow.follow_links = true;
  WalkOptions shallow = follow;
  shallow.max_depth = 2;
  WalkOptions stop = follow;
  stop.errors = WalkErrors::Return;
  for (const WalkOptions& options : {WalkOptions{}, follow, shallow, stop}) {
    for (const stdfs::path& start : {root, root / "to_b", root / "out", root / "skipped"}) {
      WalkOptions listed = options;
      listed.listing = tree.get();
      EXPECT_EQ(walk_lines(start, listed), walk_lines(start, options)) << start << " " << options.follow_links;
      // Passing over by the listed name what is no directory gives what
      // pruning it gives, from the listings as from the disk.
      WalkOptions by_prune = options;
      by_prune.prune = [](const WalkEntry& e) { return !e.is_directory() && e.file_name() != "g.txt"; };
      for (const TreeListing* from : {tree.get(), static_cast<const TreeListing*>(nullptr)}) {
        WalkOptions by_name = options;
        by_name.listing = from;
        by_name.skip_listed = [follow = options.follow_links](const ListedEntry& e) {
          return !(e.is_directory() && (follow || !e.is_link)) && e.name != "g.txt";
        };
        EXPECT_EQ(walk_lines(start, by_name), walk_lines(start, by_prune)) << start << " " << options.follow_links;
      }
    }
  }
}

// Walks of one scan that meet the same unreadable directory, each starting
// from its own spelling of the place, say so once between them.
TEST(UnreadableEntries, EachPathIsReportedOnceHoweverSpelt) {
  log::Capture log;
  UnreadableEntries unreadable;
  unreadable.report("/w/./app/locked", "Permission denied (os error 13)");
  unreadable.report("/w/app/locked", "Permission denied (os error 13)");
  unreadable.report("/w/app/x.py", "stream did not contain valid UTF-8");
  unreadable.report("./src", "Permission denied (os error 13)");
  unreadable.report("src", "Permission denied (os error 13)");
  EXPECT_EQ(log.lines(), (Lines{" WARN Skipping /w/./app/locked: Permission denied (os error 13)",
                                " WARN Skipping /w/app/x.py: stream did not contain valid UTF-8",
                                " WARN Skipping ./src: Permission denied (os error 13)"}));
}

// Pool tasks meet unreadable entries in whatever order they run; while the
// task holds its warnings, the lines come out together at the end of the
// hold, each path once, in byte order of the paths, so two runs print the
// same lines.
TEST(UnreadableEntries, ReportsFromPoolTasksAreWrittenInPathOrderWhenTheHoldEnds) {
  log::Capture log;
  const auto warnings = std::make_shared<log::HeldWarnings>();
  UnreadableEntries unreadable(warnings);
  // Each path reported many times, the later names first.
  std::vector<std::string> reports;
  for (int round = 0; round < 20; ++round) {
    for (int i = 99; i >= 0; --i) reports.push_back("/w/src/f" + std::to_string(i) + ".php");
  }
  reports.push_back("/w/src/\xc3\xa9.php");
  reports.push_back("/w/src/Z.php");
  {
    const log::HeldWarnings::Hold hold = warnings->hold();
    {
      // A hold inside the hold (another step of the same task) writes nothing
      // when it ends.
      const log::HeldWarnings::Hold inner = warnings->hold();
    }
    pool::parallel_map(reports, [&](const std::string& path) {
      unreadable.report(path, "stream did not contain valid UTF-8");
      return true;
    });
    // Two walks meeting the same link say so once.
    for (int walk = 0; walk < 2; ++walk) {
      warnings->warn("/w/src/f1.php", "Skipping {} outside the workspace root", "/w/src/f1.php");
    }
    EXPECT_TRUE(log.lines().empty());
  }
  std::vector<std::string> paths;
  for (int i = 0; i < 100; ++i) paths.push_back("/w/src/f" + std::to_string(i) + ".php");
  paths.push_back("/w/src/\xc3\xa9.php");
  paths.push_back("/w/src/Z.php");
  std::sort(paths.begin(), paths.end());  // byte order
  Lines expected;
  for (const std::string& path : paths) {
    if (path == "/w/src/f1.php") expected.push_back(" WARN Skipping /w/src/f1.php outside the workspace root");
    expected.push_back(" WARN Skipping " + path + ": stream did not contain valid UTF-8");
  }
  ASSERT_EQ(expected.size(), 103u);
  EXPECT_EQ(expected[0], " WARN Skipping /w/src/Z.php: stream did not contain valid UTF-8");
  EXPECT_EQ(log.lines(), expected);

  // Without an open hold a line is written at once.
  log.clear();
  unreadable.report("/w/other", "Permission denied (os error 13)");
  EXPECT_EQ(log.lines(), (Lines{" WARN Skipping /w/other: Permission denied (os error 13)"}));
}

TEST(Walker, SortEntriesByPathComparesComponentsByBytes) {
  const auto entries = [](std::vector<std::string> names) {
    std::vector<WalkEntry> out;
    for (std::size_t i = 0; i < names.size(); ++i) {
      WalkEntry e;
      e.path = names[i];
      e.depth = i;  // marks the original position
      out.push_back(e);
    }
    return out;
  };
  const auto sorted = [](std::vector<WalkEntry> list) {
    sort_entries_by_path(list);
    Lines out;
    for (const WalkEntry& e : list) out.push_back(e.path.native() + "#" + std::to_string(e.depth));
    return out;
  };
  EXPECT_EQ(sorted(entries({"d/b", "d/a.txt", "d/a"})), (Lines{"d/a#2", "d/a.txt#1", "d/b#0"}));
  // Component by component: "a/b" before "a.txt" although "/" > "." as a byte.
  EXPECT_EQ(sorted(entries({"a.txt", "a/b", "B", "\xC3\xA9"})), (Lines{"B#2", "a/b#1", "a.txt#0", "\xC3\xA9#3"}));
  // Stable: equal paths keep their order.
  EXPECT_EQ(sorted(entries({"x", "a", "x//", "x/"})), (Lines{"a#1", "x#0", "x//#2", "x/#3"}));
}

}  // namespace
}  // namespace quillbarrow::support
