#pragma once
// The packages of a Python workspace, found from whatever the workspace root
// offers: a manifest (pyproject.toml, setup.py, setup.cfg), which makes the
// root the project and may list projects of its own below it (uv workspace
// members, path dependencies); else two or more package directories, a
// requirements.txt or Pipfile, or the root itself when it holds Python
// sources, with the packages that manifests below the root name. Manifests
// are read as data only: setup.py is searched line by line, never run. Each
// package block carries the dependencies its manifest declares, as
// package-level references.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <toml++/toml.h>

#include "core/workspace.h"
#include "scanner/contract.h"
#include "scanner/python/build_targets.h"
#include "scanner/driver.h"
#include "scanner/workspace_reads.h"
#include "support/result.h"
#include "support/tree_listing.h"
#include "support/walker.h"

namespace quillbarrow::scanner::python::package_finder {

// The package blocks of find_python_workspace, without their directories.
support::Result<std::vector<core::BuildingBlock>> read_python_workspace(const std::filesystem::path& root);

// Where a pyproject.toml's build settings put the package's sources,
// relative to the manifest's directory ("/"-separated, as written): the
// package directory itself (tool.poetry.packages' include below its from,
// tool.hatch's wheel packages, tool.setuptools.package-dir's entry for the
// package), or the directory holding it (tool.setuptools.package-dir's
// entry for "", tool.setuptools.packages.find.where, tool.maturin's
// python-source). Empty when they name neither.
struct SourceSettings {
  std::optional<std::string> package_directory;
  std::optional<std::string> source_root;
  // What the build ships (build_targets::shipped_modules); where known, it
  // decides the package's modules and the names it is imported by.
  std::optional<std::vector<build_targets::ShippedModule>> shipped;

  friend bool operator==(const SourceSettings&, const SourceSettings&) = default;
};

// The settings of `manifest` for the package importable as `import_name`:
// of several packages listed, the one whose last component is that name,
// else the first; entries with glob patterns and single-file modules are
// passed over.
SourceSettings read_source_settings(const toml::table& manifest, std::string_view import_name);

// What the module scan needs of a package: the directory it is scanned
// from (none: not scanned), and where its manifest's build
// settings put its sources.
struct PythonPackage {
  std::optional<std::filesystem::path> directory;
  SourceSettings settings;
};

// The packages of the workspace under `root`, each with the directory it
// is scanned from and its build settings.
//
// A manifest at the root (pyproject.toml, setup.py, setup.cfg) makes the
// root the project: named by pyproject.toml (project.name, else
// tool.poetry.name), else by a quoted name in setup.py, else by the
// [metadata] name of setup.cfg, else after the root directory
// (get_directory_name). The projects its build lists come after it, in
// their order: the members of its uv workspace and its path dependencies
// (Poetry, uv sources, Hatch's "{root:uri}/..."), each named like the root
// (a member without a name after its directory). No other manifest below
// the root counts.
//
// Without a manifest at the root, the packages are two or more package
// directories below it (not when it holds __init__.py), else the root
// named by its requirements.txt or Pipfile, else the root itself when it
// holds Python sources; then every pyproject.toml or setup.py within four
// levels of the root (outside ignored and default-excluded directories)
// that names a package: a package of that name, or found in that directory,
// is scanned from there (of two naming one package the one nearest the root
// wins), and any other is a package of its own, after them in path order.
//
// Only the root's own manifests fail the scan: "Failed to read {file}:
// {reason}", "Failed to parse {file}: {reason}", or "{file} is outside the
// workspace root"; another manifest that cannot be read or parsed is left
// out with the WARN line "Skipping {file}: {reason}". Fails also with
// "No Python package found at {root}. Expected ..." when nothing fits, and
// when the manifest walk meets a directory it cannot list.
support::Result<std::vector<Found<PythonPackage>>> find_python_workspace(const std::filesystem::path& root,
                                                                        const ScanConfig& config);

// One block per package directory directly below the root, in byte order of
// their names (see module_scanner::sibling_package_dirs).
std::vector<core::BuildingBlock> read_sibling_packages(const std::filesystem::path& root);

// The package directories directly below `root` (not default-excluded, UTF-8
// names, not leading out of the root, accepted by is_python_package) as
// (name, path), in byte order of the names.
std::vector<std::pair<std::string, std::filesystem::path>> sibling_package_dirs(
    const std::filesystem::path& root, const support::TreeListing& listing = *support::TreeListing::none());

// A directory holding __init__.py, or any Python source at some depth.
bool is_python_package(const std::filesystem::path& path,
                       const support::TreeListing& listing = *support::TreeListing::none());
// Whether a .py or .pyi entry lies anywhere below `dir`, leaving out
// default-excluded directories and not following links below `dir`.
bool dir_contains_python(const std::filesystem::path& dir,
                         const support::TreeListing& listing = *support::TreeListing::none());
// Whether the path ends in ".py" or ".pyi".
bool has_python_extension(std::string_view path);
// Whether `entry` is a link that leads outside the boundary's root.
bool leads_outside(const support::WalkEntry& entry, const RootBoundary& boundary);

// A package named after `dir`, with its path as given and no dependencies.
core::BuildingBlock read_package_from_directory(const std::filesystem::path& dir);

// The last component of `path` (lossy UTF-8); "" when there is none (".").
std::string get_directory_name(const std::filesystem::path& path);

// The package a pyproject.toml names: project.name, else tool.poetry.name,
// whichever is a string.
std::optional<std::string> pyproject_name(const toml::table& manifest);

// One reference per string element of a TOML array (the empty name and
// "git-dependency" included); anything else gives none.
std::vector<core::DependencyReference> parse_dependencies_list(const toml::node* value);

// One reference per key of a Poetry dependency table, in byte order, except
// "python".
std::vector<core::DependencyReference> parse_poetry_dependencies(const toml::table& table);

// The quoted value of the first line beginning with "name" that holds one,
// or names a variable the file assigns a quoted value to (name=NAME); else
// the literal name of the setup() call (setup(name="proj-c")).
std::optional<std::string> extract_name_from_setup_py(std::string_view text);

// The requirements listed from the line holding install_requires through
// the line that closes its brackets.
std::vector<core::DependencyReference> parse_install_requires(std::string_view text);

// The value of the first "name =" line of the [metadata] section.
std::optional<std::string> extract_name_from_setup_cfg(std::string_view text);

// One reference per requirement line, in line order; comments, options
// (-r, -e), paths and URLs give none.
std::vector<core::DependencyReference> parse_requirements(std::string_view text);

// The package name of a requirement: "git-dependency" for "git+…", else the
// text before the first of < > = ! ~ [ @ and the space, trimmed (possibly
// empty): Django[argon2]>=4.2 gives Django, pkg@https://host/x.whl gives pkg.
std::string extract_package_name_from_spec(std::string_view spec);

}  // namespace quillbarrow::scanner::python::package_finder
