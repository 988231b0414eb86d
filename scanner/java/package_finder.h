#pragma once
// The modules of a Java workspace from its Gradle settings script, its root
// pom.xml or its single build script, each with its manifest dependencies.

#include <filesystem>
#include <optional>
#include <vector>

#include "core/workspace.h"
#include "scanner/contract.h"
#include "scanner/jvm/build.h"
#include "support/result.h"

namespace quillbarrow::scanner::java::package_finder {

// Whether src/main/java, src/main or src below `directory` is a directory.
bool has_source_code(const std::filesystem::path& directory, const support::TreeListing& listing = *support::TreeListing::none());

// The build script of a Gradle project directory (jvm::find_gradle_build_file).
std::optional<std::filesystem::path> find_gradle_build_file(const std::filesystem::path& directory,
                                                          const support::TreeListing& listing = *support::TreeListing::none());

// The module of a Gradle project directory with the dependencies its build
// script declares outside test configurations (projects as "a/b", artifacts
// as "group:artifact"). Fails with "No build.gradle.kts, build.gradle, or
// <name>.gradle found at {directory}" or the script's read error.
support::Result<core::BuildingBlock> read_gradle_module_from_path(const std::filesystem::path& directory,
                                                                  const std::filesystem::path& root,
                                                                  const support::TreeListing& listing = *support::TreeListing::none());

// The module of a Maven directory (see jvm::read_maven_module_from_path).
support::Result<core::BuildingBlock> read_maven_module_from_path(const std::filesystem::path& directory,
                                                                 const std::filesystem::path& root);

// The Java modules of the workspace at `root` (see jvm::read_workspace): the
// root module of a Gradle build with includes also needs sources.
support::Result<std::vector<core::BuildingBlock>> read_java_workspace(const std::filesystem::path& root,
                                                                      const ScanConfig& config = {});

// The same modules, those the root's build script configures with their
// part of it (jvm::find_workspace_modules).
support::Result<std::vector<jvm::FoundModule>> find_java_modules(const std::filesystem::path& root,
                                                                 const ScanConfig& config = {});

}  // namespace quillbarrow::scanner::java::package_finder
