#include "scanner/python/package_finder.h"

#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <set>
#include <span>
#include <map>
#include <utility>

#include "scanner/toml_file.h"
#include "scanner/workspace_reads.h"
#include "support/fs.h"
#include "support/paths.h"
#include "support/text.h"
#include "support/tree_listing.h"
#include "support/walker.h"

namespace quillbarrow::scanner::python::package_finder {

using core::BuildingBlock;
using core::BuildingBlockKind;
using core::DependencyReference;
using core::Language;
namespace stdfs = std::filesystem;
namespace text = support::text;

namespace {

BuildingBlock package_block(std::string name, const stdfs::path& dir, std::vector<DependencyReference> dependencies) {
  BuildingBlock block = BuildingBlock::with_path(std::move(name), support::paths::to_text(dir),
                                                 BuildingBlockKind::Package, Language::Python);
  block.dependencies = std::move(dependencies);
  return block;
}

// A declared dependency, unless its name still holds a "/" or ":": that is a
// URL or a path (possibly with credentials in it), which must not reach the
// model or an upload.
void add_dependency(std::vector<DependencyReference>& out, std::string name) {
  if (name.find_first_of("/:") != std::string::npos) return;
  std::string item = name;
  out.push_back(DependencyReference::external(std::move(name), std::move(item)));
}

void add_table_keys(std::vector<DependencyReference>& out, const toml::node* value) {
  if (const toml::table* table = value ? value->as_table() : nullptr) {
    for (const auto& [key, unused] : *table) add_dependency(out, std::string(key.str()));
  }
}

const toml::table* table_at(const toml::table& table, std::string_view key) {
  const toml::node* node = table.get(key);
  return node ? node->as_table() : nullptr;
}

std::optional<std::string> string_at(const toml::table* table, std::string_view key) {
  const toml::node* node = table ? table->get(key) : nullptr;
  if (const toml::value<std::string>* value = node ? node->as_string() : nullptr) return value->get();
  return std::nullopt;
}

// The dependencies a pyproject.toml declares: project.dependencies, then
// each group of project.optional-dependencies in key order, then, when the
// project table names nothing, Poetry's dependencies and dev-dependencies.
std::vector<DependencyReference> pyproject_dependencies(const toml::table& manifest) {
  std::vector<DependencyReference> dependencies;
  auto append = [&](std::vector<DependencyReference> more) {
    for (DependencyReference& reference : more) dependencies.push_back(std::move(reference));
  };
  const toml::table* project = table_at(manifest, "project");
  if (project) {
    append(parse_dependencies_list(project->get("dependencies")));
    if (const toml::table* optional = table_at(*project, "optional-dependencies")) {
      for (const auto& [group, list] : *optional) append(parse_dependencies_list(&list));
    }
  }
  // Poetry's tables count only when the project table names nothing.
  const toml::table* tool = table_at(manifest, "tool");
  const toml::table* poetry = tool ? table_at(*tool, "poetry") : nullptr;
  if (!string_at(project, "name") && poetry) {
    for (std::string_view key : {"dependencies", "dev-dependencies"}) {
      if (const toml::table* table = table_at(*poetry, key)) append(parse_poetry_dependencies(*table));
    }
  }
  return dependencies;
}

// The text between the first quote (either kind) and the next quote of the
// same kind; none without both.
std::optional<std::string_view> first_quoted(std::string_view piece) {
  const std::size_t open = piece.find_first_of("'\"");
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t close = piece.find(piece[open], open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return piece.substr(open + 1, close - open - 1);
}

// The identifier a line "name=NAME," gives its value by; empty when the
// value is anything else.
std::string_view variable_after_equals(std::string_view line) {
  std::string_view rest = line.substr(4);
  rest = text::trim(rest);
  if (!rest.starts_with('=')) return {};
  rest = text::trim(rest.substr(1));
  std::size_t end = 0;
  while (end < rest.size() && (rest[end] == '_' || std::isalnum(static_cast<unsigned char>(rest[end])))) ++end;
  const std::string_view name = rest.substr(0, end);
  const std::string_view after = text::trim(rest.substr(end));
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front())) || !(after.empty() || after.starts_with(',') || after.starts_with(')'))) {
    return {};
  }
  return name;
}

// The quoted value of the first line of `source` that assigns one to
// `variable` (NAME = 'celery').
std::optional<std::string> assigned_literal(std::string_view source, std::string_view variable) {
  if (variable.empty()) return std::nullopt;
  for (std::string_view line : text::lines(source)) {
    line = text::trim(line);
    if (!line.starts_with(variable)) continue;
    std::string_view rest = text::trim(line.substr(variable.size()));
    if (!rest.starts_with('=') || rest.starts_with("==")) continue;
    rest = text::trim(rest.substr(1));
    if (rest.empty() || (rest.front() != '\'' && rest.front() != '"')) continue;
    if (auto value = first_quoted(rest)) return std::string(*value);
  }
  return std::nullopt;
}

