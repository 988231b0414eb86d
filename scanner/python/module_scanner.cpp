#include "scanner/python/module_scanner.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "scanner/block_names.h"
#include "scanner/line_count.h"
#include "scanner/path_rewrite.h"
#include "scanner/python/import_reader.h"
#include "scanner/python/package_finder.h"
#include "scanner/source_tree.h"
#include "scanner/syntax.h"
#include "scanner/toml_file.h"
#include "scanner/workspace_reads.h"
#include "support/charset.h"
#include "support/fs.h"
#include "support/log.h"
#include "support/paths.h"
#include "support/pool.h"
#include "support/text.h"
#include "support/walker.h"

namespace quillbarrow::scanner::python::module_scanner {

using core::BuildingBlock;
using core::BuildingBlockKind;
using core::DependencyReference;
using core::Language;
namespace stdfs = std::filesystem;
namespace paths = support::paths;
namespace text = support::text;
using package_finder::dir_contains_python;
using package_finder::has_python_extension;
using package_finder::is_python_package;
using package_finder::leads_outside;

namespace {

// Test sources left out when tests are not wanted: test_*, *_test.py and
// tests.py, directories included.
bool is_test_name(std::string_view name) {
  return text::is_valid_utf8(name) && (name.starts_with("test_") || name.ends_with("_test.py") || name == "tests.py");
}

std::string_view kind(TSNode node) { return ts_node_type(node); }

// What the import walks look for in a node, by grammar symbol.
enum class Role : std::uint8_t { Other, Import, FromImport, FutureImport, StatementHolder, Call };

// The role of every symbol of the grammar, built once. A statement holder is
// a kind that can hold an import statement somewhere below it; in a tree
// without errors no other kind can, so the static walk need not enter it.
Role role_of(TSNode node) {
  static const std::vector<Role> roles = [] {
    const TSLanguage* language = syntax::language(syntax::Grammar::Python);
    std::vector<Role> out(ts_language_symbol_count(language), Role::Other);
    static constexpr std::array<std::string_view, 16> kHolders = {
        "module",         "block",           "if_statement",  "elif_clause",    "else_clause",
        "for_statement",  "while_statement", "try_statement", "except_clause",  "finally_clause",
        "with_statement", "match_statement", "case_clause",   "class_definition",
        "function_definition", "decorated_definition"};
    for (TSSymbol symbol = 0; symbol < out.size(); ++symbol) {
      const std::string_view name = ts_language_symbol_name(language, symbol);
      if (name == "import_statement") {
        out[symbol] = Role::Import;
      } else if (name == "import_from_statement") {
        out[symbol] = Role::FromImport;
      } else if (name == "future_import_statement") {
        out[symbol] = Role::FutureImport;
      } else if (name == "call") {
        out[symbol] = Role::Call;
      } else if (std::find(kHolders.begin(), kHolders.end(), name) != kHolders.end()) {
        out[symbol] = Role::StatementHolder;
      }
    }
    return out;
  }();
  const TSSymbol symbol = ts_node_symbol(node);
  return symbol < roles.size() ? roles[symbol] : Role::Other;
}

std::string_view field_text(TSNode node, const char* field, std::string_view source) {
  const TSNode child = ts_node_child_by_field_name(node, field, static_cast<uint32_t>(std::strlen(field)));
  return ts_node_is_null(child) ? std::string_view() : syntax::node_text(child, source);
}

// The absolute module a relative import names, from the package and the
// file's directory below the start: one dot is the file's own package, each
// further dot one level up (never above nothing).
std::string resolve_relative_import(std::string_view written, const stdfs::path& file_dir, const stdfs::path& start,
                                    std::string_view package_name) {
  const std::size_t dots = std::min(written.size(), written.find_first_not_of('.'));
  const std::string_view rest = written.substr(dots);
  std::vector<std::string> parts{std::string(package_name)};
  if (const auto below = paths::relative_to(file_dir.native(), start.native())) {
    for (const paths::Component& component : paths::components(*below)) {
      if (component.kind != paths::ComponentKind::Normal) continue;
      const std::string_view piece = component.piece;
      if (piece.empty() || !text::is_valid_utf8(piece) || piece == package_name) continue;
      parts.emplace_back(piece);
    }
  }
  const long long keep = static_cast<long long>(parts.size()) - (static_cast<long long>(dots) - 1);
  if (keep < static_cast<long long>(parts.size())) parts.resize(static_cast<std::size_t>(std::max(0LL, keep)));
  if (!rest.empty()) parts.emplace_back(rest);
  return text::join(parts, ".");
}

// Where a relative import leads below the start directory, as a dotted
// path ("" for the start itself); none when its dots climb above the start.
// The import system resolves it from the file's own package, whatever name
// the package is imported by.
std::optional<std::string> relative_below_start(std::string_view written, const stdfs::path& file_dir,
                                                const stdfs::path& start) {
  const std::size_t dots = std::min(written.size(), written.find_first_not_of('.'));
  const std::string_view rest = written.substr(dots);
  std::vector<std::string> parts;
  const auto below = paths::relative_to(file_dir.native(), start.native());
  if (!below) return std::nullopt;
  for (const paths::Component& component : paths::components(*below)) {
    if (component.kind != paths::ComponentKind::Normal || component.piece.empty()) continue;
    if (!text::is_valid_utf8(component.piece)) return std::nullopt;
    parts.emplace_back(component.piece);
  }
  if (dots == 0 || dots - 1 > parts.size()) return std::nullopt;
  parts.resize(parts.size() - (dots - 1));
  if (!rest.empty()) parts.emplace_back(rest);
  return text::join(parts, ".");
}

// The imports of one from-import, its module as written (leading dots of a
// relative import included) and its (name, alias) pairs.
void add_from_import(std::string_view written, const std::vector<std::pair<std::string, std::string>>& items,
                     TSNode statement, const stdfs::path& file_dir, const stdfs::path& start,
                     std::string_view package_name, std::vector<FoundImport>& imports, NameSet& aliases) {
  const bool relative = written.starts_with('.');
  const std::string module_text =
      relative ? resolve_relative_import(written, file_dir, start, package_name) : std::string(written);
  const std::optional<std::string> within =
      relative ? relative_below_start(written, file_dir, start) : std::nullopt;

  if (module_text == "importlib") {
    for (const auto& [name, alias] : items) {
      if (name == "import_module") aliases.insert(alias);
    }
  }

  std::vector<std::string> imported;
  for (const auto& [name, alias] : items) {
    if (!name.empty()) imported.push_back(name);
  }
  const std::size_t level = relative ? std::min(written.size(), written.find_first_not_of('.')) : 0;
  // "from ... import x" above the top of the package names x alone.
  if (relative && module_text.empty()) {
    for (std::string& name : imported) {
      if (name != "*") imports.push_back(FoundImport{std::move(name), statement, {}, {}, level});
    }
    return;
  }
  imports.push_back(FoundImport{module_text, statement, std::move(imported), within, level});
}

void collect_from_import(TSNode statement, std::string_view source, const stdfs::path& file_dir,
                         const stdfs::path& start, std::string_view package_name, std::vector<FoundImport>& imports,
                         NameSet& aliases) {
  const TSNode module = ts_node_child_by_field_name(statement, "module_name", 11);
  if (ts_node_is_null(module)) return;
  std::string_view written = syntax::node_text(module, source);
  // A module node is relative exactly when it is written with leading dots.
  if (kind(module) != "relative_import") {
    while (written.starts_with('.')) written.remove_prefix(1);
  }

  std::vector<std::pair<std::string, std::string>> items;
  bool after_import = false;
  const uint32_t count = ts_node_child_count(statement);
  for (uint32_t i = 0; i < count; ++i) {
    const TSNode child = ts_node_child(statement, i);
    const std::string_view child_kind = kind(child);
    if (!after_import) {
      after_import = child_kind == "import";
    } else if (child_kind == "dotted_name" || child_kind == "aliased_import" || child_kind == "wildcard_import") {
      if (auto item = imported_item_name_and_alias(child, source)) items.push_back(std::move(*item));
    }
  }
  add_from_import(written, items, statement, file_dir, start, package_name, imports, aliases);
}

// The value of a string literal without placeholders; none for an f-string
// with one.
std::optional<std::string> literal_value(TSNode string, std::string_view source) {
  std::string value;
  const uint32_t count = ts_node_child_count(string);
  for (uint32_t i = 0; i < count; ++i) {
    const TSNode child = ts_node_child(string, i);
    const std::string_view child_kind = kind(child);
    if (child_kind == "interpolation") return std::nullopt;
    if (child_kind == "string_content") value += syntax::node_text(child, source);
  }
  return value;
}

std::optional<std::string> dynamic_import(TSNode call, std::string_view source, const NameSet& aliases) {
  const TSNode function = ts_node_child_by_field_name(call, "function", 8);
  if (ts_node_is_null(function)) return std::nullopt;
  const std::string_view function_kind = kind(function);
  const std::string_view function_text = syntax::node_text(function, source);
  const bool imports_module = (function_kind == "attribute" && function_text == "importlib.import_module") ||
                              (function_kind == "identifier" && aliases.contains(function_text));
  if (!imports_module) return std::nullopt;
  const TSNode arguments = ts_node_child_by_field_name(call, "arguments", 9);
  if (ts_node_is_null(arguments)) return std::nullopt;
  const uint32_t count = ts_node_child_count(arguments);
  for (uint32_t i = 0; i < count; ++i) {
    const TSNode argument = ts_node_child(arguments, i);
    const std::string_view argument_kind = kind(argument);
    if (argument_kind == "(" || argument_kind == ",") continue;
    if (argument_kind != "string") return std::nullopt;
    std::optional<std::string> value = literal_value(argument, source);
    if (!value || value->empty() || value->front() == '.') return std::nullopt;
    return value;
  }
  return std::nullopt;
}

// Only the resolved form of a link is judged, so a link inside the root may
// lead anywhere inside it.
// The names of the packages and modules directly in the root: what an import
// of a top-level name may mean when no package of that name exists.
NameSet root_module_names(const stdfs::path& root, const RootBoundary& boundary, const support::TreeListing& listing) {
  NameSet names;
  auto entries = list_directory(listing, root);
  if (!entries) return names;
  for (const support::WalkEntry& entry : *entries) {
    const std::string name = entry.file_name();
    if (!text::is_valid_utf8(name)) continue;
    if (entry.is_directory() && !leads_outside(entry, boundary) && is_python_package(entry.path, listing)) {
      names.insert(name);
    } else if (has_python_extension(name)) {
      names.insert(std::string(paths::file_stem(name).value_or(name)));
    }
  }
  return names;
}

// The encoding a coding declaration on one line names: a comment holding
// "coding:" or "coding=" followed by the name (# -*- coding: latin-1 -*-).
std::optional<std::string> coding_of(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\f')) ++i;
  if (i == line.size() || line[i] != '#') return std::nullopt;
  for (std::size_t at = line.find("coding", i); at != std::string_view::npos; at = line.find("coding", at + 1)) {
    std::size_t j = at + 6;
    if (j >= line.size() || (line[j] != ':' && line[j] != '=')) continue;
    ++j;
    while (j < line.size() && (line[j] == ' ' || line[j] == '\t')) ++j;
    std::size_t end = j;
    while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '-' ||
                                 line[end] == '_' || line[end] == '.')) {
      ++end;
    }
    if (end > j) return std::string(line.substr(j, end - j));
  }
  return std::nullopt;
}

