#pragma once
// What MSBuild compiles into a C# project beyond its folder: the <Compile>
// items of the project file and of the files it imports (the nearest
// Directory.Build.props and Directory.Build.targets, and every <Import> of
// an existing file below the root that these and the project name, in text
// order), with the properties those files set to literal values put into
// their paths; and the symbols it defines for the compiler. An item whose
// path needs anything else (a property the SDK sets, an item or metadata
// reference, a property function other than the path ones) is left alone
// and named, as are items inside targets, which run at build time. Files
// are read with a few fixed patterns, not as XML; an Import's Condition is
// not weighed (a file that exists is read).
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
#include "scanner/csharp/conditional.h"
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
  // The Include values, as written, of the Compile items whose paths name
  // a property or function this reading cannot evaluate.
  std::vector<std::string> unevaluated;
  // The symbols of DefineConstants as the project sets it outright (with
  // the usual "$(DefineConstants);X"); a value given under a Condition is
  // left out.
  conditional::Symbols define_constants;
};

// The texts of the imported files read once per scan, by path.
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

// `text` without its XML comments.
std::string without_comments(std::string_view text);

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
