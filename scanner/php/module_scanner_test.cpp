/*
 * Tests for the PHP module scanner. They check how class names resolve against a ClassIndex, how
 * nested module trees merge and count lines, and how scanning a workspace turns composer.json
 * autoload mappings and PHP sources into a tree of BuildingBlocks with dependency references. Each
 * test builds a workspace, either a checked-in fixture or a TempDir written file by file, scans
 * it, and renders the result as one string. That string is an indented outline, a list of "package
 * module_path" lines, or a list of references followed by circles, so one comparison states a
 * whole tree. Blocks are reached by their chain of names through find, and log::Capture objects
 * collect the WARN and INFO lines logged while a scan runs.
 */
#include "scanner/php/module_scanner.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/validation/circles.h"
#include "scanner/line_count.h"
#include "scanner/syntax.h"
#include "support/log.h"
#include "testkit/golden.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::php::module_scanner {
namespace {

using core::BuildingBlock;
using core::DependencyReference;
using testkit::TempDir;
using ::testing::ElementsAre;

// One line per block, indented by depth: name, path and line count ("-" when
// absent). Compact enough to state a whole module tree in a test.
void outline_into(const BuildingBlock& block, int depth, std::string& out) {
  // The "{:{}}" spec pads the empty string to a width of depth * 2, so depth 0 adds no spaces and
  // depth 2 adds four. An absent line count prints as "-", which is how the outlines tell a block
  // with no count from one that counts 0.
  out += fmt::format("{:{}}{} [{}] {}\n", "", depth * 2, block.name, block.path,
                     block.loc ? std::to_string(*block.loc) : "-");
  // Recursion is pre-order, so each parent comes before its children and children keep their
  // stored order; the expected outlines therefore also state the order the scanner sorts children
  // in.
  for (const BuildingBlock& child : block.children) outline_into(child, depth + 1, out);
}

std::string outline(const ScanResult& scanned) {
  // A failed scan becomes a single "error: " line with no trailing newline, so error cases compare
  // as plain strings too.
  if (!scanned) return "error: " + scanned.error().message;
  std::string out;
  // Each top-level block, usually the single package, starts at depth 0.
  for (const BuildingBlock& block : scanned.value()) outline_into(block, 0, out);
  return out;
}

// The doubled braces are literal braces in fmt, so psr4_members is spliced into an otherwise fixed
// manifest named acme/blog. The outlines expect that package as "blog". An empty argument gives an
// empty "psr-4" object, which the manifest-error test uses.
std::string composer(std::string_view psr4_members) {
  return fmt::format(R"({{"name": "acme/blog", "autoload": {{"psr-4": {{{}}}}}}})", psr4_members);
}

// With no uses the file has five lines, two of them blank, and the outlines count it as 3. Each
// use line adds one, for example 4 for one use and 6 for three, so blank lines are never counted.
std::string php_file(std::string_view namespace_name, std::string_view uses = "") {
  return fmt::format("<?php\nnamespace {};\n\n{}\nclass C {{}}\n", namespace_name, uses);
}

// The block reached from `blocks` through the given names.
const BuildingBlock* find(const std::vector<BuildingBlock>& blocks, std::vector<std::string_view> names) {
  // level tracks the children list to search next; each name is looked up only among the children
  // of the block matched for the previous name.
  const std::vector<BuildingBlock>* level = &blocks;
  const BuildingBlock* found = nullptr;
  for (std::string_view name : names) {
    found = nullptr;
    for (const BuildingBlock& block : *level) {
      if (block.name == name) {
        found = &block;
        break;
      }
    }
    // Any name with no matching block returns nullptr. An empty names list also returns nullptr,
    // because found is never set.
    if (found == nullptr) return nullptr;
    level = &found->children;
  }
  return found;
}

std::vector<std::string> module_paths(const BuildingBlock& block) {
  std::vector<std::string> out;
  for (const DependencyReference& reference : block.dependencies) {
    out.push_back(reference.package + " " + reference.module_path.value_or("<none>"));
  }
  return out;
}

// --- resolution -------------------------------------------------------------

struct ResolveCase {
  // Used both as the class name passed in and as the failure message for its case.
  std::string_view name;
  // Selects how the name is looked up: as a class's file, as a name a use line imports (a file or
  // a directory), or as a namespace's directory only.
  Target target;
  // When true, a name with no file still yields a reference, with package "unknown" and the name's
  // segments joined by "::".
  bool include_external;
  std::string_view expected;  // "package module_path", or "" for nothing
};

// Composer's order: the classmap, then each prefix the name lies under,
// longest first, and each of its directories in order, until one holds the
// class's file; a `use` line may name a namespace's directory instead.
TEST(ResolveClassName, FindsTheFileComposerLoads) {
  // prefixes maps a namespace prefix to its directories in order, files and directories map
  // workspace paths to module paths, and classmap maps a full class name to a module path. "Gone"
  // maps to a directory that has no entries here, and "App\\Models\\User" sits in the classmap
  // under a module different from the one its PSR-4 file has, which shows which lookup wins.
  const ClassIndex index = {
      .prefixes = {{"App", {"src"}}, {"App\\Web", {"web", "src/Web"}}, {"", {"fallback"}}, {"Gone", {"gone"}}},
      .files = {{"src/Models/User.php", "src::Models::User"},
                {"src/Web/Kernel.php", "src::Web::Kernel"},
                {"web/Page.php", "web::Page"},
                {"fallback/Free.php", "fallback::Free"},
                {"lib/Legacy.php", "lib::Legacy"}},
      .directories = {{"src", "src"}, {"src/Models", "src::Models"}, {"web", "web"}, {"src/Web", "src::Web"}},
      .classmap = {{"Old\\Legacy", "lib::Legacy"}, {"App\\Models\\User", "lib::Legacy"}}};
  // Example: "App\\Web\\Kernel" matches both App and App\\Web, and the longer prefix is tried
  // first. web/Kernel.php is not in files but src/Web/Kernel.php is, giving src::Web::Kernel.
  // "App\\Models" is no class file, yet it resolves as an imported name or as a namespace through
  // the directories entry for src/Models. "App\\Web" as an imported name takes web, the first of
  // its two directories.
  const ResolveCase cases[] = {
      {"App\\Web\\Kernel", Target::Class, false, "blog src::Web::Kernel"},  // the second directory holds it
      {"App\\Web\\Page", Target::Class, false, "blog web::Page"},
      {"App\\Models\\Post", Target::Class, false, ""},  // no file: not the workspace's
      {"App\\Models\\Post", Target::Class, true, "unknown App::Models::Post"},
      {"Gone\\X", Target::Class, true, "unknown Gone::X"},
      {"Free", Target::Class, false, "blog fallback::Free"},  // the empty prefix
      {"Old\\Legacy", Target::Class, false, "blog lib::Legacy"},
      {"App\\Models\\User", Target::Class, false, "blog lib::Legacy"},  // the classmap comes first
      {"App\\Models", Target::Class, false, ""},
      {"App\\Models", Target::ImportedName, false, "blog src::Models"},
      {"App\\Web", Target::ImportedName, false, "blog web"},
      {"App\\Web\\Kernel", Target::ImportedName, false, "blog src::Web::Kernel"},
      {"App\\Web\\Kernel", Target::Namespace, false, ""},
      {"App\\Models", Target::Namespace, false, "blog src::Models"},
      {"app\\Models\\User", Target::Class, false, ""},  // prefixes and paths are case-sensitive
      {"\\\\", Target::Class, true, ""},
  };
  // Every case runs even if one fails, and streaming c.name into each expectation identifies the
  // failing row.
  for (const ResolveCase& c : cases) {
    // "blog" is the package that resolved references carry; unresolved external ones carry
    // "unknown" instead.
    auto reference = resolve_class_name(c.name, c.target, "blog", index, c.include_external);
    const std::string actual =
        reference ? reference->package + " " + reference->module_path.value_or("<none>") : std::string();
    EXPECT_EQ(actual, c.expected) << c.name;
    if (reference) {
      // A reference resolved here never names an item within its module; only the package and
      // module path are set.
      EXPECT_EQ(reference->item, "");
    }
  }
}

// --- counting and merging -----------------------------------------------------

TEST(MergeNestedModules, MergesByNameRecursivelyAndAddsLineCounts) {
  // Every test block gets the path "p/" plus its name, so the outline shows which block survived a
  // merge.
  auto module = [](std::string name, std::optional<std::uint64_t> loc, std::vector<BuildingBlock> children = {}) {
    BuildingBlock block = BuildingBlock::with_path(name, "p/" + name, core::BuildingBlockKind::Module,
                                                   core::Language::Php);
    block.loc = loc;
    block.children = std::move(children);
    return block;
  };
  std::vector<BuildingBlock> blocks;
  // The starting tree is php with one child Old holding 3 lines, and php itself has no count.
  blocks.push_back(module("php", std::nullopt, {module("Old", 3)}));
  // Merging matches blocks by name at each level. Old adds 2 to its 3, giving 5, and App, which is
  // new, is appended after it. php's two absent counts come out as 0 in the outline below.
  merge_nested_modules(blocks, module("php", std::nullopt, {module("App", 5), module("Old", 2)}));
  // A block whose name matches no top-level block is appended as a new top-level block.
  merge_nested_modules(blocks, module("js", 1));
  std::string out;
  for (const BuildingBlock& block : blocks) outline_into(block, 0, out);
  EXPECT_EQ(out,
            "php [p/php] 0\n"
            "  Old [p/Old] 5\n"
            "  App [p/App] 5\n"
            "js [p/js] 1\n");
  // The recursive count adds php's own 0 to Old's 5 and App's 5, giving 10.
  EXPECT_EQ(scanner::calculate_module_loc_recursive(blocks[0]), 10u);
}


// --- whole workspaces -------------------------------------------------------------

ScanResult scan_fixture(std::string_view name, const ScanConfig& config = {}) {
  // Fixture workspaces live under scanner/php/testdata, reached through testkit::source_path so
  // the test does not depend on the working directory.
  return PhpScanner().scan_workspace(testkit::source_path(fmt::format("scanner/php/testdata/{}", name)), config);
}

TEST(PhpScanner, ScansTheBlogExampleAndResolvesItsImports) {
  // The package block has an empty path because paths are relative to the workspace root. Each
  // directory sums its children: Models 8 plus Web 17 gives src 25, and src 25 plus tests 11 gives
  // the root's 36.
  const ScanResult scanned = scan_fixture("blog");
  EXPECT_EQ(outline(scanned),
            "blog [] 36\n"
            "  src [src] 25\n"
            "    Models [src/Models] 8\n"
            "      User [src/Models/User.php] 8\n"
            "    Web [src/Web] 17\n"
            "      Controller [src/Web/Controller] 17\n"
            "        UserController [src/Web/Controller/UserController.php] 17\n"
            "  tests [tests] 11\n"
            "    UserTest [tests/UserTest.php] 11\n");
  // Both User imports resolve to the same module, and BaseController, which has no file in the
  // workspace, adds nothing while external names are off.
  const BuildingBlock* controller = find(*scanned, {"blog", "src", "Web", "Controller", "UserController"});
  ASSERT_NE(controller, nullptr);
  // BaseController has no file: no class of the workspace.
  EXPECT_THAT(module_paths(*controller), ElementsAre("blog src::Models::User", "blog src::Models::User"));
  EXPECT_EQ(controller->dependencies[1].location,
            (core::SourceLocation{"src/Web/Controller/UserController.php", 6, "use \\App\\Models\\User as Author;"}));
  // The module path of an import names the blocks below the package.
  EXPECT_NE(find(*scanned, {"blog", "src", "Models", "User"}), nullptr);

  // With include_external set, the same two resolved references come first, followed by the
  // unresolved names as "unknown" references in the order they appear.
  ScanConfig external;
  external.include_external = true;
  const ScanResult with_external = scan_fixture("blog", external);
  controller = find(*with_external, {"blog", "src", "Web", "Controller", "UserController"});
  ASSERT_NE(controller, nullptr);
  EXPECT_THAT(module_paths(*controller),
              ElementsAre("blog src::Models::User", "blog src::Models::User",
                          "unknown App::Web::Controller::BaseController", "unknown Psr::Log::LoggerInterface"));
}

TEST(PhpScanner, BlogExampleScansToTheSameDocumentEveryRun) {
  // The helper receives a callable rather than a result, together with the golden JSON path, and
  // it returns the blocks scanned.
  const std::vector<BuildingBlock> blocks =
      testkit::expect_stable_golden_scan([] { return scan_fixture("blog"); }, "scanner/php/testdata/blog.scan.json");
  ASSERT_EQ(blocks.size(), 1u);

  // The root is used as given; a relative one stores the same paths.
  const ScanResult relative = PhpScanner().scan_workspace(
      std::filesystem::relative(testkit::source_path("scanner/php/testdata/blog")), {});
  ASSERT_TRUE(relative);
  EXPECT_EQ(core::Workspace{*relative}.to_json_pretty(), core::Workspace{blocks}.to_json_pretty());
}

TEST(PhpScanner, OverlappingMappingsCountEveryFileOnce) {
  // The overlap fixture maps directories that overlap, and each file still appears once: 5 plus 9
  // gives the root's 14, not more.
  const ScanResult scanned = scan_fixture("overlap");
  EXPECT_EQ(outline(scanned),
            "shop [] 14\n"
            "  src [src] 14\n"
            "    Legacy [src/Legacy] 5\n"
            "      OldCart [src/Legacy/OldCart.php] 5\n"
            "    Web [src/Web] 9\n"
            "      CartPage [src/Web/CartPage.php] 9\n");
  const BuildingBlock* page = find(*scanned, {"shop", "src", "Web", "CartPage"});
  ASSERT_NE(page, nullptr);
  EXPECT_THAT(module_paths(*page), ElementsAre("shop src::Legacy::OldCart"));
}


// Scans a TempDir's root through the free function rather than through a PhpScanner object.
ScanResult scan(const TempDir& dir, const ScanConfig& config = {}) { return scan_php_workspace(dir.path(), config); }

TEST(ScanPhpWorkspace, DeeperMappedDirectoriesHangBelowContainersAndWrappers) {
  TempDir dir;
  // Each prefix maps a directory at a different depth: App maps three levels down in lib/php/App,
  // and Web maps src/App, a directory whose name matches a different prefix.
  dir.write("composer.json", composer(R"("App\\": "lib/php/App/", "Lib\\": "src/Lib/", "Web\\": "src/App/")"));
  dir.write("lib/php/App/Models/User.php", php_file("App\\Models"));
  dir.write("src/App/Kernel.php", php_file("Web", "use App\\Models\\User;\nuse Lib\\Str;\nuse Web\\X\\Y;"));
  dir.write("src/Lib/Str.php", php_file("Lib"));
  const ScanResult scanned = scan(dir);
  EXPECT_EQ(outline(scanned),
            "blog [] 12\n"
            "  lib [lib] 3\n"
            "    php [lib/php] -\n"
            "      App [lib/php/App] 3\n"
            "        Models [lib/php/App/Models] 3\n"
            "          User [lib/php/App/Models/User.php] 3\n"
            "  src [src] 9\n"
            "    App [src/App] 6\n"
            "      Kernel [src/App/Kernel.php] 6\n"
            "    Lib [src/Lib] 3\n"
            "      Str [src/Lib/Str.php] 3\n");
  const BuildingBlock* kernel = find(*scanned, {"blog", "src", "App", "Kernel"});
  ASSERT_NE(kernel, nullptr);
  // Web\\X\\Y has no file: it is no class of the workspace.
  EXPECT_THAT(module_paths(*kernel), ElementsAre("blog lib::php::App::Models::User", "blog src::Lib::Str"));
}

// A file becomes a module only if its extension is .php in any case (Foo.PHP counts). Hidden files
// and the .git and node_modules folders are skipped, and so are the other extensions here.
TEST(ScanPhpWorkspace, OnlyPhpFilesOutsideExcludedDirectoriesBecomeModules) {
  TempDir dir;
  dir.write("composer.json", composer(R"("App\\": "src/", "Ven\\": "vendor/acme/src/", "Empty\\": "empty/")"));
  dir.write("src/Foo.PHP", php_file("App"));
  for (const char* skipped : {"src/Foo.php.bak", "src/Foo.phtml", "src/README.md", "src/.hidden.php",
                              "src/.git/G.php", "src/node_modules/N.php", "src/Assets/x.js", "empty/notes.txt"}) {
    dir.write(skipped, php_file("App"));
  }
  // Below a mapped directory, a source root, folders named like build
  // output or copies of dependencies are source.
  dir.write("src/build/B.php", php_file("App"));
  dir.write("src/Vendor/V.php", php_file("App"));
  // A file holding only whitespace still becomes a module, counted as 0.
  dir.write("src/Blank/Only.php", "\n  \n");
  dir.write("vendor/acme/src/Pkg.php", php_file("Ven"));
  const ScanResult scanned = scan(dir);
  // A mapped directory with no PHP file (empty) stays as a node with "-". Children sort by byte
  // order, so Vendor comes before build. Totals: src is 0+3+3+3=9, and adding vendor's 3 gives the
  // root's 12.
  EXPECT_EQ(outline(scanned),
            "blog [] 12\n"
            "  empty [empty] -\n"
            "  src [src] 9\n"
            "    Blank [src/Blank] 0\n"
            "      Only [src/Blank/Only.php] 0\n"
            "    Foo [src/Foo.PHP] 3\n"
            "    Vendor [src/Vendor] 3\n"
            "      V [src/Vendor/V.php] 3\n"
            "    build [src/build] 3\n"
            "      B [src/build/B.php] 3\n"
            "  vendor [vendor] 3\n"
            "    acme [vendor/acme] -\n"
            "      src [vendor/acme/src] 3\n"
            "        Pkg [vendor/acme/src/Pkg.php] 3\n");

  // ignore_paths drops what lies below vendor but keeps the mapped node vendor/acme/src itself,
  // now with no children.
  ScanConfig ignoring;
  ignoring.ignore_paths = std::vector<std::string>{"vendor"};
  const ScanResult ignored = scan(dir, ignoring);
  const BuildingBlock* vendored = find(*ignored, {"blog", "vendor", "acme", "src"});
  ASSERT_NE(vendored, nullptr);
  EXPECT_TRUE(vendored->children.empty());
}

TEST(ScanPhpWorkspace, MappingBelowAnExcludedDirectoryOfAnotherMappingKeepsItsOwnModule) {
  TempDir dir;
  // Gen maps a directory inside node_modules, which the App mapping skips; the outline shows Gen
  // kept as its own module under a node_modules wrapper with no count.
  dir.write("composer.json", composer(R"("App\\": "src/", "Gen\\": "src/node_modules/Gen/")"));
  dir.write("src/A.php", php_file("App"));
  dir.write("src/node_modules/Gen/G.php", php_file("Gen"));
  EXPECT_EQ(outline(scan(dir)),
            "blog [] 6\n"
            "  src [src] 6\n"
            "    A [src/A.php] 3\n"
            "    node_modules [src/node_modules] -\n"
            "      Gen [src/node_modules/Gen] 3\n"
            "        G [src/node_modules/Gen/G.php] 3\n");
}

// The workspace root is ws, and Shared maps ../shared, which lies outside it.
TEST(ScanPhpWorkspace, MappedDirectoryOutsideTheRootIsSkippedWithAWarning) {
  TempDir dir;
  dir.write("shared/S.php", php_file("Shared"));
  dir.write("ws/composer.json", composer(R"("App\\": "src/", "Shared\\": "../shared/")"));
  dir.write("ws/src/A.php", php_file("App", "use Shared\\S;"));
  // Lines logged while capture is alive are read back through capture.lines().
  support::log::Capture capture;
  const ScanResult scanned = scan_php_workspace(dir.path() / "ws", {});
  // A has 4 lines, 3 plus its use line, and the skipped mapping adds no module.
  EXPECT_EQ(outline(scanned),
            "blog [] 4\n"
            "  src [src] 4\n"
            "    A [src/A.php] 4\n");
  // The warning prints the mapped path joined to the root as written, with ".." left in place.
  EXPECT_THAT(capture.lines(), ElementsAre(fmt::format(" WARN Skipping {}/ws/../shared/ outside the workspace root",
                                                       dir.path().native())));
  // With the shared directory skipped and external names off, the use of Shared\\S yields no
  // reference.
  EXPECT_TRUE(find(*scanned, {"blog", "src", "A"})->dependencies.empty());
}

TEST(ScanPhpWorkspace, FilesWithoutNamespaceReadFullyQualifiedNamesAndUnreadableTextGivesNone) {
  TempDir dir;
  dir.write("composer.json", composer(R"("App\\": "src/")"));
  // A file with no namespace line reads every use as fully qualified. The use-function line binds
  // to the file declaring label, and Other\\Thing, which has no file, adds nothing.
  dir.write("src/Plain.php",
            "<?php\nuse App\\Models\\User;\nuse function App\\Support\\label;\nuse Other\\Thing;\nclass Plain {}\n");
  // This file's text is not valid UTF-8, and the outline below shows no module for it.
  dir.write("src/Latin1.php", "<?php\n// caf\xe9\n");
  // A file whose name is not valid UTF-8 is still scanned and its import resolved; the outline
  // lists it under the name unknown.
  dir.write("src/\xff.php", php_file("App", "use App\\Models\\User;"));
  dir.write("src/Models/User.php", php_file("App\\Models"));
  dir.write("src/Support/label.php", "<?php\nnamespace App\\Support;\nfunction label() {}\n");
  const ScanResult scanned = scan(dir);
  // Plain counts 5 lines: the opening tag, three uses and the class. The sum 3+5+3+4 gives 15.
  EXPECT_EQ(outline(scanned),
            "blog [] 15\n"
            "  src [src] 15\n"
            "    Models [src/Models] 3\n"
            "      User [src/Models/User.php] 3\n"
            "    Plain [src/Plain.php] 5\n"
            "    Support [src/Support] 3\n"
            "      label [src/Support/label.php] 3\n"
            "    unknown [src/\xef\xbf\xbd.php] 4\n");
  EXPECT_THAT(module_paths(*find(*scanned, {"blog", "src", "Plain"})),
              ElementsAre("blog src::Models::User", "blog src::Support::label"));
  EXPECT_THAT(module_paths(*find(*scanned, {"blog", "src", "unknown"})), ElementsAre("blog src::Models::User"));
}

// A class file beside the directory of its namespace is a node apart, and
// an import of the class names it so.
TEST(ScanPhpWorkspace, AClassFileBesideItsNamesakeDirectory) {
  TempDir dir;
  dir.write("composer.json", composer(R"("App\\": "src/")"));
  dir.write("src/Panel.php", php_file("App", "use App\\Panel\\Concerns\\HasId;"));
  dir.write("src/Panel/Concerns/HasId.php", php_file("App\\Panel\\Concerns"));
  dir.write("src/Panel/Page.php", php_file("App\\Panel", "use App\\Panel;\nuse App\\Panel\\Concerns;"));
  const ScanResult scanned = scan(dir);
  EXPECT_EQ(outline(scanned),
            "blog [] 12\n"
            "  src [src] 12\n"
            "    Panel [src/Panel] 8\n"
            "      Concerns [src/Panel/Concerns] 3\n"
            "        HasId [src/Panel/Concerns/HasId.php] 3\n"
            "      Page [src/Panel/Page.php] 5\n"
            "    Panel.php [src/Panel.php] 4\n");
  EXPECT_THAT(module_paths(*find(*scanned, {"blog", "src", "Panel.php"})),
              ElementsAre("blog src::Panel::Concerns::HasId"));
  EXPECT_THAT(module_paths(*find(*scanned, {"blog", "src", "Panel", "Page"})),
              ElementsAre("blog src::Panel.php", "blog src::Panel::Concerns"));
}

TEST(ScanPhpWorkspace, RootAndNonStringMappingsGiveNoModulesButStillResolve) {
  TempDir dir;
  // The members map the root (""), a prefix with no trailing separator, a number and a list of
  // objects; the outline shows that none of them yields a module, so the package has no children
  // and no count.
  dir.write("composer.json", composer(R"("Root\\": "", "App": "gone/", "Lib\\": 5, "Etc\\": [{}])"));
  dir.write("src/A.php", php_file("App"));
  dir.write("B.php", php_file("Root"));
  const ScanResult scanned = scan(dir);
  EXPECT_EQ(outline(scanned), "blog [] -\n");
}

// A prefix mapped to a list of directories: each is a module, and an import
// resolves where the autoloader finds the class's file (the longest prefix
// first, its directories in order); a class with no file is none, and a
// file's import of itself too.
TEST(ScanPhpWorkspace, APrefixMappedToSeveralDirectoriesResolvesWhereTheClassIs) {
  TempDir dir;
  dir.write("composer.json",
            composer(R"("Acme\\Support\\": ["lib/Macroable/", "lib/Collections", "lib/Conditionable/"],
                        "Acme\\": "src/")"));
  dir.write("lib/Macroable/Traits/Macroable.php", php_file("Acme\\Support\\Traits"));
  dir.write("lib/Collections/Arr.php", php_file("Acme\\Support"));
  dir.write("lib/Conditionable/Traits/Conditionable.php", php_file("Acme\\Support\\Traits"));
  dir.write("src/Support/Arr.php", php_file("Acme\\Support"));
  dir.write("src/Support/Str.php", php_file("Acme\\Support"));
  // Traced through the expected list: Conditionable is found in the third lib directory, Arr in
  // the second before src/Support, and Str only under src. Missing has no file and adds nothing.
  // The namespace import resolves to the first directory, lib/Macroable, and the file's import of
  // its own class is dropped.
  dir.write("src/Http/Kernel.php", php_file("Acme\\Http",
                                            "use Acme\\Support\\Traits\\Conditionable;\n"
                                            "use Acme\\Support\\Arr;\n"
                                            "use Acme\\Support\\Str;\n"
                                            "use Acme\\Support\\Missing;\n"
                                            "use Acme\\Support;\n"
                                            "use Acme\\Http\\Kernel;\n"));
  const ScanResult scanned = scan(dir);
  EXPECT_EQ(outline(scanned),
            "blog [] 24\n"
            "  lib [lib] 9\n"
            "    Collections [lib/Collections] 3\n"
            "      Arr [lib/Collections/Arr.php] 3\n"
            "    Conditionable [lib/Conditionable] 3\n"
            "      Traits [lib/Conditionable/Traits] 3\n"
            "        Conditionable [lib/Conditionable/Traits/Conditionable.php] 3\n"
            "    Macroable [lib/Macroable] 3\n"
            "      Traits [lib/Macroable/Traits] 3\n"
            "        Macroable [lib/Macroable/Traits/Macroable.php] 3\n"
            "  src [src] 15\n"
            "    Http [src/Http] 9\n"
            "      Kernel [src/Http/Kernel.php] 9\n"
            "    Support [src/Support] 6\n"
            "      Arr [src/Support/Arr.php] 3\n"
            "      Str [src/Support/Str.php] 3\n");
  // find is only dereferenced below once the scan is known to have succeeded.
  ASSERT_TRUE(scanned);
  EXPECT_THAT(module_paths(*find(*scanned, {"blog", "src", "Http", "Kernel"})),
              ElementsAre("blog lib::Conditionable::Traits::Conditionable", "blog lib::Collections::Arr",
                          "blog src::Support::Str", "blog lib::Macroable"));
}

TEST(ScanPhpWorkspace, SymbolicLinkLoopsEnd) {
  TempDir dir;
  dir.write("composer.json", composer(R"("App\\": "src/")"));
  dir.write("src/Deep/A.php", php_file("App"));
  // up points back at src, forming a loop inside the root; out points at the directory holding the
  // TempDir, which is outside the root.
  std::filesystem::create_directory_symlink("..", dir.path() / "src/Deep/up");
  std::filesystem::create_directory_symlink(dir.path().parent_path(), dir.path() / "src/out");
  support::log::Capture log;
  // A appears once, so the loop through up is not followed again. Only the link leaving the root
  // is reported, with one WARN line.
  EXPECT_EQ(outline(scan(dir)),
            "blog [] 3\n"
            "  src [src] 3\n"
            "    Deep [src/Deep] 3\n"
            "      A [src/Deep/A.php] 3\n");
  EXPECT_THAT(log.lines(), ::testing::ElementsAre(" WARN Skipping " + (dir.path() / "src/out").string() +
                                                  " outside the workspace root"));
}

TEST(ScanPhpWorkspace, PackageFilterKeepsOnlyListedPackages) {
  TempDir dir;
  dir.write("composer.json", composer(R"("App\\": "src/")"));
  dir.write("src/A.php", php_file("App"));
  ScanConfig config;
  // The filter compares names exactly: "Blog" does not match the package blog, so nothing is kept
  // and the outline is empty.
  config.package_filter = std::vector<std::string>{"Blog", "other"};
  EXPECT_EQ(outline(scan(dir, config)), "");
  config.package_filter = std::vector<std::string>{"blog"};
  EXPECT_EQ(outline(scan(dir, config)), "blog [] 3\n  src [src] 3\n    A [src/A.php] 3\n");
}

// A mapped directory that cannot be listed ends the scan; one below it is
// left out with a WARN line. Running as root reads everything, so each scan
// runs in a child that gives up its privileges first.
TEST(ScanPhpWorkspaceDeathTest, UnreadableListingsFailAtTheTopAndAreLeftOutBelow) {
  namespace stdfs = std::filesystem;
  TempDir dir;
  dir.write("composer.json", composer(R"("App\\": "src/", "Lib\\": "lib/")"));
  dir.write("src/A.php", php_file("App"));
  dir.write("src/Locked/B.php", php_file("App"));
  dir.write("lib/C.php", php_file("Lib"));
  // Others may pass through the root but not list it, so the unprivileged child reaches the mapped
  // directories only by their known names.
  stdfs::permissions(dir.path(), stdfs::perms::owner_all | stdfs::perms::others_exec);
  // Listable by nobody but root.
  const auto unlistable = stdfs::perms::owner_exec | stdfs::perms::group_exec | stdfs::perms::others_exec;
  // Locked lies below the mapped src, so only that subtree should be lost.
  stdfs::permissions(dir.path() / "src/Locked", unlistable);

  // The threadsafe style runs each death-test child by re-executing the test binary instead of
  // only forking the current process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child prints the outline between angle brackets and each captured log line followed by "|"
  // to stderr, which EXPECT_EXIT then matches as a regular expression, hence the escaped brackets,
  // parentheses and bar. The child must end with exit code 0 for the expectation to hold.
  const auto scan_unprivileged = [&] {
    testkit::as_nobody([&] {
      support::log::Capture log;
      std::cerr << "<" << outline(scan(dir)) << ">";
      for (const std::string& line : log.lines()) std::cerr << line << "|";
    });
    testkit::end_child(dir, 0);
  };
  // The locked subtree is left out with a WARN line, so src counts only A's 3, and the root's 6 is
  // lib's 3 plus src's 3.
  EXPECT_EXIT(scan_unprivileged(), ::testing::ExitedWithCode(0),
              "<blog \\[\\] 6\n"
              "  lib \\[lib\\] 3\n    C \\[lib/C.php\\] 3\n"
              "  src \\[src\\] 3\n    A \\[src/A.php\\] 3\n>"
              " WARN Skipping /[^ ]*/src/Locked: Permission denied \\(os error 13\\)\\|");

  // Now a mapped directory itself cannot be listed, and the whole scan returns an error instead of
  // a partial tree.
  stdfs::permissions(dir.path() / "lib", unlistable);
  EXPECT_EXIT(scan_unprivileged(), ::testing::ExitedWithCode(0), "<error: Permission denied \\(os error 13\\)>");

  // Restores full owner permissions so the temporary tree can be listed and walked again after the
  // test.
  for (const char* locked : {"src/Locked", "lib"}) stdfs::permissions(dir.path() / locked, stdfs::perms::owner_all);
}

TEST(ScanPhpWorkspace, ManifestErrorsEndTheScan) {
  TempDir dir;
  // composer.lock alone is not enough; the error names the composer.json path the scanner looked
  // for.
  dir.write("composer.lock", "{}");
  EXPECT_EQ(outline(scan(dir)), fmt::format("error: composer.json not found at {}/composer.json", dir.path().native()));
  // A manifest with an empty psr-4 object ends the scan with its own error.
  dir.write("composer.json", composer(""));
  EXPECT_EQ(outline(scan(dir)), "error: No PSR-4 autoload mappings found in composer.json");
}

// --- the class names PHP binds, as Composer loads them -----------------------

// Every reference of the package's files: "file: module_path @line", with
// " (test)" for test code; the packages' circles after them.
std::string references_and_circles(const ScanResult& scanned) {
  // A failed scan is rendered the same way outline renders one, so the cases below can expect
  // errors as text.
  if (!scanned) return "error: " + scanned.error().message;
  std::string out;
  // std::function lets the lambda call itself for the children, since a lambda cannot name itself
  // directly.
  std::function<void(const BuildingBlock&)> visit = [&](const BuildingBlock& block) {
    for (const DependencyReference& r : block.dependencies) {
      out += fmt::format("{}: {}{} @{}{}\n", block.path, r.package == "shop" ? "" : r.package + " ",
                         r.module_path.value_or("-"), r.location ? r.location->line : 0, r.test_only ? " (test)" : "");
    }
    for (const BuildingBlock& child : block.children) visit(child);
  };
  for (const BuildingBlock& block : *scanned) visit(block);
  // Circles are computed over the whole scanned workspace, after all references are listed, and
  // each is shown with the library's display function.
  const auto circles = core::validation::circles::find_circular_deps(core::Workspace{*scanned});
  for (const auto& circle : circles.circles) {
    out += "circle: " + core::validation::circles::display(circle) + "\n";
  }
  return out;
}

struct PackageCase {
  // Names the case in failure messages.
  std::string_view what;
  // Spliced after "name" in the manifest, so each case chooses its own autoload and autoload-dev
  // sections.
  std::string_view autoload;  // members of the manifest beside "name"
  // Pairs of a workspace-relative path and the file's full source.
  std::vector<std::pair<std::string_view, std::string_view>> files;
  std::string_view expected;
  bool include_external = false;
  // Compared with every captured line joined with "\n", so an empty value means nothing may be
  // logged.
  std::string_view log = {};  // the lines logged, each ending in "\n"
};

TEST(ScanPhpWorkspace, EveryClassNamePhpBindsIsAReferenceToTheFileComposerLoads) {
  constexpr std::string_view kSrc = R"("autoload": {"psr-4": {"App\\": "src/"}})";
  // The expected strings show how names bind. Names are relative to the file's namespace unless a
  // use line imports them, and an imported trait is referenced once, at the use line. Group uses
  // expand to one reference per name. Classmap projects resolve by the namespace each file
  // declares, and an unlisted file adds nothing. Functions bind to the namespace's declaration
  // before the global one. A loop between two files is reported as a circle between their modules,
  // and the functions case also shows a circle between the files themselves.
  const PackageCase cases[] = {
      {"a trait used in a class body, written relative to the namespace",
       kSrc,
       {{"src/Panel.php", "<?php\nnamespace App;\n\nclass Panel\n{\n    use Concerns\\HasRoutes;\n}\n"},
        {"src/Concerns/HasRoutes.php",
         "<?php\nnamespace App\\Concerns;\nuse App\\Panel;\ntrait HasRoutes { public function p(): Panel {} }\n"}},
       "src/Concerns/HasRoutes.php: src::Panel @3\n"
       "src/Panel.php: src::Concerns::HasRoutes @6\n"
       "circle: shop::src::Concerns → shop::src::Panel → shop::src::Concerns\n"},
      {"a trait used in a class body that a use line imports: that line is its one reference",
       kSrc,
       {{"src/Panel.php", "<?php\nnamespace App;\nuse App\\Concerns\\HasRoutes;\nclass Panel\n{\n    use HasRoutes;\n}\n"},
        {"src/Concerns/HasRoutes.php",
         "<?php\nnamespace App\\Concerns;\ntrait HasRoutes { public function p(): \\App\\Panel {} }\n"}},
       "src/Concerns/HasRoutes.php: src::Panel @3\n"
       "src/Panel.php: src::Concerns::HasRoutes @3\n"
       "circle: shop::src::Concerns → shop::src::Panel → shop::src::Concerns\n"},
      {"fully qualified and namespace-relative names",
       kSrc,
       {{"src/A.php", "<?php\nnamespace App;\nclass A {\n  public function f() { return new Sub\\B(); }\n}\n"},
        {"src/Sub/B.php", "<?php\nnamespace App\\Sub;\nclass B {\n  public function f() { return \\App\\A::class; }\n}\n"}},
       "src/A.php: src::Sub::B @4\n"
       "src/Sub/B.php: src::A @4\n"
       "circle: shop::src::A → shop::src::Sub → shop::src::A\n"},
      {"unqualified names of one namespace",
       kSrc,
       {{"src/X.php", "<?php\nnamespace App;\nclass X { public function f(Y $y): void {} }\n"},
        {"src/Y.php", "<?php\nnamespace App;\nclass Y extends X {}\n"}},
       "src/X.php: src::Y @3\n"
       "src/Y.php: src::X @3\n"
       "circle: shop::src::X → shop::src::Y → shop::src::X\n"},
      {"grouped uses in three shapes",
       kSrc,
       {{"src/G.php", "<?php\nnamespace App;\nuse App\\Sub\\{B, C};\nuse App\\{Sub\\B as B2, D};\nuse App\\Sub\\{C as C4};\n"},
        {"src/Sub/B.php", "<?php\nnamespace App\\Sub;\nclass B {}\n"},
        {"src/Sub/C.php", "<?php\nnamespace App\\Sub;\nclass C {}\n"},
        {"src/D.php", "<?php\nnamespace App;\nclass D {}\n"}},
       "src/G.php: src::Sub::B @3\n"
       "src/G.php: src::Sub::C @3\n"
       "src/G.php: src::Sub::B @4\n"
       "src/G.php: src::D @4\n"
       "src/G.php: src::Sub::C @5\n"},
      {"a class of another package under a mapped prefix is external",
       R"("autoload": {"psr-4": {"League\\": "src/", "League\\Flysystem\\": "flysystem/"}})",
       {{"flysystem/Ftp/FtpAdapter.php",
         "<?php\nnamespace League\\Flysystem\\Ftp;\nuse League\\MimeTypeDetection\\FinfoMimeTypeDetector;\n"
         "use League\\Flysystem\\Config;\nclass FtpAdapter {}\n"},
        {"src/Flysystem/Config.php", "<?php\nnamespace League\\Flysystem;\nclass Config {}\n"}},
       "flysystem/Ftp/FtpAdapter.php: unknown League::MimeTypeDetection::FinfoMimeTypeDetector @3\n"
       "flysystem/Ftp/FtpAdapter.php: src::Flysystem::Config @4\n",
       true},
      {"test code of autoload-dev, a prefix shared with autoload",
       R"("autoload": {"psr-4": {"App\\": "src/"}}, "autoload-dev": {"psr-4": {"App\\": "tests/"}})",
       {{"src/Service.php", "<?php\nnamespace App;\nclass Service {}\n"},
        {"tests/Fixtures/Query.php", "<?php\nnamespace App\\Fixtures;\nclass Query {}\n"},
        {"tests/PaginatorTest.php",
         "<?php\nnamespace App;\nuse App\\Fixtures\\Query;\nclass PaginatorTest { function f(Service $s) {} }\n"}},
       "tests/PaginatorTest.php: tests::Fixtures::Query @3 (test)\n"
       "tests/PaginatorTest.php: src::Service @4 (test)\n"},
      {"a classmap-only project: each class by the namespace it declares",
       R"("autoload": {"classmap": ["src/", "legacy/Old.php"]}, "autoload-dev": {"classmap": ["tests/_files"]})",
       {{"src/Framework/TestCase.php",
         "<?php\nnamespace PHPUnit\\Framework;\nclass TestCase { function r(): \\PHPUnit\\Runner\\Result {} }\n"},
        {"src/Runner/Result.php",
         "<?php\nnamespace PHPUnit\\Runner;\nuse PHPUnit\\Framework\\TestCase;\n"
         "final class Result { function f(): \\Util\\Helper {} }\n"},
        {"src/Util/helpers.php", "<?php\nnamespace Util;\nclass Helper {}\ninterface Shown {}\n"},
        {"legacy/Old.php", "<?php\nclass Old {}\n"},
        {"legacy/Unlisted.php", "<?php\nclass Unlisted {}\n"},
        {"tests/_files/Stub.php",
         "<?php\nclass Stub extends PHPUnit\\Framework\\TestCase implements Util\\Shown {\n"
         "  function f(): Old { return new Unlisted(); }\n}\n"}},
       "src/Framework/TestCase.php: src::Runner::Result @3\n"
       "src/Runner/Result.php: src::Framework::TestCase @3\n"
       "src/Runner/Result.php: src::Util::helpers @4\n"
       "tests/_files/Stub.php: src::Framework::TestCase @2 (test)\n"
       "tests/_files/Stub.php: src::Util::helpers @2 (test)\n"
       "tests/_files/Stub.php: legacy::Old @3 (test)\n"
       "circle: shop::src::Framework → shop::src::Runner → shop::src::Framework\n"},
      {"a function of a Composer files file imported with use function closes a loop",
       R"("autoload": {"psr-4": {"Cake\\": "src/"}, "files": ["src/Core/functions.php"]})",
       {{"src/Core/functions.php",
         "<?php\nnamespace Cake\\Core;\nfunction triggerWarning(string $m): void { Configure::read('x'); }\n"},
        {"src/Core/Configure.php", "<?php\nnamespace Cake\\Core;\nuse Cake\\Cache\\Cache;\nclass Configure {}\n"},
        {"src/Cache/Cache.php",
         "<?php\nnamespace Cake\\Cache;\nuse function Cake\\Core\\triggerWarning;\n"
         "class Cache { function f() { triggerWarning('x'); } }\n"}},
       "src/Cache/Cache.php: src::Core::functions @3\n"
       "src/Core/Configure.php: src::Cache::Cache @3\n"
       "src/Core/functions.php: src::Core::Configure @3\n"
       "circle: shop::src::Cache → shop::src::Core → shop::src::Cache\n"
       "circle: shop::src::Cache::Cache → shop::src::Core::functions → shop::src::Core::Configure → "
       "shop::src::Cache::Cache\n"},
      {"functions and constants bind to the file declaring them, the namespace's before the global one",
       R"("autoload": {"psr-4": {"App\\": "src/"}, "files": ["helpers.php"]},
          "autoload-dev": {"files": ["tests/bootstrap.php"]})",
       {{"helpers.php", "<?php\nfunction app() {}\nfunction config() {}\n"},
        {"tests/bootstrap.php", "<?php\nfunction app() {}\nfunction fixture() { app(); return config(); }\n"},
        {"src/functions.php", "<?php\nnamespace App;\nfunction local() {}\nfunction app() {}\n"},
        {"src/Util/str.php", "<?php\nnamespace App\\Util;\nfunction slug() {}\nconst SEP = '-';\n"},
        {"src/Util/fmt.php", "<?php\nnamespace App\\Util;\nif (true) { function money() {} }\n"},
        {"src/Page.php",
         "<?php\nnamespace App;\nuse function App\\Util\\slug as s;\nuse const App\\Util\\SEP;\n"
         "use function Vendor\\Lib\\go;\nuse function App\\Util\\missing;\n"
         "class Page { function f() { app(); config(); local(); Util\\money(); \\App\\Util\\slug(); strlen('x'); "
         "\\Other\\x(); } }\n"}},
       "src/Page.php: src::Util::str @3\n"
       "src/Page.php: src::Util::str @4\n"
       "src/Page.php: unknown Vendor::Lib @5\n"
       "src/Page.php: src::functions @7\n"
       "src/Page.php: helpers @7\n"
       "src/Page.php: src::functions @7\n"
       "src/Page.php: src::Util::fmt @7\n"
       "src/Page.php: unknown Other @7\n"
       "tests/bootstrap.php: helpers @3 (test)\n",
       true,
       " INFO 2 PHP function and constant imports name no function or constant a file of the workspace declares\n"},
  };
  // Each case gets a fresh TempDir, so no files leak from one case into another.
  for (const PackageCase& c : cases) {
    TempDir dir;
    // Every case's package is acme/shop, which references_and_circles shows without a package
    // prefix.
    dir.write("composer.json", fmt::format(R"({{"name": "acme/shop", {}}})", c.autoload));
    for (const auto& [path, source] : c.files) dir.write(std::string(path), std::string(source));
    ScanConfig config;
    config.include_external = c.include_external;
    // Created before the scan so every line the scan logs is captured.
    support::log::Capture capture;
    EXPECT_EQ(references_and_circles(scan(dir, config)), c.expected) << c.what;
    std::string logged;
    // Rejoined with "\n" endings so the log can be compared as one string with the case's expected
    // lines.
    for (const std::string& line : capture.lines()) logged += line + "\n";
    EXPECT_EQ(logged, c.log) << c.what;
  }
}

}  // namespace
}  // namespace quillbarrow::scanner::php::module_scanner
