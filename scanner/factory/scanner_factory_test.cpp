/*
 * Tests ScannerFactory by filling its scanner table with fake scanners, one per language slot, and
 * checking three things: the roots each fake was handed, the log lines captured during the scan,
 * and the shape and paths of the returned blocks. The mixed-language tests expect one workspace
 * wrapper per detected language in detection order, nested roots with prefixed paths, and failing
 * languages skipped with a warning. The single-language tests cover the search for nested roots:
 * sorting, ignore entries, link loops and stopping at the first error. The DefaultScannerTable
 * tests and the last test run the real scanners on small workspaces written to temporary
 * directories.
 */
#include "scanner/factory/scanner_factory.h"

#include <algorithm>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scanner/path_rewrite.h"
#include "support/log.h"
#include "testkit/blocks.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::factory {
namespace {

namespace fs = std::filesystem;
using core::BuildingBlock;
using core::BuildingBlockKind;
using core::DependencyReference;
using core::Language;
using core::SourceLocation;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// A scanner that records the roots it is given and answers with a small tree
// in the shape every real scanner returns: a package with an empty path, a
// module relative to the root with an import located in a file below the
// root (relative to it, as its source file), and a block with an absolute
// path.
class FakeScanner final : public Scanner {
 public:
  using Answer = std::function<ScanResult(const fs::path& root)>;

  // Replaces the standard tree with a callback that gets the scanned root, so one fake can answer
  // differently per root, as the error-ordering test does with root "b".
  void answer(Answer answer) { answer_ = std::move(answer); }
  // Every later scan by this fake returns the error; the lambda captures the message by value, so
  // the argument need not outlive this call.
  void fail_with(std::string message) {
    answer_ = [message](const fs::path&) -> ScanResult { return support::Error{message}; };
  }
  const std::vector<std::string>& calls() const { return calls_; }

  // Each root is recorded before answering, in call order, so tests can check both which roots
  // were scanned and their order; calls_ is mutable because the override is const.
  ScanResult scan_workspace(const fs::path& root, const ScanConfig&) const override {
    calls_.push_back(root.native());
    // An empty answer_ means the standard tree; the root is ignored, so every scanned root gets
    // the same root-relative paths and the factory alone must add any prefix.
    return answer_ ? answer_(root) : standard_tree(root);
  }

  // In visit order the paths are "", "src/index" and "/abs/x"; scanned as nested root "backend"
  // they are expected back as "backend", "backend/src/index" and "/abs/x", the absolute one
  // untouched.
  static std::vector<BuildingBlock> standard_tree(const fs::path&) {
    BuildingBlock package("pkg", BuildingBlockKind::Package, Language::JavaScript);
    BuildingBlock module = BuildingBlock::with_path("index", "src/index", BuildingBlockKind::Module, Language::JavaScript);
    // The import's location file and the module's source_file are relative to the scanned root, so
    // both must receive the same prefix as block paths.
    module.dependencies.push_back(DependencyReference::with_location(
        DependencyReference("lib", std::nullopt, "x"), SourceLocation{"src/index.ts", 3, "import x"}));
    module.source_file = "src/index.ts";
    module.children.push_back(
        BuildingBlock::with_path("abs", "/abs/x", BuildingBlockKind::File, Language::JavaScript));
    package.children.push_back(std::move(module));
    return {package};
  }

 private:
  Answer answer_;
  mutable std::vector<std::string> calls_;
};

struct Fakes {
  // Slot i serves the language whose numeric value is i, the same layout the default table is
  // indexed by; factory() fills every table slot from here, so the count must match the table's
  // size.
  std::array<FakeScanner, 9> scanners;

