#include "analysis/preflight.h"

#include <fmt/core.h>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <tuple>
#include <utility>

#include "analysis/endpoint.h"
#include "core/validation/view.h"
#include "scanner/dart/module_scanner.h"
#include "support/paths.h"
#include "support/text.h"

namespace quillbarrow::analysis::preflight {

namespace validator = core::validation::validator;
namespace circles = core::validation::circles;
namespace view = core::validation::view;
namespace text = support::text;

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

// What the endpoints name, once each: the package segments that name no
// package and their notes; for endpoints of known packages, the notes of
// module paths that name no block but lie near one (no verdict is given
// then), and of those that name a block still to be written.
struct UnknownEndpoints {
  std::vector<std::string> packages;
  std::vector<std::string> notes;
  std::vector<std::string> mistyped;  // the endpoints
  std::vector<std::string> mistyped_notes;
  std::vector<std::string> new_notes;

  // Every note, in the order the answers give them.
  std::vector<std::string> all_notes() const {
    std::vector<std::string> out = notes;
    out.insert(out.end(), mistyped_notes.begin(), mistyped_notes.end());
    out.insert(out.end(), new_notes.begin(), new_notes.end());
    return out;
  }
};
UnknownEndpoints unknown_endpoints(const core::Workspace& workspace, const std::vector<std::string_view>& endpoints) {
  UnknownEndpoints out;
  if (endpoints.empty()) return out;
  const KnownPackages known(workspace);
  std::vector<std::string_view> seen;
  for (std::string_view endpoint : endpoints) {
    const std::string package(KnownPackages::package_segment(endpoint));
    if (std::find(out.packages.begin(), out.packages.end(), package) != out.packages.end()) continue;
    if (std::find(seen.begin(), seen.end(), endpoint) != seen.end()) continue;
    seen.push_back(endpoint);
    if (std::optional<std::string> note = known.note_for(endpoint)) {
      out.packages.push_back(package);
      out.notes.push_back(*std::move(note));
      continue;
    }
    BlockLookup lookup = look_up_block(workspace, endpoint);
    if (lookup.kind == BlockLookup::Kind::Mistyped) {
      out.mistyped.emplace_back(endpoint);
      out.mistyped_notes.push_back(std::move(lookup.note));
    } else if (lookup.kind == BlockLookup::Kind::New) {
      out.new_notes.push_back(std::move(lookup.note));
    }
  }
  return out;
}

// Whether the text names a Go external test file (package x_test), which
// `go test` compiles as a package of its own: its imports close no loop of
// the package it tests. Never read through a link.
bool go_external_test(const std::filesystem::path& root, std::string_view text) {
  if (!text.ends_with("_test.go") || !names_workspace_file(root, text)) return false;
  // Relative to the root, or with the root in front.
  std::filesystem::path file = root / std::filesystem::path(std::string(text));
  std::error_code error;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, error))) {
    file = std::filesystem::path(std::string(text));
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, error))) return false;
  }
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    const std::string_view trimmed = text::trim(line);
    if (!trimmed.starts_with("package ")) continue;
    const std::string_view name = text::trim(trimmed.substr(8));
    return name.substr(0, name.find_first_of(" \t/")).ends_with("_test");
  }
  return false;
}

// Whether the text names a Dart file where a package's test code lies
// (test/, example/, ...), which pub compiles apart from the package: its
// imports close no loop between packages, whatever imports it holds yet.
bool dart_test_file(const core::Workspace& workspace, const std::filesystem::path& root, std::string_view text) {
  if (!text.ends_with(".dart")) return false;
  std::string file = support::paths::to_slash_text(
      support::paths::relative_to(text, root.native()).value_or(text));
  const core::BuildingBlock* holder = nullptr;
  for (const core::BuildingBlock* package : workspace.packages()) {
    if (package->language != core::Language::Dart) continue;
    const bool holds = package->path.empty() || file.starts_with(package->path + "/");
    if (holds && (holder == nullptr || package->path.size() > holder->path.size())) holder = package;
  }
  if (holder == nullptr) return false;
  return scanner::dart::module_scanner::is_test_code(
      std::string_view(file).substr(holder->path.empty() ? 0 : holder->path.size() + 1));
}

