#pragma once
// Where the imports of one source file stand: for each imported name, the
// line and the text of the statement that first imports it, so the
// references made from the names can carry their location.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/workspace.h"

namespace quillbarrow::scanner {

struct ImportSite {
  std::uint64_t line = 0;  // 1-based
  core::StatementText statement;
  friend bool operator==(const ImportSite&, const ImportSite&) = default;
};

using ImportSites = std::map<std::string, ImportSite, std::less<>>;

// The location of `name` in `file` (relative to the scanned root), none
// when no site of it is known.
inline std::optional<core::SourceLocation> site_location(const ImportSites& sites, std::string_view name,
                                                         std::string_view file) {
  const auto found = sites.find(name);
  if (found == sites.end()) return std::nullopt;
  return core::SourceLocation{std::string(file), found->second.line, found->second.statement};
}

}  // namespace quillbarrow::scanner
