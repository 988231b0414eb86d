/*
 * Reads each crate's Cargo.toml in parallel, plus the root manifest for [workspace.dependencies].
 * It then maps each crate with a readable manifest to its library name. From these it builds, per
 * crate, a map from the names its code uses to the package names of the scan. Target-specific
 * dependency tables are read first, then the plain ones, and the crate's own library name goes in
 * last.
 */
#include "scanner/rust/crate_aliases.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "scanner/toml_file.h"
#include "scanner/workspace_reads.h"
#include "support/pool.h"

namespace quillbarrow::scanner::rust::module_scanner {

namespace stdfs = std::filesystem;

std::string library_name(const toml::table& manifest, std::string_view package) {
  // A [lib] name given as a string is used as written, with no "-" replaced.
  if (const std::optional<std::string> name = manifest["lib"]["name"].value<std::string>()) return *name;
  std::string name(package);
  // Package my-crate gives my_crate.
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

namespace {

void add_table(const toml::node* section, CrateAliases& aliases,
               const std::map<std::string, std::string, std::less<>>& libraries,
               const toml::table* workspace_dependencies) {
  // A section that is missing or is not a table (dependencies = 3) adds nothing.
  const toml::table* table = section != nullptr ? section->as_table() : nullptr;
  if (table == nullptr) return;
  for (const auto& [key, entry] : *table) {
    const std::string_view written = key.str();
    std::optional<std::string> package;
    // A plain version string leaves package unset, so the key itself is the package name.
    if (const toml::table* fields = entry.as_table()) {
      package = (*fields)["package"].value<std::string>();
      // workspace = true takes the package from the root table's entry under the same key, but
      // only when the entry names no package of its own.
      if (!package && (*fields)["workspace"].value<bool>().value_or(false) && workspace_dependencies != nullptr) {
        package = (*workspace_dependencies)[written]["package"].value<std::string>();
      }
    }
    const std::string name = package.value_or(std::string(written));
    const auto library = libraries.find(name);
    // Dependencies on packages outside the scan give no alias.
    if (library == libraries.end()) continue;
    std::string code_name(written);
    std::replace(code_name.begin(), code_name.end(), '-', '_');
    // An unrenamed key maps from the library name: my-crate with [lib] name core_lib gives
    // core_lib. A renamed key maps from itself with "-" read as "_": tui = { package = "helix-tui"
    // } gives tui to helix-tui.
    aliases.insert_or_assign(name == written ? library->second : std::move(code_name), name);
  }
}

}  // namespace

CrateAliases manifest_aliases(const toml::table& manifest, std::string_view crate,
                              const std::map<std::string, std::string, std::less<>>& libraries,
                              const toml::table* workspace_dependencies) {
  CrateAliases aliases;
  constexpr std::string_view kSections[] = {"dependencies", "dev-dependencies", "build-dependencies"};
  // Every target table is read whatever its condition.
  if (const toml::table* targets = manifest["target"].as_table()) {
    for (const auto& [condition, target] : *targets) {
      if (const toml::table* sections = target.as_table()) {
        for (const std::string_view section : kSections) {
          add_table(sections->get(section), aliases, libraries, workspace_dependencies);
        }
      }
    }
  }
  // Plain tables come after the target ones, so a key found in both ends with the plain entry's
  // mapping.
  for (const std::string_view section : kSections) {
    add_table(manifest.get(section), aliases, libraries, workspace_dependencies);
  }
  // Last, so the crate's own library name wins over a dependency that gave the same name. It is
  // set only when the crate's manifest was read.
  if (const auto own = libraries.find(crate); own != libraries.end()) aliases.insert_or_assign(own->second, std::string(crate));
  return aliases;
}

std::map<std::string, CrateAliases, std::less<>> crate_aliases(const std::vector<core::BuildingBlock>& crates,
                                                               const stdfs::path& root) {
  const RootBoundary boundary(root);
  // One entry per crate, in crate order, left empty when the manifest cannot be read.
  const std::vector<std::optional<toml::table>> manifests =
      support::pool::parallel_map(crates, [&](const core::BuildingBlock& crate) {
        std::optional<toml::table> manifest;
        if (support::Result<toml::table> read = read_toml_file(stdfs::path(crate.path) / "Cargo.toml", boundary)) {
          manifest = std::move(*read);
        }
        return manifest;
      });
  std::optional<toml::table> root_manifest;
  // Without a readable root manifest, workspace = true entries fall back to their key as package.
  if (support::Result<toml::table> read = read_toml_file(root / "Cargo.toml", boundary)) root_manifest = std::move(*read);
  const toml::table* workspace_dependencies =
      root_manifest ? (*root_manifest)["workspace"]["dependencies"].as_table() : nullptr;

  std::map<std::string, std::string, std::less<>> libraries;
  for (std::size_t i = 0; i < crates.size(); ++i) {
    // For crates of the same name, the first one's library name is kept.
    if (manifests[i]) libraries.try_emplace(crates[i].name, library_name(*manifests[i], crates[i].name));
  }
  std::map<std::string, CrateAliases, std::less<>> aliases;
  for (std::size_t i = 0; i < crates.size(); ++i) {
    // A crate whose manifest cannot be read gets no entry at all.
    if (manifests[i]) {
      aliases.try_emplace(crates[i].name,
                          manifest_aliases(*manifests[i], crates[i].name, libraries, workspace_dependencies));
    }
  }
  return aliases;
}

}  // namespace quillbarrow::scanner::rust::module_scanner
