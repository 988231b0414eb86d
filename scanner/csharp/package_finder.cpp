#include "scanner/csharp/package_finder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <set>
#include <utility>

#include "scanner/block_names.h"
#include "scanner/csharp/msbuild.h"
#include "scanner/path_rewrite.h"
#include "scanner/workspace_reads.h"
#include "support/fs.h"
#include "support/log.h"
#include "support/paths.h"
#include "support/regex.h"
#include "support/text.h"

namespace quillbarrow::scanner::csharp::package_finder {

using core::BuildingBlock;
using core::DependencyReference;
namespace stdfs = std::filesystem;
namespace paths = support::paths;
namespace text = support::text;
using msbuild::fixed_regex;

namespace {

const support::Regex& sln_project_pattern() {
  static const support::Regex regex =
      fixed_regex(R"re((?m)^Project\("\{[^}]*\}"\)\s*=\s*"[^"]*",\s*"([^"]+\.csproj)")re");
  return regex;
}

const support::Regex& slnx_project_pattern() {
  static const support::Regex regex = fixed_regex(R"re(<Project\s+Path\s*=\s*"([^"]+\.csproj)")re");
  return regex;
}

// A ProjectReference element: the referenced path, the other attributes and
// the body, when it has one.
const support::Regex& project_reference_pattern() {
  static const support::Regex regex = fixed_regex(
      R"re((?s)<ProjectReference\s+Include\s*=\s*"([^"]+)"([^>]*?)(?:/>|>(.*?)</ProjectReference\s*>))re");
  return regex;
}

// ReferenceOutputAssembly set to false, as an attribute or as metadata.
const support::Regex& no_output_assembly_pattern() {
  static const support::Regex regex = fixed_regex(
      R"re((?i)ReferenceOutputAssembly\s*(?:=\s*["']\s*false\s*["']|>\s*false\s*</ReferenceOutputAssembly))re");
  return regex;
}

const support::Regex& package_reference_pattern() {
  static const support::Regex regex = fixed_regex(R"re(<PackageReference\s+Include\s*=\s*"([^"]+)")re");
  return regex;
}

// Group 1 of every match, as written.
std::vector<std::string_view> first_groups(const support::Regex& regex, std::string_view subject) {
  std::vector<std::string_view> out;
  for (const support::Captures& match : regex.find_all(subject)) {
    if (std::optional<std::string_view> group = match.group(1)) out.push_back(*group);
  }
  return out;
}

std::vector<std::string> with_slashes(const std::vector<std::string_view>& written) {
  std::vector<std::string> out;
  out.reserve(written.size());
  for (std::string_view path : written) out.push_back(text::replace_all(path, "\\", "/"));
  return out;
}

bool has_extension(const stdfs::path& path, std::string_view extension) {
  return paths::extension(path.native()) == extension;
}

// `text` with each XML comment's characters but its line breaks made spaces,
// so that every other character keeps its place.
std::string comments_blanked(std::string_view text) {
  std::string out(text);
  for (std::size_t start = out.find("<!--"); start != std::string::npos; start = out.find("<!--", start)) {
    const std::size_t close = out.find("-->", start + 4);
    const std::size_t end = close == std::string::npos ? out.size() : close + 3;
    for (std::size_t i = start; i < end; ++i) {
      if (out[i] != '\n') out[i] = ' ';
    }
    start = end;
  }
  return out;
}

// The block of a project file's text.
BuildingBlock project_block(const stdfs::path& project_file, std::string_view content, const stdfs::path& root) {
  const std::optional<std::string_view> stem = paths::file_stem(project_file.native());
  std::string name = stem && text::is_valid_utf8(*stem) ? std::string(*stem) : std::string("unknown");
  const std::string path = text::replace_all(relative_text(project_file.parent_path(), root), "\\", "/");
  BuildingBlock project = BuildingBlock::with_path(std::move(name), path, core::BuildingBlockKind::Module,
                                                   core::Language::CSharp);

  NameSet taken;
  auto add = [&](std::string_view dependency) {
    if (!taken.emplace(dependency).second) return;
    project.dependencies.push_back(DependencyReference::external(std::string(dependency), std::string(dependency)));
  };
  const std::string cleaned = msbuild::without_comments(content);
  // The lines of the references are those of the text as written: only its
  // comments are blanked for them.
  const std::string manifest = text::replace_all(relative_text(project_file, root), "\\", "/");
  for (const auto& [referenced, line] : compile_reference_lines(comments_blanked(content))) {
    const std::optional<std::string_view> referenced_stem = paths::file_stem(referenced);
    if (!referenced_stem || !taken.emplace(*referenced_stem).second) continue;
    project.dependencies.push_back(DependencyReference::declared(
        std::string(*referenced_stem), core::SourceLocation{manifest, line, {}}, core::DeclarationKind::Normal));
  }
  for (std::string_view package : first_groups(package_reference_pattern(), cleaned)) {
    if (std::string_view id = text::trim(package); !id.empty()) add(id);
  }
  return project;
}

// The first three of `listed`, then "…" when there are more.
std::string first_three(const std::vector<std::string>& listed) {
  std::string shown;
  for (std::size_t i = 0; i < listed.size() && i < 3; ++i) shown += (i == 0 ? "" : ", ") + listed[i];
  if (listed.size() > 3) shown += ", …";
  return shown;
}

// One project as discovery hands it on: its block and its Compile items.
struct ProjectReader {
  const stdfs::path& root;
  const ScanConfig& config;
  const support::TreeListing& listing;
  msbuild::ImportCache imports;

  std::optional<Found<msbuild::ProjectItems>> read(const stdfs::path& project_file) {
    support::Result<std::string> content = read_manifest_text(project_file);
    if (!content) return std::nullopt;
    Found<msbuild::ProjectItems> found{project_block(project_file, *content, root)};
    found.facts = msbuild::read_project_items(project_file, *content, root, listing, imports);
    if (const std::vector<std::string>& unevaluated = found.facts.unevaluated; !unevaluated.empty()) {
      config.warnings->warn(paths::to_text(project_file),
                            "{} Compile items of {} name properties the scan cannot evaluate: {}",
                            unevaluated.size(), found.block.name, first_three(unevaluated));
    }
    return found;
  }
};

// The projects a solution names, in its order; what cannot be used is left
// out. `listed` gets the key of every project file the solution names.
std::vector<Found<msbuild::ProjectItems>> read_solution_projects(const stdfs::path& solution,
                                                                 std::string_view content, ProjectReader& reader,
                                                                 std::set<std::string>& listed) {
  const stdfs::path directory = solution.parent_path();
  const std::vector<std::string_view> written = first_groups(
      has_extension(solution, "slnx") ? slnx_project_pattern() : sln_project_pattern(), content);
  const RootBoundary boundary(reader.root);
  std::vector<Found<msbuild::ProjectItems>> projects;
  for (std::string_view entry : written) {
    const std::string slashed = text::replace_all(entry, "\\", "/");
    // MSBuild takes the full path of an entry, so "..\\" is gone from it;
    // below the root it is spelt from the root as the walk spells it.
    const stdfs::path joined = directory / slashed;
    const stdfs::path below = joined.lexically_relative(reader.root).lexically_normal();
    const stdfs::path project_file =
        below.empty() || *below.begin() == ".." || below == "." ? joined : reader.root / below;
    if (!listed.insert(components_key(project_file)).second) continue;
    if (!reader.listing.exists(project_file)) continue;
    if (boundary.outside(project_file)) {
      support::log::warn("Skipping {} outside the workspace root", entry);
      continue;
    }
    if (std::optional<Found<msbuild::ProjectItems>> project = reader.read(project_file)) {
      projects.push_back(std::move(*project));
    }
  }
  return projects;
}

// Every project file below the root, then those the solutions met on the way
// name that the walk passed over (in an excluded directory, say).
std::vector<Found<msbuild::ProjectItems>> walk_for_projects(ProjectReader& reader, const ScanConfig& config) {
  support::WalkOptions options;
  options.on_unlistable = unlistable_reporter(config);
  options.listing = config.listing.get();
  const RootBoundary boundary(reader.root);
  std::vector<Found<msbuild::ProjectItems>> projects;
  std::set<std::string> listed;
  std::vector<stdfs::path> solutions;
  for (support::Walker walker = walk_unexcluded(reader.root, std::move(options)); auto next = walker.next();) {
    if (!next->ok()) continue;
    const support::WalkEntry& entry = next->value();
    if (entry.depth == 0 || entry.is_directory()) continue;
    const bool solution = has_extension(entry.path, "sln") || has_extension(entry.path, "slnx");
    if (!solution && !has_extension(entry.path, "csproj")) continue;
    // The walk does not follow links, but reading a linked file would.
    if (entry.is_link && boundary.outside(entry.path)) continue;
    if (solution) {
      solutions.push_back(entry.path);
      continue;
    }
    listed.insert(components_key(entry.path));
    if (std::optional<Found<msbuild::ProjectItems>> project = reader.read(entry.path)) {
      projects.push_back(std::move(*project));
    }
  }
  for (const stdfs::path& solution : solutions) {
    if (support::Result<std::string> content = read_manifest_text(solution)) {
      for (Found<msbuild::ProjectItems>& project : read_solution_projects(solution, *content, reader, listed)) {
        projects.push_back(std::move(project));
      }
    }
  }
  return projects;
}

// The WARN line of the project files below the root that the solution read
// does not name, the first three by path.
void warn_unlisted_projects(const stdfs::path& root, const std::set<std::string>& listed, const ScanConfig& config) {
  support::WalkOptions options;
  options.listing = config.listing.get();
  std::vector<std::string> unlisted;
  for (support::Walker walker = walk_unignored(root, config, std::move(options)); auto next = walker.next();) {
    if (!next->ok()) continue;
    const support::WalkEntry& entry = next->value();
    if (entry.depth == 0 || entry.is_directory() || !has_extension(entry.path, "csproj")) continue;
    if (listed.contains(components_key(entry.path))) continue;
    unlisted.push_back(text::replace_all(relative_text(entry.path, root), "\\", "/"));
  }
  if (unlisted.empty()) return;
  std::sort(unlisted.begin(), unlisted.end());
  support::log::warn("{} C# projects are in no solution read by the scan: {}", unlisted.size(),
                     first_three(unlisted));
}

}  // namespace

support::Result<std::vector<Found<msbuild::ProjectItems>>> find_csharp_projects(const stdfs::path& root,
                                                                                const ScanConfig& config) {
  ProjectReader reader{root, config, *config.listing, {}};
  if (std::optional<stdfs::path> solution = find_solution_file(root, *config.listing)) {
    struct stat status {};
    if (!config.listing->exists(*solution) && ::stat(solution->c_str(), &status) != 0) {
      // A dangling link: nothing to read, so the walk finds the projects.
      config.unreadable->report(*solution, support::fs::error_message(errno));
    } else {
      support::Result<std::string> content = read_manifest_text(*solution);
      if (!content) return content.take_error();
      std::set<std::string> listed;
      std::vector<Found<msbuild::ProjectItems>> projects =
          read_solution_projects(*solution, *content, reader, listed);
      if (!projects.empty()) {
        warn_unlisted_projects(root, listed, config);
        return projects;
      }
    }
  }
  std::vector<Found<msbuild::ProjectItems>> projects = walk_for_projects(reader, config);
  if (projects.empty()) return support::fail("No .sln or .csproj found at {}", paths::to_text(root));
  return projects;
}

support::Result<std::vector<BuildingBlock>> read_csharp_workspace(const stdfs::path& root, const ScanConfig& config) {
  support::Result<std::vector<Found<msbuild::ProjectItems>>> found = find_csharp_projects(root, config);
  if (!found) return found.take_error();
  return blocks_of(std::move(*found));
}

std::optional<stdfs::path> find_solution_file(const stdfs::path& root, const support::TreeListing& listing) {
  // The listing leaves out an entry whose status cannot be read, such as a
  // dangling link; the names are gathered as they are listed, so a solution
  // that is one is still the one chosen rather than passed over unnoticed.
  std::vector<stdfs::path> named;
  support::Result<std::vector<support::WalkEntry>> entries = list_directory(listing, root, [&](const stdfs::path& path) {
    if (has_extension(path, "sln") || has_extension(path, "slnx")) named.push_back(path);
    return false;
  });
  if (!entries) return std::nullopt;
  std::sort(named.begin(), named.end(),
            [](const stdfs::path& a, const stdfs::path& b) { return a.native() < b.native(); });
  const RootBoundary boundary(root);
  std::optional<stdfs::path> slnx;
  for (const stdfs::path& path : named) {
    const auto listed = std::find_if(entries->begin(), entries->end(),
                                     [&](const support::WalkEntry& entry) { return entry.path == path; });
    if (listed != entries->end() && listed->is_link && boundary.outside(path)) continue;
    if (has_extension(path, "sln")) return path;
    if (!slnx) slnx = path;
  }
  return slnx;
}

std::vector<std::string> parse_solution_projects(std::string_view solution) {
  return with_slashes(first_groups(sln_project_pattern(), solution));
}

std::vector<std::string> parse_slnx_projects(std::string_view solution) {
  return with_slashes(first_groups(slnx_project_pattern(), solution));
}

std::vector<std::pair<std::string, std::uint64_t>> compile_reference_lines(std::string_view project) {
  std::vector<std::pair<std::string, std::uint64_t>> out;
  text::LineCounter lines(project);
  for (const support::Captures& match : project_reference_pattern().find_all(project)) {
    const bool attribute_off = !no_output_assembly_pattern().find_all(*match.group(2)).empty();
    const std::optional<std::string_view> body = match.group(3);
    if (attribute_off || (body && !no_output_assembly_pattern().find_all(*body).empty())) continue;
    out.emplace_back(text::replace_all(*match.group(1), "\\", "/"), lines.line_of(match.text().data()));
  }
  return out;
}

std::vector<std::string> compile_references(std::string_view project) {
  std::vector<std::string> out;
  for (auto& [path, line] : compile_reference_lines(project)) out.push_back(std::move(path));
  return out;
}

support::Result<BuildingBlock> read_csproj_project(const stdfs::path& project_file, const stdfs::path& root) {
  support::Result<std::string> content = read_manifest_text(project_file);
  if (!content) return content.take_error();
  return project_block(project_file, *content, root);
}

}  // namespace quillbarrow::scanner::csharp::package_finder
