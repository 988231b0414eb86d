#pragma once
// The references of one Rust module file: every path its `use` items name
// and every path expression beginning with self, crate or super, made
// absolute against the file's module, rewritten through the workspace's
// re-exports and classified as the file's own crate, another crate of the
// workspace or something outside (kept only when external dependencies are
// wanted). Each reference is located at its statement.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace.h"
#include "scanner/block_names.h"
#include "scanner/contract.h"
#include "scanner/rust/re_exports.h"
#include "scanner/rust/source_reading.h"

namespace quillbarrow::scanner::rust::module_scanner {

// What every file of one crate resolves its paths against; only read.
struct ReferenceContext {
  std::string_view crate_name;
  // The names of the crate blocks of the scan.
  const NameSet& package_names;
  const ScanConfig& config;
  const ReExportMaps& re_exports;
  // The module `crate::` starts at; empty for the crate itself.
  std::string_view crate_root = {};
  // For a target's root file (lib.rs, main.rs, a binary's root), the
  // module its `self::` and its inline modules start at: the crate root.
  // Empty for every other file, whose own module path serves.
  std::string_view self_module = {};
  // For the files of a binary beside a library, the key its crate root's
  // re-exports are entered under (app::main): `crate::` paths there do not
  // reach the library's.
  std::string_view root_key = {};
};

// Parses `source` and returns its references. `file` is the text stored in
// the locations; `module_path` the file's module path (app::lib,
// app::net::wire, app::net::mod for net/mod.rs).
std::vector<core::DependencyReference> extract_use_statements_with_re_exports(std::string_view source,
                                                                              std::string_view file,
                                                                              std::string_view module_path,
                                                                              const ReferenceContext& context);

// The same for a file read already. A file that parsed gives each reference
// once, at its first occurrence; the line fallback's list is kept whole.
std::vector<core::DependencyReference> resolve_use_statements(const ParsedSource& parsed, std::string_view file,
                                                              std::string_view module_path,
                                                              const ReferenceContext& context);

// The module that paths inside inline modules are relative to: the module
// path as passed at the top level; inside, the module path without a final
// "::mod", then the inline modules (app::net::mod inside tests::inner gives
// app::net::tests::inner).
std::string effective_module(std::string_view module_path, std::string_view inline_modules);

// Makes a path absolute against the current module: self:: continues the
// current module, a leading run of super:: climbs one module each (never
// past the crate name), crate:: starts at the crate name; other paths stay.
// A final "::mod" of the current module is cut first.
std::string normalize_use_path(std::string_view path, std::string_view current_module, std::string_view crate_name);
// The same without a copy: `path` itself when it stays, else the absolute
// path in `buffer`.
std::string_view normalize_use_path(std::string_view path, std::string_view current_module,
                                    std::string_view crate_name, std::string& buffer);

// Classifies a resolved path: local (the crate's own name, self, crate,
// super), a workspace crate (a package name, "_" read as "-", that is not
// one of `declared_modules`), or outside (none unless `include_external`).
// The item is the last segment; the module path the segments between first
// and last for local and workspace paths of three or more segments.
//
// Before that, a use path's first segment is read as rustc reads it: a
// module declared where the path stands (by `mod`, or an inline module) is
// that module, a name another use item there brings in stands for that
// item's path, and anything else, or a path written with a leading "::",
// names a crate. A glob names the crate it reaches (item "*") when that is
// another crate; a glob of a type (`E::*`) is a path to the type; a glob of
// the crate's own modules gives nothing.
std::optional<core::DependencyReference> parse_dependency_path(std::string_view path, std::string_view crate_name,
                                                               bool include_external, const NameSet& package_names,
                                                               const NameSet* declared_modules = nullptr);

}  // namespace quillbarrow::scanner::rust::module_scanner
