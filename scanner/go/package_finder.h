#pragma once
// The Go modules of a workspace: the directories its go.work file uses, else
// the module at the root, else the modules of the root's subdirectories.
// Each becomes a Package block named after the last segment of its module
// path, with one external reference per module it requires.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace.h"
#include "scanner/helpers.h"
#include "support/result.h"

namespace quillbarrow::scanner::go::package_finder {

// The module blocks of the workspace under `root`, from the first source
// present: "go.work" at the root, "go.mod" at the root, the "go.mod" files
// of the root's immediate subdirectories. A go.mod of a subdirectory that a
// link leads outside the root is skipped with the WARN line "Skipping
// {go.mod} outside the workspace root".
support::Result<std::vector<core::BuildingBlock>> read_go_workspace(const std::filesystem::path& root);

// The modules of the directories a go.work file uses, in its order, each
// directory once. A directory that does not exist, leads outside the root
// or holds no readable module, or whose go.mod a link leads outside the
// root, is skipped with a WARN line; a go.work that uses no directory gives
// none. A go.work that a link leads outside the root is not read: "{go.work}
// is outside the workspace root".
support::Result<std::vector<core::BuildingBlock>> read_go_work_workspace(const std::filesystem::path& root,
                                                                         const std::filesystem::path& go_work);

// The modules of the root's subdirectories in byte order of their names,
// default exclusions applied; fails when there is none. A subdirectory that
// cannot be looked into gives WARN "Skipping {directory}: {system message}".
support::Result<std::vector<core::BuildingBlock>> discover_go_modules_in_subdirs(const std::filesystem::path& root);

// The module of "go.mod" in `directory`; its path is `directory` relative
// to `root`. A go.mod that a link leads outside the root is not read
// ("Failed to read {go.mod}: {go.mod} is outside the workspace root").
support::Result<core::BuildingBlock> read_go_module_from_path(const std::filesystem::path& directory,
                                                              const std::filesystem::path& root);

// What a go.mod text declares: the module path of its last `module` line
// (empty without one) and the last segments of the modules it requires, in
// order of first appearance, each once.
struct GoMod {
  std::string module_path;
  std::vector<std::string> requirements;
};
GoMod parse_go_mod(std::string_view text);

// "." becomes "", one leading "./" is removed; anything else is kept.
std::string normalize_dir(std::string_view dir);

// The text before the first "//" (the whole text without one); not trimmed.
std::string_view strip_comment(std::string_view line);

// Appends the last "/" segment of `module_path` to `names` unless it is in
// `taken` (and records it there); an empty path adds nothing.
void push_dep(std::string_view module_path, NameSet& taken, std::vector<std::string>& names);

// The last "/" segment of a module or import path (all of it without "/").
std::string_view last_segment(std::string_view path);

}  // namespace quillbarrow::scanner::go::package_finder
