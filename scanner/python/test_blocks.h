#pragma once
// Views of scanned Python blocks that the scanner's tests compare against.
// Module blocks share their package's path, so they are found by their
// names joined from the package down ("api::views"): the module's import
// path below the package.

#include <string>
#include <string_view>
#include <vector>

#include "core/workspace.h"

namespace quillbarrow::scanner::python::test_blocks {

// "package:module::path", or "package:-" without a module path.
inline std::string target(const core::DependencyReference& reference) {
  return reference.package + ":" + reference.module_path.value_or("-");
}

inline std::vector<std::string> targets(const core::BuildingBlock& block) {
  std::vector<std::string> out;
  for (const core::DependencyReference& reference : block.dependencies) out.push_back(target(reference));
  return out;
}

// The joined names of the blocks and everything below them, depth first.
inline std::vector<std::string> module_names(const std::vector<core::BuildingBlock>& blocks,
                                             const std::string& prefix = "") {
  std::vector<std::string> out;
  for (const core::BuildingBlock& block : blocks) {
    const std::string name = prefix + block.name;
    out.push_back(name);
    for (std::string& below : module_names(block.children, name + "::")) out.push_back(std::move(below));
  }
  return out;
}

// The first Module block of that joined name, depth first (a package's own
// name not included); null when none.
inline const core::BuildingBlock* find_module(const std::vector<core::BuildingBlock>& blocks, std::string_view name,
                                              const std::string& prefix = "") {
  for (const core::BuildingBlock& block : blocks) {
    const bool module = block.kind == core::BuildingBlockKind::Module;
    const std::string joined = module ? prefix + block.name : "";
    if (module && joined == name) return &block;
    if (const core::BuildingBlock* hit = find_module(block.children, name, module ? joined + "::" : "")) return hit;
  }
  return nullptr;
}

}  // namespace quillbarrow::scanner::python::test_blocks