  FakeScanner& operator[](Language language) { return scanners[static_cast<std::size_t>(language)]; }
  // The table holds pointers into this object, so a Fakes must outlive every factory it makes; the
  // temporary in NoLanguageNamesTheRootAsGiven lives to the end of its full expression.
  ScannerFactory factory() const {
    ScannerTable table;
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = &scanners[i];
    return ScannerFactory(table);
  }
};

// Runs a test from inside a directory, for roots given as relative paths.
class InDirectory {
 public:
  // The previous directory is saved before changing, and the destructor restores it. Declared
  // after its TempDir, an InDirectory is destroyed first, so the process leaves the directory
  // before the directory is removed.
  explicit InDirectory(const fs::path& directory) : previous_(fs::current_path()) { fs::current_path(directory); }
  ~InDirectory() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

// Files are left empty because the fake scanners never read them; in these tests only which files
// exist decides what is detected.
void make_files(const testkit::TempDir& dir, std::initializer_list<const char*> files) {
  for (const char* file : files) dir.write(file, "");
}

// Pre-order: the block's own path first, then each child's subtree in order, which is the order
// the ElementsAre checks rely on.
std::vector<std::string> paths_of(const BuildingBlock& block) {
  std::vector<std::string> paths = {block.path};
  for (const BuildingBlock& child : block.children) {
    for (std::string& path : paths_of(child)) paths.push_back(std::move(path));
  }
  return paths;
}

// Walks the standard tree's shape: the package's first child, then its first dependency. at()
// throws if the shape differs, and the location is dereferenced without a check, so it must be
// set.
const std::string& location_file(const BuildingBlock& package) {
  return package.children.at(0).dependencies.at(0).location->file;
}

// The captured lines with every timing line checked and replaced by a marker.
std::vector<std::string> with_timing_checked(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    // The leading space stands before the level word in every captured line.
    const std::string prefix = " INFO Workspace scan completed in ";
    if (line.starts_with(prefix)) {
      // 1 + 5 skips the leading space and "INFO ", leaving the message; the duration must have two
      // decimals and a unit, e.g. "Workspace scan completed in 12.34ms".
      EXPECT_THAT(line.substr(1 + 5), MatchesRegex("^Workspace scan completed in [0-9]+\\.[0-9]{2}(s|ms|µs|ns)$"));
      // Durations vary from run to run, so they are swapped for a fixed marker and the remaining
      // lines can be compared exactly.
      out.push_back("<timing>");
    } else {
      out.push_back(line);
    }
  }
  return out;
}

TEST(ScanWorkspace, MixedLanguagesAreWrappedAndNestedRootsPrefixed) {
  testkit::TempDir dir;
  // A JavaScript marker at the root and a PHP marker only in backend/, so PHP can only be found as
  // a nested root.
  make_files(dir, {"package.json", "backend/composer.json"});
  InDirectory here(dir.path());
  Fakes fakes;
  support::log::Capture capture;

  // The root is given as the relative ".", with the working directory set to the temporary
  // directory.
  ScanResult result = fakes.factory().scan_workspace(".", ScanConfig{});
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_THAT(fakes[Language::JavaScript].calls(), ElementsAre("."));
  // The nested root is joined to the root as given, keeping the "./" form, rather than being made
  // absolute.
  EXPECT_THAT(fakes[Language::Php].calls(), ElementsAre("./backend"));
  // One timing line follows each language's scan, and the nested-root line names the root as
  // given.
  EXPECT_THAT(with_timing_checked(capture.lines()),
              ElementsAre(" INFO Detected languages: [JavaScript, Php]", "<timing>",
                          " INFO Found 1 nested PHP workspaces under .", "<timing>"));

  ASSERT_EQ(result->size(), 2u);
  const BuildingBlock& javascript = (*result)[0];
  EXPECT_EQ(javascript.name, "javascript");
  // Wrappers have an empty path and no loc; their language and the Workspace kind carry the
  // grouping.
  EXPECT_EQ(javascript.path, "");
  EXPECT_EQ(javascript.kind, BuildingBlockKind::Workspace);
  EXPECT_EQ(javascript.language, Language::JavaScript);
  EXPECT_FALSE(javascript.loc.has_value());
  ASSERT_EQ(javascript.children.size(), 1u);
  // The language found at the root keeps the scanner's paths as returned, including the package's
  // empty path.
  EXPECT_THAT(paths_of(javascript.children[0]), ElementsAre("", "src/index", "/abs/x"));
  // Locations are relative to the scanned directory, as block paths are.
  EXPECT_EQ(location_file(javascript.children[0]), "src/index.ts");

  const BuildingBlock& php = (*result)[1];
  EXPECT_EQ(php.name, "php");
  EXPECT_EQ(php.kind, BuildingBlockKind::Workspace);
  EXPECT_EQ(php.language, Language::Php);
  ASSERT_EQ(php.children.size(), 1u);
  const BuildingBlock& backend = php.children[0];
  EXPECT_EQ(backend.name, "backend");
  // The nested workspace block is named and pathed by its directory relative to the root.
  EXPECT_EQ(backend.path, "backend");
  EXPECT_EQ(backend.kind, BuildingBlockKind::Workspace);
  EXPECT_EQ(backend.language, Language::Php);
  ASSERT_EQ(backend.children.size(), 1u);
  // The empty package path becomes "backend" itself, with no trailing slash; relative paths gain
  // "backend/" and the absolute path is left alone.
  EXPECT_THAT(paths_of(backend.children[0]), ElementsAre("backend", "backend/src/index", "/abs/x"));
  EXPECT_EQ(location_file(backend.children[0]), "backend/src/index.ts");
  // The module's source_file is rewritten with the same prefix as its import location.
  EXPECT_EQ(backend.children[0].children[0].source_file, "backend/src/index.ts");
}

TEST(ScanWorkspace, FailingLanguagesAreSkippedWithAWarning) {
  testkit::TempDir dir;
  make_files(dir, {"package.json", "backend/composer.json"});
  // Log lines name the root by its native form, exactly as it was passed in.
  const std::string root = dir.path().native();
  Fakes fakes;
  fakes[Language::Php].fail_with("composer.json: expected value at line 1 column 1");

  {
    support::log::Capture capture;
    ScanResult result = fakes.factory().scan_workspace(dir.path(), ScanConfig{});
    ASSERT_TRUE(result.ok());
    // One language left: its blocks come back unwrapped.
    ASSERT_EQ(result->size(), 1u);
    EXPECT_EQ((*result)[0].name, "pkg");
    EXPECT_THAT(with_timing_checked(capture.lines()),
                ElementsAre(" INFO Detected languages: [JavaScript, Php]", "<timing>",
                            " INFO Found 1 nested PHP workspaces under " + root, "<timing>",
                            " WARN Skipping PHP in mixed-language scan of " + root +
                                ": composer.json: expected value at line 1 column 1"));
  }

  // Both languages now fail, so nothing is left to return.
  fakes[Language::JavaScript].fail_with("first");
  fakes[Language::Php].fail_with("second");
  support::log::Capture capture;
  ScanResult result = fakes.factory().scan_workspace(dir.path(), ScanConfig{});
  ASSERT_FALSE(result.ok());
  // The error returned is the message of JavaScript, the first language in detection order, yet
  // every failure is still logged as a warning, giving two WARN lines.
  EXPECT_EQ(result.error().message, "first");
  const std::vector<std::string> lines = with_timing_checked(capture.lines());
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with(" WARN"); }), 2);
}

