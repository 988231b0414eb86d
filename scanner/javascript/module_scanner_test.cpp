/*
 * Tests the JavaScript module scanner: the line counter with the scanner's comment rules, the two
 * file-kind tests, the workspace path rewrite, and whole workspace scans over real temporary
 * directories. The ModuleTree fixture writes files under a temp directory, runs
 * scan_workspace_modules with that directory as root, and compares a flat text outline of the
 * resulting blocks. Since the outline keeps child order, each expectation also checks the sorted,
 * repeatable order of the tree. Log captures check which paths were reported as skipped.
 */
#include "scanner/javascript/module_scanner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scanner/line_count.h"
#include "scanner/path_rewrite.h"
#include "support/log.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::javascript::module_scanner {
namespace {

namespace stdfs = std::filesystem;
using core::BuildingBlock;
using core::BuildingBlockKind;
using core::Language;
using ::testing::ElementsAre;

// One line per block, indented by depth: kind, name, path, loc.
void outline(const BuildingBlock& block, int depth, std::vector<std::string>& out) {
  // The kind's integer value picks its name here, so this table must list the kinds in the enum's
  // order.
  static const char* kinds[] = {"Workspace", "Package", "Module", "Directory", "Class", "File"};
  // Two spaces per depth, then kind, name, path and loc, with "-" when loc is unset; a root
  // package with an empty path yields a double space, as in "Package ws  1".
  out.push_back(std::string(static_cast<std::size_t>(depth) * 2, ' ') + kinds[static_cast<int>(block.kind)] + " " +
                block.name + " " + block.path + " " + (block.loc ? std::to_string(*block.loc) : "-"));
  // Pre-order, children in stored order, so a reordered tree fails the comparison.
  for (const BuildingBlock& child : block.children) outline(child, depth + 1, out);
}
std::vector<std::string> outline(const std::vector<BuildingBlock>& blocks) {
  std::vector<std::string> out;
  for (const BuildingBlock& block : blocks) outline(block, 0, out);
  return out;
}

// A Package block pathed below the workspace root; the scan fills its children and line count.
BuildingBlock package(std::string name, std::string path) {
  return BuildingBlock::with_path(std::move(name), std::move(path), BuildingBlockKind::Package, Language::JavaScript);
}

const BuildingBlock* find(const BuildingBlock& block, std::string_view path) {
  // Package blocks never match, since their path is the package directory, so a lookup by that
  // path yields nullptr rather than the package.
  if (block.path == path && block.kind != BuildingBlockKind::Package) return &block;
  for (const BuildingBlock& child : block.children) {
    if (const BuildingBlock* hit = find(child, path)) return hit;
  }
  return nullptr;
}

TEST(CountCodeLines, SkipsBlankAndCommentLines) {
  EXPECT_EQ(count_code_lines("", kCommentRules), 0u);
  EXPECT_EQ(count_code_lines("// a\n\n   \n\t// b\n", kCommentRules), 0u);
  EXPECT_EQ(count_code_lines("/**\n * doc\n still in comment\n */\nconst a = 1; // note\r\nb();", kCommentRules), 3u);
  // Lines holding only a no-break space count as blank, so only "a" and "b" count.
  EXPECT_EQ(count_code_lines("a\n\u00a0\nb\n", kCommentRules), 2u);  // a no-break space is blank too
}

TEST(FileKinds, ScriptsAndConfigurationFiles) {
  for (const char* name :
       {"a.js", "a.ts", "a.jsx", "a.tsx", "a.mjs", "a.cjs", "a.mts", "a.cts", "a.vue", "a.svelte", "types.d.ts"}) {
    EXPECT_TRUE(is_javascript_file(name)) << name;
  }
  // The match is exact and on the last extension only: "a.TS" and "a.ts.bak" fail, while
  // "types.d.ts" above passes on "ts".
  for (const char* name : {"a.TS", "a.json", "ts", ".ts", "a.ts.bak", "a.d.css"}) {
    EXPECT_FALSE(is_javascript_file(name)) << name;
  }
  // Only the file name counts, and its part before the last extension must end with ".config";
  // ".config.ts" qualifies because that part is ".config" itself.
  for (const char* name : {"vite.config.ts", "eslint.config.mjs", ".config.ts", "a/b.config.cjs", "x.config.jsx"}) {
    EXPECT_TRUE(is_config_file(name)) << name;
  }
  // "config.ts" lacks the dot before "config", and "app.config.json" has no script extension.
  for (const char* name : {"config.ts", "app.config.json", "configs.ts", "a.config", "a.configx.ts"}) {
    EXPECT_FALSE(is_config_file(name)) << name;
  }
}

// Block paths read "::" and "\\" as "/"; location files only "\\" (a file
// name may hold "::"); both go below the package's path.
TEST(PackagePathRewrite, SeparatorsAndPackagePath) {
  // Both runs check the same rewrite, with and without a prefix in front.
  for (const std::string_view package_path : {"", "apps/web"}) {
    // Traced left to right, "a::b\\c:::d" becomes "a/b/c/:d": the first two colons of ":::" make
    // one "/", and the third colon stays.
    BuildingBlock block = BuildingBlock::with_path("m", "a::b\\c:::d", BuildingBlockKind::Module, Language::JavaScript);
    // The location file keeps its "::" and only turns "\\" into "/".
    block.dependencies.push_back(core::DependencyReference::with_location(
        core::DependencyReference("web", std::string("x"), "x"), core::SourceLocation{"src\\x::y.ts", 1, "x"}));
    // Children are rewritten too, not only the top block.
    block.children.push_back(BuildingBlock::with_path("n", "e\\f", BuildingBlockKind::Module, Language::JavaScript));
    std::vector<BuildingBlock> blocks{block};
    rewrite_paths(blocks, package_path_rewrite(std::string(package_path)));
    const std::string prefix = package_path.empty() ? "" : std::string(package_path) + "/";
    EXPECT_EQ(blocks[0].path, prefix + "a/b/c/:d");
    EXPECT_EQ(blocks[0].dependencies[0].location->file, prefix + "src/x::y.ts");
    EXPECT_EQ(blocks[0].children[0].path, prefix + "e/f");
  }
}

class ModuleTree : public ::testing::Test {
 protected:
  // A failed scan fails the test with its message and yields no blocks, so the outline checks that
  // follow fail too.
  std::vector<BuildingBlock> scan(std::vector<BuildingBlock> packages, const ScanConfig& config = {}) {
    support::Result<std::vector<BuildingBlock>> result = scan_workspace_modules(std::move(packages), dir_.path(), config);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
    return result.ok() ? std::move(result).value() : std::vector<BuildingBlock>{};
  }
  testkit::TempDir dir_;
};

// The src folder of apps/web is folded away: its lib and routes directories sit straight under the
// package, and imports resolve to module paths without "src".
TEST_F(ModuleTree, FoldsSrcAndResolvesAgainstTheFoldedTree) {
  dir_.write("apps/web/src/lib/util.ts", "export const util = 1;\n");
  dir_.write("apps/web/src/routes/page.svelte",
             "<script lang=\"ts\">\n  import { util } from '../lib/util';\n  import { x } from '$lib/util';\n"
             "  import { y } from 'ui/src/button';\n</script>\n<p>{util}</p>\n");
  dir_.write("apps/web/src.ts", "import './src/lib/util';\n");
  dir_.write("packages/ui/src/button.ts", "export {};\n");
  const std::vector<BuildingBlock> packages = scan({package("web", "apps/web"), package("ui", "packages/ui")});

  // The package line count is the sum of its children: 1 + 6 + 1 = 8. The file src.ts beside the
  // folded src keeps its extension in its name.
  EXPECT_THAT(outline(packages), ElementsAre("Package web apps/web 8",                       //
                                             "  Directory lib apps/web/src/lib 1",           //
                                             "    Module util apps/web/src/lib/util.ts 1",   //
                                             "  Directory routes apps/web/src/routes 6",     //
                                             "    Module page apps/web/src/routes/page.svelte 6",
                                             "  Module src.ts apps/web/src.ts 1",            //
                                             "Package ui packages/ui 1",                     //
                                             "  Module button packages/ui/src/button.ts 1"));
  const BuildingBlock* page = find(packages[0], "apps/web/src/routes/page.svelte");
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->dependencies.size(), 3u);
  // '../lib/util' from routes/page.svelte resolves inside the package to "lib::util", and its
  // location carries the root-relative file and the line in the whole component file.
  const core::DependencyReference& relative = page->dependencies[0];
  EXPECT_EQ(relative.package, "web");
  EXPECT_EQ(relative.module_path, "lib::util");
  EXPECT_EQ(relative.item, "util");
  ASSERT_TRUE(relative.location.has_value());
  EXPECT_EQ(relative.location->file, "apps/web/src/routes/page.svelte");
  EXPECT_EQ(relative.location->line, 2u);
  // The '$lib/util' form resolves to the same module.
  EXPECT_EQ(page->dependencies[1].module_path, "lib::util");
  EXPECT_EQ(page->dependencies[2].package, "ui");
  EXPECT_EQ(page->dependencies[2].module_path, "button");  // "src/" dropped for the folded tree
  const BuildingBlock* src_file = find(packages[0], "apps/web/src.ts");
  ASSERT_NE(src_file, nullptr);
  // An import through "./src/" from a file beside the folder also loses the folded "src".
  EXPECT_EQ(src_file->dependencies.at(0).module_path, "lib::util");
}