// "`{a}` declares `{b}` in {manifest}:{line}" for each step a → b of the
// loop that a manifest declares where no import shows it, at the place the
// scanner read the declaration from.
std::vector<std::string> declared_steps(const core::Workspace& workspace, const std::vector<std::string>& loop) {
  std::vector<std::string> out;
  const std::vector<const core::BuildingBlock*> packages = workspace.packages();
  const auto named = [&](std::string_view name) -> const core::BuildingBlock* {
    for (const core::BuildingBlock* package : packages) {
      if (package->name == name) return package;
    }
    return nullptr;
  };
  for (std::size_t i = 0; i + 1 < loop.size(); ++i) {
    const core::BuildingBlock* from = named(loop[i]);
    const core::BuildingBlock* to = named(loop[i + 1]);
    if (from == nullptr || to == nullptr) continue;
    for (const core::DependencyReference& entry : from->dependencies) {
      if (circles::declared_dependency(workspace, *from, entry) != to) continue;
      const core::SourceLocation& place = entry.declaration->place;
      out.push_back(fmt::format("`{}` declares `{}` in {}:{}", from->name, to->name, place.file, place.line));
      break;
    }
  }
  return out;
}

// The segments of an endpoint with its package segment spelt as the
// package's name, so that `core_lib::x` and `core-lib::x` compare equal.
core::SegmentList node_segments(const core::Workspace& workspace, std::string_view endpoint) {
  core::SegmentList segments = to_segments(endpoint);
  if (segments.empty()) return segments;
  if (const core::BuildingBlock* package = circles::package_named(workspace.packages(), segments.front())) {
    segments.front() = package->name;
  }
  return segments;
}

// The block a node path names, following block names (a Go file's block
// holds its directory's code and has no node of its own, so a node path
// never ends in one).
const core::BuildingBlock* block_at(const core::Workspace& workspace, const core::SegmentList& segments) {
  if (segments.empty()) return nullptr;
  for (const core::BuildingBlock* package : workspace.packages()) {
    if (package->name != segments.front()) continue;
    const core::BuildingBlock* block = package;
    for (std::size_t i = 1; i < segments.size() && block != nullptr; ++i) {
      const auto child = std::find_if(block->children.begin(), block->children.end(),
                                      [&](const core::BuildingBlock& c) {
                                        return c.name == segments[i] && !circles::holds_parent_code(c, *block);
                                      });
      block = child == block->children.end() ? nullptr : &*child;
    }
    return block;
  }
  return nullptr;
}

// Where an import asked about from a block to a block inside it is written:
// the outer block's own code, never the blocks inside it. A Python
// package's own code is its __init__ module, a Go package's its own files
// (the circle search takes a Go block's own files for it already); any
// other block's own code is a file of it not written yet.
std::string own_code_source(const core::Workspace& workspace, const std::string& source) {
  const core::BuildingBlock* block = block_at(workspace, node_segments(workspace, source));
  if (block == nullptr || block->language == core::Language::Go) return source;
  for (const core::BuildingBlock& child : block->children) {
    if (child.name == "__init__" && child.language == core::Language::Python) return source + "::__init__";
  }
  return source + "::<new import>";
}

