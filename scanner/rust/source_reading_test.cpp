/*
 * Tests read_source end to end: nesting past source_tree::kMaxNesting gives up the tree reading
 * for the line fallback, the paths of one use item or of one line share a site, and an error node
 * costs only the uses and declarations it covers while the rest still comes from the tree.
 */
#include "scanner/rust/source_reading.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scanner/rust/source_tree.h"

namespace quillbarrow::scanner::rust::module_scanner {
namespace {

// Joins `times` copies of `piece`; zero times gives an empty string.
std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Paths grow with the nesting, so a file nesting deeper than the bound is
// read like one that does not parse: one-line use statements only.
TEST(SourceReading, NestingBeyondTheBoundReadsLikeAFileThatDoesNotParse) {
  const std::size_t bound = source_tree::kMaxNesting;
  // Each level adds a group holding a leaf b and the next level, so depth 2 gives `use a::{b,
  // a::{b, a::c}};` with the leaves a::b, a::a::b and a::a::a::c. That is depth plus one paths.
  auto use_tree = [](std::size_t depth) { return "use a::" + repeated("{b, a::", depth) + "c" + repeated("}", depth) + ";\n"; };
  auto modules = [](std::size_t depth) {
    return repeated("mod m {\n", depth) + "use crate::x::Y;\n" + repeated("}\n", depth) + "mod declared;\n";
  };

  const ParsedSource within = read_source(use_tree(bound), "within.rs");
  EXPECT_TRUE(within.clean());
  EXPECT_EQ(within.occurrences().size(), bound + 1);
  const ParsedSource beyond = read_source(use_tree(bound + 1), "beyond.rs");
  EXPECT_FALSE(beyond.clean());
  // The fallback still takes the line as one use statement, but it keeps only what stands before
  // the first group, which is the single path a.
  ASSERT_EQ(beyond.occurrences().size(), 1u);
  EXPECT_EQ(beyond.text(beyond.occurrences()[0].path), "a");

  const ParsedSource nested = read_source(modules(bound), "nested.rs");
  EXPECT_TRUE(nested.clean());
  ASSERT_EQ(nested.occurrences().size(), 1u);
  // The scope is bound names m joined by bound minus one two-byte separators. For three modules,
  // m::m::m is 3 * 3 - 2 = 7 bytes.
  EXPECT_EQ(nested.scopes()[nested.occurrences()[0].scope].size, bound * 3 - 2);  // m::m::...::m
  ASSERT_EQ(nested.mod_declarations().size(), 1u);
  EXPECT_EQ(nested.text(nested.mod_declarations()[0].name), "declared");
  const ParsedSource too_deep = read_source(modules(bound + 1), "deep.rs");
  EXPECT_FALSE(too_deep.clean());
  // A reading that is not clean has no declarations, so `mod declared;` is lost along with the
  // tree.
  EXPECT_TRUE(too_deep.mod_declarations().empty());
  ASSERT_EQ(too_deep.occurrences().size(), 1u);  // the fallback reads the indented use line
  EXPECT_EQ(too_deep.text(too_deep.occurrences()[0].path), "crate::x::Y");
}

TEST(SourceReading, PathsOfOneStatementShareTheirSite) {
  const ParsedSource parsed =
      read_source("use crate::a::{B, C, D};\nfn f() { crate::x::go(crate::y::Z); }\n", "shared.rs");
  // Three leaves come from the use group, and crate::x::go and crate::y::Z come from the function
  // line. Occurrence 2 is D of the use item. Occurrence 4 is crate::y::Z, whose site keeps the
  // whole line as its statement.
  ASSERT_EQ(parsed.occurrences().size(), 5u);
  EXPECT_EQ(parsed.sites().size(), 2u);
  EXPECT_EQ(parsed.occurrences()[2].site, 0u);
  EXPECT_EQ(parsed.occurrences()[4].site, 1u);
  EXPECT_EQ(parsed.text(parsed.sites()[1].statement), "fn f() { crate::x::go(crate::y::Z); }");
}

// A tree holding an error keeps the declarations and uses found outside
// it; what lies inside is read line by line.
TEST(SourceReading, ErrorsInTheTreeCostOnlyWhatTheyHold) {
  const std::string source =
      "mod before;\n"
      "use crate::wide::{\n    A,\n    B,\n};\n"
      "fn f(x: u8) -> u8 { x + + ; }\n"
      "fn g() {\n    use crate::inside::C;\n    let = ;\n}\n"
      "mod after;\n";
  const ParsedSource parsed = read_source(source, "broken.rs");
  // The reading is still clean: the tree was read, and only the lines of the error nodes went to
  // the line fallback, which finds crate::inside::C on its own line.
  EXPECT_TRUE(parsed.clean());
  std::vector<std::string> declared;
  for (const ModDeclaration& declaration : parsed.mod_declarations()) declared.emplace_back(parsed.text(declaration.name));
  EXPECT_THAT(declared, ::testing::ElementsAre("before", "after"));
  std::vector<std::string> paths;
  for (const PathOccurrence& occurrence : parsed.occurrences()) paths.emplace_back(parsed.text(occurrence.path));
  EXPECT_THAT(paths, ::testing::ElementsAre("crate::wide::A", "crate::wide::B", "crate::inside::C"));

  // Rust 2024 the grammar does not know: an unsafe extern block, raw
  // borrows and `raw` as a name.
  const ParsedSource newer = read_source(
      "mod before;\nuse crate::before::{\n    One,\n};\n"
      "unsafe extern \"C\" {\n    pub safe fn abs(input: i32) -> i32;\n}\n"
      "fn g(raw: &u8) {\n    h(&raw);\n    raw.to_cow();\n    let p = &raw const X;\n}\n"
      "mod after;\nuse crate::after::{\n    Two,\n};\n",
      "newer.rs");
  declared.clear();
  for (const ModDeclaration& declaration : newer.mod_declarations()) declared.emplace_back(newer.text(declaration.name));
  EXPECT_THAT(declared, ::testing::ElementsAre("before", "after"));
  paths.clear();
  for (const PathOccurrence& occurrence : newer.occurrences()) paths.emplace_back(newer.text(occurrence.path));
  EXPECT_THAT(paths, ::testing::ElementsAre("crate::before::One", "crate::after::Two"));
}

}  // namespace
}  // namespace quillbarrow::scanner::rust::module_scanner
