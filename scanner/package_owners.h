#pragma once
// Which workspace module owns an imported package or namespace: each module
// declares the dotted names its source files state, the first module to
// declare a name keeps it, and an import belongs to the module declaring the
// longest of those names that equals it or begins it at a "." boundary.
// Only declared names count, never their prefixes nor a module's own name:
// with core declaring com.acme.model, com.google.common.collect.Lists has no
// owner, and neither has app.cash.turbine when a module is named app.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quillbarrow::scanner {

class PackageOwners {
 public:
  // Records `owner` for `name` unless some module declared it before.
  void declare(std::string_view name, std::string_view owner);

  // The owner of the longest declared name that is `dotted` itself or a
  // prefix of it ending before a "."; none when no declared name is.
  std::optional<std::string_view> owner_of(std::string_view dotted) const;

  bool empty() const { return owners_.empty(); }

 private:
  std::map<std::string, std::string, std::less<>> owners_;
  // The most segments a declared name has: no longer prefix of an import is
  // looked up, so an import of many segments costs no more than that many
  // lookups.
  std::size_t most_segments_ = 0;
};

}  // namespace quillbarrow::scanner
