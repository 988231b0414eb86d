#pragma once
// The source directories a module's build configures beside or in place of
// the conventional ones: Gradle's srcDir/srcDirs of `java` and `kotlin` in a
// source set (literal paths, either dialect), Maven's <sourceDirectory>,
// <testSourceDirectory> and the roots build-helper-maven-plugin adds. Build
// files are read, never run: a directory computed at build time is not
// known.

#include <filesystem>
#include <string>
#include <vector>

#include "scanner/jvm/sources.h"
#include "scanner/workspace_reads.h"
#include "support/tree_listing.h"

namespace quillbarrow::scanner::jvm {

// One configured directory of sources: where it lies, the source set it
// belongs to ("main", "test", "jmh", ...), the language directory it stands
// for ("java" or "kotlin"), and whether it holds test code.
struct ConfiguredDirectory {
  std::filesystem::path directory;
  std::string set;
  std::string language;
  bool test = false;
  friend bool operator==(const ConfiguredDirectory&, const ConfiguredDirectory&) = default;
};

// What a module's build says of its source directories: those it adds, and
// the conventional ones it replaces (src/{set}/{language}), as (set,
// language) pairs. Gradle's srcDir, srcDirs(...) and srcDirs += add;
// srcDirs = [...] replaces, as Maven's <sourceDirectory> replaces
// src/main/java (and src/main/kotlin). Only directories within the
// workspace count.
struct ConfiguredSources {
  std::vector<ConfiguredDirectory> added;
  std::vector<std::pair<std::string, std::string>> replaced;
};

// The sources a Gradle build script's text configures for the module in
// `directory`.
ConfiguredSources gradle_configured_sources(std::string_view script, const std::filesystem::path& directory);

// The sources a pom.xml's text configures for the module in `directory`.
ConfiguredSources maven_configured_sources(std::string_view pom, const std::filesystem::path& directory);

// The configured sources of the module in `directory`, from its Gradle build
// script, else its pom.xml; the directories kept are those that exist within
// the workspace.
ConfiguredSources configured_sources(const std::filesystem::path& directory, const RootBoundary& boundary,
                                     const support::TreeListing& listing);

// `roots` with the module's configured sources applied: the replaced
// conventional roots dropped, the added ones appended (once each).
void apply_configured_sources(const std::filesystem::path& directory, std::vector<SourceRoot>& roots,
                              const RootBoundary& boundary, const support::TreeListing& listing);

}  // namespace quillbarrow::scanner::jvm
