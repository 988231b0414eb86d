#include "scanner/go/package_finder.h"

#include <map>
#include <set>
#include <utility>

#include "scanner/block_names.h"
#include "scanner/contract.h"
#include "scanner/path_rewrite.h"
#include "scanner/workspace_reads.h"
#include "support/fs.h"
#include "support/log.h"
#include "support/paths.h"
#include "support/text.h"

namespace quillbarrow::scanner::go::package_finder {
namespace {

namespace stdfs = std::filesystem;
namespace paths = support::paths;
namespace text = support::text;
using core::BuildingBlock;
using support::Result;

bool is_one_character(std::string_view line) { return !line.empty() && text::char_count(line) == 1; }

// Walks the trimmed lines of a go.work or go.mod text by the rules both
// share: inside a block a lone ")" closes it and any other one-character
// line is an entry; other one-character lines, empty lines and "//" comment
// lines are passed over. Every other line goes to `other` with the block
// flag, which it may change.
template <typename Entry, typename Other>
void walk_directive_lines(std::string_view text, Entry entry, Other other) {
  bool block_open = false;
  for (std::string_view raw : text::lines(text)) {
    const std::string_view line = text::trim(raw);
    if (is_one_character(line)) {
      if (block_open && line == ")") {
        block_open = false;
      } else if (block_open) {
        entry(line);
      }
      continue;
    }
    if (line.empty() || line.starts_with("//")) continue;
    other(line, block_open);
  }
}

// The directories a go.work text uses, in order, as written.
std::vector<std::string> parse_use_directives(std::string_view go_work) {
  std::vector<std::string> directories;
  auto add = [&](std::string_view named) {
    const std::string_view directory = text::trim(strip_comment(named));
    if (!directory.empty()) directories.push_back(normalize_dir(directory));
  };
  walk_directive_lines(go_work, add, [&](std::string_view line, bool& block_open) {
    if (line.starts_with("use (")) {
      // The comment goes first: "use ( // services" still opens a block.
      std::string_view rest = text::trim(strip_comment(line.substr(3)));
      while (rest.starts_with('(')) rest.remove_prefix(1);
      while (rest.ends_with(')')) rest.remove_suffix(1);
      rest = text::trim(rest);
      block_open = rest.empty() || rest == "(";
      if (!block_open) add(rest);
    } else if (block_open) {
      add(line);
    } else if (line.starts_with("use ")) {
      add(text::trim(line.substr(3)));
    }
  });
  return directories;
}

// The first white-space separated word of a requirement, when there is one
// and it is not `taken` yet.
void push_requirement(std::string_view requirement, NameSet& taken, std::vector<std::string>& paths) {
  const std::vector<std::string_view> words = text::split_white_space(text::trim(strip_comment(requirement)));
  if (!words.empty() && taken.emplace(words.front()).second) paths.emplace_back(words.front());
}

// A module as its go.mod declares it: the block still named after the last
// segment of the module path and without references.
struct FoundModule {
  BuildingBlock block;
  GoMod go_mod;
};

Result<FoundModule> read_module(const stdfs::path& directory, const stdfs::path& root, const RootBoundary& boundary) {
  const stdfs::path go_mod = directory / "go.mod";
  Result<std::string> content = read_workspace_file(go_mod, boundary);
  if (!content) return support::fail("Failed to read {}: {}", paths::to_text(go_mod), content.error().message);
  GoMod parsed = parse_go_mod(*content);
  if (parsed.module_path.empty()) return support::fail("Could not extract module path from {}", paths::to_text(go_mod));
  BuildingBlock block = BuildingBlock::with_path(std::string(last_segment(parsed.module_path)),
                                                 relative_text(directory, root), core::BuildingBlockKind::Package,
                                                 core::Language::Go);
  return FoundModule{std::move(block), std::move(parsed)};
}

// Adds the module in `directory` to `found`, or says why it cannot.
void add_module(const stdfs::path& directory, const stdfs::path& root, const RootBoundary& boundary,
                std::vector<FoundModule>& found) {
  Result<FoundModule> module = read_module(directory, root, boundary);
  if (!module) {
    support::log::warn("Failed to read Go module at {}: {}", paths::to_text(directory), module.error().message);
    return;
  }
  found.push_back(std::move(*module));
}

// The module blocks of `found`, named for the workspace, each with its
// requirements as references, its directory below `root` and its module
// path.
std::vector<Found<GoModule>> named_modules(std::vector<FoundModule> found, const stdfs::path& root) {
  std::vector<BuildingBlock*> blocks;
  blocks.reserve(found.size());
  for (FoundModule& module : found) blocks.push_back(&module.block);
  name_alike_by_path(blocks);
  // Module path to the first module's name; both are copied, as the blocks
  // and module paths are moved out below.
  std::map<std::string, std::string, std::less<>> workspace_names;
  for (const FoundModule& module : found) workspace_names.emplace(module.go_mod.module_path, module.block.name);

  std::vector<Found<GoModule>> modules;
  modules.reserve(found.size());
  for (FoundModule& module : found) {
    NameSet taken;
    std::vector<std::string> names;
    for (const std::string& required : module.go_mod.requirements) {
      const auto own = workspace_names.find(required);
      // A module outside the workspace keeps its whole path as its name, so
      // that it never passes for a workspace module of its last segment.
      const std::string& name = own == workspace_names.end() ? required : own->second;
      if (taken.emplace(name).second) names.push_back(name);
    }
    module.block.dependencies.reserve(names.size());
    for (std::string& name : names) module.block.dependencies.push_back(core::DependencyReference::external(name, name));
    stdfs::path directory = module.block.path.empty() ? root : root / module.block.path;
    modules.push_back(
        Found<GoModule>{std::move(module.block), GoModule{std::move(directory), std::move(module.go_mod.module_path)}});
  }
  return modules;
}

// The directories below the root holding a "go.mod", in path order.
std::vector<support::WalkEntry> nested_module_directories(const stdfs::path& root, const ScanConfig& config) {
  support::WalkOptions options;
  // Not entered by the go tool either: vendored copies and test inputs,
  // which hold go.mod files of modules that are not the workspace's.
  options.prune = [](const support::WalkEntry& entry) {
    if (!entry.is_directory()) return false;
    const std::string_view name = listed_name(entry.path);
    return name == "testdata" || name == "vendor" || contract::should_exclude_directory(name);
  };
  options.on_unlistable = unlistable_reporter(config);
  options.listing = config.listing.get();
  std::vector<support::WalkEntry> directories;
  for (support::Walker walker(root, std::move(options)); auto next = walker.next();) {
    if (!next->ok()) continue;
    const support::WalkEntry& entry = next->value();
    if (entry.depth < 2 || listed_name(entry.path) != "go.mod") continue;
    support::WalkEntry directory = entry;
    directory.path = entry.path.parent_path();
    directory.type = support::EntryType::Directory;
    directory.is_link = false;
    --directory.depth;
    directories.push_back(std::move(directory));
  }
  // The walk gives a directory's own entries after those of its
  // subdirectories that sort before "go.mod".
  support::sort_entries_by_path(directories);
  return directories;
}

std::vector<FoundModule> found_below(const stdfs::path& root, const RootBoundary& boundary,
                                     const ScanConfig& config) {
  std::vector<FoundModule> found;
  for (const support::WalkEntry& directory : nested_module_directories(root, config)) {
    if (skip_manifest_outside(directory.path / "go.mod", boundary)) continue;
    add_module(directory.path, root, boundary, found);
  }
  return found;
}

// The modules of the directories a go.work file uses (read_go_work_workspace).
Result<std::vector<Found<GoModule>>> find_go_work_modules(const stdfs::path& root, const stdfs::path& go_work) {
  const RootBoundary boundary(root);
  Result<std::string> content = read_workspace_file(go_work, boundary);
  if (!content) return content.take_error();
  const std::vector<std::string> directories = parse_use_directives(*content);
  if (directories.empty()) {
    support::log::warn("go.work file at {} has no `use` directives", paths::to_text(go_work));
    return std::vector<Found<GoModule>>{};
  }

  std::vector<FoundModule> found;
  std::set<std::string> seen;
  for (const std::string& written : directories) {
    // An absolute path inside the root is the same module as its relative form.
    const std::string directory_text = relative_member(root, written);
    const stdfs::path directory = directory_text.empty() ? root : root / directory_text;
    if (!seen.insert(components_key(directory)).second) continue;
    if (!support::fs::exists(directory)) {
      support::log::warn("go.work references directory that does not exist: {}", paths::to_text(directory));
      continue;
    }
    if (boundary.outside(directory)) {
      support::log::warn("Skipping {} outside the workspace root", paths::to_text(directory));
      continue;
    }
    if (skip_manifest_outside(directory / "go.mod", boundary)) continue;
    add_module(directory, root, boundary, found);
  }
  return named_modules(std::move(found), root);
}

}  // namespace

Result<std::vector<Found<GoModule>>> find_go_workspace(const stdfs::path& root, const ScanConfig& config) {
  const stdfs::path go_work = root / "go.work";
  if (config.listing->exists(go_work)) return find_go_work_modules(root, go_work);
  const RootBoundary boundary(root);
  std::vector<FoundModule> found;
  if (!config.listing->exists(root / "go.mod")) {
    found = found_below(root, boundary, config);
    if (found.empty()) {
      return support::fail("No Go workspace (go.work) or module (go.mod) found in: {}", paths::to_text(root));
    }
    return named_modules(std::move(found), root);
  }
  Result<FoundModule> module = read_module(root, root, boundary);
  if (!module) return module.take_error();
  found.push_back(std::move(*module));
  for (FoundModule& below : found_below(root, boundary, config)) found.push_back(std::move(below));
  return named_modules(std::move(found), root);
}

Result<std::vector<BuildingBlock>> read_go_workspace(const stdfs::path& root, const ScanConfig& config) {
  Result<std::vector<Found<GoModule>>> found = find_go_workspace(root, config);
  if (!found) return found.take_error();
  return blocks_of(std::move(found).value());
}

Result<std::vector<BuildingBlock>> read_go_work_workspace(const stdfs::path& root, const stdfs::path& go_work) {
  Result<std::vector<Found<GoModule>>> found = find_go_work_modules(root, go_work);
  if (!found) return found.take_error();
  return blocks_of(std::move(found).value());
}

std::vector<BuildingBlock> discover_go_modules_in_subdirs(const stdfs::path& root, const ScanConfig& config) {
  return blocks_of(named_modules(found_below(root, RootBoundary(root), config), root));
}

Result<BuildingBlock> read_go_module_from_path(const stdfs::path& directory, const stdfs::path& root) {
  Result<FoundModule> module = read_module(directory, root, RootBoundary(root));
  if (!module) return module.take_error();
  std::vector<FoundModule> one;
  one.push_back(std::move(*module));
  return std::move(named_modules(std::move(one), root).front().block);
}

GoMod parse_go_mod(std::string_view go_mod) {
  GoMod parsed;
  NameSet taken;
  auto require = [&](std::string_view line) { push_requirement(line, taken, parsed.requirements); };
  walk_directive_lines(go_mod, require, [&](std::string_view line, bool& require_open) {
    if (line.starts_with("module ")) {
      parsed.module_path = std::string(text::trim(strip_comment(text::trim(line.substr(6)))));
    } else if (text::trim(strip_comment(line)) == "require (") {
      // "require ( // indirect" opens a block as well; "require (a v1)" does not.
      require_open = true;
    } else if (require_open) {
      require(line);
    } else if (line.starts_with("require ") && !line.starts_with("require (")) {
      require(text::trim(line.substr(7)));
    }
  });
  return parsed;
}

std::string normalize_dir(std::string_view dir) {
  if (dir == ".") return std::string();
  if (dir.starts_with("./")) dir.remove_prefix(2);
  return std::string(dir);
}

std::string_view strip_comment(std::string_view line) { return line.substr(0, line.find("//")); }

std::string_view last_segment(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace quillbarrow::scanner::go::package_finder
