#pragma once
// The two text forms of the configuration file and the names it is found by.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "support/result.h"

namespace quillbarrow::config {

enum class ConfigFormat : std::uint8_t { Yaml = 0, Json = 1 };

inline constexpr std::string_view kConfigBaseName = "quillbarrow";
// Discovery tries these in order; the first one present wins.
inline constexpr std::array<std::string_view, 3> kConfigFileNames = {"quillbarrow.yaml", "quillbarrow.yml",
                                                                     "quillbarrow.json"};

// By the extension of the last component, compared case-sensitively: "yaml"
// and "yml" are YAML, "json" is JSON; anything else, or no extension, none.
std::optional<ConfigFormat> config_format_from_path(const std::filesystem::path& path);

// The format of a file to read or write, or "Unknown config format: '{ext}'.
// Use .yaml or .json" ({ext} is "none" without a UTF-8 extension).
support::Result<ConfigFormat> config_format_of_file(const std::filesystem::path& path);

// A format named on the command line: full Unicode lower-casing, no trimming;
// the error quotes the input as given.
support::Result<ConfigFormat> config_format_from_str(std::string_view text);

// "yaml" or "json": the extension a written file gets.
std::string_view default_extension(ConfigFormat format);

}  // namespace quillbarrow::config
