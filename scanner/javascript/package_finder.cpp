#include "scanner/javascript/package_finder.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <system_error>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "codec/codec.h"
#include "scanner/block_names.h"
#include "scanner/path_rewrite.h"
#include "scanner/workspace_reads.h"
#include "support/fs.h"
#include "support/log.h"
#include "support/paths.h"
#include "support/pool.h"
#include "support/text.h"
#include "support/tree_listing.h"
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
// lie inside the root. A manifest that cannot be read or parsed leaves the
// member out with WARN "Skipping {manifest}: {reason}"; the rest of the
// workspace is scanned.
std::optional<BuildingBlock> member(const stdfs::path& dir, const stdfs::path& root, const ScanConfig& scan) {
  const stdfs::path manifest = dir / "package.json";
  Result<BuildingBlock> package = read_package(dir, root, read_manifest_text(manifest));
  if (!package) {
    const std::string shown = paths::to_text(manifest);
    scan.warnings->warn(shown, "Skipping {}: {}", shown, package.error().message);
    return std::nullopt;
  }
  return std::move(package).value();
}

// A member pattern as the package managers match it, from some directory
// down: each component a glob on one directory level, "**" any number of
// levels, none included. Matching runs the components as a small automaton
// whose states are the positions in the pattern still reachable.
class MemberGlob {
 public:
  using States = std::vector<char>;

  explicit MemberGlob(std::vector<std::string> components) : components_(std::move(components)) {}

  bool unbounded() const { return std::find(components_.begin(), components_.end(), "**") != components_.end(); }
  std::size_t levels() const { return components_.size(); }

  // The states after the "/"-separated names of `relative` (none for "").
  States after(std::string_view relative) const {
    States states(components_.size() + 1, 0);
    states[0] = 1;
    close(states);
    for (std::string_view name : text::split(relative, "/")) {
      if (name.empty()) continue;
      states = step(states, name);
    }
    return states;
  }
  // Whether the whole pattern matched.
  static bool matched(const States& states) { return states.back() != 0; }
  // Whether the path, or one below it, can still match.
  static bool alive(const States& states) {
    return std::any_of(states.begin(), states.end(), [](char state) { return state != 0; });
  }

 private:
  // "**" may stand for no level at all.
  void close(States& states) const {
    for (std::size_t i = 0; i < components_.size(); ++i) {
      if (states[i] && components_[i] == "**") states[i + 1] = 1;
    }
  }
  States step(const States& states, std::string_view name) const {
    States next(states.size(), 0);
    for (std::size_t i = 0; i < components_.size(); ++i) {
      if (!states[i]) continue;
      if (components_[i] == "**") {
        next[i] = 1;
      } else if (matches_component_glob(components_[i], name)) {
        next[i + 1] = 1;
      }
    }
    close(next);
    return next;
  }

  std::vector<std::string> components_;
};

// The components of a member pattern, "." and empty ones (a trailing "/")
// left out.
std::vector<std::string> pattern_components(std::string_view pattern) {
  std::vector<std::string> out;
  for (std::string_view component : text::split(pattern, "/")) {
    if (!component.empty() && component != ".") out.emplace_back(component);
  }
  return out;
}

bool is_glob(std::string_view component) { return component.find_first_of("*?") != std::string_view::npos; }

