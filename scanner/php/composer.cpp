#include "scanner/php/composer.h"

#include <nlohmann/json.hpp>

#include "codec/codec.h"
#include "scanner/workspace_reads.h"

namespace quillbarrow::scanner::php::composer {

support::Result<Manifest> read_manifest(const std::filesystem::path& manifest_path, const std::filesystem::path& root) {
  auto text = read_workspace_file(manifest_path, RootBoundary(root));
  if (!text) return text.take_error();
  auto parsed = codec::read_json_value(*text);
  if (!parsed) return parsed.take_error();
  const nlohmann::json& value = *parsed;

  Manifest manifest;
  if (!value.is_object()) return manifest;
  if (auto name = value.find("name"); name != value.end() && name->is_string()) {
    manifest.name = name->get<std::string>();
  }
  auto autoload = value.find("autoload");
  if (autoload == value.end() || !autoload->is_object()) return manifest;
  auto psr4 = autoload->find("psr-4");
  if (psr4 == autoload->end() || !psr4->is_object()) return manifest;
  manifest.has_psr4 = !psr4->empty();
  for (const auto& [key, mapped] : psr4->items()) {
    if (mapped.is_string()) manifest.psr4.emplace_back(key, mapped.get<std::string>());
  }
  return manifest;
}

Psr4Map psr4_map(const Manifest& manifest, const std::filesystem::path& root) {
  Psr4Map map;
  for (const auto& [key, value] : manifest.psr4) {
    std::string_view prefix = key;
    while (prefix.ends_with('\\')) prefix.remove_suffix(1);
    map[std::string(prefix)] = root / value;
  }
  return map;
}

}  // namespace quillbarrow::scanner::php::composer
