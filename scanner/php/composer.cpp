/*
 * Turns a composer.json into the autoload facts the PHP scanner uses. read_manifest reads the file
 * within the workspace root and parses it as one generic JSON value. It takes the top-level name
 * and hands each autoload section to read_autoload, which skips members of the wrong JSON type
 * instead of failing. psr4_map later turns one section's psr-4 list into a prefix-to-directories
 * map rooted at the workspace.
 */
#include "scanner/php/composer.h"

#include <nlohmann/json.hpp>

#include "codec/codec.h"
#include "scanner/workspace_reads.h"

namespace quillbarrow::scanner::php::composer {
namespace {

// A missing key, or one that is not an object, gives an empty Autoload. A malformed section yields
// fewer paths, never an error.
Autoload read_autoload(const nlohmann::json& manifest, const char* key) {
  Autoload out;
  auto section = manifest.find(key);
  if (section == manifest.end() || !section->is_object()) return out;
  if (auto psr4 = section->find("psr-4"); psr4 != section->end() && psr4->is_object()) {
    for (const auto& [prefix, mapped] : psr4->items()) {
      std::vector<std::string> directories;
      if (mapped.is_string()) directories.push_back(mapped.get<std::string>());
      if (mapped.is_array()) {
        for (const nlohmann::json& element : mapped) {
          if (element.is_string()) directories.push_back(element.get<std::string>());
        }
      }
      // A psr-4 member with no string directory, such as a number or a list of non-strings, is
      // dropped entirely, so every kept prefix maps to at least one directory.
      if (!directories.empty()) out.psr4.emplace_back(prefix, std::move(directories));
    }
  }
  // classmap and files share one loop. Each pair names the member and the vector its strings go
  // to.
  for (const auto& [member, into] : {std::pair{"classmap", &out.classmap}, std::pair{"files", &out.files}}) {
    auto listed = section->find(member);
    if (listed == section->end() || !listed->is_array()) continue;
    for (const nlohmann::json& element : *listed) {
      if (element.is_string()) into->push_back(element.get<std::string>());
    }
  }
  return out;
}

}  // namespace

support::Result<Manifest> read_manifest(const std::filesystem::path& manifest_path, const std::filesystem::path& root) {
  auto text = read_workspace_file(manifest_path, RootBoundary(root));
  if (!text) return text.take_error();
  auto parsed = codec::read_json_value(*text);
  if (!parsed) return parsed.take_error();
  const nlohmann::json& value = *parsed;

  Manifest manifest;
  // Valid JSON that is not an object still succeeds, with no name and empty sections.
  if (!value.is_object()) return manifest;
  if (auto name = value.find("name"); name != value.end() && name->is_string()) {
    manifest.name = name->get<std::string>();
  }
  if (auto autoload = value.find("autoload"); autoload != value.end() && autoload->is_object()) {
    auto psr4 = autoload->find("psr-4");
    // Only a non-empty psr-4 object counts here. A classmap list can still raise the flag below,
    // but nothing clears it.
    manifest.has_autoload = psr4 != autoload->end() && psr4->is_object() && !psr4->empty();
  }
  manifest.autoload = read_autoload(value, "autoload");
  manifest.autoload_dev = read_autoload(value, "autoload-dev");
  if (!manifest.autoload.classmap.empty()) manifest.has_autoload = true;
  return manifest;
}

Psr4Map psr4_map(const Autoload& autoload, const std::filesystem::path& root) {
  Psr4Map map;
  for (const auto& [key, values] : autoload.psr4) {
    std::string_view prefix = key;
    while (prefix.ends_with('\\')) prefix.remove_suffix(1);
    std::vector<std::filesystem::path>& directories = map[std::string(prefix)];
    directories.clear();
    for (const std::string& value : values) directories.push_back(root / value);
  }
  return map;
}

}  // namespace quillbarrow::scanner::php::composer