TEST(ScanWorkspace, WrappersFollowDetectionOrderAndProbesLookingDownScanTheRoot) {
  testkit::TempDir dir;
  // Go is marked at the root and JavaScript only under web/.
  make_files(dir, {"go.mod", "web/package.json"});
  Fakes fakes;
  ScanResult result = fakes.factory().scan_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(result.ok());
  ASSERT_EQ(result->size(), 2u);
  // Wrappers follow the order in which the languages were detected.
  EXPECT_EQ((*result)[0].name, "go");
  EXPECT_EQ((*result)[1].name, "javascript");
  // JavaScript, found only below the root, holds its nested root as a named child block.
  EXPECT_EQ((*result)[1].children.at(0).name, "web");

  testkit::TempDir other;
  // Here Go's marker lies only under server/.
  make_files(other, {"package.json", "server/go.mod"});
  Fakes more;
  ASSERT_TRUE(more.factory().scan_workspace(other.path(), ScanConfig{}).ok());
  // Even so, the Go scanner is handed the root itself, not "server", unlike the nested PHP and
  // JavaScript roots.
  EXPECT_THAT(more[Language::Go].calls(), ElementsAre(other.path().native()));
}

TEST(ScanWorkspace, LockFileOnlyDetectsButIsNoScannableRoot) {
  testkit::TempDir dir;
  // Only a lock file, with no package.json anywhere.
  make_files(dir, {"web/yarn.lock"});
  Fakes fakes;
  const std::string expected = "No supported language detected in workspace: " + dir.path().native();
  // The lock file alone gives the same message that JavaScript's failure carries in the mixed scan
  // below.
  ScanResult alone = fakes.factory().scan_workspace(dir.path(), ScanConfig{});
  ASSERT_FALSE(alone.ok());
  EXPECT_EQ(alone.error().message, expected);

  // A Rust marker at the root is added to the same directory.
  make_files(dir, {"Cargo.toml"});
  support::log::Capture capture;
  ScanResult mixed = fakes.factory().scan_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(mixed.ok());
  EXPECT_EQ(mixed->at(0).name, "pkg");  // Rust alone, unwrapped
  // The skipped language's warning carries the full no-language message as its reason.
  EXPECT_THAT(capture.lines(), ::testing::Contains(" WARN Skipping JavaScript in mixed-language scan of " +
                                                   dir.path().native() + ": " + expected));
  // The JavaScript fake is called in neither scan.
  EXPECT_THAT(fakes[Language::JavaScript].calls(), IsEmpty());
}

