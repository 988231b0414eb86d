#pragma once
// The modules of a Kotlin workspace from its Gradle settings script, its root
// pom.xml or its single build script, each with its manifest dependencies.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace.h"
#include "scanner/contract.h"
#include "scanner/jvm/build.h"
#include "support/result.h"

namespace quillbarrow::scanner::kotlin::package_finder {

// Whether src/main/kotlin, src/main/java, src/main or src below `directory`
// is a directory.
bool has_source_code(const std::filesystem::path& directory, const support::TreeListing& listing = *support::TreeListing::none());

// The module of a Gradle project directory with the dependencies its
// build.gradle.kts (else build.gradle) declares outside test configurations.
// Fails with "No build.gradle.kts or build.gradle found at {directory}" or the
// script's read error.
support::Result<core::BuildingBlock> read_gradle_module_from_path(const std::filesystem::path& directory,
                                                                  const std::filesystem::path& root,
                                                                  const support::TreeListing& listing = *support::TreeListing::none());

// The module of a Maven directory (see jvm::read_maven_module_from_path).
support::Result<core::BuildingBlock> read_maven_module_from_path(const std::filesystem::path& directory,
                                                                 const std::filesystem::path& root);

// The Kotlin modules of the workspace at `root` (see jvm::read_workspace):
// the root module of a Gradle build with includes needs a build script only.
support::Result<std::vector<core::BuildingBlock>> read_kotlin_workspace(const std::filesystem::path& root,
                                                                      const ScanConfig& config = {});

// The same modules with each Gradle module's build script read but not
// parsed (jvm::find_workspace_modules): the module scan parses them beside
// the source files (module_scanner::scan_found_modules).
support::Result<std::vector<jvm::FoundModule>> find_kotlin_modules(const std::filesystem::path& root,
                                                                   const ScanConfig& config = {});

}  // namespace quillbarrow::scanner::kotlin::package_finder