// The cycle half of both scanning queries over resolved endpoints: the
// verdict of the circle search with the one new import written in the
// source's block (a source file's own block, as written), its markdown, and
// the words the JSON carries as its note. An endpoint that names no package,
// or a module path that names no block but lies near one, gets those words
// instead of a verdict; a module path still to be written is answered as a
// new block, with a note first.
struct CycleAnswer {
  CycleVerdict verdict;
  std::string markdown;
  std::vector<std::string> notes;  // the verdict's own note first
  std::vector<std::string> unknown_packages;
  std::vector<std::string> unknown_blocks;
  std::string opening;  // what the answer says before its verdict
};
AnalysisResult<CycleAnswer> answer_cycle(const core::Workspace& workspace, const std::filesystem::path& root,
                                         std::string_view from_text, std::string_view from, std::string_view to,
                                         const std::string* source_block = nullptr) {
  CycleAnswer answer;
  UnknownEndpoints unknown = unknown_endpoints(workspace, {from, to});
  if (!unknown.packages.empty() || !unknown.mistyped.empty()) {
    answer.unknown_packages = std::move(unknown.packages);
    answer.unknown_blocks = std::move(unknown.mistyped);
    answer.notes = std::move(unknown.notes);
    answer.notes.insert(answer.notes.end(), unknown.mistyped_notes.begin(), unknown.mistyped_notes.end());
    for (const std::string& note : answer.notes) answer.markdown += note + '\n';
    answer.verdict.note = text::join(answer.notes, "\n");
    return answer;
  }
  const core::SegmentList from_segments = node_segments(workspace, from);
  const core::SegmentList to_segments_ = node_segments(workspace, to);
  if (!from_segments.empty() && from_segments == to_segments_) {
    const std::string note = fmt::format("`{}` and `{}` are the same block: an import of a block by itself is no "
                                         "dependency.",
                                         from, to);
    answer.markdown = fmt::format("## Same block: {} → {}\n\n{}\n", from, to, note);
    answer.notes.push_back(note);
    answer.verdict.note = note;
    return answer;
  }
  AnalysisResult<std::string> source =
      source_block != nullptr ? *source_block : resolve_source_endpoint(workspace, root, from_text);
  if (!source) return source.take_error();
  const bool to_inside_from = to_segments_.size() > from_segments.size() &&
                              std::equal(from_segments.begin(), from_segments.end(), to_segments_.begin());
  if (to_inside_from && node_segments(workspace, *source) == from_segments) {
    *source = own_code_source(workspace, *source);
  }
  answer.verdict = circles::would_create_cycle(workspace, *source, to,
                                               go_external_test(root, from_text) ||
                                                   dart_test_file(workspace, root, from_text));
  answer.verdict.note = view::existing_import_note(answer.verdict, from, to);
  answer.markdown = view::render_cycle_verdict_markdown(answer.verdict, from, to);
  const bool between_packages = to_segments(from).size() == 1 && to_segments(to).size() == 1;
  if (answer.verdict.creates_cycle && !answer.verdict.exists && between_packages) {
    std::vector<std::string> loop{std::string(from)};
    loop.insert(loop.end(), answer.verdict.closing_path.begin(), answer.verdict.closing_path.end());
    std::vector<std::string> declared = declared_steps(workspace, loop);
    if (!declared.empty()) {
      const std::string evidence = fmt::format("The build's manifests declare: {}.", text::join(declared, "; "));
      answer.markdown += '\n' + evidence + '\n';
      answer.verdict.note = evidence;
    }
  }
  if (answer.verdict.undeclared) {
    const std::string note =
        fmt::format("`{}`'s build does not declare `{}`; the import compiles only once it does.",
                    from_segments.front(), to_segments_.front());
    append_notes(answer.markdown, {note});
    answer.verdict.note = answer.verdict.note ? *answer.verdict.note + "\n" + note : note;
  }
  if (const std::optional<core::SourceLocation>& at = answer.verdict.test_code_at) {
    const std::string note = fmt::format("`{}` imports `{}` only in test code ({}:{}); in main code this import {}.",
                                         from, to, at->file, at->line,
                                         answer.verdict.creates_cycle ? "would close a loop" : "would close no loop");
    append_notes(answer.markdown, {note});
    answer.verdict.note = answer.verdict.note ? *answer.verdict.note + "\n" + note : note;
  }
  for (const std::string& note : unknown.new_notes) answer.opening += "Note: " + note + "\n\n";
  answer.notes = unknown.new_notes;
  if (answer.verdict.note) answer.notes.push_back(*answer.verdict.note);
  if (!answer.notes.empty()) answer.verdict.note = text::join(answer.notes, "\n");
  return answer;
}

// "`{file}` is compiled by several projects (`A`, `B`); ..." for an endpoint
// naming a file that is a block of several packages.
std::string several_projects_note(std::string_view file, const std::vector<std::string>& blocks,
                                  std::string_view answer) {
  std::vector<std::string> projects;
  for (const std::string& block : blocks) {
    projects.push_back(fmt::format("`{}`", KnownPackages::package_segment(block)));
  }
  return fmt::format("`{}` is compiled by several projects ({}); {}", file, text::join(projects, ", "), answer);
}

