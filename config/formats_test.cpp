/*
 * Checks the format helpers with case tables: extensions of paths are matched case-sensitively,
 * file errors quote the extension or 'none', and command-line names are lower-cased but never
 * trimmed.
 */
#include "config/formats.h"

#include <gtest/gtest.h>

namespace quillbarrow::config {
namespace {

TEST(ConfigFormat, FromPathByCaseSensitiveExtension) {
  struct Case {
    const char* path;
    std::optional<ConfigFormat> format;
  };
  // ".yaml" is a hidden name with no extension, "x.yaml.bak" ends in bak, and the last component
  // of "x.json/.." is "..", so none of these has a format.
  const Case cases[] = {
      {"quillbarrow.yaml", ConfigFormat::Yaml}, {"dir/x.yml", ConfigFormat::Yaml},
      {"a.b/x.json", ConfigFormat::Json},       {"x.YAML", std::nullopt},
      {"x", std::nullopt},                      {".yaml", std::nullopt},
      {"x.yaml.bak", std::nullopt},             {"x.", std::nullopt},
      {"x.json/..", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(config_format_from_path(c.path), c.format) << c.path;
}

TEST(ConfigFormat, FileFormatNamesTheExtensionOrNone) {
  EXPECT_EQ(*config_format_of_file("a/b.yml"), ConfigFormat::Yaml);
  // "x." has an empty extension, quoted as '', unlike a path with no extension, which gives
  // 'none'; the byte 0xFF is not UTF-8 and so also gives 'none'.
  const std::pair<const char*, const char*> cases[] = {
      {"x.toml", "Unknown config format: 'toml'. Use .yaml or .json"},
      {"x", "Unknown config format: 'none'. Use .yaml or .json"},
      {"x.Json", "Unknown config format: 'Json'. Use .yaml or .json"},
      {"x.", "Unknown config format: ''. Use .yaml or .json"},
      {"x.\xFF", "Unknown config format: 'none'. Use .yaml or .json"},
  };
  for (const auto& [path, message] : cases) EXPECT_EQ(config_format_of_file(path).error().message, message) << path;
}

TEST(ConfigFormat, FromStrLowerCasesWithoutTrimming) {
  EXPECT_EQ(*config_format_from_str("YAML"), ConfigFormat::Yaml);
  EXPECT_EQ(*config_format_from_str("Yml"), ConfigFormat::Yaml);
  EXPECT_EQ(*config_format_from_str("JSON"), ConfigFormat::Json);
  EXPECT_EQ(config_format_from_str("toml").error().message, "Unknown format: 'toml'. Use 'yaml' or 'json'");
  // The leading space is not trimmed and is quoted back in the message.
  EXPECT_EQ(config_format_from_str(" json").error().message, "Unknown format: ' json'. Use 'yaml' or 'json'");
}

}  // namespace
}  // namespace quillbarrow::config