// The encoding a file declares in its first line, or in its second when
// the first is blank or only a comment, as Python reads it.
std::optional<std::string> declared_encoding(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  const std::size_t first_end = bytes.find('\n');
  const std::string_view first = bytes.substr(0, first_end);
  if (std::optional<std::string> coding = coding_of(first)) return coding;
  const std::string_view blank = text::trim(first);
  if (first_end == std::string_view::npos || !(blank.empty() || blank.starts_with('#'))) return std::nullopt;
  const std::string_view rest = bytes.substr(first_end + 1);
  return coding_of(rest.substr(0, rest.find('\n')));
}

bool is_utf8_encoding(std::string_view name) {
  std::string normal;
  for (char c : name) normal += c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return normal == "utf-8" || normal == "utf8" || normal.starts_with("utf-8-") || normal == "u8";
}

// Whether a stub stands alone: no module of its name beside it.
bool stub_only(const stdfs::path& stub, const support::TreeListing& listing) {
  stdfs::path module = stub;
  module.replace_extension(".py");
  return !listing.exists(module);
}

// The text of a source file as Python decodes it: UTF-8, unless a coding
// declaration in its first two lines names another encoding, which is then
// decoded to UTF-8. A file that cannot be read or decoded is reported to
// ScanConfig::unreadable and gives none.
std::optional<std::string> read_python_source(const stdfs::path& file, const ScanConfig& config) {
  support::Result<std::string> bytes = support::fs::read_source_bytes(file);
  if (bytes) {
    if (std::optional<std::string> encoding = declared_encoding(*bytes); encoding && !is_utf8_encoding(*encoding)) {
      bytes = support::charset::to_utf8(*bytes, *encoding);
    } else if (!text::is_valid_utf8(*bytes)) {
      bytes = support::Error{"stream did not contain valid UTF-8"};
    }
  }
  if (!bytes) {
    config.unreadable->report(file, bytes.error().message);
    return std::nullopt;
  }
  return std::move(bytes).value();
}

