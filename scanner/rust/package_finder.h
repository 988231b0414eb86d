#pragma once
// Cargo workspace discovery: the root Cargo.toml is a workspace (its
// members are the crates) or a single crate, and each crate becomes a block
// carrying its manifest dependencies. Only manifests are read.

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "core/workspace.h"
#include "scanner/contract.h"
#include "scanner/workspace_reads.h"
#include "support/result.h"

namespace quillbarrow::scanner {
class RootBoundary;
}  // namespace quillbarrow::scanner

namespace quillbarrow::scanner::rust::package_finder {

// The crate blocks of the workspace at `root`: a single crate, or for a
// workspace the crates Cargo makes its members, each name once (a name
// already taken is dropped): the root package first when the root manifest
// has one with a readable name, then the members in member order (what a
// wildcard member matches below an entry of "exclude" left out), then the
// path dependencies inside the root that are not yet listed and not under
// the workspace's "exclude", in the order met when the root manifest and
// the manifest of every listed crate are read in list order (the tables
// "dependencies", "dev-dependencies", "build-dependencies" and
// "workspace.dependencies"). A member or path dependency outside the root
// gives WARN "Skipping {path} outside the workspace root"; a root package
// without a readable name WARN "Skipping {root}: {error}". Errors: "Cargo.toml
// not found at {manifest}", the manifest's read or TOML error ("{manifest} is
// outside the workspace root" when a link leads it out of the root),
// "Invalid Cargo.toml: no [workspace] or [package] section found" and a single
// crate's "Package name not found or not a string".
ScanResult read_cargo_workspace(const std::filesystem::path& root, const ScanConfig& config);

// The crates of one member: the directory it names, or for a member holding
// "*" every directory up to two levels below the member's parent directory
// (the parent included, the workspace root not) that holds a Cargo.toml,
// in byte order. A member leading outside the root gives WARN "Skipping
// {member} outside the workspace root", a member whose Cargo.toml a link
// leads outside it "Skipping {manifest} outside the workspace root"; a
// directory that yields no crate
// (missing, or its manifest missing, unreadable, invalid or nameless) gives
// WARN "Skipping {directory}: {error}"; so does a directory the walk of a
// wildcard member cannot list (through ScanConfig::unreadable).
ScanResult resolve_workspace_member(const std::filesystem::path& root, std::string_view member,
                                    const ScanConfig& config);

// The crate block of the Cargo.toml in `directory`, a manifest of the
// workspace whose root `boundary` holds.
support::Result<core::BuildingBlock> read_package_from_path(const std::filesystem::path& directory,
                                                            const RootBoundary& boundary);

// The crate block of a parsed manifest; `directory` gives its path. Errors:
// "No [package] section found in Cargo.toml", "Package name not found or
// not a string".
support::Result<core::BuildingBlock> read_package_from_toml(const std::filesystem::path& directory,
                                                            const toml::table& manifest);

// The dependency names a manifest lists under [dev-dependencies] (its own
// or a [target.…] table's) and under no [dependencies] table: crates only
// its tests, benches and examples may use. The crate block's references to
// them from [dev-dependencies] are marked test-only.
std::set<std::string> dev_only_dependencies(const toml::table& manifest);

// One external reference (key, key) per key of a table, in key order;
// nothing for any other value.
std::vector<core::DependencyReference> parse_dependencies_section(const toml::node& value);

}  // namespace quillbarrow::scanner::rust::package_finder
