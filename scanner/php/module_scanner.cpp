/*
 * Builds the module tree of each PHP package and links its files by the names they use. The psr-4,
 * classmap and files paths of both autoload sections are placed in the workspace, grouped by top
 * directory and walked into modules. Each PHP file's names are stored as pending references that
 * carry a mark. An IndexBuilder pass then records every file, directory, classmap class and
 * declared function or constant. Only after that does resolve_file_names replace the marks with
 * references to the modules that hold the names. That step also drops the declaration marks the
 * index was built from.
 */
#include "scanner/php/module_scanner.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "scanner/line_count.h"
#include "scanner/path_rewrite.h"
#include "scanner/php/composer.h"
#include "scanner/php/name_lexer.h"
#include "scanner/php/package_finder.h"
#include "scanner/source_tree.h"
#include "scanner/workspace_reads.h"
#include "support/fs.h"
#include "support/log.h"
#include "support/paths.h"
#include "support/pool.h"
#include "support/text.h"
#include "support/walker.h"

namespace quillbarrow::scanner::php {

using core::BuildingBlock;
using core::BuildingBlockKind;
using core::DependencyReference;
using core::Language;
namespace stdfs = std::filesystem;
namespace paths = support::paths;
namespace text = support::text;

// The free function does the work; the method only adapts it to the scanner interface.
ScanResult PhpScanner::scan_workspace(const stdfs::path& root, const ScanConfig& config) const {
  return scan_php_workspace(root, config);
}

ScanResult scan_php_workspace(const stdfs::path& root, const ScanConfig& config) {
  // Static, so both callbacks are built once for every call. discover yields the packages with
  // their composer facts, and scan_modules turns them into module trees.
  static const LanguageScan<package_finder::PhpPackage> php{
      .discover = [](const stdfs::path& root, const ScanConfig&) { return package_finder::find_php_workspace(root); },
      .scan_modules = [](std::vector<Found<package_finder::PhpPackage>> packages, const stdfs::path& root,
                         const ScanConfig& config) {
        return module_scanner::scan_workspace_modules(std::move(packages), root, config);
      },
  };
  return run_language_scan(php, root, config);
}

namespace module_scanner {
namespace {

// Every module made here is a PHP Module with a path, whether it stands for a file, a directory or
// a grouping of directories.
BuildingBlock new_module(std::string name, std::string path) {
  return BuildingBlock::with_path(std::move(name), std::move(path), BuildingBlockKind::Module, Language::Php);
}

// The text form of every component; a normal component that is not UTF-8 is
// converted lossily.
std::vector<std::string> component_texts(std::string_view path) {
  // Module names come from these pieces, so a name that is not UTF-8 still yields a usable, if
  // altered, text.
  std::vector<std::string> out;
  for (const paths::Component& component : paths::components(path)) {
    out.push_back(text::lossy_utf8(component.piece));
  }
  return out;
}

// True when the path has neither a root nor any ".." piece, so joined to the root it stays below
// it as text.
bool is_plain_relative(std::string_view path) {
  for (const paths::Component& component : paths::components(path)) {
    if (component.kind == paths::ComponentKind::Root || component.kind == paths::ComponentKind::ParentDir) {
      return false;
    }
  }
  return true;
}

// Only A to Z are folded, so "PHP" equals "php"; any other byte, non-ASCII letters included, must
// match exactly.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Whether an entry below a mapped directory is left out. A mapped directory
// is a source root, below the package's own directory, where the build puts
// no output: only node_modules, __pycache__ and .git are skipped there
// (contract::should_exclude_source_path), and what the ignore entries name.
bool excluded_below_mapping(const stdfs::path& entry, const ScanConfig& config) {
  return contract::should_exclude_anywhere(listed_name(entry)) ||
         contract::matches_ignore_entries(entry, config.ignore_paths);
}

// A path relative to the root with "/" between its names and no "." pieces
// or trailing "/": the form the class index compares.
std::string normal_relative(std::string_view path) {
  // Example: "./src//Models/" splits into ".", "src", "", "Models", "" and comes out as
  // "src/Models". A path made only of "." and empty pieces gives the empty string, which lies_in
  // treats as holding every path.
  std::string out;
  for (std::string_view piece : text::split(path, "/")) {
    if (piece.empty() || piece == ".") continue;
    if (!out.empty()) out += '/';
    out += piece;
  }
  return out;
}

// Whether `path` is `place` or lies below it (an empty place holds all).
bool lies_in(std::string_view path, std::string_view place) {
  // Checking the byte after the prefix keeps "src" from holding "srcx/A.php", while it still holds
  // "src" and "src/A.php".
  if (place.empty()) return true;
  return path.starts_with(place) && (path.size() == place.size() || path[place.size()] == '/');
}

// The autoload paths (normal relative) with whether the test code's section
// names them. A file is test code when the deepest of them that holds it is.
using AutoloadPaths = std::vector<std::pair<std::string, bool>>;

// The longest place holding the file decides, and a shorter one met later cannot override it.
// Example: with ("src", false) and ("src/Tests", true), "src/Tests/A.php" is test code and
// "src/B.php" is not. A file that no place holds is not test code.
bool is_test_code(std::string_view file, const AutoloadPaths& places) {
  std::size_t deepest = 0;
  bool test = false;
  bool found = false;
  for (const auto& [place, dev] : places) {
    if (!lies_in(file, place) || (found && place.size() < deepest)) continue;
    // Of one place named by both sections, the autoload section's holds.
    if (found && place.size() == deepest) {
      // Two places of equal length that both hold the file are the same path. The && makes a
      // single non-dev naming win, whichever section came first.
      test = test && dev;
      continue;
    }
    deepest = place.size();
    test = dev;
    found = true;
  }
  return test;
}

// The marks of names read from a file and not yet resolved, kept in the
// file module's dependency list (the item of every resolved reference is
// empty) until the package's index is complete.
constexpr std::string_view kPendingClass = "\x01" "class";
constexpr std::string_view kPendingImport = "\x01" "import";
constexpr std::string_view kDeclared = "\x01" "declared";
constexpr std::string_view kPendingFunction = "\x01" "function";
constexpr std::string_view kPendingConstant = "\x01" "const";
constexpr std::string_view kPendingCall = "\x01" "call";
constexpr std::string_view kPendingFallbackCall = "\x01" "call/global";
constexpr std::string_view kDeclaredFunction = "\x01" "declared function";
constexpr std::string_view kDeclaredConstant = "\x01" "declared const";

// A pending reference has no package. It carries the written name where a resolved one carries its
// module path, and the mark in the item slot; resolve_file_names reads both back.
DependencyReference pending(std::string name, std::string_view mark) {
  return DependencyReference(std::string(), std::move(name), std::string(mark));
}

// Shared by every file scan of one package and held by reference, so it must not outlive the root,
// config, places and counts it points to.
struct Context {
  const stdfs::path& root;
  const ScanConfig& config;
  const AutoloadPaths& places;
  NameReadCounts& counts;
};

// Emits the names in a fixed order: imports, class names in code, calls, then declared classes,
// functions and constants. Only the first three get a location and the test-code flag. The
// declarations are read by the index and then dropped during resolution.
std::vector<DependencyReference> pending_references(const class_names::FileNames& names, std::string_view file,
                                                    bool test_code) {
  std::vector<DependencyReference> out;
  // The reserve is exact, since each name becomes one reference.
  out.reserve(names.uses.size() + names.code.size() + names.calls.size() + names.declared.size() +
              names.functions.size() + names.constants.size());
  auto add = [&](std::string name, std::string_view mark, std::uint64_t line, std::string_view statement) {
    DependencyReference reference = DependencyReference::with_location(
        pending(std::move(name), mark), core::SourceLocation{std::string(file), line, statement});
    reference.test_only = test_code;
    out.push_back(std::move(reference));
  };
  // One text for every clause of a declaration: copies share it.
  std::optional<core::SourceLocation> shared;
  const char* shared_text = nullptr;
  for (const class_names::UseClause& use : names.uses) {
    // Clauses of one declaration share their line and a statement pointing at the same text. A new
    // SourceLocation is built only when either changes; the other clauses copy the last one.
    if (!shared || shared->line != use.line || shared_text != use.statement.data()) {
      shared = core::SourceLocation{std::string(file), use.line, use.statement};
      shared_text = use.statement.data();
    }
    std::string name = use.name;
    const std::string_view mark = use.kind == class_names::Imported::Function   ? kPendingFunction
                                  : use.kind == class_names::Imported::Constant ? kPendingConstant
                                                                                : kPendingImport;
    DependencyReference reference = DependencyReference::with_location(pending(std::move(name), mark), *shared);
    reference.test_only = test_code;
    out.push_back(std::move(reference));
  }
  for (const class_names::CodeName& code : names.code) add(code.name, kPendingClass, code.line, code.statement);
  for (const class_names::CodeName& call : names.calls) {
    add(call.name, call.falls_back ? kPendingFallbackCall : kPendingCall, call.line, call.statement);
  }
  for (const std::string& declared : names.declared) out.push_back(pending(declared, kDeclared));
  for (const std::string& declared : names.functions) out.push_back(pending(declared, kDeclaredFunction));
  for (const std::string& declared : names.constants) out.push_back(pending(declared, kDeclaredConstant));
  return out;
}

// Yields a module for one PHP file, or none for a file without a .php extension in any letter
// case, a hidden file, or a file read_source_text declines. A file whose names cannot be read
// still becomes a module, only with no dependencies.
std::optional<BuildingBlock> scan_php_file(const support::WalkEntry& entry, const Context& context) {
  const auto extension = paths::extension(entry.path.native());
  if (!extension || !equals_ignoring_ascii_case(*extension, "php")) return std::nullopt;
  // No class is loaded from a hidden file.
  if (listed_name(entry.path).starts_with('.')) return std::nullopt;
  const syntax::SourceTurn turn(entry.path);
  std::optional<std::string> source = read_source_text(entry.path, context.config);
  if (!source) return std::nullopt;

  const std::string relative = relative_text(entry.path, context.root);
  std::vector<DependencyReference> dependencies;
  if (auto names = read_source_names(*source, context.config, paths::to_text(entry.path), &context.counts)) {
    // The places are stored in normal relative form, so the file's path is normalized the same way
    // before is_test_code compares them.
    dependencies = pending_references(*names, relative, is_test_code(normal_relative(relative), context.places));
  }

  const std::string stem = entry.path.stem().native();
  // A stem that is empty or not UTF-8 names the module "unknown" rather than giving it a lossy
  // name.
  BuildingBlock module = new_module(stem.empty() || !text::is_valid_utf8(stem)
                                        ? std::string("unknown")
                                        : file_block_name(entry.path, stem, *context.config.listing),
                                    relative);
  module.loc = count_code_lines(*source);
  module.dependencies = std::move(dependencies);
  // The check keeps the quoted directory name from being built when debug lines are off.
  if (support::log::enabled(support::log::Level::Debug)) {
    support::log::debug("Created PHP file module: {} in directory: Some({})", module.name,
                        text::debug_quote(entry.path.parent_path().filename().native()));
  }
  return module;
}

// Where a mapped directory lies in the workspace: the directory as walked and
// its relative path. A mapping written through ".." or as an absolute path is
// placed by where it really lies; one that resolves out of the workspace has
// no place.
struct Placement {
  stdfs::path directory;
  std::string relative;
};

// A plain relative path is taken as written. Otherwise the boundary works out where the directory
// lies below the root, and that relative text is made UTF-8 lossily.
std::optional<Placement> place(const stdfs::path& mapped, const stdfs::path& root, const RootBoundary& boundary) {
  std::string relative = relative_text(mapped, root);
  if (is_plain_relative(relative)) return Placement{mapped, std::move(relative)};
  const std::optional<std::string> below = boundary.below(mapped);
  if (!below) return std::nullopt;
  return Placement{root / *below, text::lossy_utf8(*below)};
}

// One mapped directory that becomes (part of) a top-level module.
struct Mapping {
  Placement placement;
  std::vector<std::string> rest;  // names below the top directory
  stdfs::path resolved;           // through the file system, for overlap tests
};

// Whether the walk of `outer` reaches `inner`, a directory at or below it:
// no directory on the way (`inner` included) is excluded.
bool walk_reaches(const Mapping& outer, const Mapping& inner, const ScanConfig& config) {
  // No relative path means inner is not under outer, so the walk cannot reach it. An empty one
  // means the same directory, which counts as reached.
  const auto below = paths::relative_to(inner.resolved.native(), outer.resolved.native());
  if (!below) return false;
  stdfs::path current = outer.placement.directory;
  for (const paths::Component& component : paths::components(*below)) {
    // A "." or ".." piece is not followed, since the walk only steps down through named entries.
    if (component.kind != paths::ComponentKind::Normal) return false;
    stdfs::path next = current / std::string(component.piece);
    // Each step is judged by its name under outer's walked directory, as the walk itself would
    // judge it. A mapping inside an excluded directory below another mapping is therefore still
    // kept.
    if (excluded_below_mapping(next, config)) return false;
    current = std::move(next);
  }
  return true;
}

// A mapped directory that becomes (part of) a module: none when it is no
// directory, the workspace root itself, or outside the workspace (with a
// WARN line).
std::optional<Mapping> mapped_directory(const stdfs::path& mapped, const stdfs::path& root,
                                        const RootBoundary& boundary) {
  // A path that is not a directory, such as a classmap file or a missing mapping, is dropped
  // silently. Only a mapping lying outside the workspace gets the warning.
  if (!support::fs::is_directory(mapped)) return std::nullopt;
  auto placement = boundary.outside(mapped) ? std::nullopt : place(mapped, root, boundary);
  if (!placement) {
    support::log::warn("Skipping {} outside the workspace root", paths::to_text(mapped));
    return std::nullopt;
  }
  std::error_code error;
  // Overlap tests compare canonical paths, so links and ".." pieces cannot hide that two mappings
  // are one directory. A path that cannot be resolved is dropped without a warning.
  stdfs::path resolved = stdfs::canonical(mapped, error);
  if (error) return std::nullopt;
  std::vector<std::string> rest = component_texts(placement->relative);
  if (rest.empty()) return std::nullopt;  // the workspace root itself
  return Mapping{std::move(*placement), std::move(rest), std::move(resolved)};
}

// The mapped directories that become modules (in the order given, autoload's
// psr-4, autoload-dev's, then the classmaps'), grouped by their top directory
// (both in byte order). A directory the walk of another mapped directory
// already reaches keeps only that place, so no file is counted twice.
std::map<std::string, std::vector<Mapping>> group_by_top_directory(const std::vector<stdfs::path>& directories,
                                                                   const stdfs::path& root, const ScanConfig& config) {
  const RootBoundary boundary(root);
  std::vector<Mapping> mappings;
  for (const stdfs::path& mapped : directories) {
    if (auto mapping = mapped_directory(mapped, root, boundary)) mappings.push_back(std::move(*mapping));
  }


  // Outer directories first; of two mappings of one directory the first
  // given stays.
  std::vector<std::size_t> order(mappings.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorting by the component count of the resolved path puts outer directories first. stable_sort
  // keeps the given order among equal depths, which lets the first of two identical mappings stay.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return paths::components(mappings[a].resolved.native()).size() <
           paths::components(mappings[b].resolved.native()).size();
  });
  std::vector<bool> kept(mappings.size(), false);
  for (std::size_t i : order) {
    // kept is true only for entries already visited, so only shallower or earlier mappings can
    // absorb a later one. Example: with src and src/Domain mapped, src is kept and src/Domain is
    // reached and dropped. A mapping under src/node_modules is kept, because the walk of src stops
    // there.
    kept[i] = std::none_of(order.begin(), order.end(), [&](std::size_t o) {
      return kept[o] && walk_reaches(mappings[o], mappings[i], config);
    });
  }