TEST(ScanWorkspace, NoLanguageNamesTheRootAsGiven) {
  testkit::TempDir dir;
  InDirectory here(dir.path());
  ScanResult result = Fakes().factory().scan_workspace(".", ScanConfig{});
  ASSERT_FALSE(result.ok());
  // The message repeats the root as given, here ".", not its absolute form.
  EXPECT_EQ(result.error().message, "No supported language detected in workspace: .");
}

TEST(ScanWorkspaceWithLanguage, NestedRootsAreSortedAndNeverSearchedInsideOtherRoots) {
  testkit::TempDir dir;
  // demo lies inside the web root and x inside node_modules; of these four markers, only admin and
  // web are scanned.
  make_files(dir, {"apps/web/package.json", "apps/web/examples/demo/package.json", "apps/admin/package.json",
                  "apps/node_modules/x/package.json"});
  InDirectory here(dir.path());
  Fakes fakes;
  support::log::Capture capture;

  ScanResult result = fakes.factory().scan_workspace_with_language("apps", Language::JavaScript, ScanConfig{});
  ASSERT_TRUE(result.ok());
  // Nested roots are scanned in sorted order, admin before web, whatever order the directory
  // listing gives.
  EXPECT_THAT(fakes[Language::JavaScript].calls(), ElementsAre("apps/admin", "apps/web"));
  EXPECT_THAT(with_timing_checked(capture.lines()),
              ElementsAre(" INFO Found 2 nested JavaScript workspaces under apps", "<timing>"));
  ASSERT_EQ(result->size(), 2u);
  // Nested blocks are named and pathed relative to the given root, so "apps/" is not part of them.
  EXPECT_EQ((*result)[0].name, "admin");
  EXPECT_EQ((*result)[0].path, "admin");
  EXPECT_EQ((*result)[1].name, "web");
  EXPECT_EQ((*result)[1].path, "web");
  // Locations inside the web tree gain the same "web/" prefix as its paths.
  EXPECT_EQ(location_file((*result)[1].children.at(0)), "web/src/index.ts");
}

TEST(ScanWorkspaceWithLanguage, DeepNestedRootPrefixesEveryLevelAndEveryLocation) {
  testkit::TempDir dir;
  make_files(dir, {"ws/packages/ui/package.json"});
  const fs::path root = dir.path() / "ws";
  Fakes fakes;
  ScanResult result = fakes.factory().scan_workspace_with_language(root, Language::JavaScript, ScanConfig{});
  ASSERT_TRUE(result.ok());
  ASSERT_EQ(result->size(), 1u);
  // A root two levels down keeps its whole relative path as its name, not just its last directory.
  EXPECT_EQ((*result)[0].name, "packages/ui");
  EXPECT_EQ((*result)[0].path, "packages/ui");
  const BuildingBlock& package = (*result)[0].children.at(0);
  // The prefix reaches every level of the tree, e.g. "src/index" becomes "packages/ui/src/index".
  EXPECT_THAT(paths_of(package), ElementsAre("packages/ui", "packages/ui/src/index", "/abs/x"));
  EXPECT_EQ(location_file(package), "packages/ui/src/index.ts");
}

TEST(ScanWorkspaceWithLanguage, DirectRootIsScannedOnce) {
  testkit::TempDir dir;
  // A marker at the root itself, plus two more below it.
  make_files(dir, {"Cargo.toml", "crates/a/Cargo.toml", "crates/b/Cargo.toml"});
  Fakes fakes;
  ScanResult result = fakes.factory().scan_workspace_with_language(dir.path(), Language::Rust, ScanConfig{});
  ASSERT_TRUE(result.ok());
  // With a marker at the root, the root is scanned once and the crates below get no scans of their
  // own.
  EXPECT_THAT(fakes[Language::Rust].calls(), ElementsAre(dir.path().native()));
  // Blocks from a root-level scan keep their paths unprefixed.
  EXPECT_EQ(result->at(0).path, "");
}

