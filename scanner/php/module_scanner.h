#pragma once
// The PHP scanner: one package per workspace (composer.json), whose modules
// mirror the directories its PSR-4 autoload section maps namespace prefixes
// and classmap paths to, down to one module per PHP file. File modules carry
// the class names the file binds, resolved to the file Composer's autoloader
// loads each from.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/workspace.h"
#include "scanner/contract.h"
#include "scanner/driver.h"
#include "scanner/php/class_names.h"
#include "scanner/php/package_finder.h"
#include "scanner/syntax.h"
#include "support/result.h"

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

// Where the package's classes are, as Composer's autoloader finds them.
// Paths are relative to the root, "/"-separated, without "." pieces or a
// trailing "/".
struct ClassIndex {
  // Namespace prefix (trailing "\" trimmed) to its mapped directories, the
  // autoload section's before autoload-dev's.
  std::unordered_map<std::string, std::vector<std::string>> prefixes = {};
  // The path of every PHP file module to its module path (the names of the
  // blocks below the package, joined by "::"), and the same for every
  // module of a directory.
  std::unordered_map<std::string, std::string> files = {};
  std::unordered_map<std::string, std::string> directories = {};
  // A class declared in a file of a classmap path, to that file's module
  // path.
  std::unordered_map<std::string, std::string> classmap = {};
  // Where the functions and the constants of the package are declared.
  struct Declarations {
    // The lower-cased fully qualified name to the module path of the file
    // declaring it: a file autoload.files lists before any other.
    std::unordered_map<std::string, std::string> by_name = {};
    // The lower-cased namespaces (empty: the global one) some file declares one in.
    std::unordered_set<std::string> namespaces = {};
  };
  Declarations functions = {};
  Declarations constants = {};
};

// What a name is looked for as.
enum class Target : std::uint8_t {
  Class,        // a class's file
  ImportedName, // what a `use` line names: a class, else a namespace's directory
  Namespace,    // a namespace's directory
};

// Fills in the modules, line counts and imports of the found packages'
// blocks (same blocks, same order) from their PSR-4 mappings.
ScanResult scan_workspace_modules(std::vector<Found<package_finder::PhpPackage>> packages,
                                  const std::filesystem::path& root, const ScanConfig& config);

// Replaces the package's children by one module per top directory of the
// mappings (and of the classmap's directories) and sets its line count, then
// resolves the class names of its files through them. On failure the
// package is unchanged.
support::Status scan_package_with_psr4_mappings(core::BuildingBlock& package, const package_finder::PhpPackage& facts,
                                                const std::filesystem::path& root, const ScanConfig& config);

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

// How many files the token reader read, and how many it left to the parse.
struct NameReadCounts {
  std::atomic<std::size_t> lexed{0};
  std::atomic<std::size_t> parsed{0};
};

// The names of a PHP source: from the token reader where it is sure of the
// text, else from the parse of the whole text. None when the parse is given
// up or the walk of its tree runs past ScanConfig::parse_time_limit, with a
// WARN line naming `shown`. Counted in `counts` when given.
std::optional<class_names::FileNames> read_source_names(std::string_view source, const ScanConfig& config,
                                                        std::string_view shown, NameReadCounts* counts = nullptr);

// Resolves one fully qualified class name as Composer loads it: a classmap
// class; else, longest mapped prefix first and each of its directories in
// order, the first whose file for the class is a module of the package; for
// an ImportedName, else the first directory of the namespace's name; for a
// Namespace only the latter. Nothing found: the class is not the package's,
// the package "unknown" when `include_external`, otherwise none. The
// location is not set.
std::optional<core::DependencyReference> resolve_class_name(std::string_view name, Target target,
                                                            std::string_view package_name, const ClassIndex& index,
                                                            bool include_external);

// What a function or constant name binds to: the file the index holds for
// it; for a fallback call, else the global function of its last segment.
// A name of a namespace no file declares one in is outside (the package
// "unknown" with the namespace's module path when `include_external`); a
// global name or one its namespace does not declare binds to nothing.
// `unresolved` tells whether a namespaced name bound to no file.
std::optional<core::DependencyReference> resolve_declared_name(std::string_view name, bool falls_back,
                                                               const ClassIndex::Declarations& declarations,
                                                               std::string_view package_name, bool include_external,
                                                               bool& unresolved);

// The non-empty pieces of a name between "\" separators.
std::vector<std::string_view> parse_use_statement(std::string_view name);

}  // namespace module_scanner
}  // namespace quillbarrow::scanner::php
