#pragma once
// The namespace tree of each C# project: below the project one Package block
// per segment of each namespace its files declare, below those one Class
// block per source file, carrying the file's `using` directives resolved to
// the workspace projects that declare their namespaces. Projects and their
// files are scanned on the work pool; every order that reaches the model is
// byte order.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace.h"
#include "scanner/block_names.h"
#include "scanner/contract.h"
#include "scanner/line_count.h"
#include "scanner/jvm/package_owners.h"
#include "scanner/workspace_reads.h"

namespace quillbarrow::scanner::csharp::module_scanner {

// A namespace nested deeper than this is taken for hostile input: its file is
// skipped with a WARN line rather than nested that deep in the model.
inline constexpr std::size_t kMaxNamespaceDepth = 256;

// Fills in the namespace trees, line counts and project-level references of
// the given project blocks (same blocks, same order). Each project is scanned
// from the directory its block's path names below `root`.
std::vector<core::BuildingBlock> scan_workspace_modules(std::vector<core::BuildingBlock> projects,
                                                        const std::filesystem::path& root, const ScanConfig& config);

// The .cs files of a project, depth first in byte order of names. Below the
// project directory only hidden names, the user's ignore entries, bin and
// obj, and subdirectories holding a .csproj of their own are left out;
// generated files (*.g.cs, *.Designer.cs, *.AssemblyInfo.cs) too. Links to
// directories are not entered; a linked file counts when it stays inside the
// boundary's root. A directory that cannot be listed is reported to
// ScanConfig::unreadable and left out.
std::vector<std::filesystem::path> collect_csharp_files(const std::filesystem::path& project_dir,
                                                        const ScanConfig& config, const RootBoundary& boundary);

// Whether a component of `path` below `project_dir` is exactly "bin" or
// "obj".
bool is_build_output(const std::filesystem::path& path, const std::filesystem::path& project_dir);

struct ParsedFile {
  // The first namespace declared, spaces and line feeds removed; "default"
  // when there is none.
  std::string namespace_name;
  // The name each `using` directive imports (an alias directive's aliased
  // name), spaces and line feeds removed.
  NameSet usings;
};

// The namespace and `using`s of a source text; none when the parse or the
// walk over its tree is given up (syntax::parse_file and
// syntax::finished_in_time, which log it, naming the file `shown`).
std::optional<ParsedFile> parse_file(std::string_view source, std::string_view shown,
                                     std::chrono::milliseconds time_limit = kParseTimeLimit);

// What a line count leaves out: blank lines, "//" lines and block comments
// (from a line beginning with "/*" to the line holding "*/").
inline constexpr std::string_view kLineComments[] = {"//"};
inline constexpr CommentRules kCommentRules{kLineComments, true};

// One reference per `using` that a workspace project owns, or, with
// ScanConfig::include_external, an external one for the others. The owner
// is a project declaring the namespace, else one declaring a namespace
// below it (which makes it exist), else one declaring the longest namespace
// holding it; `importer`, the project of the file, prefers itself and the
// projects it references, directly or not (jvm::PackageOwners). System
// namespaces give nothing.
std::vector<core::DependencyReference> convert_usings_to_dependencies(const NameSet& usings,
                                                                      const jvm::PackageOwners& owners,
                                                                      const ScanConfig& config,
                                                                      const jvm::ImportingModule* importer = nullptr);

}  // namespace quillbarrow::scanner::csharp::module_scanner