// A package that a manifest names, as a block with the manifest's
// dependencies, and the build settings of its pyproject.toml.
struct ManifestPackage {
  BuildingBlock block;
  SourceSettings settings;
};

// The text of a manifest the scan can go without (not the root's own);
// none, with the WARN line "Skipping {file}: {reason}" (once per scan, as
// ScanConfig::unreadable reports it), when it cannot be read, or "Skipping {file} outside the workspace root" when a link leads
// it out of the root.
std::optional<std::string> read_other_manifest(const stdfs::path& file, const RootBoundary& boundary,
                                               const ScanConfig& config) {
  if (boundary.outside(file)) {
    warn_outside_root(file, *config.warnings);
    return std::nullopt;
  }
  auto source = read_workspace_file(file, boundary);
  if (source) return std::move(*source);
  config.unreadable->report(file, source.error().message);
  return std::nullopt;
}

// The package the manifests of a directory below the root name: its
// pyproject.toml (project.name, else tool.poetry.name), else its setup.py
// (the first quoted name line). None, with a WARN line, when one of them
// cannot be read or parsed. Without a name: the directory's own name when
// `nameless` allows it, else none.
std::optional<ManifestPackage> read_other_package(const stdfs::path& dir, const RootBoundary& boundary,
                                                  const ScanConfig& config, bool nameless) {
  const support::TreeListing& listing = *config.listing;
  std::optional<toml::table> manifest;
  if (const stdfs::path pyproject = dir / "pyproject.toml"; listing.exists(pyproject)) {
    std::optional<std::string> source = read_other_manifest(pyproject, boundary, config);
    if (!source) return std::nullopt;
    const std::string shown = support::paths::to_text(pyproject);
    auto parsed = parse_toml(*source, shown);
    if (!parsed) {
      config.unreadable->report(pyproject, parsed.error().message);
      return std::nullopt;
    }
    manifest = std::move(*parsed);
  }
  std::optional<std::string> name;
  std::vector<DependencyReference> dependencies;
  if (manifest) {
    name = pyproject_name(*manifest);
    dependencies = pyproject_dependencies(*manifest);
  }
  std::optional<std::string> setup_text;
  if (const stdfs::path setup_py = dir / "setup.py"; listing.exists(setup_py)) {
    setup_text = read_other_manifest(setup_py, boundary, config);
    if (!setup_text && !name) return std::nullopt;
    if (setup_text && !name && (name = extract_name_from_setup_py(*setup_text))) {
      dependencies = parse_install_requires(*setup_text);
    }
  }
  if (!name && !nameless) return std::nullopt;
  std::optional<std::string> setup_cfg;
  if (const stdfs::path file = dir / "setup.cfg"; listing.exists(file)) {
    setup_cfg = read_other_manifest(file, boundary, config);
  }
  if (!name && setup_cfg) name = extract_name_from_setup_cfg(*setup_cfg);
  if (!name) name = get_directory_name(dir);
  SourceSettings settings = manifest ? read_source_settings(*manifest, text::replace_all(*name, "-", "_"))
                                     : SourceSettings{};
  settings.shipped =
      build_targets::shipped_modules(manifest ? &*manifest : nullptr, setup_text, setup_cfg, dir, *name, listing);
  return ManifestPackage{package_block(std::move(*name), dir, std::move(dependencies)), std::move(settings)};
}

// The text of one of the root's own manifests; one that cannot be read
// fails the scan, with a message naming it.
support::Result<std::string> read_root_manifest(const stdfs::path& file, const RootBoundary& boundary) {
  auto source = read_workspace_file(file, boundary);
  if (!source && !boundary.outside(file)) {
    return support::fail("Failed to read {}: {}", support::paths::to_text(file), source.error().message);
  }
  return source;
}

support::Result<toml::table> parse_root_manifest(const stdfs::path& file, const RootBoundary& boundary) {
  auto source = read_root_manifest(file, boundary);
  if (!source) return source.take_error();
  const std::string shown = support::paths::to_text(file);
  auto parsed = parse_toml(*source, shown);
  if (!parsed) return support::fail("Failed to parse {}: {}", shown, parsed.error().message);
  return parsed;
}

// The project a manifest at the root makes of the root: named by its
// pyproject.toml, else by a quoted name in its setup.py, else by the
// [metadata] of its setup.cfg, else after the root directory; with the
// dependencies of the manifest that named it (of the pyproject.toml, else
// of the setup.py, when none did). None without any of the three.
struct RootProject {
  ManifestPackage package;
  std::optional<toml::table> pyproject;
};