// Top-level build output, dot-folders, vendor and config files are left out, but build and dist
// deeper down stay. The capitalised Dist is left out as well. Directories without sources get no
// block.
TEST_F(ModuleTree, EntryFilterAndExclusions) {
  dir_.write("p/buildQuery.ts", "a;\n");
  dir_.write("p/distance.js", "a;\n");
  dir_.write("p/rebuild/x.ts", "a;\n");
  dir_.write("p/Dist/x.ts", "a;\n");
  dir_.write("p/build/x.ts", "a;\n");
  dir_.write("p/coverage/x.ts", "a;\n");
  dir_.write("p/.next/x.ts", "a;\n");
  dir_.write("p/.github/x.ts", "a;\n");
  dir_.write("p/vendor/x.ts", "a;\n");           // a default-excluded directory name
  dir_.write("p/legacy/x.ts", "a;\n");           // ignored by entry
  dir_.write("p/old.ts", "a;\n");                // an ignore entry naming a file does not apply
  // Left out as a configuration file: no tsconfig lists it, so it is only counted as an omission.
  dir_.write("p/vite.config.ts", "a;\n");
  dir_.write("p/lint.cjs", "a;\n");
  dir_.write("p/types.d.ts", "a;\n");
  dir_.write("p/styles/a.css", "a {}\n");        // a directory without sources
  // No workspace pattern names p/nested, so its path is not among the scanned packages and its
  // files are walked as p's.
  dir_.write("p/nested/package.json", "{}");     // no workspace member: its files are p's
  dir_.write("p/nested/x.ts", "a;\n");
  dir_.write("p/blank.ts", "// only a comment\n\n");
  // Below the package's root, build and dist are source folders; dot-names
  // and node_modules are left out at every depth.
  dir_.write("p/lib/build/x.ts", "a;\n");
  dir_.write("p/lib/dist/x.ts", "a;\n");
  dir_.write("p/lib/.cache/x.ts", "a;\n");
  dir_.write("p/lib/.eslintrc.cjs", "a;\n");  // a dot-file stays
  dir_.write("p/lib/node_modules/x.ts", "a;\n");
  ScanConfig config;
  // "legacy" matches a directory and skips it; ignore entries are checked only when deciding on
  // directories, so "old.ts" keeps its file.
  config.ignore_paths = std::vector<std::string>{"legacy", "old.ts"};
  // 10 = blank 0 + buildQuery 1 + distance 1 + lib 3 + lint 1 + nested 1 + old 1 + rebuild 1 +
  // types 1. The comment-only blank.ts shows loc 0, not "-".
  EXPECT_THAT(outline(scan({package("p", "p")}, config)),
              ElementsAre("Package p p 10", "  Module blank p/blank.ts 0", "  Module buildQuery p/buildQuery.ts 1",
                          "  Module distance p/distance.js 1", "  Directory lib p/lib 3",
                          "    Module .eslintrc p/lib/.eslintrc.cjs 1",
                          "    Directory build p/lib/build 1", "      Module x p/lib/build/x.ts 1",
                          "    Directory dist p/lib/dist 1", "      Module x p/lib/dist/x.ts 1",
                          "  Module lint p/lint.cjs 1", "  Directory nested p/nested 1", "    Module x p/nested/x.ts 1",
                          "  Module old p/old.ts 1", "  Directory rebuild p/rebuild 1", "    Module x p/rebuild/x.ts 1",
                          "  Module types p/types.d.ts 1"));
}

