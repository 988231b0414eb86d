/*
 * Tests discovery and loading in temporary directories: the order of the candidate names, which
 * entries count as found, that the search stays in the given directory, and the exact message of
 * each failure. The loaded helper reduces a result to the joined layer names, "none" or the error
 * text, so one string comparison covers the whole outcome.
 */
#include "config/read.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "testkit/temp_dir.h"

namespace quillbarrow::config::read {
namespace {

namespace stdfs = std::filesystem;
using testkit::TempDir;

// The layer names of what a directory loads, "none", or the error.
std::string loaded(const stdfs::path& directory) {
  auto config = load_config(directory);
  if (!config) return "error: " + config.error().message;
  if (!config->has_value()) return "none";
  std::string names;
  // Names are joined with no separator: layers "a" and "b" give "ab", and a config without layers
  // gives "", which differs from "none".
  for (const core::Layer& layer : (*config)->layers) names += layer.name;
  return names;
}

TEST(FindConfigFile, SearchOrderAndWhatCounts) {
  {
    TempDir dir;
    EXPECT_EQ(find_config_file(dir.path()), std::nullopt);
    EXPECT_EQ(loaded(dir.path()), "none");
  }
  {
    TempDir dir;
    dir.write("quillbarrow.json", R"({"layers": [{"name": "json"}]})");
    dir.write("quillbarrow.yml", "layers: [{name: yml}]");
    EXPECT_EQ(find_config_file(dir.path()), dir.path() / "quillbarrow.yml");
    EXPECT_EQ(loaded(dir.path()), "yml");
    // Adding the .yaml file changes the result because it comes before .yml in the search order.
    dir.write("quillbarrow.yaml", "layers: [{name: yaml}]");
    EXPECT_EQ(loaded(dir.path()), "yaml");
  }
  {
    // A dangling link is passed over.
    TempDir dir;
    // The link's target is never created, so its status cannot be read and the link is skipped.
    stdfs::create_symlink(dir.path() / "nowhere.yaml", dir.path() / "quillbarrow.yaml");
    dir.write("quillbarrow.json", R"({"layers": [{"name": "json"}]})");
    EXPECT_EQ(loaded(dir.path()), "json");
  }
  {
    // A directory counts as found, and reading it fails; the JSON file is not tried.
    TempDir dir;
    dir.mkdir("quillbarrow.yaml");
    dir.write("quillbarrow.json", "{}");
    EXPECT_EQ(find_config_file(dir.path()), dir.path() / "quillbarrow.yaml");
    // The expected message is the operating system's error text for reading a directory.
    EXPECT_EQ(loaded(dir.path()), "error: Is a directory (os error 21)");
  }
  {
    // Only the given directory is searched, and only by the lower-case names.
    TempDir dir;
    dir.write("sub/quillbarrow.yaml", "{}");
    dir.write("QUILLBARROW.YAML", "{}");
    // On a case-insensitive file system the upper-case file would answer the lower-case lookup, so
    // the "none" check runs only when it does not.
    if (!stdfs::exists(dir.path() / "quillbarrow.yaml")) {
      EXPECT_EQ(loaded(dir.path()), "none");
    }
    // The file in the subdirectory holds an empty mapping, which loads as a config with no layers:
    // "" rather than "none".
    EXPECT_EQ(loaded(dir.path() / "sub"), "");
  }
}

TEST(LoadConfigFromFile, Errors) {
  TempDir dir;
  // This content would fail to decode if it were read, so getting the format error shows that the
  // file was never opened.
  const stdfs::path toml = dir.write("quillbarrow.toml", "\xFF");  // never read
  const stdfs::path binary = dir.write("bad.yaml", "layers: \xFF");
  const stdfs::path broken = dir.write("broken.yaml", "layers: null\n");
  const stdfs::path json = dir.write("c.json", R"({"layers": [{"name": "j"}]})");
  const std::pair<stdfs::path, std::string> cases[] = {
      {dir.path() / "missing.yaml", "Config file not found: " + (dir.path() / "missing.yaml").string()},
      {toml, "Unknown config format: 'toml'. Use .yaml or .json"},
      {binary, "stream did not contain valid UTF-8"},
      {broken, "layers: invalid type: unit value, expected a sequence at line 1 column 9"},
  };
  for (const auto& [path, message] : cases) EXPECT_EQ(load_config_from_file(path).error().message, message) << path;
  EXPECT_EQ(load_config_from_file(json)->layers.at(0).name, "j");
}

TEST(ParseConfig, ChoosesTheReaderByFormat) {
  EXPECT_EQ(parse_config("", ConfigFormat::Yaml)->layers.size(), 0U);
  // Empty text is a valid empty YAML config, while the JSON reader rejects it.
  EXPECT_EQ(parse_config("", ConfigFormat::Json).error().message, "EOF while parsing a value at line 1 column 0");
}

}  // namespace
}  // namespace quillbarrow::config::read
