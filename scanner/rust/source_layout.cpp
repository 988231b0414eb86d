/*
 * Answers the layout questions the Rust module scan asks of a crate: which directory holds its
 * sources, which files are scanned, how a relative path maps to a module name or module path,
 * which mod declarations a file makes, where a declared module's file lies, and which files root
 * the crate's targets. Directory and existence checks go through the TreeListing passed in; the
 * manifest is read directly. find_submodule_file and find_path_attribute_file also take already
 * parsed sources as proof that a file exists. The functions keep no state between calls.
 */
#include "scanner/rust/source_layout.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "scanner/rust/source_reading.h"
#include "scanner/toml_file.h"
#include "support/fs.h"
#include "support/paths.h"
#include "support/text.h"

namespace quillbarrow::scanner::rust::module_scanner {

namespace stdfs = std::filesystem;
namespace paths = support::paths;
namespace text = support::text;

std::optional<stdfs::path> find_source_directory(const stdfs::path& crate_directory,
                                                 const support::TreeListing& listing) {
  const support::DirectoryListing listed = listing.list(crate_directory);
  // A missing or unreadable crate directory gives none rather than an error.
  if (!listed->opened) return std::nullopt;
  std::optional<std::string_view> best;
  for (const support::ListedEntry& entry : listed->entries) {
    // Links are skipped even when they point at a directory, so a symlinked src is never chosen.
    if (entry.is_link || !entry.is_directory()) continue;
    const std::string_view name = entry.name;
    if (!text::is_valid_utf8(name) || name.find("src") == std::string_view::npos) continue;
    // An exact src wins at once, whatever order the listing gives its entries in.
    if (name == "src") return crate_directory / name;
    // Otherwise the byte-smallest candidate is kept: of gensrc and src-old, g sorts before s, so
    // gensrc wins.
    if (!best || text::byte_less(name, *best)) best = name;
  }
  if (!best) return std::nullopt;
  return crate_directory / *best;
}

bool should_include_file(const stdfs::path& file, bool include_tests) {
  if (include_tests) return true;
  // A path with no file name, or one that is not valid UTF-8, is treated as empty, so only the
  // directory test below can exclude it.
  std::string_view file_name = paths::file_name(file.native()).value_or(std::string_view());
  if (!text::is_valid_utf8(file_name)) file_name = {};
  const std::string name = text::to_lower(file_name);
  // Compared in lower case: src/TESTS.RS becomes tests.rs and is left out, while tests.rs.bak
  // matches none of the three forms.
  if (name.starts_with("test_") || name.ends_with("_test.rs") || name == "tests.rs") return false;
  const std::string whole = text::to_lower(text::lossy_utf8(file.native()));
  // Both separator styles are checked, so a tests directory anywhere inside the path excludes the
  // file; crate/TESTS/src/a.rs is out.
  return whole.find("/tests/") == std::string::npos && whole.find("\\tests\\") == std::string::npos;
}

namespace {

// Strips .rs, then a trailing /mod, so net/mod.rs becomes net; a bare mod.rs keeps mod because
// there is no slash before it.
std::string_view without_module_file_suffix(std::string_view path) {
  if (path.ends_with(".rs")) path.remove_suffix(3);
  if (path.ends_with("/mod")) path.remove_suffix(4);
  return path;
}

}  // namespace

// Takes the last segment of the stripped path, so a/b/c.rs gives c.
std::string path_to_module_name(std::string_view relative) {
  const std::string path = text::lossy_utf8(relative);
  std::string_view stem = without_module_file_suffix(path);
  const std::size_t slash = stem.rfind('/');
  if (slash != std::string_view::npos) stem.remove_prefix(slash + 1);
  return std::string(stem);
}

std::string path_to_full_module_path(std::string_view relative) {
  const std::string path = text::lossy_utf8(relative);
  // Every slash becomes ::, so net/wire.rs gives net::wire.
  return text::replace_all(without_module_file_suffix(path), "/", "::");
}

// Parses the content with the shared source reader and keeps only the declarations flagged as
// top-level, in source order.
std::vector<std::string> extract_mod_declarations(std::string_view content) {
  const ParsedSource parsed = read_source(content, "Rust source");
  std::vector<std::string> names;
  for (const ModDeclaration& declared : parsed.mod_declarations()) {
    if (declared.top_level()) names.emplace_back(parsed.text(declared.name));
  }
  return names;
}

std::optional<stdfs::path> find_submodule_file(const stdfs::path& declaring_file, std::string_view name,
                                               const stdfs::path& source_directory, const ParsedSources* known,
                                               const support::TreeListing& listing) {
  // Without a directory or a stem there is nothing to search relative to.
  if (!declaring_file.has_parent_path() || !declaring_file.has_stem()) return std::nullopt;
  const stdfs::path parent = declaring_file.parent_path();
  const std::string stem = declaring_file.stem().native();
  if (!text::is_valid_utf8(stem)) return std::nullopt;
  const std::string file_name = declaring_file.filename().native();
  const std::string rs_name = std::string(name) + ".rs";

  // Each candidate is looked at only when those before it are not there.
  // Every candidate lies below the declaring file's directory, so when that
  // lies under the source directory, so do they.
  const bool parent_inside = paths::is_prefix(source_directory.native(), parent.native());
  // A candidate counts when it lies under the source directory and is either in the parsed set or
  // seen by the listing; the parsed set is checked first, so the file system is asked only on a
  // miss.
  auto found = [&](const stdfs::path& candidate) {
    return (parent_inside || paths::is_prefix(source_directory.native(), candidate.native())) &&
           ((known != nullptr && known->contains(candidate)) || listing.exists(candidate));
  };
  // A mod.rs always owns its directory; lib.rs and main.rs own it only directly in the source
  // directory, compared by path components. An owning file skips the stem subdirectory, so
  // src/lib.rs declaring wire finds src/wire.rs while src/net.rs finds src/net/wire.rs.
  const bool owns_directory =
      file_name == "mod.rs" || ((file_name == "lib.rs" || file_name == "main.rs") &&
                                paths::components(parent.native()) == paths::components(source_directory.native()));
  if (!owns_directory) {
    if (stdfs::path candidate = parent / stem / rs_name; found(candidate)) return candidate;
    if (stdfs::path candidate = parent / stem / name / "mod.rs"; found(candidate)) return candidate;
  }
  // Fallbacks beside the declaring file: with net/wire.rs removed, net.rs declaring wire falls
  // through to src/wire.rs.
  if (stdfs::path candidate = parent / rs_name; found(candidate)) return candidate;
  if (stdfs::path candidate = parent / name / "mod.rs"; found(candidate)) return candidate;
  // mod.rs is excluded here, so net/mod.rs never looks inside a net/mod/ directory; an owning
  // lib.rs or main.rs gets its stem directory searched last.
  if (stem != "mod" && listing.is_directory(parent / stem)) {
    if (stdfs::path candidate = parent / stem / rs_name; found(candidate)) return candidate;
  }
  return std::nullopt;
}

TargetRoots read_target_roots(const stdfs::path& crate_directory, const std::optional<stdfs::path>& source_directory,
                              const support::TreeListing& listing) {
  std::optional<toml::table> manifest;
  // A manifest that is missing or fails to parse leaves manifest empty, so the lookups below see
  // an empty table and only the source-directory defaults apply.
  if (support::Result<std::string> text = support::fs::read_text(crate_directory / "Cargo.toml")) {
    if (support::Result<toml::table> parsed = parse_toml(*text)) manifest = std::move(*parsed);
  }
  TargetRoots roots;
  // Normalised once, so the parent comparison in add compares normal forms.
  const std::optional<stdfs::path> source = source_directory ? std::optional(source_directory->lexically_normal())
                                                             : std::nullopt;
  // Whether the file exists and is new among the roots.
  auto add = [&](const stdfs::path& file) {
    const stdfs::path normal = file.lexically_normal();
    // Duplicates are dropped by normal form, so a [[bin]] path of src/main.rs after autobins adds
    // nothing.
    if (std::find(roots.all.begin(), roots.all.end(), normal) != roots.all.end() || !listing.is_file(normal)) {
      return false;
    }
    roots.all.push_back(normal);
    if (!source || normal.parent_path() != *source) roots.elsewhere.push_back(normal);
    return true;
  };
  auto written_path = [&](const toml::node_view<const toml::node>& path) -> std::optional<stdfs::path> {
    const std::optional<std::string> written = path.value<std::string>();
    // A value that is absent, not a string, empty, or holding a NUL is treated as not written.
    if (!written || written->empty() || written->find('\0') != std::string::npos) return std::nullopt;
    return crate_directory / *written;
  };
  const toml::table empty;
  const toml::table& table = manifest ? *manifest : empty;
  // A written [lib] path replaces src/lib.rs entirely; if that file does not exist, the crate has
  // no library root even when src/lib.rs exists.
  if (const std::optional<stdfs::path> library = written_path(table["lib"]["path"])) {
    if (add(*library)) roots.library = library->lexically_normal();
  } else if (source && add(*source / "lib.rs")) {
    roots.library = *source / "lib.rs";
  }
  // autobins is taken as true when it is absent or not a boolean.
  const bool autobins = table["package"]["autobins"].value<bool>().value_or(true);
  if (autobins && source) {
    add(*source / "main.rs");
    const stdfs::path bin = *source / "bin";
    const support::DirectoryListing listed = listing.list(bin);
    if (listed->opened) {
      std::vector<std::string> names;
      for (const support::ListedEntry& entry : listed->entries) names.push_back(entry.name);
      // Sorted, so the bin roots come in name order whatever order the listing returns.
      std::sort(names.begin(), names.end());
      for (const std::string& name : names) {
        if (name.ends_with(".rs")) {
          add(bin / name);
        } else {
          add(bin / name / "main.rs");
        }
      }
    }
  }
  // Each [[bin]] table's path is added after the automatic binaries; a table without a path adds
  // nothing.
  if (const toml::array* bins = table["bin"].as_array()) {
    for (const toml::node& target : *bins) {
      if (const toml::table* bin = target.as_table()) {
        if (const std::optional<stdfs::path> file = written_path(toml::node_view<const toml::node>(bin->get("path")))) {
          add(*file);
        }
      }
    }
  }
  return roots;
}

std::vector<stdfs::path> find_target_roots(const stdfs::path& crate_directory,
                                           const std::optional<stdfs::path>& source_directory,
                                           const support::TreeListing& listing) {
  return read_target_roots(crate_directory, source_directory, listing).elsewhere;
}

std::optional<stdfs::path> find_path_attribute_file(const stdfs::path& declaring_file, std::string_view path,
                                                    const stdfs::path& source_directory, const ParsedSources* known,
                                                    const support::TreeListing& listing) {
  // An empty attribute, or one holding a NUL, gives none.
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  // Resolved against the declaring file's directory and normalised, so ../ segments are folded
  // before the containment check.
  const stdfs::path candidate = (declaring_file.parent_path() / stdfs::path(path)).lexically_normal();
  // A path that climbs out of the source directory is rejected even when the file exists.
  if (!paths::is_prefix(source_directory.lexically_normal().native(), candidate.native())) return std::nullopt;
  if ((known != nullptr && known->contains(candidate)) || listing.exists(candidate)) return candidate;
  return std::nullopt;
}

}  // namespace quillbarrow::scanner::rust::module_scanner
