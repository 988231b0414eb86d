#include "scanner/rust/bare_module_resolver.h"

#include "scanner/rust/block_walk.h"

namespace quillbarrow::scanner::rust::bare_module_resolver {

using core::BuildingBlock;

void collect_module_paths(const std::vector<BuildingBlock>& blocks, const std::optional<std::string>& prefix,
                          ModulePathSet& paths) {
  walk_module_paths(blocks, prefix, [&](const BuildingBlock&, const std::string& path) {
    paths.insert(path);
    return true;
  });
}

void promote_bare_imports(std::vector<BuildingBlock>& blocks, std::string_view crate_name,
                          const ModulePathSet& paths) {
  if (paths.empty()) return;
  const std::string crate = core::normalize_package_name(crate_name);
  walk_module_paths(blocks, std::nullopt, [&](BuildingBlock& block, const std::string&) {
    for (core::DependencyReference& reference : block.dependencies) {
      if (!reference.module_path && paths.contains(reference.item) &&
          core::normalize_package_name(reference.package) == crate) {
        reference.module_path = reference.item;
      }
    }
    return true;
  });
}

void resolve_bare_module_imports(std::vector<BuildingBlock>& crates) {
  // Each crate's pass reads and changes only that crate.
  for_each_crate(crates, [](BuildingBlock& crate) {
    ModulePathSet paths;
    collect_module_paths(crate.children, std::nullopt, paths);
    promote_bare_imports(crate.children, crate.name, paths);
  });
}

}  // namespace quillbarrow::scanner::rust::bare_module_resolver
