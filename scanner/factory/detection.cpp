// Language detection: which languages a workspace holds, by each language's
// record (its marker files and probe) asked of the root and of the
// directories below it. Only listings and file status are read; no file is
// opened.

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <oneapi/tbb/concurrent_vector.h>
#include <oneapi/tbb/parallel_for_each.h>
#include <oneapi/tbb/task_group.h>

#include "scanner/factory/languages.h"
#include "scanner/factory/nested_walk.h"
#include "scanner/factory/scanner_factory.h"
#include "scanner/workspace_reads.h"
#include "support/log.h"
#include "support/paths.h"
#include "support/text.h"

namespace quillbarrow::scanner::factory {

namespace fs = std::filesystem;
using core::Language;

namespace {

support::Result<std::vector<Language>> root_languages(const ProbedDirectory& directory) {
  if (support::log::enabled(support::log::Level::Debug)) {
    support::log::debug("Detecting languages in workspace: {}", support::paths::to_text(directory.path()));
  }
  std::vector<Language> found;
  for (const LanguageRecord* record : language_records()) {
    support::Result<bool> holds = detects(*record, directory);
    if (!holds) return ScannerFactoryError::io_error(holds.take_error()).to_error();
    if (*holds) {
      support::log::debug("{}", record->detected);
      found.push_back(record->language);
    }
  }
  return found;
}

// The probes of the directories a nested search will look at, made ahead on
// the work pool: below the start, through directories the walk entered (no
// links, no excluded names), down to where a language is found. The search
// then takes each answer made for a directory it reaches through no link, so
// by the same path, and probes anything else itself, so its order and
// outcome stay its own.
class ProbedAhead {
 public:
  ProbedAhead(const fs::path& start, const support::TreeListing& listing) {
    if (const support::ListedDirectory* walked = listing.find(start)) {
      probe_below(ProbedDirectory(listing, start.native(), walked), *walked, 1);
    }
    places_.reserve(probed_.size());
    for (std::size_t i = 0; i < probed_.size(); ++i) places_.emplace_back(probed_[i].listing, i);
    std::sort(places_.begin(), places_.end(), by_listing);
  }

  // The answer made ahead for `directory`, none if there is none.
  const support::Result<std::vector<Language>>* find(const NestedWalk::Directory& directory) const {
    if (directory.walked == nullptr || directory.through_link) return nullptr;
    const auto place = std::lower_bound(places_.begin(), places_.end(), Place{directory.walked, 0}, by_listing);
    if (place == places_.end() || place->first != directory.walked) return nullptr;
    return &probed_[place->second].found;
  }

 private:
  // Deeper directories are left to the search, so that a deep tree does not
  // deepen the stack.
  static constexpr std::size_t kMaxDepth = 64;

  struct Probed {
    Probed(const support::ListedDirectory* listed, support::Result<std::vector<Language>> result)
        : listing(listed), found(std::move(result)) {}
    const support::ListedDirectory* listing;
    support::Result<std::vector<Language>> found;
  };

  void probe_below(const ProbedDirectory& directory, const support::ListedDirectory& listed, std::size_t depth) {
    if (depth > kMaxDepth || !listed.opened) return;
    std::vector<const support::ListedEntry*> children;
    for (const support::ListedEntry& entry : listed.entries) {
      if (!entry.is_directory() || entry.is_link || entry.below == nullptr) continue;
      if (support::text::is_valid_utf8(entry.name) && contract::should_exclude_directory(entry.name)) continue;
      children.push_back(&entry);
    }
    tbb::parallel_for_each(children.begin(), children.end(), [&](const support::ListedEntry* entry) {
      const ProbedDirectory child = directory.child(*entry);
      const Probed& probed = *probed_.emplace_back(entry->below.get(), root_languages(child));
      if (probed.found && probed.found->empty()) probe_below(child, *entry->below, depth + 1);
    });
  }

  // A probed listing with its place in `probed_`.
  using Place = std::pair<const support::ListedDirectory*, std::size_t>;
  static bool by_listing(const Place& a, const Place& b) {
    return std::less<const support::ListedDirectory*>()(a.first, b.first);
  }

  tbb::concurrent_vector<Probed> probed_;
  // In order of the listings.
  std::vector<Place> places_;
};

}  // namespace

std::vector<fs::path> sorted_subdirectories(const fs::path& directory, const support::TreeListing& listing) {
  std::vector<fs::path> directories;
  auto entries = list_directory(listing, directory);
  if (!entries) return directories;
  for (support::WalkEntry& entry : *entries) {
    if (entry.is_directory()) directories.push_back(std::move(entry.path));
  }
  return directories;
}

support::Result<bool> detects(const LanguageRecord& record, const ProbedDirectory& directory) {
  if (directory.holds_any(record.markers)) return true;
  if (record.probe == nullptr) return false;
  return record.probe(directory);
}

support::Result<std::vector<Language>> ScannerFactory::detect_root_languages(const fs::path& directory,
                                                                             const support::TreeListing& listing) {
  return root_languages(ProbedDirectory(listing, directory));
}

namespace {

// The nested search below `directory`, taking the answers of `ahead` (if
// any) made for it.
support::Status nested_languages(const fs::path& directory, const fs::path& root, std::vector<Language>& languages,
                                 const support::TreeListing& listing, const ProbedAhead* ahead) {
  NestedWalk walk(directory, root, listing);
  while (auto next = walk.next()) {
    if (walk.excluded(*next)) continue;
    const support::Result<std::vector<Language>>* known = ahead != nullptr ? ahead->find(*next) : nullptr;
    auto found = known != nullptr ? *known : root_languages(ProbedDirectory(listing, next->path, next->walked));
    if (!found) return found.take_error();
    if (found->empty()) {
      walk.descend(*next);
      continue;
    }
    for (Language language : *found) {
      if (std::find(languages.begin(), languages.end(), language) == languages.end()) languages.push_back(language);
    }
  }
  return {};
}

}  // namespace

support::Status ScannerFactory::detect_nested_languages(const fs::path& directory, const fs::path& root,
                                                        std::vector<Language>& languages,
                                                        const support::TreeListing& listing) {
  std::optional<ProbedAhead> ahead;
  if (!contract::should_exclude_path(directory, root)) ahead.emplace(directory, listing);
  return nested_languages(directory, root, languages, listing, ahead ? &*ahead : nullptr);
}

support::Result<std::vector<Language>> ScannerFactory::detect_available_languages(const fs::path& root,
                                                                                  const support::TreeListing& listing) {
  // The root's probes run beside those made ahead for the search below it.
  std::optional<ProbedAhead> ahead;
  tbb::task_group probing;
  if (!contract::should_exclude_path(root, root)) probing.run([&] { ahead.emplace(root, listing); });
  auto languages = detect_root_languages(root, listing);
  probing.wait();
  if (!languages) return languages;
  if (support::Status nested = nested_languages(root, root, *languages, listing, ahead ? &*ahead : nullptr);
      !nested) {
    return nested.take_error();
  }
  if (languages->empty()) {
    support::log::debug("No supported languages detected");
  } else {
    support::log::info("Detected languages: {}", core::debug_list(*languages));
  }
  return languages;
}

}  // namespace quillbarrow::scanner::factory