// The folders of a build that lists its packages one by one (setuptools):
// a folder's files are shipped when it is one of `packages`; a folder below
// a top-level package is walked when it is one of them or holds one
// (`entered`, which holds the top-level package's folder too).
struct PackageFilter {
  std::set<std::string, std::less<>> packages;
  std::set<std::string, std::less<>> entered;

  // Whether a folder the walk met below a top-level package is left out.
  bool leaves_out_folder(const stdfs::path& folder) const {
    return entered.contains(folder.parent_path().native()) && !entered.contains(folder.native());
  }
  // Whether the files of a folder are left out.
  bool leaves_out_files_of(const stdfs::path& folder) const {
    return entered.contains(folder.native()) && !packages.contains(folder.native());
  }
};

struct TreeContext {
  const stdfs::path& start;
  const ScanConfig& config;
  const ImportContext& imports;
  const stdfs::path& root;
  // The directories of the workspace's packages, which belong to their own
  // package and to no other.
  const std::set<std::string, std::less<>>& package_directories;
  // The directory of the package's manifest, below which the default
  // exclusions are judged (the start when not set).
  const stdfs::path* package_directory = nullptr;
  // The names of the start directory's entries the build ships, where it
  // ships only some of them; none: all.
  const std::set<std::string, std::less<>>* shipped_entries = nullptr;
  // The folders the build lists one by one; none: every folder below a
  // shipped one is shipped.
  const PackageFilter* packages = nullptr;
};

BuildingBlock new_module(std::string name) {
  return BuildingBlock(std::move(name), BuildingBlockKind::Module, Language::Python);
}

// Module blocks named by their own entry, so that a block's path of names
// below its package is the module's import path; in the order of the
// listing, a directory's lines those of its own files.
BuildingBlock build_tree_from(const stdfs::path& dir, const TreeContext& context) {
  SourceTreeScan scan;
  scan.root = context.root;
  scan.config = &context.config;
  scan.directory_block = [&](const stdfs::path& directory) {
    return new_module(module_name(directory));
  };
  scan.skip_listed = [&](const stdfs::path&, const stdfs::path& entry) {
    // Build output stands directly in the package's directory; a package
    // named build below it is source.
    const stdfs::path& package_directory =
        context.package_directory != nullptr ? *context.package_directory : context.start;
    if (context.shipped_entries != nullptr && entry.parent_path() == context.start &&
        !context.shipped_entries->contains(listed_name(entry))) {
      return true;
    }
    return contract::should_exclude_source_path(entry, package_directory, context.config.ignore_paths) ||
           (!context.config.include_tests && is_test_name(listed_name(entry))) ||
           (!context.package_directories.empty() && context.package_directories.contains(entry.native()));
  };
  if (context.packages != nullptr) {
    scan.skip_directory = [&](const stdfs::path& directory) { return context.packages->leaves_out_folder(directory); };
  }
  scan.scan_file = [&](const support::WalkEntry& entry) -> std::optional<BuildingBlock> {
    if (!has_python_extension(entry.path.native())) return std::nullopt;
    if (context.packages != nullptr && context.packages->leaves_out_files_of(entry.path.parent_path())) {
      return std::nullopt;
    }
    // A stub beside its module only describes it: the module is what runs.
    const bool stub = entry.path.native().ends_with(".pyi");
    if (stub && !stub_only(entry.path, *context.config.listing)) return std::nullopt;
    const syntax::SourceTurn turn(entry.path);
    std::optional<std::string> source = read_python_source(entry.path, context.config);
    if (!source) return std::nullopt;
    std::optional<BuildingBlock> block =
        scan_module_file(entry.path, *source, context.start, context.imports, context.config.parse_time_limit);
    // A stub with no module beside it is the module of its name.
    if (block && stub) block->name.resize(block->name.size() - 4);
    return block;
  };
  scan.lines = SourceTreeScan::Lines::FilesOnly;
  return build_source_tree(dir, scan);
}

// A directory the build settings write, below the package's directory:
// lexically normal, the package's directory itself for "." or "".
stdfs::path settings_directory(const stdfs::path& dir, const std::string& written) {
  stdfs::path place = stdfs::path(written).lexically_normal();
  if (!place.has_filename()) place = place.parent_path();
  if (place.empty() || place == ".") return dir;
  return dir / place;
}

// The directory a package's module tree starts in: the package directory
// its build settings name, else the package's directory itself when it
// holds __init__.py, else the first of the source root they name,
// src, lib, the name (with "_" for "-") and the package's directory itself
// that holds Python sources, entering the directory of the package's own
// name below it when that is a package. A directory the settings name that
// holds no Python sources, or lies outside the root, is passed over. None
// when no candidate holds sources.
std::optional<stdfs::path> start_directory(std::string_view package_name, const package_finder::PythonPackage& found,
                                           const RootBoundary& boundary, const support::TreeListing& listing) {
  const stdfs::path& dir = *found.directory;
  const std::string name = text::replace_all(package_name, "-", "_");
  auto holds_sources = [&](const stdfs::path& path) {
    return listing.is_directory(path) && !boundary.outside(path) && dir_contains_python(path, listing);
  };
  if (const auto& named = found.settings.package_directory) {
    if (stdfs::path start = settings_directory(dir, *named); holds_sources(start)) return start;
  }
  // A directory holding __init__.py is a package itself: its lib or src
  // are modules of it, not where its sources start.
  if (!found.settings.source_root && listing.exists(dir / "__init__.py") && holds_sources(dir)) return dir;
  std::vector<stdfs::path> candidates;
  if (const auto& named = found.settings.source_root) candidates.push_back(settings_directory(dir, *named));
  for (const char* candidate : {"src", "lib"}) candidates.push_back(dir / candidate);
  if (!name.empty()) candidates.push_back(dir / name);
  candidates.push_back(dir);
  for (const stdfs::path& candidate : candidates) {
    if (!holds_sources(candidate)) continue;
    if (name.empty()) return candidate;
    stdfs::path start = candidate / name;
    if (boundary.outside(start) || !is_python_package(start, listing)) return candidate;
    return start;
  }
  return std::nullopt;
}

