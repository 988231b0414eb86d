/*
 * The package filter and the exclusion rules every scanner shares. Directory names are tested in
 * any letter case against a fixed list, plus a rule for dot-names. Workspace walks test every
 * component below the root, while package-source walks apply the full list only to the first
 * component and a shorter list deeper down. Both then check the ignore entries, which match as
 * contiguous runs of path components.
 */
#include "scanner/contract.h"

#include <algorithm>
#include <array>
#include <utility>

#include "support/paths.h"
#include "support/text.h"

namespace quillbarrow::scanner {

// Linear search per block; survivors keep their order, and an empty `names` removes every block.
void apply_package_filter(std::vector<core::BuildingBlock>& blocks, std::span<const std::string> names) {
  std::erase_if(blocks, [&](const core::BuildingBlock& block) {
    return std::find(names.begin(), names.end(), block.name) == names.end();
  });
}

namespace contract {
namespace {

// Compared against the lower-cased name, so every entry here is lower-case ASCII.
constexpr std::array<std::string_view, 11> kExcludedNames = {
    "node_modules", "target", "vendor", "build", "dist", "coverage",
    "__pycache__",  "venv",   "obj",    "tmp",   "temp"};

// The text forms of a path's components; those without one are left out, so
// their neighbours count as adjacent.
std::vector<std::string_view> component_texts(std::string_view path) {
  std::vector<std::string_view> texts;
  for (const support::paths::Component& component : support::paths::components(path)) {
    if (auto text = component.text()) texts.push_back(*text);
  }
  return texts;
}

bool contains_run(const std::vector<std::string_view>& haystack, const std::vector<std::string_view>& run) {
  // An entry without components matches nothing, and a run longer than the path cannot occur in
  // it.
  if (run.empty() || run.size() > haystack.size()) return false;
  return std::search(haystack.begin(), haystack.end(), run.begin(), run.end()) != haystack.end();
}

}  // namespace

bool should_exclude_directory(std::string_view name) {
  // Dot-names are excluded before the length check, so a long dot-name is still skipped; "." and
  // ".." are not excluded.
  if (name.starts_with('.') && name != "." && name != "..") return true;
  // A lower-case mapping shrinks a character from three bytes to one at
  // most, so a name longer than three times the longest excluded name
  // ("node_modules") cannot match.
  if (name.empty() || name.size() > 3 * 12) return false;
  // ASCII names fold only A to Z in place; any other name goes through the full lower-casing of
  // support::text.
  const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::string lowered;
  if (ascii) {
    lowered.assign(name);
    for (char& c : lowered) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  } else {
    lowered = support::text::to_lower(name);
  }
  return std::find(kExcludedNames.begin(), kExcludedNames.end(), lowered) != kExcludedNames.end();
}

bool should_exclude_path(const std::filesystem::path& path, const std::filesystem::path& root,
                         const std::optional<std::vector<std::string>>& ignore_entries) {
  const std::string_view whole = path.native();
  // When `root` is not a prefix, relative_to gives nothing and the whole path is tested.
  const std::string_view below = support::paths::relative_to(whole, root.native()).value_or(whole);
  for (const support::paths::Component& component : support::paths::components(below)) {
    // Components with no text form are skipped, not tested.
    if (auto text = component.text(); text && should_exclude_directory(*text)) return true;
  }

  // Ignore entries are matched against the whole path, not only the part below `root`.
  return matches_ignore_entries(path, ignore_entries);
}

bool should_exclude_anywhere(std::string_view name) {
  if (name.starts_with('.') && name != "." && name != "..") return true;
  auto is = [name](std::string_view lower) {
    // Folds only ASCII capitals and compares with a lower-case literal, so "Node_Modules" matches
    // while any non-ASCII variant does not.
    return name.size() == lower.size() && std::equal(name.begin(), name.end(), lower.begin(), [](char a, char b) {
             return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
  };
  return is("node_modules") || is("__pycache__");
}

bool should_exclude_source_path(const std::filesystem::path& path, const std::filesystem::path& package_root,
                                const std::optional<std::vector<std::string>>& ignore_entries) {
  const std::string_view whole = path.native();
  const std::string_view below = support::paths::relative_to(whole, package_root.native()).value_or(whole);
  bool first = true;
  for (const support::paths::Component& component : support::paths::components(below)) {
    // Only Normal components count, so a leading root or "." does not use up the first position.
    if (component.kind != support::paths::ComponentKind::Normal) continue;
    // True for the first named component only; after that `first` stays false.
    const bool at_root = std::exchange(first, false);
    const std::optional<std::string_view> text = component.text();
    if (!text) continue;
    // The first component gets the full list; deeper ones only the short one. For example,
    // "build/x.go" is skipped but "lib/build/x.go" is scanned.
    if (at_root ? should_exclude_directory(*text) : should_exclude_anywhere(*text)) return true;
  }
  return matches_ignore_entries(path, ignore_entries);
}

bool matches_ignore_entries(const std::filesystem::path& path,
                            const std::optional<std::vector<std::string>>& ignore_entries) {
  if (!ignore_entries || ignore_entries->empty()) return false;
  const std::vector<std::string_view> path_texts = component_texts(path.native());
  for (const std::string& entry : *ignore_entries) {
    // Each entry is split into components the same way as the path. For example, "gen/out" matches
    // /repo/gen/out/a.ts but not /repo/gen/x/out/a.ts.
    if (contains_run(path_texts, component_texts(entry))) return true;
  }
  return false;
}

}  // namespace contract
}  // namespace quillbarrow::scanner
