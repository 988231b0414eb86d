#pragma once
// The configuration file: one ConfigFile with optional per-workspace
// sections, its text forms, and the rule configuration of each scope.
//
//   support::Result<ConfigFile> config = ConfigFile::from_yaml(text);
//   core::RuleConfig rules = config->rule_config_for("javascript");

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/rules.h"
#include "core/views.h"
#include "support/result.h"

namespace quillbarrow::config {

// One section of `workspaces`. It has no ignore paths and no sections of its
// own: such keys inside a section are unknown keys and are skipped.
struct WorkspaceConfig {
  std::vector<core::Layer> layers;
  std::vector<core::DependencyRule> rules;
  std::optional<core::EditorLayout> layout;
  std::vector<core::SavedView> views;

  friend bool operator==(const WorkspaceConfig&, const WorkspaceConfig&) = default;
};

// Every key is optional; the default value is the empty configuration.
struct ConfigFile {
  std::vector<core::Layer> layers;
  std::vector<core::DependencyRule> rules;
  std::optional<core::EditorLayout> layout;
  std::vector<std::string> ignore_paths;
  std::vector<core::SavedView> views;
  // Sections by name, in name byte order ("Api" < "api" < "web").
  std::map<std::string, WorkspaceConfig> workspaces;

  friend bool operator==(const ConfigFile&, const ConfigFile&) = default;

  // Readers; the error is the codec's message with its path and position.
  static support::Result<ConfigFile> from_yaml(std::string_view text);
  static support::Result<ConfigFile> from_json(std::string_view text);

  // Writers: keys in declared order, empty lists and an absent layout left
  // out; an empty configuration is "{}" ("{}\n" in YAML). They never fail.
  std::string to_yaml() const;
  // Indented by two spaces, no line break at the end.
  std::string write_json_pretty() const;
  // Same keys and omissions; object keys in byte order when dumped.
  nlohmann::json to_json_value() const;

  // The top level's layers, rules and layout.
  core::RuleConfig rule_config() const;
  // The section named exactly `name`, or the empty RuleConfig: the top level
  // is never a fall-back here.
  core::RuleConfig rule_config_for(std::string_view name) const;
  // The rules a group of a multi-root workspace (named by a language key or
  // a nested root's relative path) is checked against: the section named
  // exactly `name` when there is one, else the top level's layers, rules and
  // layout.
  core::RuleConfig rule_config_for_group(std::string_view name) const;
  // The top level followed by every section in name order; the layout stays
  // the top level's and nothing is de-duplicated.
  core::RuleConfig merged_rule_config() const;
};

namespace types {

// The command line's ignore list as given, then each of the file's
// `ignore_paths` not yet in the result; none when the result is empty.
// Entries are compared as bytes, never normalised.
std::optional<std::vector<std::string>> merge_ignore_paths(std::optional<std::vector<std::string>> cli_paths,
                                                           const std::optional<ConfigFile>& config);

}  // namespace types

}  // namespace quillbarrow::config
