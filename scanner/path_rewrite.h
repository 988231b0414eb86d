#pragma once
// The path texts of the model: paths below a root as the model writes
// them, member paths as manifests write them, and the rewrite of every path
// of a block tree when a scan's results move below another root.

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/workspace.h"

namespace quillbarrow::scanner {

// A member pattern or path as a manifest writes it, relative to the
// workspace root: an absolute one that names a place inside the root (as the
// root is written, made absolute, or with its links resolved) becomes the
// rest below the root ("." for the root itself), so it is resolved like the
// relative one it stands for; anything else comes back unchanged.
std::string relative_member(const std::filesystem::path& root, std::string_view written);

// The model text of `path` below `base` (lossy UTF-8, the path's own
// separators); the whole path when `base` is no prefix of it, empty for
// `base` itself.
std::string relative_text(const std::filesystem::path& path, const std::filesystem::path& base);

// A text two paths share exactly when their components are the same (kind
// and bytes, support::paths::components): "a/./b/" and "a/b" alike, "a/../b"
// and "b" not. For telling a path met before without the file system.
std::string components_key(const std::filesystem::path& path);

// A change of the paths of a block tree: every block's path goes through
// `block_path`, every dependency location's file and every block's source
// file through `location_file`; an empty rule leaves those paths alone.
struct PathRewrite {
  using Rule = std::function<void(std::string& path)>;
  Rule block_path;
  Rule location_file;
};

// Applies `rewrite` to `blocks` and everything below them, without
// recursion (a tree is as deep as its input). The references of a block
// mostly share one file, which is rewritten once for a run of them.
void rewrite_paths(std::span<core::BuildingBlock> blocks, const PathRewrite& rewrite);

// The rules the scans rewrite with. Every level is rewritten with the same
// rule, not with its parent's new path.
//  - relative_below(base): a path that lies below the path text `base`
//    (support::paths::relative_to) becomes the rest after it, "/"-separated
//    ("\" read as "/", lossy UTF-8); any other path stays.
//  - prefixed(prefix): an empty path becomes `prefix`, a relative one
//    "{prefix}/{path}"; an absolute one stays.
//  - module_path_under(prefix): a module path ("a::b") becomes a file path
//    under `prefix`: an empty one becomes `prefix`, any other
//    "{prefix}/{path}" with every "::" turned into "/" (no leading "/" for
//    an empty prefix).
PathRewrite::Rule relative_below(std::string base);
PathRewrite::Rule prefixed(std::string prefix);
PathRewrite::Rule module_path_under(std::string prefix);

// The path text of `path` below `root` (lossy UTF-8, the platform's
// separators), with every "\" turned into "/" when `slash_paths` is set.
std::string source_path_text(const std::filesystem::path& path, const std::filesystem::path& root, bool slash_paths);

}  // namespace quillbarrow::scanner
