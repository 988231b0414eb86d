#include "scanner/rust/package_finder.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "scanner/path_rewrite.h"
#include "scanner/toml_file.h"
#include "scanner/workspace_reads.h"
#include "support/fs.h"
#include "support/log.h"
#include "support/paths.h"
#include "support/pool.h"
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

// A crate as its manifest gives it: the block, the paths of the path
// dependencies the manifest names (as written, relative to the crate
// directory) in the order Cargo meets them: the tables "dependencies",
// "dev-dependencies" and "build-dependencies", each in key order; and the
// keys it takes from the workspace (`workspace = true`), whose paths the
// root manifest's "workspace.dependencies" gives.
struct ManifestCrate {
  BuildingBlock block;
  std::vector<std::string> path_dependencies;
  std::vector<std::string> inherited;
  // The manifest declares a workspace of its own.
  bool workspace_root = false;
};

void read_path_dependencies(const toml::table& manifest, std::vector<std::string>& found,
                            std::vector<std::string>& inherited) {
  for (std::string_view section : {"dependencies", "dev-dependencies", "build-dependencies"}) {
    const toml::table* table = manifest[section].as_table();
    if (table == nullptr) continue;
    for (const auto& [key, entry] : *table) {
      const toml::table* fields = entry.as_table();
      if (fields == nullptr) continue;
      if (const toml::node* path = fields->get("path"); path != nullptr && path->is_string()) {
        found.push_back(*path->value<std::string>());
      } else if ((*fields)["workspace"].value<bool>().value_or(false)) {
        inherited.emplace_back(key.str());
      }
    }
  }
}

// The manifests of the members a workspace names plainly (no "*"), read
// and parsed ahead on the work pool, by the directory the member names:
// reading them one after another, in member order, was most of
// discovery's time. Reading has no side effect, so a manifest read ahead
// that discovery then passes over changes nothing.
class ReadAhead {
 public:
  ReadAhead() = default;
  ReadAhead(const stdfs::path& root, const std::vector<std::string>& members, const RootBoundary& boundary) {
    for (const std::string& member : members) {
      const stdfs::path directory = root / member;
      if (index_.try_emplace(directory.native(), directories_.size()).second) directories_.push_back(directory);
    }
    manifests_ = support::pool::parallel_map(directories_, [&](const stdfs::path& directory) {
      return read_toml_file(directory / "Cargo.toml", boundary);
    });
  }

  // The reading of the manifest in `directory`, none when it was not read
  // ahead.
  const support::Result<toml::table>* find(const stdfs::path& directory) const {
    const auto found = index_.find(directory.native());
    return found == index_.end() ? nullptr : &manifests_[found->second];
  }

 private:
  std::vector<stdfs::path> directories_;
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<support::Result<toml::table>> manifests_;
};

support::Result<ManifestCrate> read_manifest_crate(const stdfs::path& directory, const RootBoundary& boundary,
                                                   const ReadAhead& ahead) {
  std::optional<support::Result<toml::table>> own;
  const support::Result<toml::table>* manifest = ahead.find(directory);
  if (manifest == nullptr) manifest = &own.emplace(read_toml_file(directory / "Cargo.toml", boundary));
  if (!*manifest) return manifest->error();
  support::Result<BuildingBlock> block = read_package_from_toml(directory, **manifest);
  if (!block) return block.take_error();
  ManifestCrate crate{std::move(*block), {}, {}, (**manifest).contains("workspace")};
  read_path_dependencies(**manifest, crate.path_dependencies, crate.inherited);
  return crate;
}

void add_crate(const stdfs::path& directory, const RootBoundary& boundary, std::vector<ManifestCrate>& out,
               const ReadAhead& ahead = ReadAhead()) {
  if (skip_manifest_outside(directory / "Cargo.toml", boundary)) return;
  support::Result<ManifestCrate> crate = read_manifest_crate(directory, boundary, ahead);
  if (crate) {
    out.push_back(std::move(*crate));
  } else {
    warn_skipped(directory, crate.error().message);
  }
}

using MemberCrates = support::Result<std::vector<ManifestCrate>>;

