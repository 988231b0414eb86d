#include "analysis/endpoint.h"

#include <fmt/core.h>

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <utility>
#include <vector>

#include "analysis/scan.h"
#include "core/validation/circles.h"
#include "config/read.h"
#include "support/paths.h"
#include "support/text.h"

namespace quillbarrow::analysis::preflight {

namespace {

namespace paths = support::paths;
namespace text = support::text;

std::string_view without_root(std::string_view path, std::string_view root) {
  std::optional<std::string_view> rest = paths::relative_to(path, root);
  return rest ? *rest : path;
}

bool names_target(std::string_view path, std::string_view root, const std::vector<paths::Component>& target) {
  return !path.empty() && paths::components(without_root(path, root)) == target;
}

// A block holding its parent's code (a Go source file, a Go module's root
// files) stands for the parent's node: Go imports packages, never files.
// With `files_as_written` every block keeps its own name: the path that
// leads to the block itself.
bool find_in(const core::BuildingBlock& block, const core::BuildingBlock* parent, std::string_view root,
             const std::vector<paths::Component>& target, bool files_as_written, std::vector<std::string>& names,
             std::string& found) {
  const bool own_node =
      files_as_written || parent == nullptr || !core::validation::circles::holds_parent_code(block, *parent);
  if (own_node) names.push_back(block.name);
  if (names_target(block.path, root, target) || names_target(block.source_file, root, target)) {
    // A block scanned from the file below one that bears its path (a Rust
    // mod.rs, or foo.rs beside foo/, below the module it declares) is the
    // file's own node: the module's own code, never its folder.
    for (const core::BuildingBlock* at = &block;;) {
      const auto own = std::find_if(at->children.begin(), at->children.end(), [&](const core::BuildingBlock& child) {
        return !core::validation::circles::holds_parent_code(child, *at) &&
               (names_target(child.path, root, target) || names_target(child.source_file, root, target));
      });
      if (own == at->children.end()) break;
      names.push_back(own->name);
      at = &*own;
    }
    found = text::join(names, "::");
    return true;
  }
  for (const core::BuildingBlock& child : block.children) {
    if (find_in(child, &block, root, target, files_as_written, names, found)) return true;
  }
  if (own_node) names.pop_back();
  return false;
}

std::optional<std::string> find_with_components(const core::BuildingBlock& package, std::string_view root,
                                                const std::vector<paths::Component>& target,
                                                bool files_as_written = false) {
  std::vector<std::string> names;
  std::string found;
  if (find_in(package, nullptr, root, target, files_as_written, names, found)) return found;
  return std::nullopt;
}

// Whether the text is a package's name, alone or followed by "::". Scoped
// npm names hold a "/" and must not be taken for file paths. A name only
// counts up to a "::", so @org/a never claims @org/ab::x.
bool names_a_package(const core::Workspace& workspace, std::string_view text) {
  for (const core::BuildingBlock* package : workspace.packages()) {
    const std::string_view name = package->name;
    if (!name.empty() && text.starts_with(name) &&
        (text.size() == name.size() || text.substr(name.size()).starts_with("::"))) {
      return true;
    }
  }
  return false;
}

void collect_referenced_packages(const core::BuildingBlock& block, std::unordered_set<std::string>& out) {
  for (const core::DependencyReference& reference : block.dependencies) {
    out.insert(core::normalize_package_name(reference.package));
  }
  for (const core::BuildingBlock& child : block.children) collect_referenced_packages(child, out);
}

// The form names are compared in for a suggestion: ASCII letters in lower
// case, "-", "_" and "." read as one.
std::string suggestion_key(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    if (c == '-' || c == '.') {
      c = '_';
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return key;
}

// Edit distance over bytes where two neighbours swapped count as one edit
// (`Tabel` is one edit from `Table`), three rows at a time.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> before(b.size() + 1);
  std::vector<std::size_t> above(b.size() + 1);
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) above[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      row[j] = std::min({above[j] + 1, row[j - 1] + 1, above[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        row[j] = std::min(row[j], before[j - 2] + 1);
      }
    }
    std::swap(before, above);
    std::swap(above, row);
  }
  return above[b.size()];
}

// The name among `names` nearest to `name`: compared without case and with
// "-", "_" and "." alike, by edit distance (at most a third of the longer
// name), the first on a tie.
const std::string* nearest_name(std::string_view name, const std::vector<std::string>& names) {
  const std::string key = suggestion_key(name);
  const std::string* nearest = nullptr;
  std::size_t best = 0;
  for (const std::string& candidate_name : names) {
    const std::string candidate = suggestion_key(candidate_name);
    const std::size_t distance = edit_distance(key, candidate);
    if (distance * 3 > std::max(key.size(), candidate.size())) continue;
    if (nearest == nullptr || distance < best) {
      nearest = &candidate_name;
      best = distance;
    }
  }
  return nearest;
}

// A scoped npm name (@scope/name, alone or with a module path): a package
// name, never a file path, even when no package has it.
bool scoped_package_name(std::string_view text) {
  const std::string_view package = text.substr(0, text.find("::"));
  return package.size() > 1 && package.front() == '@' && std::count(package.begin(), package.end(), '/') == 1 &&
         package.back() != '/';
}

bool jvm_package(const core::BuildingBlock& package) {
  return package.language == core::Language::Java || package.language == core::Language::Kotlin;
}

// The artifactId a Maven module's pom gives itself (not its parent's).
// The Java or Kotlin module a build names by another name than the model's:
// a Gradle project path (:a:b) or name, a Maven artifactId or
// groupId:artifactId, as the scanner read them from the build; the
// endpoint with the module's name in place of that one. A name two modules
// answer to names neither.
std::optional<std::string> jvm_module_named(const core::Workspace& workspace, std::string_view text) {
  const std::size_t end = text.find("::");
  const std::string_view name = text::trim(text.substr(0, end));
  const std::string_view rest = end == std::string_view::npos ? std::string_view() : text.substr(end);
  if (name.empty()) return std::nullopt;
  const core::BuildingBlock* found = nullptr;
  for (const core::BuildingBlock* package : workspace.packages()) {
    if (!jvm_package(*package)) continue;
    const bool named = std::find(package->build_names.begin(), package->build_names.end(), name) !=
                           package->build_names.end() ||
                       (name.starts_with(':') && package->path == text::replace_all(name.substr(1), ":", "/"));
    if (!named) continue;
    if (found != nullptr && found != package) return std::nullopt;
    found = package;
  }
  if (found == nullptr) return std::nullopt;
  return found->name + std::string(rest);
}

}  // namespace

KnownPackages::KnownPackages(const core::Workspace& workspace) {
  for (const core::BuildingBlock* package : workspace.packages()) {
    known_.insert(core::normalize_package_name(package->name));
    names_.push_back(package->name);
  }
  for (const core::BuildingBlock& root : workspace.roots) collect_referenced_packages(root, known_);
  std::sort(names_.begin(), names_.end(), text::byte_less);
  names_.erase(std::unique(names_.begin(), names_.end()), names_.end());
}

std::string_view KnownPackages::package_segment(std::string_view endpoint) {
  return text::trim(endpoint.substr(0, endpoint.find("::")));
}

bool KnownPackages::knows(std::string_view package) const {
  return known_.contains(core::normalize_package_name(package));
}

std::optional<std::string> KnownPackages::note_for(std::string_view endpoint) const {
  const std::string_view package = package_segment(endpoint);
  if (knows(package)) return std::nullopt;
  std::string note = fmt::format("`{}` names no package of this workspace", package);
  if (const std::string* nearest = nearest_name(package, names_)) {
    note += fmt::format(" (did you mean `{}`?)", *nearest);
  }
  return note;
}

namespace {

const core::BuildingBlock* package_of(const core::Workspace& workspace, std::string_view name) {
  return core::validation::circles::package_named(workspace.packages(), name);
}

// The nodes of the package as check-circles has them, and every path an
// import of the workspace names inside it (an item a module declares, a
// class): what an endpoint may name.
std::unordered_set<std::string> names_inside(const core::Workspace& workspace, const core::BuildingBlock& package) {
  std::unordered_set<std::string> out{package.name};
  core::validation::circles::for_each_node_block(
      package, [&](std::string_view node, const core::BuildingBlock&) { out.emplace(node); });
  const std::vector<const core::BuildingBlock*> packages = workspace.packages();
  // Whether a package text names this package, once per distinct text.
  std::unordered_map<std::string, bool> names_this;
  for (const auto& [source, target] : core::validation::circles::build_dependency_edges(workspace)) {
    const std::size_t cut = target.find("::");
    if (cut == std::string::npos) continue;
    auto [known, fresh] = names_this.try_emplace(target.substr(0, cut), false);
    if (fresh) known->second = core::validation::circles::package_named(packages, known->first) == &package;
    if (known->second) out.insert(package.name + target.substr(cut));
  }
  return out;
}

}  // namespace

BlockLookup look_up_block(const core::Workspace& workspace, std::string_view endpoint) {
  const core::SegmentList segments = to_segments(endpoint);
  if (segments.size() < 2) return {};
  const core::BuildingBlock* package = package_of(workspace, segments.front());
  if (package == nullptr) return {};
  const std::unordered_set<std::string> names = names_inside(workspace, *package);
  std::string path = package->name;
  for (std::size_t i = 1; i < segments.size(); ++i) path += "::" + segments[i];
  if (names.contains(path)) return {};

  // The deepest existing block above the endpoint, and the name below it that
  // is none of its children's.
  std::string ancestor = package->name;
  std::size_t missing = 1;
  for (std::string at = package->name; missing < segments.size(); ++missing) {
    at += "::" + segments[missing];
    if (!names.contains(at)) break;
    ancestor = at;
  }
  std::vector<std::string> children;
  const std::string prefix = ancestor + "::";
  for (const std::string& name : names) {
    if (name.starts_with(prefix) && name.find("::", prefix.size()) == std::string::npos) {
      children.push_back(name.substr(prefix.size()));
    }
  }
  std::sort(children.begin(), children.end(), text::byte_less);
  BlockLookup lookup;
  lookup.ancestor = ancestor;
  if (const std::string* nearest = nearest_name(segments[missing], children)) {
    lookup.kind = BlockLookup::Kind::Mistyped;
    lookup.note = fmt::format("`{}` names no block of package `{}` (did you mean `{}::{}`?)", endpoint,
                              segments.front(), ancestor, *nearest);
  } else {
    lookup.kind = BlockLookup::Kind::New;
    lookup.note = fmt::format("`{}` names no block of package `{}` yet; answered as a new module of `{}`", endpoint,
                              segments.front(), ancestor);
  }
  return lookup;
}

void append_notes(std::string& markdown, const std::vector<std::string>& notes) {
  if (notes.empty()) return;
  markdown += '\n';
  for (const std::string& note : notes) {
    markdown += "Note: ";
    markdown += note;
    markdown += '\n';
  }
}

core::SegmentList to_segments(std::string_view text) {
  core::SegmentList out;
  for (std::string_view piece : text::split(text, "::")) {
    piece = text::trim(piece);
    if (!piece.empty()) out.emplace_back(piece);
  }
  return out;
}

AnalysisResult<core::RuleConfig> load_rule_config(const std::filesystem::path& root) {
  support::Result<std::optional<config::ConfigFile>> loaded = config::read::load_config(root);
  if (!loaded) return AnalysisError::config_load(loaded.take_error().message);
  if (!loaded->has_value()) return core::RuleConfig{};
  return (*loaded)->merged_rule_config();
}

AnalysisResult<core::SegmentList> resolve_endpoint(const std::vector<core::Layer>& layers, std::string_view text) {
  for (const core::Layer& layer : layers) {
    if (layer.name != text) continue;
    if (layer.workspace_paths.empty() || layer.workspace_paths.front().empty()) {
      return AnalysisError::invalid_endpoint(
          fmt::format("Layer `{}` has no workspace paths, so it cannot be resolved.", text));
    }
    return layer.workspace_paths.front();
  }
  core::SegmentList segments = to_segments(text);
  if (segments.empty()) {
    return AnalysisError::invalid_endpoint(
        fmt::format("`{}` is not a valid workspace path (expected something like `apps::web`).", text));
  }
  return segments;
}

std::optional<std::string> find_block_by_path(const core::BuildingBlock& package, std::string_view root,
                                              std::string_view target_path) {
  return find_with_components(package, root, paths::components(target_path));
}

bool names_workspace_file(const std::filesystem::path& root, std::string_view text) {
  if (text.find("::") != std::string_view::npos) return false;
  const std::string_view rest = without_root(text, paths::to_text(root));
  const std::vector<paths::Component> components = paths::components(rest);
  if (components.empty()) return false;
  for (const paths::Component& component : components) {
    if (component.kind != paths::ComponentKind::Normal) return false;
  }
  std::error_code error;
  return std::filesystem::is_regular_file(root / std::filesystem::path(std::string(rest)), error);
}

namespace {

AnalysisResult<std::string> resolve(const core::Workspace& workspace, const std::filesystem::path& root,
                                    std::string_view text, bool files_as_written) {
  if (names_a_package(workspace, text)) return std::string(text);
  const std::string root_text = paths::to_text(root);
  const std::vector<paths::Component> target = paths::components(without_root(text, root_text));
  for (const core::BuildingBlock* package : workspace.packages()) {
    if (std::optional<std::string> name = find_with_components(*package, root_text, target, files_as_written)) {
      return *std::move(name);
    }
  }
  if (std::optional<std::string> module = jvm_module_named(workspace, text)) return *std::move(module);
  if (names_workspace_file(root, text)) {
    return AnalysisError::invalid_endpoint(fmt::format(
        "`{}` is a file of the workspace, but no building block was scanned from it: it is no source file of a "
        "scanned package, or an ignore path leaves it out.",
        text));
  }
  if (text.find('/') == std::string_view::npos || scoped_package_name(text)) return std::string(text);
  // A package name written with a slash (a mistyped one is answered with the
  // nearest name) before a path that names nothing.
  std::vector<std::string> package_names;
  for (const core::BuildingBlock* package : workspace.packages()) package_names.push_back(package->name);
  std::sort(package_names.begin(), package_names.end(), text::byte_less);
  if (nearest_name(KnownPackages::package_segment(text), package_names) != nullptr) return std::string(text);
  return AnalysisError::invalid_endpoint(fmt::format(
      "`{}` looks like a file path, but no scanned building block has that path. Pass a path relative to the "
      "workspace root, or a `pkg::module` name.",
      text));
}

}  // namespace

AnalysisResult<std::string> resolve_import_endpoint(const core::Workspace& workspace,
                                                    const std::filesystem::path& root, std::string_view text) {
  return resolve(workspace, root, text, false);
}

AnalysisResult<std::string> resolve_source_endpoint(const core::Workspace& workspace,
                                                    const std::filesystem::path& root, std::string_view text) {
  return resolve(workspace, root, text, true);
}

std::vector<std::string> resolve_file_endpoints(const core::Workspace& workspace, const std::filesystem::path& root,
                                                std::string_view text, bool files_as_written) {
  std::vector<std::string> out;
  if (names_a_package(workspace, text)) return out;
  const std::string root_text = paths::to_text(root);
  const std::vector<paths::Component> target = paths::components(without_root(text, root_text));
  for (const core::BuildingBlock* package : workspace.packages()) {
    if (std::optional<std::string> name = find_with_components(*package, root_text, target, files_as_written)) {
      out.push_back(*std::move(name));
    }
  }
  return out;
}

core::RuleConfig rule_config_for_endpoint(const core::Workspace& workspace,
                                          const std::optional<config::ConfigFile>& config,
                                          std::optional<core::Language> language, std::string_view endpoint) {
  if (!config) return {};
  const std::optional<std::span<const core::BuildingBlock>> groups = workspace.groups();
  if (!groups) return scan::flat_rule_config(*config, language);

  const std::string_view first = endpoint.substr(0, endpoint.find("::"));
  for (const core::BuildingBlock& group : *groups) {
    // The package names of the group's own workspace, without copying it.
    std::vector<const core::BuildingBlock*> packages;
    for (const core::BuildingBlock& child : group.children) core::Workspace::collect_packages(child, packages);
    for (const core::BuildingBlock* package : packages) {
      if (core::normalize_package_name(package->name) == core::normalize_package_name(first)) {
        return config->rule_config_for_group(group.name);
      }
    }
  }
  return config->rule_config();
}

}  // namespace quillbarrow::analysis::preflight
