#pragma once
// Views of scanned Python blocks that the scanner's tests compare against.
// Module blocks share their package's path, so they are found by name.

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

// The names of the blocks and everything below them, depth first.
inline std::vector<std::string> module_names(const std::vector<core::BuildingBlock>& blocks) {
  std::vector<std::string> out;
  for (const core::BuildingBlock& block : blocks) {
    out.push_back(block.name);
    for (std::string& name : module_names(block.children)) out.push_back(std::move(name));
  }
  return out;
}

// The first Module block of that name, depth first; null when none.
inline const core::BuildingBlock* find_module(const std::vector<core::BuildingBlock>& blocks, std::string_view name) {
  for (const core::BuildingBlock& block : blocks) {
    if (block.kind == core::BuildingBlockKind::Module && block.name == name) return &block;
    if (const core::BuildingBlock* hit = find_module(block.children, name)) return hit;
  }
  return nullptr;
}

}  // namespace quillbarrow::scanner::python::test_blocks
