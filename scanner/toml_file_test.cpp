/*
 * Tests parse_toml and read_toml_file: that parsed tables list their keys in byte order, that
 * parse errors give the line and column, that documents nesting deeper than kMaxTomlNesting are
 * refused under the shown name before the library parses them, and that read_toml_file passes file
 * errors up and names a too-deep file by its full path. The last test writes its files into a
 * temporary directory guarded by a RootBoundary.
 */
#include "scanner/toml_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scanner/workspace_reads.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner {
namespace {

TEST(TomlFile, TablesIterateInByteOrder) {
  // Byte order puts uppercase before lowercase, so "Beta" comes before "alpha" and "beta".
  auto table = parse_toml("[dependencies]\nbeta = \"1\"\nalpha = { version = \"2\" }\nBeta = \"3\"\n");
  ASSERT_TRUE(table) << table.error().message;
  std::vector<std::string> keys;
  for (const auto& [key, value] : *(*table)["dependencies"].as_table()) keys.emplace_back(key.str());
  EXPECT_EQ(keys, (std::vector<std::string>{"Beta", "alpha", "beta"}));
}

TEST(TomlFile, ErrorsNameThePosition) {
  auto table = parse_toml("[package]\nname = \n");
  ASSERT_FALSE(table);
  EXPECT_TRUE(table.error().message.starts_with("TOML parse error at line 2, column ")) << table.error().message;
}

std::string repeated(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// The library recurses once per level, and 50,000 levels overflowed the
// stack of a scan's thread; 256 are fine, one more is refused before the
// library sees the text. Levels add up from the header, the key's segments
// and the arrays and inline tables of the value.
TEST(TomlFile, RefusesKeysNestedMoreThan256LevelsDeep) {
  struct Case {
    std::string text;
    bool refused;
  };
  // The header has 201 segments and the key "x" adds one, so the value starts at level 202. That
  // leaves room for 54 arrays (202 + 54 = 256), or for 27 inline tables whose "a.b" keys add two
  // levels each.
  const std::string deep_table = "[t" + repeated(".a", 200) + "]\nx = ";
  // For example, "[x" plus 254 ".a" is 255 segments and "k" brings it to 256. A header one segment
  // longer reaches 257, and so does "[[" with 255, since an array of tables adds one.
  const Case cases[] = {
      {"[x" + repeated(".a", 254) + "]\nk = 1\n", false},
      {"[x" + repeated(".a", 255) + "]\nk = 1\n", true},
      {"[x" + repeated(".a", 256) + "]\n", true},
      {"[x" + repeated(".a", 50'000) + "]\n", true},
      {"x" + repeated(".a", 255) + " = 1\n", false},
      {"x" + repeated(".a", 256) + " = 1\n", true},
      {"x" + repeated(".a", 50'000) + " = 1\n", true},
      {"[[x" + repeated(".a", 255) + "]]\n", true},
      {"[t" + repeated(".a", 127) + "]\nx" + repeated(".a", 127) + " = 1\n", false},
      {"[t" + repeated(".a", 127) + "]\nx" + repeated(".a", 128) + " = 1\n", true},
      {deep_table + repeated("[", 54) + repeated("]", 54) + "\n", false},
      {deep_table + repeated("[", 55) + repeated("]", 55) + "\n", true},
      {deep_table + repeated("{a.b = ", 27) + "1" + repeated("}", 27) + "\n", false},
      {deep_table + repeated("{a.b = ", 28) + "1" + repeated("}", 28) + "\n", true},
      {deep_table + "[\n  1, # ]]]\n  [2, {y = 3}],\n  \"]]]\",\n]\nz = 2\n", false},
      // Dots and brackets in quotes, strings and numbers are no levels.
      {"[\"" + repeated(".", 300) + "\"]\nk = '" + repeated(".", 300) + "'\nf = [" + repeated("1.5, ", 300) + "]\n",
       false},
      {"d = [1979-05-27 07:32:00Z, \"\"\"" + repeated("[.\n", 300) + "\"\"\"]\n", false},
  };
  for (const Case& c : cases) {
    // The shown name "Cargo.toml" opens the refusal message.
    const auto table = parse_toml(c.text, "Cargo.toml");
    if (c.refused) {
      ASSERT_FALSE(table) << c.text.substr(0, 80);
      EXPECT_EQ(table.error().message, "Cargo.toml: keys nested more than 256 levels deep");
    } else {
      EXPECT_TRUE(table) << c.text.substr(0, 80) << ": " << table.error().message;
    }
  }
}

TEST(TomlFile, ReadingPassesFileErrorsUp) {
  testkit::TempDir dir;
  const RootBoundary boundary(dir.path());
  // The file is not written yet, so the read fails.
  auto missing = read_toml_file(dir.path() / "Cargo.toml", boundary);
  ASSERT_FALSE(missing);
  dir.write("Cargo.toml", "[package]\nname = \"app\"\n");
  auto read = read_toml_file(dir.path() / "Cargo.toml", boundary);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ((*read)["package"]["name"].value<std::string>(), "app");

  // The refusal names the file by its full native path.
  dir.write("deep/Cargo.toml", "x" + repeated(".a", 50'000) + " = 1\n");
  auto deep = read_toml_file(dir.path() / "deep/Cargo.toml", boundary);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, (dir.path() / "deep/Cargo.toml").native() + ": keys nested more than 256 levels deep");
}

}  // namespace
}  // namespace quillbarrow::scanner
