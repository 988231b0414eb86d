#pragma once
// Which file of the workspace an import specifier names, as TypeScript's
// bundler resolution and the bundlers find it: relative specifiers against
// the importing file's directory, the `paths` and `baseUrl` of the nearest
// tsconfig.json or jsconfig.json (its `extends` followed to files of the
// workspace; for a file it does not compile, those of the configuration its
// `references` name that does), "#" specifiers through the `imports` of the importing file's
// package, then workspace package names through their package.json
// (`exports`, `module`, `main`, `types`, else the path below the package).
// The file's package is the member whose directory holds it, so a relative
// import may name another package of the workspace, or a file of no member,
// which is none of the importing package's modules.
//
// Paths here are "/"-separated texts relative to the workspace root ("" for
// the root itself). The resolver is built once per scan and asked from every
// scanning thread; it only reads the workspace (its listings, manifests and
// tsconfig files, none through a link leaving the root).

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>
#include <oneapi/tbb/concurrent_unordered_map.h>
#include <oneapi/tbb/enumerable_thread_specific.h>

#include "core/workspace.h"
#include "scanner/block_names.h"
#include "scanner/workspace_reads.h"
#include "support/tree_listing.h"

namespace quillbarrow::scanner::javascript {

// The name of the block a source file gets in the module tree: the file
// name without its script suffix, a declaration file's ".d" dropped with it
// (types.d.ts is types, Button.svelte.ts is Button).
std::string file_block_name(std::string_view file_name);

// The name of the block of the script or component `file` (named
// `file_name`) in the module tree: its file_block_name, unless a directory
// of that name stands beside it (scanner::file_block_name) or a file of that
// block name comes before it in the order the compiler tries extensions
// (index.ts before index.d.ts before index.js, ...): then its whole file
// name, so that no two blocks of a directory share a name.
std::string script_block_name(const std::filesystem::path& file, std::string_view file_name,
                              const support::TreeListing& listing);

// The module path of a file at `relative` below its package directory
// ("/"-separated): its directories and its block name joined with "::".
// The package's top-level "src" directory is still in front; the module
// tree folds it away later, as for every reference.
std::string file_module_path(std::string_view relative);

// The names the blocks of a package's top-level "src" directory take once
// it is folded into the package: the names of its directories and the block
// names of its scripts and components. Both the module tree and the
// resolver read them from the listing, so that they agree on which blocks
// outside "src" must be named apart.
NameSet folded_src_names(const std::filesystem::path& package_dir, const support::TreeListing& listing);

// The name of a block lying directly in the package directory, beside its
// "src": `name` as the tree gives it, unless a block folded up from "src"
// bears it (`src_names`). A file is then named by its path below the
// package, extension kept (node.d.ts beside src/node/); a directory by its
// path with "./" in front (./config beside src/config/), which shows that it
// lies at the package's root; so is a file whose file name is taken too.
std::string root_block_name(std::string name, std::string_view file_name, bool directory, const NameSet& src_names);

// `path` with "." and ".." pieces and empty ones applied; none when ".."
// climbs above the start.
std::optional<std::string> normalize_workspace_path(std::string_view path);

// What a specifier resolved to: the package holding the file, and the file's
// module path within it (file_module_path).
struct ResolvedModule {
  std::string package;
  std::string module_path;
  // What the import takes when it names nothing: the module path's last
  // segment for a file found by its path, the subpath or "default" for a
  // package found by its name.
  std::string item;
  // A relative specifier naming a file of no member (one at the workspace
  // root, in a folder no workspace pattern names, above the root): the
  // import leads outside the workspace's packages, like one of an outside
  // package. `package` is then the file's path below the root as found (the
  // specifier when it climbs above the root, or names no file at all: such
  // an import dangles), `module_path` empty.
  bool outside = false;
};

// Compiler options of a tsconfig that steer resolution, the files they came
// from followed through `extends`.
struct PathMapping {
  struct Pattern {
    std::string key;  // "~/*", "@app/utils"
    // Below the base; one with a "/" in front (${configDir} written out)
    // below the root.
    std::vector<std::string> targets;
  };
  std::vector<Pattern> paths;
  std::string paths_base;                // the directory `paths` targets are relative to
  std::optional<std::string> base_url;   // root-relative, when set
  // `customConditions`: `exports` conditions tried before the usual ones.
  std::vector<std::string> conditions;

  // Which files the configuration compiles, root-relative: `files` and the
  // `include` and `exclude` patterns (a pattern naming a directory stands
  // for everything below it), each its own or, when it sets none, the one
  // it extends. Neither `files` nor `include` means every file below
  // `config_dir`.
  std::string config_dir;
  std::optional<std::vector<std::string>> files;
  std::optional<std::vector<std::string>> include;
  std::optional<std::vector<std::string>> exclude;
  // The configurations its `references` name (never inherited).
  std::vector<std::string> references;
  // `outDir` (root-relative) and `allowJs`, as set or inherited.
  std::optional<std::string> out_dir;
  bool allow_js = false;

  // Whether the configuration compiles `file` (root-relative), as the
  // compiler matches its patterns: "*" and "?" within one name, "**" any
  // number of directories; in `include` no wildcard matches a name
  // beginning with ".", and "**" passes no dot-directory nor node_modules.
  bool covers(std::string_view file) const;

