/*
 * Three module-path fix-ups run over scanned crate blocks. Each one first builds, per crate, the
 * set of module paths of its blocks, keyed by the crate name in normalized form, and then rewrites
 * the dependency references of every block. end_module_paths_at_modules cuts module paths back to
 * their last module segment. resolve_bare_module_imports gives a reference the module its path and
 * item name together. land_on_crate_roots gives a root-level item lib or main. Each crate's
 * rewrite runs on the pool and changes only that crate's references, reading a path map that is
 * complete before it starts.
 */
#include "scanner/rust/bare_module_resolver.h"

#include <algorithm>
#include <map>
#include <unordered_map>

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
                          const CrateModulePaths& modules) {
  // With no crate holding any module path, no reference can match, so the walk is skipped.
  if (modules.empty()) return;
  const std::string crate = core::normalize_package_name(crate_name);
  // One buffer for the joined path, reused by every reference of the walk.
  std::string whole;
  walk_module_paths(blocks, std::nullopt, [&](BuildingBlock& block, const std::string&) {
    for (core::DependencyReference& reference : block.dependencies) {
      const std::string package = core::normalize_package_name(reference.package);
      const auto found = modules.find(package);
      // A reference to a crate outside the scan, or to one without modules, is left as it is.
      if (found == modules.end()) continue;
      const ModulePathSet& paths = found->second;
      // The item names a module (use super::b;, use other::utils::fs;): the
      // reference is to that module, however the path was written.
      if (reference.module_path) {
        // Module path net with item wire gives net::wire.
        whole.assign(*reference.module_path).append("::").append(reference.item);
      } else {
        whole.assign(reference.item);
      }
      // A binary's `crate::b` is main.rs's item b, and main.rs declares its
      // modules beside itself.
      if (package == crate && !paths.contains(whole) && reference.module_path == "main") whole.assign(reference.item);
      // When no candidate is a module, the reference stays as it is: item Config without a path
      // keeps none.
      if (paths.contains(whole)) reference.module_path = whole;
    }
    return true;
  });
}

void resolve_bare_module_imports(std::vector<BuildingBlock>& crates) {
  CrateModulePaths modules;
  for (const BuildingBlock& crate : crates) {
    ModulePathSet paths;
    collect_module_paths(crate.children, std::nullopt, paths);
    // Crates without module paths get no entry, so references to them are skipped.
    if (!paths.empty()) modules.try_emplace(core::normalize_package_name(crate.name), std::move(paths));
  }
  // Each crate's pass changes only that crate's references.
  for_each_crate(crates, [&](BuildingBlock& crate) { promote_bare_imports(crate.children, crate.name, modules); });
}

void end_module_paths_at_modules(std::vector<BuildingBlock>& crates) {
  CrateModulePaths modules;
  for (const BuildingBlock& crate : crates) {
    ModulePathSet paths;
    collect_module_paths(crate.children, std::nullopt, paths);
    if (!paths.empty()) modules.try_emplace(core::normalize_package_name(crate.name), std::move(paths));
  }
  // With no crate holding module paths, no reference can be cut.
  if (modules.empty()) return;
  for_each_crate(crates, [&](BuildingBlock& crate) {
    // The length of the part kept, by package and module path: the
    // references of a file often share a long module path.
    std::unordered_map<std::string, std::size_t> kept_lengths;
    walk_module_paths(crate.children, std::nullopt, [&](BuildingBlock& block, const std::string&) {
      for (core::DependencyReference& reference : block.dependencies) {
        if (!reference.module_path) continue;
        const std::string package = core::normalize_package_name(reference.package);
        const auto found = modules.find(package);
        // A module path that already names a module is kept whole.
        if (found == modules.end() || found->second.contains(*reference.module_path)) continue;
        // The cache key joins package and path with '\0'. Each distinct pair computes its cut only
        // once per crate.
        const auto [length, fresh] = kept_lengths.try_emplace(package + '\0' + *reference.module_path, 0);
        if (fresh) {
          std::string_view kept = *reference.module_path;
          // Drops the last segment until what is left names a module or nothing is left.
          // error::InternalError with error a module stops at error. a::b with neither a module
          // ends empty.
          while (true) {
            const std::size_t cut = kept.rfind("::");
            kept = cut == std::string_view::npos ? std::string_view() : kept.substr(0, cut);
            if (kept.empty() || found->second.contains(std::string(kept))) break;
          }
          length->second = kept.size();
        }
        const std::string_view kept = std::string_view(*reference.module_path).substr(0, length->second);
        const std::string_view moved =
            std::string_view(*reference.module_path).substr(kept.empty() ? 0 : kept.size() + 2);
        reference.item = std::string(moved) + "::" + reference.item;
        if (kept.empty()) {
          // No module named anywhere on the path: the whole path moved into the item, and the
          // module path is removed.
          reference.module_path.reset();
        } else {
          reference.module_path = std::string(kept);
        }
      }
      return true;
    });
  });
}

void land_on_crate_roots(std::vector<BuildingBlock>& crates) {
  for_each_crate(crates, [](BuildingBlock& crate) {
    const auto named = [&](std::string_view name) {
      return std::any_of(crate.children.begin(), crate.children.end(),
                         [&](const BuildingBlock& child) { return child.name == name; });
    };
    // lib takes precedence over main. A crate with neither top-level child is left unchanged.
    const std::string_view root = named("lib") ? "lib" : named("main") ? "main" : "";
    if (root.empty()) return;
    const std::string own = core::normalize_package_name(crate.name);
    walk_module_paths(crate.children, std::nullopt, [&](BuildingBlock& block, const std::string&) {
      for (core::DependencyReference& reference : block.dependencies) {
        // Only references to the crate itself that carry a location and still have no module path
        // are given the root.
        if (!reference.module_path && reference.location && core::normalize_package_name(reference.package) == own) {
          reference.module_path = std::string(root);
        }
      }
      return true;
    });
  });
}

}  // namespace quillbarrow::scanner::rust::bare_module_resolver
