/*
 * Appends "::mod" to references whose module path names a mod.rs module with submodules. It first
 * collects, per crate on the pool, the paths of blocks that have both a "mod" child and another
 * child. It then maps crate names to those sets and rewrites each crate's references on the pool.
 * The map is finished before any rewrite starts.
 */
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
    // net with children mod and wire qualifies. store with only mod does not, and neither does a
    // block with no children.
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
      // The exact crate name is tried first, then its normalized form.
      if (found == modules.end()) found = modules.find(core::normalize_package_name(reference.package));
      if (found != modules.end() && found->second.contains(*reference.module_path)) {
        // Module path net becomes net::mod, pointing at the child holding mod.rs's own references.
        reference.module_path = *reference.module_path + "::mod";
      }
    }
    return true;
  });
}

support::Status fix_mod_rs_module_paths(std::vector<BuildingBlock>& crates) {
  std::vector<ModulePathSet> sets(crates.size());
  for_each_crate(crates, [&](BuildingBlock& crate) {
    // The index comes from the block's place in the vector, so each task writes only its own set.
    const auto index = static_cast<std::size_t>(&crate - crates.data());
    collect_mod_rs_modules_recursive(crate.children, std::nullopt, sets[index]);
  });
  ModRsModules modules;
  for (std::size_t i = 0; i < crates.size(); ++i) {
    const std::string& name = crates[i].name;
    const std::string normalized = core::normalize_package_name(name);
    // A name that changes when normalized is entered under both forms. The copy is made here,
    // before the set is moved into the original name.
    if (normalized != name) modules.insert_or_assign(normalized, sets[i]);
    modules.insert_or_assign(name, std::move(sets[i]));
  }
  for_each_crate(crates, [&](BuildingBlock& crate) { fix_package_dependencies(crate.children, modules); });
  return {};
}

}  // namespace quillbarrow::scanner::rust::mod_refs_resolver
