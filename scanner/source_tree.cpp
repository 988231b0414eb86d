/*
 * Builds a block tree for a directory by listing it, turning files into blocks through the
 * language's scan_file and recursing into subdirectories. Entries run as parallel tasks on the
 * pool, and their results are put back into listing order before the children are ordered, so
 * timing never shows in the result. walk_source_tree returns the start directory's listing error.
 * build_source_tree instead reports that error to ScanConfig::unreadable and returns the
 * directory's bare block. module_source_tree fills in the shared hooks for a per-package scan, and
 * adopt_source_tree regroups a finished tree under a module block: root files first, then a loc
 * total and cross-package references.
 */
#include "scanner/source_tree.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "scanner/block_names.h"
#include "scanner/line_count.h"
#include "scanner/path_rewrite.h"
#include "scanner/workspace_reads.h"
#include "support/paths.h"
#include "support/pool.h"
#include "support/text.h"

namespace quillbarrow::scanner {

namespace {

// One tree scan: what the language does, and the root it must not leave.
struct TreeWalk {
  // Held by reference: the SourceTreeScan must outlive the walk, which walk_from guarantees by
  // keeping the walk on its own stack frame.
  const SourceTreeScan& scan;
  // Built once from scan.root per walk and shared by every level, including subdirectories reached
  // through links.
  RootBoundary boundary;
};

// Declared ahead because it and source_subtree call each other for each level of nesting.
support::Result<core::BuildingBlock> source_tree_level(const std::filesystem::path& directory, const TreeWalk& walk,
                                                       const DirectoryChain& chain);

std::optional<core::BuildingBlock> source_subtree(const support::WalkEntry& entry, const TreeWalk& walk,
                                                  const DirectoryChain& chain) {
  // Asked before anything is looked up through the link; left out with a
  // word, as a file link leading out is.
  if (entry.is_link && walk.boundary.outside(entry.path)) {
    warn_outside_root(entry.path, *walk.scan.config->warnings);
    return std::nullopt;
  }
  // Both hooks are optional; an empty std::function means no directory is skipped.
  if (walk.scan.skip_directory && walk.scan.skip_directory(entry.path)) return std::nullopt;
  // Empty when the directory is already on the chain above (a link loop) or lies too deep, which
  // the chain reports itself.
  const std::optional<DirectoryChain> inner = chain.enter(entry);
  if (!inner) return std::nullopt;
  // Below the start a listing never fails: it reports and gives nothing.
  support::Result<core::BuildingBlock> tree = source_tree_level(entry.path, walk, *inner);
  // A subdirectory whose entries were all skipped or produced no blocks is dropped the same way as
  // one that failed to list.
  if (!tree || tree->children.empty()) return std::nullopt;
  if (walk.scan.on_kept_directory) walk.scan.on_kept_directory(*tree);
  return std::move(tree).value();
}

support::Result<core::BuildingBlock> source_tree_level(const std::filesystem::path& directory, const TreeWalk& walk,
                                                       const DirectoryChain& chain) {
  const SourceTreeScan& scan = walk.scan;
  core::BuildingBlock block = scan.directory_block(directory);
  std::vector<std::string> names;
  // The name is recorded before the skip test runs, so on_listing receives skipped names too.
  auto entries = list_directory(chain, directory, [&](const std::filesystem::path& entry) {
    if (scan.on_listing) names.emplace_back(listed_name(entry));
    return scan.skip_listed && scan.skip_listed(directory, entry);
  });
  // Only at the start directory does this error reach the caller; source_subtree discards it for
  // levels below.
  if (!entries) return entries.take_error();
  if (scan.on_listing) scan.on_listing(directory, std::move(names), *entries);
  // on_listing has already seen these entries; only after that are entries that are neither files
  // nor directories removed.
  std::erase_if(*entries, [](const support::WalkEntry& entry) { return !entry.is_file() && !entry.is_directory(); });

  // Subdirectories are handed to the pool first: the longest chain of work
  // runs down through them, and a worker that finds one enters it at once
  // rather than after the files beside it, which idle workers take meanwhile.
  std::vector<std::size_t> order(entries->size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Example: for entries [a.rs, src, b.rs, tests], order becomes [1, 3, 0, 2]; the partition is
  // stable, so directories keep their listing order.
  std::stable_partition(order.begin(), order.end(), [&](std::size_t i) { return (*entries)[i].is_directory(); });
  std::vector<std::optional<core::BuildingBlock>> built =
      support::pool::parallel_map(order, [&](std::size_t i) -> std::optional<core::BuildingBlock> {
        const support::WalkEntry& entry = (*entries)[i];
        if (entry.is_directory()) return source_subtree(entry, walk, chain);
        return scan.scan_file(entry);
      });
  std::vector<std::optional<core::BuildingBlock>> in_entry_order(entries->size());
  // built[k] belongs to entry order[k]; with the order above, built[0] goes back to slot 1 (src).
  for (std::size_t k = 0; k < order.size(); ++k) in_entry_order[order[k]] = std::move(built[k]);

  std::vector<core::BuildingBlock> children;
  children.reserve(in_entry_order.size());
  std::uint64_t lines = 0;
  auto keep = [&](core::BuildingBlock& child, bool is_file) {
    // A missing loc counts as 0. For files of 10 and 5 lines and a subdirectory of 20, AllChildren
    // gives 35 and FilesOnly gives 15.
    if (is_file || scan.lines == SourceTreeScan::Lines::AllChildren) lines += child.loc.value_or(0);
    children.push_back(std::move(child));
  };
  if (scan.order == SourceTreeScan::Order::Listed) {
    for (std::size_t i = 0; i < in_entry_order.size(); ++i) {
      if (in_entry_order[i]) keep(*in_entry_order[i], (*entries)[i].is_file());
    }
  } else {
    std::vector<core::BuildingBlock> files;
    for (std::size_t i = 0; i < in_entry_order.size(); ++i) {
      if (in_entry_order[i] && (*entries)[i].is_file()) files.push_back(std::move(*in_entry_order[i]));
    }
    // Only files are sorted; directories below are then kept in listing order.
    sort_blocks_by_name(files);
    for (core::BuildingBlock& file : files) keep(file, true);
    for (std::size_t i = 0; i < in_entry_order.size(); ++i) {
      if (in_entry_order[i] && (*entries)[i].is_directory()) keep(*in_entry_order[i], false);
    }
  }
  // A directory with no kept child keeps whatever loc directory_block gave it.
  if (!children.empty()) block.loc = lines;
  block.children = std::move(children);
  return block;
}

}  // namespace

namespace {

// The tree below `directory`; none when its status cannot be read.
std::optional<support::Result<core::BuildingBlock>> walk_from(const std::filesystem::path& directory,
                                                              const SourceTreeScan& scan) {
  const TreeWalk walk{scan, RootBoundary(scan.root)};
  // Empty when the start's status cannot be read, which callers tell apart from a listing error.
  const std::optional<DirectoryChain> chain =
      DirectoryChain::start(directory, walk.boundary, *scan.config->unreadable, *scan.config->listing);
  if (!chain) return std::nullopt;
  return source_tree_level(directory, walk, *chain);
}

}  // namespace

support::Result<core::BuildingBlock> walk_source_tree(const std::filesystem::path& directory,
                                                      const SourceTreeScan& scan) {
  std::optional<support::Result<core::BuildingBlock>> tree = walk_from(directory, scan);
  if (!tree) return scan.directory_block(directory);
  return std::move(*tree);
}

core::BuildingBlock build_source_tree(const std::filesystem::path& directory, const SourceTreeScan& scan) {
  std::optional<support::Result<core::BuildingBlock>> tree = walk_from(directory, scan);
  if (tree) {
    if (tree->ok()) return std::move(*tree).value();
    scan.config->unreadable->report(directory, tree->error().message);
  } else if (auto listed = list_directory(*scan.config->listing, directory); !listed) {
    // A start that is gone is reported as its listing reports it.
    scan.config->unreadable->report(directory, listed.error().message);
  }
  return scan.directory_block(directory);
}

SourceTreeScan module_source_tree(const std::filesystem::path& root, const std::filesystem::path& package_directory,
                                  const ScanConfig& config, core::Language language, bool slash_paths) {
  SourceTreeScan scan;
  scan.root = root;
  scan.config = &config;
  // root, language and slash_paths are captured by value, while skip_listed below captures config
  // by reference, so config must outlive the returned scan.
  scan.directory_block = [root, language, slash_paths](const std::filesystem::path& directory) {
    const std::string name = directory.filename().native();
    return core::BuildingBlock::with_path(
        name.empty() || !support::text::is_valid_utf8(name) ? std::string("root") : name,
        source_path_text(directory, root, slash_paths), core::BuildingBlockKind::Module, language);
  };
  // The default exclusions judged below the package's directory, the ignore
  // entries below the root, so that the directories above never count.
  scan.skip_listed = [root, package_directory, &config](const std::filesystem::path&,
                                                        const std::filesystem::path& entry) {
    const std::string_view whole = entry.native();
    const std::string_view rest = support::paths::relative_to(whole, root.native()).value_or(whole);
    // A path not below package_directory falls back to its path below the root, and a path not
    // below the root falls back to the whole path.
    const std::string_view below = support::paths::relative_to(whole, package_directory.native()).value_or(rest);
    return contract::should_exclude_source_path(std::filesystem::path(below), std::filesystem::path()) ||
           contract::matches_ignore_entries(std::filesystem::path(rest), config.ignore_paths);
  };
  // scan_file and skip_directory are left empty for the caller to set; lines stays AllChildren.
  scan.order = SourceTreeScan::Order::FilesByNameThenDirectories;
  return scan;
}

void adopt_source_tree(core::BuildingBlock& module, core::BuildingBlock tree, const NameSet& module_names) {
  std::vector<core::BuildingBlock> children;
  core::BuildingBlock root_files =
      core::BuildingBlock::with_path(module.name, module.path, core::BuildingBlockKind::Module, module.language);
  for (core::BuildingBlock& child : tree.children) {
    if (child.kind == core::BuildingBlockKind::File) {
      append_counted_child(root_files, std::move(child));
    } else {
      children.push_back(std::move(child));
    }
  }
  // Root files go first, and only when the directory holds any files; otherwise no root-files
  // block is created.
  if (!root_files.children.empty()) children.insert(children.begin(), std::move(root_files));
  std::uint64_t total = 0;
  // The total is recomputed from the regrouped children rather than taken from the tree's own loc.
  for (const core::BuildingBlock& child : children) total += calculate_module_loc_recursive(child);
  module.children = std::move(children);
  module.loc = total;

  NameSet present;
  // Seeded with the packages the module already references before the cross-package references are
  // collected; new references are appended after the existing ones.
  for (const core::DependencyReference& reference : module.dependencies) present.insert(reference.package);
  collect_cross_package_deps(module.children, module.name, module_names, present, module.dependencies);
}

}  // namespace quillbarrow::scanner
