#pragma once
// The projects of a C# workspace: the ones its solution file names (.sln
// before .slnx, in byte order of the root's names), else every .csproj within
// five levels of the root. Each becomes a Module block with its project and
// package references as manifest dependencies. Solution and project files are
// read with a few fixed patterns, not as XML.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/workspace.h"
#include "scanner/contract.h"
#include "scanner/csharp/msbuild.h"
#include "scanner/driver.h"
#include "support/result.h"

namespace quillbarrow::scanner::csharp::package_finder {

// The project blocks, in solution order or walk order (byte order of names,
// depth first). A solution that cannot be read is the error; a solution that
// gives no project falls back to the walk; nothing found gives "No .sln or
// .csproj found at {root}". Without a solution in the root, the projects are
// every .csproj below it (default exclusions applied, at any depth), then
// those the solutions met on the way name that the walk did not find; a
// solution's entries are relative to its own directory. A solution that is a dangling link is passed over
// for the walk with the WARN line "Skipping {solution}: {system message}". A
// solution entry whose file leads outside the root is skipped with the WARN
// line "Skipping {entry as written} outside the workspace root"; every other
// unusable project is skipped silently. A directory the walk cannot list is
// reported to ScanConfig::unreadable.
//
// When a solution is read, the project files below the root that it does
// not name (the walk of the scan: default exclusions and ignore paths
// applied, no depth limit) are told in the WARN line "{N} C# projects are in
// no solution read by the scan: {first three paths}, …".
support::Result<std::vector<core::BuildingBlock>> read_csharp_workspace(const std::filesystem::path& root,
                                                                        const ScanConfig& config = {});
// The same projects, each with the Compile items that make up its sources.
support::Result<std::vector<Found<msbuild::ProjectItems>>> find_csharp_projects(const std::filesystem::path& root,
                                                                                const ScanConfig& config = {});

// The first .sln directly in `root`, else the first .slnx (extensions
// compared case-sensitively, names in byte order), a dangling link among
// them too; a link leading outside the root is passed over. None when there
// is neither or the root cannot be listed.
std::optional<std::filesystem::path> find_solution_file(
    const std::filesystem::path& root, const support::TreeListing& listing = *support::TreeListing::none());

// The .csproj paths of the Project lines of a .sln text, "\" turned into
// "/", in text order.
std::vector<std::string> parse_solution_projects(std::string_view solution);
// The same for the Project elements of a .slnx text (Path as the first
// attribute).
std::vector<std::string> parse_slnx_projects(std::string_view solution);

// The projects a project file's text compiles against, as written with "\"
// turned into "/", in text order: its ProjectReference elements (Include as
// the first attribute) outside comments, less those with
// ReferenceOutputAssembly false (analyzers, build-order references), which
// give the compilation nothing to see.
std::vector<std::string> compile_references(std::string_view project);
// The same, each with the line of its element (1-based).
std::vector<std::pair<std::string, std::uint64_t>> compile_reference_lines(std::string_view project);

// One project block: named after the file's stem, at the file's directory
// below `root`, with a reference per compile reference (the referenced
// file's stem) and then per PackageReference (the trimmed identifier), each name
// once. Only elements whose first attribute is Include count. Fails when the
// file cannot be read as UTF-8 text.
support::Result<core::BuildingBlock> read_csproj_project(const std::filesystem::path& project_file,
                                                         const std::filesystem::path& root);

}  // namespace quillbarrow::scanner::csharp::package_finder
