#pragma once
// The Go scanner: every module's directories become Module blocks and its
// .go files File blocks whose references are the file's imports, located at
// their lines; imports of other workspace modules also become module-level
// references. Modules, and the entries of every directory, are scanned in
// parallel on the one work pool; results are merged in sorted order, so two
// runs give the same tree.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace.h"
#include "scanner/block_names.h"
#include "scanner/contract.h"
#include "scanner/driver.h"
#include "scanner/go/package_finder.h"
#include "scanner/source_tree.h"
#include "scanner/syntax.h"

namespace quillbarrow::scanner::go {

class GoScanner final : public Scanner {
 public:
  ScanResult scan_workspace(const std::filesystem::path& root, const ScanConfig& config) const override;
};

// Finds the modules, applies the package filter and scans their sources.
ScanResult scan_go_workspace(const std::filesystem::path& root, const ScanConfig& config);

namespace module_scanner {

// A workspace module whose go.mod names a module path.
struct ModuleInfo {
  std::string name;  // the module block's
  std::string module_path;  // never empty
  // package_finder::GoModule::bindings: how its imports of other workspace
  // module paths bind.
  std::map<std::string, std::optional<std::string>, std::less<>> bindings{};
};

// The workspace modules, in list order, looked up by the imports that lie
// in them.
class ModuleTable {
 public:
  ModuleTable() = default;
  explicit ModuleTable(std::vector<ModuleInfo> modules);

  // The module with the longest module path that `import_path` equals or
  // continues with "/" (of modules with one path, the first in list order);
  // null when there is none. One lookup per segment of the import, however
  // many modules there are.
  const ModuleInfo* owner_of(std::string_view import_path) const;
  // The module of that block name; null when there is none.
  const ModuleInfo* named(std::string_view name) const;
  const std::vector<ModuleInfo>& modules() const { return modules_; }

 private:
  std::vector<ModuleInfo> modules_;
  std::map<std::string, std::size_t, std::less<>> by_path_;
  std::map<std::string, std::size_t, std::less<>> by_name_;
};

// Imports of workspace module paths that bind outside the workspace
// (ModuleInfo::bindings), counted per module path.
using OutsideCounts = std::map<std::string, std::size_t, std::less<>>;

// OutsideCounts gathered from files scanned on several threads.
class OutsideTally {
 public:
  void add(const OutsideCounts& counts);
  OutsideCounts take();

 private:
  std::mutex mutex_;
  OutsideCounts counts_;
};

// Where an import stands: its 1-based line and the trimmed source line.
struct ImportOccurrence {
  std::uint64_t line = 0;
  core::StatementText statement;
};

// Import path (quotes removed) to its occurrences in source order, in byte
// order of the import paths.
using ImportTable = std::map<std::string, std::vector<ImportOccurrence>>;

// Fills in the children, line counts and cross-module references of the
// found modules' blocks (same blocks, same order), each scanned from its
// directory with its module path. Never fails. When imports of workspace
// module paths bind outside the workspace, one INFO line counts them: "{N}
// imports of workspace modules bind to their required versions, not the
// workspace folders: {module path} ({n}), ..." (module paths in byte order).
std::vector<core::BuildingBlock> scan_workspace_modules(std::vector<Found<package_finder::GoModule>> modules,
                                                        const std::filesystem::path& root, const ScanConfig& config);

// The Module block of `directory` below the module in `module_directory`
// whose path is `module_path` and whose name in the workspace is
// `module_name` (see build_source_tree): the packages `go list ./...`
// lists. A subdirectory holding a go.mod of its own is another module and is
// left out, and so are those the go tool passes over: "vendor", "testdata",
// names starting with "_" or ".", and those an `ignore` directive of the
// module's go.mod names (`ignores`: "./a/b" below the module's directory,
// "a/b" at any depth). No other directory is left out by its name but
// node_modules and __pycache__ (contract::should_exclude_anywhere), and
// those the ignore paths name. Imports bound outside are added to
// `outside` when given. Never fails.
core::BuildingBlock build_module_tree(const std::filesystem::path& directory,
                                      const std::filesystem::path& module_directory,
                                      const std::filesystem::path& root, std::string_view module_path,
                                      std::string_view module_name, const ModuleTable& modules,
                                      const ScanConfig& config, std::span<const std::string> ignores = {},
                                      OutsideTally* outside = nullptr);

// Whether a build constraint above the package clause (//go:build or
// // +build) is exactly "ignore": the file is built only when named (go run
// gen.go) and is no part of its package.
bool is_ignored_by_build_constraint(std::string_view source);

// What a file's head tells: its imports, and whether it belongs to an
// external test package (a `package x_test` clause in a test file).
struct FileImports {
  ImportTable imports;
  bool external_test = false;
};

// Reads a file's imports and package clause, parsing only the head of the
// file that holds them unless `parse_whole` (syntax::parse_keyword_head);
// both give the same. None when the file's work took longer than `limit`
// or more memory than its parse may hold (logged, naming the file as
// `shown`): the file is skipped.
std::optional<FileImports> read_imports(std::string_view source, bool test_file, std::string_view shown,
                                       std::chrono::milliseconds limit, bool parse_whole);

// The imports found in a parsed file among its top-level nodes that begin
// before `read_before`, those before `declarations` (where the file's first
// declaration begins, syntax::declarations_start), as far as the search got
// in the file's time (syntax::Tree::overran tells). Without a tree, WARN
// "tree-sitter failed to parse Go file — using fallback" and the line
// scanner's table.
ImportTable extract_imports(const syntax::Tree* tree, std::string_view source,
                            std::size_t read_before = std::string_view::npos,
                            std::size_t declarations = std::string_view::npos);

// The imports a line scanner finds: single-line imports and the specs of
// import blocks, each located at its own line with the trimmed line as
// statement.
ImportTable fallback_extract_imports(std::string_view source);

// The text between the first two double quotes of a line cut at "//" and
// trimmed, when not empty.
std::optional<std::string> parse_import_line(std::string_view line);

// The references of one file's imports, in table order, one per
// occurrence (two aliases of one path are two), each located in `file`.
// An import of the file's own package is left out; an import lies in the
// module with the longest module path it equals or continues with "/" (the
// own module on a tie, and only when its path is not empty), whether or
// not the path's first segment holds a ".". It refers to the module the go
// command builds the own module with: the own module (by `own_name`);
// another workspace module as the own module's ModuleInfo::bindings says
// (by its workspace name); or, bound outside, an outside package, counted
// in `outside` when given. Of the rest, those whose first segment holds no
// "." are the standard library's; outside packages count only with
// `include_external`. An import of a module's own path refers to its root
// package, the root-files block named after the module; its item is the
// last segment of that path.
std::vector<core::DependencyReference> convert_imports_to_dependencies(
    const ImportTable& imports, std::string_view package_import_path, std::string_view own_module_path,
    std::string_view own_name, const ModuleTable& modules, bool include_external, std::string_view file,
    OutsideCounts* outside = nullptr);

// The module path of a go.mod text (its last `module` line), "" without one.
std::string extract_module_path_from_go_mod(std::string_view go_mod);

using scanner::collect_cross_package_deps;

}  // namespace module_scanner
}  // namespace quillbarrow::scanner::go
