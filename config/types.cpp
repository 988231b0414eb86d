/*
 * Implements ConfigFile's readers and writers by passing them to the codec templates, and builds
 * the rule configuration of each scope from the top-level fields and the workspaces map.
 * merge_ignore_paths joins the command-line ignore list with the file's list.
 */
#include "config/types.h"

#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "codec/codec.h"
#include "config/types_codec.h"

namespace quillbarrow::config {

support::Result<ConfigFile> ConfigFile::from_yaml(std::string_view text) { return codec::read_yaml<ConfigFile>(text); }

support::Result<ConfigFile> ConfigFile::from_json(std::string_view text) { return codec::read_json<ConfigFile>(text); }

std::string ConfigFile::to_yaml() const { return codec::write_yaml(*this); }

std::string ConfigFile::write_json_pretty() const { return codec::write_json_pretty(*this); }

nlohmann::json ConfigFile::to_json_value() const { return codec::to_json_value(*this); }

core::RuleConfig ConfigFile::rule_config() const { return core::RuleConfig{layers, rules, layout}; }

core::RuleConfig ConfigFile::rule_config_for(std::string_view name) const {
  const auto found = workspaces.find(std::string(name));
  // A missing section gives a default-constructed RuleConfig, never the top level.
  if (found == workspaces.end()) return {};
  const WorkspaceConfig& section = found->second;
  return core::RuleConfig{section.layers, section.rules, section.layout};
}

core::RuleConfig ConfigFile::rule_config_for_group(std::string_view name) const {
  // Only the presence of the key decides: a section that exists but is empty yields empty rules,
  // not the top level's.
  return workspaces.contains(std::string(name)) ? rule_config_for(name) : rule_config();
}

core::RuleConfig ConfigFile::merged_rule_config() const {
  core::RuleConfig merged = rule_config();
  // std::map iterates in name order; the layouts and views of the sections are not used.
  for (const auto& [name, section] : workspaces) {
    merged.layers.insert(merged.layers.end(), section.layers.begin(), section.layers.end());
    merged.rules.insert(merged.rules.end(), section.rules.begin(), section.rules.end());
  }
  return merged;
}

namespace types {

std::optional<std::vector<std::string>> merge_ignore_paths(std::optional<std::vector<std::string>> cli_paths,
                                                           const std::optional<ConfigFile>& config) {
  // The command-line list is taken as given, duplicates included: with cli ["a","a"] and file
  // ["a","b"] the result is ["a","a","b"].
  std::vector<std::string> merged = cli_paths ? std::move(*cli_paths) : std::vector<std::string>{};
  if (config) {
    std::set<std::string, std::less<>> present(merged.begin(), merged.end());
    for (const std::string& path : config->ignore_paths) {
      // insert reports false for a path already present, so the file's own duplicates are dropped
      // as well.
      if (present.insert(path).second) merged.push_back(path);
    }
  }
  // An absent list and an empty list both give none.
  if (merged.empty()) return std::nullopt;
  return merged;
}

}  // namespace types

}  // namespace quillbarrow::config