  // Whether the configuration's own `files` names `file`, or its `include`
  // (as written, not the default of everything) matches it, and no
  // `exclude` (by default `outDir`) leaves it out; a script (.js, .jsx,
  // .mjs, .cjs) only with `allowJs`.
  bool lists(std::string_view file) const;
};

class WorkspaceResolver {
 public:
  struct Package {
    std::string name;
    std::string path;  // relative to the root, "" for the root package
  };

  // `packages` are the scan's package blocks (name and path read);
  // `listing` answers the existence questions and must outlive the resolver.
  WorkspaceResolver(std::filesystem::path root, std::span<const core::BuildingBlock> packages,
                    const support::TreeListing& listing);
  ~WorkspaceResolver();
  WorkspaceResolver(const WorkspaceResolver&) = delete;
  WorkspaceResolver& operator=(const WorkspaceResolver&) = delete;

  // The module `specifier` names, seen from a file in `importer_dir`. None
  // leaves the specifier to the rules without the workspace: a relative one
  // leading outside every member, a name no alias and no workspace package
  // settles.
  // `mapping`, when given, is the importing file's (mapping_for_file);
  // without it, that of importer_dir.
  std::optional<ResolvedModule> resolve(std::string_view specifier, std::string_view importer_dir,
                                        const PathMapping* mapping = nullptr) const;

  // The existing source file `base` names with the compiler's extension
  // rules: itself when it names a file (a ".js" name tried as ".ts", ".tsx",
  // ".d.ts" first, ".mjs" as ".mts", ".cjs" as ".cts"; a ".ts" name that is
  // not there as ".d.ts", ".mts" as ".d.mts", ".cts" as ".d.cts"), else with
  // ".ts", ".tsx", ".d.ts", ".js" or ".jsx" added, else its index file.
  std::optional<std::string> find_file(std::string_view base) const;

  // The member whose directory holds `file` (the deepest one).
  const Package* owner(std::string_view file) const;

  // The path mapping that applies to files in `dir`: that of the nearest
  // tsconfig.json or jsconfig.json at or above it.
  std::shared_ptr<const PathMapping> mapping_for(std::string_view dir) const;

  // The path mapping that applies to `file` (root-relative): that of the
  // nearest configuration when it compiles the file or references none;
  // else that of the first configuration it references, depth first and
  // transitively, that compiles the file (a solution-style tsconfig.json,
  // `"files": []` and its `references`); else the nearest one's.
  const PathMapping* mapping_for_file(std::string_view file) const;

 private:
  struct Manifest;
  std::optional<ResolvedModule> in_package(const std::string& file) const;
  // The names folded up from the "src" of package `package`, read once.
  const NameSet& src_names(std::size_t package) const;
  mutable std::vector<std::unique_ptr<NameSet>> src_names_;
  mutable std::unique_ptr<std::once_flag[]> src_names_read_;
  // in_package, or the file as one of no member.
  ResolvedModule located(const std::string& file) const;
  std::optional<std::string> reference_file(const std::string& dir, const nlohmann::json& reference,
                                            std::string_view leaf) const;
  std::optional<ResolvedModule> resolve_package(std::string_view specifier, const PathMapping* mapping) const;
  std::optional<ResolvedModule> resolve_import_map(std::string_view specifier, std::string_view importer_dir,
                                                   const PathMapping* mapping) const;
  std::optional<ResolvedModule> resolve_uncached(std::string_view specifier, std::string_view importer_dir,
                                                 const PathMapping* mapping) const;
  // `leaf_dir`: the directory of the configuration being resolved, when
  // it is not `config_file` itself but one extending it.
  std::shared_ptr<const PathMapping> read_mapping(const std::string& config_file, int depth,
                                                  std::optional<std::string_view> leaf_dir = std::nullopt) const;
  std::optional<std::string> config_file_in(const std::string& dir) const;
  std::optional<nlohmann::json> read_json(const std::string& file, bool comments) const;
  bool is_file(std::string_view path) const;
  std::optional<std::string> find_file_uncached(std::string_view base) const;
  // The listing of `dir`, the walk's or read from the disk once per scan.
  const support::ListedDirectory& directory_listing(const std::filesystem::path& dir) const;

  std::filesystem::path root_;
  const support::TreeListing& listing_;
  RootBoundary boundary_;
  std::vector<Package> packages_;
  std::unordered_map<std::string, std::size_t> by_path_;
  std::unordered_map<std::string, std::size_t> by_name_;
  // Each package's manifest, read when an import first names the package:
  // most members of a large workspace are never imported by name.
  const Manifest& manifest(std::size_t package) const;
  mutable std::vector<std::unique_ptr<Manifest>> manifests_;
  mutable std::unique_ptr<std::once_flag[]> manifest_read_;

  // Parsed configs and the mapping of each directory, shared by the threads.
  mutable std::mutex mutex_;
  mutable std::unordered_map<std::string, std::shared_ptr<const PathMapping>> config_mappings_;
  mutable std::unordered_map<std::string, std::shared_ptr<const PathMapping>> dir_mappings_;
  // The answers given so far, shared by the threads without a lock: most
  // specifiers recur in many files.
  mutable tbb::concurrent_unordered_map<std::string, std::optional<ResolvedModule>> known_;
  mutable tbb::enumerable_thread_specific<std::unordered_map<std::string, const PathMapping*>> known_mappings_;
  // The parent directories find_file has listed, by their full path.
  mutable tbb::concurrent_unordered_map<std::string, support::DirectoryListing> listings_;
  // find_file's answers, by the base asked for.
  mutable tbb::concurrent_unordered_map<std::string, std::optional<std::string>> files_;
};

}  // namespace quillbarrow::scanner::javascript