// A file beside a directory of its name is a node apart; a vendor folder
// below the package's root is its source.
TEST_F(ModuleTree, AFileBesideItsNamesakeDirectoryAndVendoredSource) {
  // Both links.ts and the links directory come up from src into the package, so the file keeps its
  // extension in its name to stay apart.
  dir_.write("p/src/links.ts", "import './links/http';\n");
  dir_.write("p/src/links/http.ts", "a;\n");
  dir_.write("p/src/vendor/lib.ts", "a;\n");
  dir_.write("p/vendor/x.ts", "a;\n");
  dir_.write("p/dist/x.ts", "a;\n");
  dir_.write("p/build/x.ts", "a;\n");
  // Only src's contents remain; the top-level vendor, dist and build are left out, giving 3 lines.
  EXPECT_THAT(outline(scan({package("p", "p")})),
              ElementsAre("Package p p 3", "  Directory links p/src/links 1", "    Module http p/src/links/http.ts 1",
                          "  Module links.ts p/src/links.ts 1", "  Directory vendor p/src/vendor 1",
                          "    Module lib p/src/vendor/lib.ts 1"));
}

// Only the names below the tree's own directory are judged on the way down;
// a tree asked for below a skipped directory of the package holds nothing.
TEST_F(ModuleTree, TreeBelowASkippedDirectoryOfThePackageIsEmpty) {
  dir_.write("p/node_modules/dep/lib/a.ts", "a;\n");
  dir_.write("p/src/lib/a.ts", "a;\n");
  const stdfs::path package_dir = dir_.path() / "p";
  // node_modules/dep is itself a skipped directory of the package, so every entry below it is
  // skipped and nothing is listed. Starting from src gives one child, the lib directory.
  for (const auto& [start, modules] : {std::pair{"node_modules/dep", 0u}, std::pair{"src", 1u}}) {
    const support::Result<BuildingBlock> tree =
        build_module_tree(package_dir / start, package_dir, dir_.path(), "p", {}, NameSet{"p"}, NameSet{});
    ASSERT_TRUE(tree.ok()) << start;
    EXPECT_EQ(tree->children.size(), modules) << start;
  }
}

