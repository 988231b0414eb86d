/*
 * Tests the import resolver. A parameterized table sends each specifier through parse_import_path
 * or parse_import_with_item against one fixed context and a package tree shared by the suite, and
 * compares package, module path and item. Each case is then run again with IndexProbes attached,
 * to show that remembered answers match. Separate tests check IndexProbes against
 * resolve_to_index_if_directory on a tree with links, odd segments and case variants, with and
 * without handed-over listings, and test the path helpers on their own.
 */
#include "scanner/javascript/import_resolver.h"

#include <gtest/gtest.h>

#include "scanner/block_names.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::javascript::module_scanner {
namespace {

using core::DependencyReference;

// One table row: module_path is nullopt for an external package, and expected_item is the item the
// returned reference must carry.
struct ResolveCase {
  std::string_view specifier;
  std::optional<std::string_view> item;  // parse_import_with_item when set
  std::string_view package;
  std::optional<std::string_view> module_path;
  std::string_view expected_item;
};

class ResolverTable : public ::testing::TestWithParam<ResolveCase> {
 protected:
  // Built once before all cases and only read by them: an index script under src/components, an
  // index component under lib/stores, a plain module lib/util, and src/notes, a directory without
  // an index, so "../notes" stays unchanged.
  static void SetUpTestSuite() {
    dir_ = new testkit::TempDir();
    dir_->write("src/components/index.ts", "");
    dir_->write("lib/stores/index.svelte", "");
    dir_->write("lib/util.ts", "");
    dir_->write("src/notes/README.md", "");  // a directory without index file
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static testkit::TempDir* dir_;
};
testkit::TempDir* ResolverTable::dir_ = nullptr;

TEST_P(ResolverTable, Resolves) {
  const ResolveCase& c = GetParam();
  const NameSet packages = {"web", "ui", "@scope/pkg"};
  // Only declared packages keep a subpath as item: "lodash/fp" gets "fp", while undeclared
  // "lodash-es/fp" gets "default" unless an item is passed.
  const NameSet declared = {"lodash", "react", "@other/lib"};
  ScanContext context;
  // The importing file sits in src/routes, so "./helpers" gives src::routes::helpers and
  // "../lib/util.js" climbs to src, giving src::lib::util with ".js" stripped.
  context.current_module = "web::src::routes::page";
  context.package_name = "web";
  context.package_names = &packages;
  context.declared_names = &declared;
  context.package_dir = dir_->path();

  const DependencyReference got = c.item ? parse_import_with_item(c.specifier, *c.item, context)
                                         : parse_import_path(c.specifier, context);
  const DependencyReference want(
      std::string(c.package),
      c.module_path ? std::optional<std::string>(std::string(*c.module_path)) : std::nullopt,
      std::string(c.expected_item));
  EXPECT_EQ(got.package, want.package) << c.specifier;
  EXPECT_EQ(got.module_path, want.module_path) << c.specifier;
  EXPECT_EQ(got.item, want.item) << c.specifier;
  // Neither entry point sets a location; the scanner attaches it later.
  EXPECT_FALSE(got.location.has_value());

  // The same answers when the package's index probes are remembered (asked
  // twice: the second answer comes from memory).
  IndexProbes probes(dir_->path());
  context.index_probes = &probes;
  // The first round fills this thread's remembered answers and the second is served from them;
  // only the module path is compared, because index probing affects nothing else.
  for (int round = 0; round < 2; ++round) {
    const DependencyReference cached = c.item ? parse_import_with_item(c.specifier, *c.item, context)
                                              : parse_import_path(c.specifier, context);
    EXPECT_EQ(cached.module_path, want.module_path) << c.specifier;
  }
}

constexpr std::nullopt_t none = std::nullopt;

// From src::routes, "../../../../x" stops at the package directory and gives "x". "@/../up" keeps
// ".." as a segment. A workspace subpath with an extension, such as "ui/button/Primary.tsx", stays
// verbatim, slashes included. "UI" is not the workspace package "ui", so it resolves as external.
INSTANTIATE_TEST_SUITE_P(
    Specifiers, ResolverTable,
    ::testing::Values(
        // relative, with extension stripping, ".." and the index probe
        ResolveCase{"../lib/util.js", "a", "web", "src::lib::util", "a"},
        ResolveCase{"./helpers", none, "web", "src::routes::helpers", "helpers"},
        ResolveCase{"../components", none, "web", "src::components::index", "index"},
        ResolveCase{"../notes", none, "web", "src::notes", "notes"},
        ResolveCase{"../../../../x", none, "web", "x", "x"},
        // aliases
        ResolveCase{"$lib", none, "web", "lib::index", "default"},
        ResolveCase{"$lib", "x", "web", "lib::index", "x"},
        ResolveCase{"$lib/util", none, "web", "lib::util", "util"},
        ResolveCase{"$lib/stores", "count", "web", "lib::stores::index", "count"},
        ResolveCase{"~/components/Nav.vue", none, "web", "components::Nav", "Nav"},
        ResolveCase{"@/lib/util.ts", "f", "web", "lib::util", "f"},
        ResolveCase{"@/../up", none, "web", "..::up", "up"},
        // workspace packages
        ResolveCase{"ui/button", "Button", "ui", "button", "Button"},
        ResolveCase{"ui/button/Primary.tsx", none, "ui", "button/Primary.tsx", "button/Primary.tsx"},
        ResolveCase{"ui", none, "ui", "index", "default"},
        ResolveCase{"@scope/pkg/x", "default", "@scope/pkg", "x", "default"},
        ResolveCase{"@scope/pkg/x/y", none, "@scope/pkg", "x/y", "x/y"},
        ResolveCase{"@scope/pkg", none, "@scope/pkg", "index", "default"},
        // external
        ResolveCase{"@other/lib/x", "default", "@other/lib", none, "default"},
        ResolveCase{"@other/lib/x", none, "@other/lib", none, "x"},
        ResolveCase{"@other", none, "@other", none, "default"},
        ResolveCase{"lodash/fp", none, "lodash", none, "fp"},
        ResolveCase{"lodash-es/fp", none, "lodash-es", none, "default"},
        ResolveCase{"lodash-es/fp", "map", "lodash-es", none, "map"},
        ResolveCase{"react", "useState", "react", none, "useState"},
        ResolveCase{"node:path", none, "node:path", none, "default"},
        ResolveCase{"UI", none, "UI", none, "default"},
        ResolveCase{"", none, "", none, "default"}));

// The remembered probes look names up in listings of their parent
// directories; whatever they find must be what the disk says.
TEST(IndexProbes, AnswerAsTheDiskDoes) {
  testkit::TempDir dir;
  dir.make_tree({"src/comp/index.ts", "src/comp/inner/index.vue", "src/Upper/index.js", "src/plain/README.md",
                 "src/fileidx/index.ts/", "src/a:b/index.ts", "src/file.ts", "lib/index.svelte"});
  // src/link reaches comp only through a directory link, and src/broken points nowhere, so both
  // probes must follow links as the disk does.
  std::filesystem::create_directory_symlink("comp", dir.path() / "src/link");
  std::filesystem::create_directory_symlink("../../elsewhere", dir.path() / "src/broken");
  // The paths include case variants, empty, "." and ".." segments, a leading "::", and an embedded
  // NUL byte.
  const std::vector<std::string> paths = {
      "src::comp", "src::comp::inner", "src::Upper", "src::upper", "src::UPPER", "src::link", "src::broken",
      "src::plain", "src::fileidx", "src::a:b", "src::file", "src::missing::deeper::x", "missing::x", "src",
      "lib", "", "src::::comp", "src::.::comp", "src::..::src::comp", "::src::comp", "src::comp::.",
      std::string("src::comp\0x", 12)};
  std::vector<bool> on_disk;
  for (const std::string& path : paths) {
    // resolve_to_index_if_directory appends "::index" only when it finds an index, so a changed
    // path means the disk holds one.
    on_disk.push_back(resolve_to_index_if_directory(path, dir.path()) != path);
  }
  EXPECT_EQ(on_disk[0], true);  // the fixture is what it seems
  // A false answer for src::upper shows the disk separates case, so the case-folded listings must
  // still defer to the disk here.
  EXPECT_EQ(on_disk[3], false);

  // Probes that list directories themselves, and probes that were handed the
  // listings of a scan's walk first.
  for (const bool walked : {false, true}) {
    IndexProbes probes(dir.path());
    if (walked) {
      // "" is the package directory itself, and src/link is listed through the link.
      for (const char* listed : {"", "src", "src/comp", "src/fileidx", "src/link", "src/plain", "lib"}) {
        std::vector<std::string> names;
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path() / listed)) {
          names.push_back(entry.path().filename().string());
          // is_regular_file follows links, which matches what remember_listing expects of `files`.
          if (entry.is_regular_file()) files.push_back(names.back());
        }
        // The views point into `files`, which lives until the end of this iteration.
        probes.remember_listing(listed, std::move(names), std::vector<std::string_view>(files.begin(), files.end()));
      }
    }
    for (int round = 0; round < 2; ++round) {
      for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(probes.has_index(paths[i]), on_disk[i]) << paths[i] << (walked ? " (walked)" : "");
      }
    }
  }
}