// Where a package whose build says what it ships starts, and which of the
// start directories' entries it ships: one package directory is the start
// itself (its modules named below the import name); several packages, or a
// single-file module, start in the folders holding them (several where the
// build takes them from several), each named by its import name.
struct ShippedStart {
  // The first is the package's start.
  std::vector<stdfs::path> starts;
  // By start: the names of its entries that are shipped; none when the
  // start is the one package itself.
  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> entries;
  // Each import name with the module path it stands for.
  std::vector<std::pair<std::string, std::string>> names;
  // By import name, the start holding it, where there are several.
  std::map<std::string, stdfs::path, std::less<>> start_of;
  // Folders shipped with everything below them, and top-level module files.
  std::set<std::string, std::less<>> whole;
  std::set<std::string, std::less<>> top_files;
  PackageFilter packages;

  bool is_single_package() const { return entries.empty(); }
  const std::set<std::string, std::less<>>* entries_of(const stdfs::path& start) const {
    const auto found = entries.find(start.native());
    return found == entries.end() ? nullptr : &found->second;
  }
  // Whether a Python file below the package's directory is in the wheel.
  bool ships_file(const stdfs::path& file) const {
    const stdfs::path folder = file.parent_path();
    if (packages.entered.contains(folder.native())) return packages.packages.contains(folder.native());
    if (top_files.contains(file.native())) return true;
    for (stdfs::path above = folder; !above.empty(); above = above.parent_path()) {
      if (whole.contains(above.native())) return true;
      if (above == above.parent_path()) break;
    }
    return false;
  }
};

std::optional<ShippedStart> shipped_start(const package_finder::PythonPackage& found, const RootBoundary& boundary) {
  const auto& shipped = found.settings.shipped;
  if (!shipped || shipped->empty()) return std::nullopt;
  const stdfs::path& dir = *found.directory;
  auto place = [&](std::string_view relative, stdfs::path path) {
    for (std::string_view piece : text::split(relative, "/")) {
      if (!piece.empty() && piece != ".") path /= std::string(piece);
    }
    return path;
  };
  ShippedStart out;
  auto add_packages = [&](const build_targets::ShippedModule& module, const stdfs::path& top) {
    if (!module.packages) {
      out.whole.insert(top.native());
      return;
    }
    out.packages.entered.insert(top.native());
    for (const std::string& relative : *module.packages) {
      const stdfs::path folder = place(relative, top);
      out.packages.packages.insert(folder.native());
      for (stdfs::path above = folder; above != top && above.native().size() > top.native().size();
           above = above.parent_path()) {
        out.packages.entered.insert(above.native());
      }
    }
  };
  const build_targets::ShippedModule& first = shipped->front();
  if (shipped->size() == 1 && !first.path.ends_with(".py")) {
    const stdfs::path start = place(first.path, dir);
    if (boundary.outside(start)) return std::nullopt;
    out.starts.push_back(start);
    out.names.emplace_back(first.import_name, "");
    add_packages(first, start);
    return out;
  }
  for (const build_targets::ShippedModule& module : *shipped) {
    const stdfs::path path = place(module.path, dir);
    const stdfs::path start = path.parent_path();
    if (boundary.outside(start) || boundary.outside(path)) continue;
    if (std::find(out.starts.begin(), out.starts.end(), start) == out.starts.end()) out.starts.push_back(start);
    out.entries[start.native()].insert(path.filename().native());
    out.start_of.emplace(module.import_name, start);
    if (module.path.ends_with(".py")) {
      out.top_files.insert(path.native());
      out.names.emplace_back(module.import_name, module_name(path));
    } else {
      add_packages(module, path);
      out.names.emplace_back(module.import_name, path.filename().native());
    }
  }
  if (out.starts.empty()) return std::nullopt;
  // The package's start is the folder of the first top-level name in path
  // order; trees are built from every folder.
  return out;
}

// The module tree of one package from its start directories (the first
// the package's, the others those of further top-level names its build
// ships); the directories of the workspace's other packages are not
// entered. Trees from several starts merge, their top blocks in name order.
BuildingBlock scan_package(BuildingBlock package, const std::optional<stdfs::path>& start, const stdfs::path& root,
                           const ScanConfig& config, const std::set<std::string, std::less<>>& package_directories,
                           const ImportContext& imports, const stdfs::path* package_directory,
                           const ShippedStart* shipped) {
  if (start) {
    const std::vector<stdfs::path> starts = shipped != nullptr ? shipped->starts : std::vector<stdfs::path>{*start};
    for (const stdfs::path& from : starts) {
      const std::set<std::string, std::less<>>* entries = shipped != nullptr ? shipped->entries_of(from) : nullptr;
      const PackageFilter* filter = shipped != nullptr && !shipped->packages.entered.empty() ? &shipped->packages
                                                                                             : nullptr;
      BuildingBlock tree = build_tree_from(
          from, TreeContext{from, config, imports, root, package_directories, package_directory, entries, filter});
      for (BuildingBlock& child : tree.children) package.children.push_back(std::move(child));
    }
    if (starts.size() > 1) {
      std::stable_sort(package.children.begin(), package.children.end(),
                       [](const BuildingBlock& left, const BuildingBlock& right) { return left.name < right.name; });
    }
  }
  std::uint64_t lines = 0;
  for (const BuildingBlock& child : package.children) lines += calculate_module_loc_recursive(child);
  package.loc = lines == 0 ? std::nullopt : std::optional<std::uint64_t>(lines);
  rewrite_paths(package.children, PathRewrite{module_path_under(package.path), {}});
  return package;
}

// The directory of a module, found from a listed directory by its names
// below it ("a/b"): the walk's listings where they reach, else read now.
struct ModuleDirectory {
  const stdfs::path* base = nullptr;
  std::string below;
  const support::ListedDirectory* listed = nullptr;
  std::optional<support::DirectoryListing> read;

  stdfs::path path() const { return below.empty() ? *base : *base / below; }
};

