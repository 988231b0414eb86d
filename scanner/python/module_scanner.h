#pragma once
// The module tree of each Python package: one Module block per source
// directory and per source file (.py, and .pyi where no .py stands beside
// it) below the package's start directory, each file with its imports (plain, from-imports, relative
// from-imports and importlib.import_module calls with a literal name)
// classified as standard library, own package, workspace package, a module
// at the workspace root, or outside. Packages, and the entries of each
// directory, are scanned on the work pool; results keep listing order.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tree_sitter/api.h>

#include "core/workspace.h"
#include "scanner/block_names.h"
#include "scanner/contract.h"
#include "scanner/driver.h"
#include "scanner/line_count.h"
#include "scanner/python/import_reader.h"
#include "scanner/python/package_finder.h"
#include "scanner/syntax.h"
#include "support/result.h"
#include "support/tree_listing.h"

namespace quillbarrow::scanner::python::module_scanner {

// Fills in the module trees and line counts of the found packages' blocks
// (same blocks, same order), each scanned from its directory, never entering
// the directory of another package; a package without one comes back as it
// is. A name a from-import imports is told a module or not by the start
// directories of all the packages, worked out first.
support::Result<std::vector<core::BuildingBlock>> scan_workspace_modules(
    std::vector<Found<package_finder::PythonPackage>> packages, const std::filesystem::path& root,
    const ScanConfig& config);

// Where the modules of the workspace's packages lie: each package's start
// directory by name, so that a name imported from a package can be told a
// module of it or not.
struct ModuleLookup {
  // A directory and the workspace listing's own listing of it (null where
  // the listing did not enter it).
  struct Place {
    std::filesystem::path path;
    const support::ListedDirectory* listed = nullptr;
  };
  const std::map<std::string, Place, std::less<>>& starts;
  Place root;
  const ScanConfig& config;
  // For a package whose build ships top-level names from several folders:
  // by package, the folder of each such name, where its module path starts.
  const std::map<std::string, std::map<std::string, Place, std::less<>>, std::less<>>* folders = nullptr;
};

// Where an absolute import of a top-level name the workspace's builds ship
// leads: the package, and the module path its name stands for below the
// package block (empty when the package's modules start in that name's own
// directory, the name itself when they start in the folder holding it).
struct ShippedName {
  std::string package;
  std::string module_path;
};
using ShippedNames = std::map<std::string, ShippedName, std::less<>>;

// What an import is checked against besides the standard library.
struct ImportContext {
  std::string_view package_name;
  const NameSet& workspace_packages;
  const NameSet& root_modules;
  // None: every name a from-import imports is taken for an attribute.
  const ModuleLookup* modules = nullptr;
  // The import names of the packages whose builds say what they ship; none
  // or empty: packages are imported by their own names.
  const ShippedNames* shipped = nullptr;
  // Whether the import reader reads the files it is sure of, and its
  // count; none: every file is parsed.
  import_reader::ReaderUse* reader = nullptr;
  // Whether the start directory is the package's top-level package; else it
  // holds the top-level packages, and a relative import must stay inside
  // one of them.
  bool start_is_package = true;
};

// The Module block of directory `dir` below the tree's `start`: its source
// files and the subdirectories holding some, in byte order of their names;
// its line count is that of the files directly in it. Links are followed
// while they stay inside `root`, and never into a directory the walk is
// already inside. A directory that cannot be listed, or a file that cannot
// be read, is reported to ScanConfig::unreadable and left out; `dir` itself
// then gives a block without children or line count.
core::BuildingBlock build_module_tree(const std::filesystem::path& dir, const std::filesystem::path& start,
                                      const std::filesystem::path& root, const ScanConfig& config,
                                      const ImportContext& imports);

// The Module block of one source file, with its line count and one
// reference per import, in source order (static imports before dynamic
// ones; nothing merged), each located at its statement. A relative import
// that climbs above the file's top-level package makes no reference
// (Python raises ImportError); a DEBUG line names it. A from-import
// gives one reference per name it imports that is a module or package of
// the module it imports from, as the model has them (P/a.py or a package
// directory P/a: P.a), and one reference to that module for all its other
// names, where the first of them stands. The location: the file's path as
// given, the statement's first line and its text (for a dynamic import the
// line holding the call, trimmed). None when the parse or the walks over its tree are
// given up (syntax::parse_file and syntax::finished_in_time, which say so in
// a WARN line).
std::optional<core::BuildingBlock> scan_module_file(const std::filesystem::path& file, std::string_view source,
                                     const std::filesystem::path& start, const ImportContext& imports,
                                     std::chrono::milliseconds time_limit = kParseTimeLimit);

// The name of the Module block of a source file or directory: its last
// component with a final ".py" removed (views.py gives views, types.pyi
// gives types.pyi), so that the names from the package down to a module
// spell its import path (app::sub::views for app.sub.views).
std::string module_name(const std::filesystem::path& path);

// What a line count leaves out: blank lines and lines beginning with "#".
inline constexpr std::string_view kLineComments[] = {"#"};
inline constexpr CommentRules kCommentRules{kLineComments, false};

// One module a file imports, and the node it is written at: the import
// statement, or the call of a dynamic import; for a from-import the names
// it imports from the module ("*" for a wildcard), each of which may be a
// module of its own.
struct FoundImport {
  std::string module;
  TSNode at;
  std::vector<std::string> names{};
  // For a relative import that stays inside the package: the module it
  // names below the package's start directory ("." separated; "" for the
  // start itself), which decides where it leads.
  std::optional<std::string> within_package{};
  // The number of leading dots of a relative import; 0 for an absolute one.
  std::size_t level = 0;
};

// Appends the module named by each import statement below `node`, a node of
// `tree`, to `imports`, in source order, as far as the walk gets in the
// file's time (syntax::walk_preorder); relative imports are resolved against
// the file's directory below `start` within `package_name`. The names under
// which importlib's import_module is imported go into `aliases`.
void collect_static_imports(const syntax::Tree& tree, TSNode node, const std::filesystem::path& file_dir,
                            const std::filesystem::path& start, std::string_view package_name,
                            std::vector<FoundImport>& imports, NameSet& aliases);

// Appends the literal module name of each importlib.import_module call (or
// a call of one of `aliases`) below `node`, a node of `tree`, as far as the
// walk gets in the file's time.
void collect_dynamic_imports(const syntax::Tree& tree, TSNode node, const NameSet& aliases,
                             std::vector<FoundImport>& imports);

// (name, alias) of one imported name: ("*", "*") for a wildcard, the name
// twice when it has no alias.
std::optional<std::pair<std::string, std::string>> imported_item_name_and_alias(TSNode node, std::string_view source);

// The references one import makes, each at `location`: for a from-import,
// one per imported name that is a module of the module imported from (as
// ImportContext::modules finds it), and one to that module for the other
// names, where the first of them stands; for any other import, the one
// reference classify_dependency gives. A reference to a package whose
// directory holds __init__.py lands on that module ("{package}::__init__",
// "__init__" for the top-level package), which importing the package runs.
// A module path naming no module that exists is cut back to the deepest one
// that does. A standard-library name is never bound to the workspace; where
// a workspace package carries it, the import makes no reference.
void add_references(const FoundImport& import, const ImportContext& context, const core::SourceLocation& location,
                    std::vector<core::DependencyReference>& out);

// The reference an import text makes from a file of `imports.package_name`;
// a relative import that stays inside the package goes where
// `within_package` says.
core::DependencyReference classify_dependency(std::string_view import, const ImportContext& imports,
                                              const std::optional<std::string>& within_package = std::nullopt);

// Whether `name` is one of the standard library's top-level modules.
bool is_stdlib_module(std::string_view name);

using package_finder::dir_contains_python;
using package_finder::is_python_package;

}  // namespace quillbarrow::scanner::python::module_scanner
