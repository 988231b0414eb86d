#pragma once
// The first step every analysing entry point shares: read the workspace's
// configuration file, merge the ignore lists and scan; and the choice of the
// rule configuration for a workspace that is not split into groups.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/error.h"
#include "config/types.h"
#include "core/language.h"
#include "core/rules.h"
#include "core/workspace.h"

namespace quillbarrow::analysis::scan {

struct ScanContext {
  core::Workspace workspace;
  // Absent when the workspace directory holds no configuration file.
  std::optional<config::ConfigFile> config;
};

// Loads the configuration of `root` (that directory only), scans `root` with
// the command line's ignore entries followed by the file's, and hands both
// back. `language` absent detects the languages. A configuration file that
// cannot be read or parsed fails before anything is scanned.
// `keep_until_exit`, when set, takes what the scan is done with but need not
// free (see scanner::ScanConfig).
AnalysisResult<ScanContext> load_and_scan(
    const std::filesystem::path& root, std::optional<core::Language> language,
    std::optional<std::vector<std::string>> extra_ignore_paths,
    std::function<void(std::shared_ptr<const void>)> keep_until_exit = nullptr);

// The top level when it declares a layer or a rule; otherwise, with a
// language, that language's `workspaces` section (empty when missing); else
// the empty top level.
core::RuleConfig flat_rule_config(const config::ConfigFile& config, std::optional<core::Language> language);

}  // namespace quillbarrow::analysis::scan

namespace quillbarrow::analysis {
using scan::ScanContext;
}  // namespace quillbarrow::analysis