// Whether `name`, imported from the module whose directory is `directory`,
// is a module of it as the model has it: a source file name.py or a
// package directory (with __init__.py or Python sources below), neither
// left out by the exclusions or the ignore list.
bool is_submodule(const ModuleDirectory& directory, std::string_view name, const ScanConfig& config) {
  if (name.empty() || name == "*" || name.find_first_of("./") != std::string_view::npos) return false;
  auto kept = [&](std::string_view entry_name) {
    if (!config.include_tests && is_test_name(entry_name)) return false;
    if (!config.ignore_paths || config.ignore_paths->empty()) return true;
    const stdfs::path parent = directory.path();
    return !contract::should_exclude_path(parent / entry_name, parent, config.ignore_paths);
  };
  std::string file_name(name);
  file_name += ".py";
  if (const support::ListedEntry* file = directory.listed->find(file_name); file != nullptr && file->is_file()) {
    return kept(file_name);
  }
  // A stub with no module beside it stands for the module.
  file_name += 'i';
  if (const support::ListedEntry* stub = directory.listed->find(file_name); stub != nullptr && stub->is_file()) {
    return kept(file_name);
  }
  const support::ListedEntry* package = directory.listed->find(name);
  if (package == nullptr || !package->is_directory() || contract::should_exclude_directory(name) || !kept(name)) {
    return false;
  }
  if (const support::ListedDirectory* below = package->directory(); below != nullptr && below->find("__init__.py")) {
    return true;
  }
  return dir_contains_python(directory.path() / name, *config.listing);
}

// The directory of the module an import names, where the model has the
// module: below the start directory of the package it is classified into
// (the folder of its top-level name, for a package whose build ships
// names from several), or, for a module at the workspace root taken as
// part of the importing package, below the root. None for a module outside
// the workspace's packages, for a standard-library name, or one that is no
// directory. A module path naming no file or folder of the package (a name
// bound at run time, six.moves.x) is cut back to the deepest module that
// exists, and `cut` says so: what it imports are attributes of that one.
std::optional<ModuleDirectory> module_directory(std::string_view import, DependencyReference& reference,
                                                const ImportContext& context, bool within_package, bool& cut) {
  cut = false;
  const ModuleLookup& modules = *context.modules;
  const auto start = modules.starts.find(reference.package);
  if (start == modules.starts.end()) return std::nullopt;
  const std::string_view first = import.substr(0, import.find('.'));
  // The standard library's names are taken before any of the workspace
  // (the interpreter has loaded many of them at startup).
  if (!within_package && is_stdlib_module(text::trim(first))) return std::nullopt;
  const std::string_view module_path = reference.module_path ? std::string_view(*reference.module_path) : "";
  // A module at the root taken as part of the importing package keeps the
  // whole import as its module path.
  const bool shipped = context.shipped != nullptr && context.shipped->contains(first);
  const bool at_root = !within_package && !shipped && first != reference.package &&
                       text::replace_all(import, ".", "::") == module_path;
  const ModuleLookup::Place* base = at_root ? &modules.root : &start->second;
  if (!at_root && modules.folders != nullptr) {
    if (const auto package = modules.folders->find(reference.package); package != modules.folders->end()) {
      const std::string_view top = module_path.substr(0, module_path.find("::"));
      if (const auto folder = package->second.find(top); folder != package->second.end()) base = &folder->second;
    }
  }
  ModuleDirectory found;
  found.base = &base->path;
  found.listed = base->listed;
  // How much of the module path names folders and files that are there.
  std::size_t kept_end = 0;
  bool file = false;
  auto listed_here = [&] {
    if (found.listed == nullptr) {
      found.below = text::replace_all(module_path.substr(0, kept_end), "::", "/");
      found.read.emplace(modules.config.listing->list(found.path()));
      found.listed = &**found.read;
    }
    return found.listed->opened;
  };
  for (std::string_view name : text::split(module_path, "::")) {
    if (name.empty()) continue;
    if (!listed_here()) return std::nullopt;
    const std::size_t end = static_cast<std::size_t>(name.data() - module_path.data()) + name.size();
    const support::ListedEntry* entry = found.listed->find(name);
    if (entry != nullptr && entry->is_directory()) {
      kept_end = end;
      found.listed = entry->directory();
      found.read.reset();
      continue;
    }
    std::string source_name(name);
    source_name += ".py";
    const support::ListedEntry* source = found.listed->find(source_name);
    if (source == nullptr || !source->is_file()) source = found.listed->find(source_name + "i");
    if (source != nullptr && source->is_file()) {
      kept_end = end;
      file = true;
    }
    break;
  }
  found.below = text::replace_all(module_path.substr(0, kept_end), "::", "/");
  if (kept_end != module_path.size()) {
    cut = true;
    // The kept part is copied before the text it lies in is replaced.
    std::optional<std::string> kept;
    if (kept_end != 0) kept.emplace(module_path.substr(0, kept_end));
    reference.module_path = std::move(kept);
  }
  if (file) return std::nullopt;
  if (!listed_here()) return std::nullopt;
  return found;
}

// An import of a package runs the package's __init__.py: the reference
// lands on that module, "__init__" after the package's module path, when
// the package's directory holds one.
DependencyReference bound_to_init(DependencyReference reference, const std::optional<ModuleDirectory>& directory) {
  if (!directory) return reference;
  const support::ListedEntry* init = directory->listed->find("__init__.py");
  if (init == nullptr || !init->is_file()) return reference;
  reference.module_path = reference.module_path ? *reference.module_path + "::__init__" : std::string("__init__");
  return reference;
}

// Says in one INFO line how many Python files below the directories of the
// packages whose builds say what they ship lie outside what they ship, and
// where, grouped by the first folder below the package (or the file itself).
void report_left_out(const std::vector<Found<package_finder::PythonPackage>>& packages,
                     const std::vector<std::optional<ShippedStart>>& shipped_starts,
                     const std::set<std::string, std::less<>>& package_directories, const stdfs::path& root,
                     const ScanConfig& config) {
  std::map<std::string, std::size_t, std::less<>> places;
  std::size_t total = 0;
  const RootBoundary boundary(root);
  for (std::size_t i = 0; i < packages.size(); ++i) {
    const Found<package_finder::PythonPackage>& package = packages[i];
    if (!package.facts.directory || !package.facts.settings.shipped || !shipped_starts[i]) continue;
    const stdfs::path& dir = *package.facts.directory;
    const ShippedStart& shipped_start = *shipped_starts[i];
    auto shipped = [&](const stdfs::path& path) { return shipped_start.ships_file(path); };
    support::WalkOptions options;
    options.listing = config.listing.get();
    options.prune = [&](const support::WalkEntry& entry) {
      if (entry.is_link && boundary.outside(entry.path)) return true;
      if (contract::should_exclude_source_path(entry.path, dir, config.ignore_paths)) return true;
      if (!entry.is_directory()) return false;
      return shipped_start.whole.contains(entry.path.native()) || package_directories.contains(entry.path.native()) ||
             contract::should_exclude_directory(entry.file_name());
    };
    for (support::Walker walker(dir, std::move(options)); auto next = walker.next();) {
      if (!next->ok()) continue;
      const support::WalkEntry& entry = next->value();
      if (entry.is_directory() || !has_python_extension(entry.path.native()) || shipped(entry.path)) continue;
      const std::optional<std::string_view> below = paths::relative_to(entry.path.native(), dir.native());
      if (!below) continue;
      const std::size_t slash = below->find('/');
      const std::string first(slash == std::string_view::npos ? *below : below->substr(0, slash + 1));
      const std::optional<std::string_view> package_place = paths::relative_to(dir.native(), root.native());
      const std::string place =
          package_place && !package_place->empty() ? std::string(*package_place) + "/" + first : first;
      ++places[text::lossy_utf8(place)];
      ++total;
    }
  }
  if (total == 0) return;
  std::vector<std::pair<std::string, std::size_t>> ranked(places.begin(), places.end());
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& left, const auto& right) { return left.second > right.second; });
  std::vector<std::string> shown;
  for (std::size_t i = 0; i < ranked.size() && i < 5; ++i) {
    shown.push_back(fmt::format("{} ({})", ranked[i].first, ranked[i].second));
  }
  if (ranked.size() > 5) shown.emplace_back("…");
  support::log::info("{} Python files outside the packages the build ships were left out: {}", total,
                     text::join(shown, ", "));
}

}  // namespace

