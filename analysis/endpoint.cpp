#include "analysis/endpoint.h"

#include <fmt/core.h>

#include <utility>
#include <vector>

#include "analysis/scan.h"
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

// A Go source file stands for its package, the directory block holding it:
// Go imports packages, never files.
bool stands_for_its_directory(const core::BuildingBlock& block) {
  return block.language == core::Language::Go && block.kind == core::BuildingBlockKind::File;
}

bool find_in(const core::BuildingBlock& block, std::string_view root, const std::vector<paths::Component>& target,
             std::vector<std::string>& names, std::string& found) {
  names.push_back(block.name);
  if (names_target(block.path, root, target) || names_target(block.source_file, root, target)) {
    if (stands_for_its_directory(block) && names.size() > 1) names.pop_back();
    found = text::join(names, "::");
    return true;
  }
  for (const core::BuildingBlock& child : block.children) {
    if (find_in(child, root, target, names, found)) return true;
  }
  names.pop_back();
  return false;
}

std::optional<std::string> find_with_components(const core::BuildingBlock& package, std::string_view root,
                                                const std::vector<paths::Component>& target) {
  std::vector<std::string> names;
  std::string found;
  if (find_in(package, root, target, names, found)) return found;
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

}  // namespace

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

AnalysisResult<std::string> resolve_import_endpoint(const core::Workspace& workspace,
                                                    const std::filesystem::path& root, std::string_view text) {
  if (names_a_package(workspace, text)) return std::string(text);
  const std::string root_text = paths::to_text(root);
  const std::vector<paths::Component> target = paths::components(without_root(text, root_text));
  for (const core::BuildingBlock* package : workspace.packages()) {
    if (std::optional<std::string> name = find_with_components(*package, root_text, target)) return *std::move(name);
  }
  if (names_workspace_file(root, text)) {
    return AnalysisError::invalid_endpoint(fmt::format(
        "`{}` is a file of the workspace, but no building block was scanned from it: it is no source file of a "
        "scanned package, or an ignore path leaves it out.",
        text));
  }
  if (text.find('/') == std::string_view::npos) return std::string(text);
  return AnalysisError::invalid_endpoint(fmt::format(
      "`{}` looks like a file path, but no scanned building block has that path. Pass a path relative to the "
      "workspace root, or a `pkg::module` name.",
      text));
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
      if (package->name == first || core::normalize_package_name(package->name) == first) {
        return config->rule_config_for_group(group.name);
      }
    }
  }
  return config->rule_config();
}

}  // namespace quillbarrow::analysis::preflight
