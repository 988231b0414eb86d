#pragma once
// What the Java and Kotlin module scanners share: finding each module's
// directory and source files, reading every file once on the work pool,
// deciding which module owns an imported package, and the module-level
// references. Each language plugs in its own source layout, its parse and
// the shape of its block tree.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace.h"
#include "scanner/block_names.h"
#include "scanner/contract.h"
#include "scanner/import_sites.h"
#include "scanner/jvm/build.h"
#include "scanner/jvm/package_owners.h"
#include "scanner/prefix_parse.h"
#include "scanner/syntax.h"
#include "scanner/workspace_reads.h"
#include "support/result.h"
#include "support/text.h"

namespace quillbarrow::scanner::jvm {

// Deeper package names are refused: the block tree nests one level per
// segment, and nothing real comes near this.
inline constexpr std::size_t kMaxPackageSegments = 256;

// Module directories by their path relative to the workspace root ("\" read
// as "/"; the root itself under the empty key): every directory up to five
// levels below the root, outside the default-excluded names and not reached
// through a link, that `is_module_directory` accepts. A directory the walk
// cannot list is reported to ScanConfig::unreadable and passed over. Only
// the keys of `modules` (module_directory) are asked for: where the
// workspace's listings answer as the walk would, only their directories
// are looked at.
using ModuleDirectories = std::map<std::string, std::filesystem::path, std::less<>>;
support::Result<ModuleDirectories> find_module_directories(
    const std::filesystem::path& root, const std::vector<core::BuildingBlock>& modules,
    const std::function<bool(const std::filesystem::path&, const support::TreeListing&)>& is_module_directory,
    const ScanConfig& config);

// A module's directory: the root for a module with the empty path (whatever
// its name), else the one under its name; none when it has no directory.
const std::filesystem::path* module_directory(const ModuleDirectories& directories, const core::BuildingBlock& module);

// The first of `candidates` below `directory` that is a directory within the
// workspace.
std::optional<std::filesystem::path> source_root(const std::filesystem::path& directory,
                                                 std::span<const std::string_view> candidates,
                                                 const RootBoundary& boundary, const support::TreeListing& listing = *support::TreeListing::none());

// What a JVM module's sources are: Java and Kotlin files alike.
inline constexpr std::string_view kSourceExtensionList[] = {"java", "kt"};
inline constexpr std::span<const std::string_view> kSourceExtensions = kSourceExtensionList;

// The files with exactly this extension below `directory`, in byte order of
// their paths. Directories below a source root are package names, so only
// hidden names (beginning with ".") and the user's ignore entries prune the
// walk, and so do the directories of `left_out`. A link counts when it leads
// to a file within the workspace. A directory the walk cannot list is
// reported to ScanConfig::unreadable and left out.
support::Result<std::vector<std::filesystem::path>> collect_source_files(
    const std::filesystem::path& directory, std::string_view extension, const ScanConfig& config,
    const RootBoundary& boundary, std::span<const std::filesystem::path> left_out = {});
// The same with any of `extensions`.
support::Result<std::vector<std::filesystem::path>> collect_source_files(
    const std::filesystem::path& directory, std::span<const std::string_view> extensions, const ScanConfig& config,
    const RootBoundary& boundary, std::span<const std::filesystem::path> left_out = {});

// One source root of a module: a directory of sources and the source set it
// belongs to, test code or main code.
struct SourceRoot {
  std::filesystem::path directory;
  bool test = false;
  std::string set;
};

// Whether a source set holds test code: its name is "test" or holds "test"
// or "Test" (jvmTest, testFixtures, intTest, androidTest, testDemo).
bool is_test_set(std::string_view set);

// The source roots of the Gradle module in `directory`: every
// src/{set}/{language} directory within the workspace, the sets in byte
// order of their names (hidden ones passed over), for each set its
// `languages` in their order.
std::vector<SourceRoot> gradle_source_roots(const std::filesystem::path& directory,
                                            std::span<const std::string_view> languages, const RootBoundary& boundary,
                                            const support::TreeListing& listing);

// One import statement: the name it imports (a wildcard's ".*" dropped)
// and where it stands.
struct ImportStatement {
  std::string name;
  ImportSite site;
  bool wildcard = false;
  bool is_static = false;
  friend bool operator==(const ImportStatement&, const ImportStatement&) = default;
};

// The package a source file declares ("default" when none), the imports
// it states and where each stands (its first statement), and each import
// statement in the order of the file.
struct Declarations {
  std::string package = "default";
  NameSet imports;
  ImportSites sites;
  std::vector<ImportStatement> statements;
};

// A name as the syntax tree spells it, without line feeds, spaces and the
// backticks that let a Kotlin name be a keyword (`internal` is internal).
std::string compact_name(std::string_view written);

// Where the last `import` or `package` that may be a keyword stands in a
// Java or Kotlin source, none when neither does (syntax::last_keyword, "$"
// continuing a name: both grammars read a keyword only as a whole word).
// Each package and import declaration holds its keyword, so the head of a
// text up to the declaration holding the last one (syntax::parse_head)
// declares what the whole text declares.
std::optional<syntax::LastHit> last_declaration_keyword(std::string_view source);

// Parses a Java or Kotlin source for its declarations: only its head
// (syntax::parse_head) unless `parse_whole`, the parses sharing the file's
// time; none when a parse was given up (logged, naming the file as
// `shown`). A source without a declaration keyword is not parsed: an empty
// tree is given.
std::optional<syntax::Tree> parse_declaring_head(syntax::Grammar grammar, std::string_view source,
                                                 std::string_view shown, std::chrono::milliseconds time_limit,
                                                 bool parse_whole);

// What a parsed file declares. The query's pattern 0 captures the package
// name (the first non-empty capture of its first match counts), pattern 1 an
// import (a wildcard's ".*" dropped), and pattern 2, when there is one, a
// static import, whose class (the text before its last ".") is imported too.
// Names that are not UTF-8 are passed over; the search goes as far as it
// gets in the file's time (syntax::Tree::overran tells). Only the stretch of
// syntax::top_level_nodes of `kinds` is searched, a few levels deep:
// package and import declarations stand only at the top level, ahead of the
// rest, so the bodies of the file, most of its tree, are not walked.
Declarations read_declarations(const syntax::Query& query, const syntax::Tree& tree,
                               std::initializer_list<std::string_view> kinds);

// What read_declarations makes of a query's matches.
Declarations take_declarations(std::span<const syntax::Match> matches, const syntax::Tree& tree);

// A declaration of the query form "(parent (child) @name)".
struct DeclarationShape {
  TSSymbol parent;
  TSSymbol child;
};
// The matches read_declarations' search would give for a query whose
// pattern i is "(shapes[i].parent (shapes[i].child) @name)", in the same
// order, found by a walk over the same stretch to the same depth: compiling
// a query on a large grammar costs more than reading a file's declarations.
std::vector<syntax::Match> find_declarations(const syntax::Tree& tree, std::initializer_list<std::string_view> kinds,
                                             std::span<const DeclarationShape> shapes);

// Calls `use` with each line of `text` (split at "\n") trimmed of white
// space at both ends.
template <typename Use>
void for_each_trimmed_line(std::string_view text, Use use) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    use(support::text::trim(text.substr(0, end)));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// One source file, read and parsed.
struct SourceFile {
  std::string name;  // the file name without its extension; "unknown" without one
  std::string file;  // relative to the scanned root, "/"-separated
  Declarations declarations;
  std::uint64_t loc = 0;
  // The names the file declares at its top level that an import may name.
  std::vector<std::string> top_level;
  // The file's path below its module's directory, "/"-separated, without
  // its extension.
  std::string path;
  // References to other modules by names of the file's own package it
  // uses without an import.
  std::vector<core::DependencyReference> uses;
};

// Files gathered from some source roots, with those that could not be read
// left out; `listed` counts them all.
struct SourceGroup {
  std::size_t listed = 0;
  std::vector<SourceFile> files;
};

// The source files of one module: the main ones and test groups as the
// language arranges them.
struct ModuleSources {
  std::vector<std::filesystem::path> main;
  std::vector<std::vector<std::filesystem::path>> tests;
};

struct ParsedSources {
  SourceGroup main;
  std::vector<SourceGroup> tests;
};

// The files with one of `extensions` below a module's source roots, each root's in
// turn: a main root's go to the main files, a test root's (only when
// ScanConfig::include_tests) to the test group `test_group` gives for its
// set, of `test_groups` groups made whenever tests are wanted. A module
// without a main root and without a src/main directory (its sources not laid
// out by set) has its "src" directory as main root, when that is a directory
// within the workspace, the test roots it collects left out of it.
support::Result<ModuleSources> collect_root_files(const std::filesystem::path& directory,
                                                         std::span<const SourceRoot> roots,
                                                         std::span<const std::string_view> extensions,
                                                         std::size_t test_groups,
                                                         const std::function<std::size_t(std::string_view set)>& test_group,
                                                         const ScanConfig& config, const RootBoundary& boundary);

// How imports become references.
struct ImportContext {
  const PackageOwners& owners;
  // The manifest dependencies that name no workspace module.
  const NameSet& declared_externals;
  bool include_external = false;
  // Imports beginning with one of these are the platform's own: never kept.
  std::span<const std::string_view> platform_prefixes;
  // The module whose files import, which decides among the modules
  // declaring one name; none decides by list order alone. Its test code
  // decides by `test_importer` when there is one.
  const ImportingModule* importer = nullptr;
  const ImportingModule* test_importer = nullptr;

