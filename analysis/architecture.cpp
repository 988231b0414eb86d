/*
 * Builds the architecture summary and the layer suggestion for a scanned workspace, with
 * scan::load_and_scan in front for callers that start from a root path. Both choose the rules by
 * whether the workspace is split into groups: an ungrouped one takes scan::flat_rule_config for
 * the language, and a grouped one takes the merged or top-level rules. A grouped summary's
 * markdown is rebuilt group by group, but the report's view still covers the whole workspace.
 */
#include "analysis/architecture.h"

#include <algorithm>
#include <utility>

namespace quillbarrow::analysis::architecture {
namespace {

using core::architecture_view::ArchitectureView;

// A group name that parses as a language is shown by its display name ("rust" becomes "Rust",
// "csharp" becomes "C#"); any other name, such as "apps/web", stays as written.
std::string group_display_name(const std::string& name) {
  const support::Result<core::Language> language = core::language_from_str(name);
  return language ? std::string(core::display_name(*language)) : name;
}

}  // namespace

ArchitectureReport architecture_of(const ScanContext& scanned, std::optional<core::Language> language,
                                   std::uint8_t depth) {
  const config::ConfigFile config = scanned.config.value_or(config::ConfigFile{});
  const core::Workspace& workspace = scanned.workspace;
  const auto groups = workspace.groups();
  // A requested depth above kMaxDepth is lowered to it, so 9 becomes 4.
  depth = std::min(depth, kMaxDepth);

  const core::RuleConfig rules = groups ? config.merged_rule_config() : scan::flat_rule_config(config, language);
  ArchitectureReport report{ArchitectureView::summarize_with_depth(workspace, rules, depth), {}};
  if (!groups) {
    report.markdown = report.view.to_markdown();
    return report;
  }
  report.markdown = "# Architecture\n";
  // Each group gets its own view from a Workspace built only from its children, so an import into
  // another group adds no edge to that group's section, though the whole view above keeps it.
  for (const core::BuildingBlock& group : *groups) {
    report.markdown += "\n# Workspace: " + group_display_name(group.name) + "\n";
    const core::Workspace group_workspace{group.children};
    const ArchitectureView group_view =
        ArchitectureView::summarize_with_depth(group_workspace, config.rule_config_for_group(group.name), depth);
    report.markdown += group_view.config_sections_markdown();
    report.markdown += group_view.package_sections_markdown();
  }
  return report;
}

SuggestLayersReport suggest_layers_of(const ScanContext& scanned, std::optional<core::Language> language) {
  // The layers the suggestion would replace: those validate applies where a
  // suggestion written at the top level would go.
  core::RuleConfig rules;
  if (scanned.config) {
    // A grouped workspace uses rule_config(), the top level alone, rather than the merged rules
    // the summary uses; without a config file the rules stay empty.
    rules = scanned.workspace.groups() ? scanned.config->rule_config()
                                       : scan::flat_rule_config(*scanned.config, language);
  }
  SuggestLayersReport report{core::layer_inference::suggest_layers(scanned.workspace, rules), {}};
  report.markdown = report.result.to_markdown();
  return report;
}

AnalysisResult<ArchitectureReport> architecture(const std::filesystem::path& root,
                                                std::optional<core::Language> language,
                                                std::optional<std::vector<std::string>> extra_ignore_paths,
                                                std::uint8_t depth) {
  AnalysisResult<ScanContext> scanned = scan::load_and_scan(root, language, std::move(extra_ignore_paths));
  // A load or scan failure is returned unchanged.
  if (!scanned) return scanned.take_error();
  return architecture_of(*scanned, language, depth);
}

AnalysisResult<SuggestLayersReport> suggest_layers(const std::filesystem::path& root,
                                                   std::optional<core::Language> language,
                                                   std::optional<std::vector<std::string>> extra_ignore_paths) {
  AnalysisResult<ScanContext> scanned = scan::load_and_scan(root, language, std::move(extra_ignore_paths));
  if (!scanned) return scanned.take_error();
  return suggest_layers_of(*scanned, language);
}

}  // namespace quillbarrow::analysis::architecture
