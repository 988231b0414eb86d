/*
 * Exercises the layout helpers with table cases and small temporary trees: module names and paths,
 * code-line counting, test-file exclusion, source-directory choice, mod declaration extraction,
 * and the order in which submodule files are searched. The submodule test edits one tree between
 * its checks, so each expectation depends on the files that the earlier steps left behind.
 */
#include "scanner/rust/source_layout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scanner/line_count.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::rust::module_scanner {
namespace {

namespace stdfs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(SourceLayout, ModuleNamesAndPaths) {
  struct Case {
    std::string_view relative, name, full;
  };
  // A mod.rs takes its directory's name, except at the top, where it has no directory and stays
  // mod.
  const Case cases[] = {
      {"net/mod.rs", "net", "net"},     {"net/wire.rs", "wire", "net::wire"}, {"a/b/c.rs", "c", "a::b::c"},
      {"mod.rs", "mod", "mod"},         {"lib.rs", "lib", "lib"},             {"parser.rs", "parser", "parser"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_to_module_name(c.relative), c.name) << c.relative;
    EXPECT_EQ(path_to_full_module_path(c.relative), c.full) << c.relative;
  }
}

TEST(SourceLayout, LineCountSkipsBlankLinesAndCommentOpeners) {
  // The lines counted are " * middle" and fn main() {}: only lines that begin a comment are
  // skipped, not the lines inside one.
  EXPECT_EQ(count_code_lines("\n// note\n/* start\n * middle\nfn main() {}\n", kCommentRules), 2u);
  // CRLF endings and surrounding whitespace do not matter: a, b and c count, and the blank CRLF
  // line does not.
  EXPECT_EQ(count_code_lines("a\r\n\r\n  b  \r\n\tc", kCommentRules), 3u);
  EXPECT_EQ(count_code_lines("", kCommentRules), 0u);
}

TEST(SourceLayout, TestFilesAreLeftOutOnlyWhenTestsAreExcluded) {
  for (std::string_view out : {"src/test_utils.rs", "src/parser_test.rs", "src/TESTS.RS", "src/tests/a.rs",
                               "crate/TESTS/src/a.rs"}) {
    EXPECT_FALSE(should_include_file(out, false)) << out;
    EXPECT_TRUE(should_include_file(out, true)) << out;
  }
  // Near misses stay in: tests_util and mytests match neither the prefix nor the suffix, and
  // test.rs is not tests.rs.
  for (std::string_view kept : {"src/tests_util.rs", "src/mytests.rs", "src/test.rs", "tests.rs.bak"}) {
    EXPECT_TRUE(should_include_file(kept, false)) << kept;
  }
}

TEST(SourceLayout, SourceDirectoryPrefersSrcThenByteOrder) {
  testkit::TempDir dir;
  // a has an exact src beside resources_src; b has only names that contain src; c and d hold a
  // file but no such directory.
  dir.make_tree({"a/resources_src/", "a/src/", "b/src-old/", "b/gensrc/", "c/lib.rs", "d/src.rs"});
  dir.mkdir("e");
  // e's only src is a symlink, which find_source_directory skips.
  stdfs::create_directory_symlink(dir.path() / "a/src", dir.path() / "e/src");
  EXPECT_EQ(find_source_directory(dir.path() / "a"), dir.path() / "a/src");
  EXPECT_EQ(find_source_directory(dir.path() / "b"), dir.path() / "b/gensrc");
  for (std::string_view none : {"c", "d", "e", "missing"}) {
    EXPECT_EQ(find_source_directory(dir.path() / none), std::nullopt) << none;
  }
}

TEST(SourceLayout, ModDeclarationsAreTheTopLevelItemsWithoutBody) {
  // c counts despite its attributes; e and g do not, because each lies inside a body.
  EXPECT_THAT(extract_mod_declarations("mod a;\npub mod b;\n#[cfg(test)]\n#[path = \"x.rs\"]\npub(crate) mod c;\n"
                                       "mod d { mod e; }\nfn f() { mod g; }\n"),
              ElementsAre("a", "b", "c"));
  // Declarations outside a syntax error count; those inside it do not.
  EXPECT_THAT(extract_mod_declarations("mod a;\nfn broken( {\nmod b;\n"), ElementsAre("a"));
}

TEST(SourceLayout, SubmoduleFilesAreLookedForInRustsOwnPlacesFirst) {
  testkit::TempDir dir;
  const stdfs::path src = dir.path() / "src";
  auto find = [&](std::string_view declaring, std::string_view name) {
    const std::optional<stdfs::path> found = find_submodule_file(src / declaring, name, src);
    return found ? found->lexically_relative(src).native() : std::string("none");
  };
  dir.make_tree({"src/lib.rs", "src/net.rs", "src/wire.rs", "src/net/wire.rs", "src/net/mod.rs"});
  // net.rs does not own its directory, so net/wire.rs comes before the src/wire.rs fallback.
  EXPECT_EQ(find("net.rs", "wire"), "net/wire.rs");
  // lib.rs directly in the source directory owns it, so the sibling wire.rs is found.
  EXPECT_EQ(find("lib.rs", "wire"), "wire.rs");
  EXPECT_EQ(find("net/mod.rs", "wire"), "net/wire.rs");
  EXPECT_EQ(find("net.rs", "missing"), "none");

  stdfs::remove(src / "net/wire.rs");
  dir.make_tree({"src/net/wire/mod.rs"});
  // With net/wire.rs gone, the mod.rs form under the stem directory is the next candidate.
  EXPECT_EQ(find("net.rs", "wire"), "net/wire/mod.rs");
  stdfs::remove_all(src / "net/wire");
  EXPECT_EQ(find("net.rs", "wire"), "wire.rs");  // the old fallbacks come last

  // A mod.rs never looks below a directory named mod; a lib.rs below the
  // source directory is an ordinary file.
  dir.make_tree({"src/net/mod/x.rs", "src/deep/lib.rs", "src/deep/lib/y.rs"});
  EXPECT_EQ(find("net/mod.rs", "x"), "none");
  EXPECT_EQ(find("deep/lib.rs", "y"), "deep/lib/y.rs");
}

}  // namespace
}  // namespace quillbarrow::scanner::rust::module_scanner