// The cycle half for the ends as written: a file several projects compile
// (C# linked or shared files) is asked about as each project's block, and
// the first answer that closes a loop is the answer (else the first one),
// with a note naming the projects. `resolved` becomes the pair answered.
AnalysisResult<CycleAnswer> answer_cycle_for_each(const core::Workspace& workspace,
                                                  const std::filesystem::path& root, std::string_view from_text,
                                                  std::string_view to_text, ResolvedPair& resolved) {
  std::vector<std::string> froms = resolve_file_endpoints(workspace, root, from_text, false);
  std::vector<std::string> sources = resolve_file_endpoints(workspace, root, from_text, true);
  std::vector<std::string> tos = resolve_file_endpoints(workspace, root, to_text, false);
  const bool several_from = froms.size() > 1 && froms.size() == sources.size();
  const bool several_to = tos.size() > 1;
  if (!several_from && !several_to) return answer_cycle(workspace, root, from_text, resolved.from, resolved.to);
  if (!several_from) froms = {resolved.from};
  if (!several_to) tos = {resolved.to};
  std::optional<CycleAnswer> chosen;
  ResolvedPair chosen_pair;
  for (std::size_t i = 0; i < froms.size(); ++i) {
    for (const std::string& to : tos) {
      AnalysisResult<CycleAnswer> answer =
          answer_cycle(workspace, root, from_text, froms[i], to, several_from ? &sources[i] : nullptr);
      if (!answer) return answer.take_error();
      const bool first = !chosen.has_value();
      if (first || (answer->verdict.creates_cycle && !chosen->verdict.creates_cycle)) {
        chosen = std::move(*answer);
        chosen_pair = ResolvedPair{froms[i], to};
      }
    }
  }
  const auto answer_words = [&](std::string_view block) {
    return chosen->verdict.creates_cycle
               ? fmt::format("the import is asked of each, and closes a loop in `{}`.",
                             KnownPackages::package_segment(block))
               : std::string("the import is asked of each, and closes a loop in none.");
  };
  std::vector<std::string> notes;
  if (several_from) notes.push_back(several_projects_note(from_text, froms, answer_words(chosen_pair.from)));
  if (several_to) notes.push_back(several_projects_note(to_text, tos, answer_words(chosen_pair.to)));
  append_notes(chosen->markdown, notes);
  chosen->notes.insert(chosen->notes.end(), notes.begin(), notes.end());
  chosen->verdict.note = text::join(chosen->notes, "\n");
  resolved = std::move(chosen_pair);
  return *std::move(chosen);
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

  AnalysisResult<CycleAnswer> cycle = answer_cycle_for_each(scanned.workspace, root, from, to, *resolved);
  if (!cycle) return cycle.take_error();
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
  check.cycle = std::move(cycle->verdict);
  if (!cycle->notes.empty()) check.note = text::join(cycle->notes, "\n");
  check.unknown_packages = std::move(cycle->unknown_packages);
  check.unknown_blocks = std::move(cycle->unknown_blocks);
  if (!check.unknown_packages.empty() || !check.unknown_blocks.empty()) {
    // No verdict for a name that names nothing: never an allowance.
    check.allowed = false;
    check.markdown = std::move(cycle->markdown);
    return check;
  }

  const DependencyVerdict* verdict = check.rule.verdict();
  check.allowed = (verdict == nullptr || verdict->allowed) && !check.cycle.creates_cycle;
  const std::string_view headline = !check.allowed    ? kDeniedHeadline
                                    : verdict != nullptr ? kAllowedHeadline
                                                         : kAllowedWithoutRulesHeadline;
  const std::string rule_part =
      verdict != nullptr
          ? view::render_dependency_verdict_markdown(*verdict, check.resolved_from, check.resolved_to)
          : fmt::format("{}\n", kNoRulesParagraph);
  check.markdown = fmt::format("{}# {}: {} → {}\n\n{}\n{}", cycle->opening, headline, check.resolved_from,
                               check.resolved_to, rule_part, cycle->markdown);
  return check;
}

