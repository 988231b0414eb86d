#pragma once
// What every language scanner is and is told: the one `Scanner` interface,
// the `ScanConfig` record, the package filter and the shared exclusion rules.
// Nothing here touches the file system, logs or keeps state (ScanConfig only
// carries the scan's held WARN lines, its report of unreadable entries and
// the workspace's listings); every function may be called from any thread.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace.h"
#include "support/log.h"
#include "support/result.h"
#include "support/tree_listing.h"
#include "support/walker.h"

namespace quillbarrow::scanner {

// How long a scanner works on one source file (its parse, the queries on its
// tree and the walks over it) before it skips the file with a WARN line.
inline constexpr std::chrono::milliseconds kParseTimeLimit{10'000};

// Read-only options of one scan. The defaults are what every caller of the
// factory builds: no package filter, no extra ignore entries, test sources
// included, external dependencies dropped, kParseTimeLimit per file.
struct ScanConfig {
  // When present, only packages whose name is listed are scanned.
  std::optional<std::vector<std::string>> package_filter;
  // Extra path patterns to skip, matched by contract::should_exclude_path.
  std::optional<std::vector<std::string>> ignore_paths;
  bool include_tests = true;
  bool include_external = false;
  // Where the WARN lines the scan writes from the pool go: held while a
  // language's scan runs and then written in a fixed order (run_language_scan),
  // so that two runs print the same lines in the same order. Copies of the
  // record share it.
  std::shared_ptr<support::log::HeldWarnings> warnings = std::make_shared<support::log::HeldWarnings>();
  // Where the scan's walks and reads say what they cannot read and leave
  // out. Copies of the record share it, so the several walks of one scan
  // (discovery, module trees, each language of a mixed scan) that meet the
  // same unreadable directory report it once.
  std::shared_ptr<support::UnreadableEntries> unreadable = std::make_shared<support::UnreadableEntries>(warnings);
  // The time limit of each source file's work; tests set it low to reach it
  // quickly.
  std::chrono::milliseconds parse_time_limit = kParseTimeLimit;
  // Whether the scanners that parse only the head of a file holding what
  // they read parse every file whole instead, which gives the same model:
  // for the tests and benchmarks that compare the two. No option sets it.
  bool parse_whole_files = false;
  // The listings of the workspace, read once by the factory's walk, which
  // the scan's walks, listings and existence tests consult before the disk.
  // Never null; the default covers nothing, so everything is read from the
  // disk.
  std::shared_ptr<const support::TreeListing> listing = support::TreeListing::none();
  // Takes what the scan is done with but need not free (its listings, the
  // caches of a resolver) when the process ends right after the command:
  // the system takes the memory back at once. Unset, they are freed when the
  // scan is over.
  std::function<void(std::shared_ptr<const void>)> keep_until_exit;
};

using ScanResult = support::Result<std::vector<core::BuildingBlock>>;

// A language scanner. Implementations hold no state, so one object serves
// every call from any thread.
class Scanner {
 public:
  virtual ~Scanner() = default;

  // The top-level blocks of the workspace under `root`, which is used exactly
  // as given (relative or absolute, never made canonical). Block paths and
  // the files of import locations are relative to `root` and "/"-separated,
  // as described below; an error carries a one-line message.
  virtual ScanResult scan_workspace(const std::filesystem::path& root, const ScanConfig& config) const = 0;
};

// What a scanner returns, level by level
// ---------------------------------------
// Common to every language:
//  - Every block carries its scanner's language.
//  - A path is relative to the scanned root, "/"-separated, without empty,
//    "." or ".." components; "" is the root itself. (A Rust stub is the one
//    exception, below.)
//  - The top-level blocks are the packages of the workspace; their kind
//    differs by language. Their dependencies come from the manifest or
//    stand for another workspace package that the sources below import: a
//    package name only, never a module path or a location.
//  - Below the top level only blocks that stand for a source file carry
//    dependencies (Rust: every module file). Where a language records where
//    an import is written ("located" below), each reference's location is in
//    the file of the block that holds it: location.file == block.path, or
//    its `source_file` where its path names no file.
//  - A block for a source file always has its line count (loc); a block
//    above files has the sum of its children's unless said otherwise.
//  - "By name" and "by path" mean byte order.
// The scanner factory alone adds Workspace-kind blocks above the top level:
// one per language of a mixed-language scan (named by the language's key,
// path "") and one per nested workspace root (name and path its relative
// path, which then prefixes every block path, location file and source file
// below it, so that every path is relative to the scanned directory).
//  - A block for a source file whose path does not name that file (Java,
//    Kotlin and C# classes and files, Python modules) carries the file in
//    `source_file`.
//
// JavaScript/TypeScript (Svelte, Vue)
//   Package    a package.json package; path: its directory. loc absent when
//              the sum is 0. Children: its directory's entries, a top-level
//              "src" directory folded in (its children take its place);
//              another package's directory is that package's, a folder
//              whose package.json no workspace pattern names is this one's.
//              Named by their folders when members share a package name.
//              An entry beside "src" whose name one folded up from it bears
//              is named by its path: a file by its file name (node.d.ts), a
//              directory by "./" and its name (./config).
//   Directory  a directory with sources at some depth; path: its own.
//              Children by the names of their files and directories.
//   Module     a .js .ts .jsx .tsx .mjs .cjs .mts .cts .vue or .svelte file,
//              named without its script suffix (App.vue: App, types.d.ts:
//              types), by its whole file name where a directory or a file
//              the compiler tries first bears that name (index.d.ts beside
//              index.ts); path: the file's. Imports located.
// PHP
//   Package    the composer.json package; path "". loc: the sum of the files'
//              counts below it, absent when 0. Children by name.
//   Module     at the top: the top directory of one or more PSR-4 mappings,
//              by name (path: the mapped directory when the top directory is
//              itself the one mapping; otherwise its name, and the mapped
//              directories below it are its children). Below: a directory
//              (path: its own; children by path, then the modules a deeper
//              mapping merges in), a directory between a top directory and a
//              deeper mapping (no loc), or a .php file named by its stem
//              (path: the file's; imports located).
// C#
//   Module     a project (.csproj), named by its file's stem, or by its
//              path below the root and its stem where two project files
//              share a stem; path: its directory. Children: the top
//              namespace segments by name; "default" holds the files
//              without a namespace.
//   Package    one segment of a namespace; path: its parent's path, "/" and
//              its name (at the top: the project's path, "/" and the segment,
//              or the segment alone when the project's path is empty or that
//              segment). Children: its Class blocks by name, then its
//              sub-namespaces by name.
//   Class      a .cs file named by its stem, one in each project compiling
//              it; path: its namespace's path, "/" and its name (not where
//              the file lies). Imports (its usings, then the types its code
//              names) located (in the file named by `source_file`).
// Java
//   Module     a Maven or Gradle module; path: its directory. loc absent for
//              a module whose directory is missing. Children: the top package
//              segments by name.
//   Package    one segment of a package name; path: its parent's path, "/"
//              and its name (at the top: the module's path, the source root
//              "src/main/java", or "src" when there is none, and the
//              segment). Children: its Class blocks by name, then its
//              sub-packages by name.
//   Class      a .java file of the main or test sources (of a Gradle module
//              every src/{set}/java and src/{set}/kotlin), named by its stem;
//              path: the file's without its extension (the module's path and
//              the file's path below the module). A file without a package
//              declaration is in the Package "default". Imports not located.
// Kotlin
//   Module     a Gradle or Maven module, as in Java. Children: the package
//              chains of the main sources, then a Directory "test", then one
//              "androidTest", each only when it has sources.
//   Directory  "test" (the source sets named like tests) or "androidTest"
//              (androidTest* and androidInstrumentedTest* sets); path: the
//              module's path, "/" and the name. Children: the package chains
//              of those sources.
//   Package    one segment of a package name; path: the module's path and
//              the segments so far, joined by "/" (no source root, and the
//              same below a test directory). Children: its File blocks, then
//              its sub-packages by name.
//   File       a .kt file (or a .java file of the module) named by its stem;
//              path: the file's without its extension, as in Java; where a .kt
//              and a .java file of one stem share a folder, both keep their
//              extensions in name and path. A file without a package header
//              is in the Package "default". Imports not located.
// Go (Dart alike, with a pubspec.yaml package named by its manifest and .dart
// files)
//   Package    a module of go.work or go.mod, named by the last segment of its
//              module path (by its directory when another package shares
//              that name); path: its directory. Children: the root files
//              block (when the module's own directory holds sources), then
//              its source directories by path.
//   Module     the root files block (the Package's name and path; only File
//              children) or a directory with sources at some depth (path: its
//              own; Go lists what `go list ./...` lists: it leaves out vendor,
//              testdata, names starting with "_" or ".", the folders its
//              go.mod ignores, and node_modules and __pycache__, and no
//              other folder by its name). Children: its File blocks by name,
//              then its subdirectories by path.
//   File       a .go file named by its stem; path: the file's. Imports
//              located.
// Python
//   Package    the root's project, a project its build lists (uv workspace
//              member, path dependency), or, without a manifest at the
//              root, a package directory, the root or a nested manifest's
//              package; path: its directory. loc: the sum of the files' counts below
//              it, absent when 0.
//   Module     a directory, a .py file, or a .pyi file no .py stands beside,
//              named by its last component (views; ".py" and ".pyi"
//              dropped), so that the names from the package down
//              spell its import path below the package's import name
//              (app::api::views); where the build says what it ships, only
//              that: one shipped package's modules below it, several by
//              their import names (from every folder the build takes them
//              from), and of a build listing its packages one by one
//              (setuptools) only the listed folders' files; path: the Package's path, for every
//              module. A directory's loc counts only the files directly in
//              it. Children by the names of their files and directories.
//              Imports located, in the module's source file (below the
//              Package's path, not the block's path).
// Rust
//   Package    a crate of a Cargo.toml; path: its directory. loc absent when
//              the sum is 0. Children: the module files directly in its
//              source directory, then its module directories (dir/mod.rs,
//              unless a module file dir.rs stands beside it), each by path,
//              those that a target's module tree reaches;
//              then its other targets: the [lib] path's root, the binaries
//              below src/bin and each [[bin]] path, in that order. A
//              target's root stands beside the modules it declares; one
//              below a directory of the source directory stands in a Module
//              per directory (bin, bin/tool), path the directory, holding no
//              imports and the sum of its children's counts.
//   Module     a module file named by its stem (by its directory for a
//              mod.rs; by the name its declaration gives it when a #[path]
//              names the file or the file lies outside the source
//              directory); path: the file's. An ordinary file's loc is its own
//              count plus its children's, and it holds its imports (located).
//              A mod.rs module's first child is its own block "mod" (same
//              path, the file's count and imports); the module itself holds
//              no imports and the sum of its children's counts, absent when
//              0. The other children are the modules its `mod` declarations
//              name, in declaration order, below the directory of its file.
//              A module met again on its own chain of declarations is a stub:
//              no loc, no children, no imports, and a path relative to the
//              crate's source directory.
//
// Test code (DependencyReference::test_only): the imports of code the
// language's build compiles apart from the package it tests are marked.
//   Rust       what stands under `#[cfg(test)]` (an item, a module, a module
//              file so declared) and every reference to a crate the crate
//              lists under [dev-dependencies] only.
//   Java,      in a module Gradle builds, the files of its test source sets;
//   Kotlin     in a Maven module nothing.
//   Go         the files of an external test package (`package x_test`).
//   Dart       the files below a package's test/, integration_test/,
//              test_driver/, benchmark/ and example/.
//   PHP        the files whose nearest autoload path Composer's
//              autoload-dev section names.
//   Others     nothing.

// Keeps, in their order, exactly the blocks whose name equals one of `names`
// byte for byte; an empty list of names removes every block. Scan entries
// call it only when ScanConfig::package_filter is present.
void apply_package_filter(std::vector<core::BuildingBlock>& blocks, std::span<const std::string> names);

namespace contract {

// Whether a directory of this name is skipped by default: names beginning
// with "." (except "." and ".."), and dependency, build-output, cache and
// temporary directory names in any letter case.
bool should_exclude_directory(std::string_view name);

// Whether `path` is to be skipped when walking from `root`:
//  - a component of `path` below `root` (all of `path` when `root` is no
//    prefix of it), the last one included, is a default-excluded name; or
//  - the components of one ignore entry occur as a contiguous run among the
//    components of the whole `path` (a literal sequence of names, compared
//    byte for byte; an entry without components matches nothing).
// Components that are not valid UTF-8 are never tested or matched. An absent
// and an empty ignore list behave alike.
bool should_exclude_path(const std::filesystem::path& path, const std::filesystem::path& root,
                         const std::optional<std::vector<std::string>>& ignore_entries = std::nullopt);

// Whether an entry of this name is skipped wherever it stands in a
// package's sources: node_modules, __pycache__, and every name beginning
// with "." (.git, .cache, a hidden file). No language imports a module named
// with a leading dot, and the compilers' own globs pass over such names.
bool should_exclude_anywhere(std::string_view name);

// Whether an entry met in a walk of a package's (module's) sources is to be
// skipped, `package_root` being the directory of the package's manifest:
//  - below `package_root` (all of `path` when it is no prefix), its first
//    component is a default-excluded name (should_exclude_directory): build
//    output, copies of dependencies, caches and dot-names stand directly in
//    a package's root; or any component is one should_exclude_anywhere
//    names (node_modules, __pycache__, dot-names). A source folder of
//    another excluded name further down (lib/src/build, src/vendor, a Python
//    package's build/) is scanned; or
//  - an ignore entry matches, as for should_exclude_path.
bool should_exclude_source_path(const std::filesystem::path& path, const std::filesystem::path& package_root,
                                const std::optional<std::vector<std::string>>& ignore_entries = std::nullopt);

// The second test of should_exclude_path alone: whether the components of
// one ignore entry occur as a contiguous run among the components of the
// whole `path`.
bool matches_ignore_entries(const std::filesystem::path& path,
                            const std::optional<std::vector<std::string>>& ignore_entries);

}  // namespace contract
}  // namespace quillbarrow::scanner
