/*
 * Scans the Go modules of a workspace into building blocks. scan_go_workspace gives
 * run_language_scan two steps: package_finder finds the modules, and scan_workspace_modules
 * indexes those with a module path in a ModuleTable, then scans each module on the work pool
 * through build_module_tree. That walk skips the directories the go tool passes over and hands
 * each .go file to scan_go_file, which reads the file's head with read_imports (tree-sitter, or
 * the line scanner without a tree) and turns the imports into references with
 * convert_imports_to_dependencies. Imports that a module's go.mod binds outside the workspace are
 * counted per file, summed in one mutex-guarded OutsideTally shared by all modules, and logged
 * once at the end.
 */
#include "scanner/go/module_scanner.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <utility>

#include <fmt/core.h>

#include "scanner/block_names.h"
#include "scanner/go/package_finder.h"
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

namespace quillbarrow::scanner::go {

namespace stdfs = std::filesystem;
namespace paths = support::paths;
namespace text = support::text;
using core::BuildingBlock;
using core::DependencyReference;
using package_finder::last_segment;

ScanResult GoScanner::scan_workspace(const stdfs::path& root, const ScanConfig& config) const {
  return scan_go_workspace(root, config);
}

ScanResult scan_go_workspace(const stdfs::path& root, const ScanConfig& config) {
  // Built once on the first call and shared by every later one; neither lambda captures anything,
  // so the record holds no per-call state.
  static const LanguageScan<package_finder::GoModule> go{
      .discover = [](const stdfs::path& root, const ScanConfig& config) {
        return package_finder::find_go_workspace(root, config);
      },
      .scan_modules = [](std::vector<Found<package_finder::GoModule>> modules, const stdfs::path& root,
                         const ScanConfig& config) -> ScanResult {
        // The found modules are handed over by value; scan_workspace_modules moves each module's
        // block out of its entry.
        return module_scanner::scan_workspace_modules(std::move(modules), root, config);
      },
  };
  return run_language_scan(go, root, config);
}

namespace module_scanner {
namespace {

// The import path of the package in `directory`: the module path, and below
// it the directory's path within the module.
std::string package_import_path(const stdfs::path& directory, const stdfs::path& module_dir,
                                std::string_view module_path) {
  const std::string_view whole = directory.native();
  // The directory's path below the module, "/"-separated; a directory not below module_dir keeps
  // its whole path. With module_dir /w/shop, directory /w/shop/internal/db and module path
  // example.com/shop, the result is example.com/shop/internal/db.
  const std::string relative = paths::to_slash_text(paths::relative_to(whole, module_dir.native()).value_or(whole));
  // The module's own directory is its root package, whose import path is the module path alone.
  if (relative.empty()) return std::string(module_path);
  return fmt::format("{}/{}", module_path, relative);
}

// Whether `import_path` is `module_path` or lies below it.
bool lies_in(std::string_view import_path, std::string_view module_path) {
  // Matches on whole segments: example.com/shop/tools lies in example.com/shop, but
  // example.com/shopx does not, since the character after the prefix is "x" and not "/".
  return import_path.starts_with(module_path) &&
         (import_path.size() == module_path.size() || import_path[module_path.size()] == '/');
}

std::string_view rest_after(std::string_view import_path, std::string_view module_path) {
  // Callers pass only a path that lies_in the module path or that owner_of matched to it, so the
  // cut never starts past the end. For example.com/api/types/wire below example.com/api the rest
  // is types/wire.
  std::string_view rest = import_path.substr(module_path.size());
  while (rest.starts_with('/')) rest.remove_prefix(1);
  return rest;
}

// The module path of the package `rest` below the root of its module: its
// directories joined by "::"; none for the root package, whose files are
// the module's own code and no directory of it, even one named like the
// module.
std::optional<std::string> package_module_path(std::string_view rest) {
  if (rest.empty()) return std::nullopt;
  // internal/model becomes internal::model.
  return text::replace_all(rest, "/", "::");
}

// Whether the file belongs to an external test package (`package x_test`
// in a file x_test.go), which the go tool compiles apart from the package
// it tests, so that it may import what imports that package.
bool in_external_test_package(const syntax::Tree& tree, std::string_view source, std::size_t read_before) {
  for (const TSNode clause : syntax::top_level_nodes(tree.root(), {"package_clause"})) {
    // Nodes at or past read_before lie past the first declaration or past what the head parse
    // read, so the search stops there.
    if (ts_node_start_byte(clause) >= read_before) break;
    const TSNode name = ts_node_named_child(clause, 0);
    // The first named child is the package name; a clause without one is passed over and the next
    // tried. A file with no clause at all counts as part of its package.
    if (!ts_node_is_null(name)) return syntax::node_text(name, source).ends_with("_test");
  }
  return false;
}

std::optional<BuildingBlock> scan_go_file(const support::WalkEntry& entry, const stdfs::path& module_dir,
                                          std::string_view module_path, std::string_view module_name,
                                          const ModuleTable& modules, const SourceTreeScan& scan,
                                          OutsideTally* outside) {
  const std::string_view native = entry.path.native();
  // The comparison is case-sensitive, so Legacy.GO is no Go file.
  if (paths::extension(native) != "go") return std::nullopt;
  const std::string_view stem = paths::file_stem(native).value_or("");
  // The cheap checks on the name come first, so a file skipped by name is never read.
  if (!scan.config->include_tests && stem.ends_with("_test")) return std::nullopt;
  // The go tool passes over files whose name starts with "_" or ".".
  const std::string_view name = listed_name(entry.path);
  if (name.starts_with('_') || name.starts_with('.')) return std::nullopt;

  const std::string shown = paths::to_text(entry.path);
  const syntax::SourceTurn turn(entry.path);
  std::optional<std::string> source = read_source_text(entry.path, *scan.config);
  // A file that cannot be read as source gives no block.
  if (!source) return std::nullopt;
  // Only a file whose stem ends in _test is asked for its package name, since only those can
  // belong to an external test package.
  const std::optional<FileImports> read =
      read_imports(*source, stem.ends_with("_test"), shown, scan.config->parse_time_limit,
                   scan.config->parse_whole_files);
  // No result means the parse ran out of time or memory; read_imports has logged it and the file
  // is left out.
  if (!read) return std::nullopt;
  // A file built only on request (go run gen.go) is no part of its package.
  if (is_ignored_by_build_constraint(*source)) return std::nullopt;

  // A stem that is empty or not valid UTF-8 gets the name unknown; otherwise file_block_name picks
  // the name, given the directory listing.
  BuildingBlock file = BuildingBlock::with_path(
      stem.empty() || !text::is_valid_utf8(stem)
          ? std::string("unknown")
          : file_block_name(entry.path, stem, *scan.config->listing),
      source_path_text(entry.path, scan.root, false), core::BuildingBlockKind::File, core::Language::Go);
  file.loc = count_code_lines(*source);
  OutsideCounts counts;
  // The package path is that of the file's directory, so imports of the file's own package drop
  // out in the conversion.
  file.dependencies = convert_imports_to_dependencies(
      read->imports, package_import_path(entry.path.parent_path(), module_dir, module_path),
      module_path, module_name, modules, scan.config->include_external, file.path, &counts);
  // Counts gather per file and reach the shared tally only when there are some, so the lock is
  // taken at most once per file.
  if (outside != nullptr && !counts.empty()) outside->add(counts);
  if (read->external_test) {
    // An external test package may import packages that import the one it tests; every one of its
    // references is marked test_only.
    for (DependencyReference& reference : file.dependencies) reference.test_only = true;
  }
  return file;
}

// Whether the go.mod's `ignore` directives name the directory `relative`
// ("/"-separated, below the module's directory): "./a/b" that directory
// below the module's, "a/b" one ending in it at any depth.
bool ignored_by_go_mod(std::string_view relative, std::span<const std::string> ignores) {
  for (std::string_view entry : ignores) {
    while (entry.ends_with('/')) entry.remove_suffix(1);
    if (entry.starts_with("./")) {
      entry.remove_prefix(2);
      while (entry.starts_with('/')) entry.remove_prefix(1);
      // A "./" entry is anchored at the module's directory: "./gen" leaves out gen but not a/gen.
      if (!entry.empty() && relative == entry) return true;
    } else if (!entry.empty() && relative.ends_with(entry) &&
               (relative.size() == entry.size() || relative[relative.size() - entry.size() - 1] == '/')) {
      // Any other entry matches the tail of the path on a segment boundary: "static" leaves out
      // static and a/static, but not a/nostatic.
      return true;
    }
  }
  return false;
}

}  // namespace

void OutsideTally::add(const OutsideCounts& counts) {
  // Called from files scanned on several threads at once; the lock keeps each sum whole.
  const std::lock_guard lock(mutex_);
  for (const auto& [module_path, count] : counts) counts_[module_path] += count;
}

OutsideCounts OutsideTally::take() {
  const std::lock_guard lock(mutex_);
  // The tally is emptied as it is read, so a second take returns only what was added since.
  return std::exchange(counts_, {});
}

ModuleTable::ModuleTable(std::vector<ModuleInfo> modules) : modules_(std::move(modules)) {
  for (std::size_t i = 0; i < modules_.size(); ++i) {
    // emplace keeps the first index for a key already present, so of two modules with one path, or
    // one name, the first in list order is the one found.
    by_path_.emplace(modules_[i].module_path, i);
    by_name_.emplace(modules_[i].name, i);
  }
}

const ModuleInfo* ModuleTable::named(std::string_view name) const {
  const auto found = by_name_.find(name);
  return found == by_name_.end() ? nullptr : &modules_[found->second];
}

const ModuleInfo* ModuleTable::owner_of(std::string_view import_path) const {
  // The import itself, then each of its parents, longest first.
  for (std::string_view candidate = import_path;;) {
    // Each round drops the last segment: example.com/shop/tools/gen tries itself, then
    // example.com/shop/tools, which matches before example.com/shop is tried. The candidate
    // shrinks every round, so the loop ends; fmt, with no match and no slash, gives null.
    if (const auto found = by_path_.find(candidate); found != by_path_.end()) return &modules_[found->second];
    const std::size_t slash = candidate.rfind('/');
    if (slash == std::string_view::npos) return nullptr;
    candidate = candidate.substr(0, slash);
  }
}

std::vector<BuildingBlock> scan_workspace_modules(std::vector<Found<package_finder::GoModule>> modules,
                                                  const stdfs::path& root, const ScanConfig& config) {
  std::vector<ModuleInfo> infos;
  for (const Found<package_finder::GoModule>& module : modules) {
    // Only modules with a module path enter the table, which keeps ModuleInfo::module_path
    // non-empty; a module without one has no imports counted as local.
    if (!module.facts.module_path.empty()) {
      infos.push_back(ModuleInfo{module.block.name, module.facts.module_path, module.facts.bindings});
    }
  }
  NameSet names;
  // The block names of the modules in the table, handed to adopt_source_tree with each scanned
  // tree.
  for (const ModuleInfo& info : infos) names.insert(info.name);
  const ModuleTable table(std::move(infos));

  OutsideTally outside;
  // Indices 0..n-1 let each task move its own block out of modules[i]; no two tasks touch one
  // entry, the table is only read, and the tally locks.
  std::vector<std::size_t> order(modules.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::vector<BuildingBlock> scanned = support::pool::parallel_map(order, [&](std::size_t i) {
    BuildingBlock module = std::move(modules[i].block);
    const package_finder::GoModule& facts = modules[i].facts;
    adopt_source_tree(module,
                      build_module_tree(facts.directory, facts.directory, root, facts.module_path, module.name, table,
                                        config, facts.ignores, &outside),
                      names);
    return module;
  });
  // Taken once parallel_map has returned, so every file's counts are in.
  const OutsideCounts counts = outside.take();
  if (!counts.empty()) {
    std::size_t total = 0;
    std::vector<std::string> listed;
    // OutsideCounts is ordered, so the module paths are logged in byte order. One import of
    // example.com/app/api gives "1 imports of workspace modules ...: example.com/app/api (1)".
    for (const auto& [module_path, count] : counts) {
      total += count;
      // Module paths come from go.mod text; control characters in them are escaped before logging.
      listed.push_back(fmt::format("{} ({})", text::escape_controls(module_path), count));
    }
    support::log::info("{} imports of workspace modules bind to their required versions, not the workspace folders: {}",
                       total, text::join(listed, ", "));
  }
  return scanned;
}

BuildingBlock build_module_tree(const stdfs::path& directory, const stdfs::path& module_directory,
                                const stdfs::path& root, std::string_view module_path, std::string_view module_name,
                                const ModuleTable& modules, const ScanConfig& config,
                                std::span<const std::string> ignores, OutsideTally* outside) {
  SourceTreeScan scan = module_source_tree(root, module_directory, config, core::Language::Go, false);
  // The lambdas capture scan and this call's arguments by reference, so they hold only while this
  // call is running.
  scan.scan_file = [&](const support::WalkEntry& entry) {
    return scan_go_file(entry, module_directory, module_path, module_name, modules, scan, outside);
  };
  // `go list ./...` lists a package in a folder named build, dist or tmp
  // like any other: only the names excluded everywhere, and the ignore
  // entries below the root, are left out here.
  scan.skip_listed = [&](const stdfs::path&, const stdfs::path& entry) {
    const std::string_view whole = entry.native();
    // Ignore paths are matched against the entry's path below the workspace root, not below the
    // module's directory.
    const std::string_view rest = paths::relative_to(whole, root.native()).value_or(whole);
    return contract::should_exclude_anywhere(listed_name(entry)) ||
           contract::matches_ignore_entries(stdfs::path(rest), config.ignore_paths);
  };
  scan.skip_directory = [&](const stdfs::path& subdirectory) {
    // Left out by the go tool too, at any depth: test inputs, copies of
    // dependencies, and directories whose name starts with "_" or ".".
    const std::string_view name = listed_name(subdirectory);
    if (name == "testdata" || name == "vendor" || name.starts_with('_') || name.starts_with('.')) return true;
    if (!ignores.empty()) {
      const std::string_view whole = subdirectory.native();
      const std::string relative =
          paths::to_slash_text(paths::relative_to(whole, module_directory.native()).value_or(whole));
      if (ignored_by_go_mod(relative, ignores)) return true;
    }
    // A subdirectory with its own go.mod is another module, scanned as a block of its own and left
    // out here.
    return holds_entry(subdirectory, "go.mod", *config.listing);
  };
  return build_source_tree(directory, scan);
}

bool is_ignored_by_build_constraint(std::string_view source) {
  // Constraints stand above the package clause, among blank lines and line
  // comments only.
  for (std::string_view raw : text::lines(source)) {
    // Trimming also drops a trailing \r, so CRLF files match.
    const std::string_view line = text::trim(raw);
    if (line.empty()) continue;
    // The first line that is neither blank nor a line comment, such as the package clause or a
    // block comment, ends the search: a constraint below it counts for nothing.
    if (!line.starts_with("//")) return false;
    for (std::string_view keyword : {std::string_view("//go:build"), std::string_view("// +build")}) {
      if (!line.starts_with(keyword)) continue;
      const std::string_view rest = line.substr(keyword.size());
      // The keyword must end there or be followed by a space or tab: //go:buildignore is no
      // constraint.
      if (!rest.empty() && rest.front() != ' ' && rest.front() != '\t') continue;
      // Only the expression ignore alone counts; "ignore && linux" does not.
      if (text::trim(rest) == "ignore") return true;
    }
  }
  return false;
}

std::optional<FileImports> read_imports(std::string_view source, bool test_file, std::string_view shown,
                                       std::chrono::milliseconds limit, bool parse_whole) {
  // The package clause and the import declarations precede every other
  // declaration, and each holds its keyword; the go tool reads imports only
  // up to the first declaration, and the compiler refuses one after it.
  static constexpr std::array<std::string_view, 2> kHead = {"package_clause", "import_declaration"};
  static constexpr std::array<std::string_view, 4> kOpeners = {"func", "type", "var", "const"};
  static constexpr syntax::HeadStatements kStatements{kHead, kOpeners, kOpeners};
  const std::optional<syntax::HeadTree> head = syntax::parse_keyword_head(
      syntax::Grammar::Go, source, shown, limit, {"import", "package"}, false, kStatements, parse_whole);
  if (!head) return std::nullopt;
  // Whichever bound comes first limits the nodes looked at: an import after the first declaration
  // is no import.
  const std::size_t read_before = std::min(head->read_before, head->declarations);
  FileImports read;
  read.imports = extract_imports(&head->tree, source, read_before, head->declarations);
  // Checked after extraction, so a tree whose work overran its time gives no result rather than a
  // partial table.
  if (!syntax::finished_in_time(head->tree, shown)) return std::nullopt;
  // Only test files are asked; the && skips the clause search otherwise.
  read.external_test = test_file && in_external_test_package(head->tree, source, read_before);
  return read;
}

ImportTable extract_imports(const syntax::Tree* tree, std::string_view source, std::size_t read_before,
                            std::size_t declarations) {
  if (tree == nullptr) {
    // The fallback reads the whole text, with no declaration bound.
    support::log::warn("tree-sitter failed to parse Go file — using fallback");
    return fallback_extract_imports(source);
  }
  // Only interpreted string literals are captured; a raw `...` import path is not.
  static const syntax::Query query(syntax::Grammar::Go, "(import_spec path: (interpreted_string_literal) @import_path)");
  ImportTable imports;
  // A group written on one line shares that line's text.
  core::LineStatements lines;
  for (const TSNode declaration : syntax::top_level_nodes(tree->root(), {"import_declaration"})) {
    // Top-level nodes come in source order, so the first at or past read_before ends the loop.
    if (ts_node_start_byte(declaration) >= read_before) break;
    for (const syntax::Match& match : query.matches(*tree, declaration)) {
      for (const syntax::Capture& capture : match.captures) {
        // A capture at or past the first declaration is skipped, and the loop goes on.
        if (ts_node_start_byte(capture.node) >= declarations) continue;
        std::string_view path = syntax::node_text(capture.node, source);
        if (!text::is_valid_utf8(path)) continue;
        while (path.starts_with('"')) path.remove_prefix(1);
        while (path.ends_with('"')) path.remove_suffix(1);
        // An empty path such as import "" gives no entry.
        if (path.empty()) continue;
        const std::uint64_t line = syntax::node_line(capture.node);
        imports[std::string(path)].push_back(ImportOccurrence{
            line, lines.at(line, [&] { return trimmed_line_at(source, ts_node_start_byte(capture.node)); })});
      }
    }
  }
  return imports;
}

ImportTable fallback_extract_imports(std::string_view source) {
  ImportTable imports;
  bool in_block = false;
  std::uint64_t number = 0;
  for (std::string_view raw : text::lines(source)) {
    // Counts from 1, like the line numbers of the parse.
    ++number;
    const std::string_view line = text::trim(raw);
    // A commented-out spec inside a block is skipped too.
    if (line.starts_with("//")) continue;
    // Only "import (" alone on its line opens a block; with more after it, the line is neither a
    // block nor a single import.
    if (line == "import (") {
      in_block = true;
      continue;
    }
    std::optional<std::string> path;
    if (in_block) {
      if (line == ")") {
        in_block = false;
        continue;
      }
      path = parse_import_line(line);
    } else if (line.starts_with("import ") && !line.starts_with("import (")) {
      // Seven characters are "import" and its space.
      path = parse_import_line(text::trim(line.substr(7)));
    }
    // The statement is the trimmed line.
    if (path) imports[std::move(*path)].push_back(ImportOccurrence{number, line});
  }
  return imports;
}

std::optional<std::string> parse_import_line(std::string_view line) {
  // Cut at "//" and trimmed first, so a quote in a trailing comment is not read: // "a/b" gives
  // nothing.
  const std::string_view code = text::trim(package_finder::strip_comment(line));
  const std::size_t open = code.find('"');
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t close = code.find('"', open + 1);
  // An empty "" and an unclosed quote give nothing.
  if (close == std::string_view::npos || close == open + 1) return std::nullopt;
  return std::string(code.substr(open + 1, close - open - 1));
}

std::vector<DependencyReference> convert_imports_to_dependencies(const ImportTable& imports,
                                                                 std::string_view package_import_path,
                                                                 std::string_view own_module_path,
                                                                 std::string_view own_name,
                                                                 const ModuleTable& modules,
                                                                 bool include_external, std::string_view file,
                                                                 OutsideCounts* outside) {
  std::vector<DependencyReference> references;
  // The importing module's own entry, whose bindings decide where imports of other workspace
  // modules go; null when that module has no module path.
  const ModuleInfo* own_info = modules.named(own_name);
  for (const auto& [import_path, occurrences] : imports) {
    const std::string_view path = import_path;
    // An import of the file's own package refers to nothing.
    if (path == package_import_path) continue;

    // The longest module path the import lies in, whether or not its first
    // segment holds a "." (module myapp); the own module wins a tie.
    const ModuleInfo* owner = modules.owner_of(path);
    // The longest module path wins, the own module on a tie: with own module example.com/shop and
    // example.com/shop/tools in the table, example.com/shop/tools/gen has owner tools and is not
    // own. An empty own path never makes an import own.
    const bool own = !own_module_path.empty() && lies_in(path, own_module_path) &&
                     (owner == nullptr || own_module_path.size() >= owner->module_path.size());
    // The module the go command builds the own module with for that path.
    const ModuleInfo* bound = owner;
    bool bound_outside = false;
    // Without a binding for the owner's path the import stays with the workspace module that owns
    // it.
    if (!own && owner != nullptr && own_info != nullptr) {
      if (const auto binding = own_info->bindings.find(owner->module_path); binding != own_info->bindings.end()) {
        // A binding to a name is the workspace module of that name; an empty binding, or a name
        // not in the table, means the go command builds with a copy from outside.
        bound = binding->second ? modules.named(*binding->second) : nullptr;
        bound_outside = bound == nullptr;
      }
    }
    // Counted once per occurrence, whether or not outside packages are asked for.
    if (bound_outside && outside != nullptr) (*outside)[owner->module_path] += occurrences.size();
    // Only the rest is told from the standard library by its first segment.
    const std::string_view first_segment = path.substr(0, path.find('/'));
    // What no workspace module takes and whose first segment has no "." is the standard library's,
    // such as fmt, os/exec or mycorp/lib. Imports bound outside go on even without a dot.
    if (!own && bound == nullptr && first_segment.find('.') == std::string_view::npos && !bound_outside) continue;

    std::optional<DependencyReference> reference;
    if (own) {
      const std::string_view rest = rest_after(path, own_module_path);
      // The root package has no module path; its item is the module path's last segment, so
      // example.com/shop gives "shop - shop".
      const std::string_view item = rest.empty() ? last_segment(own_module_path) : last_segment(rest);
      reference.emplace(std::string(own_name), package_module_path(rest), std::string(item));
    } else if (bound != nullptr) {
      // A module replaced by another folder keeps the path it is imported by.
      const std::string_view rest = rest_after(path, owner->module_path);
      reference.emplace(bound->name, package_module_path(rest),
                        std::string(last_segment(rest.empty() ? std::string_view(bound->module_path) : rest)));
    } else if (include_external) {
      // An outside package is named by its first segment: github.com/google/uuid gives github.com
      // with item uuid.
      reference = DependencyReference::external(std::string(first_segment), std::string(last_segment(path)));
    } else {
      continue;
    }
    for (const ImportOccurrence& occurrence : occurrences) {
      // One reference per occurrence, each with its own line and statement.
      references.push_back(DependencyReference::with_location(
          *reference, core::SourceLocation{std::string(file), occurrence.line, occurrence.statement}));
    }
  }
  return references;
}

std::string extract_module_path_from_go_mod(std::string_view go_mod) {
  return package_finder::parse_go_mod(go_mod).module_path;
}

}  // namespace module_scanner
}  // namespace quillbarrow::scanner::go
