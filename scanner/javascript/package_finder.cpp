#include "scanner/javascript/package_finder.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "codec/codec.h"
#include "scanner/helpers.h"
#include "support/fs.h"
#include "support/log.h"
#include "support/paths.h"
#include "support/pool.h"
#include "support/text.h"
#include "support/walker.h"

namespace quillbarrow::codec {
template <>
struct RecordDesc<scanner::javascript::package_finder::PnpmWorkspaceConfig> {
  using T = scanner::javascript::package_finder::PnpmWorkspaceConfig;
  static constexpr std::string_view name = "PnpmWorkspaceConfig";
  static constexpr auto fields =
      std::tuple{field<&T::packages>("packages", Presence::Optional, Write::WhenPresent)};
};
}  // namespace quillbarrow::codec

namespace quillbarrow::scanner::javascript::package_finder {
namespace {

namespace stdfs = std::filesystem;
namespace paths = support::paths;
namespace text = support::text;
using core::BuildingBlock;
using support::Result;

using Blocks = std::vector<BuildingBlock>;

Result<nlohmann::json> parse_manifest(Result<std::string> content) {
  if (!content) return content.take_error();
  return codec::read_json_value(*content);
}

Result<BuildingBlock> read_package(const stdfs::path& package_dir, const stdfs::path& root,
                                   Result<std::string> content) {
  Result<nlohmann::json> manifest = parse_manifest(std::move(content));
  if (!manifest) return manifest.take_error();
  return read_package_from_json(package_dir, root, *manifest);
}

bool same_components(const stdfs::path& a, const stdfs::path& b) {
  return paths::components(a.native()) == paths::components(b.native());
}

// A pattern that names a place outside the root before any link is followed:
// absolute, or climbing above the root with "..".
bool escapes_lexically(std::string_view pattern) {
  const std::vector<paths::Component> components = paths::components(pattern);
  if (!components.empty() && components.front().kind == paths::ComponentKind::Root) return true;
  int depth = 0;
  for (const paths::Component& component : components) {
    if (component.kind == paths::ComponentKind::ParentDir) {
      if (--depth < 0) return true;
    } else if (component.kind == paths::ComponentKind::Normal) {
      ++depth;
    }
  }
  return false;
}

void warn_outside(std::string_view written) {
  support::log::warn("Skipping {} outside the workspace root", written);
}

// The package of a member directory whose package.json has been judged to
// lie inside the root; a directory without a usable manifest is no package,
// which is not an error.
std::optional<BuildingBlock> member(const stdfs::path& dir, const stdfs::path& root) {
  Result<BuildingBlock> package = read_package(dir, root, read_manifest_text(dir / "package.json"));
  if (!package) return std::nullopt;
  return std::move(package).value();
}

std::string_view trim_trailing_slashes(std::string_view pattern) {
  while (pattern.size() > 1 && pattern.back() == '/') pattern.remove_suffix(1);
  return pattern;
}

Result<Blocks> resolve_wildcard(const stdfs::path& root, std::string_view pattern, const RootBoundary& boundary,
                                const ScanConfig& scan) {
  const stdfs::path joined = root / stdfs::path(pattern);
  const stdfs::path parent = joined.has_parent_path() ? joined.parent_path() : root;
  const std::string glob = joined.filename().native();
  const support::TreeListing& listing = *scan.listing;
  if (!listing.exists(parent)) return Blocks{};
  if (boundary.outside(parent)) {
    warn_outside(pattern);
    return Blocks{};
  }

  // The parent's own entries are listed first; below each of them the walk
  // goes on as a task of its own, so a workspace of hundreds of member
  // directories, or a "**" pattern over a large tree, is not walked on one
  // thread while the others wait. Each walk gives its finds in walk order,
  // and they are taken in the order of the parent's entries, as one walk
  // would give them.
  const std::optional<std::size_t> max_depth =
      pattern.find("**") == std::string_view::npos ? std::optional<std::size_t>(2) : std::nullopt;
  support::WalkOptions top_options;
  top_options.max_depth = 1;
  top_options.follow_links = false;
  top_options.on_unlistable = unlistable_reporter(scan);
  top_options.listing = scan.listing.get();
  // The first name below the parent is matched against the glob; the walks
  // below only look for manifests.
  top_options.prune = [&](const support::WalkEntry& entry) {
    return entry.file_name() == "node_modules" || !matches_component_glob(glob, entry.file_name());
  };
  std::vector<support::WalkEntry> top;
  support::Walker top_walker(parent, std::move(top_options));
  while (std::optional<Result<support::WalkEntry>> next = top_walker.next()) {
    if (next->value().depth > 0) top.push_back(std::move(next->value()));
  }

  // A member found, or a member or manifest a link leads outside the root
  // (its text for the warning).
  struct Find {
    stdfs::path path;
    std::optional<std::string> outside;
  };
  auto judge = [&](const support::WalkEntry& entry, std::vector<Find>& finds) {
    if (entry.is_file()) return;  // holds no manifest
    const stdfs::path manifest = entry.path / "package.json";
    if (!listing.exists(manifest) || same_components(entry.path, root)) return;
    // The parent lies inside and no walk enters a link, so only an entry
    // that is a link itself, or a manifest that is one, can lead outside;
    // resolving every member's path would cost a chain of link reads each.
    if (entry.is_link && boundary.outside(entry.path)) {
      const std::optional<std::string_view> rest = paths::relative_to(entry.path.native(), root.native());
      finds.push_back({entry.path, text::lossy_utf8(rest ? *rest : std::string_view(entry.path.native()))});
      return;
    }
    if (listing.is_link(manifest) && boundary.outside(manifest)) {
      finds.push_back({entry.path, paths::to_text(manifest)});
      return;
    }
    finds.push_back({entry.path, std::nullopt});
  };
  // "dir/**" matches "dir" itself too: the parent is a member when it holds
  // a manifest, listed before the members below it (the path order puts it
  // there). A last component such as "*" or "ui-*" names only entries below.
  std::vector<Find> parent_finds;
  if (glob == "**") {
    judge(support::WalkEntry{parent, 0, support::EntryType::Directory, false}, parent_finds);
  }
  std::vector<std::vector<Find>> walked =
      support::pool::parallel_map(top, [&](const support::WalkEntry& entry) {
        std::vector<Find> finds;
        judge(entry, finds);
        if (!entry.is_directory() || (max_depth && *max_depth <= 1)) return finds;
        support::WalkOptions options;
        if (max_depth) options.max_depth = *max_depth - 1;
        options.follow_links = false;
        options.on_unlistable = unlistable_reporter(scan);
        options.listing = scan.listing.get();
        options.prune = [](const support::WalkEntry& below) { return below.file_name() == "node_modules"; };
        support::Walker walker(entry.path, std::move(options));
        while (std::optional<Result<support::WalkEntry>> next = walker.next()) {
          if (next->value().depth > 0) judge(next->value(), finds);  // the entry itself is judged above
        }
        return finds;
      });
  std::vector<stdfs::path> found;
  walked.insert(walked.begin(), std::move(parent_finds));
  for (std::vector<Find>& finds : walked) {
    for (Find& find : finds) {
      if (find.outside) {
        warn_outside(*find.outside);
      } else {
        found.push_back(std::move(find.path));
      }
    }
  }

  // A workspace of hundreds of packages reads as many manifests, so they are
  // read on the pool rather than one after another before the scan can start.
  Blocks out = support::pool::parallel_filter_map(found, [&](const stdfs::path& dir) { return member(dir, root); });
  std::stable_sort(out.begin(), out.end(),
                   [](const BuildingBlock& a, const BuildingBlock& b) { return text::byte_less(a.path, b.path); });
  return out;
}

Result<Blocks> resolve_all(const stdfs::path& root, const std::vector<std::string>& patterns, const ScanConfig& scan) {
  Blocks out;
  for (const std::string& pattern : patterns) {
    Result<Blocks> members = resolve_workspace_member(root, pattern, scan);
    if (!members) return members.take_error();
    for (BuildingBlock& block : *members) out.push_back(std::move(block));
  }
  return out;
}

// The pnpm members: positive patterns in order, minus every package a
// negated pattern finds (compared by path).
Result<Blocks> resolve_pnpm_patterns(const stdfs::path& root, const std::vector<std::string>& patterns,
                                     const ScanConfig& scan) {
  std::vector<std::string> positive;
  std::vector<std::string> negated;
  for (const std::string& pattern : patterns) {
    if (pattern.starts_with("!")) {
      negated.push_back(pattern.substr(1));
    } else {
      positive.push_back(pattern);
    }
  }
  Result<Blocks> members = resolve_all(root, positive, scan);
  if (!members || negated.empty()) return members;
  Result<Blocks> removed = resolve_all(root, negated, scan);
  if (!removed) return removed.take_error();
  std::erase_if(*members, [&](const BuildingBlock& block) {
    return std::any_of(removed->begin(), removed->end(),
                       [&](const BuildingBlock& gone) { return gone.path == block.path; });
  });
  return members;
}

}  // namespace

Result<Blocks> read_javascript_workspace(const stdfs::path& root, const ScanConfig& scan) {
  const stdfs::path manifest_path = root / "package.json";
  if (!scan.listing->exists(manifest_path)) {
    return support::fail("package.json not found at {}", paths::to_text(manifest_path));
  }
  const RootBoundary boundary(root);
  Result<nlohmann::json> manifest = parse_manifest(read_workspace_file(manifest_path, boundary));
  if (!manifest) return manifest.take_error();

  const stdfs::path pnpm_path = root / "pnpm-workspace.yaml";
  if (scan.listing->exists(pnpm_path)) {
    Result<std::string> content = read_workspace_file(pnpm_path, boundary);
    if (!content) return content.take_error();
    Result<PnpmWorkspaceConfig> config =
        codec::read_yaml<PnpmWorkspaceConfig>(*content, codec::YamlOptions{.require_document = true});
    if (!config) return support::fail("Failed to parse pnpm-workspace.yaml: {}", config.error().message);
    if (config->packages) {
      Result<Blocks> members = resolve_pnpm_patterns(root, *config->packages, scan);
      if (!members) return members.take_error();
      if (!members->empty()) return members;
    }
  }

  std::vector<std::string> patterns;
  const auto workspaces = manifest->is_object() ? manifest->find("workspaces") : manifest->end();
  if (!manifest->is_object() || workspaces == manifest->end()) {
    Result<BuildingBlock> package = read_package_from_json(root, root, *manifest);
    if (!package) return package.take_error();
    return Blocks{std::move(package).value()};
  }
  const nlohmann::json* list = nullptr;
  if (workspaces->is_array()) {
    list = &*workspaces;
  } else if (workspaces->is_object()) {
    const auto packages = workspaces->find("packages");
    if (packages == workspaces->end() || !packages->is_array()) {
      return support::fail("Invalid workspaces configuration in package.json");
    }
    list = &*packages;
  } else {
    return support::fail("Invalid workspaces format in package.json");
  }
  for (const nlohmann::json& element : *list) {
    if (element.is_string()) patterns.push_back(element.get<std::string>());
  }

  Result<Blocks> members = resolve_all(root, patterns, scan);
  if (!members) return members.take_error();
  if (members->empty()) {
    Result<BuildingBlock> package = read_package_from_path(root, root);
    if (package) members->push_back(std::move(package).value());
  }
  return members;
}

Result<Blocks> resolve_workspace_member(const stdfs::path& root, std::string_view written, const ScanConfig& scan) {
  const RootBoundary boundary(root);
  const std::string relative = relative_member(root, written);
  const std::string_view pattern = relative;
  if (escapes_lexically(pattern)) {
    warn_outside(pattern);
    return Blocks{};
  }
  if (pattern.find('*') != std::string_view::npos) {
    return resolve_wildcard(root, trim_trailing_slashes(pattern), boundary, scan);
  }
  const stdfs::path dir = root / stdfs::path(pattern);
  if (!scan.listing->exists(dir)) return Blocks{};
  if (boundary.outside(dir)) {
    warn_outside(pattern);
    return Blocks{};
  }
  Blocks out;
  if (skip_manifest_outside(dir / "package.json", boundary)) return out;
  if (std::optional<BuildingBlock> package = member(dir, root)) out.push_back(std::move(*package));
  return out;
}

Result<BuildingBlock> read_package_from_path(const stdfs::path& package_dir, const stdfs::path& root) {
  return read_package(package_dir, root, read_workspace_file(package_dir / "package.json", RootBoundary(root)));
}

Result<BuildingBlock> read_package_from_json(const stdfs::path& package_dir, const stdfs::path& root,
                                             const nlohmann::json& manifest) {
  std::string name;
  const bool is_object = manifest.is_object();
  const auto name_entry = is_object ? manifest.find("name") : manifest.end();
  if (is_object && name_entry != manifest.end() && name_entry->is_string()) {
    name = name_entry->get<std::string>();
  } else {
    const std::optional<std::string_view> dir_name = paths::file_name(package_dir.native());
    if (!dir_name || !text::is_valid_utf8(*dir_name)) {
      return support::fail("Package name not found and directory name unusable");
    }
    name = std::string(*dir_name);
  }

  const std::optional<std::string_view> rest = paths::relative_to(package_dir.native(), root.native());
  std::string path = paths::to_slash_text(rest ? *rest : std::string_view(package_dir.native()));

  BuildingBlock block = BuildingBlock::with_path(std::move(name), std::move(path), core::BuildingBlockKind::Package,
                                                 core::Language::JavaScript);
  if (is_object) {
    for (const char* section : {"dependencies", "devDependencies", "peerDependencies"}) {
      const auto entry = manifest.find(section);
      if (entry == manifest.end()) continue;
      for (core::DependencyReference& reference : parse_dependencies_section(*entry)) {
        block.dependencies.push_back(std::move(reference));
      }
    }
  }
  return block;
}

std::vector<core::DependencyReference> parse_dependencies_section(const nlohmann::json& section) {
  std::vector<core::DependencyReference> out;
  if (!section.is_object()) return out;
  for (const auto& [key, value] : section.items()) out.push_back(core::DependencyReference::external(key, key));
  return out;
}

bool matches_component_glob(std::string_view glob, std::string_view name) {
  // Greedy match with one backtrack point: the last "*" seen.
  std::size_t g = 0;
  std::size_t n = 0;
  std::optional<std::size_t> star_g;
  std::size_t star_n = 0;
  while (n < name.size()) {
    if (g < glob.size() && glob[g] == '*') {
      star_g = g++;
      star_n = n;
    } else if (g < glob.size() && glob[g] == '?') {
      ++g;
      n += text::decode(name, n).length;
    } else if (g < glob.size() && glob[g] == name[n]) {
      ++g;
      ++n;
    } else if (star_g) {
      g = *star_g + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (g < glob.size() && glob[g] == '*') ++g;
  return g == glob.size();
}

}  // namespace quillbarrow::scanner::javascript::package_finder