MemberCrates resolve_wildcard(const stdfs::path& root, std::string_view member, const ScanConfig& config,
                              const RootBoundary& boundary) {
  const stdfs::path joined = root / member;
  const stdfs::path base = joined.has_parent_path() ? joined.parent_path() : root;
  if (!readable_directory(base)) return std::vector<ManifestCrate>();
  if (boundary.outside(base)) {
    warn_outside(member);
    return std::vector<ManifestCrate>();
  }
  support::WalkOptions options;
  options.max_depth = 2;
  options.follow_links = false;
  std::vector<ManifestCrate> crates;
  // The directories found to hold a workspace of their own: Cargo's
  // workspace is another, and so is everything below them.
  std::vector<std::string> nested_workspaces;
  for (support::Walker walker = walk_unignored(base, config, std::move(options));
       std::optional<support::Result<support::WalkEntry>> next = walker.next();) {
    if (!next->ok()) return next->take_error();
    const support::WalkEntry& entry = next->value();
    if (!entry.is_directory() && entry.type != support::EntryType::Symlink) continue;
    if (!config.listing->exists(entry.path / "Cargo.toml")) continue;
    if (paths::components(entry.path.native()) == paths::components(root.native())) continue;
    if (entry.is_link && boundary.outside(entry.path)) {
      warn_outside(relative_text(entry.path, root));
      continue;
    }
    const bool nested = std::any_of(nested_workspaces.begin(), nested_workspaces.end(), [&](const std::string& outer) {
      return paths::is_prefix(outer, entry.path.native());
    });
    if (nested) continue;
    add_crate(entry.path, boundary, crates);
    if (!crates.empty() && crates.back().workspace_root &&
        crates.back().block.path == paths::to_text(entry.path)) {
      nested_workspaces.push_back(entry.path.native());
      crates.pop_back();
    }
  }
  return crates;
}

MemberCrates resolve_member(const stdfs::path& root, std::string_view member, const ScanConfig& config,
                            const RootBoundary& boundary, const ReadAhead& ahead = ReadAhead()) {
  if (member.find('*') != std::string_view::npos) return resolve_wildcard(root, member, config, boundary);
  const stdfs::path directory = root / member;
  std::vector<ManifestCrate> crates;
  if (!readable_directory(directory)) return crates;
  if (boundary.outside(directory)) {
    warn_outside(member);
    return crates;
  }
  add_crate(directory, boundary, crates, ahead);
  return crates;
}

// Where a path written relative to the root (or absolute) lies below the
// root, lexically normal and without a trailing "/" ("" for the root
// itself); none when it leaves the root before any link is followed.
std::optional<stdfs::path> place_below_root(const stdfs::path& root, const stdfs::path& written) {
  stdfs::path place = written.is_absolute() ? stdfs::path(relative_member(root, written.native())) : written;
  if (place.is_absolute()) return std::nullopt;
  place = place.lexically_normal();
  if (!place.has_filename()) place = place.parent_path();
  if (place == ".") place.clear();
  if (!place.empty() && *place.begin() == "..") return std::nullopt;
  return place;
}

// Whether a member or path dependency is left out without a word: below
// the root under a default-excluded directory, or matched by an ignore
// entry. A place outside the root is judged by the ignore entries alone;
// what leads out is said when it is resolved.
bool excluded(const stdfs::path& root, const stdfs::path& written, const ScanConfig& config) {
  if (const std::optional<stdfs::path> place = place_below_root(root, written)) {
    return contract::should_exclude_path(root / *place, root, config.ignore_paths);
  }
  return contract::matches_ignore_entries(root / written, config.ignore_paths);
}

// The crates of one workspace in list order: the root package, the
// members, then the path dependencies inside the root that are neither
// listed nor excluded, met by reading the manifests of the root and of every
// listed crate in list order.
class Discovery {
 public:
  Discovery(const stdfs::path& root, const ScanConfig& config, const toml::table& manifest)
      : root_(root), config_(config), boundary_(root) {
    if (const toml::array* excludes = manifest["workspace"]["exclude"].as_array()) {
      for (const toml::node& element : *excludes) {
        if (const std::optional<std::string> text = element.value<std::string>(); element.is_string() && text) {
          if (std::optional<stdfs::path> place = place_below_root(root, *text)) excludes_.push_back(std::move(*place));
        }
      }
    }
    visited_.insert(std::string());
    if (const toml::table* shared = manifest["workspace"]["dependencies"].as_table()) {
      for (const auto& [key, entry] : *shared) {
        if (const std::optional<std::string> path = entry.as_table() != nullptr
                                                        ? (*entry.as_table())["path"].value<std::string>()
                                                        : std::nullopt) {
          shared_paths_.try_emplace(std::string(key.str()), *path);
        }
      }
    }
    Pending own{stdfs::path(), {}};
    std::vector<std::string> inherited;
    read_path_dependencies(manifest, own.path_dependencies, inherited);
    pending_.push_back(std::move(own));
    add_inherited(inherited);
  }

  const RootBoundary& boundary() const { return boundary_; }

