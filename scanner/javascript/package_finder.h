#pragma once
// Which packages a JavaScript/TypeScript workspace holds: the root
// package.json, the members named by pnpm-workspace.yaml or by the root
// manifest's `workspaces`, each member's package.json. One Package block per
// package, carrying its manifest dependencies.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/workspace.h"
#include "scanner/contract.h"
#include "support/result.h"

namespace quillbarrow::scanner::javascript::package_finder {

// The contents of pnpm-workspace.yaml that matter: its member patterns.
struct PnpmWorkspaceConfig {
  std::optional<std::vector<std::string>> packages;
};

// The package blocks of the workspace under `root`, in discovery order:
// member patterns in order, the packages one wildcard pattern finds in byte
// order of their paths, each directory once, where it is found first.
// Negated patterns ("!apps/legacy"), in pnpm-workspace.yaml and in
// `workspaces` alike, remove the packages whose paths they match. Member
// patterns, member directories and member manifests that lead outside the
// root are skipped with a WARN line, and so is a member whose package.json
// cannot be read or parsed ("Skipping {manifest}: {reason}"); a root
// package.json or
// pnpm-workspace.yaml that a link leads outside fails with "{file} is outside
// the workspace root". A directory a member search cannot list is reported
// to the scan's ScanConfig::unreadable and passed over. Manifests may begin
// with a UTF-8 byte-order mark. Members sharing a package name ("-" read as
// "_", as the model reads names) are each named by their folder ("." for
// the root), with WARN "Workspace members {folders} share the package name
// {name}; each is named by its folder".
support::Result<std::vector<core::BuildingBlock>> read_javascript_workspace(const std::filesystem::path& root,
                                                                            const ScanConfig& scan = {});

// The packages one member pattern names. Without "*" the pattern is one
// directory; with "*" each of its components is a glob matched against the
// names of one directory level ("*" in "packages/*" matches the directories
// right below packages, and no deeper), while a component "**" stands for
// any number of levels, none included ("packages/**" matches packages and
// every directory below it). Never in node_modules.
support::Result<std::vector<core::BuildingBlock>> resolve_workspace_member(const std::filesystem::path& root,
                                                                           std::string_view pattern,
                                                                           const ScanConfig& scan = {});

// Reads and parses package_dir/package.json, then read_package_from_json. A
// manifest that a link leads outside `root` is not read: "{file} is outside
// the workspace root".
support::Result<core::BuildingBlock> read_package_from_path(const std::filesystem::path& package_dir,
                                                            const std::filesystem::path& root);

// The Package block: named by the manifest's `name` or else the directory's
// own name, its path relative to `root` ("" for the root package), its
// dependencies those of `dependencies`, `devDependencies` and
// `peerDependencies` in that order.
support::Result<core::BuildingBlock> read_package_from_json(const std::filesystem::path& package_dir,
                                                            const std::filesystem::path& root,
                                                            const nlohmann::json& manifest);

// One external reference per key of a JSON object, in key order; nothing for
// any other value.
std::vector<core::DependencyReference> parse_dependencies_section(const nlohmann::json& section);

// Whether `name` matches a member pattern's component: "*" any run of
// characters, "?" any one character, everything else itself.
bool matches_component_glob(std::string_view glob, std::string_view name);

}  // namespace quillbarrow::scanner::javascript::package_finder
