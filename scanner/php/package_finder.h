#pragma once
// The one package of a PHP workspace, described by the Composer manifest in
// the workspace root. Only the name and the presence of PSR-4 mappings are
// read here; the module scan reads the mappings themselves.

#include <filesystem>
#include <vector>

#include "core/workspace.h"
#include "support/result.h"

namespace quillbarrow::scanner::php::package_finder {

// One Package block named after the part of `name` behind its last "/"
// ("unknown" when the manifest has no string `name`), with an empty path and
// no line count. Fails when composer.json is missing, unreadable or not JSON,
// or has no non-empty autoload.psr-4 object.
support::Result<std::vector<core::BuildingBlock>> read_php_workspace(const std::filesystem::path& root);

}  // namespace quillbarrow::scanner::php::package_finder
