#include "analysis/preflight.h"

#include <fmt/core.h>

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "analysis/endpoint.h"
#include "core/validation/view.h"

namespace quillbarrow::analysis::preflight {

namespace validator = core::validation::validator;
namespace circles = core::validation::circles;
namespace view = core::validation::view;

const std::string_view kAllowedHeadline = "ALLOWED";
const std::string_view kAllowedWithoutRulesHeadline = "ALLOWED (no dependency rules configured; cycle check only)";
const std::string_view kDeniedHeadline = "DENIED — do not add this import";
const std::string_view kNoRulesParagraph =
    "No dependency rules or layers are configured in `quillbarrow.json`, so rule enforcement is off and only the "
    "structural cycle check ran. Define layers and rules in `quillbarrow.json` to enable enforcement — "
    "`suggest-layers` proposes a ready-made, violation-free layering derived from the actual dependency graph, "
    "and the `architecture` tool shows the current structure.";

namespace {

bool has_rules(const core::RuleConfig& config) { return !config.layers.empty() || !config.rules.empty(); }

// Both ends resolved, from first: the first failure is the one reported.
struct ResolvedPair {
  std::string from;
  std::string to;
};
AnalysisResult<ResolvedPair> resolve_pair(const core::Workspace& workspace, const std::filesystem::path& root,
                                          std::string_view from, std::string_view to) {
  AnalysisResult<std::string> resolved_from = resolve_import_endpoint(workspace, root, from);
  if (!resolved_from) return resolved_from.take_error();
  AnalysisResult<std::string> resolved_to = resolve_import_endpoint(workspace, root, to);
  if (!resolved_to) return resolved_to.take_error();
  return ResolvedPair{std::move(*resolved_from), std::move(*resolved_to)};
}

// The package segments of the endpoints that name no package, once each, and
// their notes.
struct UnknownEndpoints {
  std::vector<std::string> packages;
  std::vector<std::string> notes;
};
UnknownEndpoints unknown_endpoints(const core::Workspace& workspace, const std::vector<std::string_view>& endpoints) {
  UnknownEndpoints out;
  if (endpoints.empty()) return out;
  const KnownPackages known(workspace);
  for (std::string_view endpoint : endpoints) {
    const std::string package(KnownPackages::package_segment(endpoint));
    if (std::find(out.packages.begin(), out.packages.end(), package) != out.packages.end()) continue;
    if (std::optional<std::string> note = known.note_for(endpoint)) {
      out.packages.push_back(package);
      out.notes.push_back(*std::move(note));
    }
  }
  return out;
}

}  // namespace

const DependencyVerdict* RuleCheckOutcome::verdict() const {
  const Checked* checked = std::get_if<Checked>(&value);
  return checked ? &checked->verdict : nullptr;
}

namespace {

// Whether a config-only query needs the scan to answer for `text`: it is no
// layer name but a source file of the workspace.
bool needs_scan(const core::RuleConfig& config, const std::filesystem::path& root, std::string_view text) {
  const bool layer = std::any_of(config.layers.begin(), config.layers.end(),
                                 [&](const core::Layer& l) { return l.name == text; });
  return !layer && names_workspace_file(root, text);
}

// The endpoint of a config-only query: a source file of the workspace (with
// the workspace scanned) stands for the block scanned from it, anything else
// is a layer name or a workspace path.
AnalysisResult<core::SegmentList> resolve_config_endpoint(const core::RuleConfig& config, const ScannedFiles* files,
                                                          std::string_view text) {
  if (files != nullptr && needs_scan(config, files->root, text)) {
    AnalysisResult<std::string> resolved = resolve_import_endpoint(files->workspace, files->root, text);
    if (!resolved) return resolved.take_error();
    return to_segments(*resolved);
  }
  return resolve_endpoint(config.layers, text);
}

// The workspace scanned when one of `texts` is a source file of it.
AnalysisResult<std::optional<ScanContext>> scan_for_files(const core::RuleConfig& config,
                                                         const std::filesystem::path& root,
                                                         std::optional<core::Language> language, IgnoreList ignores,
                                                         std::initializer_list<std::string_view> texts) {
  if (std::none_of(texts.begin(), texts.end(), [&](std::string_view text) { return needs_scan(config, root, text); })) {
    return std::optional<ScanContext>();
  }
  AnalysisResult<ScanContext> scanned = scan::load_and_scan(root, language, std::move(ignores));
  if (!scanned) return scanned.take_error();
  return std::optional<ScanContext>(std::move(*scanned));
}

}  // namespace

AnalysisResult<DependencyCheck> check_dependency_with(const core::RuleConfig& config, std::string_view from,
                                                      std::string_view to, const ScannedFiles* files) {
  AnalysisResult<core::SegmentList> from_segments = resolve_config_endpoint(config, files, from);
  if (!from_segments) return from_segments.take_error();
  AnalysisResult<core::SegmentList> to_segments = resolve_config_endpoint(config, files, to);
  if (!to_segments) return to_segments.take_error();
  DependencyCheck check;
  check.verdict = validator::check_dependency(config, *from_segments, *to_segments);
  // The caller's texts, so a layer name stays a layer name in the answer.
  check.markdown = view::render_dependency_verdict_markdown(check.verdict, from, to);
  if (!has_rules(config)) {
    check.markdown += '\n';
    check.markdown += kNoRulesParagraph;
    check.markdown += '\n';
  }
  return check;
}

AnalysisResult<PlacementReport> placement_with(const core::RuleConfig& config, std::string_view node,
                                               const ScannedFiles* files) {
  AnalysisResult<core::SegmentList> segments = resolve_config_endpoint(config, files, node);
  if (!segments) return segments.take_error();
  PlacementReport report;
  report.placement = validator::resolve_placement(config, *segments);
  report.markdown = view::render_placement_markdown(report.placement, node);
  return report;
}

AnalysisResult<DependencyCheck> check_dependency(const std::filesystem::path& root,
                                                 std::optional<core::Language> language, IgnoreList ignores,
                                                 std::string_view from, std::string_view to) {
  AnalysisResult<core::RuleConfig> config = load_rule_config(root);
  if (!config) return config.take_error();
  AnalysisResult<std::optional<ScanContext>> scanned =
      scan_for_files(*config, root, language, std::move(ignores), {from, to});
  if (!scanned) return scanned.take_error();
  if (!*scanned) return check_dependency_with(*config, from, to);
  const ScannedFiles files{(*scanned)->workspace, root};
  return check_dependency_with(*config, from, to, &files);
}

AnalysisResult<PlacementReport> placement(const std::filesystem::path& root, std::optional<core::Language> language,
                                          IgnoreList ignores, std::string_view node) {
  AnalysisResult<core::RuleConfig> config = load_rule_config(root);
  if (!config) return config.take_error();
  AnalysisResult<std::optional<ScanContext>> scanned =
      scan_for_files(*config, root, language, std::move(ignores), {node});
  if (!scanned) return scanned.take_error();
  if (!*scanned) return placement_with(*config, node);
  const ScannedFiles files{(*scanned)->workspace, root};
  return placement_with(*config, node, &files);
}

AnalysisResult<ImportCheck> check_import_in(const ScanContext& scanned, const std::filesystem::path& root,
                                            std::optional<core::Language> language, std::string_view from,
                                            std::string_view to) {
  AnalysisResult<ResolvedPair> resolved = resolve_pair(scanned.workspace, root, from, to);
  if (!resolved) return resolved.take_error();

  ImportCheck check;
  check.resolved_from = std::move(resolved->from);
  check.resolved_to = std::move(resolved->to);
  // The from end's group decides the rules for both ends.
  const core::RuleConfig config =
      rule_config_for_endpoint(scanned.workspace, scanned.config, language, check.resolved_from);
  if (has_rules(config)) {
    check.rule.value = RuleCheckOutcome::Checked{validator::check_dependency(
        config, to_segments(check.resolved_from), to_segments(check.resolved_to))};
  } else {
    check.rule.value = RuleCheckOutcome::NoRulesConfigured{};
  }
  check.cycle = circles::would_create_cycle(scanned.workspace, check.resolved_from, check.resolved_to);

  const DependencyVerdict* verdict = check.rule.verdict();
  check.allowed = (verdict == nullptr || verdict->allowed) && !check.cycle.creates_cycle;
  const std::string_view headline = !check.allowed    ? kDeniedHeadline
                                    : verdict != nullptr ? kAllowedHeadline
                                                         : kAllowedWithoutRulesHeadline;
  const std::string rule_part =
      verdict != nullptr
          ? view::render_dependency_verdict_markdown(*verdict, check.resolved_from, check.resolved_to)
          : fmt::format("{}\n", kNoRulesParagraph);
  check.markdown = fmt::format(
      "# {}: {} → {}\n\n{}\n{}", headline, check.resolved_from, check.resolved_to, rule_part,
      view::render_cycle_verdict_markdown(check.cycle, check.resolved_from, check.resolved_to));
  UnknownEndpoints unknown = unknown_endpoints(scanned.workspace, {check.resolved_from, check.resolved_to});
  append_notes(check.markdown, unknown.notes);
  check.unknown_packages = std::move(unknown.packages);
  return check;
}

AnalysisResult<CycleCheck> would_create_cycle_in(const ScanContext& scanned, const std::filesystem::path& root,
                                                 std::string_view from, std::string_view to) {
  // Resolved like an import: a file path handed on as a node name would
  // match no edge and always be answered "safe".
  AnalysisResult<ResolvedPair> resolved = resolve_pair(scanned.workspace, root, from, to);
  if (!resolved) return resolved.take_error();
  CycleCheck check;
  check.verdict = circles::would_create_cycle(scanned.workspace, resolved->from, resolved->to);
  check.markdown = view::render_cycle_verdict_markdown(check.verdict, resolved->from, resolved->to);
  UnknownEndpoints unknown = unknown_endpoints(scanned.workspace, {resolved->from, resolved->to});
  append_notes(check.markdown, unknown.notes);
  check.unknown_packages = std::move(unknown.packages);
  return check;
}

AnalysisResult<DependencyExplanation> explain_dependency_in(const ScanContext& scanned,
                                                            const std::filesystem::path& root,
                                                            std::string_view from, std::string_view to) {
  AnalysisResult<ResolvedPair> resolved = resolve_pair(scanned.workspace, root, from, to);
  if (!resolved) return resolved.take_error();
  DependencyExplanation explanation;
  const core::SegmentList from_segments = to_segments(resolved->from);
  const core::SegmentList to_segments_ = to_segments(resolved->to);
  explanation.evidence =
      core::dependency_evidence::collect_dependency_evidence(scanned.workspace, from_segments, to_segments_);
  explanation.markdown = explanation.evidence.to_markdown();
  // An endpoint here may leave out its package segment: one that found
  // references, or is the path of a module below some package, names no
  // package but is no typo.
  std::vector<std::string_view> unmatched;
  if (explanation.evidence.references.empty()) {
    for (const auto& [text, segments] : {std::pair(std::string_view(resolved->from), &from_segments),
                                         std::pair(std::string_view(resolved->to), &to_segments_)}) {
      if (!core::dependency_evidence::matches_a_block(scanned.workspace, *segments)) unmatched.push_back(text);
    }
  }
  append_notes(explanation.markdown, unknown_endpoints(scanned.workspace, unmatched).notes);
  return explanation;
}

AnalysisResult<BlockContextReport> block_context_in(const ScanContext& scanned, const std::filesystem::path& root,
                                                    std::optional<core::Language> language, std::string_view node) {
  AnalysisResult<std::string> resolved = resolve_import_endpoint(scanned.workspace, root, node);
  if (!resolved) return resolved.take_error();
  const core::RuleConfig config = rule_config_for_endpoint(scanned.workspace, scanned.config, language, *resolved);
  BlockContextReport report;
  report.context = core::block_context::block_context(scanned.workspace, config, *resolved);
  report.markdown = report.context.to_markdown();
  append_notes(report.markdown, unknown_endpoints(scanned.workspace, {*resolved}).notes);
  return report;
}

AnalysisResult<ImportCheck> check_import(const std::filesystem::path& root, std::optional<core::Language> language,
                                         IgnoreList ignores, std::string_view from, std::string_view to) {
  AnalysisResult<ScanContext> scanned = scan::load_and_scan(root, language, std::move(ignores));
  if (!scanned) return scanned.take_error();
  return check_import_in(*scanned, root, language, from, to);
}

AnalysisResult<CycleCheck> would_create_cycle(const std::filesystem::path& root,
                                              std::optional<core::Language> language, IgnoreList ignores,
                                              std::string_view from, std::string_view to) {
  AnalysisResult<ScanContext> scanned = scan::load_and_scan(root, language, std::move(ignores));
  if (!scanned) return scanned.take_error();
  return would_create_cycle_in(*scanned, root, from, to);
}

AnalysisResult<DependencyExplanation> explain_dependency(const std::filesystem::path& root,
                                                         std::optional<core::Language> language,
                                                         IgnoreList ignores, std::string_view from,
                                                         std::string_view to) {
  AnalysisResult<ScanContext> scanned = scan::load_and_scan(root, language, std::move(ignores));
  if (!scanned) return scanned.take_error();
  return explain_dependency_in(*scanned, root, from, to);
}

AnalysisResult<BlockContextReport> block_context(const std::filesystem::path& root,
                                                 std::optional<core::Language> language, IgnoreList ignores,
                                                 std::string_view node) {
  AnalysisResult<ScanContext> scanned = scan::load_and_scan(root, language, std::move(ignores));
  if (!scanned) return scanned.take_error();
  return block_context_in(*scanned, root, language, node);
}

}  // namespace quillbarrow::analysis::preflight