  // The root package; its path dependencies are the root manifest's, read
  // first in any case.
  void list_root(BuildingBlock block) {
    if (taken_.insert(block.name).second) crates_.push_back(std::move(block));
  }

  // A crate is listed when its name is free; its directory counts as seen
  // either way.
  void list(ManifestCrate crate) {
    // The block's path begins with the root as passed, unless a member
    // wrote an absolute path.
    const std::string_view path = crate.block.path;
    const std::optional<stdfs::path> place =
        place_below_root(root_, stdfs::path(paths::relative_to(path, root_.native()).value_or(path)));
    if (place) visited_.insert(place->native());
    if (!taken_.insert(crate.block.name).second) return;
    pending_.push_back(Pending{place.value_or(stdfs::path()), std::move(crate.path_dependencies)});
    add_inherited(crate.inherited);
    crates_.push_back(std::move(crate.block));
  }

  // Whether a crate a wildcard member found lies below an entry of the
  // workspace's "exclude", which Cargo leaves out of a pattern's matches
  // (a member named plainly stays a member).
  bool excluded_match(const ManifestCrate& crate) const {
    const std::string_view path = crate.block.path;
    const std::optional<stdfs::path> place =
        place_below_root(root_, stdfs::path(paths::relative_to(path, root_.native()).value_or(path)));
    if (!place) return false;
    for (const stdfs::path& exclude : excludes_) {
      if (paths::is_prefix(exclude.native(), place->native())) return true;
    }
    return false;
  }

  void mark_visited(std::string_view member) {
    if (const std::optional<stdfs::path> place = place_below_root(root_, stdfs::path(member))) {
      visited_.insert(place->native());
    }
  }

  // Follows path dependencies until no listed crate names a new one.
  void add_path_dependencies() {
    for (std::size_t next = 0; next < pending_.size(); ++next) {
      // Taken whole: listing a crate may grow the queue.
      const Pending pending = std::move(pending_[next]);
      for (const std::string& written : pending.path_dependencies) add_path_dependency(pending.place, written);
    }
  }

  std::vector<BuildingBlock> take() { return std::move(crates_); }

 private:
  struct Pending {
    stdfs::path place;  // the declaring crate's directory below the root
    std::vector<std::string> path_dependencies;
  };

  // The paths of the workspace's shared dependencies a crate takes: only
  // those a crate uses are read, as Cargo reads them.
  void add_inherited(const std::vector<std::string>& keys) {
    Pending shared{stdfs::path(), {}};
    for (const std::string& key : keys) {
      if (const auto found = shared_paths_.find(key); found != shared_paths_.end()) {
        shared.path_dependencies.push_back(found->second);
      }
    }
    if (!shared.path_dependencies.empty()) pending_.push_back(std::move(shared));
  }

  void add_path_dependency(const stdfs::path& from, const std::string& written) {
    const stdfs::path joined = from / written;
    const std::optional<stdfs::path> place = place_below_root(root_, joined);
    if (!place) {
      warn_outside(paths::to_text(joined.is_absolute() ? joined : joined.lexically_normal()));
      return;
    }
    if (!visited_.insert(place->native()).second) return;
    for (const stdfs::path& exclude : excludes_) {
      if (paths::is_prefix(exclude.native(), place->native())) return;
    }
    const stdfs::path directory = place->empty() ? root_ : root_ / *place;
    if (contract::should_exclude_path(directory, root_, config_.ignore_paths)) return;
    if (!readable_directory(directory)) return;
    if (boundary_.outside(directory)) {
      warn_outside(paths::to_text(*place));
      return;
    }
    std::vector<ManifestCrate> found;
    add_crate(directory, boundary_, found);
    for (ManifestCrate& crate : found) list(std::move(crate));
  }

  const stdfs::path& root_;
  const ScanConfig& config_;
  const RootBoundary boundary_;
  std::vector<BuildingBlock> crates_;
  std::set<std::string, std::less<>> taken_;
  // The directories below the root read already or listed, lexically normal.
  std::set<std::string, std::less<>> visited_;
  std::vector<stdfs::path> excludes_;
  std::vector<Pending> pending_;
  // The root manifest's "workspace.dependencies" with a path, by key.
  std::map<std::string, std::string, std::less<>> shared_paths_;
};

}  // namespace

ScanResult resolve_workspace_member(const stdfs::path& root, std::string_view member, const ScanConfig& config) {
  MemberCrates found = resolve_member(root, member, config, RootBoundary(root));
  if (!found) return found.take_error();
  std::vector<BuildingBlock> crates;
  for (ManifestCrate& crate : *found) crates.push_back(std::move(crate.block));
  return crates;
}

