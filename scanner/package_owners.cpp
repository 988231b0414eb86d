#include "scanner/package_owners.h"

namespace quillbarrow::scanner {

void PackageOwners::declare(std::string_view name, std::string_view owner) {
  if (name.empty()) return;
  owners_.try_emplace(std::string(name), std::string(owner));
}

std::optional<std::string_view> PackageOwners::owner_of(std::string_view dotted) const {
  std::string_view candidate = dotted;
  while (!candidate.empty()) {
    if (auto found = owners_.find(candidate); found != owners_.end()) return std::string_view(found->second);
    const std::size_t dot = candidate.rfind('.');
    if (dot == std::string_view::npos) break;
    candidate = candidate.substr(0, dot);
  }
  return std::nullopt;
}

}  // namespace quillbarrow::scanner
