#include "scanner/listed_walk.h"

#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "scanner/workspace_reads.h"
#include "support/tree_listing.h"
#include "support/walker.h"

#include "testkit/temp_dir.h"

namespace quillbarrow::scanner {
namespace {

namespace fs = std::filesystem;

struct Walked {
  bool answered = false;
  std::vector<std::string> visited;  // "{path below the start} {depth}[ link]"
};

Walked walk(const fs::path& root, const support::TreeListing& listing, const ListedWalkOptions& options) {
  Walked out;
  const std::size_t below = root.native().size() + 1;
  out.answered = walk_listed(root, listing, options, [&](const ListedVisit& visit) {
    out.visited.push_back(std::string(visit.path.substr(below)) + " " + std::to_string(visit.depth) +
                          (visit.entry.is_link ? " link" : ""));
  });
  return out;
}

// What the disk walk gives below the root, in the same form.
std::vector<std::string> walked_from_disk(const fs::path& root, std::optional<std::size_t> max_depth) {
  support::WalkOptions options;
  options.follow_links = false;
  options.max_depth = max_depth;
  std::vector<std::string> out;
  for (support::Walker walker = walk_unexcluded(root, options); auto next = walker.next();) {
    const support::WalkEntry& entry = next->value();
    if (entry.depth == 0) continue;
    out.push_back(entry.path.native().substr(root.native().size() + 1) + " " + std::to_string(entry.depth) +
                  (entry.is_link ? " link" : ""));
  }
  return out;
}

// The walk visits what the disk walk gives, in its order: excluded names
// left out, links listed but not entered, a link to a file outside the root
// left out and one to a directory outside it listed; the depth limit visits
// the directories at it without entering them, and gives up there only for
// a caller that wants the whole tree.
TEST(ListedWalk, VisitsWhatTheDiskWalkGivesAndGivesUpWhereAsked) {
  testkit::TempDir outside;
  outside.make_tree({"far.txt", "away/x.txt"});
  testkit::TempDir dir;
  const fs::path& root = dir.path();
  dir.make_tree({"a/b/c/d.txt", "a/e.txt", "node_modules/m.js", ".git/HEAD", "a/.hidden/h.txt", "g/h.txt", "i.txt",
                 "z/"});
  fs::create_directory_symlink(root / "g", root / "a/in");
  fs::create_symlink(root / "i.txt", root / "a/near.txt");
  fs::create_symlink(outside.path() / "far.txt", root / "a/far.txt");
  fs::create_directory_symlink(outside.path() / "away", root / "a/away");
  fs::create_symlink(root / "missing", root / "a/dangling");
  const auto listing = support::TreeListing::walk(root, [](std::string_view) { return true; });

  const std::vector<std::string> all = {
      "a 1",         "a/away 2 link", "a/b 2", "a/b/c 3", "a/b/c/d.txt 4", "a/dangling 2 link", "a/e.txt 2",
      "a/in 2 link", "a/near.txt 2 link", "g 1", "g/h.txt 2", "i.txt 1", "z 1"};
  const std::vector<std::string> to_two = {"a 1",       "a/away 2 link", "a/b 2",           "a/dangling 2 link",
                                           "a/e.txt 2", "a/in 2 link",   "a/near.txt 2 link", "g 1",
                                           "g/h.txt 2", "i.txt 1",       "z 1"};
  const std::vector<std::string> top = {"a 1", "g 1", "i.txt 1", "z 1"};
  struct Case {
    std::optional<std::size_t> max_depth;
    bool whole;
    bool answered;
    std::vector<std::string> visited;
  };
  const std::vector<Case> cases = {
      {std::nullopt, false, true, all},
      {std::nullopt, true, true, all},
      {4, true, true, all},  // a file at the limit is no cut
      {2, false, true, to_two},
      {2, true, false, {"a 1", "a/away 2 link", "a/b 2"}},
      {1, false, true, top},
      {0, true, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("depth " + (c.max_depth ? std::to_string(*c.max_depth) : "none") + (c.whole ? " whole" : ""));
    ListedWalkOptions options;
    options.max_depth = c.max_depth;
    options.whole = c.whole;
    const Walked walked = walk(root, *listing, options);
    EXPECT_EQ(walked.answered, c.answered);
    EXPECT_EQ(walked.visited, c.visited);
    if (c.answered && c.max_depth != std::optional<std::size_t>(0)) {
      EXPECT_EQ(walked.visited, walked_from_disk(root, c.max_depth));
    }
  }

  // What the caller prunes is neither visited nor entered; a root the
  // listings do not hold gives up before visiting anything.
  ListedWalkOptions pruning;
  pruning.prune = [](const ListedVisit& visit) { return visit.name() == "b" || visit.name() == "i.txt"; };
  EXPECT_EQ(walk(root, *listing, pruning).visited,
            (std::vector<std::string>{"a 1", "a/away 2 link", "a/dangling 2 link", "a/e.txt 2", "a/in 2 link",
                                      "a/near.txt 2 link", "g 1", "g/h.txt 2", "z 1"}));
  EXPECT_FALSE(walk(root, *support::TreeListing::none(), {}).answered);
  EXPECT_FALSE(walk(root / "elsewhere", *listing, {}).answered);

  // A directory the listings did not enter is no answer.
  const auto partial = support::TreeListing::walk(root, [](std::string_view name) { return name != "b"; });
  const Walked cut = walk(root, *partial, {});
  EXPECT_FALSE(cut.answered);
  EXPECT_EQ(cut.visited.back(), "a/b 2");
  ListedWalkOptions shallow;
  shallow.max_depth = 2;
  EXPECT_TRUE(walk(root, *partial, shallow).answered);
}

support::ListedEntry directory_entry(std::string name, std::unique_ptr<support::ListedDirectory> below) {
  support::ListedEntry entry;
  entry.name = std::move(name);
  entry.type = support::EntryType::Directory;
  entry.below = std::move(below);
  return entry;
}

support::ListedEntry file_entry(std::string name) {
  support::ListedEntry entry;
  entry.name = std::move(name);
  entry.type = support::EntryType::File;
  return entry;
}

std::unique_ptr<support::ListedDirectory> listed(std::vector<support::ListedEntry> entries, int error = 0) {
  auto directory = std::make_unique<support::ListedDirectory>();
  directory->opened = error == 0;
  directory->error = error;
  directory->entries = std::move(entries);
  return directory;
}

// A directory whose listing failed, the start or one below it, is reported
// and passed over, or gives up the walk without a report to make; entered
// directories are told with their depth, from a start at any depth.
TEST(ListedWalk, ReportsOrGivesUpOnAnUnreadableDirectory) {
  std::vector<support::ListedEntry> below;
  below.push_back(file_entry("f.txt"));
  std::vector<support::ListedEntry> top;
  top.push_back(directory_entry("locked", listed({}, EACCES)));
  top.push_back(directory_entry("open", listed(std::move(below))));
  const std::unique_ptr<support::ListedDirectory> start = listed(std::move(top));

  std::vector<std::string> told;
  ListedWalkOptions options;
  options.on_enter = [&](std::string_view path, const support::ListedDirectory&, std::size_t depth) {
    told.push_back("enter " + std::string(path) + " " + std::to_string(depth));
  };
  const ListedVisitor visit = [&](const ListedVisit& visit) {
    told.push_back(std::string(visit.path) + " " + std::to_string(visit.depth));
  };
  EXPECT_FALSE(walk_listed(*start, "s/", 3, options, visit));
  EXPECT_EQ(told, (std::vector<std::string>{"s/locked 4", "enter s/locked 4"}));

  told.clear();
  options.on_unreadable = [&](std::string_view path, int error) {
    told.push_back("unreadable " + std::string(path) + " " + std::to_string(error));
  };
  EXPECT_TRUE(walk_listed(*start, "s/", 3, options, visit));
  EXPECT_EQ(told, (std::vector<std::string>{"s/locked 4", "enter s/locked 4",
                                            "unreadable s/locked " + std::to_string(EACCES), "s/open 4",
                                            "enter s/open 4", "s/open/f.txt 5"}));

  told.clear();
  EXPECT_TRUE(walk_listed(*listed({}, EACCES), "s", 0, options, visit));
  EXPECT_EQ(told, (std::vector<std::string>{"unreadable s " + std::to_string(EACCES)}));
}

}  // namespace
}  // namespace quillbarrow::scanner