TEST(ScanWorkspaceWithLanguage, IgnoreEntriesApplyToTheSearchForNestedRoots) {
  testkit::TempDir dir;
  make_files(dir, {"legacy/app/package.json"});
  Fakes fakes;
  ScanConfig config;
  // Ignoring "legacy" hides the only package.json, so the search finds no root.
  config.ignore_paths = std::vector<std::string>{"legacy"};
  support::log::Capture capture;
  ScanResult result = fakes.factory().scan_workspace_with_language(dir.path(), Language::JavaScript, config);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "No supported language detected in workspace: " + dir.path().native());
  // With nothing found there is no "Found" line, but the timing line is still written.
  EXPECT_THAT(with_timing_checked(capture.lines()), ElementsAre("<timing>"));

  // The same tree without the ignore entry scans, showing the entry alone made the difference.
  ASSERT_TRUE(fakes.factory().scan_workspace_with_language(dir.path(), Language::JavaScript, ScanConfig{}).ok());
}

TEST(ScanWorkspaceWithLanguage, ScannerErrorsComeBackUnchangedAfterTheTimingLine) {
  testkit::TempDir dir;
  make_files(dir, {"a/package.json", "b/package.json", "c/package.json"});
  Fakes fakes;
  fakes[Language::JavaScript].answer([](const fs::path& root) -> ScanResult {
    // Only the root whose last component is "b" fails; a and c get the standard tree.
    if (root.filename() == "b") return support::Error{"b is broken"};
    return FakeScanner::standard_tree(root);
  });
  support::log::Capture capture;
  ScanResult result = fakes.factory().scan_workspace_with_language(dir.path(), Language::JavaScript, ScanConfig{});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "b is broken");
  // Roots are scanned in sorted order and the scan stops at the first error: a and b are called, c
  // never is.
  EXPECT_EQ(fakes[Language::JavaScript].calls().size(), 2u);  // c is not scanned
  // The timing line is written even when the scan ends in an error.
  EXPECT_EQ(with_timing_checked(capture.lines()).back(), "<timing>");
}

TEST(ScanWorkspaceWithLanguage, LinkLoopsEndAndLinksOutOfTheRootArePassedOver) {
  testkit::TempDir dir;
  make_files(dir, {"ws/a/readme.md", "ws/b/package.json", "elsewhere/package.json"});
  const fs::path root = dir.path() / "ws";
  // ws/a/loop leads back to ws itself, a cycle for a search that follows links.
  fs::create_directory_symlink(root, root / "a" / "loop");
  // ws/c-out leads to a directory outside the root that holds a package.json.
  fs::create_directory_symlink(dir.path() / "elsewhere", root / "c-out");
  Fakes fakes;
  ScanResult result = fakes.factory().scan_workspace_with_language(root, Language::JavaScript, ScanConfig{});
  ASSERT_TRUE(result.ok());
  // The search ends despite the cycle, and the package.json reached through c-out is not scanned.
  EXPECT_THAT(fakes[Language::JavaScript].calls(), ElementsAre((root / "b").native()));

  testkit::TempDir bare;
  bare.mkdir("x/y");
  // A relative link from x/y to two levels up lands on the temporary root, another cycle; with no
  // Python marker anywhere, the scan must end and fail.
  fs::create_directory_symlink("../..", bare.path() / "x" / "y" / "up");
  ScanResult none = fakes.factory().scan_workspace_with_language(bare.path(), Language::Python, ScanConfig{});
  EXPECT_FALSE(none.ok());
}