  // The context for the module's test code.
  ImportContext for_tests() const {
    ImportContext tests = *this;
    if (test_importer != nullptr) tests.importer = test_importer;
    return tests;
  }
};

// The text after the last "." when it begins with an upper-case letter
// (a class), else "".
std::string import_item(std::string_view import);

// The reference of one import: to the module owning it (PackageOwners);
// without an owner, a reference with an empty package
// when externals are wanted and a declared external dependency (":" and "-"
// read as ".") occurs in it. None for platform imports and the rest.
std::optional<core::DependencyReference> resolve_import(std::string_view import, const ImportContext& context);

// The references of a file's imports, in byte order of the imports; each
// located in `file` where `sites` tells where its import stands.
std::vector<core::DependencyReference> resolve_imports(const NameSet& imports, const ImportContext& context,
                                                       const ImportSites* sites = nullptr,
                                                       std::string_view file = {});
// The references of a file's import statements, one per statement (a
// static and a plain import of one class are two), in byte order of the
// imported names, each located in `file` at its statement. A statement that
// names no package whole carries its last name as the item: a class, or a
// function or property.
std::vector<core::DependencyReference> resolve_statements(std::span<const ImportStatement> statements,
                                                          const ImportContext& context, std::string_view file);

// The references of the names of `package` that `source` uses without an
// import (PackageOwners::names_from_elsewhere): one per name, located at
// its first use outside comments, strings and the import statements, not
// after a ".". `file` is the file's path relative to the scanned root.
std::vector<core::DependencyReference> same_package_uses(
    std::string_view source, std::string_view package,
    std::span<const std::pair<std::string, std::string_view>> names, std::string_view file);

// The chains of Package blocks of dotted package names among `blocks`,
// which holds no Package block to begin with (blocks of other kinds are
// passed over). Each step is looked up by its dotted prefix instead of being
// searched for among its siblings, which would be quadratic in a package
// with many subpackages. Blocks may be appended below the chains between
// calls; none may be removed or reordered.
class PackageChains {
 public:
  // The path of a new block for the last segment of `prefix`, below
  // `parent` (null at the top).
  using PathOf = std::function<std::string(const core::BuildingBlock* parent, std::string_view prefix)>;