void add_references(const FoundImport& import, const ImportContext& context, const core::SourceLocation& location,
                    std::vector<DependencyReference>& out) {
  DependencyReference from = classify_dependency(import.module, context, import.within_package);
  const bool within_package = import.within_package.has_value();
  // A standard-library module imported where a workspace package carries
  // its name: the import system finds the library's (the interpreter has
  // loaded many of them at startup), which lies outside the workspace, and
  // the model, naming packages by name alone, could only make it a
  // reference to the workspace's package. It is left out.
  if (!within_package && is_stdlib_module(from.package) && context.workspace_packages.contains(from.package)) return;
  std::optional<ModuleDirectory> directory;
  bool cut = false;
  if (context.modules != nullptr) directory = module_directory(import.module, from, context, within_package, cut);
  if (import.names.empty() || cut) {
    out.push_back(DependencyReference::with_location(bound_to_init(std::move(from), directory), location));
    return;
  }
  bool from_added = false;
  for (const std::string& name : import.names) {
    if (directory && is_submodule(*directory, name, context.modules->config)) {
      // What classify_dependency gives for "{module}.{name}".
      std::string below = from.module_path ? *from.module_path + "::" + name : name;
      DependencyReference submodule(from.package, std::move(below), "*");
      std::string whole = import.module;
      whole += '.';
      whole += name;
      bool submodule_cut = false;
      const std::optional<ModuleDirectory> package =
          module_directory(whole, submodule, context, within_package, submodule_cut);
      out.push_back(DependencyReference::with_location(bound_to_init(std::move(submodule), package), location));
    } else if (!from_added) {
      out.push_back(DependencyReference::with_location(bound_to_init(from, directory), location));
      from_added = true;
    }
  }
}

namespace {

}  // namespace

