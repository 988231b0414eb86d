/*
 * Loads a workspace root's optional configuration file, builds a scanner::ScanConfig from it and
 * the caller's ignore entries, and runs the scanner factory, returning the scanned workspace
 * together with the configuration. A configuration error returns before anything is scanned, and
 * both kinds of failure become an AnalysisError carrying only the underlying message.
 * flat_rule_config picks the rules for a workspace that is not split into groups.
 */
#include "analysis/scan.h"

#include <utility>

#include "config/read.h"
#include "scanner/contract.h"
#include "scanner/factory/scanner_factory.h"

namespace quillbarrow::analysis::scan {

AnalysisResult<ScanContext> load_and_scan(const std::filesystem::path& root, std::optional<core::Language> language,
                                          std::optional<std::vector<std::string>> extra_ignore_paths,
                                          std::function<void(std::shared_ptr<const void>)> keep_until_exit) {
  // Success holding an empty optional means the root has no configuration file, which is not an
  // error.
  support::Result<std::optional<config::ConfigFile>> loaded = config::read::load_config(root);
  if (!loaded) return AnalysisError::config_load(loaded.take_error().message);
  std::optional<config::ConfigFile> config = std::move(*loaded);

  scanner::ScanConfig scan_config;
  scan_config.package_filter = std::nullopt;
  scan_config.ignore_paths = config::types::merge_ignore_paths(std::move(extra_ignore_paths), config);
  // Test code is scanned and external packages are not, and the caller has no parameter to change
  // either.
  scan_config.include_tests = true;
  scan_config.include_external = false;
  scan_config.keep_until_exit = std::move(keep_until_exit);

  const scanner::factory::ScannerFactory factory;
  // With no language given the factory detects one, and a root with no supported language fails
  // here as a Scan error.
  scanner::ScanResult scanned = language ? factory.scan_workspace_with_language(root, *language, scan_config)
                                         : factory.scan_workspace(root, scan_config);
  if (!scanned) return AnalysisError::scan(scanned.take_error().message);
  return ScanContext{core::Workspace{std::move(*scanned)}, std::move(config)};
}

core::RuleConfig flat_rule_config(const config::ConfigFile& config, std::optional<core::Language> language) {
  core::RuleConfig top = config.rule_config();
  // A top level holding only a layout counts as empty, so with Rust given the `rust` section wins
  // over it.
  if (!top.layers.empty() || !top.rules.empty()) return top;
  if (language) return config.rule_config_for(core::key(*language));
  return top;
}

}  // namespace quillbarrow::analysis::scan
