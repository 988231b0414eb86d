/*
 * Scans a Dart workspace: the packages found by package_finder are scanned in parallel, each into
 * a tree of file blocks, and each file's import, export and part directives become dependency
 * references. scan_workspace_modules shares the package names and directories across the tasks
 * through an ImportScope, and build_module_tree hooks scan_dart_file into the source tree walk.
 * read_uris parses a file's head, and extract_uris queries its directives, falling back to a line
 * scan when no tree exists. convert_uris_to_dependencies maps URIs to packages and paths and
 * reports absent targets through MissingTargets, which each package's scan logs afterwards.
 */
#include "scanner/dart/module_scanner.h"

#include <algorithm>
#include <array>
#include <set>
#include <numeric>
#include <utility>

#include <fmt/core.h>

#include "scanner/block_names.h"
#include "scanner/dart/package_finder.h"
#include "scanner/driver.h"
#include "scanner/line_count.h"
#include "scanner/path_rewrite.h"
#include "scanner/prefix_parse.h"
#include "scanner/source_tree.h"
#include "scanner/workspace_reads.h"
#include "support/fs.h"
#include "support/log.h"
#include "support/paths.h"
#include "support/pool.h"
#include "support/text.h"

namespace quillbarrow::scanner::dart {

namespace stdfs = std::filesystem;
namespace paths = support::paths;
namespace text = support::text;
using core::BuildingBlock;
using core::DependencyReference;

ScanResult DartScanner::scan_workspace(const stdfs::path& root, const ScanConfig& config) const {
  return scan_dart_workspace(root, config);
}

ScanResult scan_dart_workspace(const stdfs::path& root, const ScanConfig& config) {
  // The scan description is built once and reused for every call; discovery and module scanning
  // both delegate to the functions below.
  static const LanguageScan<package_finder::DartPackage> dart{
      .discover = [](const stdfs::path& root, const ScanConfig& config) {
        return package_finder::find_dart_workspace(root, config);
      },
      .scan_modules = [](std::vector<Found<package_finder::DartPackage>> packages, const stdfs::path& root,
                         const ScanConfig& config) -> ScanResult {
        return module_scanner::scan_workspace_modules(std::move(packages), root, config);
      },
  };
  return run_language_scan(dart, root, config);
}

namespace module_scanner {
namespace {

// The stored text of `path` below `base` ("\" read as "/").
std::string slash_text_below(const stdfs::path& path, const stdfs::path& base) {
  // /w/pkg/lib/a.dart below /w gives pkg/lib/a.dart; a path that is not below base stays whole.
  const std::string_view whole = path.native();
  return paths::to_slash_text(paths::relative_to(whole, base.native()).value_or(whole));
}

bool is_test_directory_name(std::string_view name) { return name == "test" || name == "integration_test"; }

// The top directories of a package whose files pub and flutter compile
// apart from the package's library: tests, drivers, benchmarks, examples.
bool is_test_code_directory_name(std::string_view name) {
  return is_test_directory_name(name) || name == "test_driver" || name == "benchmark" || name == "example";
}

std::string_view without_dart_extensions(std::string_view path) {
  while (path.ends_with(".dart")) path.remove_suffix(5);
  return path;
}

std::string module_path_of(std::string_view path) {
  // lib/src/a.dart becomes lib::src::a.
  return text::replace_all(without_dart_extensions(path), "/", "::");
}

// The module path of the file at `path` below the directory of the package
// named `package`, ending in the name of the file's block.
std::string file_module_path(std::string_view path, std::string_view package,
                             const package_finder::ImportScope& scope) {
  std::string module_path = module_path_of(path);
  // Without a directory map, a listing, or an entry for the package, the plain module path is
  // kept.
  if (scope.directories == nullptr || scope.listing == nullptr) return module_path;
  const auto directory = scope.directories->find(package);
  if (directory == scope.directories->end()) return module_path;
  end_module_path_at_file_block(module_path, directory->second / std::string(path), file_stem_of(path), *scope.listing);
  return module_path;
}


// The file a URI's target names, when the scope knows where the package lies.
std::optional<stdfs::path> target_file(const package_finder::ImportScope& scope, std::string_view package,
                                       std::string_view path) {
  // None when the package's directory is unknown; the existence check then takes the file as
  // present.
  if (scope.directories == nullptr || scope.listing == nullptr) return std::nullopt;
  const auto directory = scope.directories->find(package);
  if (directory == scope.directories->end()) return std::nullopt;
  return directory->second / std::string(path);
}

std::optional<BuildingBlock> scan_dart_file(const support::WalkEntry& entry, const stdfs::path& package_dir,
                                            const package_finder::ImportScope& imports, const SourceTreeScan& scan,
                                            MissingTargets* missing) {
  const std::string_view native = entry.path.native();
  // Only .dart files become blocks, and none that match a generated-file suffix.
  if (paths::extension(native) != "dart") return std::nullopt;
  const std::string shown = paths::to_text(entry.path);
  if (is_generated(shown)) return std::nullopt;
  const std::string_view stem = paths::file_stem(native).value_or("");
  const std::string package_file = slash_text_below(entry.path, package_dir);
  // With tests excluded, a file whose stem ends in _test is dropped, even under lib. So is any
  // file under a test or integration_test directory at the package top.
  if (!scan.config->include_tests) {
    const std::vector<paths::Component> components = paths::components(package_file);
    if (stem.ends_with("_test") || (!components.empty() && is_test_directory_name(components.front().piece))) {
      return std::nullopt;
    }
  }

  const syntax::SourceTurn turn(entry.path);
  std::optional<std::string> source = read_source_text(entry.path, *scan.config);
  // An unreadable file, or one whose head does not parse in time, yields no block at all rather
  // than a block without dependencies.
  if (!source) return std::nullopt;
  const std::optional<UriTable> uris =
      read_uris(*source, shown, scan.config->parse_time_limit, scan.config->parse_whole_files);
  if (!uris) return std::nullopt;

  // An empty stem, or one that is not valid UTF-8, names the block unknown.
  BuildingBlock file = BuildingBlock::with_path(
      stem.empty() || !text::is_valid_utf8(stem) ? std::string("unknown")
                                                 : file_block_name(entry.path, stem, *scan.config->listing),
      source_path_text(entry.path, scan.root, true), core::BuildingBlockKind::File, core::Language::Dart);
  file.loc = count_code_lines(*source);
  file.dependencies =
      convert_uris_to_dependencies(*uris, imports, package_file, scan.config->include_external, file.path, missing);
  // Dependencies of files under test, test_driver, benchmark or example are kept but marked
  // test-only. With tests excluded, only the last three still reach this point.
  if (is_test_code(package_file)) {
    for (DependencyReference& reference : file.dependencies) reference.test_only = true;
  }
  return file;
}

}  // namespace

std::vector<BuildingBlock> scan_workspace_modules(std::vector<Found<package_finder::DartPackage>> packages,
                                                  const stdfs::path& root, const ScanConfig& config) {
  // Every package's name and directory is gathered before the parallel work, so each task can
  // resolve imports of any other package. A package with an empty path maps to root.
  NameSet names;
  std::map<std::string, stdfs::path, std::less<>> directories;
  for (const Found<package_finder::DartPackage>& package : packages) {
    names.insert(package.block.name);
    directories.emplace(package.block.name, package.block.path.empty() ? root : root / package.block.path);
  }
  const package_finder::PackageNames alone = package_finder::packages_alone(packages);
  // Tasks run over indices, so each writes only its own packages[i] and missing[i] while sharing
  // names, alone and directories.
  std::vector<std::size_t> order(packages.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::vector<std::vector<std::string>> missing(packages.size());
  std::vector<BuildingBlock> out = support::pool::parallel_map(order, [&](std::size_t i) {
    // The block is moved out of packages, which is not read for it again.
    BuildingBlock package = std::move(packages[i].block);
    const package_finder::ImportScope scope{package.name, &packages[i].facts, &names,
                                            &alone,       &directories,       config.listing.get()};
    const stdfs::path directory = package.path.empty() ? root : root / package.path;
    MissingTargets targets;
    // The targets collected in this package's walk are sorted and deduplicated by take before they
    // are stored.
    adopt_source_tree(package, build_module_tree(directory, directory, root, scope, config, &targets), names);
    missing[i] = targets.take();
    return package;
  });
  std::size_t dangling = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (missing[i].empty()) continue;
    dangling += missing[i].size();
    std::vector<std::string> shown;
    // At most three missing files are shown per package, relative to root and with control
    // characters escaped, with … after them when there are more. The debug total counts every
    // deduplicated missing file across all packages.
    for (std::size_t k = 0; k < missing[i].size() && k < 3; ++k) {
      shown.push_back(text::escape_controls(slash_text_below(stdfs::path(missing[i][k]), root)));
    }
    if (missing[i].size() > 3) shown.emplace_back("…");
    support::log::warn("Dart package {} names {} file(s) that do not exist: {}", text::escape_controls(out[i].name),
                       missing[i].size(), text::join(shown, ", "));
  }
  support::log::debug("Dart directives naming no file: {}", dangling);
  return out;
}

void MissingTargets::add(std::string file) {
  // The lock keeps add and take from touching files_ at the same time.
  const std::lock_guard lock(mutex_);
  files_.push_back(std::move(file));
}

std::vector<std::string> MissingTargets::take() {
  const std::lock_guard lock(mutex_);
  // Sorting by bytes and then unique leaves each path once: {b, a, b} gives {a, b}. files_ is then
  // moved out and left in a moved-from state.
  std::sort(files_.begin(), files_.end(), text::byte_less);
  files_.erase(std::unique(files_.begin(), files_.end()), files_.end());
  return std::move(files_);
}

BuildingBlock build_module_tree(const stdfs::path& directory, const stdfs::path& package_directory,
                                const stdfs::path& root, const package_finder::ImportScope& scope,
                                const ScanConfig& config, MissingTargets* missing) {
  SourceTreeScan scan = module_source_tree(root, package_directory, config, core::Language::Dart, true);
  // scan_file and skip_directory capture scan, config, scope and missing by reference, so they are
  // valid only while this call runs build_source_tree.
  scan.scan_file = [&](const support::WalkEntry& entry) {
    return scan_dart_file(entry, package_directory, scope, scan, missing);
  };
  scan.skip_directory = [&](const stdfs::path& subdirectory) {
    // A subdirectory with its own pubspec.yaml is another package, and is left to that package's
    // own scan.
    if (holds_entry(subdirectory, "pubspec.yaml", *config.listing)) return true;
    // Only a direct child named test or integration_test is skipped: the relative text of a deeper
    // directory, such as lib/test, holds a slash.
    return !config.include_tests && is_test_directory_name(slash_text_below(subdirectory, package_directory));
  };
  return build_source_tree(directory, scan);
}

std::optional<UriTable> read_uris(std::string_view source, std::string_view shown, std::chrono::milliseconds limit,
                                  bool parse_whole) {
  // Directives precede every declaration, and each holds one of the
  // keywords; a directive after a declaration is an error, no directive.
  static constexpr std::array<std::string_view, 5> kDirectives = {"script_tag", "library_name", "import_or_export",
                                                                  "part_directive", "part_of_directive"};
  // Words that begin only a declaration, as the grammar names their tokens.
  static constexpr std::array<std::string_view, 16> kOpeners = {
      "class",  "abstract", "sealed", "base",   "interface", "final",         "mixin", "enum",
      "typedef", "extension", "void_type", "const_builtin", "const", "late", "var",  "external"};
  static constexpr std::array<std::string_view, 15> kOpenerWords = {
      "class", "abstract", "sealed",    "base", "interface", "final", "mixin",   "enum",
      "typedef", "extension", "void", "const", "late", "var", "external"};
  static constexpr syntax::HeadStatements kStatements{kDirectives, kOpeners, kOpenerWords};
  // parse_keyword_head is given the directive keywords and the statement kinds above; when it
  // gives no head, no table is returned.
  const std::optional<syntax::HeadTree> head = syntax::parse_keyword_head(
      syntax::Grammar::Dart, source, shown, limit, {"import", "export", "part"}, true, kStatements, parse_whole);
  if (!head) return std::nullopt;
  UriTable uris = extract_uris(&head->tree, source, head->read_before, head->declarations);
  // The URIs are extracted first but dropped when the parse did not finish in time, so a file cut
  // off by the limit gets no partial table.
  if (!syntax::finished_in_time(head->tree, shown)) return std::nullopt;
  return uris;
}

UriTable extract_uris(const syntax::Tree* tree, std::string_view source, std::size_t read_before,
                      std::size_t declarations) {
  // A null tree falls back to the line scan, with a warning.
  if (tree == nullptr) {
    support::log::warn("tree-sitter failed to parse Dart file — using fallback");
    return fallback_extract_uris(source);
  }
  // Compiled once. The query captures the string literal of a plain or configurable import, an
  // export, a conditional import's configuration and a part directive. part of is not among the
  // nodes visited, so it adds no URI.
  static const syntax::Query query(syntax::Grammar::Dart,
                                   "(import_specification (configurable_uri (uri (string_literal) @uri)))\n"
                                   "(import_specification (uri (string_literal) @uri))\n"
                                   "(library_export (configurable_uri (uri (string_literal) @uri)))\n"
                                   "(configuration_uri (uri (string_literal) @uri))\n"
                                   "(part_directive (uri (string_literal) @uri))");
  UriTable uris;
  // Directives written on one line share that line's text.
  core::LineStatements lines;
  for (const TSNode directive : syntax::top_level_nodes(tree->root(), {"import_or_export", "part_directive"})) {
    // Top-level nodes come in source order, so the first one starting at or past read_before ends
    // the search.
    if (ts_node_start_byte(directive) >= read_before) break;
    // In a sound directive no pattern starts deeper than a conditional
    // import's configuration_uri (import_or_export > library_import >
    // import_specification > configurable_uri > configuration_uri), so the
    // search need not look for starts further down, inside strings and
    // names; error recovery may nest anything anywhere.
    syntax::Query::Bounds bounds;
    if (!ts_node_has_error(directive)) bounds.max_start_depth = 4;
    for (const syntax::Match& match : query.matches(*tree, directive, bounds)) {
      for (const syntax::Capture& capture : match.captures) {
        // A capture starting at or past the first declaration's offset is ignored.
        if (ts_node_start_byte(capture.node) >= declarations) continue;
        std::string_view uri = syntax::node_text(capture.node, source);
        if (!text::is_valid_utf8(uri)) continue;
        // A raw string (r'…') reads as the same URI: no directive's URI
        // holds an escape or an interpolation.
        if (uri.starts_with('r')) uri.remove_prefix(1);
        while (uri.starts_with('\'') || uri.starts_with('"')) uri.remove_prefix(1);
        while (uri.ends_with('\'') || uri.ends_with('"')) uri.remove_suffix(1);
        // The r prefix goes first, then the quotes at both ends: r'a.dart' and "a.dart" both give
        // a.dart. A literal made only of quotes ends empty and is skipped.
        if (uri.empty()) continue;
        const std::uint64_t line = syntax::node_line(capture.node);
        // The trimmed text of a line is computed once through lines and shared by every URI
        // captured on it; occurrences gather under the URI text.
        uris[std::string(uri)].push_back(UriOccurrence{
            line, lines.at(line, [&] { return trimmed_line_at(source, ts_node_start_byte(capture.node)); })});
      }
    }
  }
  return uris;
}

UriTable fallback_extract_uris(std::string_view source) {
  UriTable uris;
  std::uint64_t number = 0;
  for (std::string_view raw : text::lines(source)) {
    // Lines are numbered from 1.
    ++number;
    const std::string_view line = text::trim(raw);
    // After trimming, a line counts only when it starts with the keyword and a space, and part of
    // lines are excluded. The URI runs from the first quote to the next matching quote: import
    // 'package:x/y.dart' as y; gives package:x/y.dart, while '' or an unclosed quote gives
    // nothing.
    const bool directive = line.starts_with("import ") || line.starts_with("export ") ||
                           (line.starts_with("part ") && !line.starts_with("part of"));
    if (!directive) continue;
    const std::size_t open = line.find_first_of("'\"");
    if (open == std::string_view::npos) continue;
    const std::size_t close = line.find(line[open], open + 1);
    if (close == std::string_view::npos || close == open + 1) continue;
    uris[std::string(line.substr(open + 1, close - open - 1))].push_back(UriOccurrence{number, line});
  }
  return uris;
}

std::vector<DependencyReference> convert_uris_to_dependencies(const UriTable& uris,
                                                              const package_finder::ImportScope& scope,
                                                              std::string_view package_file, bool include_external,
                                                              std::string_view file, MissingTargets* missing) {
  std::vector<DependencyReference> references;
  // A target once for each line, whichever URIs name it there.
  std::set<std::pair<std::string, std::uint64_t>> keys;
  // Whether the file a URI names is there; when not, the URI is no reference.
  auto exists = [&](std::string_view package, std::string_view path) {
    const std::optional<stdfs::path> target = target_file(scope, package, path);
    if (!target || scope.listing->is_file(*target)) return true;
    if (missing != nullptr) missing->add(target->native());
    return false;
  };
  for (const auto& [uri_text, occurrences] : uris) {
    const std::string_view uri = uri_text;
    // dart: libraries and generated files never become references.
    if (uri.starts_with("dart:") || is_generated(uri)) continue;

    std::string key;
    std::optional<DependencyReference> reference;
    if (uri.starts_with("package:")) {
      // package:foo/src/a.dart gives package foo, target src/a.dart and item a; a URI with no
      // slash after the package name is skipped.
      const std::string_view rest = uri.substr(8);
      const std::size_t slash = rest.find('/');
      if (slash == std::string_view::npos) continue;
      const std::string_view package = rest.substr(0, slash);
      const std::string_view target = rest.substr(slash + 1);
      const std::string_view item = file_stem_of(target);
      // A workspace package's target is looked up under lib, keyed pkg:foo:<module path>. An
      // outside package is kept only with include_external, under one key per package, ext:foo, so
      // two imports of it on one line give one reference.
      if (const std::optional<std::string_view> named = scope.resolve(package)) {
        const std::string lib_path = fmt::format("lib/{}", target);
        if (!exists(*named, lib_path)) continue;
        std::string module_path = file_module_path(lib_path, *named, scope);
        key = fmt::format("pkg:{}:{}", *named, module_path);
        reference.emplace(std::string(*named), std::move(module_path), std::string(item));
      } else if (include_external) {
        key = fmt::format("ext:{}", package);
        reference = DependencyReference::external(std::string(package), std::string(item));
      } else {
        continue;
      }
    } else {
      // Any other URI resolves against the directory of the importing file within its package;
      // none means the path left the package root.
      const std::optional<std::string> target = resolve_relative(package_file, uri);
      if (!target) {
        support::log::warn("Relative import escapes package root, skipping: {} in {}", uri, file);
        continue;
      }
      if (!exists(scope.name, *target)) continue;
      std::string module_path = file_module_path(*target, scope.name, scope);
      key = fmt::format("local:{}", module_path);
      reference.emplace(std::string(scope.name), std::move(module_path), std::string(file_stem_of(*target)));
    }
    // A reference is added for each line the URI appears on, unless the same key already produced
    // one on that line, as when two URIs on one line name the same module.
    for (const UriOccurrence& occurrence : occurrences) {
      if (!keys.emplace(key, occurrence.line).second) continue;
      references.push_back(DependencyReference::with_location(
          *reference, core::SourceLocation{std::string(file), occurrence.line, occurrence.statement}));
    }
  }
  return references;
}

std::optional<std::string> resolve_relative(std::string_view package_file, std::string_view uri) {
  // A file at the package top has no parent, so it resolves against the empty path.
  return package_finder::join_relative(paths::parent(package_file).value_or(""), uri);
}

bool is_test_code(std::string_view package_file) {
  const std::vector<paths::Component> components = paths::components(package_file);
  // The first component must be a directory: test/a_test.dart has two components and counts, while
  // a top-level file named example does not.
  return components.size() > 1 && is_test_code_directory_name(components.front().piece);
}

std::string_view file_stem_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  // lib/src/a.dart gives a; a generated a.g.dart gives a.g.
  return without_dart_extensions(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool is_generated(std::string_view path) {
  static constexpr std::array<std::string_view, 9> kSuffixes = {
      ".g.dart",  ".freezed.dart", ".gr.dart",     ".mocks.dart",   ".pb.dart",
      ".pbenum.dart", ".pbjson.dart", ".pbserver.dart", ".pbgrpc.dart"};
  // Matches on the suffix alone, for both file paths and import URIs: model.g.dart counts as
  // generated.
  for (std::string_view suffix : kSuffixes) {
    if (path.ends_with(suffix)) return true;
  }
  return false;
}

}  // namespace module_scanner
}  // namespace quillbarrow::scanner::dart