TEST(RelativizeBlock, RewritesLocationsUnderTheBaseOnly) {
  struct Case {
    const char* base;
    const char* file;
    const char* expected;
  };
  // Under base "/srv": a file below it loses the prefix; files elsewhere, or under "/srvx", which
  // merely shares its characters, stay as they are; so does a relative path with backslashes. An
  // empty base leaves "./src/a.ts" as it is but turns backslashes into slashes. Base "/" strips
  // only the leading slash.
  const Case cases[] = {
      {"/srv", "/srv/ws/lib/a.py", "ws/lib/a.py"},
      {"/srv", "/other/lib/a.py", "/other/lib/a.py"},
      {"/srv", "/srvx/a.py", "/srvx/a.py"},
      {"/srv", "lib\\a.py", "lib\\a.py"},
      {"", "./src/a.ts", "./src/a.ts"},
      {"", "lib\\a.py", "lib/a.py"},
      {"/", "/srv/a.py", "srv/a.py"},
  };
  for (const Case& c : cases) {
    BuildingBlock parent = BuildingBlock::with_path("p", "/srv/p", BuildingBlockKind::Package, Language::Python);
    BuildingBlock child("c", BuildingBlockKind::Module, Language::Python);
    child.dependencies.push_back(
        DependencyReference::with_location(DependencyReference::external("x", "x"), SourceLocation{c.file, 7, "s"}));
    // A second dependency without a location, which the rewrite must pass over.
    child.dependencies.push_back(DependencyReference::external("y", "y"));
    parent.children.push_back(child);
    // The first PathRewrite member is left empty, and the parent's path stays "/srv/p", so only
    // locations change.
    rewrite_paths(std::span(&parent, 1), PathRewrite{{}, relative_below(c.base)});
    EXPECT_EQ(parent.children[0].dependencies[0].location->file, c.expected) << c.base << " " << c.file;
    // Only the file changes; the line number is kept.
    EXPECT_EQ(parent.children[0].dependencies[0].location->line, 7u);
    EXPECT_EQ(parent.path, "/srv/p");
  }
}

TEST(DefaultScannerTable, RustScannerSitsAtItsEntry) {
  testkit::TempDir dir;
  dir.write("Cargo.toml", "[package]\nname = \"app\"\n");
  dir.write("src/lib.rs", "mod net;\n");
  dir.write("src/net.rs", "use crate::lib::X;\n");
  // An empty go.mod makes Go detected, but the real Go scanner fails on it, so its skip warning
  // carries a real message.
  make_files(dir, {"go.mod"});
  support::log::Capture capture;
  // A default-constructed factory uses the real scanners.
  ScanResult result = ScannerFactory().scan_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(result.ok()) << result.error().message;
  ASSERT_EQ(result->size(), 1u);
  EXPECT_EQ(result->front().name, "app");  // Rust alone, unwrapped
  EXPECT_EQ(result->front().language, Language::Rust);
  // The real Rust scanner's package holds two children for this crate.
  EXPECT_EQ(result->front().children.size(), 2u);
  EXPECT_THAT(capture.lines(), ::testing::Contains(" WARN Skipping Go in mixed-language scan of " +
                                                   dir.path().native() + ": Could not extract module path from " +
                                                   (dir.path() / "go.mod").native()));
}

TEST(DefaultScannerTable, RealScannersSitAtTheirLanguagesEntries) {
  testkit::TempDir dir;
  dir.write("ws/package.json", R"({"name": "web"})");
  dir.write("ws/src/index.ts", "import { util } from './util';\n");
  dir.write("ws/src/util.ts", "export const util = 1;\n");
  dir.write("ws/backend/composer.json", R"({"name": "acme/backend", "autoload": {"psr-4": {"App\\": "src/"}}})");
  dir.write("ws/backend/src/Kernel.php", "<?php\nnamespace App;\nuse App\\Models\\Post;\nclass Kernel {}\n");
  dir.write("ws/backend/src/Models/Post.php", "<?php\nnamespace App\\Models;\nclass Post {}\n");

  ScanResult result = ScannerFactory().scan_workspace(dir.path() / "ws", ScanConfig{});
  ASSERT_TRUE(result.ok()) << result.error().message;
  ASSERT_EQ(result->size(), 2u);
  EXPECT_EQ((*result)[0].name, "javascript");
  ASSERT_FALSE((*result)[0].children.empty());
  EXPECT_EQ((*result)[0].children[0].language, Language::JavaScript);
  EXPECT_EQ((*result)[1].name, "php");
  ASSERT_EQ((*result)[1].children.size(), 1u);
  const BuildingBlock& backend = (*result)[1].children[0];
  EXPECT_EQ(backend.name, "backend");
  ASSERT_FALSE(backend.children.empty());
  EXPECT_EQ(backend.children[0].language, Language::Php);
  // Every path in the nested PHP tree, the workspace block's own included, starts with its
  // directory.
  for (const std::string& path : paths_of(backend)) EXPECT_THAT(path, StartsWith("backend")) << path;
}

