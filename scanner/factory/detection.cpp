// Language detection: which languages a workspace holds, by each language's
// record (its marker files and probe) asked of the root and of the
// directories below it. Only listings and file status are read; no file is
// opened.

#include <algorithm>
#include <utility>

#include "scanner/factory/languages.h"
#include "scanner/factory/nested_walk.h"
#include "scanner/factory/scanner_factory.h"
#include "scanner/helpers.h"
#include "support/log.h"
#include "support/paths.h"

namespace quillbarrow::scanner::factory {

namespace fs = std::filesystem;
using core::Language;

namespace {

support::Result<std::vector<Language>> root_languages(const ProbedDirectory& directory) {
  support::log::debug("Detecting languages in workspace: {}", support::paths::to_text(directory.path()));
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

support::Status ScannerFactory::detect_nested_languages(const fs::path& directory, const fs::path& root,
                                                        std::vector<Language>& languages,
                                                        const support::TreeListing& listing) {
  NestedWalk walk(directory, root, listing);
  while (auto next = walk.next()) {
    if (walk.excluded(*next)) continue;
    auto found = root_languages(ProbedDirectory(listing, next->path, next->walked));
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

support::Result<std::vector<Language>> ScannerFactory::detect_available_languages(const fs::path& root,
                                                                                  const support::TreeListing& listing) {
  auto languages = detect_root_languages(root, listing);
  if (!languages) return languages;
  if (support::Status nested = detect_nested_languages(root, root, *languages, listing); !nested) {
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
