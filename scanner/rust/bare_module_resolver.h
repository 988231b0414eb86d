#pragma once
// The first module-path fix-up after a Rust scan: a reference to the crate
// itself whose item names one of the crate's modules (`use crate::config;`
// read as item config, `use super::b;` read as item b of the parent) gets
// that module as its module path, so that it points at the module block.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/workspace.h"

namespace quillbarrow::scanner::rust::bare_module_resolver {

using ModulePathSet = std::unordered_set<std::string>;

// Runs the pass over the modules of every crate block (the crates' own
// manifest dependencies are left alone).
void resolve_bare_module_imports(std::vector<core::BuildingBlock>& crates);

// Inserts the path of every block of `blocks` and of all blocks below them:
// its name, after "{prefix}::" when a prefix is given, each level prefixed
// with its parent's path (net, net::wire, net::mod).
void collect_module_paths(const std::vector<core::BuildingBlock>& blocks, const std::optional<std::string>& prefix,
                          ModulePathSet& paths);

// The module paths of each crate of the scan, by its name with "-" read
// as "_".
using CrateModulePaths = std::map<std::string, ModulePathSet, std::less<>>;

// Promotes, in `blocks` (of the crate `crate_name`) and below, each
// reference to a crate of `modules` ("-" and "_" alike) whose module path
// and item together (the item alone when it has no module path) are among
// that crate's module paths: its module path becomes that module, as rustc
// binds a `use` that names a module, in the crate or across crates.
void promote_bare_imports(std::vector<core::BuildingBlock>& blocks, std::string_view crate_name,
                          const CrateModulePaths& modules);

// Ends the module path of every module's reference to a crate of the scan
// ("-" and "_" alike) at its last segment that names a module of that
// crate; the segments after it go before the item (error::InternalError
// with item Closed becomes module error, item InternalError::Closed; a path
// naming no module at all has none). References to a crate without modules
// are left alone.
void end_module_paths_at_modules(std::vector<core::BuildingBlock>& crates);

// The last fix-up: a module's reference to an item of its own crate's root
// (use crate::Config; with Config declared in lib.rs), which names no
// module, gets the root file's module as its module path: lib, or main in a
// crate without a library. The root holds code of its own, and the item is
// there. (In main.rs's tree beside a library, `crate::` is main.rs: those
// references were given main when they were read, while the spelling was
// known.)
void land_on_crate_roots(std::vector<core::BuildingBlock>& crates);

}  // namespace quillbarrow::scanner::rust::bare_module_resolver