TEST(DefaultScannerTable, GoAndDartScannersSitAtTheirEntries) {
  testkit::TempDir dir;
  // Go at the root, Dart only under app/.
  dir.write("ws/go.mod", "module example.com/svc\n");
  dir.write("ws/cmd/main.go", "package main\n\nimport \"example.com/svc/internal\"\n");
  dir.write("ws/app/pubspec.yaml", "name: app\n");
  dir.write("ws/app/lib/a.dart", "import 'b.dart';\n");

  ScanResult result = ScannerFactory().scan_workspace(dir.path() / "ws", ScanConfig{});
  ASSERT_TRUE(result.ok()) << result.error().message;
  ASSERT_EQ(result->size(), 2u);
  EXPECT_EQ((*result)[0].name, "go");
  ASSERT_EQ((*result)[0].children.size(), 1u);
  // The Go package's block is named "svc" here.
  EXPECT_EQ((*result)[0].children[0].name, "svc");
  EXPECT_EQ((*result)[0].children[0].language, Language::Go);
  EXPECT_EQ((*result)[1].name, "dart");
  ASSERT_EQ((*result)[1].children.size(), 1u);
  EXPECT_EQ((*result)[1].children[0].name, "app");
  EXPECT_EQ((*result)[1].children[0].language, Language::Dart);
}

TEST(DefaultScannerTable, CSharpScannerSitsAtItsEntry) {
  testkit::TempDir dir;
  // A solution at the root lists one project.
  dir.write("ws/Shop.sln",
            "Project(\"{FAE04EC0-301F-11D3-BF4B-00C04F79EFBC}\") = \"App\", \"App\\App.csproj\", \"{1}\"\n");
  dir.write("ws/App/App.csproj", "<Project Sdk=\"Microsoft.NET.Sdk\" />\n");
  dir.write("ws/App/Program.cs", "namespace App;\nclass Program {}\n");

  ScanResult result = ScannerFactory().scan_workspace(dir.path() / "ws", ScanConfig{});
  ASSERT_TRUE(result.ok()) << result.error().message;
  // C# is the only language, so its block comes back unwrapped.
  ASSERT_EQ(result->size(), 1u);
  EXPECT_EQ((*result)[0].name, "App");
  EXPECT_EQ((*result)[0].language, Language::CSharp);
  ASSERT_EQ((*result)[0].children.size(), 1u);
  EXPECT_EQ((*result)[0].children[0].name, "App");
}

// A repository's C# projects are one workspace wherever its solutions lie:
// entries of a solution in a subfolder lead out of that folder, and
// projects in no solution reference the others.
TEST(DefaultScannerTable, CSharpProjectsBelowTheRootAreOneWorkspace) {
  testkit::TempDir dir;
  dir.write("ws/src/Lib.sln",
            "Project(\"{FAE04EC0-301F-11D3-BF4B-00C04F79EFBC}\") = \"Lib\", \"Lib\\Lib.csproj\", \"{1}\"\n"
            "Project(\"{FAE04EC0-301F-11D3-BF4B-00C04F79EFBC}\") = \"T\", \"..\\tests\\T\\T.csproj\", \"{2}\"\n");
  dir.write("ws/src/Lib/Lib.csproj", "<Project Sdk=\"Microsoft.NET.Sdk\" />\n");
  dir.write("ws/src/Lib/L.cs", "namespace Lib;\n");
  dir.write("ws/tests/T/T.csproj",
            "<Project><ItemGroup><ProjectReference Include=\"..\\..\\src\\Lib\\Lib.csproj\" /></ItemGroup></Project>\n");
  dir.write("ws/tests/T/T.cs", "using Lib;\nnamespace T;\n");
  // Gen belongs to no solution but still appears as a workspace project.
  dir.write("ws/tools/Gen/Gen.csproj", "<Project />\n");

  support::log::Capture log;
  ScanResult result = ScannerFactory().scan_workspace(dir.path() / "ws", ScanConfig{});
  ASSERT_TRUE(result.ok()) << result.error().message;
  // The three projects come back as one flat list, each named and pathed by its own directory,
  // though the solution sits in src/.
  EXPECT_THAT(testkit::names_and_paths(*result), ElementsAre("Lib@src/Lib", "T@tests/T", "Gen@tools/Gen"));
  // No warning at all, so no project was skipped or failed.
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find("WARN"), std::string::npos) << line;
  // T's project reference becomes a dependency on the package "Lib".
  ASSERT_EQ((*result)[1].dependencies.size(), 1u);
  EXPECT_EQ((*result)[1].dependencies[0].package, "Lib");
}

