#pragma once
// The one package of a PHP workspace, described by the Composer manifest in
// the workspace root: its name, and the autoload mappings the module scan
// builds its modules from.

#include <filesystem>
#include <vector>

#include "core/workspace.h"
#include "scanner/driver.h"
#include "scanner/php/composer.h"
#include "support/result.h"

namespace quillbarrow::scanner::php::package_finder {

// One Package block named after the part of `name` behind its last "/"
// ("unknown" when the manifest has no string `name`), with an empty path and
// no line count. Fails when composer.json is missing, unreadable or not JSON,
// or has neither a non-empty autoload.psr-4 object nor a path in
// autoload.classmap.
support::Result<std::vector<core::BuildingBlock>> read_php_workspace(const std::filesystem::path& root);

// What the module scan needs of the package: the manifest's mappings, the
// test code's (autoload-dev) apart.
struct PhpPackage {
  composer::Psr4Map psr4;
  composer::Psr4Map dev_psr4;
  // The classmap paths, the root joined with each.
  std::vector<std::filesystem::path> classmap;
  std::vector<std::filesystem::path> dev_classmap;
  // The files each request loads (autoload.files), the root joined with each.
  std::vector<std::filesystem::path> files;
  std::vector<std::filesystem::path> dev_files;
};

// The package of read_php_workspace with its mappings.
support::Result<std::vector<Found<PhpPackage>>> find_php_workspace(const std::filesystem::path& root);

}  // namespace quillbarrow::scanner::php::package_finder
