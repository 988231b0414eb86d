#pragma once
// Public re-exports of every crate of the workspace, so that `use app::User`
// is recorded against the module that defines User rather than the crate
// root that re-exports it. Two maps are built once per scan, before any
// module is scanned, and only read afterwards:
//   - the item map: (module key of the re-exporting file, exported name) to
//     the path of the module the name comes from, e.g. (app::lib, User) ->
//     app::models::user;
//   - the module map: (module key, re-exported module name) to that module's
//     path, e.g. (app::lib, models) -> app::domain::models; it holds the
//     re-exported names beginning with a lower-case letter and the glob
//     re-exports of public inline modules.
// A module key is the crate name, "::" and the file's module name (its file
// name, or its directory's for a mod.rs): models/user.rs of app is app::user.

#include <bitset>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <tree_sitter/api.h>

#include "scanner/block_names.h"
#include "scanner/contract.h"
#include "scanner/rust/parallel_walk.h"
#include "scanner/rust/source_reading.h"

namespace quillbarrow::scanner::rust::module_scanner {

class ReExportMap {
 public:
  // Replaces the value of an existing key.
  void insert(std::string_view module_key, std::string_view name, std::string value);
  const std::string* find(std::string_view module_key, std::string_view name) const;
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }

 private:
  // Lookups by text views, so that probing builds no key.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  template <typename Value>
  using TextMap = std::unordered_map<std::string, Value, Hash, std::equal_to<>>;

  TextMap<TextMap<std::string>> modules_;
  std::size_t size_ = 0;
  // The lengths of the module keys (the last slot for every longer one): a
  // key of another length is known absent without hashing it, as most
  // looked for are.
  std::bitset<64> key_lengths_;
};

// The names one crate's code gives the crates of the scan, each to the
// package it names: its dependency keys (for `key = { package = "name" }`
// the key, "-" read as "_"; else the library name of the package), and its
// own library's name.
using CrateAliases = std::map<std::string, std::string, std::less<>>;

struct ReExportMaps {
  ReExportMap items;
  ReExportMap modules;
  // The items each module's `use` without visibility brings in, keyed and
  // placed like `items`: seen only from the module and the modules below
  // it, as rustc lets a private item be seen.
  ReExportMap private_items;
  // The re-exports written with a restricted visibility (pub(crate) and the
  // like), keyed and placed like `items`: seen from inside their crate
  // alone, as rustc lets them be seen.
  ReExportMap crate_items;
  // Of those, the ones written `pub(super)` or `pub(in …)`: under the same
  // key, the path of the module they are seen from (and below).
  ReExportMap visible_in;
  // The top-level items each file declares with a visibility, under its
  // module's whole path (app::lib for the root), each with an empty value:
  // what a glob import of the module brings in.
  ReExportMap defined;
  // The same for the items without visibility, seen from the module and
  // the modules below it alone.
  ReExportMap private_defined;
  // The modules of the workspace's files, each under its parent's whole
  // path (app for app::net), with an empty value.
  ReExportMap submodules;
  // By crate name.
  std::map<std::string, CrateAliases, std::less<>> aliases;
  // Every name code gives a crate of the scan: its package name with "-"
  // read as "_", and every alias.
  NameSet code_names;
  // The `macro_rules!` macros of the workspace that emit the items given
  // to them as written.
  NameSet item_macros;
};

// The crates of the scan as the paths of one crate see them: a path's
// first segment names another crate when the crate's manifest gives it
// that name, or it is that crate's name ("_" and "-" read alike), and it is
// no module declared where the path stands; then the path means that crate.
struct CrateNames {
  const NameSet* crates = nullptr;  // the names of the crates of the scan
  // The modules declared in the module where the path stands.
  const NameSet* declared_modules = nullptr;
  const CrateAliases* aliases = nullptr;

  // The names the crate `crate_name` sees, with the crates of the scan
  // `crates`.
  static CrateNames of(std::string_view crate_name, const NameSet& crates, const ReExportMaps& maps);

  // The crate that `first` names, as the scan writes its name; none for the
  // crate itself, a declared module, or anything else.
  std::optional<std::string_view> other_crate(std::string_view first, std::string_view crate_name) const;

  // The manifest's spelling of the crate that the first segment of `path`
  // names in the other spelling ("_" for "-" or the reverse): another crate
  // of the scan, or the crate itself; none when the path names it as the
  // manifest does, or names no crate.
  std::optional<std::string_view> spelling(std::string_view path, std::string_view crate_name) const;
};

// Crate name to crate directory, in byte order of the names.
using CrateDirectories = std::map<std::string, std::filesystem::path>;

// The maps of every crate, built from each crate's source directory (every
// ".rs" file below it, walked in byte order, pruned like every scanner walk,
// links not followed and no file read through a link leading outside
// `root`). Files are read and parsed in parallel; the maps are merged in
// crate order and walk order, a later entry replacing an earlier one. Each
// file's reading goes into `parsed` when given, for the module scan to
// reuse. Files that cannot be read or do not parse contribute nothing. A
// source directory that `walked` (a walk of `root` pruned like it) holds
// whole is taken from there rather than walked again.
// A re-export whose path begins with another crate of the scan
// (`package_names`) keeps that crate as the first segment of its value.
// The ".rs" files listed go to `files` when given, by crate name.
using CrateFiles = std::map<std::string, std::vector<std::filesystem::path>, std::less<>>;
// `aliases` are the names each crate's code gives the crates of the scan.
// A top-level glob re-export `pub use m::*` of a module of the crate enters
// each public item of m's file under its own name, unless another glob of
// the same file exports that name too; an explicit re-export of the name
// wins over them.
ReExportMaps build_workspace_re_export_map(const CrateDirectories& crates, const NameSet& package_names,
                                           const ScanConfig& config, const std::filesystem::path& root,
                                           ParsedSources* parsed = nullptr, WalkedTree walked = {},
                                           CrateFiles* files = nullptr,
                                           std::map<std::string, CrateAliases, std::less<>> aliases = {});

