#pragma once
// What MSBuild compiles into a C# project beyond its folder: the <Compile>
// items of the project file and of the Directory.Build.props and
// Directory.Build.targets it imports, with the properties those files set
// to literal values put into their paths. An item whose path needs anything
// else (a property the SDK sets, an item or metadata reference, a property
// function other than the path ones) is left alone, as are items inside
// targets, which run at build time. Files are read with a few fixed
// patterns, not as XML.
//
//   ProjectItems items = read_project_items(project_file, text, root, listing);
//   std::vector<std::filesystem::path> files = compiled_files(defaults, items, config, boundary);

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/contract.h"
#include "scanner/workspace_reads.h"
#include "support/regex.h"

namespace quillbarrow::scanner::csharp::msbuild {

// One <Compile Include="…" Exclude="…"> or <Compile Remove="…">: each path
// absolute, "/"-separated and lexically normal, and may hold the wildcards
// "*", "?" and "**".
struct CompileItem {
  bool remove = false;
  std::vector<std::string> paths;
  std::vector<std::string> excludes;

  friend bool operator==(const CompileItem&, const CompileItem&) = default;
};

// How a project's sources are made up: the files of its folder (the SDK's
// default items) unless EnableDefaultCompileItems is false, then its items
// in the order MSBuild takes them: Directory.Build.props, the project,
// Directory.Build.targets.
struct ProjectItems {
  bool default_items = true;
  std::vector<CompileItem> compile;
};

// The texts of the Directory.Build files read once per scan, by path.
class ImportCache {
 public:
  // The text of `file` with comments and targets taken out; none when it
  // cannot be read or a link leads it outside the root.
  const std::optional<std::string>& text(const std::filesystem::path& file, const RootBoundary& boundary);

 private:
  std::map<std::string, std::optional<std::string>> texts_;
};

// The items of the project file `project_file` whose text is `text`;
// `root` bounds the search for Directory.Build files upwards.
ProjectItems read_project_items(const std::filesystem::path& project_file, std::string_view text,
                                const std::filesystem::path& root, const support::TreeListing& listing,
                                ImportCache& imports);

// `written` with "\" turned into "/", joined to `base` unless absolute, and
// "." and ".." components resolved.
std::string normal_path(std::string_view written, std::string_view base);

// Whether `path` (normal, absolute) matches `pattern` (the same, with
// wildcards: "*" and "?" within one component, "**" any number of whole
// components).
bool matches(std::string_view pattern, std::string_view path);

// A pattern written in the program; only a programming error makes one fail
// (then the process ends with the pattern and PCRE2's message).
support::Regex fixed_regex(std::string_view pattern);

// Whether a file of that name is a C# source the scan reads: ".cs", not one
// generated beside a designer or the build (*.g.cs, *.Designer.cs,
// *.AssemblyInfo.cs).
bool is_csharp_source(std::string_view name);

// The sources of a project: `defaults` (its folder's files) unless the items
// leave them out, then each item in order, an Include adding the C# source
// files its paths name (a path with wildcards: those found below its part
// before the first wildcard, bin, obj and what the scan excludes or ignores
// left out) that the boundary holds, a Remove taking out those it matches.
// Each file once, in the order first added.
std::vector<std::filesystem::path> compiled_files(std::vector<std::filesystem::path> defaults,
                                                  const ProjectItems& items, const ScanConfig& config,
                                                  const RootBoundary& boundary);

}  // namespace quillbarrow::scanner::csharp::msbuild