Result<Blocks> resolve_wildcard(const stdfs::path& root, std::string_view pattern, const RootBoundary& boundary,
                                const ScanConfig& scan) {
  // The components up to the first glob name one directory, the base the
  // search starts from; the rest are matched below it.
  std::vector<std::string> components = pattern_components(pattern);
  const auto first_glob = std::find_if(components.begin(), components.end(), is_glob);
  stdfs::path base = root;
  for (auto it = components.begin(); it != first_glob; ++it) base /= *it;
  const MemberGlob glob(std::vector<std::string>(first_glob, components.end()));
  const support::TreeListing& listing = *scan.listing;
  if (!listing.exists(base)) return Blocks{};
  if (boundary.outside(base)) {
    warn_outside(pattern);
    return Blocks{};
  }
  const auto report_unlistable = unlistable_reporter(scan);
  auto report_unsearchable = [&](const stdfs::path& directory) {
    const support::DirectoryListing contents = listing.list(directory);
    if (!contents->opened || !contents->searchable) {
      report_unlistable(directory, support::fs::error_message(contents->error != 0 ? contents->error : EACCES));
    }
  };
  auto states_of = [&](const stdfs::path& path) {
    return glob.after(paths::relative_to(path.native(), base.native()).value_or(std::string_view()));
  };
  // node_modules is never searched, nor a directory no match can lie in.
  auto prune = [&](const support::WalkEntry& entry) {
    return entry.file_name() == "node_modules" || !MemberGlob::alive(states_of(entry.path));
  };

  // The base's own entries are listed first; below each of them the walk
  // goes on as a task of its own, so a workspace of hundreds of member
  // directories, or a "**" pattern over a large tree, is not walked on one
  // thread while the others wait. Each walk gives its finds in walk order,
  // and they are taken in the order of the base's entries, as one walk
  // would give them.
  const std::optional<std::size_t> max_depth =
      glob.unbounded() ? std::nullopt : std::optional<std::size_t>(glob.levels());
  support::WalkOptions top_options;
  top_options.max_depth = 1;
  top_options.follow_links = false;
  top_options.on_unlistable = unlistable_reporter(scan);
  top_options.listing = scan.listing.get();
  top_options.prune = prune;
  std::vector<support::WalkEntry> top;
  support::Walker top_walker(base, std::move(top_options));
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
    if (!MemberGlob::matched(states_of(entry.path))) return;
    const stdfs::path manifest = entry.path / "package.json";
    if (!listing.exists(manifest)) {
      // A member directory that cannot be searched hides its manifest.
      if (entry.is_directory()) report_unsearchable(entry.path);
      return;
    }
    if (same_components(entry.path, root)) return;
    // The base lies inside and no walk enters a link, so only an entry that
    // is a link itself, or a manifest that is one, can lead outside;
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
  // A pattern of "**" only below the base ("dir/**") matches the base
  // itself, listed before the members below it (the path order puts it
  // there).
  std::vector<Find> base_finds;
  judge(support::WalkEntry{base, 0, support::EntryType::Directory, false}, base_finds);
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
        options.prune = prune;
        support::Walker walker(entry.path, std::move(options));
        while (std::optional<Result<support::WalkEntry>> next = walker.next()) {
          if (next->value().depth > 0) judge(next->value(), finds);  // the entry itself is judged above
        }
        return finds;
      });
  std::vector<stdfs::path> found;
  walked.insert(walked.begin(), std::move(base_finds));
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
  Blocks out = support::pool::parallel_filter_map(found, [&](const stdfs::path& dir) { return member(dir, root, scan); });
  std::stable_sort(out.begin(), out.end(),
                   [](const BuildingBlock& a, const BuildingBlock& b) { return text::byte_less(a.path, b.path); });
  return out;
}

// The members the patterns name: each directory once, where a positive
// pattern first finds it, unless a negated one ("!apps/legacy") matches its
// path.
Result<Blocks> resolve_all(const stdfs::path& root, const std::vector<std::string>& patterns, const ScanConfig& scan) {
  Blocks out;
  std::unordered_set<std::string> seen;
  std::vector<MemberGlob> negated;
  for (const std::string& pattern : patterns) {
    if (pattern.starts_with("!")) {
      negated.emplace_back(pattern_components(relative_member(root, std::string_view(pattern).substr(1))));
      continue;
    }
    Result<Blocks> members = resolve_workspace_member(root, pattern, scan);
    if (!members) return members.take_error();
    for (BuildingBlock& block : *members) {
      if (seen.insert(components_key(stdfs::path(block.path))).second) out.push_back(std::move(block));
    }
  }
  std::erase_if(out, [&](const BuildingBlock& block) {
    return std::any_of(negated.begin(), negated.end(),
                       [&](const MemberGlob& glob) { return MemberGlob::matched(glob.after(block.path)); });
  });
  return out;
}

