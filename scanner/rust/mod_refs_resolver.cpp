#include "scanner/rust/mod_refs_resolver.h"

#include <algorithm>

#include "scanner/rust/block_walk.h"

namespace quillbarrow::scanner::rust::mod_refs_resolver {

using core::BuildingBlock;

void collect_mod_rs_modules_recursive(const std::vector<BuildingBlock>& blocks,
                                      const std::optional<std::string>& prefix, ModulePathSet& paths) {
  walk_module_paths(blocks, prefix, [&](const BuildingBlock& block, const std::string& path) {
    // A "mod" child holds no modules, so entering it changes nothing.
    auto named_mod = [](const BuildingBlock& child) { return child.name == "mod"; };
    if (std::any_of(block.children.begin(), block.children.end(), named_mod) &&
        !std::all_of(block.children.begin(), block.children.end(), named_mod)) {
      paths.insert(path);
    }
    return true;
  });
}

void fix_package_dependencies(std::vector<BuildingBlock>& blocks, const ModRsModules& modules) {
  walk_module_paths(blocks, std::nullopt, [&](BuildingBlock& block, const std::string&) {
    for (core::DependencyReference& reference : block.dependencies) {
      if (!reference.module_path) continue;
      auto found = modules.find(reference.package);
      if (found == modules.end()) found = modules.find(core::normalize_package_name(reference.package));
      if (found != modules.end() && found->second.contains(*reference.module_path)) {
        reference.module_path = *reference.module_path + "::mod";
      }
    }
    return true;
  });
}

support::Status fix_mod_rs_module_paths(std::vector<BuildingBlock>& crates) {
  ModRsModules modules;
  for (const BuildingBlock& crate : crates) {
    ModulePathSet paths;
    collect_mod_rs_modules_recursive(crate.children, std::nullopt, paths);
    const std::string normalized = core::normalize_package_name(crate.name);
    if (normalized != crate.name) modules.insert_or_assign(normalized, paths);
    modules.insert_or_assign(crate.name, std::move(paths));
  }
  for (BuildingBlock& crate : crates) fix_package_dependencies(crate.children, modules);
  return {};
}

}  // namespace quillbarrow::scanner::rust::mod_refs_resolver
