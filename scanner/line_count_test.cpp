#include "scanner/line_count.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>


namespace quillbarrow::scanner {
namespace {

using core::BuildingBlock;
using core::BuildingBlockKind;
using core::Language;

TEST(LineCounts, CountNonBlankLines) {
  EXPECT_EQ(count_code_lines(""), 0u);
  EXPECT_EQ(count_code_lines("\n\n  \t\n"), 0u);
  EXPECT_EQ(count_code_lines("<?php\r\n// note\r\n\r\n$a = 1;"), 3u);
  EXPECT_EQ(count_code_lines("a\n\u00a0\u3000\n<p>b</p>\n"), 2u);  // Unicode white space is blank
}

TEST(LineCounts, CommentRulesSeeTheLineStartPastAnyWhiteSpace) {
  constexpr std::string_view kPrefixes[] = {"//", "#"};
  const CommentRules rules{kPrefixes, true};
  const struct {
    std::string_view text;
    std::uint64_t lines;
  } cases[] = {
      {"  // c\r\n\tcode\r\n", 1},
      {"/* a\n\n b */ x\ny\n", 1},  // the closing line is still comment
      {"\u3000// c\nz", 1},          // Unicode white space before a prefix
      {"\u3000\u00a0\r\n  \r\nq\r", 1},
      {" \r x\n", 1},                 // a carriage return inside the leading white space
      {"/* one */\n#x\n\xC3\n", 1},   // a broken byte is a character
      {"a\r\r\n/*\r\n*/\r\n", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(count_code_lines(c.text, rules), c.lines) << c.text;
}

TEST(LineCounts, ModuleTotalsCountLeavesOnly) {
  BuildingBlock leaf_a("a", BuildingBlockKind::File, Language::Go);
  leaf_a.loc = 3;
  BuildingBlock leaf_b("b", BuildingBlockKind::File, Language::Go);  // no count: 0
  BuildingBlock directory("d", BuildingBlockKind::Directory, Language::Go);
  directory.loc = 100;  // a parent's own count is never added
  directory.children = {leaf_a, leaf_b};
  EXPECT_EQ(calculate_module_loc_recursive(directory), 3u);
  EXPECT_EQ(calculate_module_loc_recursive(leaf_b), 0u);
}

}  // namespace
}  // namespace quillbarrow::scanner
