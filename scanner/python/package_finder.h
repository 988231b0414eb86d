#pragma once
// The packages of a Python workspace, found from whatever the workspace root
// offers: a named manifest (pyproject.toml, setup.py, setup.cfg), two or more
// package directories, a requirements.txt or Pipfile, or the root itself when
// it holds Python sources. Manifests are read as data only: setup.py is
// searched line by line, never run. Each package block carries the
// dependencies its manifest declares, as package-level references.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <toml++/toml.h>

#include "core/workspace.h"
#include "scanner/contract.h"
#include "scanner/driver.h"
#include "scanner/workspace_reads.h"
#include "support/result.h"
#include "support/tree_listing.h"
#include "support/walker.h"

namespace quillbarrow::scanner::python::package_finder {

// The package blocks of the workspace under `root`, from the first of these
// that gives any: the named manifests, the sibling package directories (more
// than one, and only when the root holds no __init__.py), requirements.txt,
// Pipfile, the root's own Python sources. Fails with a manifest's read or
// TOML error ("{file} is outside the workspace root" for one a link leads
// out of the root), or with "No Python package found at {root}. Expected
// ..." when nothing fits.
support::Result<std::vector<core::BuildingBlock>> read_python_workspace(const std::filesystem::path& root);

// What discovery found, and whether it came from a manifest the module
// scanner's manifest walk does not read (setup.cfg, requirements.txt,
// Pipfile): such a package is scanned from the directory it was found in.
struct Discovery {
  std::vector<core::BuildingBlock> packages;
  bool from_unwalked_manifest = false;
};
support::Result<Discovery> discover_python_workspace(const std::filesystem::path& root);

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

  friend bool operator==(const SourceSettings&, const SourceSettings&) = default;
};

// The settings of `manifest` for the package importable as `import_name`:
// of several packages listed, the one whose last component is that name,
// else the first; entries with glob patterns and single-file modules are
// passed over.
SourceSettings read_source_settings(const toml::table& manifest, std::string_view import_name);

// What the module scan needs of a package: the directory it is scanned
// from, none when it is not scanned, and where its manifest's build
// settings put its sources.
struct PythonPackage {
  std::optional<std::filesystem::path> directory;
  SourceSettings settings;
};

// The packages of discover_python_workspace, each with its directory: the
// directory of the manifest naming it (pyproject.toml or setup.py within
// four levels of the root, outside ignored and default-excluded
// directories; the one nearest the root winning), else, when no
// manifest names any, the root's package directories or the root; a
// package named by a manifest the walk does not read (from_unwalked_manifest)
// is scanned from the root. Fails with discovery's errors, and when the
// manifest walk meets a directory it cannot list or a manifest it cannot
// read.
support::Result<std::vector<Found<PythonPackage>>> find_python_workspace(const std::filesystem::path& root,
                                                                        const ScanConfig& config);

// The directories of find_python_workspace for the given package blocks.
support::Result<std::vector<Found<PythonPackage>>> locate_packages(std::vector<core::BuildingBlock> packages,
                                                                  const std::filesystem::path& root,
                                                                  const ScanConfig& config,
                                                                  bool from_unwalked_manifest = false);

// The package named by pyproject.toml (project.name or tool.poetry.name; a
// file that cannot be read or parsed, or names nothing, is passed over),
// else by setup.py, else by setup.cfg; none when none names one.
support::Result<std::optional<core::BuildingBlock>> read_named_manifest_package(const std::filesystem::path& root);

// One block per package directory directly below the root, in byte order of
// their names (see module_scanner::sibling_package_dirs).
std::vector<core::BuildingBlock> read_sibling_packages(const std::filesystem::path& root);

// The package a directory's pyproject.toml (project.name, else
// tool.poetry.name; invalid TOML names nothing) or setup.py names; fails when
// one of them exists but cannot be read. One that a link leads outside the
// boundary's root is passed over with the WARN line "Skipping {file} outside
// the workspace root".
support::Result<std::optional<std::string>> extract_package_name_from_manifest(
    const std::filesystem::path& dir, const RootBoundary& boundary,
    const support::TreeListing& listing = *support::TreeListing::none());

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

// The quoted value of the first line beginning with "name" that holds one.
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