ScanResult read_cargo_workspace(const stdfs::path& root, const ScanConfig& config) {
  const stdfs::path manifest_path = root / "Cargo.toml";
  if (!config.listing->exists(manifest_path)) return support::fail("Cargo.toml not found at {}", paths::to_text(manifest_path));
  const RootBoundary boundary(root);
  support::Result<toml::table> manifest = read_toml_file(manifest_path, boundary);
  if (!manifest) return manifest.take_error();

  if (!manifest->contains("workspace")) {
    if (!manifest->contains("package")) return support::fail("Invalid Cargo.toml: no [workspace] or [package] section found");
    support::Result<BuildingBlock> crate = read_package_from_toml(root, *manifest);
    if (!crate) return crate.take_error();
    return std::vector<BuildingBlock>{std::move(*crate)};
  }

  // Cargo makes the root package a member of its own workspace.
  Discovery discovery(root, config, *manifest);
  if (manifest->contains("package")) {
    support::Result<BuildingBlock> crate = read_package_from_toml(root, *manifest);
    if (crate) {
      discovery.list_root(std::move(*crate));
    } else {
      warn_skipped(root, crate.error().message);
    }
  }
  if (const toml::array* members = (*manifest)["workspace"]["members"].as_array()) {
    std::vector<std::string> plain;
    for (const toml::node& element : *members) {
      const std::optional<std::string> member = element.value<std::string>();
      if (element.is_string() && member && member->find('*') == std::string::npos && !excluded(root, *member, config)) {
        plain.push_back(*member);
      }
    }
    const ReadAhead ahead(root, plain, discovery.boundary());
    for (const toml::node& element : *members) {
      const std::optional<std::string> member = element.value<std::string>();
      if (!element.is_string() || !member) continue;
      if (excluded(root, *member, config)) continue;
      MemberCrates found = resolve_member(root, *member, config, discovery.boundary(), ahead);
      if (!found) return found.take_error();
      if (member->find('*') == std::string::npos) discovery.mark_visited(*member);
      const bool wildcard = member->find('*') != std::string::npos;
      for (ManifestCrate& crate : *found) {
        if (!wildcard || !discovery.excluded_match(crate)) discovery.list(std::move(crate));
      }
    }
  }
  discovery.add_path_dependencies();
  return discovery.take();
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
  const std::set<std::string> dev_only = dev_only_dependencies(manifest);
  const std::string file = paths::to_text(directory / "Cargo.toml");
  for (const auto& [section, kind] : {std::pair{"dependencies", core::DeclarationKind::Normal},
                                      std::pair{"dev-dependencies", core::DeclarationKind::Test},
                                      std::pair{"build-dependencies", core::DeclarationKind::Build}}) {
    if (const toml::node* value = manifest.get(section)) {
      const toml::table* entries = value->as_table();
      for (DependencyReference& reference : parse_dependencies_section(*value)) {
        const toml::node* entry = entries != nullptr ? entries->get(reference.package) : nullptr;
        const std::uint64_t line = entry != nullptr ? entry->source().begin.line : 0;
        const bool test_only = kind == core::DeclarationKind::Test && dev_only.contains(reference.package);
        crate.dependencies.push_back(DependencyReference::declared(std::move(reference.package),
                                                                   core::SourceLocation{file, line, {}}, kind, test_only));
      }
    }
  }
  return crate;
}

std::set<std::string> dev_only_dependencies(const toml::table& manifest) {
  std::set<std::string> normal;
  std::set<std::string> dev;
  auto keys = [](const toml::node* section, std::set<std::string>& into) {
    const toml::table* table = section != nullptr ? section->as_table() : nullptr;
    if (table == nullptr) return;
    for (const auto& [key, entry] : *table) into.emplace(key.str());
  };
  keys(manifest.get("dependencies"), normal);
  keys(manifest.get("dev-dependencies"), dev);
  keys(manifest.get("dev_dependencies"), dev);
  if (const toml::table* targets = manifest["target"].as_table()) {
    for (const auto& [platform, entry] : *targets) {
      const toml::table* tables = entry.as_table();
      if (tables == nullptr) continue;
      keys(tables->get("dependencies"), normal);
      keys(tables->get("dev-dependencies"), dev);
      keys(tables->get("dev_dependencies"), dev);
    }
  }
  std::set<std::string> out;
  std::set_difference(dev.begin(), dev.end(), normal.begin(), normal.end(), std::inserter(out, out.end()));
  return out;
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
