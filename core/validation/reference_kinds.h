#pragma once
// DependencyReference::classify per distinct package text of one package's
// references: a large package repeats the same few targets thousands of
// times, and classifying allocates normalised copies each time.

#include <string_view>
#include <unordered_map>

#include "core/workspace.h"

namespace quillbarrow::core::validation {

class ReferenceKinds {
 public:
  // Both must outlive this object, and so must the references asked about.
  ReferenceKinds(const BuildingBlock& package, const PackageNameSet& package_names)
      : package_(package), package_names_(package_names) {}

  DependencyKind of(const DependencyReference& reference) {
    auto [it, added] = kinds_.try_emplace(reference.package, DependencyKind::External);
    if (added) it->second = reference.classify(package_.name, package_names_);
    return it->second;
  }

 private:
  const BuildingBlock& package_;
  const PackageNameSet& package_names_;
  std::unordered_map<std::string_view, DependencyKind> kinds_;
};

}  // namespace quillbarrow::core::validation
