#include "scanner/python/package_finder.h"

#include <initializer_list>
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

std::optional<BuildingBlock> pyproject_package(const toml::table& manifest, const stdfs::path& root) {
  std::optional<std::string> name = pyproject_name(manifest);
  if (!name) return std::nullopt;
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
  return package_block(std::move(*name), root, std::move(dependencies));
}

enum class Manifest { Walked, SetupCfg };

support::Result<std::optional<std::pair<BuildingBlock, Manifest>>> named_manifest_package(
    const stdfs::path& root, const RootBoundary& boundary) {
  using Found = std::optional<std::pair<BuildingBlock, Manifest>>;
  // A pyproject.toml that cannot be read or parsed here is not an error:
  // the manifests after it may still name the package. (One that a link
  // leads outside the root is reported by the module scan's manifest walk.)
  if (const stdfs::path pyproject = root / "pyproject.toml"; support::fs::exists(pyproject)) {
    if (auto manifest = read_toml_file(pyproject, boundary)) {
      if (auto block = pyproject_package(*manifest, root)) return Found{{std::move(*block), Manifest::Walked}};
    }
  }
  if (const stdfs::path setup_py = root / "setup.py"; support::fs::exists(setup_py)) {
    auto source = read_workspace_file(setup_py, boundary);
    if (!source) return source.take_error();
    if (auto name = extract_name_from_setup_py(*source)) {
      return Found{{package_block(std::move(*name), root, parse_install_requires(*source)), Manifest::Walked}};
    }
  }
  if (const stdfs::path setup_cfg = root / "setup.cfg"; support::fs::exists(setup_cfg)) {
    auto source = read_workspace_file(setup_cfg, boundary);
    if (!source) return source.take_error();
    if (auto name = extract_name_from_setup_cfg(*source)) {
      return Found{{package_block(std::move(*name), root, {}), Manifest::SetupCfg}};
    }
  }
  return Found{};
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


// The package a directory's manifests name, with the settings of its
// pyproject.toml.
struct NamedManifest {
  std::string name;
  SourceSettings settings;
};

support::Result<std::optional<NamedManifest>> read_walked_manifest(const stdfs::path& dir,
                                                                   const RootBoundary& boundary,
                                                                   const support::TreeListing& listing) {
  using Named = std::optional<NamedManifest>;
  if (const stdfs::path pyproject = dir / "pyproject.toml";
      listing.exists(pyproject) && !skip_manifest_outside(pyproject, boundary)) {
    auto source = read_workspace_file(pyproject, boundary);
    if (!source) return source.take_error();
    if (auto manifest = parse_toml(*source)) {
      if (auto name = pyproject_name(*manifest)) {
        SourceSettings settings = read_source_settings(*manifest, text::replace_all(*name, "-", "_"));
        return Named{NamedManifest{std::move(*name), std::move(settings)}};
      }
    }
  }
  const stdfs::path setup_py = dir / "setup.py";
  if (!listing.exists(setup_py) || skip_manifest_outside(setup_py, boundary)) return Named();
  auto source = read_workspace_file(setup_py, boundary);
  if (!source) return source.take_error();
  if (auto name = extract_name_from_setup_py(*source)) return Named{NamedManifest{std::move(*name), {}}};
  return Named();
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

// Package name to the directory of the manifest naming it: pyproject.toml
// or setup.py within four levels of the root, outside the ignored and
// default-excluded directories. The manifest nearest the root wins a name
// (the root's own always does, and a test fixture deeper down naming the
// same package never replaces it); of two at one depth, the last in walk
// order.
struct ManifestDirectory {
  stdfs::path directory;
  std::size_t depth = 0;
  SourceSettings settings;
};
using ManifestMap = std::map<std::string, ManifestDirectory, std::less<>>;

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
    auto named = read_walked_manifest(entry.path, boundary, listing);
    if (!named) return named.take_error();
    if (!*named) continue;
    ManifestDirectory found{entry.path, entry.depth, std::move((*named)->settings)};
    const auto [held, added] = manifests.try_emplace(std::move((*named)->name), found);
    if (!added && entry.depth <= held->second.depth) held->second = std::move(found);
  }
  return manifests;
}

}  // namespace

