#pragma once
// Finding and reading the configuration file of a workspace directory.

#include <filesystem>
#include <optional>
#include <string_view>

#include "config/formats.h"
#include "config/types.h"
#include "support/result.h"

namespace quillbarrow::config::read {

// The first of quillbarrow.yaml, .yml, .json in `directory` (never above or
// below it) whose status can be read after following links: a directory
// counts, a dangling link or a missing name is passed over.
std::optional<std::filesystem::path> find_config_file(const std::filesystem::path& directory);

// None when the directory holds no configuration file; a file that cannot be
// read or parsed is an error, and so is one that links outside the directory:
// "{path} links outside the workspace; refusing to read it".
support::Result<std::optional<ConfigFile>> load_config(const std::filesystem::path& directory);

// "Config file not found: {path}" when the path's status cannot be read, the
// unknown-format message for another extension (the file is then not read),
// else the file-system or reader error unchanged.
support::Result<ConfigFile> load_config_from_file(const std::filesystem::path& path);

support::Result<ConfigFile> parse_config(std::string_view text, ConfigFormat format);

}  // namespace quillbarrow::config::read
