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

#include "core/statement_text.h"
#include "core/workspace.h"
#include "scanner/block_names.h"
#include "scanner/contract.h"
#include "scanner/csharp/msbuild.h"
#include "scanner/driver.h"
#include "scanner/line_count.h"
#include "scanner/csharp/namespace_owners.h"
#include "scanner/csharp/type_binder.h"
#include "scanner/workspace_reads.h"

namespace quillbarrow::scanner::csharp::module_scanner {

// A namespace nested deeper than this is taken for hostile input: its file is
// skipped with a WARN line rather than nested that deep in the model.
inline constexpr std::size_t kMaxNamespaceDepth = 256;

// Fills in the namespace trees, line counts and project-level references of
// the given project blocks (same blocks, same order). Each project is scanned
// from the directory its block's path names below `root`.
// Each project's sources are the files some build of it compiles
// (msbuild::compiled_files): its folder's, those its Compile items add,
// less those they remove; each is read with the sections any of its builds
// compiles. A file compiled into several projects is a block of each, with
// that project's references, and declares its namespaces in each. A file no
// project compiles is not in the model.
std::vector<core::BuildingBlock> scan_workspace_modules(std::vector<Found<msbuild::ProjectEvaluation>> projects,
                                                        const std::filesystem::path& root, const ScanConfig& config);
// The same for projects that only have their folders' files.
std::vector<core::BuildingBlock> scan_workspace_modules(std::vector<core::BuildingBlock> projects,
                                                        const std::filesystem::path& root, const ScanConfig& config);

// The .cs files of a project, depth first in byte order of names. Below the
// project directory only hidden names, the user's ignore entries, bin and
// obj, and subdirectories holding a .csproj of their own are left out
// (MSBuild's glob would take those too; repositories take them out with
// Compile Remove). Links to
// directories are not entered; a linked file counts when it stays inside the
// boundary's root. A directory that cannot be listed is reported to
// ScanConfig::unreadable and left out.
std::vector<std::filesystem::path> collect_csharp_files(const std::filesystem::path& project_dir,
                                                        const ScanConfig& config, const RootBoundary& boundary);

// Whether a component of `path` below `project_dir` is exactly "bin" or
// "obj".
bool is_build_output(const std::filesystem::path& path, const std::filesystem::path& project_dir);

using csharp::resolve_using;
using csharp::TypeUse;
using csharp::Using;

// A type a file declares: its whole dotted name (Ns.Outer.Inner for a
// nested one) and the length of its namespace, the name's leading part.
struct DeclaredType {
  std::string name;
  std::size_t namespace_length = 0;

  friend bool operator==(const DeclaredType&, const DeclaredType&) = default;
};

struct ParsedFile {
  // The first namespace declared, spaces and line feeds removed; "default"
  // when there is none.
  std::string namespace_name;
  // Every namespace the file declares, nested ones by their whole dotted
  // name, in text order, each once.
  std::vector<std::string> namespaces;
  // The `using` directives in text order.
  std::vector<Using> usings;
  // The types it declares, top-level and nested, in text order.
  std::vector<DeclaredType> declared_types;
  // The type names its code writes (type positions, qualified names, a
  // simple name before "." in an expression unless the type it stands in
  // declares a member, parameter or local of that name), each in its place
  // once, at its first use.
  std::vector<TypeUse> uses;
  // A type declaration stands inside more than kMaxNamespaceDepth others:
  // what is inside it was not read, and the caller skips the file.
  bool types_too_deep = false;
};

// The namespaces and `using`s of a source text; none when the parse or the
// walk over its tree is given up (syntax::parse_file and
// syntax::finished_in_time, which log it, naming the file `shown`).
// Namespaces nested more than kMaxNamespaceDepth blocks deep are not
// entered: the file's deepest name then has more segments than that.
std::optional<ParsedFile> parse_file(std::string_view source, std::string_view shown,
                                     std::chrono::milliseconds time_limit = kParseTimeLimit);

// What a line count leaves out: blank lines, "//" lines and block comments
// (from a line beginning with "/*" to the line holding "*/").
inline constexpr std::string_view kLineComments[] = {"//"};
inline constexpr CommentRules kCommentRules{kLineComments, true};

// One reference per `using` of a file of `importer` that a project in its
// sight owns (NamespaceOwners), or, with ScanConfig::include_external, an
// external one for the others, each with its location in `file` (relative
// to the scanned root), one per name in byte order of the names. System
// namespaces give nothing.
std::vector<core::DependencyReference> convert_usings_to_dependencies(const std::vector<Using>& usings,
                                                                      const NamespaceOwners& owners,
                                                                      std::size_t importer, const ScanConfig& config,
                                                                      std::string_view file = {});

}  // namespace quillbarrow::scanner::csharp::module_scanner