// A listing handed over is trusted: the directory it lacks is not probed.
TEST(IndexProbes, TrustAListingHandedOver) {
  testkit::TempDir dir;
  dir.make_tree({"src/comp/index.ts"});
  IndexProbes probes(dir.path());
  // This listing of src lacks "comp", so the probe answers false without asking the disk, although
  // src/comp/index.ts exists.
  probes.remember_listing("src", {"other"});
  EXPECT_FALSE(probes.has_index("src::comp"));
  EXPECT_FALSE(probes.has_index("src::comp::inner"));  // below a directory known to be absent
  IndexProbes fresh(dir.path());
  // Listings compare lower-cased, so "SRC" counts as a match for "src", and the disk then confirms
  // the index.
  fresh.remember_listing("", {"SRC"});  // a name that differs in case only is looked at
  EXPECT_TRUE(fresh.has_index("src::comp"));
}

TEST(NormalizeRelativePath, CountsFromTheFilesDirectory) {
  EXPECT_EQ(normalize_relative_path("./a", "web::App"), "a");
  // The file is at the package root, so ".." cannot climb and the result is "a".
  EXPECT_EQ(normalize_relative_path("../a", "web::App"), "a");
  EXPECT_EQ(normalize_relative_path("./b/./c.svelte", "web::src::x::y"), "src::x::b::c");
  // The empty segment is skipped, and two climbs from src/x reach the package directory, which
  // yields "".
  EXPECT_EQ(normalize_relative_path("..//..", "web::src::x::y"), "");
}

