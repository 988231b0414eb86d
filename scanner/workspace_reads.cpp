#include "scanner/workspace_reads.h"

#include <sys/stat.h>

#include <memory>
#include <utility>

#include "support/fs.h"
#include "support/log.h"
#include "support/paths.h"

namespace quillbarrow::scanner {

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

support::Result<std::vector<support::WalkEntry>> list_directory(
    const support::TreeListing& listing, const std::filesystem::path& directory,
    const std::function<bool(const std::filesystem::path&)>& skip) {
  const support::DirectoryListing listed = listing.list(directory);
  if (!listed->opened) return support::Error{support::fs::error_message(listed->error)};
  // A listing that failed part way keeps what it found; it comes in byte
  // order of the names, which is the order of the paths.
  std::vector<support::WalkEntry> entries;
  entries.reserve(listed->entries.size());
  for (const support::ListedEntry& listed_entry : listed->entries) {
    std::filesystem::path path = directory / listed_entry.name;
    if ((skip && skip(path)) || !listed_entry.type) continue;
    entries.push_back(support::WalkEntry{std::move(path), 1, *listed_entry.type, listed_entry.is_link});
  }
  return entries;
}

support::Result<std::vector<support::WalkEntry>> list_directory(
    const std::filesystem::path& directory, const std::function<bool(const std::filesystem::path&)>& skip) {
  return list_directory(*support::TreeListing::none(), directory, skip);
}

namespace {

void warn_outside(const std::filesystem::path& path) {
  support::log::warn("Skipping {} outside the workspace root", support::paths::to_text(path));
}

void warn_outside(const std::filesystem::path& path, support::log::HeldWarnings& warnings) {
  const std::string shown = support::paths::to_text(path);
  warnings.warn(shown, "Skipping {} outside the workspace root", shown);
}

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

void warn_outside_root(const std::filesystem::path& path, support::log::HeldWarnings& warnings) {
  warn_outside(path, warnings);
}

void warn_unlistable(const std::filesystem::path& directory, const std::string& reason) {
  support::warn_unreadable(directory, reason);
}

std::optional<DirectoryChain> DirectoryChain::start(const std::filesystem::path& directory,
                                                    const RootBoundary& boundary,
                                                    support::UnreadableEntries& unreadable,
                                                    const support::TreeListing& listing) {
  const auto id = directory_id(listing, directory);
  if (!id) return std::nullopt;
  return DirectoryChain(boundary, unreadable, listing, *id);
}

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

bool skip_file_outside(const support::WalkEntry& entry, const RootBoundary& boundary,
                       support::log::HeldWarnings& warnings) {
  // Read through a link, a file outside the workspace would put its text
  // into scan and upload documents.
  if (!entry.is_link || !support::fs::is_file(entry.path) || !boundary.outside(entry.path)) return false;
  warn_outside(entry.path, warnings);
  return true;
}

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

support::Result<std::string> read_manifest_text(const std::filesystem::path& file) {
  support::Result<std::string> text = support::fs::read_text(file);
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text && text->starts_with(kByteOrderMark)) text->erase(0, kByteOrderMark.size());
  return text;
}

support::Result<std::string> read_workspace_file(const std::filesystem::path& file, const RootBoundary& boundary) {
  if (exists_outside(file, boundary)) {
    return support::fail("{} is outside the workspace root", support::paths::to_text(file));
  }
  return read_manifest_text(file);
}

bool skip_manifest_outside(const std::filesystem::path& manifest, const RootBoundary& boundary) {
  if (!exists_outside(manifest, boundary)) return false;
  warn_outside(manifest);
  return true;
}

namespace {

// Adds the exclusion test and the boundary test for links in front of the
// caller's own prune, and the report of unlistable directories.
support::WalkOptions with_exclusions(const std::filesystem::path& root,
                                     std::optional<std::vector<std::string>> ignore_entries,
                                     support::WalkOptions options) {
  auto boundary = std::make_shared<const RootBoundary>(root);
  options.prune = [root, ignore = std::move(ignore_entries), boundary = std::move(boundary),
                   follow = options.follow_links, inner = std::move(options.prune),
                   listing = options.listing != nullptr ? options.listing : support::TreeListing::none().get()](
                      const support::WalkEntry& entry) {
    if (contract::should_exclude_path(entry.path, root, ignore)) return true;
    // A walk only looks for manifests and directories: the file links it
    // leaves out are reported by the listing that would read them, once.
    if (entry.is_link) {
      if (follow && entry.is_directory() && boundary->outside(entry.path)) return true;
      const bool file = follow ? entry.is_file() : listing->is_file(entry.path);
      if (file && boundary->outside(entry.path)) return true;
    }
    return inner && inner(entry);
  };
  if (!options.on_unlistable) options.on_unlistable = warn_unlistable;
  return options;
}

}  // namespace

support::WalkOptions unexcluded_options(const std::filesystem::path& root, support::WalkOptions options) {
  return with_exclusions(root, std::nullopt, std::move(options));
}

support::WalkOptions unignored_options(const std::filesystem::path& root, const ScanConfig& config,
                                       support::WalkOptions options) {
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

std::function<void(const std::filesystem::path&, const std::string&)> unlistable_reporter(const ScanConfig& config) {
  return [unreadable = config.unreadable](const std::filesystem::path& directory, const std::string& reason) {
    unreadable->report(directory, reason);
  };
}

std::optional<std::string> read_source_text(const std::filesystem::path& file, const ScanConfig& config) {
  support::Result<std::string> text = support::fs::read_source(file);
  if (!text) {
    config.unreadable->report(file, text.error().message);
    return std::nullopt;
  }
  return std::move(text).value();
}

bool holds_entry(const std::filesystem::path& directory, std::string_view name,
                 const support::TreeListing& listing) {
  return listing.holds(directory / name);
}

}  // namespace quillbarrow::scanner
