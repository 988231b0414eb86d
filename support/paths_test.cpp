/*
 * Tests the text-only path helpers: splitting into components, prefix and rest, joining, the
 * file-name parts and the text forms. shown() turns a path's components into one string, with each
 * component's text joined by "|", so each table row compares a single value. A normal piece that
 * is not valid UTF-8 is shown as "<bytes>" because its text() has no value.
 */
#include "support/paths.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillbarrow::support::paths {
namespace {

// Components written as "/", ".", ".." or the piece, joined by "|".
std::string shown(std::string_view path) {
  std::string out;
  for (const Component& c : components(path)) {
    if (!out.empty()) out += '|';
    // text() is empty only for a normal component that is not UTF-8. Root, "." and ".." always
    // have text.
    out += c.text().value_or("<bytes>");
  }
  return out;
}

TEST(Paths, Components) {
  struct Case { std::string_view path, components; };
  for (const Case& c : {
           Case{"", ""},
           Case{"/", "/"},
           Case{"/w/src/a.ts", "/|w|src|a.ts"},
           Case{"a//b/", "a|b"},
           Case{"./a/./b/.", ".|a|b"},          // "." only counts as the first piece
           Case{"/./a", "/|a"},                 // not in an absolute path
           Case{"a/../b", "a|..|b"},            // parents are never resolved
           Case{"../..", "..|.."},
           Case{".", "."},
           Case{".hidden/x", ".hidden|x"},
       }) {
    // In "./a/./b/.", the leading "." becomes a CurrentDir component. The later ones drop out, as
    // do the empty pieces from "//" and from a trailing "/".
    EXPECT_EQ(shown(c.path), c.components) << c.path;
  }
  EXPECT_EQ(components("/x")[0].kind, ComponentKind::Root);
  EXPECT_EQ(components("./x")[0].kind, ComponentKind::CurrentDir);
  EXPECT_EQ(components("..")[0].kind, ComponentKind::ParentDir);
  // The byte \xFF makes the middle piece invalid UTF-8. The piece is still split out as a normal
  // component.
  EXPECT_EQ(shown("a/b\xFF/c"), "a|<bytes>|c");  // non-UTF-8 pieces have no text
}

TEST(Paths, PrefixAndRest) {
  struct Case { std::string_view path, prefix; std::optional<std::string_view> rest; };
  for (const Case& c : {
           Case{"/w/src/a.ts", "/w", "src/a.ts"},
           Case{"/w//src//a.ts/", "/w/", "src//a.ts"},  // the path's own separators, none at the ends
           Case{"/w/src", "/w/src", ""},
           Case{"/w/src", "", "/w/src"},                // the empty path prefixes everything
           Case{"./src/a.ts", ".", "src/a.ts"},
           Case{"src/a.ts", ".", std::nullopt},         // "." is a component of its own
           Case{"/w2/a", "/w", std::nullopt},           // whole components only
           Case{"w/a", "/w", std::nullopt},             // root is a component
           Case{"/w", "/w/a", std::nullopt},
           Case{"a/../b", "a", "../b"},
           Case{"a/./b", "a", "b"},
           Case{"/./w/x", "/w", "x"},                   // "." after a root is no component
       }) {
    // The rest runs from the first component after the prefix to the end of the last component.
    // For "/w//src//a.ts/" after "/w/" that is "src//a.ts": the inner "//" is kept and the
    // trailing "/" is cut off.
    EXPECT_EQ(relative_to(c.path, c.prefix), c.rest) << c.path << " after " << c.prefix;
    // is_prefix is true exactly when relative_to has a value, so both are checked against the same
    // column.
    EXPECT_EQ(is_prefix(c.prefix, c.path), c.rest.has_value()) << c.path << " after " << c.prefix;
  }
}

TEST(Paths, Join) {
  EXPECT_EQ(join("/w", "src/a.ts"), "/w/src/a.ts");
  // No second "/" is added when the base already ends with one.
  EXPECT_EQ(join("/w/", "src"), "/w/src");
  // An absolute relative part replaces the base entirely.
  EXPECT_EQ(join("/w", "/abs/x"), "/abs/x");
  EXPECT_EQ(join("", "src"), "src");
  EXPECT_EQ(join("w", ""), "w");
}

TEST(Paths, NameParts) {
  struct Case {
    std::string_view path;
    std::optional<std::string_view> name, stem, ext, parent;
  };
  for (const Case& c : {
           Case{"src/a.tar.gz", "a.tar.gz", "a.tar", "gz", "src"},
           Case{"a.ts", "a.ts", "a", "ts", ""},
           Case{"/w/.bashrc", ".bashrc", ".bashrc", std::nullopt, "/w"},
           Case{"x/a.", "a.", "a", "", "x"},
           Case{"/w/Makefile/", "Makefile", "Makefile", std::nullopt, "/w"},
           Case{"/a", "a", "a", std::nullopt, "/"},
           Case{"a/..", std::nullopt, std::nullopt, std::nullopt, "a"},
           Case{"/", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
           Case{"", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
       }) {
    EXPECT_EQ(file_name(c.path), c.name) << c.path;
    EXPECT_EQ(file_stem(c.path), c.stem) << c.path;
    EXPECT_EQ(extension(c.path), c.ext) << c.path;
    EXPECT_EQ(parent(c.path), c.parent) << c.path;
  }
}

TEST(Paths, FileNameIsTheLastNormalComponent) {
  for (std::string_view path : {"a/b/.", "a/./", "./a", ".", "./", "./.", "/.", "//a", "a//", "./a/..", "/./a/.",
                                "..", "../a", "a/.../", ".a/."}) {
    const std::vector<Component> all = components(path);
    const std::optional<std::string_view> last =
        !all.empty() && all.back().kind == ComponentKind::Normal ? std::optional(all.back().piece) : std::nullopt;
    // file_name scans from the end without splitting, so it is checked here against the last
    // component of components(). For example "./." gives only a CurrentDir and so no name, "/."
    // gives only a root, and ".a/." gives ".a".
    EXPECT_EQ(file_name(path), last) << path;
  }
}

TEST(Paths, TextForms) {
  // to_text turns the invalid byte into U+FFFD and leaves the "/" as written.
  EXPECT_EQ(to_text(std::filesystem::path("a/b\xFF.ts")), "a/b\uFFFD.ts");
  EXPECT_EQ(to_text(std::filesystem::path("a\\b")), "a\\b");  // a legal name character here
  // to_slash_text also turns every backslash into "/".
  EXPECT_EQ(to_slash_text("src\\lib\\a.cs"), "src/lib/a.cs");
}

}  // namespace
}  // namespace quillbarrow::support::paths