  std::map<std::string, std::vector<Mapping>> groups;
  for (std::size_t i = 0; i < mappings.size(); ++i) {
    if (!kept[i]) continue;
    Mapping& mapping = mappings[i];
    // The first component becomes the group key and leaves rest, so an empty rest means the
    // mapping is the top directory itself.
    std::string key = std::move(mapping.rest.front());
    mapping.rest.erase(mapping.rest.begin());
    groups[std::move(key)].push_back(std::move(mapping));
  }
  for (auto& [key, list] : groups) {
    // Mappings in a group are ordered by their remaining components, compared piece by piece in
    // byte order, so their order does not follow the manifest's.
    std::stable_sort(list.begin(), list.end(), [](const Mapping& a, const Mapping& b) {
      return std::lexicographical_compare(a.rest.begin(), a.rest.end(), b.rest.begin(), b.rest.end(),
                                          [](const std::string& x, const std::string& y) { return text::byte_less(x, y); });
    });
  }
  return groups;
}

// An error from the walk is returned unchanged; the caller then ends the package's scan with it.
support::Result<BuildingBlock> build_directory_module(const stdfs::path& directory, const Context& context) {
  // Module blocks named after their directory, in the order of the listing;
  // each entry judged by its own name below its directory.
  SourceTreeScan scan;
  scan.root = context.root;
  scan.config = &context.config;
  scan.directory_block = [&](const stdfs::path& module_directory) {
    // Nested directory blocks are named after their own directory. The caller renames the top
    // block it gets back.
    return new_module(paths::to_text(module_directory.filename()), relative_text(module_directory, context.root));
  };
  scan.skip_listed = [&](const stdfs::path&, const stdfs::path& entry) {
    return excluded_below_mapping(entry, context.config);
  };
  scan.scan_file = [&](const support::WalkEntry& entry) { return scan_php_file(entry, context); };
  scan.on_kept_directory = [](const BuildingBlock& module) {
    support::log::debug("Created PHP directory module: {}", module.name);
  };
  return walk_source_tree(directory, scan);
}

// The class index of a scanned package: its files and directories by path,
// the classes its classmap paths declare, and its prefixes.
class IndexBuilder {
 public:
  // Holds references only, so the index and both path lists must outlive the builder.
  IndexBuilder(ClassIndex& index, const std::vector<std::string>& classmap, const std::vector<std::string>& files)
      : index_(index), classmap_(classmap), files_(files) {}

