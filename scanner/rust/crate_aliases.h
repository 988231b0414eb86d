#pragma once
// The names a crate's code gives the crates of the workspace, as Cargo
// hands them to rustc: a dependency is named by its key when it renames
// the package (`tui = { package = "helix-tui" }`, also through
// `workspace = true`), else by the library name of the package it names
// (`[lib] name`, or the package name with "-" read as "_"); a crate names
// its own library by that library's name.

#include <filesystem>
#include <map>
#include <vector>
#include <string>

#include <toml++/toml.h>

#include "core/workspace.h"
#include "scanner/block_names.h"
#include "scanner/rust/re_exports.h"

namespace quillbarrow::scanner::rust::module_scanner {

// The library name a manifest gives its package: `[lib] name` when it is a
// text, else the package name with every "-" read as "_".
std::string library_name(const toml::table& manifest, std::string_view package);

// The names one crate's manifest gives the crates of `crates` (package name
// to library name in `libraries`): the keys of its dependency tables
// ("dependencies", "dev-dependencies", "build-dependencies", and those of
// every `[target.*]`) whose package is one of them, and its own library's
// name. `workspace_dependencies` is the root manifest's
// `[workspace.dependencies]` table, read for an entry with `workspace = true`.
CrateAliases manifest_aliases(const toml::table& manifest, std::string_view crate,
                              const std::map<std::string, std::string, std::less<>>& libraries,
                              const toml::table* workspace_dependencies);

// The aliases of every crate block, their manifests read from the blocks'
// directories (a manifest that cannot be read gives the crate none), by
// crate name.
std::map<std::string, CrateAliases, std::less<>> crate_aliases(const std::vector<core::BuildingBlock>& crates,
                                                               const std::filesystem::path& root);

}  // namespace quillbarrow::scanner::rust::module_scanner
