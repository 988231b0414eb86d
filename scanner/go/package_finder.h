#pragma once
// The Go modules of a workspace: the directories its go.work file uses, else
// the module at the root and every module below it. Each becomes a Package
// block named after the last segment of its module path (after its
// directory when another module of the workspace has that name), with one
// external reference per module it requires.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace.h"
#include "scanner/block_names.h"
#include "scanner/driver.h"
#include "support/result.h"

namespace quillbarrow::scanner::go::package_finder {

// The module blocks of the workspace under `root`: the modules "go.work" at
// the root uses when there is one; otherwise the module of "go.mod" at the
// root, when there is one, followed by the modules below it
// (discover_go_modules_in_subdirs), and failing only when there is none at
// all. A go.mod below the root that a link leads outside it is skipped with
// the WARN line "Skipping {go.mod} outside the workspace root".
//
// Two modules sharing a name would be one package of the model, so every
// module whose name another module of the workspace shares (read with "-"
// as "_") is named by its directory relative to the root instead ("." for
// the root itself): metric and sdk/metric. A module alone with its name
// keeps it. A required module whose module path is a workspace module's is
// referred to by the workspace's name for it when the go command would
// build with that module (GoModule::bindings); any other keeps its whole
// module path as its name, so it never shares one with a workspace module. A directory the search below the root
// cannot list is reported to ScanConfig::unreadable.
support::Result<std::vector<core::BuildingBlock>> read_go_workspace(const std::filesystem::path& root,
                                                                    const ScanConfig& config = ScanConfig());

// What the module scan needs of a module, as its go.mod was read once.
struct GoModule {
  // Where the module's sources lie: the root joined with the block's path.
  std::filesystem::path directory;
  // The path its go.mod declares; never empty.
  std::string module_path;
  // The directories its go.mod `ignore` directives name, as written.
  std::vector<std::string> ignores{};
  // How the go command building this module binds the module paths of
  // other workspace modules that its go.mod requires or replaces: to the
  // workspace module of that name (a replacement by its directory), or,
  // none, to a version from outside the workspace (a requirement without a
  // replacement, or one replaced by a module). Without a go.work only; a
  // workspace module path missing here is bound to the workspace's module
  // (a module go.work uses, or one the go.mod does not require).
  std::map<std::string, std::optional<std::string>, std::less<>> bindings{};
};

// The modules of read_go_workspace, each with its directory and module path.
support::Result<std::vector<Found<GoModule>>> find_go_workspace(const std::filesystem::path& root,
                                                                const ScanConfig& config = ScanConfig());

// The modules of the directories a go.work file uses, in its order, each
// directory once. A directory that does not exist, leads outside the root
// or holds no readable module, or whose go.mod a link leads outside the
// root, is skipped with a WARN line; a go.work that uses no directory gives
// none. A go.work that a link leads outside the root is not read: "{go.work}
// is outside the workspace root".
support::Result<std::vector<core::BuildingBlock>> read_go_work_workspace(const std::filesystem::path& root,
                                                                         const std::filesystem::path& go_work);

// The modules of the directories below the root that hold a "go.mod", at
// any depth, in path order (component by component, each in byte order).
// The search enters no directory excluded everywhere
// (contract::should_exclude_anywhere: node_modules, __pycache__, dot-names),
// nor one named "vendor" or "testdata", and follows no link; a directory
// that cannot be listed is reported to ScanConfig::unreadable, and a module that
// cannot be read is skipped with a WARN line. Named as read_go_workspace
// says, among themselves only.
std::vector<core::BuildingBlock> discover_go_modules_in_subdirs(const std::filesystem::path& root,
                                                                const ScanConfig& config = ScanConfig());

// The module of "go.mod" in `directory`; its path is `directory` relative
// to `root`. A go.mod that a link leads outside the root is not read
// ("Failed to read {go.mod}: {go.mod} is outside the workspace root").
support::Result<core::BuildingBlock> read_go_module_from_path(const std::filesystem::path& directory,
                                                              const std::filesystem::path& root);

// A `replace` directive: the module path it replaces (at any version) and
// what replaces it, a directory (is_directory_path) or a module path.
struct GoReplacement {
  std::string module_path;
  std::string target;
};

// What a go.mod text declares, read as the go command reads it (quoted and
// back-quoted strings, "//" comments outside them, block and one-line
// directives): the module path of its last `module` directive (empty
// without one); the paths of the modules it requires with a version, in
// order of first appearance, each once; its replacements in order; the
// directories its `ignore` directives name, as written.
struct GoMod {
  std::string module_path;
  std::vector<std::string> requirements;
  std::vector<GoReplacement> replacements;
  std::vector<std::string> ignores{};
};
GoMod parse_go_mod(std::string_view text);

// Whether a replacement names a directory rather than a module: ".", "..",
// or a path starting with "./", "../", "/" (or their "\\" forms) or a
// drive letter.
bool is_directory_path(std::string_view target);

// "." becomes "", one leading "./" is removed; anything else is kept.
std::string normalize_dir(std::string_view dir);

// The text before the first "//" (the whole text without one); not trimmed.
std::string_view strip_comment(std::string_view line);


// The last "/" segment of a module or import path (all of it without "/").
std::string_view last_segment(std::string_view path);

}  // namespace quillbarrow::scanner::go::package_finder