  // Indexes a block tree under module_path, adding "::" and each child's name at each level.
  // resolve_file_names builds paths the same way, so a found module path can be compared with a
  // file's own. A childless .php block counts as a file; any other block, an empty directory
  // included, counts as a directory.
  void add(const BuildingBlock& block, const std::string& module_path) {
    const std::string path = normal_relative(block.path);
    if (block.children.empty() && is_php_file(block.path)) {
      // emplace keeps the first block indexed for a path.
      index_.files.emplace(path, module_path);
      // Both this path and the files list are in normal relative form, so a plain string match
      // tells whether the file is an autoload.files file.
      const bool loaded = std::find(files_.begin(), files_.end(), path) != files_.end();
      for (const DependencyReference& reference : block.dependencies) {
        if (reference.item == kDeclaredFunction) declare(index_.functions, *reference.module_path, module_path, loaded);
        if (reference.item == kDeclaredConstant) declare(index_.constants, *reference.module_path, module_path, loaded);
      }
      const bool mapped = std::any_of(classmap_.begin(), classmap_.end(),
                                      [&](const std::string& place) { return lies_in(path, place); });
      // Classes are indexed by declared name only for files under a classmap path. A PSR-4 file is
      // found through its prefix and its path instead.
      if (!mapped) return;
      for (const DependencyReference& reference : block.dependencies) {
        // Keys are the declared names as written, not lower-cased, and the first file to declare a
        // class keeps it.
        if (reference.item == kDeclared) index_.classmap.emplace(*reference.module_path, module_path);
      }
      return;
    }
    index_.directories.emplace(path, module_path);
    for (const BuildingBlock& child : block.children) add(child, module_path + "::" + child.name);
  }

