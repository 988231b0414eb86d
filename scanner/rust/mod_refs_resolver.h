#pragma once
// The second module-path fix-up after a Rust scan: a reference whose module
// path names a module read from a mod.rs that declares submodules gets
// "::mod" appended, so that it points at the module's "mod" child, which
// holds the file's own content and references.

#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/workspace.h"
#include "support/result.h"

namespace quillbarrow::scanner::rust::mod_refs_resolver {

using ModulePathSet = std::unordered_set<std::string>;
// Crate name (and, for a name with "-", its "_" form) to the paths of its
// mod.rs modules that have submodules.
using ModRsModules = std::map<std::string, ModulePathSet>;

// Runs the pass over the modules of every crate block; never fails.
support::Status fix_mod_rs_module_paths(std::vector<core::BuildingBlock>& crates);

// Inserts the path of every block at or below `blocks` that has a child
// named "mod" and a child of another name.
void collect_mod_rs_modules_recursive(const std::vector<core::BuildingBlock>& blocks,
                                      const std::optional<std::string>& prefix, ModulePathSet& paths);

// Appends "::mod" to every module path, in `blocks` and below, that names a
// mod.rs module with submodules of the reference's crate.
void fix_package_dependencies(std::vector<core::BuildingBlock>& blocks, const ModRsModules& modules);

}  // namespace quillbarrow::scanner::rust::mod_refs_resolver