// The maps of one crate (no link leading outside its directory is read).
ReExportMaps build_re_export_map(std::string_view crate_name, const std::filesystem::path& crate_directory,
                                 const ScanConfig& config);

// Adds one file's entries under its module key: each source placed by
// resolve_source_module_path, or below the file's module when its first
// segment is a module the file declares, unless its first segment names
// another crate of the scan, which then stays first (as the scan writes its
// name). A
// re-export of what an outside crate holds adds nothing, so a path through
// it stays with the re-exporting module: from a crate root, one beginning
// with neither a path root, the crate, nor a module the root declares;
// from another file, when `root_modules` (the modules the crate's roots
// declare) are given, one beginning with none of them either. Glob
// re-exports are left to the caller.
// Without `private_uses`, the file's uses without visibility are left out.
void insert_re_exports(const ParsedSource& parsed, std::string_view crate_name, std::string_view module_key,
                       ReExportMaps& maps, const CrateNames& names = {}, const NameSet* root_modules = nullptr,
                       bool private_uses = true);

// One path per named leaf of a use tree (see source_tree::flatten_use_tree):
// use a::{b, c::D as E, f::*}; gives ::a::b and ::a::c::D.
void extract_use_paths_from_tree(TSNode tree, std::string_view source, std::vector<std::string>& paths,
                                 std::string_view prefix = {});

// The path in front of the first glob: a::b::* gives a::b.
std::optional<std::string> extract_glob_source_path(TSNode tree, std::string_view source);

// The stored value of a re-export's source path, placed in the crate: a
// leading crate:: becomes the crate name; a leading run of super:: goes up
// from the file's module (app::net for app::net::mod, the crate for
// app::lib), one module per super, never above the crate; a leading self::
// is the file's module; another path with "::" gets the crate name in front
// unless it begins with it; a single
// segment goes beside the re-exporting file (app::lib, app::main and the
// like place it at the crate root, deeper keys next to the file).
std::string resolve_source_module_path(std::string_view source, std::string_view crate_name,
                                       std::string_view module_key);

// Rewrites the first two segments through the module map, looking under
// "{first}::lib" (and the first segment with "_" and "-" swapped when it is
// not the importing crate's name): the stored value followed by the rest.
// With `own_root_elsewhere`, a path beginning with the importing crate's
// name is left as it is (a binary's `crate::` is not the library's root).
std::string resolve_module_re_exports(std::string_view path, std::string_view crate_name,
                                      const ReExportMap& modules);

// Text buffers reused while many paths are resolved in a row.
struct ResolveBuffers {
  std::string key;
  std::string form;
  std::string out;
};

// The same without a copy: `path` itself when nothing changes, else the
// rewritten path in `buffers.out`.
std::string_view resolve_module_re_exports(std::string_view path, std::string_view crate_name,
                                           const ReExportMap& modules, ResolveBuffers& buffers,
                                           bool own_root_elsewhere = false);

// A module's private uses, for paths written in `from` (the module a path
// stands in, inline modules included): those of `from` and of the modules
// above it are followed.
struct PrivateUses {
  const ReExportMap* items = nullptr;
  std::string_view from;
  // The re-exports with a restricted visibility (pub(crate), pub(super),
  // pub(in …)), followed from inside their crate alone.
  const ReExportMap* crate_items = nullptr;
  // Where the pub(super) and pub(in …) ones among them are seen.
  const ReExportMap* visible_in = nullptr;
};

// Whether a restricted re-export of `name` under `module_key` (a key of
// `maps.crate_items`) may be seen from the module `from` of crate
// `crate_name`.
bool restricted_visible(const ReExportMap& visible_in, std::string_view module_key, std::string_view name,
                        std::string_view from, std::string_view crate_name);

// Rewrites the module part of a path through the item map: the candidates
// are the module part itself, its "::lib" form, the crate root (for paths
// relative to the root in lib.rs or main.rs, unless the path begins with
// another crate that `names` knows, and for the crate's own name), and the
// module part with its first segment's "_" and "-" swapped. The first hit
// gives the stored value followed by the item. `root_key`, when given, is
// the key of the module the importing file's crate root is (app::main for
// the files of a binary beside a library), looked under in place of the
// library's for a path into the crate root.
std::string resolve_re_export(std::string_view path, std::string_view crate_name, std::string_view module_path,
                              const ReExportMap& items, const CrateNames& names = {}, PrivateUses private_uses = {});

// The same without a copy: `path` itself when nothing changes, else the
// rewritten path in `buffers.out`.
std::string_view resolve_re_export(std::string_view path, std::string_view crate_name, std::string_view module_path,
                                   const ReExportMap& items, ResolveBuffers& buffers, const CrateNames& names = {},
                                   std::string_view root_key = {}, PrivateUses private_uses = {});

}  // namespace quillbarrow::scanner::rust::module_scanner
