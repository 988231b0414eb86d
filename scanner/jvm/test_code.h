#pragma once
// Which files of a JVM module are test code compiled apart from the main
// code. Gradle compiles each test source set as a unit of its own against
// the main output, so a module's tests may use modules that depend on it;
// Maven's reactor refuses such a loop even through test-scoped
// dependencies, so there nothing is set apart.

#include <filesystem>

#include "core/workspace.h"
#include "scanner/block_names.h"
#include "scanner/jvm/sources.h"
#include "support/tree_listing.h"

namespace quillbarrow::scanner::jvm {

// The files (SourceFile::file) of the source sets other than main of the
// module in `directory` when Gradle builds it (a build script there): its
// test sets, and the others Gradle compiles on their own (jmh,
// integrationTest, testFixtures); none otherwise.
NameSet gradle_test_files(const std::filesystem::path& directory, const ParsedSources& sources,
                          const support::TreeListing& listing);

// Marks test-only the references of every block below `module` scanned
// from one of `files` (BuildingBlock::source_file).
void mark_test_files(core::BuildingBlock& module, const NameSet& files);

}  // namespace quillbarrow::scanner::jvm
