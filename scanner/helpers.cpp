/*
 * Shared scanner helpers: they gather names from building blocks, keep reads and walks inside the
 * workspace root, list directories, walk source trees into nested building blocks with line
 * counts, rewrite stored paths and count code lines. RootBoundary canonicalises the root once and
 * judges other canonical paths against it. DirectoryChain carries that boundary, the
 * unreadable-entry report and the tree listing down a recursive walk, and records the device and
 * inode of each directory entered so that link loops and excessive depth stop the descent.
 * walk_source_tree and build_source_tree both start through walk_from and then source_tree_level.
 * source_tree_level lists one directory, scans its files and subdirectories in parallel on the
 * pool, and reassembles the results in a fixed order. with_exclusions wraps a Walker's prune with
 * ignore-path and link-boundary tests.
 */
#include "scanner/helpers.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <numeric>
#include <system_error>
#include <utility>

#include <fmt/core.h>

#include "support/fs.h"
#include "support/log.h"
#include "support/paths.h"
#include "support/pool.h"
#include "support/text.h"

namespace quillbarrow::scanner {

// Names come out in the same order as the blocks, and duplicates are kept.
std::vector<std::string> collect_block_names(std::span<const core::BuildingBlock> blocks) {
  std::vector<std::string> names;
  names.reserve(blocks.size());
  for (const core::BuildingBlock& block : blocks) names.push_back(block.name);
  return names;
}

// Only each top-level block's own dependencies are read, not those of its children; adding to an
// existing set lets callers pool several spans.
void collect_dependency_names(std::span<const core::BuildingBlock> blocks, NameSet& names) {
  for (const core::BuildingBlock& block : blocks) {
    for (const core::DependencyReference& reference : block.dependencies) names.insert(reference.package);
  }
}

NameSet collect_dependency_names(std::span<const core::BuildingBlock> blocks) {
  NameSet names;
  collect_dependency_names(blocks, names);
  return names;
}

// Keeps a reference only if its package is among names, preserving survivors' order; each test is
// a linear search of names.
void retain_workspace_dependencies(std::vector<core::DependencyReference>& references,
                                   std::span<const std::string> names) {
  std::erase_if(references, [&](const core::DependencyReference& reference) {
    return std::find(names.begin(), names.end(), reference.package) == names.end();
  });
}

// Stable, so blocks that share a name keep the order they arrived in.
void sort_blocks_by_name(std::vector<core::BuildingBlock>& blocks) {
  std::stable_sort(blocks.begin(), blocks.end(), [](const core::BuildingBlock& a, const core::BuildingBlock& b) {
    return support::text::byte_less(a.name, b.name);
  });
}

// If the root cannot be canonicalised (missing or unreadable), root_resolved_ is left unset and
// below answers nothing for any path.
RootBoundary::RootBoundary(const std::filesystem::path& root) {
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::canonical(root, error);
  if (!error) {
    resolved_root_ = resolved.native();
    root_resolved_ = true;
  }
}

// Both sides are canonical, so links and dot segments are resolved before comparing; nullopt when
// the root was unresolved, the path cannot be resolved, or the resolved path is not under the
// root.
std::optional<std::string> RootBoundary::below(const std::filesystem::path& path) const {
  if (!root_resolved_) return std::nullopt;
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::canonical(path, error);
  if (error) return std::nullopt;
  const std::optional<std::string_view> rest = support::paths::relative_to(resolved.native(), resolved_root_);
  if (!rest) return std::nullopt;
  return std::string(*rest);
}

// Relative text is returned as written. Absolute text is tried first against the lexically
// normalised absolute root and then against its weakly canonical form, so a member written through
// either spelling of the root is matched; an empty rest becomes "." so it still names a directory.
std::string relative_member(const std::filesystem::path& root, std::string_view written) {
  if (written.empty() || written.front() != '/') return std::string(written);
  std::error_code absolute_error;
  std::error_code resolved_error;
  const std::filesystem::path absolute = std::filesystem::absolute(root, absolute_error).lexically_normal();
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(root, resolved_error);
  // Each base carries its own error, and a base whose conversion failed is skipped.
  for (const auto& [base, error] : {std::pair{&absolute, absolute_error}, std::pair{&resolved, resolved_error}}) {
    if (error) continue;
    if (const std::optional<std::string_view> rest = support::paths::relative_to(written, base->native())) {
      return rest->empty() ? std::string(".") : std::string(*rest);
    }
  }
  // Neither base contains it, so the absolute text is kept.
  return std::string(written);
}

// A path not under base is shown whole; bytes that are not UTF-8 are converted lossily.
std::string relative_text(const std::filesystem::path& path, const std::filesystem::path& base) {
  const std::string_view whole = path.native();
  return support::text::lossy_utf8(support::paths::relative_to(whole, base.native()).value_or(whole));
}

// Each component contributes its kind as one character, its piece, then a NUL, so pieces cannot
// run together: "ab" then "c" and "a" then "bc" give different keys.
std::string components_key(const std::filesystem::path& path) {
  std::string key;
  for (const support::paths::Component& component : support::paths::components(path.native())) {
    key += static_cast<char>('0' + static_cast<int>(component.kind));
    key += component.piece;
    key += '\0';
  }
  return key;
}

support::Result<std::vector<support::WalkEntry>> list_directory(
    const support::TreeListing& listing, const std::filesystem::path& directory,
    const std::function<bool(const std::filesystem::path&)>& skip) {
  const support::DirectoryListing listed = listing.list(directory);
  // Only a directory that could not be opened is an error; its message is built from the listing's
  // error.
  if (!listed->opened) return support::Error{support::fs::error_message(listed->error)};
  // A listing that failed part way keeps what it found; it comes in byte
  // order of the names, which is the order of the paths.
  std::vector<support::WalkEntry> entries;
  entries.reserve(listed->entries.size());
  for (const support::ListedEntry& listed_entry : listed->entries) {
    std::filesystem::path path = directory / listed_entry.name;
    // The skip callback sees every entry's full path before entries of unknown type are dropped.
    if ((skip && skip(path)) || !listed_entry.type) continue;
    entries.push_back(support::WalkEntry{std::move(path), 1, *listed_entry.type, listed_entry.is_link});
  }
  return entries;
}

support::Result<std::vector<support::WalkEntry>> list_directory(
    const std::filesystem::path& directory, const std::function<bool(const std::filesystem::path&)>& skip) {
  // Without a prepared listing, the empty TreeListing::none() listing is used.
  return list_directory(*support::TreeListing::none(), directory, skip);
}

namespace {

// Logs at once; the overload below defers to held warnings keyed by the shown path.
void warn_outside(const std::filesystem::path& path) {
  support::log::warn("Skipping {} outside the workspace root", support::paths::to_text(path));
}

void warn_outside(const std::filesystem::path& path, support::log::HeldWarnings& warnings) {
  const std::string shown = support::paths::to_text(path);
  warnings.warn(shown, "Skipping {} outside the workspace root", shown);
}

// Uses the device and inode the listing recorded when it opened this directory, sparing a stat;
// otherwise stat, which follows links, so a link and its target share an id.
std::optional<std::pair<dev_t, ino_t>> directory_id(const support::TreeListing& listing,
                                                    const std::filesystem::path& directory) {
  if (const support::ListedDirectory* walked = listing.find(directory); walked != nullptr && walked->opened) {
    return std::pair<dev_t, ino_t>{walked->device, walked->inode};
  }
  struct stat status {};
  if (::stat(directory.c_str(), &status) != 0) return std::nullopt;
  return std::pair<dev_t, ino_t>{status.st_dev, status.st_ino};
}

}  // namespace

void warn_unlistable(const std::filesystem::path& directory, const std::string& reason) {
  support::warn_unreadable(directory, reason);
}

// No chain when the start directory's id cannot be read; the start's id is the chain's first
// entry.
std::optional<DirectoryChain> DirectoryChain::start(const std::filesystem::path& directory,
                                                    const RootBoundary& boundary,
                                                    support::UnreadableEntries& unreadable,
                                                    const support::TreeListing& listing) {
  const auto id = directory_id(listing, directory);
  if (!id) return std::nullopt;
  return DirectoryChain(boundary, unreadable, listing, *id);
}

// Copies itself for each subdirectory, so sibling chains stay independent. Refuses (nullopt) when
// too deep (warned), when the id is unreadable, when the id is already on the chain (a link back
// to an ancestor, skipped silently), or when a link leads outside the root.
std::optional<DirectoryChain> DirectoryChain::enter(const support::WalkEntry& entry) const {
  // Each level nests a parallel loop on the stack of one worker; a tree made
  // to be deeper than any real source tree must not exhaust it.
  if (ids_.size() > kMaxSourceTreeDepth) {
    const std::string shown = support::paths::to_text(entry.path);
    unreadable_->warnings().warn(shown, "Skipping {}: nested more than {} directories deep", shown,
                                 kMaxSourceTreeDepth);
    return std::nullopt;
  }
  const auto id = directory_id(*listing_, entry.path);
  if (!id || std::find(ids_.begin(), ids_.end(), *id) != ids_.end()) return std::nullopt;
  if (entry.is_link && boundary_->outside(entry.path)) return std::nullopt;
  DirectoryChain next = *this;
  next.ids_.push_back(*id);
  return next;
}

// At the start (chain size 1) a listing error goes back to the caller; deeper down it is reported
// and the directory is treated as empty, so the rest of the tree still scans. File links leading
// out are then dropped.
support::Result<std::vector<support::WalkEntry>> list_directory(
    const DirectoryChain& chain, const std::filesystem::path& directory,
    const std::function<bool(const std::filesystem::path&)>& skip) {
  support::Result<std::vector<support::WalkEntry>> entries = list_directory(chain.listing(), directory, skip);
  if (!entries) {
    if (chain.size() == 1) return entries;
    chain.unreadable().report(directory, entries.error().message);
    return std::vector<support::WalkEntry>{};
  }
  drop_files_outside(*entries, chain.boundary(), chain.unreadable().warnings());
  return entries;
}

// Only links that resolve to a file outside the boundary are skipped and warned about; plain files
// are not checked.
bool skip_file_outside(const support::WalkEntry& entry, const RootBoundary& boundary,
                       support::log::HeldWarnings& warnings) {
  // Read through a link, a file outside the workspace would put its text
  // into scan and upload documents.
  if (!entry.is_link || !support::fs::is_file(entry.path) || !boundary.outside(entry.path)) return false;
  warn_outside(entry.path, warnings);
  return true;
}

// Survivors keep their order, and each dropped link adds one held warning.
void drop_files_outside(std::vector<support::WalkEntry>& entries, const RootBoundary& boundary,
                        support::log::HeldWarnings& warnings) {
  std::erase_if(entries,
                [&](const support::WalkEntry& entry) { return skip_file_outside(entry, boundary, warnings); });
}

namespace {

bool exists_outside(const std::filesystem::path& file, const RootBoundary& boundary) {
  // A missing file is left to the read, whose error names it as missing.
  return support::fs::exists(file) && boundary.outside(file);
}

}  // namespace

// A file that exists outside the root is refused with an error naming it; anything else, missing
// files included, goes to read_text.
support::Result<std::string> read_workspace_file(const std::filesystem::path& file, const RootBoundary& boundary) {
  if (exists_outside(file, boundary)) {
    return support::fail("{} is outside the workspace root", support::paths::to_text(file));
  }
  return support::fs::read_text(file);
}

// Unlike the held warning used during walks, this warning is logged immediately.
bool skip_manifest_outside(const std::filesystem::path& manifest, const RootBoundary& boundary) {
  if (!exists_outside(manifest, boundary)) return false;
  warn_outside(manifest);
  return true;
}

// The parent's loc becomes the running sum, with a missing loc counted as 0 on either side, so the
// parent always ends with a value.
void append_counted_child(core::BuildingBlock& parent, core::BuildingBlock child) {
  parent.loc = parent.loc.value_or(0) + child.loc.value_or(0);
  parent.children.push_back(std::move(child));
}

namespace {

// Adds the exclusion test and the boundary test for links in front of the
// caller's own prune, and the report of unlistable directories.
support::WalkOptions with_exclusions(const std::filesystem::path& root,
                                     std::optional<std::vector<std::string>> ignore_entries,
                                     support::WalkOptions options) {
  // Shared by every copy of the prune, so the root is canonicalised once per options rather than
  // per entry.
  auto boundary = std::make_shared<const RootBoundary>(root);
  options.prune = [root, ignore = std::move(ignore_entries), boundary = std::move(boundary),
                   follow = options.follow_links, inner = std::move(options.prune),
                   listing = options.listing != nullptr ? options.listing : support::TreeListing::none().get()](
                      const support::WalkEntry& entry) {
    // Exclusion comes first, so excluded entries cost no filesystem lookups for the boundary
    // tests.
    if (contract::should_exclude_path(entry.path, root, ignore)) return true;
    // A walk only looks for manifests and directories: the file links it
    // leaves out are reported by the listing that would read them, once.
    if (entry.is_link) {
      if (follow && entry.is_directory() && boundary->outside(entry.path)) return true;
      // When links are followed the entry's type is its target's; otherwise the listing is asked
      // whether the link leads to a file.
      const bool file = follow ? entry.is_file() : listing->is_file(entry.path);
      if (file && boundary->outside(entry.path)) return true;
    }
    // The caller's prune runs last and only for entries not already pruned.
    return inner && inner(entry);
  };
  // Unless the caller chose a reporter, unlistable directories are logged as warnings.
  if (!options.on_unlistable) options.on_unlistable = warn_unlistable;
  return options;
}

}  // namespace

support::WalkOptions unexcluded_options(const std::filesystem::path& root, support::WalkOptions options) {
  return with_exclusions(root, std::nullopt, std::move(options));
}

support::WalkOptions unignored_options(const std::filesystem::path& root, const ScanConfig& config,
                                       support::WalkOptions options) {
  // Unlistable directories are recorded in the config's unreadable report instead of logged, and
  // the config's listing is used unless one was given.
  if (!options.on_unlistable) options.on_unlistable = unlistable_reporter(config);
  if (options.listing == nullptr) options.listing = config.listing.get();
  return with_exclusions(root, config.ignore_paths, std::move(options));
}

support::Walker walk_unexcluded(const std::filesystem::path& root, support::WalkOptions options) {
  return support::Walker(root, unexcluded_options(root, std::move(options)));
}

support::Walker walk_unignored(const std::filesystem::path& root, const ScanConfig& config,
                               support::WalkOptions options) {
  return support::Walker(root, unignored_options(root, config, std::move(options)));
}

// Captures config.unreadable itself, so the reporter does not refer to config.
std::function<void(const std::filesystem::path&, const std::string&)> unlistable_reporter(const ScanConfig& config) {
  return [unreadable = config.unreadable](const std::filesystem::path& directory, const std::string& reason) {
    unreadable->report(directory, reason);
  };
}

// A failed read is recorded in the unreadable report, so callers only need to handle nullopt.
std::optional<std::string> read_source_text(const std::filesystem::path& file, const ScanConfig& config) {
  support::Result<std::string> text = support::fs::read_text(file);
  if (!text) {
    config.unreadable->report(file, text.error().message);
    return std::nullopt;
  }
  return std::move(text).value();
}

std::uint64_t count_code_lines(std::string_view source, const CommentRules& rules) {
  std::uint64_t count = 0;
  bool in_block_comment = false;
  support::text::for_each_line(source, [&](std::string_view line) {
    // Only the start matters: a line blank once trimmed is blank from it.
    const std::string_view start = support::text::trim_start(line);
    if (in_block_comment) {
      in_block_comment = start.find("*/") == std::string_view::npos;
      return;
    }
    if (start.empty()) return;
    if (rules.block_comments && start.starts_with("/*")) {
      // A comment opened and closed on one line leaves the state unchanged and is not counted.
      in_block_comment = start.find("*/") == std::string_view::npos;
      return;
    }
    for (const std::string_view prefix : rules.line_prefixes) {
      if (start.starts_with(prefix)) return;
    }
    ++count;
  });
  return count;
}

// Sums leaves only: a block with children ignores its own loc. Example: a parent with loc 99 and
// leaf children 3 and 4 gives 7.
std::uint64_t calculate_module_loc_recursive(const core::BuildingBlock& block) {
  if (block.children.empty()) return block.loc.value_or(0);
  std::uint64_t total = 0;
  for (const core::BuildingBlock& child : block.children) total += calculate_module_loc_recursive(child);
  return total;
}

bool holds_entry(const std::filesystem::path& directory, std::string_view name,
                 const support::TreeListing& listing) {
  return listing.holds(directory / name);
}

// Returns the trimmed line holding offset; a newline at offset belongs to the line it ends.
// Example: "ab\n  cd  \nef" at offset 5: the previous newline is at 2, the next at 9, so "  cd  "
// trims to "cd".
std::string_view trimmed_line_at(std::string_view source, std::size_t offset) {
  const std::size_t newline = offset == 0 ? std::string_view::npos : source.rfind('\n', offset - 1);
  const std::size_t from = newline == std::string_view::npos ? 0 : newline + 1;
  const std::size_t end = source.find('\n', offset);
  return support::text::trim(source.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
}

// Visits blocks depth first in document order with an explicit stack, so deep trees do not grow
// the call stack. The cache of the last dependency file lasts across blocks, which assumes the
// rule's result depends only on its input text.
void rewrite_paths(std::span<core::BuildingBlock> blocks, const PathRewrite& rewrite) {
  std::string last_file;
  std::string last_rewritten;
  std::vector<core::BuildingBlock*> pending;
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) pending.push_back(&*it);
  while (!pending.empty()) {
    core::BuildingBlock* block = pending.back();
    pending.pop_back();
    if (rewrite.block_path) rewrite.block_path(block->path);
    if (rewrite.location_file) {
      if (!block->source_file.empty()) rewrite.location_file(block->source_file);
      for (core::DependencyReference& reference : block->dependencies) {
        if (!reference.location) continue;
        std::string& file = reference.location->file;
        // Compares the unrewritten text: dependency files "a.rs", "a.rs", "b.rs" call the rule
        // twice, and the second reference copies the first's result.
        if (file != last_file) {
          last_file = file;
          rewrite.location_file(file);
          last_rewritten = file;
        } else {
          file = last_rewritten;
        }
      }
    }
    for (auto it = block->children.rbegin(); it != block->children.rend(); ++it) pending.push_back(&*it);
  }
}

// Paths not under base are left unchanged; a path under base keeps its rest with slash separators.
PathRewrite::Rule relative_below(std::string base) {
  return [base = std::move(base)](std::string& path) {
    if (const std::optional<std::string_view> rest = support::paths::relative_to(path, base)) {
      path = support::paths::to_slash_text(*rest);
    }
  };
}

// Empty becomes the prefix, absolute text is left alone, and relative text is joined: prefix
// "crates/x" and "src/lib.rs" give "crates/x/src/lib.rs".
PathRewrite::Rule prefixed(std::string prefix) {
  return [prefix = std::move(prefix)](std::string& path) {
    if (path.empty()) {
      path = prefix;
    } else if (!path.starts_with('/')) {
      path = fmt::format("{}/{}", prefix, path);
    }
  };
}

// Module paths turn "::" into "/": prefix "core" and "a::b" give "core/a/b", an empty prefix gives
// "a/b", and an empty path gives "core".
PathRewrite::Rule module_path_under(std::string prefix) {
  return [prefix = std::move(prefix)](std::string& path) {
    if (path.empty()) {
      path = prefix;
      return;
    }
    std::string slashed = support::text::replace_all(path, "::", "/");
    path = prefix.empty() ? std::move(slashed) : fmt::format("{}/{}", prefix, slashed);
  };
}

// Text relative to root, or the whole path when it is not under root, either slash-separated or
// lossily converted to UTF-8.
std::string source_path_text(const std::filesystem::path& path, const std::filesystem::path& root, bool slash_paths) {
  const std::string_view whole = path.native();
  const std::string_view rest = support::paths::relative_to(whole, root.native()).value_or(whole);
  return slash_paths ? support::paths::to_slash_text(rest) : support::text::lossy_utf8(rest);
}

namespace {

// One tree scan: what the language does, and the root it must not leave.
struct TreeWalk {
  // Held by reference, so a TreeWalk must not outlive the scan it was built from.
  const SourceTreeScan& scan;
  RootBoundary boundary;
};

support::Result<core::BuildingBlock> source_tree_level(const std::filesystem::path& directory, const TreeWalk& walk,
                                                       const DirectoryChain& chain);

// Nothing is returned for a link leading out (warned), a skipped directory, a chain that refuses
// entry, a failed listing, or a directory with no kept children.
std::optional<core::BuildingBlock> source_subtree(const support::WalkEntry& entry, const TreeWalk& walk,
                                                  const DirectoryChain& chain) {
  // Asked before anything is looked up through the link; left out with a
  // word, as a file link leading out is.
  if (entry.is_link && walk.boundary.outside(entry.path)) {
    warn_outside(entry.path, *walk.scan.config->warnings);
    return std::nullopt;
  }
  if (walk.scan.skip_directory && walk.scan.skip_directory(entry.path)) return std::nullopt;
  const std::optional<DirectoryChain> inner = chain.enter(entry);
  if (!inner) return std::nullopt;
  // Below the start a listing never fails: it reports and gives nothing.
  support::Result<core::BuildingBlock> tree = source_tree_level(entry.path, walk, *inner);
  // Empty subtrees are dropped, so directories holding nothing scanned leave no block.
  if (!tree || tree->children.empty()) return std::nullopt;
  if (walk.scan.on_kept_directory) walk.scan.on_kept_directory(*tree);
  return std::move(tree).value();
}

support::Result<core::BuildingBlock> source_tree_level(const std::filesystem::path& directory, const TreeWalk& walk,
                                                       const DirectoryChain& chain) {
  const SourceTreeScan& scan = walk.scan;
  core::BuildingBlock block = scan.directory_block(directory);
  std::vector<std::string> names;
  // Names are gathered before the skip test, so on_listing also sees skipped entries and entries
  // of unknown type; list_directory calls this sequentially.
  auto entries = list_directory(chain, directory, [&](const std::filesystem::path& entry) {
    if (scan.on_listing) names.emplace_back(listed_name(entry));
    return scan.skip_listed && scan.skip_listed(directory, entry);
  });
  if (!entries) return entries.take_error();
  if (scan.on_listing) scan.on_listing(directory, std::move(names), *entries);
  // on_listing has already seen other kinds of entries; from here on only files and directories
  // are scanned.
  std::erase_if(*entries, [](const support::WalkEntry& entry) { return !entry.is_file() && !entry.is_directory(); });

  // Subdirectories are handed to the pool first: the longest chain of work
  // runs down through them, and a worker that finds one enters it at once
  // rather than after the files beside it, which idle workers take meanwhile.
  std::vector<std::size_t> order(entries->size());
  // Indexes into entries; the stable partition puts directories first while keeping listed order
  // within each group.
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_partition(order.begin(), order.end(), [&](std::size_t i) { return (*entries)[i].is_directory(); });
  // Results come back by position in order, which is how they are matched to entries below.
  std::vector<std::optional<core::BuildingBlock>> built =
      support::pool::parallel_map(order, [&](std::size_t i) -> std::optional<core::BuildingBlock> {
        const support::WalkEntry& entry = (*entries)[i];
        if (entry.is_directory()) return source_subtree(entry, walk, chain);
        return scan.scan_file(entry);
      });
  std::vector<std::optional<core::BuildingBlock>> in_entry_order(entries->size());
  // Scatters results back to entry positions: entries f0, d1, f2 give order 1, 0, 2, so built[0]
  // lands at position 1.
  for (std::size_t k = 0; k < order.size(); ++k) in_entry_order[order[k]] = std::move(built[k]);

  std::vector<core::BuildingBlock> children;
  children.reserve(in_entry_order.size());
  std::uint64_t lines = 0;
  // A file's loc always counts toward this level; a subdirectory's loc counts only under
  // Lines::AllChildren.
  auto keep = [&](core::BuildingBlock& child, bool is_file) {
    if (is_file || scan.lines == SourceTreeScan::Lines::AllChildren) lines += child.loc.value_or(0);
    children.push_back(std::move(child));
  };
  // Listed keeps entry order; otherwise files sorted by block name come first, then directories in
  // listing order.
  if (scan.order == SourceTreeScan::Order::Listed) {
    for (std::size_t i = 0; i < in_entry_order.size(); ++i) {
      if (in_entry_order[i]) keep(*in_entry_order[i], (*entries)[i].is_file());
    }
  } else {
    std::vector<core::BuildingBlock> files;
    for (std::size_t i = 0; i < in_entry_order.size(); ++i) {
      if (in_entry_order[i] && (*entries)[i].is_file()) files.push_back(std::move(*in_entry_order[i]));
    }
    sort_blocks_by_name(files);
    for (core::BuildingBlock& file : files) keep(file, true);
    for (std::size_t i = 0; i < in_entry_order.size(); ++i) {
      if (in_entry_order[i] && (*entries)[i].is_directory()) keep(*in_entry_order[i], false);
    }
  }
  // A level with no children keeps whatever loc directory_block gave it.
  if (!children.empty()) block.loc = lines;
  block.children = std::move(children);
  return block;
}

}  // namespace

namespace {

// The tree below `directory`; none when its status cannot be read.
std::optional<support::Result<core::BuildingBlock>> walk_from(const std::filesystem::path& directory,
                                                              const SourceTreeScan& scan) {
  // The boundary comes from scan.root, not the start directory, so a walk starting below the root
  // may still reach anywhere under the root.
  const TreeWalk walk{scan, RootBoundary(scan.root)};
  const std::optional<DirectoryChain> chain =
      DirectoryChain::start(directory, walk.boundary, *scan.config->unreadable, *scan.config->listing);
  if (!chain) return std::nullopt;
  return source_tree_level(directory, walk, *chain);
}

}  // namespace

// An unreadable start yields a bare directory block, while a failed listing at the start is
// returned as an error.
support::Result<core::BuildingBlock> walk_source_tree(const std::filesystem::path& directory,
                                                      const SourceTreeScan& scan) {
  std::optional<support::Result<core::BuildingBlock>> tree = walk_from(directory, scan);
  if (!tree) return scan.directory_block(directory);
  return std::move(*tree);
}

// Always returns a block: failures are recorded in the unreadable report and a bare directory
// block is returned instead.
core::BuildingBlock build_source_tree(const std::filesystem::path& directory, const SourceTreeScan& scan) {
  std::optional<support::Result<core::BuildingBlock>> tree = walk_from(directory, scan);
  if (tree) {
    if (tree->ok()) return std::move(*tree).value();
    // When the start's id could not be read, the directory is listed only to obtain an error
    // message; if that listing succeeds nothing is reported.
    scan.config->unreadable->report(directory, tree->error().message);
  } else if (auto listed = list_directory(*scan.config->listing, directory); !listed) {
    // A start that is gone is reported as its listing reports it.
    scan.config->unreadable->report(directory, listed.error().message);
  }
  return scan.directory_block(directory);
}

// Blocks are Modules named after the directory, or "root" when its filename is empty (such as a
// path ending in a separator) or not valid UTF-8.
SourceTreeScan module_source_tree(const std::filesystem::path& root, const ScanConfig& config,
                                  core::Language language, bool slash_paths) {
  SourceTreeScan scan;
  scan.root = root;
  scan.config = &config;
  scan.directory_block = [root, language, slash_paths](const std::filesystem::path& directory) {
    const std::string name = directory.filename().native();
    return core::BuildingBlock::with_path(
        name.empty() || !support::text::is_valid_utf8(name) ? std::string("root") : name,
        source_path_text(directory, root, slash_paths), core::BuildingBlockKind::Module, language);
  };
  // Judged below the root, so that the directories above it never count.
  scan.skip_listed = [root, &config](const std::filesystem::path&, const std::filesystem::path& entry) {
    const std::string_view whole = entry.native();
    const std::string_view rest = support::paths::relative_to(whole, root.native()).value_or(whole);
    // The relative path is judged against an empty root, so ignore patterns match names inside the
    // workspace only.
    return contract::should_exclude_path(std::filesystem::path(rest), std::filesystem::path(), config.ignore_paths);
  };
  scan.order = SourceTreeScan::Order::FilesByNameThenDirectories;
  return scan;
}

// The tree's file children are gathered under a new module block with the module's own name and
// path, placed first; other children follow in tree order.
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
  if (!root_files.children.empty()) children.insert(children.begin(), std::move(root_files));
  std::uint64_t total = 0;
  // Summed through leaves, so the tree's own loc and the intermediate directory values do not
  // affect the total.
  for (const core::BuildingBlock& child : children) total += calculate_module_loc_recursive(child);
  module.children = std::move(children);
  module.loc = total;

  // Seeded with existing packages, so no cross-package dependency is added twice.
  NameSet present;
  for (const core::DependencyReference& reference : module.dependencies) present.insert(reference.package);
  collect_cross_package_deps(module.children, module.name, module_names, present, module.dependencies);
}

// Walks all blocks depth first. Each reference to another workspace module (not current) adds one
// external reference, the first time its package is seen; present is updated so repeats and later
// calls skip it.
void collect_cross_package_deps(std::span<const core::BuildingBlock> blocks, std::string_view current,
                                const NameSet& module_names, NameSet& present,
                                std::vector<core::DependencyReference>& out) {
  std::vector<const core::BuildingBlock*> pending;
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) pending.push_back(&*it);
  while (!pending.empty()) {
    const core::BuildingBlock* block = pending.back();
    pending.pop_back();
    for (const core::DependencyReference& reference : block->dependencies) {
      if (reference.package == current || !module_names.contains(reference.package)) continue;
      if (present.insert(reference.package).second) {
        out.push_back(core::DependencyReference::external(reference.package, reference.package));
      }
    }
    for (auto it = block->children.rbegin(); it != block->children.rend(); ++it) pending.push_back(&*it);
  }
}

}  // namespace quillbarrow::scanner
