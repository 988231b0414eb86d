/*
 * Helpers the scanners run over lists of building blocks. They gather block names and the package
 * names of references, filter references to workspace packages, and sort blocks by name in byte
 * order. Others name a source file's block where a same-named directory stands beside it, and
 * rename blocks whose normalised names clash to their paths. The last collects references to the
 * other workspace packages a package's blocks name. Nothing keeps state beyond the arguments;
 * `present` in collect_cross_package_deps belongs to the caller and carries across calls.
 */
#include "scanner/block_names.h"

#include <algorithm>
#include <map>
#include <utility>

#include "support/text.h"

namespace quillbarrow::scanner {

std::vector<std::string> collect_block_names(std::span<const core::BuildingBlock> blocks) {
  std::vector<std::string> names;
  names.reserve(blocks.size());
  for (const core::BuildingBlock& block : blocks) names.push_back(block.name);
  return names;
}

void collect_dependency_names(std::span<const core::BuildingBlock> blocks, NameSet& names) {
  for (const core::BuildingBlock& block : blocks) {
    for (const core::DependencyReference& reference : block.dependencies) names.insert(reference.package);
  }
}

NameSet collect_dependency_names(std::span<const core::BuildingBlock> blocks) {
  NameSet names;
  collect_dependency_names(blocks, names);
  return names;
}

void retain_workspace_dependencies(std::vector<core::DependencyReference>& references,
                                   std::span<const std::string> names) {
  std::erase_if(references, [&](const core::DependencyReference& reference) {
    return std::find(names.begin(), names.end(), reference.package) == names.end();
  });
}

std::string file_block_name(const std::filesystem::path& file, std::string_view name,
                            const support::TreeListing& listing) {
  // With no directory named `name` beside the file, the short name stands. Otherwise the whole
  // file name is used, converted to UTF-8 with loss. For example, user.go beside user/ with name
  // "user" becomes "user.go".
  if (name.empty() || !listing.is_directory(file.parent_path() / std::string(name))) return std::string(name);
  return support::text::lossy_utf8(file.filename().native());
}

void end_module_path_at_file_block(std::string& module_path, const std::filesystem::path& file, std::string_view name,
                                   const support::TreeListing& listing) {
  if (!module_path.ends_with(name)) return;
  const std::string block = file_block_name(file, name, listing);
  // Only the trailing `name` is swapped, so "app/user" becomes "app/user.go" when file_block_name
  // chose the whole file name.
  if (block != name) module_path.replace(module_path.size() - name.size(), name.size(), block);
}

void sort_blocks_by_name(std::vector<core::BuildingBlock>& blocks) {
  // Stable, so blocks of equal name keep their input order.
  std::stable_sort(blocks.begin(), blocks.end(), [](const core::BuildingBlock& a, const core::BuildingBlock& b) {
    return support::text::byte_less(a.name, b.name);
  });
}

void append_counted_child(core::BuildingBlock& parent, core::BuildingBlock child) {
  // Absent counts add as 0, so the parent's loc is set (possibly to 0) after any append.
  parent.loc = parent.loc.value_or(0) + child.loc.value_or(0);
  parent.children.push_back(std::move(child));
}

void name_alike_by_path(std::span<core::BuildingBlock* const> blocks) {
  // Each normalised name maps to the indices of the blocks that currently hold it.
  std::map<std::string, std::vector<std::size_t>, std::less<>> holders;  // by name, "-" read as "_"
  for (std::size_t i = 0; i < blocks.size(); ++i) holders[core::normalize_package_name(blocks[i]->name)].push_back(i);
  std::vector<std::string> shared;
  for (const auto& [name, holding] : holders) {
    if (holding.size() > 1) shared.push_back(name);
  }
  std::vector<bool> renamed(blocks.size(), false);
  // A worklist of clashing names: each renamed block joins the bucket of its new name, and that
  // name is queued if it now clashes too. Renamed blocks are never renamed again, so the loop
  // ends. Example: two "util" blocks at a/util and b/util become "a/util" and "b/util". A third
  // block already named "a/util" would then be renamed to its own path, while the renamed one
  // keeps its new name.
  while (!shared.empty()) {
    const std::string name = std::move(shared.back());
    shared.pop_back();
    std::vector<std::size_t> holding = std::move(holders[name]);
    // Leaves the moved-from bucket empty before the blocks that stay under this name are added
    // back.
    holders[name].clear();
    for (const std::size_t i : holding) {
      if (renamed[i]) {
        holders[name].push_back(i);
        continue;
      }
      renamed[i] = true;
      core::BuildingBlock& block = *blocks[i];
      block.name = block.path.empty() ? std::string(".") : block.path;
      std::vector<std::size_t>& now = holders[core::normalize_package_name(block.name)];
      now.push_back(i);
      if (now.size() > 1) shared.push_back(core::normalize_package_name(block.name));
    }
  }
}

void collect_cross_package_deps(std::span<const core::BuildingBlock> blocks, std::string_view current,
                                const NameSet& module_names, NameSet& present,
                                std::vector<core::DependencyReference>& out) {
  // An explicit stack, filled in reverse so that pops visit blocks in order, each before its
  // children (preorder depth first) without recursion.
  std::vector<const core::BuildingBlock*> pending;
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) pending.push_back(&*it);
  while (!pending.empty()) {
    const core::BuildingBlock* block = pending.back();
    pending.pop_back();
    for (const core::DependencyReference& reference : block->dependencies) {
      // References to the package itself and to names outside the workspace modules are skipped.
      if (reference.package == current || !module_names.contains(reference.package)) continue;
      // `present` deduplicates across every block, and across calls when the caller reuses the
      // set.
      if (present.insert(reference.package).second) {
        out.push_back(core::DependencyReference::external(reference.package, reference.package));
      }
    }
    for (auto it = block->children.rbegin(); it != block->children.rend(); ++it) pending.push_back(&*it);
  }
}

}  // namespace quillbarrow::scanner
