/*
 * Normalises package names, classifies dependency references against the workspace's packages, and
 * walks the block tree to find those packages; package_names gives classify both raw and
 * normalised names so either spelling matches.
 */
#include "core/workspace.h"

namespace quillbarrow::core {

// Only "-" changes, so "my-crate" becomes "my_crate" and letter case is kept.
std::string normalize_package_name(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c == '-') c = '_';
  }
  return out;
}

DependencyKind DependencyReference::classify(std::string_view current_package,
                                             const PackageNameSet& package_names) const {
  // Exact equality is tried before normalising; "foo-bar" referenced from "foo_bar" is still
  // Local. With an empty name set nothing can be CrossPackage.
  if (package == current_package) return DependencyKind::Local;
  const std::string normalized = normalize_package_name(package);
  if (normalized == normalize_package_name(current_package)) return DependencyKind::Local;
  if (!package_names.empty()) {
    if (package_names.count(package) > 0) return DependencyKind::CrossPackage;
    if (package_names.count(normalized) > 0) return DependencyKind::CrossPackage;
  }
  return DependencyKind::External;
}

void Workspace::collect_packages(const BuildingBlock& block, std::vector<const BuildingBlock*>& out) {
  // The first non-Workspace block on a path is a package and its children are not visited; the
  // pointers stay valid only while roots is unchanged.
  if (block.kind != BuildingBlockKind::Workspace) {
    out.push_back(&block);
    return;
  }
  for (const BuildingBlock& child : block.children) collect_packages(child, out);
}

std::vector<const BuildingBlock*> Workspace::packages() const {
  std::vector<const BuildingBlock*> out;
  for (const BuildingBlock& root : roots) collect_packages(root, out);
  return out;
}

PackageNameSet Workspace::package_names() const {
  PackageNameSet names;
  for (const BuildingBlock* block : packages()) {
    names.insert(block->name);
    names.insert(normalize_package_name(block->name));
  }
  return names;
}

std::optional<std::span<const BuildingBlock>> Workspace::groups() const {
  if (roots.size() < 2) return std::nullopt;
  for (const BuildingBlock& root : roots) {
    if (root.kind != BuildingBlockKind::Workspace) return std::nullopt;
  }
  return std::span<const BuildingBlock>(roots);
}

}  // namespace quillbarrow::core
