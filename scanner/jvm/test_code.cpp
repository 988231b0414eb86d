#include "scanner/jvm/test_code.h"

#include <vector>

namespace quillbarrow::scanner::jvm {

NameSet gradle_test_files(const std::filesystem::path& directory, const ParsedSources& sources,
                          const support::TreeListing& listing) {
  NameSet files;
  if (!listing.exists(directory / "build.gradle.kts") && !listing.exists(directory / "build.gradle")) return files;
  for (const SourceGroup& group : sources.tests) {
    for (const SourceFile& file : group.files) files.insert(file.file);
  }
  return files;
}

void mark_test_files(core::BuildingBlock& module, const NameSet& files) {
  if (files.empty()) return;
  std::vector<std::vector<core::BuildingBlock>*> stack{&module.children};
  while (!stack.empty()) {
    std::vector<core::BuildingBlock>* level = stack.back();
    stack.pop_back();
    for (core::BuildingBlock& block : *level) {
      if (!block.source_file.empty() && files.contains(block.source_file)) {
        for (core::DependencyReference& reference : block.dependencies) reference.test_only = true;
      }
      if (!block.children.empty()) stack.push_back(&block.children);
    }
  }
}

}  // namespace quillbarrow::scanner::jvm
