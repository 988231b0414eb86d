#pragma once
// What MSBuild compiles into a C# project and what it references: the
// project file and the files it imports (the nearest Directory.Build.props
// and Directory.Build.targets, and every <Import> of an existing file below
// the root whose Condition holds), read as XML and evaluated as MSBuild
// evaluates them, once per build: for each target framework the project
// names, in the Debug and the Release configuration. Properties come first,
// in import order, with their conditions; items after them, with the final
// properties. A condition or path this reading cannot evaluate (a property
// function it does not know, an item or metadata reference) is named:
// a condition is then taken as true, an item left alone. Items inside
// targets, which run at build time, are not read.
//
//   ProjectEvaluation project = read_project_items(project_file, text, root, listing, imports);
//   for (const ProjectItems& build : project.builds) {
//     std::vector<std::filesystem::path> files = compiled_files(defaults, build, config, boundary);
//   }

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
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

// How one build of a project makes up its sources: the files of its folder
// (the SDK's default items) unless EnableDefaultCompileItems is false, then
// its items in the order MSBuild takes them.
struct ProjectItems {
  bool default_items = true;
  std::vector<CompileItem> compile;
  // The symbols the compiler defines: DefineConstants as evaluated, and for
  // an SDK project those the SDK adds for the configuration (DEBUG or
  // RELEASE, and TRACE) and the target framework (NET8_0,
  // NET8_0_OR_GREATER, NETFRAMEWORK, …).
  conditional::Symbols define_constants;

  friend bool operator==(const ProjectItems&, const ProjectItems&) = default;
};

// A ProjectReference some build includes.
struct ProjectReferenceItem {
  // The Include value as written, "\" turned into "/".
  std::string include;
  // The file holding the element (the project file or one it imports) and
  // the 1-based line of the element.
  std::filesystem::path manifest;
  std::uint64_t line = 0;
  // False when ReferenceOutputAssembly is false in every build including it
  // (analyzers, build-order references): the compilation sees nothing of it.
  bool output_assembly = true;
};

// A project as its builds make it up.
struct ProjectEvaluation {
  // The project file, as the scan found it.
  std::filesystem::path project_file;
  // One entry per build (target framework and configuration); builds that
  // come out alike are one entry.
  std::vector<ProjectItems> builds;
  // The Include values, as written, of the Compile items whose paths name
  // a property or function this reading cannot evaluate.
  std::vector<std::string> unevaluated;
  // The conditions, as written, this reading could not evaluate and took
  // as true.
  std::vector<std::string> unknown_conditions;
  // In the order the elements stand (imports in place), each element once.
  std::vector<ProjectReferenceItem> project_references;
  // The PackageReference identifiers, trimmed, in the same order.
  std::vector<std::string> package_references;
  // The description and line where the XML of a file read stops making
  // sense, with the file: what follows it was not read.
  std::vector<std::string> broken;
};

// The parsed files a scan imports, read once per scan, by path.
class ImportCache {
 public:
  struct Document;
  ImportCache();
  ~ImportCache();
  ImportCache(ImportCache&&) noexcept;
  ImportCache& operator=(ImportCache&&) noexcept;

  // The parsed `file`; none when it cannot be read or a link leads it
  // outside the root.
  const Document* document(const std::filesystem::path& file, const RootBoundary& boundary);
  // The same for a text already read.
  const Document* document(const std::filesystem::path& file, std::string_view text);

 private:
  std::map<std::string, std::unique_ptr<Document>> documents_;
};

// The builds of the project file `project_file` whose text is `text`;
// `root` bounds the search for Directory.Build files upwards.
ProjectEvaluation read_project_items(const std::filesystem::path& project_file, std::string_view text,
                                     const std::filesystem::path& root, const support::TreeListing& listing,
                                     ImportCache& imports);

// The symbols the SDK defines for a target framework moniker (net8.0,
// netstandard2.0, net472, netcoreapp3.1, net8.0-windows): none for one it
// does not know.
conditional::Symbols target_framework_symbols(std::string_view moniker);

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

// Whether a file of that name is a C# source the scan reads: its extension
// is "cs" (generated ones such as *.Designer.cs and *.g.cs included: the
// default items compile them).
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
