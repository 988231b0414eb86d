#pragma once
// The `architecture` and `suggest-layers` entry points: load and scan the
// workspace, choose the rule configuration, and return the summary or the
// layer suggestion together with its markdown. Nothing is printed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "analysis/error.h"
#include "analysis/scan.h"
#include "core/architecture_view.h"
#include "core/language.h"
#include "core/layer_inference.h"

namespace quillbarrow::analysis::architecture {

// Deeper module trees are summarised at this depth.
inline constexpr std::uint8_t kMaxDepth = 4;

struct ArchitectureReport {
  // The whole workspace with the merged rule configuration when it is split
  // into groups.
  core::architecture_view::ArchitectureView view;
  // A grouped workspace shows each group under "# Workspace: {}" with the
  // rules validate checks it against (config::ConfigFile::rule_config_for_group).
  std::string markdown;
};

struct SuggestLayersReport {
  core::layer_inference::LayerSuggestionResult result;
  std::string markdown;
};

AnalysisResult<ArchitectureReport> architecture(const std::filesystem::path& root,
                                                std::optional<core::Language> language,
                                                std::optional<std::vector<std::string>> extra_ignore_paths,
                                                std::uint8_t depth);

// Suggests layers for the top level of the configuration, which validate
// applies to every group without a `workspaces` section of its own: the
// layers validate applies there (the top level's; without groups, those
// scan::flat_rule_config picks) are what the suggestion would replace.
AnalysisResult<SuggestLayersReport> suggest_layers(const std::filesystem::path& root,
                                                   std::optional<core::Language> language,
                                                   std::optional<std::vector<std::string>> extra_ignore_paths);

// The steps after the scan, for a workspace already loaded.
ArchitectureReport architecture_of(const ScanContext& scanned, std::optional<core::Language> language,
                                   std::uint8_t depth);
SuggestLayersReport suggest_layers_of(const ScanContext& scanned, std::optional<core::Language> language);

}  // namespace quillbarrow::analysis::architecture