// Leaves out the members whose path has a default-excluded component or
// matches an ignore entry, as every scan does with the packages it finds. A
// component whose name starts with "." stays when a positive pattern names
// it, level for level, by a component starting with "." (examples/.*/*):
// the package managers take such members, and so does the scan.
void drop_excluded(Blocks& members, const std::vector<std::string>& patterns, const stdfs::path& root,
                   const ScanConfig& scan) {
  std::vector<std::vector<std::string>> named;
  for (const std::string& pattern : patterns) {
    if (pattern.starts_with("!")) continue;
    std::vector<std::string> components = pattern_components(relative_member(root, pattern));
    if (std::find(components.begin(), components.end(), "**") == components.end()) {
      named.push_back(std::move(components));
    }
  }
  auto excluded = [&](const std::vector<std::string_view>& names, const std::vector<std::string>* pattern) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (!contract::should_exclude_directory(names[i])) continue;
      if (pattern == nullptr || !(*pattern)[i].starts_with(".") || !names[i].starts_with(".")) return true;
    }
    return false;
  };
  std::erase_if(members, [&](const BuildingBlock& block) {
    if (contract::matches_ignore_entries(stdfs::path(block.path), scan.ignore_paths)) return true;
    std::vector<std::string_view> names;
    for (const paths::Component& component : paths::components(block.path)) {
      if (const std::optional<std::string_view> name = component.text()) names.push_back(*name);
    }
    if (!excluded(names, nullptr)) return false;
    return std::none_of(named.begin(), named.end(), [&](const std::vector<std::string>& pattern) {
      if (pattern.size() != names.size()) return false;
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (!matches_component_glob(pattern[i], names[i])) return false;
      }
      return !excluded(names, &pattern);
    });
  });
}

// Members sharing one package name stay two packages, each named by its
// folder, with a WARN naming the folders: one name would make them one
// package of the model.
void name_shared_members(Blocks& members) {
  std::map<std::string, std::vector<std::string>, std::less<>> folders;  // by name, "-" read as "_"
  for (const BuildingBlock& block : members) {
    folders[core::normalize_package_name(block.name)].push_back(block.path.empty() ? std::string(".") : block.path);
  }
  bool shared = false;
  for (const auto& [name, held] : folders) {
    if (held.size() < 2) continue;
    shared = true;
    std::vector<std::string> shown;
    for (const std::string& folder : held) shown.push_back(text::escape_controls(folder));
    const auto first = std::find_if(members.begin(), members.end(), [&](const BuildingBlock& block) {
      return core::normalize_package_name(block.name) == name;
    });
    support::log::warn("Workspace members {} share the package name {}; each is named by its folder",
                       text::join(shown, ", "), text::escape_controls(first->name));
  }
  if (!shared) return;
  std::vector<BuildingBlock*> blocks;
  for (BuildingBlock& block : members) blocks.push_back(&block);
  name_alike_by_path(blocks);
}

Result<Blocks> read_members(const stdfs::path& root, const ScanConfig& scan);

}  // namespace

Result<Blocks> read_javascript_workspace(const stdfs::path& root, const ScanConfig& scan) {
  Result<Blocks> members = read_members(root, scan);
  if (members) name_shared_members(*members);
  return members;
}

namespace {

Result<Blocks> read_members(const stdfs::path& root, const ScanConfig& scan) {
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
      Result<Blocks> members = resolve_all(root, *config->packages, scan);
      if (!members) return members.take_error();
      if (!members->empty()) {
        drop_excluded(*members, *config->packages, root, scan);
        return members;
      }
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
  } else {
    drop_excluded(*members, patterns, root, scan);
  }
  return members;
}

}  // namespace

Result<Blocks> resolve_workspace_member(const stdfs::path& root, std::string_view written, const ScanConfig& scan) {
  const RootBoundary boundary(root);
  const std::string relative = relative_member(root, written);
  const std::string_view pattern = relative;
  if (escapes_lexically(pattern)) {
    warn_outside(pattern);
    return Blocks{};
  }
  if (pattern.find('*') != std::string_view::npos) {
    return resolve_wildcard(root, pattern, boundary, scan);
  }
  const stdfs::path dir = root / stdfs::path(pattern);
  if (!scan.listing->exists(dir)) return Blocks{};
  if (boundary.outside(dir)) {
    warn_outside(pattern);
    return Blocks{};
  }
  Blocks out;
  // A member directory without a manifest is no package, which is not an
  // error.
  if (!scan.listing->exists(dir / "package.json") || skip_manifest_outside(dir / "package.json", boundary)) return out;
  if (std::optional<BuildingBlock> package = member(dir, root, scan)) out.push_back(std::move(*package));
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
