/*
 * Maps a path's extension or a word from the command line to one of the two config formats, and
 * gives error messages that name what was not recognised; default_extension maps a format back to
 * an extension.
 */
#include "config/formats.h"

#include <string>

#include "support/paths.h"
#include "support/text.h"

namespace quillbarrow::config {

std::optional<ConfigFormat> config_format_from_path(const std::filesystem::path& path) {
  const std::optional<std::string_view> extension = support::paths::extension(path.native());
  // A path with no extension gets no format.
  if (!extension) return std::nullopt;
  if (*extension == "yaml" || *extension == "yml") return ConfigFormat::Yaml;
  if (*extension == "json") return ConfigFormat::Json;
  return std::nullopt;
}

support::Result<ConfigFormat> config_format_of_file(const std::filesystem::path& path) {
  if (const std::optional<ConfigFormat> format = config_format_from_path(path)) return *format;
  std::optional<std::string_view> extension = support::paths::extension(path.native());
  // An extension that is not UTF-8 is dropped, so the message says 'none' instead of quoting the
  // bad bytes.
  if (extension && !support::text::is_valid_utf8(*extension)) extension.reset();
  return support::fail("Unknown config format: '{}'. Use .yaml or .json", extension.value_or("none"));
}

support::Result<ConfigFormat> config_format_from_str(std::string_view text) {
  // Lower-casing is used only for the comparison; the error quotes `text` as it was given.
  const std::string lowered = support::text::to_lower(text);
  if (lowered == "yaml" || lowered == "yml") return ConfigFormat::Yaml;
  if (lowered == "json") return ConfigFormat::Json;
  return support::fail("Unknown format: '{}'. Use 'yaml' or 'json'", text);
}

// Every value other than Json maps to "yaml".
std::string_view default_extension(ConfigFormat format) { return format == ConfigFormat::Json ? "json" : "yaml"; }

}  // namespace quillbarrow::config
