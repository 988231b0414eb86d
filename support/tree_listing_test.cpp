#include "support/tree_listing.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/fs.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::support {
namespace {

namespace stdfs = std::filesystem;

bool lstat_holds(const stdfs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

bool lstat_link(const stdfs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// ws/ holds files, a default-excluded directory, links inside, outside, in a
// loop and dangling; outside/ lies next to it.
class TreeListingTree : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.make_tree({"ws/a/b/c.txt", "ws/a/Upper.txt", "ws/file.txt", "ws/node_modules/pkg/index.js",
                   "outside/secret.txt", "outside/sub/"});
    root = dir.path() / "ws";
    stdfs::create_directory_symlink("a/b", root / "to_b");
    stdfs::create_directory_symlink("../b", root / "a/b/up");  // a/b/up -> a/b (a loop)
    stdfs::create_directory_symlink("../outside", root / "out");
    stdfs::create_directory_symlink(dir.path() / "ws/a", root / "absolute_a");
    stdfs::create_symlink("missing", root / "dangling");
    stdfs::create_symlink("file.txt", root / "file_link");
    tree = TreeListing::walk(root, [](std::string_view name) { return name != "node_modules"; });
  }
  testkit::TempDir dir;
  stdfs::path root;
  std::shared_ptr<const TreeListing> tree;
};

// Every question the listings answer is answered as the disk answers it,
// through links inside, outside and in a loop, below files, for absent and
// differently cased names and for names the walk did not enter.
TEST_F(TreeListingTree, AnswersAsTheDiskDoes) {
  const std::vector<std::string_view> relative = {
      "a", "a/b", "a/b/c.txt", "a/Upper.txt", "a/upper.txt", "a/UPPER.TXT", "file.txt", "file.txt/x", "missing",
      "a/missing/x", "to_b", "to_b/c.txt", "to_b/up/up/c.txt", "a/b/up/c.txt", "a/b/up/nothing", "out",
      "out/secret.txt", "out/sub", "out/nothing", "absolute_a/b/c.txt", "dangling", "dangling/x", "file_link",
      "node_modules", "node_modules/pkg/index.js", "node_modules/none", "a/./b/c.txt", "a/b/../b/c.txt", "a/", "."};
  for (std::string_view name : relative) {
    const stdfs::path path = root / name;
    EXPECT_EQ(tree->exists(path), fs::exists(path)) << name;
    EXPECT_EQ(tree->is_directory(path), fs::is_directory(path)) << name;
    EXPECT_EQ(tree->is_file(path), fs::is_file(path)) << name;
    EXPECT_EQ(tree->holds(path), lstat_holds(path)) << name;
    EXPECT_EQ(tree->is_link(path), lstat_link(path)) << name;
  }
}

// Links are not entered, but one leading to a directory the walk entered is
// answered from that directory's listing; one leading elsewhere, and a
// directory the walk was told not to enter, is read from the disk.
TEST_F(TreeListingTree, LinksInsideShareTheListingOfTheirTarget) {
  const ListedDirectory* b = tree->find(root / "a/b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(tree->find(root / "to_b"), b);
  EXPECT_EQ(tree->find(root / "a/b/up/up"), b);
  EXPECT_EQ(tree->find(root / "out"), nullptr);
  EXPECT_EQ(tree->find(root / "absolute_a"), nullptr);
  EXPECT_EQ(tree->find(root / "node_modules"), nullptr);
  EXPECT_EQ(tree->find(root / "a/b/c.txt"), nullptr);
  EXPECT_EQ(tree->find(dir.path()), nullptr);

  const DirectoryListing outside = tree->list(root / "out");
  EXPECT_EQ(outside.walked(), nullptr);
  ASSERT_TRUE(outside->whole());
  ASSERT_EQ(outside->entries.size(), 2u);
  EXPECT_EQ(outside->entries[0].name, "secret.txt");
  EXPECT_EQ(outside->entries[1].name, "sub");
  EXPECT_TRUE(outside->entries[1].is_directory());

  const DirectoryListing top = tree->list(root);
  ASSERT_NE(top.walked(), nullptr);
  std::vector<std::string> names;
  for (const ListedEntry& entry : top->entries) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "absolute_a", "dangling", "file.txt", "file_link", "node_modules",
                                             "out", "to_b"}));
  const ListedEntry* dangling = top->find("dangling");
  ASSERT_NE(dangling, nullptr);
  EXPECT_TRUE(dangling->is_link);
  EXPECT_FALSE(dangling->type.has_value());
  EXPECT_EQ(dangling->error, ENOENT);
}

// The listings cover nothing: every answer comes from the disk.
TEST_F(TreeListingTree, NoneAsksTheDisk) {
  const TreeListing& none = *TreeListing::none();
  EXPECT_EQ(none.find(root), nullptr);
  EXPECT_TRUE(none.is_file(root / "a/b/c.txt"));
  EXPECT_TRUE(none.is_link(root / "dangling"));
  EXPECT_FALSE(none.exists(root / "dangling"));
  EXPECT_EQ(none.list(root / "a")->entries.size(), 2u);
}

// A directory that cannot be opened is kept with the system's error; one
// that is gone reads as such.
TEST(TreeListing, AMissingRootIsKeptWithItsError) {
  testkit::TempDir dir;
  const auto tree = TreeListing::walk(dir.path() / "gone", [](std::string_view) { return true; });
  const ListedDirectory* top = tree->find(dir.path() / "gone");
  ASSERT_NE(top, nullptr);
  EXPECT_FALSE(top->opened);
  EXPECT_EQ(top->error, ENOENT);
  EXPECT_FALSE(tree->exists(dir.path() / "gone/x"));
}

}  // namespace
}  // namespace quillbarrow::support
