/*
 * Finds a workspace's configuration by trying kConfigFileNames in order, refuses a found file that
 * resolves outside the directory, then picks the reader by extension and parses the text.
 * load_config turns a missing file into an empty optional rather than an error, so only a file
 * that was found can fail.
 */
#include "config/read.h"

#include <string>

#include "support/fs.h"
#include "support/paths.h"

namespace quillbarrow::config::read {

std::optional<std::filesystem::path> find_config_file(const std::filesystem::path& directory) {
  for (std::string_view name : kConfigFileNames) {
    std::filesystem::path candidate = directory / name;
    // The first name that exists wins, so a quillbarrow.yaml hides the .yml and .json files even
    // when it cannot be read.
    if (support::fs::exists(candidate)) return candidate;
  }
  return std::nullopt;
}

support::Result<std::optional<ConfigFile>> load_config(const std::filesystem::path& directory) {
  const std::optional<std::filesystem::path> path = find_config_file(directory);
  if (!path) return std::optional<ConfigFile>{};
  // A committed link could make any file of the machine the configuration
  // and put pieces of it into messages (the parse error quotes it).
  if (support::fs::lies_outside(*path, directory)) {
    return support::fail("{} links outside the workspace; refusing to read it", support::paths::to_text(*path));
  }
  // The path comes from kConfigFileNames, so its extension always maps to a format here.
  support::Result<ConfigFile> config = load_config_from_file(*path);
  if (!config) return config.take_error();
  return std::optional<ConfigFile>{std::move(*config)};
}

support::Result<ConfigFile> load_config_from_file(const std::filesystem::path& path) {
  if (!support::fs::exists(path)) return support::fail("Config file not found: {}", support::paths::to_text(path));
  const support::Result<ConfigFormat> format = config_format_of_file(path);
  // The format is checked before reading, so a file with another extension is never opened.
  if (!format) return format.error();
  support::Result<std::string> text = support::fs::read_text(path);
  if (!text) return text.take_error();
  return parse_config(*text, *format);
}

support::Result<ConfigFile> parse_config(std::string_view text, ConfigFormat format) {
  // Every format other than Json uses the YAML reader.
  return format == ConfigFormat::Json ? ConfigFile::from_json(text) : ConfigFile::from_yaml(text);
}

}  // namespace quillbarrow::config::read