  static bool is_php_file(std::string_view path) {
    const auto extension = paths::extension(path);
    return extension && equals_ignoring_ascii_case(*extension, "php");
  }

 private:
  // A name declared by two files is the first autoload.files file's, else
  // the first file's in the order of the modules.
  void declare(ClassIndex::Declarations& declarations, const std::string& name, const std::string& module_path,
               bool loaded) {
    std::string key = class_names::lower_ascii(name);
    const std::size_t slash = key.rfind('\\');
    declarations.namespaces.insert(slash == std::string::npos ? std::string() : key.substr(0, slash));
    // The two Declarations are told apart by address, so functions and constants each keep their
    // own record of autoload.files names.
    std::unordered_set<std::string>& loaded_names =
        &declarations == &index_.functions ? loaded_functions_ : loaded_constants_;
    // The first autoload.files file to declare a name replaces whatever an earlier ordinary file
    // stored there. Later files, loaded or not, only fill a name still missing. Example: a.php
    // (not loaded), b.php (loaded) and c.php (loaded) all declare f; f maps to b.php.
    if (loaded && loaded_names.insert(key).second) {
      declarations.by_name.insert_or_assign(std::move(key), module_path);
      return;
    }
    declarations.by_name.emplace(std::move(key), module_path);
  }

  ClassIndex& index_;
  const std::vector<std::string>& classmap_;
  const std::vector<std::string>& files_;
  // The names an autoload.files file declared already.
  std::unordered_set<std::string> loaded_functions_;
  std::unordered_set<std::string> loaded_constants_;
};

// Replaces the marks of a file's names by what they resolve to: a name is
// kept once it names a module other than the file's own.
void resolve_file_names(BuildingBlock& block, const std::string& module_path, std::string_view package_name,
                        const ClassIndex& index, bool include_external, std::size_t& unresolved_imports) {
  // Recurses down to the file modules, extending the module path as IndexBuilder did.
  if (!block.children.empty()) {
    for (BuildingBlock& child : block.children) {
      resolve_file_names(child, module_path + "::" + child.name, package_name, index, include_external,
                         unresolved_imports);
    }
    return;
  }
  // A function or constant the file declares is its own, whichever other
  // file declares it too.
  std::unordered_set<std::string> own_functions;
  std::unordered_set<std::string> own_constants;
  // The declaration marks are still in the list here; the loop below drops them.
  for (const DependencyReference& reference : block.dependencies) {
    if (reference.item == kDeclaredFunction) own_functions.insert(class_names::lower_ascii(*reference.module_path));
    if (reference.item == kDeclaredConstant) own_constants.insert(class_names::lower_ascii(*reference.module_path));
  }
  // A fallback call also counts as own when the namespaced function is declared nowhere in the
  // index and this file declares the global function with the same last segment. Example: a call
  // to f in namespace App, from a file declaring global f, with no App\f anywhere, is own and
  // dropped.
  auto is_own = [&](std::string_view name, bool falls_back, const ClassIndex::Declarations& declarations) {
    const std::unordered_set<std::string>& own = &declarations == &index.constants ? own_constants : own_functions;
    // An empty set skips the lower-casing for the many files that declare nothing.
    if (own.empty()) return false;
    std::string key = class_names::lower_ascii(name);
    if (own.contains(key)) return true;
    const std::size_t slash = key.rfind('\\');
    return falls_back && slash != std::string::npos && !declarations.by_name.contains(key) &&
           own.contains(key.substr(slash + 1));
  };
  std::vector<DependencyReference> resolved;
  resolved.reserve(block.dependencies.size());
  for (DependencyReference& reference : block.dependencies) {
    const std::string_view item = reference.item;
    if (item == kDeclared || item == kDeclaredFunction || item == kDeclaredConstant) continue;
    std::optional<DependencyReference> found;
    // Functions and constants resolve by declared name. A use function or use const that names
    // nothing adds to the unresolved total; an unmatched call does not.
    if (item == kPendingFunction || item == kPendingConstant || item == kPendingCall || item == kPendingFallbackCall) {
      const ClassIndex::Declarations& declarations = item == kPendingConstant ? index.constants : index.functions;
      if (is_own(*reference.module_path, item == kPendingFallbackCall, declarations)) continue;
      bool unresolved = false;
      found = resolve_declared_name(*reference.module_path, item == kPendingFallbackCall, declarations, package_name,
                                    include_external, unresolved);
      if (unresolved && (item == kPendingFunction || item == kPendingConstant)) ++unresolved_imports;
    } else {
      // Class names in code look only for a class file, while imports may also name a directory,
      // as a namespace import does.
      const Target target = item == kPendingClass ? Target::Class : Target::ImportedName;
      found = resolve_class_name(*reference.module_path, target, package_name, index, include_external);
    }
    if (!found) continue;
    // A reference back to the file's own module is dropped, such as a class used in the file that
    // declares it.
    if (found->package == package_name && found->module_path == module_path) continue;
    // The resolved reference takes over the written name's location and test flag.
    found->location = std::move(reference.location);
    found->test_only = reference.test_only;
    resolved.push_back(std::move(*found));
  }
  block.dependencies = std::move(resolved);
}

// A classmap path that names a file no mapped directory holds becomes a
// module of its own, below modules named after the directories above it.
void add_classmap_files(std::vector<BuildingBlock>& modules, IndexBuilder& builder, const ClassIndex& index,
                        const std::vector<std::string>& classmap, const Context& context) {
  // Skips empty paths, paths a walk already indexed, and non-PHP paths, since directories were
  // walked as mappings. Missing files and files outside the root are skipped below.
  for (const std::string& path : classmap) {
    if (path.empty() || index.files.contains(path) || !IndexBuilder::is_php_file(path)) continue;
    const stdfs::path file = context.root / path;
    if (!support::fs::is_file(file) || RootBoundary(context.root).outside(file)) continue;
    std::optional<BuildingBlock> module =
        scan_php_file(support::WalkEntry{.path = file, .type = support::EntryType::File}, context);
    if (!module) continue;
    const std::vector<std::string> names = component_texts(path);
    std::string module_path;
    // Example: "lib/legacy/Old.php" gives "lib::legacy::" followed by the file module's name. The
    // wrappers built below give the file the same path.
    for (std::size_t i = 0; i + 1 < names.size(); ++i) module_path += names[i] + "::";
    module_path += module->name;
    BuildingBlock current = std::move(*module);
    const std::optional<std::uint64_t> loc = current.loc;
    // Indexed before wrapping, so a path listed again, or in both classmap and files, is found in
    // index.files and scanned once.
    builder.add(current, module_path);
    // Wrappers are built innermost first. For the names lib, legacy and Old.php, j takes 1 then 0:
    // legacy (path lib/legacy) wraps the file and lib (path lib) wraps that. Each wrapper's loc is
    // the file's, and merge_nested_modules adds it to an existing module of the same name.
    for (std::size_t j = names.size() - 1; j-- > 0;) {
      std::vector<std::string> above(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(j) + 1);
      BuildingBlock wrapper = new_module(names[j], text::join(above, "/"));
      wrapper.loc = loc;
      wrapper.children.push_back(std::move(current));
      current = std::move(wrapper);
    }
    merge_nested_modules(modules, std::move(current));
  }
}

}  // namespace

// Each package is scanned on its own copy of its block, in parallel, and its result is returned
// through try_parallel_map.
ScanResult scan_workspace_modules(std::vector<Found<package_finder::PhpPackage>> packages, const stdfs::path& root,
                                  const ScanConfig& config) {
  return support::pool::try_parallel_map(
      packages, [&](const Found<package_finder::PhpPackage>& package) -> support::Result<BuildingBlock> {
        BuildingBlock scanned = package.block;
        if (auto status = scan_package_with_psr4_mappings(scanned, package.facts, root, config); !status) {
          return status.take_error();
        }
        return scanned;
      });
}

// Fills the package's children and loc. Paths are gathered from autoload first, then autoload-dev,
// in the order psr-4, classmap, files. That order feeds group_by_top_directory's first-given rule
// and the places list.
support::Status scan_package_with_psr4_mappings(BuildingBlock& package, const package_finder::PhpPackage& facts,
                                                const stdfs::path& root, const ScanConfig& config) {
  const RootBoundary boundary(root);
  ClassIndex index;
  AutoloadPaths places;
  std::vector<stdfs::path> directories;
  std::vector<std::string> classmap;
  for (const bool dev : {false, true}) {
    for (const auto& [prefix, mapped] : dev ? facts.dev_psr4 : facts.psr4) {
      // A mapping out of the workspace names no module of this package.
      std::vector<std::string>& placed = index.prefixes[prefix];
      for (const stdfs::path& directory : mapped) {
        directories.push_back(directory);
        // Every directory goes to the walk list, where mapped_directory warns about and drops the
        // outside ones. Only placed ones are recorded as the prefix's directories and as test-code
        // places, yet the prefix keeps its entry even with none.
        if (auto placement = place(directory, root, boundary)) {
          placed.push_back(normal_relative(placement->relative));
          places.emplace_back(placed.back(), dev);
        }
      }
    }
  }
  for (const bool dev : {false, true}) {
    for (const stdfs::path& path : dev ? facts.dev_classmap : facts.classmap) {
      // Classmap files also go to the walk list, but mapped_directory drops them as
      // non-directories; add_classmap_files picks them up later.
      directories.push_back(path);
      if (auto placement = place(path, root, boundary)) {
        classmap.push_back(normal_relative(placement->relative));
        places.emplace_back(classmap.back(), dev);
      }
    }
  }

  // The files every request loads: modules like classmap files, whose
  // functions and constants come first.
  std::vector<std::string> loaded_files;
  for (const bool dev : {false, true}) {
    for (const stdfs::path& path : dev ? facts.dev_files : facts.files) {
      // Autoload files are not walked. They are only placed, to be scanned like classmap files
      // later and to mark test code.
      if (auto placement = place(path, root, boundary)) {
        loaded_files.push_back(normal_relative(placement->relative));
        places.emplace_back(loaded_files.back(), dev);
      }
    }
  }

  NameReadCounts counts;
  // The Context points at locals of this function, all of which live until it returns.
  const Context context{root, config, places, counts};
  std::vector<BuildingBlock> modules;
  for (auto& [key, mappings] : group_by_top_directory(directories, root, config)) {
    if (mappings.size() == 1 && mappings.front().rest.empty()) {
      auto module = build_directory_module(mappings.front().placement.directory, context);
      if (!module) return module.take_error();
      module->name = key;
      module->path = mappings.front().placement.relative;
      modules.push_back(std::move(*module));
      continue;
    }
    // Otherwise a container named after the top directory collects the mappings. One at the top
    // directory adds its children directly, one a level down becomes a child, and deeper ones are
    // wrapped in modules for the directories between.
    BuildingBlock container = new_module(key, key);
    std::uint64_t total = 0;
    for (Mapping& mapping : mappings) {
      auto built = build_directory_module(mapping.placement.directory, context);
      if (!built) return built.take_error();
      BuildingBlock module = std::move(*built);
      // The container's loc sums the walked modules; the wrappers built below get no loc of their
      // own.
      total += module.loc.value_or(0);
      if (mapping.rest.empty()) {
        for (BuildingBlock& child : module.children) container.children.push_back(std::move(child));
        continue;
      }
      module.name = mapping.rest.back();
      module.path = mapping.placement.relative;
      if (mapping.rest.size() == 1) {
        container.children.push_back(std::move(module));
        continue;
      }
      BuildingBlock current = std::move(module);
      // Example: rest a, b, c under key lib names the module c, then wraps it in b (path lib/a/b)
      // and in a (path lib/a).
      for (std::size_t j = mapping.rest.size() - 1; j-- > 0;) {
        std::vector<std::string> above(mapping.rest.begin(), mapping.rest.begin() + static_cast<std::ptrdiff_t>(j) + 1);
        BuildingBlock wrapper = new_module(mapping.rest[j], fmt::format("{}/{}", key, text::join(above, "/")));
        wrapper.children.push_back(std::move(current));
        current = std::move(wrapper);
      }
      // Merging joins this chain with an existing child of the same name, such as a wrapper
      // another mapping built.
      merge_nested_modules(container.children, std::move(current));
    }
    container.loc = total;
    modules.push_back(std::move(container));
  }

  // The walked modules are indexed first, so add_classmap_files can skip files already walked. The
  // index is complete before resolution, which removes the declaration marks the builder reads.
  IndexBuilder builder(index, classmap, loaded_files);
  for (const BuildingBlock& module : modules) builder.add(module, module.name);
  add_classmap_files(modules, builder, index, classmap, context);
  // Classmap files go before autoload files, so a path listed in both is scanned once, as a
  // classmap file.
  add_classmap_files(modules, builder, index, loaded_files, context);
  // Lines are summed after resolution; a package totalling zero lines gets no loc at all.
  std::uint64_t total = 0;
  std::size_t unresolved_imports = 0;
  for (BuildingBlock& module : modules) {
    resolve_file_names(module, module.name, package.name, index, config.include_external, unresolved_imports);
    total += calculate_module_loc_recursive(module);
  }
  support::log::debug("PHP names: {} files read by the token reader, {} by the full parse", counts.lexed.load(),
                      counts.parsed.load());
  // Only use function and use const imports are counted here; calls that name nothing are not
  // reported.
  if (unresolved_imports > 0) {
    support::log::info("{} PHP function and constant imports name no function or constant a file of the workspace "
                       "declares",
                       unresolved_imports);
  }
  package.children = std::move(modules);
  package.loc = total == 0 ? std::nullopt : std::optional<std::uint64_t>(total);
  return {};
}

support::Result<std::uint64_t> calculate_file_loc(const stdfs::path& file) {
  auto source = support::fs::read_text(file);
  if (!source) return source.take_error();
  return count_code_lines(*source);
}

// With no block of the same name, appends. Otherwise merges the children into that block
// recursively and adds the locs, a missing one counting as zero; the merged block's other fields
// are not carried over.
void merge_nested_modules(std::vector<BuildingBlock>& blocks, BuildingBlock block) {
  auto existing = std::find_if(blocks.begin(), blocks.end(),
                               [&](const BuildingBlock& candidate) { return candidate.name == block.name; });
  if (existing == blocks.end()) {
    blocks.push_back(std::move(block));
    return;
  }
  for (BuildingBlock& child : block.children) merge_nested_modules(existing->children, std::move(child));
  existing->loc = existing->loc.value_or(0) + block.loc.value_or(0);
}

std::optional<syntax::Tree> parse_php(std::string_view source, std::string_view shown,
                                      std::chrono::milliseconds limit) {
  return syntax::parse_file(syntax::Grammar::Php, source, shown, limit);
}

// Tries the token reader first when it is built. A file it declines falls back to the full parse
// under the configured time limit.
std::optional<class_names::FileNames> read_source_names(std::string_view source, const ScanConfig& config,
                                                        std::string_view shown, NameReadCounts* counts) {
  if constexpr (name_lexer::kNameLexerBuilt) {
    std::optional<class_names::FileNames> lexed = name_lexer::lex_file_names(source);
    // A file the token reader declines counts as parsed even if the parse then fails.
    if (counts != nullptr) (lexed ? counts->lexed : counts->parsed).fetch_add(1, std::memory_order_relaxed);
    if (lexed) return lexed;
  }
  const std::optional<syntax::Tree> tree = parse_php(source, shown, config.parse_time_limit);
  if (!tree) return std::nullopt;
  class_names::FileNames names = class_names::read_file_names(*tree, source);
  // The walk already stops once time runs out, so this check turns a cut-short reading into none
  // rather than partial names.
  if (!syntax::finished_in_time(*tree, shown)) return std::nullopt;
  return names;
}

// Looks a name up in three steps: the classmap by exact name, then a file under the longest
// matching psr-4 prefix, then a directory. A name none of them holds becomes an external reference
// when include_external is on.
std::optional<DependencyReference> resolve_class_name(std::string_view name, Target target,
                                                      std::string_view package_name, const ClassIndex& index,
                                                      bool include_external) {
  const std::vector<std::string_view> segments = parse_use_statement(name);
  if (segments.empty()) return std::nullopt;
  auto found = [&](const std::string& module_path) {
    return DependencyReference(std::string(package_name), module_path, "");
  };
  if (target != Target::Namespace) {
    // Classmap keys are names as declared, so this match is case-sensitive. A Namespace target
    // skips it.
    if (auto hit = index.classmap.find(std::string(name)); hit != index.classmap.end()) return found(hit->second);
  }
  // The segments joined by "\", and where the first m of them end in it.
  std::string key;
  // ends[m] is where the first m segments end in key, and ends[0] is 0, so the empty prefix is
  // tried too. Example: App\Models\User gives ends 0, 3, 10, 15.
  std::vector<std::size_t> ends{0};
  for (std::string_view segment : segments) {
    if (!key.empty()) key += '\\';
    key += segment;
    ends.push_back(key.size());
  }
  // The path below a mapped directory of the segments after the first m.
  auto below = [&](std::size_t m) {
    std::string out;
    for (std::size_t i = m; i < segments.size(); ++i) {
      if (!out.empty()) out += '/';
      out += segments[i];
    }
    return out;
  };
  auto joined = [](const std::string& directory, const std::string& rest) {
    return directory.empty() ? rest : rest.empty() ? directory : directory + "/" + rest;
  };
  // The mapped prefixes the name lies under, longest first.
  std::vector<std::pair<std::size_t, const std::vector<std::string>*>> hits;
  // m counts down from the whole name to zero, so hits hold the longest prefix first.
  for (std::size_t m = segments.size() + 1; m-- > 0;) {
    const auto hit = index.prefixes.find(key.substr(0, ends[m]));
    if (hit != index.prefixes.end()) hits.emplace_back(m, &hit->second);
  }
  if (target != Target::Namespace) {
    for (const auto& [m, directories] : hits) {
      // A prefix that is the whole name leaves no file name below it, so it can only name a
      // directory.
      if (m == segments.size()) continue;
      // Example: App\Models\User with App mapped to src looks for "src/Models/User.php" in the
      // file index, case-sensitively.
      const std::string file = below(m) + ".php";
      for (const std::string& directory : *directories) {
        if (auto hit = index.files.find(joined(directory, file)); hit != index.files.end()) return found(hit->second);
      }
    }
  }
  // Imports and namespaces may also be directories: App\Models with App mapped to src finds the
  // module of src/Models.
  if (target != Target::Class) {
    for (const auto& [m, directories] : hits) {
      const std::string rest = below(m);
      for (const std::string& directory : *directories) {
        if (auto hit = index.directories.find(joined(directory, rest)); hit != index.directories.end()) {
          return found(hit->second);
        }
      }
    }
  }
  if (!include_external) return std::nullopt;
  // An external name keeps its whole path with "\" turned into "::": Vendor\Lib\Thing becomes
  // Vendor::Lib::Thing in the package unknown.
  return DependencyReference("unknown", text::replace_all(key, "\\", "::"), "");
}

// Looks a function or constant up by lower-cased name. A fallback call tries the global one with
// the same last segment when the namespaced one is missing.
std::optional<DependencyReference> resolve_declared_name(std::string_view name, bool falls_back,
                                                         const ClassIndex::Declarations& declarations,
                                                         std::string_view package_name, bool include_external,
                                                         bool& unresolved) {
  unresolved = false;
  const std::string key = class_names::lower_ascii(name);
  auto hit = declarations.by_name.find(key);
  const std::size_t slash = key.rfind('\\');
  if (hit == declarations.by_name.end() && falls_back && slash != std::string::npos) {
    hit = declarations.by_name.find(key.substr(slash + 1));
  }
  if (hit != declarations.by_name.end()) return DependencyReference(std::string(package_name), hit->second, "");
  // A global name, or a fallback call that matched nothing, yields nothing and is not counted as
  // unresolved; a call to strlen ends here.
  if (slash == std::string::npos || falls_back) return std::nullopt;
  unresolved = true;
  // Only a namespaced, non-fallback miss is unresolved. If a workspace file declares in the same
  // namespace, the name yields nothing; otherwise, with include_external, it points at its
  // namespace. Example: Lib\Str\pad with no Lib\Str declarations gives unknown, Lib::Str.
  if (declarations.namespaces.contains(key.substr(0, slash)) || !include_external) return std::nullopt;
  return DependencyReference("unknown", text::replace_all(name.substr(0, slash), "\\", "::"), "");
}

// Empty pieces are dropped, so a leading or doubled "\" adds no segment: \App\\X gives App and X.
std::vector<std::string_view> parse_use_statement(std::string_view name) {
  std::vector<std::string_view> segments;
  for (std::string_view piece : text::split(name, "\\")) {
    if (!piece.empty()) segments.push_back(piece);
  }
  return segments;
}

}  // namespace module_scanner
}  // namespace quillbarrow::scanner::php
