#include "scanner/rust/rust_scanner.h"

#include <string>
#include <utility>
#include <vector>

#include "scanner/rust/block_walk.h"
#include "scanner/rust/module_scanner.h"
#include "scanner/rust/package_finder.h"
#include "support/paths.h"

namespace quillbarrow::scanner::rust {

namespace paths = support::paths;
using core::BuildingBlock;

ScanResult scan_rust_workspace(const std::filesystem::path& root, const ScanConfig& config) {
  ScanResult crates = package_finder::read_cargo_workspace(root, config);
  if (!crates) return crates;
  if (config.package_filter) apply_package_filter(*crates, *config.package_filter);
  ScanResult scanned = module_scanner::scan_workspace_modules(std::move(*crates), root, config);
  if (!scanned) return scanned;
  for_each_crate(*scanned, [&](BuildingBlock& crate) { relativize_block_paths(crate, root); });
  return scanned;
}

void relativize_block_paths(BuildingBlock& block, const std::filesystem::path& root) {
  const std::string root_text = paths::to_text(root);
  auto relativize = [&](std::string& path) {
    if (std::optional<std::string_view> rest = paths::relative_to(path, root_text)) {
      path = paths::to_slash_text(*rest);
    }
  };
  // The references of a block share their file, so each file is made
  // relative once.
  std::string last_file;
  std::string last_relative;
  std::vector<BuildingBlock*> pending{&block};
  while (!pending.empty()) {
    BuildingBlock* next = pending.back();
    pending.pop_back();
    relativize(next->path);
    for (core::DependencyReference& reference : next->dependencies) {
      if (!reference.location) continue;
      std::string& file = reference.location->file;
      if (file != last_file) {
        last_file = file;
        relativize(file);
        last_relative = file;
      } else {
        file = last_relative;
      }
    }
    for (BuildingBlock& child : next->children) pending.push_back(&child);
  }
}

}  // namespace quillbarrow::scanner::rust
