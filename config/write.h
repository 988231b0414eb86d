#pragma once
// Writing the configuration file. Every write is atomic: the text goes to a
// temporary file beside the target (beside the file a symbolic link points
// to), which then replaces the target by a rename, so a failed write never
// leaves a truncated configuration behind. An existing file keeps its
// permission bits and, where the process may set them, its owner and group;
// one the user may not write is refused as an overwrite in place would be. A
// file with several hard links, a pipe or a device is written as it stands,
// so every name keeps seeing it.

#include <filesystem>
#include <string>

#include "config/formats.h"
#include "config/types.h"
#include "support/result.h"

namespace quillbarrow::config::write {

// Nothing is written through a link that leads out of the directory holding
// the target (the workspace): "{path} links outside the workspace; refusing to
// write it". Every save checks this; callers that must tell this refusal from
// other failures check first.
support::Status check_save_target(const std::filesystem::path& target);

// The format comes from the path's extension; another extension fails with
// the unknown-format message and writes nothing.
support::Status save_config(const ConfigFile& config, const std::filesystem::path& path);

// YAML, or indented JSON without a final line break.
support::Result<std::string> serialize_config(const ConfigFile& config, ConfigFormat format);

// The file save_config_to_path writes: `path`, or quillbarrow.json or
// quillbarrow.yaml inside it when it is an existing directory.
std::filesystem::path save_target(const std::filesystem::path& path, ConfigFormat format);

// Writes `format` whatever the path's extension says, to save_target.
// Returns the path written.
support::Result<std::filesystem::path> save_config_to_path(const ConfigFile& config,
                                                           const std::filesystem::path& path, ConfigFormat format);

// Creates quillbarrow.yaml holding the empty configuration ("{}\n"). Refuses
// with "{path} already exists" when the directory already has a
// configuration file (the one discovery would load) or when anything appears
// at the target meanwhile: curated rules are never replaced by an empty file.
support::Result<std::filesystem::path> create_default_config(const std::filesystem::path& directory);

}  // namespace quillbarrow::config::write
