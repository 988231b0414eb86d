#pragma once
// The PHP scanner: one package per workspace (composer.json), whose modules
// mirror the directories its PSR-4 autoload section maps namespace prefixes
// to, down to one module per PHP file. File modules carry the file's `use`
// imports, resolved back to module paths through the same prefixes.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/workspace.h"
#include "scanner/contract.h"
#include "scanner/driver.h"
#include "scanner/php/package_finder.h"
#include "scanner/syntax.h"
#include "support/result.h"
#include "support/tree_listing.h"

namespace quillbarrow::scanner::php {

class PhpScanner final : public Scanner {
 public:
  ScanResult scan_workspace(const std::filesystem::path& root, const ScanConfig& config) const override;
};

// Finds the package, applies the package filter and scans its modules.
ScanResult scan_php_workspace(const std::filesystem::path& root, const ScanConfig& config);

namespace module_scanner {

// Namespace prefix to the mapped directories (composer::Psr4Map).
using Psr4Map = composer::Psr4Map;

// Namespace prefix to the paths of its mapped directories relative to the
// root, in the manifest's order; used for exact lookups only. An import
// resolves, as the autoloader loads it, to the first directory, longest
// prefix first, that holds the imported class's file, looked for below `root`
// through `listing` (on the disk when there is none); else to the first
// directory of the longest prefix.
struct PrefixDirectoryMap {
  std::unordered_map<std::string, std::vector<std::string>> directories = {};
  std::filesystem::path root = {};
  const support::TreeListing* listing = nullptr;
};

// Fills in the modules, line counts and imports of the found packages'
// blocks (same blocks, same order) from their PSR-4 mappings.
ScanResult scan_workspace_modules(std::vector<Found<package_finder::PhpPackage>> packages,
                                  const std::filesystem::path& root, const ScanConfig& config);

// Replaces the package's children by one module per top directory of the
// mappings and sets its line count. On failure the package is unchanged.
support::Status scan_package_with_psr4_mappings(core::BuildingBlock& package, const Psr4Map& psr4,
                                                const std::filesystem::path& root, const ScanConfig& config);

// The module of one directory: its PHP files and the subdirectories that
// hold PHP files at some depth, in byte order of their names. The caller
// names it. Fails only when the directory exists but cannot be listed; one
// below it that cannot be, or a file that cannot be read, is reported to
// ScanConfig::unreadable and left out.
support::Result<core::BuildingBlock> build_directory_module(const std::filesystem::path& directory,
                                                            const std::filesystem::path& root,
                                                            std::string_view package_name, const ScanConfig& config,
                                                            const PrefixDirectoryMap& prefixes);

// The non-blank lines of a file (count_code_lines, scanner/line_count.h).
support::Result<std::uint64_t> calculate_file_loc(const std::filesystem::path& file);

// Merges `block` into the first block of `blocks` with the same name
// (children merged recursively by name, line counts added), or appends it.
void merge_nested_modules(std::vector<core::BuildingBlock>& blocks, core::BuildingBlock block);

// The syntax tree of a PHP source (text outside the PHP tags read as HTML);
// the tree refers to `text`. None when the parse is given up (it takes
// longer than `limit`, or too much memory: syntax::parse_file), with a WARN
// line naming the file as `shown`.
std::optional<syntax::Tree> parse_php(std::string_view text, std::string_view shown = {},
                                      std::chrono::milliseconds limit = syntax::kParseTimeLimit);

// The name of the file's first namespace declaration, as written. Only the
// nodes that hold the keyword are visited, as far as the walk gets in the
// file's time (syntax::Tree::overran tells); the same holds for the next.
std::optional<std::string> extract_namespace_from_tree(const syntax::Tree& tree, std::string_view text);

// The file's `use` imports in source order, each resolved and located at the
// line of its declaration's keyword. `file` is the relative path stored in
// the locations. Only the nodes that hold the keyword are visited.
std::vector<core::DependencyReference> extract_use_statements_from_tree(
    const syntax::Tree& tree, std::string_view text, std::string_view file, std::string_view namespace_name,
    std::string_view package_name, const PrefixDirectoryMap& prefixes, const ScanConfig& config);

// The `use` imports of a file, as parse_php and the two functions above give
// them; a file without a namespace declaration reads them as fully
// qualified names. A source without the keyword `use` is not parsed;
// otherwise only the head that holds the last `use` or `namespace`
// is (syntax::parse_head), or the whole source when `parse_whole` is set: the
// reference that a head's result is checked against. A parse given up, or
// work on its tree that runs past ScanConfig::parse_time_limit, logs its
// WARN line naming `shown` and gives none.
std::vector<core::DependencyReference> extract_file_dependencies(std::string_view source, std::string_view file,
                                                                 std::string_view package_name,
                                                                 const PrefixDirectoryMap& prefixes,
                                                                 const ScanConfig& config, std::string_view shown,
                                                                 bool parse_whole = false);

// The non-empty pieces of a name between "\" separators.
std::vector<std::string_view> parse_use_statement(std::string_view name);

// Resolves one imported name (location not set): through the mapped
// prefixes (the directory that holds the class's file, see
// PrefixDirectoryMap), then the file's own top namespace, then (only when
// `include_external`) as the external package "unknown".
std::optional<core::DependencyReference> resolve_use_name(std::string_view name, std::string_view namespace_name,
                                                          std::string_view package_name,
                                                          const PrefixDirectoryMap& prefixes, bool include_external);

}  // namespace module_scanner
}  // namespace quillbarrow::scanner::php
