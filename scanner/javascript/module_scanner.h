#pragma once
// The module tree of each JavaScript/TypeScript package: one Directory block
// per directory holding sources, one Module block per script or component
// file with the imports found in it, line counts, the package's top-level
// "src" directory folded into the package, and every path made relative to
// the workspace root. Packages, and the entries of every directory, are
// scanned in parallel on the one work pool; results are merged in sorted
// entry order, so two runs give the same tree.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace.h"
#include "scanner/block_names.h"
#include "scanner/contract.h"
#include "scanner/line_count.h"
#include "scanner/path_rewrite.h"
#include "support/result.h"

namespace quillbarrow::scanner::javascript::module_scanner {

// Completes every package block (children, line count) in list order, or
// fails with the first failing package's message (a package directory that
// cannot be listed). A directory below it that cannot be listed, or a file
// that cannot be read, is reported to ScanConfig::unreadable and left out.
support::Result<std::vector<core::BuildingBlock>> scan_workspace_modules(std::vector<core::BuildingBlock> packages,
                                                                         const std::filesystem::path& root,
                                                                         const ScanConfig& config);

// A Directory block for `dir` holding its qualifying entries' blocks, its
// path relative to `package_dir`. Links to directories are followed as long
// as they stay inside the workspace `root`. Fails only when `dir` cannot be
// listed; a `dir` that does not exist gives an empty block.
support::Result<core::BuildingBlock> build_module_tree(const std::filesystem::path& dir,
                                                       const std::filesystem::path& package_dir,
                                                       const std::filesystem::path& root,
                                                       std::string_view package_name, const ScanConfig& config,
                                                       const NameSet& package_names,
                                                       const NameSet& declared_names);

// A Module block for one source file with its line count and imports; fails
// when the file cannot be read or is not UTF-8.
support::Result<core::BuildingBlock> scan_module_file(const std::filesystem::path& file,
                                                      const std::filesystem::path& package_dir,
                                                      std::string_view package_name, const ScanConfig& config,
                                                      const NameSet& package_names,
                                                      const NameSet& declared_names);

// Extension exactly js, ts, jsx, tsx, mjs, cjs, mts, cts, vue or svelte.
bool is_javascript_file(const std::filesystem::path& path);
// A js/ts/jsx/tsx/mjs/cjs/mts/cts file whose name before the extension ends with
// ".config" (vite.config.ts, eslint.config.mjs).
bool is_config_file(const std::filesystem::path& path);

// What a line count leaves out: blank lines and lines beginning with "//",
// "/*" or "*".
inline constexpr std::string_view kLineComments[] = {"//", "/*", "*"};
inline constexpr CommentRules kCommentRules{kLineComments, false};

// How a workspace scan writes the paths of a package's blocks, for
// rewrite_paths: block paths read "::" and "\" as "/", location files only
// "\" (a file name may hold "::"); both go below `package_path` ("/" between,
// nothing in front when it is empty). The scan gives each block these paths
// where it builds it.
PathRewrite package_path_rewrite(std::string package_path);

}  // namespace quillbarrow::scanner::javascript::module_scanner