TEST(DefaultScannerTable, JavaAndKotlinScannersSitAtTheirEntries) {
  testkit::TempDir dir;
  dir.write("java/settings.gradle", "include ':app'\n");
  dir.write("java/app/build.gradle", "");
  dir.write("java/app/src/main/java/com/acme/Main.java", "package com.acme;\nclass Main {}\n");
  dir.write("kotlin/settings.gradle.kts", "include(\":app\")\n");
  dir.write("kotlin/app/build.gradle.kts", "");
  dir.write("kotlin/app/src/main/kotlin/shop/Main.kt", "package shop\n\nfun main() {}\n");

  struct Case {
    Language language;
    const char* workspace;
    const char* file;
  };
  for (const Case& c : {Case{Language::Java, "java", "app/src/main/java/com/acme/Main"},
                        Case{Language::Kotlin, "kotlin", "app/src/main/kotlin/shop/Main"}}) {
    const ScanResult result =
        default_scanner_table()[static_cast<std::size_t>(c.language)]->scan_workspace(dir.path() / c.workspace, {});
    ASSERT_TRUE(result.ok()) << result.error().message;
    ASSERT_EQ(result->size(), 1u) << c.workspace;
    EXPECT_EQ((*result)[0].name, "app");
    EXPECT_EQ((*result)[0].language, c.language);
    // Paths are file paths without their extension.
    EXPECT_THAT(paths_of((*result)[0]), Contains(c.file)) << c.workspace;
  }
}

// One JVM build holds its Java and Kotlin sources once: the Kotlin scan at
// the root takes the Java modules of its build, and the Java scan keeps only
// a build of its own below the root.
TEST(ScanWorkspace, AKotlinBuildAtTheRootHoldsItsJavaModules) {
  testkit::TempDir dir;
  // The root settings script includes app and lib/legacy, and lib/legacy holds only Java sources.
  dir.write("settings.gradle.kts", "include(\":app\", \":lib:legacy\")\n");
  dir.write("app/build.gradle.kts", "");
  dir.write("app/src/main/kotlin/shop/App.kt", "package shop\n\nimport old.Legacy\n");
  dir.write("lib/legacy/build.gradle.kts", "");
  dir.write("lib/legacy/src/main/java/old/Legacy.java", "package old;\n\npublic class Legacy {}\n");
  dir.write("tools/sample/settings.gradle", "include ':tool'\n");
  dir.write("tools/sample/tool/build.gradle", "");
  dir.write("tools/sample/tool/src/main/java/tool/Tool.java", "package tool;\n\nclass Tool {}\n");
  // Lines are captured so the scan writes no log output; they are not checked.
  support::log::Capture quiet;
  const ScanResult result = ScannerFactory().scan_workspace(dir.path(), {});
  ASSERT_TRUE(result.ok()) << result.error().message;
  // Each top-level block is rendered as its name followed by its children's paths, so the whole
  // shape is compared in one assertion.
  std::vector<std::string> wrappers;
  for (const BuildingBlock& wrapper : *result) {
    std::string children;
    for (const BuildingBlock& child : wrapper.children) children += " " + child.path;
    wrappers.push_back(wrapper.name + ":" + children);
  }
  // One Kotlin build holding the Java module; tools/sample has a settings
  // script of its own that the root does not include: a separate build.
  EXPECT_THAT(wrappers, ElementsAre("app: app/shop", "lib/legacy: lib/legacy/old"));
  // The block holding the Java sources is marked Kotlin, the language of the build that took it
  // in.
  EXPECT_EQ((*result)[1].language, core::Language::Kotlin);
  EXPECT_THAT(paths_of((*result)[1]), Contains("lib/legacy/src/main/java/old/Legacy"));
}

}  // namespace
}  // namespace quillbarrow::scanner::factory