TEST(ResolveToIndex, NeedsAPackageDirectory) {
  // Without a package directory nothing is probed and the path is returned as given.
  EXPECT_EQ(resolve_to_index_if_directory("src::components", std::nullopt), "src::components");
}

TEST(StripJsExtensions, RemovesOneSuffix) {
  // Only one suffix is removed ("a.ts.js" keeps ".ts"), matching is case-sensitive ("a.TS" stays),
  // a bare ".ts" leaves "", and ".d.css" is not a listed suffix.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a.svelte.ts", "a"}, {"a.svelte.js", "a"}, {"a.svelte", "a"}, {"a.vue", "a"},   {"a.tsx", "a"},
      {"a.jsx", "a"},       {"a.mts", "a"},       {"a.mjs", "a"},    {"a.ts", "a"},    {"a.js", "a"},
      {"a.d.ts", "a"},      {"a.d.mts", "a"},     {"a.d.cts", "a"},  {"a.cts", "a"},   {"a.cjs", "a"},
      {"a.ts.js", "a.ts"},  {"a.TS", "a.TS"},     {".ts", ""},       {"a.css", "a.css"}, {"a.d.css", "a.d.css"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(strip_js_extensions(in), out) << in;
}

}  // namespace
}  // namespace quillbarrow::scanner::javascript::module_scanner
