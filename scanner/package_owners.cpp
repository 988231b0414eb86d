/*
 * Maps each declared dotted name to the first owner that declared it. declare also tracks the most
 * segments any name has. owner_of uses that count to cut an import to that many segments, then
 * drops one trailing segment at a time until a lookup hits.
 */
#include "scanner/package_owners.h"

#include <algorithm>

namespace quillbarrow::scanner {

void PackageOwners::declare(std::string_view name, std::string_view owner) {
  if (name.empty()) return;
  if (owners_.try_emplace(std::string(name), std::string(owner)).second) {
    most_segments_ = std::max(most_segments_, static_cast<std::size_t>(std::count(name.begin(), name.end(), '.')) + 1);
  }
}

std::optional<std::string_view> PackageOwners::owner_of(std::string_view dotted) const {
  if (owners_.empty()) return std::nullopt;
  // The longest prefix worth a lookup: at most as many segments as the
  // longest declared name.
  std::string_view candidate = dotted;
  std::size_t end = 0;
  for (std::size_t segments = 0; segments < most_segments_; ++segments) {
    // With most_segments_ 3, "com.acme.model.User" stops at the third dot, so the first lookup is
    // "com.acme.model".
    end = dotted.find('.', segments == 0 ? 0 : end + 1);
    if (end == std::string_view::npos) break;
  }
  if (end != std::string_view::npos) candidate = dotted.substr(0, end);
  while (!candidate.empty()) {
    if (auto found = owners_.find(candidate); found != owners_.end()) return std::string_view(found->second);
    const std::size_t dot = candidate.rfind('.');
    if (dot == std::string_view::npos) break;
    candidate = candidate.substr(0, dot);
  }
  return std::nullopt;
}

}  // namespace quillbarrow::scanner
