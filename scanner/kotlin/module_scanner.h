#pragma once
// The Kotlin sources of each module: one chain of Package blocks per segment
// of a declared package name with one File block per source file carrying
// its imports resolved to workspace modules, the test sources below
// Directory blocks "test" and "androidTest", and one module-level reference
// per other module the files import.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace.h"
#include "scanner/block_names.h"
#include "scanner/contract.h"
#include "scanner/jvm/source_parse.h"
#include "scanner/jvm/sources.h"
#include "scanner/line_count.h"
#include "scanner/syntax.h"
#include "scanner/workspace_reads.h"

namespace quillbarrow::scanner::kotlin::module_scanner {

// Fills in the discovered modules (children, line counts, references) and
// gives them back in their order.
ScanResult scan_workspace_modules(std::vector<core::BuildingBlock> modules, const std::filesystem::path& root,
                                  const ScanConfig& config);
// The same for modules whose build scripts discovery read but left unparsed
// (package_finder::find_kotlin_modules): the scripts are parsed beside the
// source files.
ScanResult scan_found_modules(std::vector<jvm::FoundModule> modules, const std::filesystem::path& root,
                              const ScanConfig& config);

// The .kt files below a source root (see jvm::collect_source_files).
support::Result<std::vector<std::filesystem::path>> collect_kotlin_files(
    const std::filesystem::path& directory, const ScanConfig& config, const RootBoundary& boundary,
    std::span<const std::filesystem::path> left_out = {});

// The package a parsed Kotlin file declares ("default" when none) and what
// it imports, each once, a wildcard as the package it opens, as far as the
// search gets in the file's time.
jvm::Declarations extract_declarations(const syntax::Tree& tree);
// The matches extract_declarations reads: pattern 0 a package header's
// name, pattern 1 an import's (see jvm::find_declarations).
std::vector<syntax::Match> find_declarations(const syntax::Tree& tree);

// The same of a Kotlin source; none when the parse or the search of its tree
// is given up (logged, naming the file as `shown`). Only the head of the
// source that holds its declarations is parsed unless `parse_whole`
// (jvm::parse_declaring_head); both give the same.
std::optional<jvm::Declarations> parse_file(std::string_view source, std::string_view shown,
                                            std::chrono::milliseconds time_limit = kParseTimeLimit,
                                            bool parse_whole = false);

// The names a Kotlin source declares at its top level (classes,
// interfaces, objects, type aliases, functions and properties), found by
// reading its words outside comments, strings and brackets, without a
// parse; in byte order, each once.
std::vector<std::string> top_level_names(std::string_view source);

// What a line count leaves out: blank lines and lines beginning with "//".
inline constexpr CommentRules kCommentRules = jvm::kKotlinCommentRules;

// Adds the files to `blocks` grouped by package: a Package block per segment
// (path: the module's path and the segments so far, joined by "/"), a File
// block per file (path: the module's path and the file's path below the
// module, without its extension); then the line counts are summed up.
void build_package_hierarchy(std::vector<jvm::SourceFile> files, const jvm::ImportContext& context,
                             std::vector<core::BuildingBlock>& blocks, std::string_view module_path);

// The references of a file's imports; kotlin., java., javax. and android.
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

}  // namespace quillbarrow::scanner::kotlin::module_scanner
