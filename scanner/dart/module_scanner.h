#pragma once
// The Dart scanner: every package's directories become Module blocks and
// its .dart files File blocks whose references are the file's import,
// export and part URIs, located at their lines; URIs into other workspace
// packages also become package-level references. Generated files are never
// scanned. Packages, and the entries of every directory, are scanned in
// parallel on the one work pool; results are merged in sorted order, so two
// runs give the same tree.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace.h"
#include "scanner/block_names.h"
#include "scanner/contract.h"
#include "scanner/dart/package_finder.h"
#include "scanner/driver.h"
#include "scanner/source_tree.h"
#include "scanner/syntax.h"

namespace quillbarrow::scanner::dart {

class DartScanner final : public Scanner {
 public:
  ScanResult scan_workspace(const std::filesystem::path& root, const ScanConfig& config) const override;
};

// Finds the packages, applies the package filter and scans their sources.
ScanResult scan_dart_workspace(const std::filesystem::path& root, const ScanConfig& config);

namespace module_scanner {

// Where a URI stands: its 1-based line and the trimmed source line.
struct UriOccurrence {
  std::uint64_t line = 0;
  core::StatementText statement;
};

// URI (quotes removed) to its occurrences in source order, in byte order of
// the URIs.
using UriTable = std::map<std::string, std::vector<UriOccurrence>>;

// The files a package's directives name that do not exist, gathered from
// the threads scanning its files.
class MissingTargets {
 public:
  void add(std::string file);
  // Each once, in byte order.
  std::vector<std::string> take();

 private:
  std::mutex mutex_;
  std::vector<std::string> files_;
};

// Fills in the children, line counts and cross-package references of the
// found packages' blocks (same blocks, same order). Directives naming a file
// that does not exist are no references: DEBUG "Dart directives naming no
// file: {}" counts them, and one WARN per package names the first three
// files ("Dart package {} names {} file(s) that do not exist: {}"). Never
// fails.
std::vector<core::BuildingBlock> scan_workspace_modules(std::vector<Found<package_finder::DartPackage>> packages,
                                                        const std::filesystem::path& root, const ScanConfig& config);

// The Module block of `directory` below the package in `package_directory`
// whose "package:" URIs lead where `scope` says (see build_source_tree). Generated files are left out, and so are test
// files and the package's test directories unless tests are included; a
// subdirectory holding a pubspec.yaml is another package. Never fails.
core::BuildingBlock build_module_tree(const std::filesystem::path& directory,
                                      const std::filesystem::path& package_directory,
                                      const std::filesystem::path& root, const package_finder::ImportScope& scope,
                                      const ScanConfig& config, MissingTargets* missing = nullptr);

// The URIs of a file's directives (extract_uris), parsing only the head of
// the file that holds them unless `parse_whole` (syntax::parse_keyword_head);
// both give the same table. None when the file's work took longer than
// `limit` or more memory than its parse may hold (logged, naming the file
// as `shown`): the file is skipped.
std::optional<UriTable> read_uris(std::string_view source, std::string_view shown, std::chrono::milliseconds limit,
                                  bool parse_whole);

// The URIs of a parsed file's import, export and part directives (both
// URIs of a conditional import; not `part of`) among its top-level nodes
// that begin before `read_before`, those before `declarations` (where the
// file's first declaration begins, syntax::declarations_start), as far as
// the search got in the file's time (syntax::Tree::overran tells). Without
// a tree, WARN "tree-sitter failed to parse Dart file — using fallback" and
// the line scanner's table.
UriTable extract_uris(const syntax::Tree* tree, std::string_view source,
                      std::size_t read_before = std::string_view::npos,
                      std::size_t declarations = std::string_view::npos);

// The URIs a line scanner finds: the first quoted text of each line that
// starts an import, export or part directive.
UriTable fallback_extract_uris(std::string_view source);

// The references of one file's URIs, in table order, one for each line a
// directive naming its target stands on, located in `file` (relative to the
// root); `package_file` is the file's path relative to its package
// directory. "dart:" URIs and generated files are left out; a "package:" URI
// names the package `scope` resolves it to, and one that `scope` finds no
// scanned package for counts only with `include_external`; and a relative
// URI that leaves the package is skipped with WARN "Relative import escapes
// package root, skipping: {} in {}". Where `scope` knows the packages'
// directories and the listing, a URI naming a file of a scanned package that
// does not exist is no reference: the file goes to `missing`, when given.
std::vector<core::DependencyReference> convert_uris_to_dependencies(const UriTable& uris,
                                                                    const package_finder::ImportScope& scope,
                                                                    std::string_view package_file,
                                                                    bool include_external, std::string_view file,
                                                                    MissingTargets* missing = nullptr);

// The target of a relative URI from the file at `package_file`, relative to
// the package directory; none when it leaves the package.
std::optional<std::string> resolve_relative(std::string_view package_file, std::string_view uri);

// The last "/" segment without its trailing ".dart" (all of them).
std::string_view file_stem_of(std::string_view path);

// Whether a file (its path relative to its package directory) is test code,
// which pub and flutter compile apart from the package's library: a file
// below the package's test/, integration_test/, test_driver/, benchmark/
// or example/.
bool is_test_code(std::string_view package_file);

// Whether a path or URI names a generated file (".g.dart", ".freezed.dart",
// ...).
bool is_generated(std::string_view path);

using scanner::collect_cross_package_deps;

}  // namespace module_scanner
}  // namespace quillbarrow::scanner::dart
