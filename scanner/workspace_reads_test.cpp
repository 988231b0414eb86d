#include "scanner/workspace_reads.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>

#include "support/log.h"
#include "support/paths.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Paths below `root` that a walk yields, as "/"-separated texts.
std::vector<std::string> walked(support::Walker walker, const fs::path& root) {
  std::vector<std::string> out;
  while (auto next = walker.next()) {
    EXPECT_TRUE(next->ok());
    if (!next->ok()) break;
    auto rest = support::paths::relative_to(next->value().path.native(), root.native());
    out.emplace_back(rest.value_or("?"));
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(PrunedWalks, RootIsNeverJudgedAndExcludedDirectoriesAreNotEntered) {
  testkit::TempDir dir;
  dir.write("build/src/a.ts", "");
  dir.write("build/build/x.ts", "");
  dir.write("build/.cache/y.ts", "");
  dir.write("build/src/generated/g.ts", "");
  dir.write("build/src/.eslintrc.js", "");
  const fs::path root = dir.path() / "build";

  EXPECT_THAT(walked(walk_unexcluded(root), root),
              ElementsAre("", "src", "src/a.ts", "src/generated", "src/generated/g.ts"));

  ScanConfig config;
  config.ignore_paths = std::vector<std::string>{"generated"};
  EXPECT_THAT(walked(walk_unignored(root, config), root), ElementsAre("", "src", "src/a.ts"));

  // The caller's own prune and settings still apply.
  support::WalkOptions options;
  options.max_depth = 1;
  options.prune = [](const support::WalkEntry& entry) { return entry.file_name() == "a.ts"; };
  EXPECT_THAT(walked(walk_unexcluded(root, options), root), ElementsAre("", "src"));
}

TEST(PrunedWalks, FollowedLinksEndOnLoopsAndNeverLeaveTheRoot) {
  testkit::TempDir dir;
  dir.write("outside/secret.ts", "");
  dir.write("ws/src/a.ts", "");
  const fs::path root = dir.path() / "ws";
  fs::create_directory_symlink(root, root / "src" / "loop");
  fs::create_directory_symlink(dir.path() / "outside", root / "out");

  support::WalkOptions options;
  options.follow_links = true;
  const std::vector<std::string> paths = walked(walk_unexcluded(root, options), root);
  EXPECT_THAT(paths, ::testing::Contains("src/a.ts"));
  EXPECT_THAT(paths, ::testing::Not(::testing::Contains("out")));
  EXPECT_THAT(paths, ::testing::Not(::testing::Contains("out/secret.ts")));
  EXPECT_LE(paths.size(), 4u);  // "", src, src/a.ts and at most the loop link itself
}

// One line per entry: name, type after links, and "link" for a link.
std::vector<std::string> listed(const std::vector<support::WalkEntry>& entries) {
  std::vector<std::string> out;
  for (const support::WalkEntry& entry : entries) {
    out.push_back(entry.file_name() + (entry.is_directory() ? " dir" : entry.is_file() ? " file" : " other") +
                  (entry.is_link ? " link" : ""));
  }
  return out;
}

TEST(ListDirectory, FollowsLinksForTypesSortsAndLeavesOutWhatCannotBeRead) {
  testkit::TempDir dir;
  dir.make_tree({"d/b.ts", "d/a/x.ts", "d/B.ts", "d/skipped.ts"});
  fs::create_directory_symlink(dir.path() / "d/a", dir.path() / "d/to-a");
  fs::create_symlink(dir.path() / "d/b.ts", dir.path() / "d/to-b.ts");
  fs::create_symlink(dir.path() / "d/missing", dir.path() / "d/dangling");
  const auto entries =
      list_directory(dir.path() / "d", [](const fs::path& path) { return path.filename() == "skipped.ts"; });
  ASSERT_TRUE(entries.ok());
  EXPECT_THAT(listed(*entries), ElementsAre("B.ts file", "a dir", "b.ts file", "to-a dir link", "to-b.ts file link"));

  EXPECT_EQ(list_directory(dir.path() / "gone").error().message, "No such file or directory (os error 2)");
  EXPECT_EQ(list_directory(dir.path() / "d/b.ts").error().message, "Not a directory (os error 20)");
}

// A link to a file outside the root is passed over by the walks (followed or
// not) and by the tree-scan listing alike; links inside the root are kept.
// Only the listing, which reads source files, reports it, so a file met by a
// walk and a listing is reported once.
TEST(WorkspaceBoundary, FileLinksOutsideTheRootAreLeftOutWithAWarning) {
  testkit::TempDir dir;
  dir.write("outside/secret.ts", "");
  dir.write("ws/src/a.ts", "");
  const fs::path root = dir.path() / "ws";
  fs::create_symlink(dir.path() / "outside/secret.ts", root / "src/leak.ts");
  fs::create_symlink("a.ts", root / "src/again.ts");
  const std::string warning = " WARN Skipping " + (root / "src/leak.ts").string() + " outside the workspace root";

  for (const bool follow : {false, true}) {
    support::log::Capture log;
    support::WalkOptions options;
    options.follow_links = follow;
    EXPECT_THAT(walked(walk_unexcluded(root, options), root), ElementsAre("", "src", "src/a.ts", "src/again.ts"));
    EXPECT_THAT(log.lines(), ::testing::IsEmpty()) << follow;
  }

  support::log::Capture log;
  const RootBoundary boundary(root);
  support::UnreadableEntries unreadable;
  const std::optional<DirectoryChain> chain = DirectoryChain::start(root / "src", boundary, unreadable);
  ASSERT_TRUE(chain);
  const auto entries = list_directory(*chain, root / "src");
  ASSERT_TRUE(entries.ok());
  EXPECT_THAT(listed(*entries), ElementsAre("a.ts file", "again.ts file link"));
  EXPECT_THAT(log.lines(), ElementsAre(warning));
}

// Manifests are read by name: the file itself or a directory above it may be
// the link that leaves the root.
TEST(WorkspaceBoundary, ManifestsALinkLeadsOutsideAreNotRead) {
  testkit::TempDir dir;
  dir.write("outside/pkg/package.json", "secret");
  dir.write("ws/own/package.json", "own");
  dir.write("ws/shared/base.json", "shared");
  const fs::path root = dir.path() / "ws";
  fs::create_directories(root / "file");
  fs::create_directories(root / "inner");
  fs::create_symlink(dir.path() / "outside/pkg/package.json", root / "file/package.json");
  fs::create_directory_symlink(dir.path() / "outside/pkg", root / "dir");
  fs::create_symlink("../shared/base.json", root / "inner/package.json");
  fs::create_symlink(dir.path() / "outside/gone.json", root / "dangling.json");
  const RootBoundary boundary(root);

  struct Case {
    const char* file;
    std::string read;  // the text, or the error
    bool skipped;
  };
  const auto shown = [&](const char* file) { return (root / file).string(); };
  const Case cases[] = {
      {"own/package.json", "own", false},
      {"inner/package.json", "shared", false},
      {"missing.json", "No such file or directory (os error 2)", false},
      {"dangling.json", "No such file or directory (os error 2)", false},
      {"file/package.json", shown("file/package.json") + " is outside the workspace root", true},
      {"dir/package.json", shown("dir/package.json") + " is outside the workspace root", true},
  };
  for (const Case& c : cases) {
    support::log::Capture log;
    const support::Result<std::string> read = read_workspace_file(root / c.file, boundary);
    EXPECT_EQ(read ? *read : read.error().message, c.read) << c.file;
    EXPECT_EQ(skip_manifest_outside(root / c.file, boundary), c.skipped) << c.file;
    if (c.skipped) {
      EXPECT_THAT(log.lines(), ElementsAre(" WARN Skipping " + shown(c.file) + " outside the workspace root"));
    } else {
      EXPECT_THAT(log.lines(), IsEmpty()) << c.file;
    }
  }
}

// Below its first directory, a scan goes on past a directory it cannot
// list and says so, once however many of its walks meet it. Running as root
// reads everything, so the walks run in a child that gives up its
// privileges first.
TEST(WorkspaceBoundaryDeathTest, UnlistableDirectoriesAreSkippedWithAWarning) {
  testkit::TempDir dir;
  dir.write("ws/src/a.ts", "");
  dir.write("ws/src/locked/b.ts", "");
  const fs::path root = dir.path() / "ws";
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(root, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(root / "src", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(root / "src/locked", fs::perms::owner_all);

  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto run_unprivileged = [&] {
    testkit::as_nobody([&] {
      support::log::Capture log;
      const ScanConfig config;
      support::WalkOptions options;
      options.on_unlistable = unlistable_reporter(config);
      for (const std::string& path : walked(walk_unexcluded(root, options), root)) std::cerr << path << ",";
      const RootBoundary boundary(root);
      const std::optional<DirectoryChain> start = DirectoryChain::start(root / "src", boundary, *config.unreadable);
      support::WalkEntry locked;
      locked.path = root / "src/locked";
      locked.type = support::EntryType::Directory;
      const std::optional<DirectoryChain> below = start->enter(locked);
      std::cerr << "|" << list_directory(*below, locked.path)->size() << "|"
                << list_directory(*start, locked.path).error().message << "|";
      for (const std::string& line : log.lines()) std::cerr << line << "|";
    });
    testkit::end_child(dir, 0);
  };
  EXPECT_EXIT(run_unprivileged(), ::testing::ExitedWithCode(0),
              ",src,src/a.ts,src/locked,\\|0\\|Permission denied \\(os error 13\\)\\|"
              " WARN Skipping /[^ ]*/ws/src/locked: Permission denied \\(os error 13\\)\\|$");
  fs::permissions(root / "src/locked", fs::perms::owner_all);
}

}  // namespace
}  // namespace quillbarrow::scanner
