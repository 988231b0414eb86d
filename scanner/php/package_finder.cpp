/*
 * Reads composer.json from the workspace root through composer::read_manifest and turns it into a
 * single Package block, together with the autoload mappings, joined to the root, that the module
 * scan builds modules from. A missing manifest fails with its path, and reading errors are passed
 * on unchanged. read_php_workspace is find_php_workspace passed through blocks_of.
 */
#include "scanner/php/package_finder.h"

#include "scanner/php/composer.h"
#include "support/fs.h"
#include "support/paths.h"

namespace quillbarrow::scanner::php::package_finder {

support::Result<std::vector<Found<PhpPackage>>> find_php_workspace(const std::filesystem::path& root) {
  const std::filesystem::path manifest_path = root / "composer.json";
  if (!support::fs::exists(manifest_path)) {
    return support::fail("composer.json not found at {}", support::paths::to_text(manifest_path));
  }
  auto manifest = composer::read_manifest(manifest_path, root);
  if (!manifest) return manifest.take_error();

  std::string name = "unknown";
  if (manifest->name) {
    const std::string& full = *manifest->name;
    // The name is what follows the last slash: "acme/blog-engine" gives "blog-engine", "acme/"
    // gives an empty name, and a name without a slash is kept whole.
    const auto slash = full.rfind('/');
    name = slash == std::string::npos ? full : full.substr(slash + 1);
  }
  // Checked only after the name is derived; a manifest with neither mapping fails with this fixed
  // message, which the tests match word for word.
  if (!manifest->has_autoload) return support::fail("No PSR-4 autoload mappings found in composer.json");

  // Each written path is joined to the root as it stands, so "src/" keeps its trailing slash.
  auto paths_of = [&](const std::vector<std::string>& written) {
    std::vector<std::filesystem::path> out;
    for (const std::string& path : written) out.push_back(root / path);
    return out;
  };
  std::vector<Found<PhpPackage>> packages;
  packages.push_back(Found<PhpPackage>{
      core::BuildingBlock::with_path(std::move(name), "", core::BuildingBlockKind::Package, core::Language::Php),
      PhpPackage{composer::psr4_map(manifest->autoload, root), composer::psr4_map(manifest->autoload_dev, root),
                 paths_of(manifest->autoload.classmap), paths_of(manifest->autoload_dev.classmap),
                 paths_of(manifest->autoload.files), paths_of(manifest->autoload_dev.files)}});
  return packages;
}

support::Result<std::vector<core::BuildingBlock>> read_php_workspace(const std::filesystem::path& root) {
  auto found = find_php_workspace(root);
  if (!found) return found.take_error();
  return blocks_of(std::move(found).value());
}

}  // namespace quillbarrow::scanner::php::package_finder
