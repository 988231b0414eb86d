#include "scanner/toml_file.h"

#include <string>

#include "scanner/helpers.h"

namespace quillbarrow::scanner {

support::Result<toml::table> parse_toml(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& error) {
    const toml::source_position begin = error.source().begin;
    return support::fail("TOML parse error at line {}, column {}: {}", begin.line, begin.column,
                         error.description());
  }
}

support::Result<toml::table> read_toml_file(const std::filesystem::path& path, const RootBoundary& boundary) {
  auto text = read_workspace_file(path, boundary);
  if (!text) return text.take_error();
  return parse_toml(*text);
}

}  // namespace quillbarrow::scanner
