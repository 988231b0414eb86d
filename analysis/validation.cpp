/*
 * Implements validate and check-circles on top of the shared scan step. Rules are checked per
 * group when the workspace has groups and on the whole workspace otherwise, while circular
 * dependencies are searched over scanned.workspace as a whole. The *_scanned functions work on a
 * ScanContext that is already loaded, and the path-taking entry points only put load_and_scan in
 * front of them and pass its error on unchanged.
 */
#include "analysis/validation.h"

#include <utility>

#include "core/validation/validator.h"
#include "core/validation/view.h"

namespace quillbarrow::analysis::validation {
namespace {

namespace circles = core::validation::circles;
namespace validator = core::validation::validator;
using core::validation::violation::ValidationResult;

}  // namespace

ValidationResult check_rules(const ScanContext& scanned, std::optional<core::Language> language) {
  // Without a configuration file there are no rules, so the result is empty and both counters stay
  // 0.
  if (!scanned.config) return {};
  const config::ConfigFile& config = *scanned.config;
  const auto groups = scanned.workspace.groups();
  // When groups() returns nothing the workspace is not grouped, so it is checked once with the
  // flat configuration; only this path uses the language.
  if (!groups) return validator::find_rule_violations(scanned.workspace, scan::flat_rule_config(config, language));

  ValidationResult total;
  for (const core::BuildingBlock& group : *groups) {
    // Each group is validated as a workspace made of its own children, so imports that reach
    // another group are not counted for it.
    const core::Workspace group_workspace{group.children};
    // The group's name alone selects its configuration; the language plays no part.
    ValidationResult part = validator::find_rule_violations(group_workspace, config.rule_config_for_group(group.name));
    // Violations are appended group by group in the order groups() lists them, and both counters
    // are summed over all groups.
    total.violations.insert(total.violations.end(), std::make_move_iterator(part.violations.begin()),
                            std::make_move_iterator(part.violations.end()));
    total.dependencies_checked += part.dependencies_checked;
    total.dependencies_allowed += part.dependencies_allowed;
  }
  return total;
}

ValidationReport validate_scanned(const ScanContext& scanned, std::optional<core::Language> language) {
  ValidationReport report;
  report.validation = check_rules(scanned, language);
  // Groups and configuration play no part here, so a cycle that crosses groups is still reported.
  report.circles = circles::find_circular_deps(scanned.workspace);
  report.markdown = core::validation::view::render_validation_markdown(report.validation, report.circles);
  // An empty file still sets has_config, while the validation result stays empty.
  report.has_config = scanned.config.has_value();
  return report;
}

CirclesReport check_circles_scanned(const ScanContext& scanned) {
  CirclesReport report;
  report.circles = circles::find_circular_deps(scanned.workspace);
  report.markdown = core::validation::view::render_circles_markdown(report.circles);
  return report;
}

AnalysisResult<ValidationReport> validate(const std::filesystem::path& root, std::optional<core::Language> language,
                                          std::optional<std::vector<std::string>> extra_ignore_paths) {
  AnalysisResult<ScanContext> scanned = scan::load_and_scan(root, language, std::move(extra_ignore_paths));
  // A load or scan failure is returned as it is, and no check runs.
  if (!scanned) return scanned.take_error();
  return validate_scanned(*scanned, language);
}

AnalysisResult<CirclesReport> check_circles(const std::filesystem::path& root, std::optional<core::Language> language,
                                            std::optional<std::vector<std::string>> extra_ignore_paths) {
  AnalysisResult<ScanContext> scanned = scan::load_and_scan(root, language, std::move(extra_ignore_paths));
  if (!scanned) return scanned.take_error();
  return check_circles_scanned(*scanned);
}

}  // namespace quillbarrow::analysis::validation