support::Result<Discovery> discover_python_workspace(const stdfs::path& root) {
  const RootBoundary boundary(root);
  auto named = named_manifest_package(root, boundary);
  if (!named) return named.take_error();
  if (*named) {
    Discovery found;
    found.packages.push_back(std::move((*named)->first));
    found.from_unwalked_manifest = (*named)->second == Manifest::SetupCfg;
    return found;
  }

  if (!support::fs::exists(root / "__init__.py")) {
    std::vector<BuildingBlock> siblings = read_sibling_packages(root);
    if (siblings.size() > 1) return Discovery{std::move(siblings), false};
  }

  if (const stdfs::path requirements = root / "requirements.txt"; support::fs::exists(requirements)) {
    auto source = read_workspace_file(requirements, boundary);
    if (!source) return source.take_error();
    Discovery found{{}, true};
    found.packages.push_back(package_block(get_directory_name(root), root, parse_requirements(*source)));
    return found;
  }

  if (const stdfs::path pipfile = root / "Pipfile"; support::fs::exists(pipfile)) {
    auto manifest = read_toml_file(pipfile, boundary);
    if (!manifest) return manifest.take_error();
    std::vector<DependencyReference> dependencies;
    add_table_keys(dependencies, manifest->get("packages"));
    add_table_keys(dependencies, manifest->get("dev-packages"));
    Discovery found{{}, true};
    found.packages.push_back(package_block(get_directory_name(root), root, std::move(dependencies)));
    return found;
  }

  if (dir_contains_python(root)) return Discovery{{read_package_from_directory(root)}, false};

  return support::fail(
      "No Python package found at {}. Expected pyproject.toml, setup.py, setup.cfg, requirements.txt, Pipfile, or "
      "Python source files",
      support::paths::to_text(root));
}

support::Result<std::vector<BuildingBlock>> read_python_workspace(const stdfs::path& root) {
  auto found = discover_python_workspace(root);
  if (!found) return found.take_error();
  return std::move(found->packages);
}

support::Result<std::vector<Found<PythonPackage>>> locate_packages(std::vector<BuildingBlock> packages,
                                                                  const stdfs::path& root, const ScanConfig& config,
                                                                  bool from_unwalked_manifest) {
  const RootBoundary boundary(root);
  auto walked = walk_manifests(root, boundary, config);
  if (!walked) return walked.take_error();
  ManifestMap manifests = std::move(*walked);
  if (manifests.empty()) {
    std::vector<std::pair<std::string, stdfs::path>> siblings;
    if (!config.listing->exists(root / "__init__.py")) siblings = sibling_package_dirs(root, *config.listing);
    if (siblings.size() > 1) {
      for (auto& [name, dir] : siblings) {
        manifests.insert_or_assign(std::move(name), ManifestDirectory{std::move(dir), 0, {}});
      }
    } else if (dir_contains_python(root, *config.listing)) {
      manifests.insert_or_assign(get_directory_name(root), ManifestDirectory{root, 0, {}});
    }
  }
  std::vector<Found<PythonPackage>> found;
  found.reserve(packages.size());
  for (BuildingBlock& package : packages) {
    PythonPackage located;
    if (const auto hit = manifests.find(package.name); hit != manifests.end()) {
      located = PythonPackage{hit->second.directory, hit->second.settings};
    } else if (from_unwalked_manifest) {
      located.directory = root;
    }
    found.push_back(Found<PythonPackage>{std::move(package), std::move(located)});
  }
  return found;
}

support::Result<std::vector<Found<PythonPackage>>> find_python_workspace(const stdfs::path& root,
                                                                        const ScanConfig& config) {
  auto found = discover_python_workspace(root);
  if (!found) return found.take_error();
  return locate_packages(std::move(found->packages), root, config, found->from_unwalked_manifest);
}

support::Result<std::optional<BuildingBlock>> read_named_manifest_package(const stdfs::path& root) {
  auto named = named_manifest_package(root, RootBoundary(root));
  if (!named) return named.take_error();
  if (!*named) return std::optional<BuildingBlock>();
  return std::optional<BuildingBlock>(std::move((*named)->first));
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

support::Result<std::optional<std::string>> extract_package_name_from_manifest(const stdfs::path& dir,
                                                                               const RootBoundary& boundary,
                                                                               const support::TreeListing& listing) {
  auto named = read_walked_manifest(dir, boundary, listing);
  if (!named) return named.take_error();
  if (!*named) return std::optional<std::string>();
  return std::optional<std::string>(std::move((*named)->name));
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
  }
  return std::nullopt;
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
