#pragma once
// Questions asked before code is written: may this edge exist, where does
// this node belong, may this import be added, would it close a loop, what
// lies behind this dependency, and what is this block's place. Each entry
// point returns its result record with the markdown that renders it, or the
// first error in this order: configuration, scan, from endpoint (or node),
// to endpoint.
//
//   AnalysisResult<ImportCheck> check = preflight::check_import(".", {}, {}, "src/app.ts", "core::db");
//   if (check) std::cout << check->markdown;
//
// check_dependency and placement read the configuration file only; the others
// also scan the workspace. The `_in` forms answer over a workspace already
// scanned. Text forms: analysis/preflight_json.h.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "analysis/error.h"
#include "analysis/scan.h"
#include "core/block_context.h"
#include "core/dependency_evidence.h"
#include "core/language.h"
#include "core/rules.h"
#include "core/validation/circles.h"
#include "core/validation/validator.h"

namespace quillbarrow::analysis::preflight {

using core::block_context::BlockContext;
using core::dependency_evidence::DependencyEvidence;
using core::validation::circles::CycleVerdict;
using core::validation::validator::DependencyVerdict;
using core::validation::validator::Placement;

struct DependencyCheck {
  DependencyVerdict verdict;
  std::string markdown;
};

struct PlacementReport {
  Placement placement;
  std::string markdown;
};

struct CycleCheck {
  CycleVerdict verdict;  // its note carries what the markdown says besides the verdict
  std::string markdown;
  // The endpoints' package segments that name no package of the workspace,
  // and the endpoints whose module path names no block but lies near one
  // (the markdown then says so instead of a verdict); never part of the
  // JSON form.
  std::vector<std::string> unknown_packages;
  std::vector<std::string> unknown_blocks;

  // Whether the answer is no verdict for a name that names nothing.
  bool names_nothing() const { return !unknown_packages.empty() || !unknown_blocks.empty(); }
};

struct DependencyExplanation {
  DependencyEvidence evidence;
  std::string markdown;
};

struct BlockContextReport {
  BlockContext context;
  std::string markdown;
};

// The rule half of an import check.
struct RuleCheckOutcome {
  struct Checked {
    DependencyVerdict verdict;
    friend bool operator==(const Checked&, const Checked&) = default;
  };
  // The configuration that applied had no layer and no rule.
  struct NoRulesConfigured {
    friend bool operator==(const NoRulesConfigured&, const NoRulesConfigured&) = default;
  };

  std::variant<Checked, NoRulesConfigured> value;

  // The verdict when the rules were checked.
  const DependencyVerdict* verdict() const;

  friend bool operator==(const RuleCheckOutcome&, const RuleCheckOutcome&) = default;
};

struct ImportCheck {
  bool allowed = false;  // the rules allow it (or none apply) and it closes no loop
  RuleCheckOutcome rule;
  CycleVerdict cycle;
  std::string resolved_from;  // the texts handed to both checks
  std::string resolved_to;
  std::string markdown;  // never part of the JSON form
  // As in CycleCheck; never part of the JSON form. With one, the answer is
  // no allowance: `allowed` is false and the markdown says only that.
  std::vector<std::string> unknown_packages;
  std::vector<std::string> unknown_blocks;
  // What the answer says besides its verdicts (an existing import, a name
  // that names nothing), one statement a line.
  std::optional<std::string> note{};

  bool names_nothing() const { return !unknown_packages.empty() || !unknown_blocks.empty(); }
};

// "ALLOWED", "ALLOWED (no dependency rules configured; cycle check only)",
// "DENIED — do not add this import".
extern const std::string_view kAllowedHeadline;
extern const std::string_view kAllowedWithoutRulesHeadline;
extern const std::string_view kDeniedHeadline;
// One line, no line break; names quillbarrow.json whatever the file's format.
extern const std::string_view kNoRulesParagraph;

using IgnoreList = std::optional<std::vector<std::string>>;

// ---- Config-only queries -----------------------------------------------------
// They read the configuration file only, unless an endpoint that is no layer
// name is a source file of the workspace: then the workspace is scanned (with
// `language` and `ignores`, as the scanning queries scan it) and the file
// stands for the block scanned from it.

AnalysisResult<DependencyCheck> check_dependency(const std::filesystem::path& root,
                                                 std::optional<core::Language> language, IgnoreList ignores,
                                                 std::string_view from, std::string_view to);
AnalysisResult<PlacementReport> placement(const std::filesystem::path& root, std::optional<core::Language> language,
                                          IgnoreList ignores, std::string_view node);

// A workspace already scanned from `root`, for file endpoints.
struct ScannedFiles {
  const core::Workspace& workspace;
  const std::filesystem::path& root;
};

// The same over a rule configuration already loaded; without `files`, a
// file path is taken as a workspace path.
AnalysisResult<DependencyCheck> check_dependency_with(const core::RuleConfig& config, std::string_view from,
                                                      std::string_view to, const ScannedFiles* files = nullptr);
AnalysisResult<PlacementReport> placement_with(const core::RuleConfig& config, std::string_view node,
                                               const ScannedFiles* files = nullptr);

// ---- Scanning queries --------------------------------------------------------
// would_create_cycle and check_import's cycle half ask the circle search
// itself (circles::would_create_cycle): the new import is written in the
// from endpoint's block (a source file's own block) and names the to
// endpoint. An edge that exists already is answered as existing. An
// endpoint whose package segment names no package of the workspace (and no
// package a reference names) gets no verdict: the answer says so
// (KnownPackages::note_for), in the markdown and in the JSON note. The
// context and the evidence are given all the same, as for code not written
// yet, with that note at the end. A module path of an existing package that
// names no block but lies near one gets block_note_for's note at the end.

AnalysisResult<ImportCheck> check_import(const std::filesystem::path& root, std::optional<core::Language> language,
                                         IgnoreList ignores, std::string_view from, std::string_view to);
// Endpoints are resolved as check_import resolves them: a source-file path
// stands for its block.
AnalysisResult<CycleCheck> would_create_cycle(const std::filesystem::path& root,
                                              std::optional<core::Language> language, IgnoreList ignores,
                                              std::string_view from, std::string_view to);
AnalysisResult<DependencyExplanation> explain_dependency(const std::filesystem::path& root,
                                                         std::optional<core::Language> language,
                                                         IgnoreList ignores, std::string_view from,
                                                         std::string_view to);
AnalysisResult<BlockContextReport> block_context(const std::filesystem::path& root,
                                                 std::optional<core::Language> language, IgnoreList ignores,
                                                 std::string_view node);

// The same over a workspace already loaded and scanned from `root`.
AnalysisResult<ImportCheck> check_import_in(const ScanContext& scanned, const std::filesystem::path& root,
                                            std::optional<core::Language> language, std::string_view from,
                                            std::string_view to);
AnalysisResult<CycleCheck> would_create_cycle_in(const ScanContext& scanned, const std::filesystem::path& root,
                                                 std::string_view from, std::string_view to);
AnalysisResult<DependencyExplanation> explain_dependency_in(const ScanContext& scanned,
                                                            const std::filesystem::path& root,
                                                            std::string_view from, std::string_view to);
AnalysisResult<BlockContextReport> block_context_in(const ScanContext& scanned, const std::filesystem::path& root,
                                                    std::optional<core::Language> language, std::string_view node);

}  // namespace quillbarrow::analysis::preflight