TEST_F(ModuleTree, RootPackageAndAWorkspaceBelowABuildDirectory) {
  // The package path is empty, so the package directory is the root itself and no prefix appears
  // in block paths or location files.
  dir_.write("builds/dist/ws/index.ts", "import './lib/a';\n");
  dir_.write("builds/dist/ws/lib/a.ts", "// nothing\n");
  support::Result<std::vector<BuildingBlock>> result =
      scan_workspace_modules({package("ws", "")}, dir_.path() / "builds/dist/ws", {});
  ASSERT_TRUE(result.ok());
  // lib/a.ts is only a comment, so both it and its directory show loc 0.
  EXPECT_THAT(outline(*result), ElementsAre("Package ws  1", "  Module index index.ts 1",
                                            "  Directory lib lib 0", "    Module a lib/a.ts 0"));
  EXPECT_EQ(result->at(0).children.at(0).dependencies.at(0).location->file, "index.ts");
}

TEST_F(ModuleTree, UnreadableAndInvalidFilesAreSkippedWithAWarning) {
  dir_.write("p/good.ts", "a;\n");
  dir_.write("p/bad.ts", "const s = '\xff\xfe';\n");
  dir_.write("p/only/bad.js", "\xc3\x28");
  support::log::Capture log;
  EXPECT_THAT(outline(scan({package("p", "p"), package("missing", "gone")})),
              ElementsAre("Package p p 1", "  Module good p/good.ts 1", "Package missing gone -"));
  const std::string reason = ": stream did not contain valid UTF-8";
  // Files are scanned in parallel, so the warnings may come in any order.
  EXPECT_THAT(log.lines(), ::testing::UnorderedElementsAre(
                               " WARN Skipping " + (dir_.path() / "p/bad.ts").string() + reason,
                               " WARN Skipping " + (dir_.path() / "p/only/bad.js").string() + reason));
}