support::Result<std::optional<RootProject>> read_root_project(const stdfs::path& root, const RootBoundary& boundary,
                                                             const support::TreeListing& listing) {
  using Project = std::optional<RootProject>;
  const stdfs::path pyproject = root / "pyproject.toml";
  const stdfs::path setup_py = root / "setup.py";
  const stdfs::path setup_cfg = root / "setup.cfg";
  const bool has_pyproject = listing.exists(pyproject);
  const bool has_setup_py = listing.exists(setup_py);
  const bool has_setup_cfg = listing.exists(setup_cfg);
  if (!has_pyproject && !has_setup_py && !has_setup_cfg) return Project();

  std::optional<toml::table> manifest;
  std::optional<std::string> name;
  std::vector<DependencyReference> dependencies;
  if (has_pyproject) {
    auto parsed = parse_root_manifest(pyproject, boundary);
    if (!parsed) return parsed.take_error();
    manifest = std::move(*parsed);
    name = pyproject_name(*manifest);
    dependencies = pyproject_dependencies(*manifest);
  }
  std::optional<std::string> setup_text;
  if (has_setup_py) {
    auto source = read_root_manifest(setup_py, boundary);
    if (!source) return source.take_error();
    setup_text = std::move(*source);
  }
  if (!name && setup_text) {
    name = extract_name_from_setup_py(*setup_text);
    if (name || !manifest) dependencies = parse_install_requires(*setup_text);
  }
  std::optional<std::string> setup_cfg_text;
  if (has_setup_cfg) {
    auto source = read_root_manifest(setup_cfg, boundary);
    if (!source) return source.take_error();
    setup_cfg_text = std::move(*source);
  }
  if (!name && setup_cfg_text) {
    if ((name = extract_name_from_setup_cfg(*setup_cfg_text))) dependencies.clear();
  }
  if (!name) name = get_directory_name(root);
  SourceSettings settings = manifest ? read_source_settings(*manifest, text::replace_all(*name, "-", "_"))
                                     : SourceSettings{};
  settings.shipped = build_targets::shipped_modules(manifest ? &*manifest : nullptr, setup_text, setup_cfg_text, root,
                                                    *name, listing);
  return Project(RootProject{
      ManifestPackage{package_block(std::move(*name), root, std::move(dependencies)), std::move(settings)},
      std::move(manifest)});
}

// A path from the build settings that names a directory: not a glob
// pattern, not a single module file.
bool names_directory(std::string_view path) {
  return !path.empty() && path.find_first_of("*?[") == std::string_view::npos && !path.ends_with(".py");
}

