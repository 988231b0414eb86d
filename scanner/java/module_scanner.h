#pragma once
// The Java sources of each module: one chain of Package blocks per segment of
// a declared package name, one Class block per file carrying the file's
// imports resolved to workspace modules, and one module-level reference per
// other module the files import.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/workspace.h"
#include "scanner/block_names.h"
#include "scanner/contract.h"
#include "scanner/jvm/build.h"
#include "scanner/jvm/source_parse.h"
#include "scanner/jvm/sources.h"
#include "scanner/line_count.h"
#include "scanner/workspace_reads.h"

namespace quillbarrow::scanner::java::module_scanner {

// Fills in the discovered modules (children, line counts, references) and
// gives them back in their order.
ScanResult scan_workspace_modules(std::vector<core::BuildingBlock> modules, const std::filesystem::path& root,
                                  const ScanConfig& config);

// The same for modules as discovery found them, with the build scripts of
// projects the root configures.
ScanResult scan_found_modules(std::vector<jvm::FoundModule> modules, const std::filesystem::path& root,
                              const ScanConfig& config);

// The package a Java source declares and what it imports: each import once,
// a wildcard as the package it opens, a static import also as its class.
// None when the parse or the search of its tree is given up (logged, naming
// the file as `shown`).
// Only the head of the source that holds its declarations is parsed unless
// `parse_whole` (jvm::parse_declaring_head); both give the same.
std::optional<jvm::Declarations> parse_file(std::string_view source, std::string_view shown,
                                            std::chrono::milliseconds time_limit = kParseTimeLimit,
                                            bool parse_whole = false);

// What a line count leaves out: blank lines, "//" lines and block comments
// (from a line beginning with "/*" to the line holding "*/").
inline constexpr CommentRules kCommentRules = jvm::kJavaCommentRules;

// The .java files below a source root (see jvm::collect_source_files).
support::Result<std::vector<std::filesystem::path>> collect_java_files(
    const std::filesystem::path& directory, const ScanConfig& config, const RootBoundary& boundary,
    std::span<const std::filesystem::path> left_out = {});

// The references of a file's imports; java., javax., sun., com.sun. and jdk.
// imports are the platform's. Each is located in `file` where `sites`
// tells where its import stands.
std::vector<core::DependencyReference> convert_imports_to_dependencies(const NameSet& imports,
                                                                       const jvm::ImportContext& context,
                                                                       const ImportSites* sites = nullptr,
                                                                       std::string_view file = {});
// The references of a file's import statements (jvm::resolve_statements),
// the platform's imports left out as above.
std::vector<core::DependencyReference> resolve_statements(std::span<const jvm::ImportStatement> statements,
                                                          const jvm::ImportContext& context, std::string_view file);

}  // namespace quillbarrow::scanner::java::module_scanner
