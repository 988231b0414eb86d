#include "scanner/jvm/test_code.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/jvm/build.h"
#include "scanner/jvm/source_directories.h"
#include "scanner/path_rewrite.h"
#include "support/text.h"

namespace quillbarrow::scanner::jvm {

namespace {

// Whether Gradle compiles the set apart from main code, for no other
// project's main code to see: every set but main, the main sets of a
// multiplatform build (commonMain, jvmMain) and, in an Android module, its
// build types and flavours (debug, release, free), which are main code of
// one variant; test sets always.
bool compiled_apart(std::string_view set, bool android) {
  if (is_test_set(set)) return true;
  if (set == "main" || set.ends_with("Main")) return false;
  return !android;
}

}  // namespace

NameSet gradle_test_files(const std::filesystem::path& directory, const ParsedSources& sources,
                          const support::TreeListing& listing) {
  NameSet files;
  if (!is_gradle_project(directory, listing)) return files;
  for (const SourceGroup& group : sources.tests) {
    for (const SourceFile& file : group.files) files.insert(file.file);
  }
  // Main files of the other sets: src/{set}/..., and the directories the
  // build configures for a set.
  const bool android = listing.exists(directory / "src/main/AndroidManifest.xml");
  std::vector<std::string> apart;
  for (const ConfiguredDirectory& added : configured_sources(directory, RootBoundary(directory), listing).added) {
    if (compiled_apart(added.set, android)) {
      apart.push_back(module_relative_path(added.directory, directory) + "/");
    }
  }
  for (const SourceFile& file : sources.main.files) {
    const std::string_view path = file.path;
    bool take = false;
    if (path.starts_with("src/")) {
      const std::string_view rest = path.substr(4);
      take = compiled_apart(rest.substr(0, rest.find('/')), android);
    }
    take = take || std::any_of(apart.begin(), apart.end(), [&](const std::string& below) { return path.starts_with(below); });
    if (take) files.insert(file.file);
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
