#include "core/validation/path_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/text.h"

namespace quillbarrow::core::validation::circles {
namespace {

// The segments of a path by following parents up to the root.
std::vector<std::string> climb(const PathTable& paths, PathTable::Id id) {
  std::vector<std::string> texts;
  for (; id != PathTable::kRoot; id = paths.parent(id)) texts.emplace(texts.begin(), paths.text(id));
  return texts;
}

// Whatever way a text is reached, it has one number, its text, and its
// parents are its prefixes as text::split cuts it, also where joining with
// "::" next to a ":" moves the cut.
TEST(PathTable, OneNumberPerTextAndParentsAsSplitCutsThem) {
  struct Case {
    std::string head;  // joined below the root first
    std::string tail;
    std::string text;
  };
  const Case cases[] = {
      {"pkg", "a::b", "pkg::a::b"},
      {"p:", "x", "p:::x"},        // cut after "p", then ":x"
      {"pkg", ":x", "pkg:::x"},    // cut after "pkg", then ":x"
      {"pkg", "::x", "pkg::::x"},  // an empty segment
      {"", "a", "::a"},
      {"", "", "::"},
      {"x::y::z", "a:::b", "x::y::z::a:::b"},
  };
  PathTable paths;
  for (const Case& c : cases) {
    const PathTable::Id joined = paths.join(paths.join(PathTable::kRoot, c.head), c.tail);
    EXPECT_EQ(paths.text(joined), c.text);
    EXPECT_EQ(paths.join(PathTable::kRoot, c.text), joined) << c.text;
    const std::vector<std::string_view> segments = support::text::split(c.text, "::");
    EXPECT_EQ(paths.depth(joined), segments.size()) << c.text;
    std::vector<std::string> prefixes;
    std::string prefix;
    for (std::size_t i = 0; i < segments.size(); ++i) {
      prefix += (i > 0 ? "::" : "") + std::string(segments[i]);
      prefixes.push_back(prefix);
    }
    EXPECT_EQ(climb(paths, joined), prefixes) << c.text;
  }
}

TEST(PathTable, ParentsAreNumberedFirstAndTextsOutliveLaterPaths) {
  PathTable paths;
  const PathTable::Id deep = paths.join(PathTable::kRoot, "a::b::c");
  const std::string_view text = paths.text(deep);
  for (int i = 0; i < 20000; ++i) paths.join(deep, "m" + std::to_string(i) + std::string(40, 'x'));
  EXPECT_EQ(text, "a::b::c");
  for (PathTable::Id id = 1; id < paths.size(); ++id) EXPECT_LT(paths.parent(id), id);
}

}  // namespace
}  // namespace quillbarrow::core::validation::circles