AnalysisResult<CycleCheck> would_create_cycle_in(const ScanContext& scanned, const std::filesystem::path& root,
                                                 std::string_view from, std::string_view to) {
  // Resolved like an import: a file path handed on as a node name would
  // match no edge and always be answered "safe".
  AnalysisResult<ResolvedPair> resolved = resolve_pair(scanned.workspace, root, from, to);
  if (!resolved) return resolved.take_error();
  AnalysisResult<CycleAnswer> answer = answer_cycle_for_each(scanned.workspace, root, from, to, *resolved);
  if (!answer) return answer.take_error();
  CycleCheck check;
  check.verdict = std::move(answer->verdict);
  check.markdown = std::move(answer->opening) + answer->markdown;
  check.unknown_packages = std::move(answer->unknown_packages);
  check.unknown_blocks = std::move(answer->unknown_blocks);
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
  explanation.evidence = core::dependency_evidence::collect_dependency_evidence(
      scanned.workspace, from_segments, to_segments_, resolved->from == from, resolved->to == to);
  // A file several projects compile is a block of each: the references of
  // every pair of blocks, in the collection's order.
  std::vector<std::string> several;
  std::vector<std::string> froms = resolve_file_endpoints(scanned.workspace, root, from, false);
  std::vector<std::string> tos = resolve_file_endpoints(scanned.workspace, root, to, false);
  if (froms.size() > 1 || tos.size() > 1) {
    constexpr std::string_view kEach = "the references of each are listed.";
    if (froms.size() > 1) several.push_back(several_projects_note(from, froms, kEach));
    if (tos.size() > 1) several.push_back(several_projects_note(to, tos, kEach));
    if (froms.size() < 2) froms = {resolved->from};
    if (tos.size() < 2) tos = {resolved->to};
    std::vector<core::dependency_evidence::EvidenceReference>& references = explanation.evidence.references;
    for (const std::string& one_from : froms) {
      for (const std::string& one_to : tos) {
        if (one_from == resolved->from && one_to == resolved->to) continue;
        core::dependency_evidence::DependencyEvidence more = core::dependency_evidence::collect_dependency_evidence(
            scanned.workspace, to_segments(one_from), to_segments(one_to));
        references.insert(references.end(), std::make_move_iterator(more.references.begin()),
                          std::make_move_iterator(more.references.end()));
      }
    }
    const auto key = [](const core::dependency_evidence::EvidenceReference& r) {
      return std::make_tuple(r.location.has_value(), r.location ? std::string_view(r.location->file) : "",
                             r.location ? r.location->line : 0, std::string_view(r.item), std::string_view(r.target));
    };
    std::stable_sort(references.begin(), references.end(),
                     [&](const auto& a, const auto& b) { return key(a) < key(b); });
    references.erase(std::unique(references.begin(), references.end()), references.end());
  }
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
  std::vector<std::string> notes = unknown_endpoints(scanned.workspace, unmatched).all_notes();
  notes.insert(notes.end(), several.begin(), several.end());
  append_notes(explanation.markdown, notes);
  if (!notes.empty()) explanation.evidence.note = text::join(notes, "\n");
  return explanation;
}

AnalysisResult<BlockContextReport> block_context_in(const ScanContext& scanned, const std::filesystem::path& root,
                                                    std::optional<core::Language> language, std::string_view node) {
  AnalysisResult<std::string> resolved = resolve_import_endpoint(scanned.workspace, root, node);
  if (!resolved) return resolved.take_error();
  const core::RuleConfig config = rule_config_for_endpoint(scanned.workspace, scanned.config, language, *resolved);
  BlockContextReport report;
  // A package name as typed is the package as a whole; a root file of it
  // (a Go module's) names the code it holds alone.
  report.context = core::block_context::block_context(scanned.workspace, config, *resolved, *resolved == node);
  report.markdown = report.context.to_markdown();
  std::vector<std::string> notes = unknown_endpoints(scanned.workspace, {*resolved}).all_notes();
  // A file several projects compile is a block of each: this is the first's.
  if (const std::vector<std::string> blocks = resolve_file_endpoints(scanned.workspace, root, node, false);
      blocks.size() > 1) {
    notes.push_back(several_projects_note(
        node, blocks, fmt::format("this is `{}`'s block.", KnownPackages::package_segment(blocks.front()))));
  }
  append_notes(report.markdown, notes);
  if (!notes.empty()) report.context.note = text::join(notes, "\n");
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