  PackageChains(std::vector<core::BuildingBlock>& blocks, core::Language language, PathOf path_of)
      : blocks_(blocks), language_(language), path_of_(std::move(path_of)) {}

  // The block of the last segment of `package`, made where missing.
  core::BuildingBlock& chain(std::string_view package);

 private:
  std::vector<core::BuildingBlock>& blocks_;
  core::Language language_;
  PathOf path_of_;
  // Each block's place among its siblings, by its dotted prefix.
  std::map<std::string, std::size_t, std::less<>> places_;
};

// Gives every block with children the sum of its children's line counts
// (plus its own), leaves first; returns the sum over `blocks`.
std::uint64_t sum_line_counts(std::vector<core::BuildingBlock>& blocks);

// One reference to each other workspace module that the blocks below
// `module` import, in byte order, unless the module names it already.
void append_module_references(core::BuildingBlock& module);

// The language's part of the module pass.
struct ModuleRules {
  // Asked with the workspace's listings (ScanConfig::listing).
  std::function<bool(const std::filesystem::path& directory, const support::TreeListing& listing)>
      is_module_directory;
  std::function<support::Result<ModuleSources>(const std::filesystem::path& directory, const ScanConfig& config,
                                               const RootBoundary& boundary)>
      collect_sources;
  // Fills the module's children, line count and references from its parsed
  // files.
  std::function<void(core::BuildingBlock& module, const std::filesystem::path& directory, ParsedSources sources,
                     const ImportContext& imports)>
      assemble;
  // What a module keeps of a build script discovery left unparsed
  // (DiscoveryRules::script_dependencies); needed only for such modules.
  std::function<std::vector<std::string>(std::string_view text, const std::filesystem::path& script)>
      script_dependencies;
};

// Fills in every module that has a directory and gives them back in their
// order (the import context handed to `assemble` names no platform
// prefixes): each file, Java or Kotlin alike, is read and parsed once, all
// of them on the work pool; then every package and top-level name a file
// declares is declared by its module (test files as test code, those of
// src/testFixtures as test fixtures), and the modules are assembled in
// parallel, their imports resolved against those declarations
// (PackageOwners) as the importer's compilation sees them: itself and the
// modules its build file depends on (Gradle projects by path, as the
// settings script may rename them, or by type-safe accessor,
// projects.core.data for core/data; Maven modules by the artifactIds of the
// pom.xml in its directory and of its parent poms, dependencyManagement
// aside), its test code also the test-scope ones (test configurations and
// test source sets' blocks, Maven's test scope). An Android module declares
// its namespace (its build script's `namespace`, else the package of its
// src/main/AndroidManifest.xml), the package of its generated R,
// BuildConfig and Manifest; a module with .proto or SQLDelight sources the
// packages generated from them. A file also refers to the modules whose
// names of its own package it uses without an import (same_package_uses).
// A file that cannot be read is reported to ScanConfig::unreadable and left
// out.
ScanResult scan_modules(std::vector<core::BuildingBlock> modules, const std::filesystem::path& root,
                        const ScanConfig& config, const ModuleRules& rules);
// The same for modules whose build scripts discovery left unparsed: the
// scripts are parsed on the pool beside the source files and each module
// takes its manifest dependencies before the imports are resolved. A module
// found for its dependencies only has no sources read and is not given back:
// it only carries the dependency graph from the modules depending on it to
// those it depends on.
ScanResult scan_modules(std::vector<FoundModule> modules, const std::filesystem::path& root, const ScanConfig& config,
                        const ModuleRules& rules);

}  // namespace quillbarrow::scanner::jvm
