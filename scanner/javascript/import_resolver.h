#pragma once
// Turning one import specifier of a JavaScript/TypeScript file into a
// dependency. In a workspace scan the workspace resolver names the file the
// specifier loads, in whichever package holds it (workspace_resolver.h);
// what it leaves, and every specifier outside a workspace scan, is read
// against the current package: relative paths and the "$lib", "~/" and "@/"
// aliases name its modules, workspace package names become cross-package
// references, everything else an external package.
//
// Module paths are "::"-joined paths relative to the package directory, the
// file's script extension removed (components::Button for
// components/Button.vue); a directory holding an index file is named by its
// path followed by "::index".

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <oneapi/tbb/concurrent_unordered_map.h>
#include <oneapi/tbb/enumerable_thread_specific.h>

#include "core/workspace.h"
#include "scanner/javascript/scan_context.h"
#include "support/tree_listing.h"

namespace quillbarrow::scanner::javascript {

// What the index probes of one package found, shared by the threads scanning
// its files: many files import the same directories, and the tree does not
// change during a scan. Lookups take no lock: every thread scanning the
// largest package asks for each of its relative imports.
//
// Most specifiers name files, not directories. Rather than asking the file
// system about each of them (a status call walking the whole path, dozens
// of directories deep in a deep tree), a probe first looks the name up in
// its parent directory's listing, read once per directory; only a name the
// listing holds is probed on the disk.
class IndexProbes {
 public:
  // Listings come from `tree` (the workspace's) where it covers them.
  explicit IndexProbes(std::filesystem::path package_dir,
                       const support::TreeListing& tree = *support::TreeListing::none())
      : package_dir_(std::move(package_dir)), tree_(tree) {}
  const std::filesystem::path& package_dir() const { return package_dir_; }
  // Whether `module_path` names a directory below the package directory that
  // holds an index file.
  bool has_index(const std::string& module_path);
  // The names of every entry of `directory` (a path below the package
  // directory, "" for itself), as a complete listing found them, so that
  // probes below it need not list it again; `files`, some of them, are known
  // to be regular files (links followed).
  void remember_listing(std::string_view directory, std::vector<std::string> names,
                        const std::vector<std::string_view>& files = {});

 private:
  // The entry names of one directory, lower-cased (a name that differs only
  // in case still counts on a file system that ignores case), in byte order.
  struct Listing {
    enum class State { Listed, Missing, Unknown } state = State::Unknown;
    std::vector<std::string> lower_names;
    // Bit i: index file i (in the order index probes look for them) is known
    // to be a regular file.
    std::uint32_t index_files = 0;
  };
  const Listing& listing(const std::string& directory);
  // Whether the directory `relative` below the package holds an index file.
  bool probe(const std::string& relative);

  std::filesystem::path package_dir_;
  const support::TreeListing& tree_;
  // The answers each thread has given: asked for every relative import, they
  // are looked up without any sharing between threads.
  tbb::enumerable_thread_specific<std::unordered_map<std::string, bool>> known_;
  tbb::concurrent_unordered_map<std::string, Listing> listings_;
};

}  // namespace quillbarrow::scanner::javascript

namespace quillbarrow::scanner::javascript::module_scanner {

// The reference an import of `specifier` stands for; the item comes from the
// specifier ("default" where it names none). Never fails; no location.
core::DependencyReference parse_import_path(std::string_view specifier, const ScanContext& context);

// As parse_import_path, with `item` as the item in every case.
core::DependencyReference parse_import_with_item(std::string_view specifier, std::string_view item,
                                                 const ScanContext& context);

// The module path a relative specifier names, seen from `current_module`
// (package name, "::", the file's module text). ".." never climbs above the
// package directory.
std::string normalize_relative_path(std::string_view specifier, std::string_view current_module);

// `module_path` followed by "::index" when it names a directory below
// `package_dir` holding an index script or component; otherwise unchanged.
std::string resolve_to_index_if_directory(std::string module_path,
                                          const std::optional<std::filesystem::path>& package_dir);

// The text after the last "::", or the whole path.
std::string extract_item_from_path(std::string_view module_path);

// The module path for the part of a "$lib/..." specifier after "$lib/".
std::string normalize_sveltekit_lib_path(std::string_view rest);

// The text without one script suffix (".svelte.ts", ".svelte.js", ".d.ts",
// ".d.mts", ".d.cts", ".svelte", ".vue", ".tsx", ".jsx", ".mts", ".cts",
// ".mjs", ".cjs", ".ts", ".js"; the first that fits).
std::string_view strip_js_extensions(std::string_view text);

}  // namespace quillbarrow::scanner::javascript::module_scanner
