#pragma once
// The `validate` and `check-circles` entry points: load and scan, check the
// rules (per group in a grouped workspace), find circular dependencies over
// the whole workspace, and return the results with their markdown.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "analysis/error.h"
#include "analysis/scan.h"
#include "core/language.h"
#include "core/validation/circles.h"
#include "core/validation/violation.h"

namespace quillbarrow::analysis::validation {

struct ValidationReport {
  // Empty, with both counters 0, when there is no configuration file.
  core::validation::violation::ValidationResult validation;
  core::validation::circles::CircleValidationResult circles;
  std::string markdown;
  // A configuration file was found, whatever it holds.
  bool has_config = false;
};

struct CirclesReport {
  core::validation::circles::CircleValidationResult circles;
  std::string markdown;
};

// A grouped workspace checks each group with the `workspaces` section named
// like the group, or with the top level when it has none; otherwise the flat
// rule configuration applies. Circles are searched across groups.
AnalysisResult<ValidationReport> validate(const std::filesystem::path& root, std::optional<core::Language> language,
                                          std::optional<std::vector<std::string>> extra_ignore_paths);

// Reads the configuration file only for its ignore paths.
AnalysisResult<CirclesReport> check_circles(const std::filesystem::path& root, std::optional<core::Language> language,
                                            std::optional<std::vector<std::string>> extra_ignore_paths);

// The rule half of validate (validate-rules checks the same way): empty, with
// both counters 0, without a configuration file.
core::validation::violation::ValidationResult check_rules(const ScanContext& scanned,
                                                          std::optional<core::Language> language);

// The steps after the scan, for a workspace already loaded.
ValidationReport validate_scanned(const ScanContext& scanned, std::optional<core::Language> language);
CirclesReport check_circles_scanned(const ScanContext& scanned);

}  // namespace quillbarrow::analysis::validation
