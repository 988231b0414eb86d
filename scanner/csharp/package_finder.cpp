#include "scanner/csharp/package_finder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>

#include "scanner/block_names.h"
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

namespace {

// The patterns are fixed texts, so only a programming error makes one fail.
support::Regex fixed_regex(std::string_view pattern) {
  support::Result<support::Regex> compiled = support::Regex::compile(pattern);
  if (!compiled) {
    std::fprintf(stderr, "invalid pattern %.*s: %s\n", static_cast<int>(pattern.size()), pattern.data(),
                 compiled.error().message.c_str());
    std::abort();
  }
  return std::move(compiled).value();
}

const support::Regex& sln_project_pattern() {
  static const support::Regex regex =
      fixed_regex(R"re((?m)^Project\("\{[^}]*\}"\)\s*=\s*"[^"]*",\s*"([^"]+\.csproj)")re");
  return regex;
}

const support::Regex& slnx_project_pattern() {
  static const support::Regex regex = fixed_regex(R"re(<Project\s+Path\s*=\s*"([^"]+\.csproj)")re");
  return regex;
}

const support::Regex& project_reference_pattern() {
  static const support::Regex regex = fixed_regex(R"re(<ProjectReference\s+Include\s*=\s*"([^"]+)")re");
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

// The projects a solution names, in its order; what cannot be used is left
// out.
std::vector<BuildingBlock> read_solution_projects(const stdfs::path& solution, std::string_view content,
                                                  const stdfs::path& root, const support::TreeListing& listing) {
  const stdfs::path directory = solution.parent_path();
  const std::vector<std::string_view> written = first_groups(
      has_extension(solution, "slnx") ? slnx_project_pattern() : sln_project_pattern(), content);
  const RootBoundary boundary(root);
  std::set<std::string> taken;
  std::vector<BuildingBlock> projects;
  for (std::string_view entry : written) {
    const std::string slashed = text::replace_all(entry, "\\", "/");
    const stdfs::path project_file = directory / slashed;
    if (!listing.exists(project_file)) continue;
    if (boundary.outside(project_file)) {
      support::log::warn("Skipping {} outside the workspace root", entry);
      continue;
    }
    if (!taken.insert(components_key(project_file)).second) continue;
    if (support::Result<BuildingBlock> project = read_csproj_project(project_file, root)) {
      projects.push_back(std::move(project).value());
    }
  }
  return projects;
}

std::vector<BuildingBlock> walk_for_projects(const stdfs::path& root, const ScanConfig& config) {
  support::WalkOptions options;
  options.max_depth = 5;
  options.on_unlistable = unlistable_reporter(config);
  options.listing = config.listing.get();
  const RootBoundary boundary(root);
  std::vector<BuildingBlock> projects;
  for (support::Walker walker = walk_unexcluded(root, std::move(options)); auto next = walker.next();) {
    if (!next->ok()) continue;
    const support::WalkEntry& entry = next->value();
    if (entry.depth == 0 || !has_extension(entry.path, "csproj")) continue;
    // The walk does not follow links, but reading a linked file would.
    if (entry.is_link && boundary.outside(entry.path)) continue;
    if (support::Result<BuildingBlock> project = read_csproj_project(entry.path, root)) {
      projects.push_back(std::move(project).value());
    }
  }
  return projects;
}

}  // namespace

support::Result<std::vector<BuildingBlock>> read_csharp_workspace(const stdfs::path& root, const ScanConfig& config) {
  if (std::optional<stdfs::path> solution = find_solution_file(root, *config.listing)) {
    struct stat status {};
    if (!config.listing->exists(*solution) && ::stat(solution->c_str(), &status) != 0) {
      // A dangling link: nothing to read, so the walk finds the projects.
      config.unreadable->report(*solution, support::fs::error_message(errno));
    } else {
      support::Result<std::string> content = read_manifest_text(*solution);
      if (!content) return content.take_error();
      std::vector<BuildingBlock> projects = read_solution_projects(*solution, *content, root, *config.listing);
      if (!projects.empty()) return projects;
    }
  }
  std::vector<BuildingBlock> projects = walk_for_projects(root, config);
  if (projects.empty()) return support::fail("No .sln or .csproj found at {}", paths::to_text(root));
  return projects;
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

support::Result<BuildingBlock> read_csproj_project(const stdfs::path& project_file, const stdfs::path& root) {
  support::Result<std::string> content = read_manifest_text(project_file);
  if (!content) return content.take_error();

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
  for (std::string_view referenced : first_groups(project_reference_pattern(), *content)) {
    const std::string slashed = text::replace_all(referenced, "\\", "/");
    if (std::optional<std::string_view> referenced_stem = paths::file_stem(slashed)) add(*referenced_stem);
  }
  for (std::string_view package : first_groups(package_reference_pattern(), *content)) {
    if (std::string_view id = text::trim(package); !id.empty()) add(id);
  }
  return project;
}

}  // namespace quillbarrow::scanner::csharp::package_finder
