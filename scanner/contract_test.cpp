#include "scanner/contract.h"

#include <gtest/gtest.h>

namespace quillbarrow::scanner {
namespace {

using core::BuildingBlock;
using core::BuildingBlockKind;
using core::Language;

TEST(ShouldExcludeDirectory, HiddenNamesAndTheFixedListInAnyCase) {
  for (const char* name : {".git", ".next", ".env", "..x", "node_modules", "Node_Modules", "NODE_MODULES", "TARGET",
                           "Build", "__PYCACHE__", "vendor", "dist", "coverage", "venv", "obj", "tmp", "temp"}) {
    EXPECT_TRUE(contract::should_exclude_directory(name)) << name;
  }
  for (const char* name : {".", "..", "", "builds", "distance", "my-vendor", "temporary", "src", "rebuild.ts",
                           // The full mapping of U+0130 adds a combining dot:
                           // "D\u0130ST" lower-cases to "di\u0307st", not "dist".
                           "D\xc4\xb0ST"}) {
    EXPECT_FALSE(contract::should_exclude_directory(name)) << name;
  }
}

struct ExcludeCase {
  const char* path;
  const char* root;
  std::optional<std::vector<std::string>> ignore;
  bool excluded;
};

TEST(ShouldExcludePath, Cases) {
  using Ignore = std::vector<std::string>;
  const ExcludeCase cases[] = {
      // A file's own name is tested like every directory name.
      {"/w/src/.eslintrc.js", "/w", std::nullopt, true},
      {"/w/src/build", "/w", std::nullopt, true},
      {"/w/src/rebuild.ts", "/w", std::nullopt, false},
      // Only the part below the root is tested when the root is a prefix.
      {"/home/u/.config/app/src/a.ts", "/home/u/.config/app", std::nullopt, false},
      {"/home/u/.config/app/src/a.ts", ".", std::nullopt, true},
      {"./src/index.ts", ".", std::nullopt, false},
      {"./node_modules/x/index.js", ".", std::nullopt, true},
      {"node_modules/x/index.js", "", std::nullopt, true},
      {"/w/build", "/w/build", std::nullopt, false},
      // Ignore entries are literal runs of names anywhere in the whole path.
      {"/w/apps/legacy/src/a.ts", "/w", Ignore{"legacy"}, true},
      {"/srv/legacy/app/src/a.ts", "/srv/legacy/app", Ignore{"legacy"}, true},
      {"/w/apps/legacy/x.ts", "/w", Ignore{"apps/legacy"}, true},
      {"/w/apps/legacy2/x.ts", "/w", Ignore{"apps/legacy"}, false},
      {"/w/legacy/apps/x.ts", "/w", Ignore{"apps/legacy"}, false},
      {"/w/legacy/a.ts", "/w", Ignore{"legacy/"}, true},
      {"/w/legacy/a.ts", "/w", Ignore{"legacy//"}, true},
      {"./legacy/a.ts", ".", Ignore{"./legacy"}, true},
      {"/legacy/a.ts", "/", Ignore{"./legacy"}, false},
      {"/legacy/a.ts", "/", Ignore{"/legacy"}, true},
      {"/w/legacy/a.ts", "/w", Ignore{"/legacy"}, false},
      {"/w/a.ts", "/w", Ignore{""}, false},
      {"/w/a.ts", "/w", Ignore{"."}, false},
      {"./a.ts", ".", Ignore{"."}, true},
      {"/w/legacy/a.ts", "/w", Ignore{"Legacy"}, false},
      {"/w/a.spec.ts", "/w", Ignore{"*.spec.ts"}, false},
      {"/w/*.spec.ts", "/w", Ignore{"*.spec.ts"}, true},
      {"/w/a.ts", "/w", Ignore{"/w/a.ts/more"}, false},
      {"/w/a.ts", "/w", Ignore{}, false},
      {"/w/b/a.ts", "/w", Ignore{"x", "b"}, true},
      // Repeated separators and inner "." pieces add no components.
      {"/w//apps/./legacy/x.ts", "/w", Ignore{"apps/legacy"}, true},
  };
  for (const ExcludeCase& c : cases) {
    EXPECT_EQ(contract::should_exclude_path(c.path, c.root, c.ignore), c.excluded)
        << c.path << " root " << c.root << " ignore " << (c.ignore ? c.ignore->size() : 0);
  }
}

// Build output and copies of dependencies stand directly in a package's
// directory; further down, a folder of such a name is source. Dot-names are
// left out at every depth: no language imports a module named so.
TEST(ShouldExcludeSourcePath, DefaultNamesAtThePackageRootOnly) {
  using Ignore = std::vector<std::string>;
  const ExcludeCase cases[] = {
      {"/w/build", "/w", std::nullopt, true},
      {"/w/Dist/a.ts", "/w", std::nullopt, true},
      {"/w/.dart_tool/x.dart", "/w", std::nullopt, true},
      {"/w/vendor/a/a.go", "/w", std::nullopt, true},
      {"/w/src/vendor/a.ts", "/w", std::nullopt, false},
      {"/w/lib/src/build/b.dart", "/w", std::nullopt, false},
      {"/w/src/pip/_internal/operations/build/__init__.py", "/w", std::nullopt, false},
      {"/w/docs/.vitepress/config.ts", "/w", std::nullopt, true},
      {"/w/src/.hidden/H.php", "/w", std::nullopt, true},
      {"/w/pkg/.cache/m.py", "/w", std::nullopt, true},
      {"/w/src/.eslintrc.js", "/w", std::nullopt, true},
      {"/w/src/./a.ts", "/w", std::nullopt, false},
      {"/w/src/../a.ts", "/w", std::nullopt, false},
      {"/w/src/a.b/c.ts", "/w", std::nullopt, false},
      {"/w/src/node_modules/x.js", "/w", std::nullopt, true},
      {"/w/a/Node_Modules/x.js", "/w", std::nullopt, true},
      {"/w/a/__pycache__/m.py", "/w", std::nullopt, true},
      {"/w/a/.git/x", "/w", std::nullopt, true},
      // Without the root as a prefix every component counts from the first.
      {"build/x", "", std::nullopt, true},
      {"a/build/x", "", std::nullopt, false},
      {"/w/src/legacy/a.ts", "/w", Ignore{"legacy"}, true},
      {"/w/src/a.ts", "/w", Ignore{"w/src"}, true},
  };
  for (const ExcludeCase& c : cases) {
    EXPECT_EQ(contract::should_exclude_source_path(c.path, c.root, c.ignore), c.excluded)
        << c.path << " root " << c.root;
  }
}

TEST(ShouldExcludePath, ComponentsThatAreNotUtf8AreSkippedButKeepNeighboursApart) {
  // The invalid component is never tested, and its neighbours count as
  // adjacent for ignore matching.
  EXPECT_FALSE(contract::should_exclude_path("/w/\xff/a.ts", "/w"));
  EXPECT_TRUE(contract::should_exclude_path("/w/apps/\xff/legacy/a.ts", "/w",
                                            std::vector<std::string>{"apps/legacy"}));
}

TEST(ApplyPackageFilter, KeepsListedNamesInOrderByteForByte) {
  auto blocks_named = [](std::initializer_list<const char*> names) {
    std::vector<BuildingBlock> blocks;
    for (const char* name : names) blocks.emplace_back(name, BuildingBlockKind::Package, Language::JavaScript);
    return blocks;
  };
  auto names_of = [](const std::vector<BuildingBlock>& blocks) {
    std::vector<std::string> names;
    for (const BuildingBlock& block : blocks) names.push_back(block.name);
    return names;
  };

  std::vector<BuildingBlock> blocks = blocks_named({"web", "Web", "api", "web-app", "web_app", "api"});
  const std::vector<std::string> filter = {"api", "web"};
  apply_package_filter(blocks, filter);
  EXPECT_EQ(names_of(blocks), (std::vector<std::string>{"web", "api", "api"}));

  blocks = blocks_named({"web", "api"});
  apply_package_filter(blocks, std::vector<std::string>{});
  EXPECT_TRUE(blocks.empty());
}

}  // namespace
}  // namespace quillbarrow::scanner