std::string_view last_segment(std::string_view path) {
  while (path.ends_with('/')) path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Of the directories listed, the one ending in the package's own name,
// else the first.
std::optional<std::string> pick_package_directory(const std::vector<std::string>& listed,
                                                  std::string_view import_name) {
  for (const std::string& path : listed) {
    if (last_segment(path) == import_name) return path;
  }
  if (listed.empty()) return std::nullopt;
  return listed.front();
}

std::vector<std::string> string_elements(const toml::node* value) {
  std::vector<std::string> out;
  if (const toml::array* array = value ? value->as_array() : nullptr) {
    for (const toml::node& element : *array) {
      if (const toml::value<std::string>* text = element.as_string()) out.push_back(text->get());
    }
  } else if (const toml::value<std::string>* text = value ? value->as_string() : nullptr) {
    out.push_back(text->get());
  }
  return out;
}

// Where a path the root's manifest writes lies below the root: lexically
// normal, "/"-separated, without a trailing "/"; none when it is absolute,
// leaves the root, or is the root itself.
std::optional<std::string> place_below_root(std::string_view written) {
  const stdfs::path path(written);
  if (path.is_absolute()) return std::nullopt;
  stdfs::path place = path.lexically_normal();
  if (!place.has_filename()) place = place.parent_path();
  if (place.empty() || place == "." || *place.begin() == "..") return std::nullopt;
  return place.generic_string();
}

bool is_glob(std::string_view component) { return component.find_first_of("*?[") != std::string_view::npos; }

// The directories below `relative` (below the root; "" for the root) that
// the rest of a glob's components match, each component one directory
// level ("*", "?" and "[...]" as the shell has them) and "**" any number of
// levels, none included. Default-excluded directories and links out of the
// root are not searched.
void expand_glob(const stdfs::path& root, std::span<const std::string> components, const std::string& relative,
                 const RootBoundary& boundary, const support::TreeListing& listing, std::vector<std::string>& out) {
  if (components.empty()) {
    if (!relative.empty()) out.push_back(relative);
    return;
  }
  auto below = [&](std::string_view name) { return relative.empty() ? std::string(name) : relative + "/" + std::string(name); };
  const std::string& head = components.front();
  if (!is_glob(head) && head != "**") {
    const stdfs::path next = root / below(head);
    if (listing.is_directory(next) && !boundary.outside(next)) {
      expand_glob(root, components.subspan(1), below(head), boundary, listing, out);
    }
    return;
  }
  if (head == "**") expand_glob(root, components.subspan(1), relative, boundary, listing, out);
  auto entries = list_directory(listing, relative.empty() ? root : root / relative);
  if (!entries) return;
  for (const support::WalkEntry& entry : *entries) {
    const std::string name = entry.file_name();
    if (!entry.is_directory() || contract::should_exclude_directory(name) || leads_outside(entry, boundary)) continue;
    if (head == "**") {
      expand_glob(root, components, below(name), boundary, listing, out);
    } else if (::fnmatch(head.c_str(), name.c_str(), 0) == 0) {
      expand_glob(root, components.subspan(1), below(name), boundary, listing, out);
    }
  }
}

// The directories a list of globs (written relative to the root) matches.
std::vector<std::string> expand_globs(const stdfs::path& root, const std::vector<std::string>& globs,
                                      const RootBoundary& boundary, const support::TreeListing& listing) {
  std::vector<std::string> out;
  for (const std::string& glob : globs) {
    std::vector<std::string> components;
    bool leaves_root = glob.starts_with('/');
    for (std::string_view component : text::split(glob, "/")) {
      if (component == "..") leaves_root = true;
      if (!component.empty() && component != ".") components.emplace_back(component);
    }
    if (leaves_root) continue;
    std::vector<std::string> matched;
    expand_glob(root, components, "", boundary, listing, matched);
    std::sort(matched.begin(), matched.end());
    for (std::string& directory : matched) out.push_back(std::move(directory));
  }
  return out;
}

// The local path a requirement names: "name @ {root:uri}/path" (Hatch's
// context field) or "name @ file:path" (a relative file URL, or one below
// the root spelt "file:./path"); none for any other requirement.
std::optional<std::string> requirement_path(std::string_view requirement) {
  static constexpr std::string_view kRoot = "{root:uri}/";
  std::string_view rest;
  if (const std::size_t at = requirement.find(kRoot); at != std::string_view::npos) {
    rest = requirement.substr(at + kRoot.size());
  } else if (const std::size_t url = requirement.find("@ file:"); url != std::string_view::npos) {
    rest = requirement.substr(url + 7);
    if (rest.starts_with("//")) return std::nullopt;
  } else {
    return std::nullopt;
  }
  rest = text::trim(rest.substr(0, std::min(rest.size(), rest.find_first_of("; "))));
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

// The paths Hatch's environments name: their workspace members (a path, or
// a table with one) and their dependencies written as local paths.
std::vector<std::string> hatch_environment_paths(const toml::table* environments) {
  std::vector<std::string> out;
  if (environments == nullptr) return out;
  for (const auto& [name, settings] : *environments) {
    const toml::table* environment = settings.as_table();
    if (environment == nullptr) continue;
    for (std::string_view key : {"dependencies", "extra-dependencies"}) {
      for (const std::string& requirement : string_elements(environment->get(key))) {
        if (std::optional<std::string> path = requirement_path(requirement)) out.push_back(std::move(*path));
      }
    }
    const toml::table* workspace = table_at(*environment, "workspace");
    const toml::array* members = workspace ? workspace->get_as<toml::array>("members") : nullptr;
    if (members == nullptr) continue;
    for (const toml::node& member : *members) {
      if (const toml::value<std::string>* path = member.as_string()) {
        out.push_back(path->get());
      } else if (std::optional<std::string> path = string_at(member.as_table(), "path")) {
        out.push_back(std::move(*path));
      }
    }
  }
  return out;
}

// The paths of the path dependencies a manifest declares, as written:
// Poetry's (dependencies, dev-dependencies and every group's, each
// { path = ... }), uv's sources ({ path = ... }), and direct references of
// project.dependencies to "{root:uri}/..." (Hatch).
std::vector<std::string> path_dependencies(const toml::table& manifest) {
  std::vector<std::string> out;
  auto paths_of = [&](const toml::table* table) {
    if (!table) return;
    for (const auto& [key, value] : *table) {
      if (std::optional<std::string> path = string_at(value.as_table(), "path")) out.push_back(std::move(*path));
    }
  };
  const toml::table* tool = table_at(manifest, "tool");
  const toml::table* poetry = tool ? table_at(*tool, "poetry") : nullptr;
  if (poetry) {
    paths_of(table_at(*poetry, "dependencies"));
    paths_of(table_at(*poetry, "dev-dependencies"));
    if (const toml::table* groups = table_at(*poetry, "group")) {
      for (const auto& [group, settings] : *groups) {
        if (const toml::table* table = settings.as_table()) paths_of(table_at(*table, "dependencies"));
      }
    }
  }
  const toml::table* uv = tool ? table_at(*tool, "uv") : nullptr;
  paths_of(uv ? table_at(*uv, "sources") : nullptr);
  auto requirements = [&](const toml::node* list) {
    for (const std::string& requirement : string_elements(list)) {
      if (std::optional<std::string> path = requirement_path(requirement)) out.push_back(std::move(*path));
    }
  };
  if (const toml::table* project = table_at(manifest, "project")) {
    requirements(project->get("dependencies"));
    if (const toml::table* optional = table_at(*project, "optional-dependencies")) {
      for (const auto& [group, list] : *optional) requirements(&list);
    }
  }
  if (const toml::table* groups = table_at(manifest, "dependency-groups")) {
    for (const auto& [group, list] : *groups) requirements(&list);
  }
  if (const toml::table* hatch = tool ? table_at(*tool, "hatch") : nullptr) {
    for (std::string& path : hatch_environment_paths(table_at(*hatch, "envs"))) out.push_back(std::move(path));
  }
  return out;
}

// The directories below the root that the root's build makes projects of
// their own: the members of its uv workspace (the directories its members
// globs match and its exclude globs do not, each glob's in byte order),
// then its path dependencies, each once. Only a directory holding a
// pyproject.toml or setup.py counts (uv passes over others), and none that
// an ignore entry or the default exclusions leave out.
std::vector<stdfs::path> listed_projects(const toml::table& manifest, const stdfs::path& root,
                                         const RootBoundary& boundary, const ScanConfig& config) {
  const support::TreeListing& listing = *config.listing;
  std::vector<std::string> places;
  std::vector<std::string> written_paths = path_dependencies(manifest);
  // Hatch's own configuration file holds its environments at the top.
  if (const stdfs::path hatch_toml = root / "hatch.toml"; listing.exists(hatch_toml)) {
    if (std::optional<std::string> source = read_other_manifest(hatch_toml, boundary, config)) {
      if (auto parsed = parse_toml(*source, support::paths::to_text(hatch_toml))) {
        for (std::string& path : hatch_environment_paths(table_at(*parsed, "envs"))) {
          written_paths.push_back(std::move(path));
        }
      } else {
        config.unreadable->report(hatch_toml, parsed.error().message);
      }
    }
  }
  const toml::table* tool = table_at(manifest, "tool");
  const toml::table* uv = tool ? table_at(*tool, "uv") : nullptr;
  if (const toml::table* workspace = uv ? table_at(*uv, "workspace") : nullptr) {
    std::vector<std::string> members = expand_globs(root, string_elements(workspace->get("members")), boundary, listing);
    const std::vector<std::string> excluded = expand_globs(root, string_elements(workspace->get("exclude")), boundary, listing);
    std::erase_if(members, [&](const std::string& member) {
      return std::find(excluded.begin(), excluded.end(), member) != excluded.end();
    });
    places = std::move(members);
  }
  for (const std::string& written : written_paths) {
    if (std::optional<std::string> place = place_below_root(written)) places.push_back(std::move(*place));
  }
  std::vector<stdfs::path> out;
  std::set<std::string, std::less<>> seen;
  for (const std::string& place : places) {
    if (!seen.insert(place).second) continue;
    const stdfs::path directory = root / place;
    if (!listing.is_directory(directory) || contract::should_exclude_path(directory, root, config.ignore_paths)) continue;
    if (!listing.exists(directory / "pyproject.toml") && !listing.exists(directory / "setup.py")) continue;
    if (boundary.outside(directory)) {
      const std::string shown = support::paths::to_text(directory);
      config.warnings->warn(shown, "Skipping {} outside the workspace root", shown);
      continue;
    }
    out.push_back(directory);
  }
  return out;
}

// The packages that manifests below a root without one name: pyproject.toml
// or setup.py within four levels of the root, outside the ignored and
// default-excluded directories. The manifest nearest the root wins a name
// (a test fixture deeper down naming the same package never replaces it);
// of two at one depth, the last in walk order.
struct WalkedManifest {
  std::size_t depth = 0;
  stdfs::path directory;
  ManifestPackage package;
};
using ManifestMap = std::map<std::string, WalkedManifest, std::less<>>;

support::Result<ManifestMap> walk_manifests(const stdfs::path& root, const RootBoundary& boundary,
                                            const ScanConfig& config) {
  ManifestMap manifests;
  support::WalkOptions options;
  options.max_depth = 4;
  const support::TreeListing& listing = *config.listing;
  for (auto walker = walk_unignored(root, config, options); auto next = walker.next();) {
    if (!next->ok()) return next->take_error();
    const support::WalkEntry& entry = next->value();
    const bool directory = entry.is_directory() || (entry.is_link && listing.is_directory(entry.path) &&
                                                    !boundary.outside(entry.path));
    if (!directory) continue;
    if (!listing.exists(entry.path / "pyproject.toml") && !listing.exists(entry.path / "setup.py")) continue;
    std::optional<ManifestPackage> named = read_other_package(entry.path, boundary, config, false);
    if (!named) continue;
    std::string name = named->block.name;
    WalkedManifest found{entry.depth, entry.path, std::move(*named)};
    const auto [held, added] = manifests.try_emplace(std::move(name), std::move(found));
    if (!added && entry.depth <= held->second.depth) held->second = std::move(found);
  }
  return manifests;
}

Found<PythonPackage> found_in(BuildingBlock block, const stdfs::path& directory, SourceSettings settings = {}) {
  return Found<PythonPackage>{std::move(block), PythonPackage{directory, std::move(settings)}};
}

// The packages of a root without a manifest of its own, each with the
// directory it was found in: two or more package directories below the
// root (unless it holds __init__.py), else the root named by its
// requirements.txt or Pipfile, else the root itself when it holds Python
// sources.
support::Result<std::vector<Found<PythonPackage>>> discover_without_manifest(const stdfs::path& root,
                                                                            const RootBoundary& boundary,
                                                                            const support::TreeListing& listing) {
  std::vector<Found<PythonPackage>> found;
  if (!listing.exists(root / "__init__.py")) {
    std::vector<std::pair<std::string, stdfs::path>> siblings = sibling_package_dirs(root, listing);
    if (siblings.size() > 1) {
      for (const auto& [name, dir] : siblings) found.push_back(found_in(read_package_from_directory(dir), dir));
      return found;
    }
  }

  if (const stdfs::path requirements = root / "requirements.txt"; listing.exists(requirements)) {
    auto source = read_root_manifest(requirements, boundary);
    if (!source) return source.take_error();
    found.push_back(found_in(package_block(get_directory_name(root), root, parse_requirements(*source)), root));
    return found;
  }

  if (const stdfs::path pipfile = root / "Pipfile"; listing.exists(pipfile)) {
    auto manifest = parse_root_manifest(pipfile, boundary);
    if (!manifest) return manifest.take_error();
    std::vector<DependencyReference> dependencies;
    add_table_keys(dependencies, manifest->get("packages"));
    add_table_keys(dependencies, manifest->get("dev-packages"));
    found.push_back(found_in(package_block(get_directory_name(root), root, std::move(dependencies)), root));
    return found;
  }

  if (dir_contains_python(root, listing)) {
    found.push_back(found_in(read_package_from_directory(root), root));
    return found;
  }

  return support::fail(
      "No Python package found at {}. Expected pyproject.toml, setup.py, setup.cfg, requirements.txt, Pipfile, or "
      "Python source files",
      support::paths::to_text(root));
}

}  // namespace

support::Result<std::vector<Found<PythonPackage>>> find_python_workspace(const stdfs::path& root,
                                                                        const ScanConfig& config) {
  const RootBoundary boundary(root);
  const support::TreeListing& listing = *config.listing;
  auto project = read_root_project(root, boundary, listing);
  if (!project) return project.take_error();
  std::vector<Found<PythonPackage>> found;
  if (*project) {
    ManifestPackage& own = (*project)->package;
    found.push_back(found_in(std::move(own.block), root, std::move(own.settings)));
    if (const std::optional<toml::table>& manifest = (*project)->pyproject) {
      for (const stdfs::path& directory : listed_projects(*manifest, root, boundary, config)) {
        if (std::optional<ManifestPackage> member = read_other_package(directory, boundary, config, true)) {
          found.push_back(found_in(std::move(member->block), directory, std::move(member->settings)));
        }
      }
    }
    return found;
  }

  auto discovered = discover_without_manifest(root, boundary, listing);
  if (!discovered) return discovered.take_error();
  found = std::move(*discovered);
  auto walked = walk_manifests(root, boundary, config);
  if (!walked) return walked.take_error();
  // A package found by its name in a manifest is scanned from the
  // manifest's directory; a manifest in the directory of a package found
  // by its directory names that package; every other manifest makes a
  // package of its own.
  std::vector<const WalkedManifest*> own;
  for (auto& [name, manifest] : *walked) {
    const stdfs::path& directory = manifest.directory;
    auto same = std::find_if(found.begin(), found.end(), [&](const Found<PythonPackage>& package) {
      return package.block.name == name || *package.facts.directory == directory;
    });
    if (same == found.end()) {
      own.push_back(&manifest);
    } else if (same->block.name == name) {
      same->facts = PythonPackage{directory, manifest.package.settings};
    } else {
      *same = found_in(manifest.package.block, directory, manifest.package.settings);
    }
  }
  std::sort(own.begin(), own.end(), [](const WalkedManifest* left, const WalkedManifest* right) {
    return left->directory < right->directory;
  });
  for (const WalkedManifest* manifest : own) {
    found.push_back(found_in(manifest->package.block, manifest->directory, manifest->package.settings));
  }
  return found;
}

support::Result<std::vector<BuildingBlock>> read_python_workspace(const stdfs::path& root) {
  auto found = find_python_workspace(root, ScanConfig{});
  if (!found) return found.take_error();
  return blocks_of(std::move(*found));
}

std::vector<BuildingBlock> read_sibling_packages(const stdfs::path& root) {
  std::vector<BuildingBlock> blocks;
  for (const auto& [name, dir] : sibling_package_dirs(root)) {
    blocks.push_back(read_package_from_directory(dir));
  }
  return blocks;
}

BuildingBlock read_package_from_directory(const stdfs::path& dir) {
  return package_block(get_directory_name(dir), dir, {});
}

SourceSettings read_source_settings(const toml::table& manifest, std::string_view import_name) {
  SourceSettings settings;
  // The node at a path of keys below the table "tool"; none when a step is
  // missing or not a table.
  auto tool = [&](std::initializer_list<std::string_view> keys) -> const toml::node* {
    const toml::node* node = manifest.get("tool");
    for (std::string_view key : keys) {
      const toml::table* table = node ? node->as_table() : nullptr;
      node = table ? table->get(key) : nullptr;
    }
    return node;
  };
  auto table = [](const toml::node* node) { return node ? node->as_table() : nullptr; };

  std::vector<std::string> packages;
  // Poetry: [{ include = "name", from = "src" }, ...].
  if (const toml::node* listed = tool({"poetry", "packages"}); listed && listed->as_array()) {
    for (const toml::node& element : *listed->as_array()) {
      const std::optional<std::string> include = string_at(element.as_table(), "include");
      if (!include || !names_directory(*include)) continue;
      const std::optional<std::string> from = string_at(element.as_table(), "from");
      packages.push_back(from && !from->empty() ? *from + "/" + *include : *include);
    }
  }
  // Hatch: the wheel's packages, else the build's.
  for (const toml::node* listed : {tool({"hatch", "build", "targets", "wheel", "packages"}),
                                   tool({"hatch", "build", "packages"})}) {
    if (!packages.empty()) break;
    for (std::string& path : string_elements(listed)) {
      if (names_directory(path)) packages.push_back(std::move(path));
    }
  }
  // Setuptools: package-dir maps a package to its directory, or "" to the
  // directory holding all of them.
  const toml::table* package_dir = table(tool({"setuptools", "package-dir"}));
  if (auto own = string_at(package_dir, import_name); own && names_directory(*own)) packages.push_back(*own);
  settings.package_directory = pick_package_directory(packages, import_name);

  settings.source_root = string_at(package_dir, "");
  if (!settings.source_root) {
    const std::vector<std::string> where = string_elements(tool({"setuptools", "packages", "find", "where"}));
    if (!where.empty()) settings.source_root = where.front();
  }
  if (!settings.source_root) settings.source_root = string_at(table(tool({"maturin"})), "python-source");
  return settings;
}

std::vector<std::pair<std::string, stdfs::path>> sibling_package_dirs(const stdfs::path& root,
                                                                      const support::TreeListing& listing) {
  std::vector<std::pair<std::string, stdfs::path>> out;
  auto entries = list_directory(listing, root);
  if (!entries) return out;
  const RootBoundary boundary(root);
  for (const support::WalkEntry& entry : *entries) {
    std::string name = entry.file_name();
    if (!entry.is_directory() || !text::is_valid_utf8(name) || contract::should_exclude_directory(name) ||
        leads_outside(entry, boundary) || !is_python_package(entry.path, listing)) {
      continue;
    }
    out.emplace_back(std::move(name), entry.path);
  }
  return out;
}

bool is_python_package(const stdfs::path& path, const support::TreeListing& listing) {
  if (!listing.is_directory(path)) return false;
  return listing.exists(path / "__init__.py") || dir_contains_python(path, listing);
}

bool dir_contains_python(const stdfs::path& dir, const support::TreeListing& listing) {
  support::WalkOptions options;
  options.listing = &listing;
  options.prune = [](const support::WalkEntry& entry) {
    if (!entry.is_directory()) return false;
    const std::string name = entry.file_name();
    return text::is_valid_utf8(name) && contract::should_exclude_directory(name);
  };
  for (support::Walker walker(dir, std::move(options)); auto next = walker.next();) {
    if (next->ok() && has_python_extension(next->value().path.native())) return true;
  }
  return false;
}

bool has_python_extension(std::string_view path) {
  const std::optional<std::string_view> extension = support::paths::extension(path);
  return extension == "py" || extension == "pyi";
}

bool leads_outside(const support::WalkEntry& entry, const RootBoundary& boundary) {
  return entry.is_link && boundary.outside(entry.path);
}

std::string get_directory_name(const stdfs::path& path) {
  const std::optional<std::string_view> name = support::paths::file_name(path.native());
  return name ? text::lossy_utf8(*name) : std::string();
}

std::optional<std::string> pyproject_name(const toml::table& manifest) {
  if (auto name = string_at(table_at(manifest, "project"), "name")) return name;
  const toml::table* tool = table_at(manifest, "tool");
  return string_at(tool ? table_at(*tool, "poetry") : nullptr, "name");
}

std::vector<DependencyReference> parse_dependencies_list(const toml::node* value) {
  std::vector<DependencyReference> out;
  const toml::array* array = value ? value->as_array() : nullptr;
  if (!array) return out;
  for (const toml::node& element : *array) {
    if (const toml::value<std::string>* spec = element.as_string()) {
      add_dependency(out, extract_package_name_from_spec(spec->get()));
    }
  }
  return out;
}

std::vector<DependencyReference> parse_poetry_dependencies(const toml::table& table) {
  std::vector<DependencyReference> out;
  for (const auto& [key, unused] : table) {
    if (key.str() != "python") add_dependency(out, std::string(key.str()));
  }
  return out;
}

std::optional<std::string> extract_name_from_setup_py(std::string_view source) {
  for (std::string_view line : text::lines(source)) {
    line = text::trim(line);
    if (!line.starts_with("name")) continue;
    if (auto value = first_quoted(line)) return std::string(*value);
    if (auto value = assigned_literal(source, variable_after_equals(line))) return value;
  }
  return build_targets::setup_call_name(source);
}

std::vector<DependencyReference> parse_install_requires(std::string_view source) {
  std::vector<DependencyReference> out;
  bool reading = false;
  long long balance = 0;
  for (std::string_view line : text::lines(source)) {
    line = text::trim(line);
    if (!reading && line.find("install_requires") == std::string_view::npos) continue;
    for (char c : line) {
      if (c == '[') ++balance;
      if (c == ']') --balance;
    }
    for (std::string_view piece : text::split(line, ",")) {
      const std::optional<std::string_view> requirement = first_quoted(piece);
      if (!requirement) continue;
      std::string name = extract_package_name_from_spec(*requirement);
      if (!name.empty() && name != "git-dependency") add_dependency(out, std::move(name));
    }
    reading = balance != 0 || line.find(']') == std::string_view::npos;
  }
  return out;
}

std::optional<std::string> extract_name_from_setup_cfg(std::string_view source) {
  bool in_metadata = false;
  for (std::string_view line : text::lines(source)) {
    line = text::trim(line);
    if (line.empty()) continue;
    if (line == "[metadata]") {
      in_metadata = true;
    } else if (line.starts_with('[')) {
      in_metadata = false;
    } else if (in_metadata && line.starts_with("name")) {
      if (const std::size_t equals = line.find('='); equals != std::string_view::npos) {
        return std::string(text::trim(line.substr(equals + 1)));
      }
    }
  }
  return std::nullopt;
}

std::vector<DependencyReference> parse_requirements(std::string_view source) {
  std::vector<DependencyReference> out;
  for (std::string_view line : text::lines(source)) {
    line = text::trim(line);
    if (line.empty() || line.front() == '#' || line.front() == '-' || line.find('/') != std::string_view::npos ||
        line.starts_with("git+") || line.starts_with("http")) {
      continue;
    }
    std::string name = extract_package_name_from_spec(line);
    if (!name.empty()) add_dependency(out, std::move(name));
  }
  return out;
}

std::string extract_package_name_from_spec(std::string_view spec) {
  spec = text::trim(spec);
  if (spec.starts_with("git+")) return "git-dependency";
  return std::string(text::trim(spec.substr(0, std::min(spec.size(), spec.find_first_of("<>=!~[ @")))));
}

}  // namespace quillbarrow::scanner::python::package_finder
