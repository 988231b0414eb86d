#include "scanner/helpers.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <system_error>
#include <utility>

#include <fmt/core.h>

#include "support/fs.h"
#include "support/paths.h"
#include "support/pool.h"
#include "support/text.h"

namespace quillbarrow::scanner {

std::vector<std::string> collect_block_names(std::span<const core::BuildingBlock> blocks) {
  std::vector<std::string> names;
  names.reserve(blocks.size());
  for (const core::BuildingBlock& block : blocks) names.push_back(block.name);
  return names;
}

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

void retain_workspace_dependencies(std::vector<core::DependencyReference>& references,
                                   std::span<const std::string> names) {
  std::erase_if(references, [&](const core::DependencyReference& reference) {
    return std::find(names.begin(), names.end(), reference.package) == names.end();
  });
}

void sort_blocks_by_name(std::vector<core::BuildingBlock>& blocks) {
  std::stable_sort(blocks.begin(), blocks.end(), [](const core::BuildingBlock& a, const core::BuildingBlock& b) {
    return support::text::byte_less(a.name, b.name);
  });
}

RootBoundary::RootBoundary(const std::filesystem::path& root) {
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::canonical(root, error);
  if (!error) {
    resolved_root_ = resolved.native();
    root_resolved_ = true;
  }
}

std::optional<std::string> RootBoundary::below(const std::filesystem::path& path) const {
  if (!root_resolved_) return std::nullopt;
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::canonical(path, error);
  if (error) return std::nullopt;
  const std::optional<std::string_view> rest = support::paths::relative_to(resolved.native(), resolved_root_);
  if (!rest) return std::nullopt;
  return std::string(*rest);
}

std::string relative_text(const std::filesystem::path& path, const std::filesystem::path& base) {
  const std::string_view whole = path.native();
  return support::text::lossy_utf8(support::paths::relative_to(whole, base.native()).value_or(whole));
}

support::Result<std::vector<support::WalkEntry>> list_directory(
    const std::filesystem::path& directory, const std::function<bool(const std::filesystem::path&)>& skip) {
  namespace stdfs = std::filesystem;
  std::error_code error;
  stdfs::directory_iterator it(directory, error);
  if (error) return support::Error{support::fs::error_message(error)};
  std::vector<support::WalkEntry> entries;
  for (; !error && it != stdfs::directory_iterator(); it.increment(error)) {
    if (skip && skip(it->path())) continue;
    // The listing tells each entry's own type, so only a link costs a status
    // call to learn what it leads to.
    std::error_code status_error;
    const bool is_link = it->is_symlink(status_error);
    if (status_error) continue;
    stdfs::file_type type = stdfs::file_type::none;
    if (is_link) {
      type = stdfs::status(it->path(), status_error).type();
    } else if (it->is_regular_file(status_error)) {
      type = stdfs::file_type::regular;
    } else if (!status_error && it->is_directory(status_error)) {
      type = stdfs::file_type::directory;
    }
    if (status_error) continue;
    support::WalkEntry entry;
    entry.path = it->path();
    entry.depth = 1;
    entry.is_link = is_link;
    entry.type = type == stdfs::file_type::regular     ? support::EntryType::File
                 : type == stdfs::file_type::directory ? support::EntryType::Directory
                                                       : support::EntryType::Other;
    entries.push_back(std::move(entry));
  }
  support::sort_entries_by_path(entries);
  return entries;
}

namespace {

std::optional<std::pair<dev_t, ino_t>> directory_id(const std::filesystem::path& directory) {
  struct stat status {};
  if (::stat(directory.c_str(), &status) != 0) return std::nullopt;
  return std::pair<dev_t, ino_t>{status.st_dev, status.st_ino};
}

}  // namespace

std::optional<DirectoryChain> DirectoryChain::start(const std::filesystem::path& directory,
                                                    const RootBoundary& boundary) {
  const auto id = directory_id(directory);
  if (!id) return std::nullopt;
  return DirectoryChain(boundary, *id);
}

std::optional<DirectoryChain> DirectoryChain::enter(const support::WalkEntry& entry) const {
  const auto id = directory_id(entry.path);
  if (!id || std::find(ids_.begin(), ids_.end(), *id) != ids_.end()) return std::nullopt;
  if (entry.is_link && boundary_->outside(entry.path)) return std::nullopt;
  DirectoryChain next = *this;
  next.ids_.push_back(*id);
  return next;
}

void append_counted_child(core::BuildingBlock& parent, core::BuildingBlock child) {
  parent.loc = parent.loc.value_or(0) + child.loc.value_or(0);
  parent.children.push_back(std::move(child));
}

void append_entry_blocks(core::BuildingBlock& parent, const std::vector<support::WalkEntry>& entries,
                         const std::function<std::optional<core::BuildingBlock>(const support::WalkEntry&)>& build) {
  std::vector<core::BuildingBlock> children = support::pool::parallel_filter_map(entries, build);
  parent.children.reserve(parent.children.size() + children.size());
  for (core::BuildingBlock& child : children) append_counted_child(parent, std::move(child));
}

namespace {

// Adds the exclusion test (and, when links are followed, the boundary test
// for links) in front of the caller's own prune.
support::WalkOptions with_exclusions(const std::filesystem::path& root,
                                     std::optional<std::vector<std::string>> ignore_entries,
                                     support::WalkOptions options) {
  std::shared_ptr<const RootBoundary> boundary;
  if (options.follow_links) boundary = std::make_shared<const RootBoundary>(root);
  options.prune = [root, ignore = std::move(ignore_entries), boundary = std::move(boundary),
                   inner = std::move(options.prune)](const support::WalkEntry& entry) {
    if (contract::should_exclude_path(entry.path, root, ignore)) return true;
    if (boundary && entry.is_link && entry.is_directory() && boundary->outside(entry.path)) return true;
    return inner && inner(entry);
  };
  return options;
}

}  // namespace

support::WalkOptions unexcluded_options(const std::filesystem::path& root, support::WalkOptions options) {
  return with_exclusions(root, std::nullopt, std::move(options));
}

support::WalkOptions unignored_options(const std::filesystem::path& root, const ScanConfig& config,
                                       support::WalkOptions options) {
  return with_exclusions(root, config.ignore_paths, std::move(options));
}

support::Walker walk_unexcluded(const std::filesystem::path& root, support::WalkOptions options) {
  return support::Walker(root, unexcluded_options(root, std::move(options)));
}

support::Walker walk_unignored(const std::filesystem::path& root, const ScanConfig& config,
                               support::WalkOptions options) {
  return support::Walker(root, unignored_options(root, config, std::move(options)));
}

std::uint64_t count_non_blank_lines(std::string_view source) {
  std::uint64_t count = 0;
  for (std::string_view line : support::text::lines(source)) {
    if (!support::text::trim(line).empty()) ++count;
  }
  return count;
}

std::uint64_t calculate_module_loc_recursive(const core::BuildingBlock& block) {
  if (block.children.empty()) return block.loc.value_or(0);
  std::uint64_t total = 0;
  for (const core::BuildingBlock& child : block.children) total += calculate_module_loc_recursive(child);
  return total;
}

void fix_module_paths_recursive(std::vector<core::BuildingBlock>& blocks, std::string_view prefix) {
  for (core::BuildingBlock& block : blocks) {
    if (block.path.empty()) {
      block.path = std::string(prefix);
    } else {
      std::string slashed = support::text::replace_all(block.path, "::", "/");
      block.path = prefix.empty() ? std::move(slashed) : fmt::format("{}/{}", prefix, slashed);
    }
    fix_module_paths_recursive(block.children, prefix);
  }
}

}  // namespace quillbarrow::scanner