support::Result<std::vector<BuildingBlock>> scan_workspace_modules(
    std::vector<Found<package_finder::PythonPackage>> packages, const stdfs::path& root, const ScanConfig& config) {
  const RootBoundary boundary(root);
  const support::TreeListing& listing = *config.listing;
  NameSet workspace_packages;
  for (const Found<package_finder::PythonPackage>& package : packages) workspace_packages.insert(package.block.name);
  const NameSet root_modules = root_module_names(root, boundary, listing);

  // Where each package's modules start, worked out before any is scanned:
  // an import in one package may name a module of another.
  std::vector<std::optional<stdfs::path>> starts(packages.size());
  std::vector<std::optional<ShippedStart>> shipped_starts(packages.size());
  std::map<std::string, ModuleLookup::Place, std::less<>> starts_by_name;
  std::map<std::string, std::map<std::string, ModuleLookup::Place, std::less<>>, std::less<>> folders;
  std::set<std::string, std::less<>> package_directories;
  ShippedNames shipped;
  for (std::size_t i = 0; i < packages.size(); ++i) {
    const Found<package_finder::PythonPackage>& package = packages[i];
    if (!package.facts.directory) continue;
    package_directories.insert(package.facts.directory->native());
    if (std::optional<ShippedStart> from_build = shipped_start(package.facts, boundary)) {
      starts[i] = from_build->starts.front();
      for (const auto& [name, module_path] : from_build->names) {
        shipped.try_emplace(name, ShippedName{package.block.name, module_path});
      }
      if (from_build->starts.size() > 1) {
        for (const auto& [name, start] : from_build->start_of) {
          folders[package.block.name].try_emplace(name, ModuleLookup::Place{start, listing.find(start)});
        }
      }
      shipped_starts[i] = std::move(from_build);
    } else {
      starts[i] = start_directory(package.block.name, package.facts, boundary, listing);
    }
    if (starts[i]) {
      starts_by_name.try_emplace(package.block.name, ModuleLookup::Place{*starts[i], listing.find(*starts[i])});
    }
  }
  const ModuleLookup modules{starts_by_name, ModuleLookup::Place{root, listing.find(root)}, config, &folders};
  const NameSet no_names;
  report_left_out(packages, shipped_starts, package_directories, root, config);

  std::vector<std::size_t> order(packages.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  import_reader::ReaderUse reader;
  std::vector<BuildingBlock> scanned = support::pool::parallel_map(order, [&](std::size_t i) {
    const Found<package_finder::PythonPackage>& package = packages[i];
    if (!package.facts.directory) return package.block;
    // A build that says what it ships ships no other module at the root.
    const NameSet& at_root = package.facts.settings.shipped ? no_names : root_modules;
    ImportContext imports{package.block.name, workspace_packages, at_root, &modules, &shipped, &reader};
    // Folders holding several top-level names are no package themselves.
    imports.start_is_package = !shipped_starts[i] || shipped_starts[i]->is_single_package();
    return scan_package(package.block, starts[i], root, config, package_directories, imports,
                        &*package.facts.directory, shipped_starts[i] ? &*shipped_starts[i] : nullptr);
  });
  support::log::debug("Python imports: {} files read by the import reader, {} by the full parse", reader.read.load(),
                      reader.parsed.load());
  return scanned;
}

BuildingBlock build_module_tree(const stdfs::path& dir, const stdfs::path& start, const stdfs::path& root,
                                const ScanConfig& config, const ImportContext& imports) {
  const std::set<std::string, std::less<>> none;
  return build_tree_from(dir, TreeContext{start, config, imports, root, none});
}

std::optional<BuildingBlock> scan_module_file(const stdfs::path& file, std::string_view source,
                                              const stdfs::path& start, const ImportContext& imports,
                                              std::chrono::milliseconds time_limit) {
  BuildingBlock block = new_module(module_name(file));
  block.loc = count_code_lines(source, kCommentRules);
  const std::string shown = paths::to_text(file);
  block.source_file = shown;
  // A relative import may climb no higher than the file's top-level
  // package: one dot is the file's own package, each further dot its parent.
  std::size_t packages_above = imports.start_is_package ? 1 : 0;
  // relative_to answers with a view into the folder's text: the folder must
  // outlive the loop.
  const stdfs::path folder = file.parent_path();
  if (const auto below = paths::relative_to(folder.native(), start.native())) {
    for (const paths::Component& component : paths::components(*below)) {
      if (component.kind == paths::ComponentKind::Normal && !component.piece.empty()) ++packages_above;
    }
  }
  // The import reader's statements where it is sure of them; the parse
  // otherwise. Both give the same references.
  if (imports.reader != nullptr && imports.reader->enabled) {
    if (std::optional<std::vector<import_reader::ReadImport>> read = import_reader::read_imports(source)) {
      ++imports.reader->read;
      std::vector<FoundImport> of_statement;
      NameSet aliases;
      for (const import_reader::ReadImport& statement : *read) {
        of_statement.clear();
        switch (statement.kind) {
          case import_reader::ReadImport::Kind::Import:
          case import_reader::ReadImport::Kind::Call:
            for (const std::string& module : statement.modules) of_statement.push_back(FoundImport{module, TSNode{}});
            break;
          case import_reader::ReadImport::Kind::FutureImport:
            of_statement.push_back(FoundImport{"__future__", TSNode{}});
            break;
          case import_reader::ReadImport::Kind::FromImport:
            add_from_import(statement.modules.front(), statement.names, TSNode{}, file.parent_path(), start,
                            imports.package_name, of_statement, aliases);
            if (!of_statement.empty() && of_statement.front().level > packages_above) {
              const std::string_view written = source.substr(statement.begin, statement.end - statement.begin);
              support::log::debug("{}:{}: relative import above the top-level package, no reference: {}", shown,
                                  statement.line, text::trim(written.substr(0, written.find('\n'))));
              of_statement.clear();
            }
            break;
        }
        const core::SourceLocation location{
            shown, statement.line,
            statement.kind == import_reader::ReadImport::Kind::Call
                ? trimmed_line_at(source, statement.begin)
                : source.substr(statement.begin, statement.end - statement.begin)};
        for (const FoundImport& import : of_statement) add_references(import, imports, location, block.dependencies);
      }
      return block;
    }
    ++imports.reader->parsed;
  }
  const std::optional<syntax::Tree> tree = syntax::parse_file(syntax::Grammar::Python, source, shown, time_limit);
  if (!tree) return std::nullopt;
  std::vector<FoundImport> found;
  NameSet aliases;
  collect_static_imports(*tree, tree->root(), file.parent_path(), start, imports.package_name, found, aliases);
  // Without either spelling in the text no call can be a dynamic import,
  // and most files have neither: their trees need no second walk.
  if (!aliases.empty() || source.find("importlib.import_module") != std::string_view::npos) {
    collect_dynamic_imports(*tree, tree->root(), aliases, found);
  }
  if (!syntax::finished_in_time(*tree, shown)) return std::nullopt;
  std::optional<TSNode> said;
  std::erase_if(found, [&](const FoundImport& import) {
    if (import.level <= packages_above) return false;
    // The names of one statement share its line.
    if (said && ts_node_eq(*said, import.at)) return true;
    said = import.at;
    const std::string_view statement = syntax::node_text(import.at, source);
    support::log::debug("{}:{}: relative import above the top-level package, no reference: {}", shown,
                        syntax::node_line(import.at), text::trim(statement.substr(0, statement.find('\n'))));
    return true;
  });
  const std::size_t static_count = std::count_if(found.begin(), found.end(), [&](const FoundImport& import) {
    return role_of(import.at) != Role::Call;
  });
  block.dependencies.reserve(found.size());
  // The names of one statement share its text.
  std::optional<core::SourceLocation> location;
  for (std::size_t i = 0; i < found.size(); ++i) {
    const FoundImport& import = found[i];
    if (!location || !ts_node_eq(import.at, found[i - 1].at)) {
      const std::string_view text = i < static_count ? syntax::node_text(import.at, source)
                                                     : trimmed_line_at(source, ts_node_start_byte(import.at));
      location = core::SourceLocation{shown, syntax::node_line(import.at), text};
    }
    add_references(import, imports, *location, block.dependencies);
  }
  return block;
}

std::string module_name(const stdfs::path& path) {
  std::string name = package_finder::get_directory_name(path);
  if (name.ends_with(".py")) name.resize(name.size() - 3);
  return name;
}

void collect_static_imports(const syntax::Tree& tree, TSNode node, const stdfs::path& file_dir,
                            const stdfs::path& start, std::string_view package_name, std::vector<FoundImport>& imports,
                            NameSet& aliases) {
  const std::string_view source = tree.source();
  const syntax::TextHits keywords(source, "import");
  syntax::walk_preorder(tree, node, [&](TSNode current) {
    switch (role_of(current)) {
      case Role::Import: {
        const uint32_t count = ts_node_child_count(current);
        for (uint32_t i = 0; i < count; ++i) {
          const TSNode child = ts_node_child(current, i);
          const std::string_view child_kind = kind(child);
          std::string_view name;
          if (child_kind == "aliased_import") {
            name = field_text(child, "name", source);
          } else if (child_kind == "dotted_name") {
            name = syntax::node_text(child, source);
          }
          if (!name.empty()) imports.push_back(FoundImport{std::string(name), current});
        }
        return false;
      }
      case Role::FromImport:
        collect_from_import(current, source, file_dir, start, package_name, imports, aliases);
        return false;
      case Role::FutureImport:
        // "from __future__ import x" has a node kind of its own; it is an
        // import from __future__ all the same.
        imports.push_back(FoundImport{"__future__", current});
        return false;
      case Role::StatementHolder:
        return ts_node_has_error(current) || keywords.within(current);
      default:
        // Expressions and simple statements hold no statements, unless the
        // parser had to recover from an error somewhere inside.
        return ts_node_has_error(current);
    }
  });
}

void collect_dynamic_imports(const syntax::Tree& tree, TSNode node, const NameSet& aliases,
                             std::vector<FoundImport>& imports) {
  const std::string_view source = tree.source();
  // A call of an alias can be anywhere; only without aliases does the
  // function's name tell where to look.
  const bool by_name = aliases.empty();
  const syntax::TextHits callees(by_name ? source : std::string_view(), "importlib.import_module");
  syntax::walk_preorder(tree, node, [&](TSNode current) {
    if (by_name && !callees.within(current)) return false;
    if (role_of(current) == Role::Call) {
      if (std::optional<std::string> name = dynamic_import(current, source, aliases)) {
        imports.push_back(FoundImport{std::move(*name), current});
      }
    }
    return true;
  });
}

std::optional<std::pair<std::string, std::string>> imported_item_name_and_alias(TSNode node, std::string_view source) {
  const std::string_view node_kind = kind(node);
  if (node_kind == "wildcard_import") return std::pair<std::string, std::string>("*", "*");
  if (node_kind == "dotted_name") {
    const std::string name(syntax::node_text(node, source));
    return std::pair<std::string, std::string>(name, name);
  }
  if (node_kind != "aliased_import") return std::nullopt;
  const TSNode name = ts_node_child_by_field_name(node, "name", 4);
  const TSNode alias = ts_node_child_by_field_name(node, "alias", 5);
  if (ts_node_is_null(name) || ts_node_is_null(alias)) return std::nullopt;
  const std::string_view name_text = syntax::node_text(name, source);
  const std::string_view alias_text = syntax::node_text(alias, source);
  if (!text::is_valid_utf8(name_text) || !text::is_valid_utf8(alias_text)) return std::nullopt;
  return std::pair<std::string, std::string>(name_text, alias_text);
}

DependencyReference classify_dependency(std::string_view import, const ImportContext& context,
                                        const std::optional<std::string>& within_package) {
  const std::string_view package_name = context.package_name;
  if (within_package) {
    return DependencyReference(std::string(package_name),
                               within_package->empty()
                                   ? std::nullopt
                                   : std::optional<std::string>(text::replace_all(*within_package, ".", "::")),
                               "*");
  }
  const std::size_t dot = import.find('.');
  const std::string_view first = text::trim(import.substr(0, dot));
  auto split_at_first_dot = [&] {
    if (dot == std::string_view::npos) return DependencyReference(std::string(import), std::nullopt, "*");
    return DependencyReference(std::string(import.substr(0, dot)), text::replace_all(import.substr(dot + 1), ".", "::"),
                               "*");
  };
  const bool at_root = !context.root_modules.empty() && context.root_modules.contains(first);
  // A module at the workspace root imported from a package is taken as part
  // of that package.
  auto own = [&] {
    if (at_root && first != package_name) {
      return DependencyReference(std::string(package_name), text::replace_all(import, ".", "::"), "*");
    }
    return split_at_first_dot();
  };

  const bool stdlib = is_stdlib_module(first);
  // A name a build ships is its package's, wherever its modules start.
  const ShippedName* shipped = nullptr;
  if (context.shipped != nullptr && !stdlib) {
    if (auto found = context.shipped->find(first); found != context.shipped->end()) shipped = &found->second;
  }
  auto shipped_reference = [&] {
    std::string module_path = shipped->module_path;
    if (dot != std::string_view::npos) {
      if (!module_path.empty()) module_path += "::";
      module_path += text::replace_all(import.substr(dot + 1), ".", "::");
    }
    return DependencyReference(shipped->package,
                               module_path.empty() ? std::nullopt : std::optional<std::string>(std::move(module_path)),
                               "*");
  };
  if (shipped != nullptr && shipped->package == package_name) return shipped_reference();
  const bool own_package = first == package_name || (import.size() > package_name.size() &&
                                                     import.starts_with(package_name) &&
                                                     import[package_name.size()] == '.');
  if (!stdlib && own_package) return own();
  if (stdlib) return DependencyReference(std::string(first), std::nullopt, "*");
  if (shipped != nullptr) return shipped_reference();
  if (context.workspace_packages.contains(first)) return split_at_first_dot();
  if (at_root) return own();
  return DependencyReference(std::string(first), std::nullopt, "*");
}

bool is_stdlib_module(std::string_view name) {
  static constexpr std::array<std::string_view, 173> kNames = {
      "_thread", "abc", "aifc", "argparse", "array", "ast", "asyncio", "atexit", "base64", "bdb", "binascii", "bisect",
      "builtins", "calendar", "cmath", "cmd", "code", "codecs", "collections", "colorsys", "compileall", "concurrent",
      "configparser", "contextlib", "copy", "copyreg", "csv", "ctypes", "curses", "dataclasses", "datetime", "dbm",
      "decimal", "difflib", "dis", "distutils", "doctest", "email", "encodings", "enum", "errno", "faulthandler",
      "fcntl", "filecmp", "fileinput", "fnmatch", "fractions", "ftplib", "functools", "gc", "getopt", "getpass",
      "gettext", "glob", "graphlib", "grp", "gzip", "hashlib", "heapq", "hmac", "html", "http", "imaplib", "imghdr",
      "imp", "importlib", "inspect", "io", "ipaddress", "itertools", "json", "keyword", "lib2to3", "linecache",
      "locale", "logging", "mailbox", "math", "mimetypes", "mmap", "modulefinder", "multiprocessing", "netrc",
      "numbers", "operator", "os", "pathlib", "pdb", "pickle", "pickletools", "pkgutil", "platform", "plistlib",
      "poplib", "posix", "pprint", "profile", "pstats", "pty", "pwd", "py_compile", "pyclbr", "pydoc", "queue",
      "quopri", "random", "re", "readline", "reprlib", "resource", "rlcompleter", "runpy", "sched", "secrets",
      "select", "selectors", "shelve", "shlex", "shutil", "signal", "site", "smtplib", "socket", "socketserver",
      "sqlite3", "ssl", "stat", "statistics", "string", "stringprep", "struct", "subprocess", "sunau", "sys",
      "sysconfig", "syslog", "tabnanny", "tarfile", "telnetlib", "tempfile", "termios", "test", "textwrap",
      "threading", "time", "timeit", "tkinter", "token", "tokenize", "tomllib", "trace", "traceback", "tracemalloc",
      "tty", "turtle", "types", "typing", "unicodedata", "unittest", "urllib", "uu", "uuid", "venv", "warnings",
      "wave", "weakref", "webbrowser", "xml", "xmlrpc", "zipapp", "zipfile", "zipimport", "zlib",
  };
  static_assert(std::is_sorted(kNames.begin(), kNames.end()));
  return std::binary_search(kNames.begin(), kNames.end(), name);
}

}  // namespace quillbarrow::scanner::python::module_scanner