// The link p/a/loop leads back to p, which lies on the way down, so it is not entered. b2 is
// followed and repeats y.ts under its own path. The broken link broken.ts yields no block.
TEST_F(ModuleTree, LinkLoopsEndAndTwoRunsAgree) {
  dir_.write("p/a/x.ts", "import '../b/y';\n");
  dir_.write("p/b/y.ts", "export {};\n");
  stdfs::create_directory_symlink(dir_.path() / "p", dir_.path() / "p/a/loop");
  stdfs::create_directory_symlink(dir_.path() / "p/b", dir_.path() / "p/b2");
  stdfs::create_symlink(dir_.path() / "p/missing", dir_.path() / "p/broken.ts");
  const std::vector<BuildingBlock> first = scan({package("p", "p")});
  // A link back to a directory on the way down is not entered; other links
  // to directories are followed.
  EXPECT_THAT(outline(first),
              ElementsAre("Package p p 3", "  Directory a p/a 1", "    Module x p/a/x.ts 1", "  Directory b p/b 1",
                          "    Module y p/b/y.ts 1", "  Directory b2 p/b2 1", "    Module y p/b2/y.ts 1"));
  // Parallel scanning must still give the same tree on each run.
  EXPECT_EQ(first, scan({package("p", "p")}));
}

// Links are followed only while they stay inside the workspace: one to a
// directory beside it or above it is left out with a WARN line, so nothing
// out there is scanned and the scan ends.
TEST_F(ModuleTree, LinksOutOfTheWorkspaceAreLeftOutWithAWarning) {
  // Links to a folder beside the root and to one above it are both refused with a warning, while
  // the link to ws/shared stays inside and is followed.
  dir_.write("outside/leak.ts", "a;\n");
  dir_.write("ws/p/src/a.ts", "a;\n");
  dir_.write("ws/shared/b.ts", "b;\n");
  const stdfs::path root = dir_.path() / "ws";
  stdfs::create_directory_symlink(dir_.path() / "outside", root / "p/src/beside");
  stdfs::create_directory_symlink(dir_.path(), root / "p/src/above");
  stdfs::create_directory_symlink(root / "shared", root / "p/src/shared");
  support::log::Capture log;
  const support::Result<std::vector<BuildingBlock>> result = scan_workspace_modules({package("p", "p")}, root, {});
  ASSERT_TRUE(result.ok());
  EXPECT_THAT(outline(*result), ElementsAre("Package p p 2", "  Module a p/src/a.ts 1",
                                            "  Directory shared p/src/shared 1", "    Module b p/src/shared/b.ts 1"));
  EXPECT_THAT(log.lines(), ::testing::UnorderedElementsAre(
                               " WARN Skipping " + (root / "p/src/beside").string() + " outside the workspace root",
                               " WARN Skipping " + (root / "p/src/above").string() + " outside the workspace root"));
}

TEST_F(ModuleTree, DirectoriesNestedTooDeeplyAreSkippedWithAWarning) {
  std::string deep = "p";
  // p followed by 256 "/d" levels: kept.ts lies at the deepest level that is still walked, and the
  // one "d" below it is skipped.
  for (int i = 0; i < 256; ++i) deep += "/d";
  dir_.write(deep + "/kept.ts", "a;\n");
  dir_.write(deep + "/d/lost.ts", "a;\n");
  support::log::Capture log;
  const std::vector<BuildingBlock> packages = scan({package("p", "p")});
  EXPECT_NE(find(packages.at(0), deep + "/kept.ts"), nullptr);
  EXPECT_THAT(log.lines(), ElementsAre(" WARN Skipping " + (dir_.path() / deep / "d").string() +
                                       ": nested more than 256 directories deep"));
}

// q scans fine, but p is a file, so listing it fails the whole scan with "<path>: <os message>"
// from build_package_tree.
TEST_F(ModuleTree, UnlistablePackageDirectoryFailsTheScan) {
  dir_.write("q/a.ts", "a;\n");
  dir_.write("p", "not a directory");
  const support::Result<std::vector<BuildingBlock>> result =
      scan_workspace_modules({package("q", "q"), package("p", "p")}, dir_.path(), {});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, (dir_.path() / "p").string() + ": Not a directory (os error 20)");
}

}  // namespace
}  // namespace quillbarrow::scanner::javascript::module_scanner
