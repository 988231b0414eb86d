#pragma once
// Writing the configuration file. Every write is atomic: the text goes to a
// temporary file beside the target (beside the file a symbolic link points
// to), which then replaces the target by a rename, so a failed write never
// leaves a truncated configuration behind. An existing file keeps its
// permission bits, and one the user may not write is refused as an overwrite
// in place would be; a pipe or a device is written as it stands.

#include <filesystem>
#include <string>

#include "config/formats.h"
#include "config/types.h"
#include "support/result.h"

namespace quillbarrow::config::write {

// The format comes from the path's extension; another extension fails with
// the unknown-format message and writes nothing.
support::Status save_config(const ConfigFile& config, const std::filesystem::path& path);

// YAML, or indented JSON without a final line break.
support::Result<std::string> serialize_config(const ConfigFile& config, ConfigFormat format);

// Writes `format` whatever the path's extension says; an existing directory
// gets quillbarrow.json or quillbarrow.yaml inside it. Returns the path
// written.
support::Result<std::filesystem::path> save_config_to_path(const ConfigFile& config,
                                                           const std::filesystem::path& path, ConfigFormat format);

// Creates quillbarrow.yaml holding the empty configuration ("{}\n"). Refuses
// with "{path} already exists" when the directory already has a
// configuration file (the one discovery would load) or when anything appears
// at the target meanwhile: curated rules are never replaced by an empty file.
support::Result<std::filesystem::path> create_default_config(const std::filesystem::path& directory);

}  // namespace quillbarrow::config::write
