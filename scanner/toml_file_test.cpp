#include "scanner/toml_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scanner/helpers.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner {
namespace {

TEST(TomlFile, TablesIterateInByteOrder) {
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

TEST(TomlFile, ReadingPassesFileErrorsUp) {
  testkit::TempDir dir;
  const RootBoundary boundary(dir.path());
  auto missing = read_toml_file(dir.path() / "Cargo.toml", boundary);
  ASSERT_FALSE(missing);
  dir.write("Cargo.toml", "[package]\nname = \"app\"\n");
  auto read = read_toml_file(dir.path() / "Cargo.toml", boundary);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ((*read)["package"]["name"].value<std::string>(), "app");
}

}  // namespace
}  // namespace quillbarrow::scanner
