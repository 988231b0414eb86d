/*
 * Tests language detection as a whole. Each case builds a temporary tree of empty files and
 * directories and runs detect_available_languages twice: once straight from disk, and once from a
 * TreeListing walked with the same directory exclusion. The two runs must agree. Separate tests
 * cover the root-only probe depth for Dart, the log lines, link loops and links leaving the root,
 * an unreadable listing beside a Gradle marker checked in an unprivileged child, the order
 * sorted_subdirectories gives, and the messages of ScannerFactoryError.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scanner/factory/scanner_factory.h"
#include "support/log.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::factory {
namespace {

namespace fs = std::filesystem;
using core::Language;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Creates the fixture: names ending in "/" are directories, the rest files.
void make_tree(const testkit::TempDir& dir, std::initializer_list<const char*> entries) {
  for (std::string_view entry : entries) {
    // A trailing slash is the only thing that marks a directory, so an entry like "src/main/java/"
    // makes an empty directory rather than a file.
    if (entry.ends_with('/')) {
      dir.mkdir(entry);
    } else {
      dir.write(entry, "");
    }
  }
}

// Detection from the disk and from the workspace's listings, which must
// agree.
std::vector<Language> detect(const fs::path& root) {
  // Without a listing argument, this first run reads the disk itself.
  auto languages = ScannerFactory::detect_available_languages(root);
  EXPECT_TRUE(languages.ok()) << languages.error().message;
  // The filter keeps every directory whose name is not excluded. Excluded directories are
  // therefore absent from the listing, and only the disk run can see them.
  const auto listing =
      support::TreeListing::walk(root, [](std::string_view name) { return !contract::should_exclude_directory(name); });
  auto listed = [&] {
    // Both runs log, and LogsTheLanguagesFoundAndNothingWhenNone expects exactly one INFO line;
    // this inner capture keeps the second run's duplicate out of any capture the caller holds.
    const support::log::Capture second_run;  // its lines are the first run's
    return ScannerFactory::detect_available_languages(root, *listing);
  }();
  EXPECT_TRUE(listed.ok()) << listed.error().message;
  if (languages.ok() && listed.ok()) {
    EXPECT_EQ(*languages, *listed) << "from the listings";
  }
  // On failure the EXPECT above has already recorded it. Returning an empty list avoids
  // dereferencing an error result.
  return languages.ok() ? *languages : std::vector<Language>{};
}

struct DetectionCase {
  const char* label;
  std::initializer_list<const char*> tree;
  std::vector<Language> expected;
};

TEST(DetectAvailableLanguages, Cases) {
  using L = Language;
  // Expected lists are ordered, not sets. "root languages in table order" yields Rust, JavaScript,
  // Go from package.json, Cargo.toml, go.mod, so the root follows the record table rather than the
  // file order. "siblings in byte order" puts Zeta (0x5A) before alpha (0x61), giving Rust before
  // JavaScript.
  const DetectionCase cases[] = {
      {"lock files count", {"Cargo.lock"}, {L::Rust}},
      {"yarn lock", {"yarn.lock"}, {L::JavaScript}},
      {"composer lock", {"composer.lock"}, {L::Php}},
      {"root languages in table order", {"package.json", "Cargo.toml", "go.mod"}, {L::Rust, L::JavaScript, L::Go}},
      {"gradle with java sources", {"build.gradle", "src/main/java/a/A.java"}, {L::Java}},
      {"an empty java source directory", {"build.gradle", "src/main/java/"}, {}},
      {"module with both source sets", {"build.gradle", "app/src/main/kotlin/", "app/src/main/java/A.java"},
       {L::Kotlin, L::Java}},
      {"java sources without a build file", {"src/main/java/"}, {}},
      {"kotlin kept in src/main/java of modules below one folder",
       {"settings.gradle", "legacy/core/build.gradle", "legacy/core/src/main/java/a/Core.kt",
        "legacy/storage/build.gradle", "legacy/storage/src/main/java/a/Store.kt"},
       {L::Kotlin}},
      {"java and kotlin in the source sets of deep modules",
       {"settings.gradle.kts", "libs/x/y/build.gradle.kts", "libs/x/y/src/jmh/kotlin/B.kt",
        "libs/x/y/src/test/java/a/T.java"},
       {L::Kotlin, L::Java}},
      {"a settings script without sources below", {"settings.gradle", "app/build.gradle", "app/src/main/java/A.java"}, {L::Java}},

      {"solution file", {"App.sln"}, {L::CSharp}},
      {"extension test is case-sensitive", {"App.SLN"}, {}},
      {"a leading dot is no extension", {".sln"}, {}},
      {"project two levels down found by the nested search", {"src/Lib/Lib.csproj"}, {L::CSharp}},
      {"pubspec three levels down", {"a/b/c/pubspec.yaml"}, {L::Dart}},
      {"python package directory", {"lib/__init__.py"}, {L::Python}},
      {"root first, then nested", {"go.mod", "web/package.json"}, {L::Go, L::JavaScript}},
      {"nested after root", {"package.json", "services/api/go.mod"}, {L::JavaScript, L::Go}},
      {"no descent below a found language", {"backend/composer.json", "backend/tools/cli/Cargo.toml"}, {L::Php}},
      {"each language once", {"a/package.json", "b/package.json", "c/Cargo.toml"}, {L::JavaScript, L::Rust}},
      // The Go probe of apps sees apps/api/go.mod, so the search stops at apps.
      {"probes looking one level down end the descent early", {"apps/web/package.json", "apps/api/go.mod"}, {L::Go}},
      {"siblings in byte order", {"alpha/package.json", "Zeta/Cargo.toml"}, {L::Rust, L::JavaScript}},
      {"root probes look into excluded children", {"vendor/go.mod"}, {L::Go}},
      {"the nested search skips excluded directories",
       {"vendor/x/go.mod", "node_modules/a/package.json", ".hidden/a/Cargo.toml", "build/a/b/pubspec.yaml"}, {}},
      {"unrelated files", {"README.md", "docs/guide.txt"}, {}},
  };
  // Each case gets a fresh directory so no tree leaks into the next; the label names the case that
  // fails.
  for (const DetectionCase& c : cases) {
    testkit::TempDir dir;
    make_tree(dir, c.tree);
    EXPECT_EQ(detect(dir.path()), c.expected) << c.label;
  }
}

TEST(DetectRootLanguages, DartLooksTwoLevelsDownAndNoFurther) {
  testkit::TempDir dir;
  make_tree(dir, {"two/packages/core/pubspec.yaml", "three/deep/a/b/pubspec.yaml"});
  // The pubspec lies two levels below "two", so the root probe alone finds Dart; no nested search
  // runs here.
  EXPECT_THAT(*ScannerFactory::detect_root_languages(dir.path() / "two"), ElementsAre(Language::Dart));
  // Below "three" the pubspec lies under deep/a/b, one level beyond the probe's reach, so the root
  // call finds nothing.
  EXPECT_THAT(*ScannerFactory::detect_root_languages(dir.path() / "three"), IsEmpty());
}

TEST(DetectAvailableLanguages, LogsTheLanguagesFoundAndNothingWhenNone) {
  testkit::TempDir dir;
  // "empty/" is an empty directory, which becomes the second, language-free workspace.
  make_tree(dir, {"go.mod", "web/package.json", "empty/"});
  {
    support::log::Capture capture;
    detect(dir.path());
    // A single INFO line appears although detect runs detection twice, and the directory-naming
    // form lists root languages first.
    EXPECT_THAT(capture.lines(), ElementsAre(" INFO Detected languages: [Go, JavaScript]"));
  }
  support::log::Capture capture;
  EXPECT_THAT(detect(dir.path() / "empty"), IsEmpty());
  // With no language found, the only message is at debug level, and none reaches the captured
  // lines.
  EXPECT_THAT(capture.lines(), IsEmpty());
}

TEST(DetectAvailableLanguages, EndsOnLinkLoopsAndPassesOverLinksLeavingTheRoot) {
  testkit::TempDir dir;
  make_tree(dir, {"ws/a/b/", "ws/z/", "outside/package.json"});
  const fs::path root = dir.path() / "ws";
  // "up" links back to the root, forming a loop the walk must end; "again" is a relative link from
  // z to a, and "ext" leads outside the root to a package.json that must not count.
  fs::create_directory_symlink(root, root / "a" / "b" / "up");
  fs::create_directory_symlink("../a", root / "z" / "again");
  fs::create_directory_symlink(dir.path() / "outside", root / "ext");
  EXPECT_THAT(detect(root), IsEmpty());

  // A link inside the root is followed like a directory.
  make_tree(dir, {"ws/a/b/lib/Cargo.toml"});
  // Cargo.toml is reachable both through a/b and through the "up" loop, yet Rust appears once.
  EXPECT_THAT(detect(root), ElementsAre(Language::Rust));
}

// The listings hold neither an excluded directory nor what a link with an
// absolute target leads to, so a search through such a link asks the disk,
// by paths spelt through the link, for the link's children and grandchildren.
TEST(DetectAvailableLanguages, ProbesThroughALinkTheListingsDoNotCoverAskTheDisk) {
  testkit::TempDir dir;
  make_tree(dir, {"ws/build/x/y/pubspec.yaml"});
  const fs::path root = dir.path() / "ws";
  // "build" is an excluded name, so the pubspec under it is not found.
  EXPECT_THAT(detect(root), IsEmpty());

  // The link uses an absolute target, so the listings stop at it. The pubspec sits at alias/x/y,
  // two levels down, within the Dart probe's reach from alias.
  fs::create_directory_symlink(root / "build", root / "alias");
  EXPECT_THAT(detect(root), ElementsAre(Language::Dart));
  const auto listing =
      support::TreeListing::walk(root, [](std::string_view name) { return !contract::should_exclude_directory(name); });
  std::vector<fs::path> roots;
  ScannerFactory::walk_for_workspace_roots(root, root, Language::Dart, std::nullopt, roots, *listing);
  // The root is reported by the path spelt through the link, not by the build directory it leads
  // to.
  EXPECT_THAT(roots, ElementsAre(root / "alias"));
}

// A directory with a Gradle marker whose listing cannot be read. Running as
// root reads everything, so the check runs in a child that gives up its
// privileges first.
TEST(DetectAvailableLanguagesDeathTest, UnreadableListingBesideAGradleMarkerIsAnIoError) {
  testkit::TempDir dir;
  make_tree(dir, {"ws/build.gradle"});
  const fs::path root = dir.path() / "ws";
  // Others keep execute permission on the temporary directory so the unprivileged child can reach
  // ws.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec);
  // Only execute bits remain on ws: its entries can be reached but it cannot be listed, and
  // reading its listing fails with os error 13.
  fs::permissions(root, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);

  // The "threadsafe" style re-executes the test binary for the child, as gtest requires when
  // threads may already be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        int code = 0;
        testkit::as_nobody([&] {
          support::log::Capture capture;
          auto languages = ScannerFactory::detect_available_languages(root);
          if (languages.ok()) {
            // A nonzero code marks an unexpected success, so the exit check fails.
            code = 4;
            return;
          }
          // A given Kotlin language fails with the file-system error itself,
          // before any timing line.
          auto scan = ScannerFactory().scan_workspace_with_language(root, Language::Kotlin, ScanConfig{});
          // The expected line holds the wrapped detection error, the bare scan error and a
          // captured-line count of 0, separated by "|".
          std::cerr << languages.error().message << "|" << (scan.ok() ? "ok" : scan.error().message) << "|"
                    << capture.lines().size();
        });
        testkit::end_child(dir, code);
      },
      ::testing::ExitedWithCode(0),
      "^I/O error during detection: Permission denied \\(os error 13\\)\\|Permission denied \\(os error 13\\)\\|0$");
}

TEST(SortedSubdirectories, DirectoriesOnlyInByteOrder) {
  testkit::TempDir dir;
  // Byte order puts B (0x42) before _ (0x5F) before a and b, and the two-byte name starting 0xC3
  // last.
  make_tree(dir, {"b/", "B/", "a.txt", "a/", "_/", "\xc3\xa9/"});
  // A link to a directory counts as a subdirectory, while the broken link is left out.
  fs::create_directory_symlink(dir.path() / "a", dir.path() / "c-link");
  fs::create_directory_symlink(dir.path() / "missing", dir.path() / "d-broken");
  std::vector<std::string> names;
  for (const fs::path& path : sorted_subdirectories(dir.path())) {
    EXPECT_EQ(path.parent_path(), dir.path());
    names.push_back(path.filename().native());
  }
  EXPECT_THAT(names, ElementsAre("B", "_", "a", "b", "c-link", "\xc3\xa9"));
  // A missing directory yields an empty list rather than an error.
  EXPECT_THAT(sorted_subdirectories(dir.path() / "nowhere"), IsEmpty());
}

TEST(ScannerFactoryError, MessagesAndDebugForms) {
  const auto unsupported = ScannerFactoryError::unsupported_workspace(".");
  EXPECT_EQ(unsupported.message(), "No supported language detected in workspace: .");
  EXPECT_EQ(unsupported.debug(), "UnsupportedWorkspace(\".\")");

  const auto ambiguous = ScannerFactoryError::ambiguous_workspace({Language::Php, Language::CSharp});
  // The message uses the languages' display names, while the debug form uses their enumerator
  // names.
  EXPECT_EQ(ambiguous.message(), "Multiple languages detected in workspace: PHP, C#");
  EXPECT_EQ(ambiguous.debug(), "AmbiguousWorkspace([Php, CSharp])");

  const auto io = ScannerFactoryError::io_error(support::Error{"Permission denied (os error 13)"});
  EXPECT_EQ(io.message(), "I/O error during detection: Permission denied (os error 13)");
  EXPECT_EQ(io.cause()->message, "Permission denied (os error 13)");
  // Converting to support::Error keeps the outer, wrapped message, not the cause's.
  EXPECT_EQ(support::Error(io).message, io.message());
}

}  // namespace
}  // namespace quillbarrow::scanner::factory
