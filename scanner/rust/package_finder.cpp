#include "scanner/rust/package_finder.h"

#include <set>
#include <string>
#include <system_error>
#include <utility>

#include "scanner/helpers.h"
#include "scanner/toml_file.h"
#include "support/fs.h"
#include "support/log.h"
#include "support/paths.h"
#include "support/walker.h"

namespace quillbarrow::scanner::rust::package_finder {

namespace stdfs = std::filesystem;
namespace paths = support::paths;
using core::BuildingBlock;
using core::DependencyReference;

namespace {

void warn_outside(std::string_view written) {
  support::log::warn("Skipping {} outside the workspace root", written);
}

void warn_skipped(const stdfs::path& directory, std::string_view reason) {
  support::log::warn("Skipping {}: {}", paths::to_text(directory), reason);
}

// Whether a directory can be looked at; WARN with the reason when not.
bool readable_directory(const stdfs::path& directory) {
  std::error_code error;
  (void)stdfs::status(directory, error);
  if (!error) return true;
  warn_skipped(directory, support::fs::error_message(error));
  return false;
}

void add_crate(const stdfs::path& directory, const RootBoundary& boundary, std::vector<BuildingBlock>& out) {
  if (skip_manifest_outside(directory / "Cargo.toml", boundary)) return;
  support::Result<BuildingBlock> crate = read_package_from_path(directory, boundary);
  if (crate) {
    out.push_back(std::move(*crate));
  } else {
    warn_skipped(directory, crate.error().message);
  }
}

ScanResult resolve_wildcard(const stdfs::path& root, std::string_view member, const ScanConfig& config,
                            const RootBoundary& boundary) {
  const stdfs::path joined = root / member;
  const stdfs::path base = joined.has_parent_path() ? joined.parent_path() : root;
  if (!readable_directory(base)) return std::vector<BuildingBlock>();
  if (boundary.outside(base)) {
    warn_outside(member);
    return std::vector<BuildingBlock>();
  }
  support::WalkOptions options;
  options.max_depth = 2;
  options.follow_links = false;
  options.errors = support::WalkErrors::Return;
  std::vector<BuildingBlock> crates;
  for (support::Walker walker = walk_unignored(base, config, std::move(options));
       std::optional<support::Result<support::WalkEntry>> next = walker.next();) {
    if (!next->ok()) return next->take_error();
    const support::WalkEntry& entry = next->value();
    if (!entry.is_directory() && entry.type != support::EntryType::Symlink) continue;
    if (!support::fs::exists(entry.path / "Cargo.toml")) continue;
    if (paths::components(entry.path.native()) == paths::components(root.native())) continue;
    if (entry.is_link && boundary.outside(entry.path)) {
      warn_outside(relative_text(entry.path, root));
      continue;
    }
    add_crate(entry.path, boundary, crates);
  }
  return crates;
}

}  // namespace

ScanResult resolve_workspace_member(const stdfs::path& root, std::string_view member, const ScanConfig& config) {
  const RootBoundary boundary(root);
  if (member.find('*') != std::string_view::npos) return resolve_wildcard(root, member, config, boundary);
  const stdfs::path directory = root / member;
  std::vector<BuildingBlock> crates;
  if (!readable_directory(directory)) return crates;
  if (boundary.outside(directory)) {
    warn_outside(member);
    return crates;
  }
  add_crate(directory, boundary, crates);
  return crates;
}

ScanResult read_cargo_workspace(const stdfs::path& root, const ScanConfig& config) {
  const stdfs::path manifest_path = root / "Cargo.toml";
  if (!support::fs::exists(manifest_path)) return support::fail("Cargo.toml not found at {}", paths::to_text(manifest_path));
  const RootBoundary boundary(root);
  support::Result<toml::table> manifest = read_toml_file(manifest_path, boundary);
  if (!manifest) return manifest.take_error();

  if (!manifest->contains("workspace")) {
    if (!manifest->contains("package")) return support::fail("Invalid Cargo.toml: no [workspace] or [package] section found");
    support::Result<BuildingBlock> crate = read_package_from_toml(root, *manifest);
    if (!crate) return crate.take_error();
    return std::vector<BuildingBlock>{std::move(*crate)};
  }

  std::vector<BuildingBlock> crates;
  std::set<std::string, std::less<>> taken;
  if (const toml::array* members = (*manifest)["workspace"]["members"].as_array()) {
    for (const toml::node& element : *members) {
      const std::optional<std::string> member = element.value<std::string>();
      if (!element.is_string() || !member) continue;
      if (contract::should_exclude_path(root / *member, root, config.ignore_paths)) continue;
      ScanResult found = resolve_workspace_member(root, *member, config);
      if (!found) return found.take_error();
      for (BuildingBlock& crate : *found) {
        if (taken.insert(crate.name).second) crates.push_back(std::move(crate));
      }
    }
  }
  if (crates.empty()) {
    if (support::Result<BuildingBlock> crate = read_package_from_path(root, boundary)) {
      crates.push_back(std::move(*crate));
    }
  }
  return crates;
}

support::Result<BuildingBlock> read_package_from_path(const stdfs::path& directory, const RootBoundary& boundary) {
  support::Result<toml::table> manifest = read_toml_file(directory / "Cargo.toml", boundary);
  if (!manifest) return manifest.take_error();
  return read_package_from_toml(directory, *manifest);
}

support::Result<BuildingBlock> read_package_from_toml(const stdfs::path& directory, const toml::table& manifest) {
  const toml::node* package = manifest.get("package");
  if (package == nullptr) return support::fail("No [package] section found in Cargo.toml");
  const toml::table* fields = package->as_table();
  const toml::node* name = fields != nullptr ? fields->get("name") : nullptr;
  if (name == nullptr || !name->is_string()) return support::fail("Package name not found or not a string");
  BuildingBlock crate = BuildingBlock::with_path(*name->value<std::string>(), paths::to_text(directory),
                                                 core::BuildingBlockKind::Package, core::Language::Rust);
  for (std::string_view section : {"dependencies", "dev-dependencies", "build-dependencies"}) {
    if (const toml::node* value = manifest.get(section)) {
      for (DependencyReference& reference : parse_dependencies_section(*value)) {
        crate.dependencies.push_back(std::move(reference));
      }
    }
  }
  return crate;
}

std::vector<DependencyReference> parse_dependencies_section(const toml::node& value) {
  std::vector<DependencyReference> references;
  if (const toml::table* table = value.as_table()) {
    for (const auto& [key, entry] : *table) {
      references.push_back(DependencyReference::external(std::string(key.str()), std::string(key.str())));
    }
  }
  return references;
}

}  // namespace quillbarrow::scanner::rust::package_finder
