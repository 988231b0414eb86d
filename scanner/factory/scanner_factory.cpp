/*
 * Builds the factory's error values and runs every scan. A scan first makes sure the config
 * carries a tree listing of the workspace. For each language it then decides whether the root
 * itself is a workspace root or which nested roots lie below it, scans those with the table's
 * scanner and wraps the results. scan_workspace adds detection; with several languages, it
 * searches the later languages' roots on a TBB task group while the first language is scanned,
 * then wraps each successful language's blocks under its key. Between Kotlin and Java, it keeps
 * each module of a JVM build at the root in one scan only.
 */
#include "scanner/factory/scanner_factory.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <oneapi/tbb/task_group.h>

#include "scanner/factory/languages.h"
#include "scanner/factory/nested_walk.h"
#include "scanner/path_rewrite.h"
#include "support/duration.h"
#include "support/fs.h"
#include "support/log.h"
#include "support/paths.h"
#include "support/text.h"

namespace quillbarrow::scanner::factory {

namespace fs = std::filesystem;
using core::BuildingBlock;
using core::BuildingBlockKind;
using core::Language;

// Each factory fills only the field its kind's message reads; the others stay empty.
ScannerFactoryError ScannerFactoryError::unsupported_workspace(std::string workspace) {
  ScannerFactoryError error(Kind::UnsupportedWorkspace);
  error.workspace_ = std::move(workspace);
  return error;
}

ScannerFactoryError ScannerFactoryError::ambiguous_workspace(std::vector<Language> languages) {
  ScannerFactoryError error(Kind::AmbiguousWorkspace);
  error.languages_ = std::move(languages);
  return error;
}

ScannerFactoryError ScannerFactoryError::io_error(support::Error cause) {
  ScannerFactoryError error(Kind::IoError);
  error.cause_ = std::move(cause);
  return error;
}

std::string ScannerFactoryError::message() const {
  switch (kind_) {
    case Kind::UnsupportedWorkspace: return fmt::format("No supported language detected in workspace: {}", workspace_);
    case Kind::AmbiguousWorkspace: {
      std::vector<std::string> names;
      for (Language language : languages_) names.emplace_back(core::display_name(language));
      return fmt::format("Multiple languages detected in workspace: {}", support::text::join(names, ", "));
    }
    // cause_ is set only by io_error, the sole way to build an IoError, so it holds a value here.
    case Kind::IoError: return fmt::format("I/O error during detection: {}", cause_->message);
  }
  // Reached only with a value outside the enumerators; it gives an empty message.
  return {};
}

std::string ScannerFactoryError::debug() const {
  switch (kind_) {
    case Kind::UnsupportedWorkspace:
      return fmt::format("UnsupportedWorkspace({})", support::text::debug_quote(workspace_));
    case Kind::AmbiguousWorkspace: return fmt::format("AmbiguousWorkspace({})", core::debug_list(languages_));
    case Kind::IoError: return fmt::format("IoError({})", support::text::debug_quote(cause_->message));
  }
  return {};
}

// Copies the table of pointers; the scanners themselves must outlive the factory.
ScannerFactory::ScannerFactory() : table_(default_scanner_table()) {}

ScannerFactory::ScannerFactory(const ScannerTable& table) : table_(table) {}

const Scanner& ScannerFactory::scanner_for(Language language) const {
  // The entry must be non-null; the default table's entries are checked when the records are
  // placed.
  return *table_[static_cast<std::size_t>(language)];
}

namespace {

// A language whose record names manifests counts a directory as a root only when one of those
// files is present; a record naming none falls back to detection, markers then probe.
support::Result<bool> is_scannable_root(const ProbedDirectory& directory, Language language) {
  const LanguageRecord& record = language_record(language);
  if (record.manifests.empty()) return detects(record, directory);
  return directory.holds_any(record.manifests);
}

}  // namespace

support::Result<bool> ScannerFactory::has_scannable_root(const fs::path& directory, Language language,
                                                         const support::TreeListing& listing) {
  return is_scannable_root(ProbedDirectory(listing, directory), language);
}

void ScannerFactory::walk_for_workspace_roots(const fs::path& directory, const fs::path& root, Language language,
                                              const std::optional<std::vector<std::string>>& ignore_entries,
                                              std::vector<fs::path>& roots, const support::TreeListing& listing) {
  NestedWalk walk(directory, root, listing);
  while (auto next = walk.next()) {
    // An excluded directory is neither a root nor descended into, so nothing below it is searched.
    if (walk.excluded(*next)) continue;
    // Ignore entries are consulted only when present and non-empty, which saves building a path
    // object for every directory otherwise.
    if (ignore_entries && !ignore_entries->empty() &&
        contract::matches_ignore_entries(fs::path(next->path), ignore_entries)) {
      continue;
    }
    // A directory whose probe fails counts as no root; the search goes on
    // below it.
    if (support::Result<bool> scannable = is_scannable_root(ProbedDirectory(listing, next->path, next->walked), language);
        scannable && *scannable) {
      // A found root is not descended into, which keeps roots from nesting inside one another.
      roots.emplace_back(next->path);
    } else {
      walk.descend(*next);
    }
  }
}

namespace {

// The scan's record with the listings of the workspace under `root`, walked
// now unless the record already holds them.
ScanConfig with_listing(const fs::path& root, const ScanConfig& config) {
  ScanConfig walked = config;
  // Walking is skipped when the given listing already covers `root`, so repeated scans of one
  // workspace reuse one walk.
  if (config.listing->find(root) == nullptr) {
    // The filter keeps the walk from entering default-excluded directory names.
    walked.listing = support::TreeListing::walk(
        root, [](std::string_view name) { return !contract::should_exclude_directory(name); });
    // The callback lets the caller keep the new listing alive beyond this scan.
    if (config.keep_until_exit) config.keep_until_exit(walked.listing);
  }
  return walked;
}

// The rest of `path` after `base` as stored text; the whole path when `base`
// is no prefix of it.
std::string relative_text(const fs::path& path, const fs::path& base) {
  const std::optional<std::string_view> rest = support::paths::relative_to(path.native(), base.native());
  return support::paths::to_slash_text(rest.value_or(std::string_view(path.native())));
}

}  // namespace

ScannerFactory::WorkspaceRoots ScannerFactory::find_workspace_roots(const fs::path& root, Language language,
                                                                   const ScanConfig& config) {
  // A failed root probe leaves `scannable` holding the error and skips the nested search;
  // scan_language then returns that error.
  WorkspaceRoots roots{has_scannable_root(root, language, *config.listing), {}};
  if (roots.scannable && !*roots.scannable) {
    walk_for_workspace_roots(root, root, language, config.ignore_paths, roots.nested, *config.listing);
    // For a record with one_workspace_below set, any nested root found makes the root itself the
    // single workspace, so the scan starts at `root` and not once per nested root.
    if (language_record(language).one_workspace_below && !roots.nested.empty()) {
      roots.nested.clear();
      roots.scannable = true;
    }
  }
  return roots;
}

ScanResult ScannerFactory::scan_nested_roots(const fs::path& root, Language language, const ScanConfig& config,
                                             const std::vector<fs::path>& nested_roots) const {
  // No root of this language at or below `root` is reported as an unsupported workspace.
  if (nested_roots.empty()) {
    return ScannerFactoryError::unsupported_workspace(support::paths::to_text(root)).to_error();
  }
  support::log::info("Found {} nested {} workspaces under {}", nested_roots.size(), core::display_name(language),
                     support::paths::to_text(root));

  std::vector<BuildingBlock> wrappers;
  for (const fs::path& nested_root : nested_roots) {
    ScanResult blocks = scanner_for(language).scan_workspace(nested_root, config);
    // The first failing nested scan fails the whole language, and the wrappers built so far are
    // dropped.
    if (!blocks) return blocks;
    const std::string relative = relative_text(nested_root, root);
    // The wrapper takes the nested root's relative text as both its name and its path.
    BuildingBlock wrapper(relative, BuildingBlockKind::Workspace, language);
    wrapper.path = relative;
    // Everything the nested scan gave relative to its own root, block paths
    // and location and source files alike, becomes relative to `root`.
    rewrite_paths(*blocks, PathRewrite{prefixed(relative), prefixed(relative)});
    wrapper.children = std::move(*blocks);
    wrappers.push_back(std::move(wrapper));
  }
  return wrappers;
}

ScanResult ScannerFactory::scan_workspace_with_language(const fs::path& root, Language language,
                                                        const ScanConfig& given) const {
  // The listing is ensured before the roots are searched, so the search and the scan both answer
  // from it.
  const ScanConfig config = with_listing(root, given);
  return scan_language(root, language, config, find_workspace_roots(root, language, config));
}

ScanResult ScannerFactory::scan_language(const fs::path& root, Language language, const ScanConfig& config,
                                         WorkspaceRoots roots) const {
  // Only the scanning is timed: the roots are found before this call, as an argument of it.
  const auto start = std::chrono::steady_clock::now();
  // A failed root probe is returned without logging a completion time.
  if (!roots.scannable) return roots.scannable.take_error();

  ScanResult result = *roots.scannable ? scanner_for(language).scan_workspace(root, config)
                                       : scan_nested_roots(root, language, config, roots.nested);

  support::log::info("Workspace scan completed in {}",
                     support::format_duration(std::chrono::steady_clock::now() - start));
  return result;
}

ScanResult ScannerFactory::scan_workspace(const fs::path& root, const ScanConfig& given) const {
  const ScanConfig config = with_listing(root, given);
  // Detection answers from the listing just ensured.
  auto languages = detect_available_languages(root, *config.listing);
  if (!languages) return languages.take_error();
  if (languages->empty()) return ScannerFactoryError::unsupported_workspace(support::paths::to_text(root)).to_error();
  // Either JVM scan reads the Java and the Kotlin sources of every module of
  // the build; where the Kotlin scan starts at the root, it holds them, each
  // file once: the Java scan keeps only roots of builds of its own.
  const auto has = [&](Language language) {
    return std::find(languages->begin(), languages->end(), language) != languages->end();
  };
  bool jvm_build_at_root = false;
  // Only with both JVM languages detected: if Kotlin has a build at the root, Java is dropped
  // entirely when the root is also a Java root; otherwise the Java scan later drops nested roots
  // already held as Kotlin modules.
  if (has(Language::Kotlin) && has(Language::Java)) {
    const support::Result<bool> kotlin = has_scannable_root(root, Language::Kotlin, *config.listing);
    const support::Result<bool> java = has_scannable_root(root, Language::Java, *config.listing);
    jvm_build_at_root = kotlin && *kotlin;
    if (jvm_build_at_root && java && *java) std::erase(*languages, Language::Java);
  }
  // A single language, including one left after Java was dropped, is scanned without a language
  // wrapper.
  if (languages->size() == 1) return scan_workspace_with_language(root, languages->front(), config);

  // The roots of every language but the first are searched for on the work
  // pool while the first language is scanned: the searches only read the
  // listings.
  std::vector<std::optional<WorkspaceRoots>> later_roots(languages->size());
  tbb::task_group searches;
  for (std::size_t i = 1; i < languages->size(); ++i) {
    // Each task writes only its own index; the captured `languages`, `config` and `later_roots`
    // stay alive because the group is waited on before any result is read.
    searches.run([&, i] { later_roots[i] = find_workspace_roots(root, (*languages)[i], config); });
  }
  std::vector<std::pair<Language, std::vector<BuildingBlock>>> scanned;
  std::optional<support::Error> first_error;
  std::vector<std::string> kotlin_modules;  // the paths of the modules the Kotlin scan holds
  for (std::size_t i = 0; i < languages->size(); ++i) {
    const Language language = (*languages)[i];
    // There are at least two languages here, so the wait always happens, once, before the first
    // later result is used; the first language was scanned meanwhile.
    if (i == 1) searches.wait();
    WorkspaceRoots roots = i == 0 ? find_workspace_roots(root, language, config) : std::move(*later_roots[i]);
    // Nested Java roots whose relative text matches a module path the Kotlin scan returned are
    // dropped, since that scan already read their Java files; kotlin_modules holds paths only when
    // Kotlin comes earlier in `languages`.
    if (language == Language::Java && jvm_build_at_root && roots.scannable && !*roots.scannable) {
      std::erase_if(roots.nested, [&](const fs::path& nested) {
        return std::find(kotlin_modules.begin(), kotlin_modules.end(), relative_text(nested, root)) !=
               kotlin_modules.end();
      });
      // When every nested Java root is covered, Java adds nothing and is left out without an
      // error.
      if (roots.nested.empty()) continue;
    }
    ScanResult blocks = scan_language(root, language, config, std::move(roots));
    // The Kotlin scan's top-level block paths are recorded, to be compared with the relative texts
    // of nested Java roots.
    if (blocks && language == Language::Kotlin && jvm_build_at_root) {
      for (const BuildingBlock& module : *blocks) kotlin_modules.push_back(module.path);
    }
    if (blocks) {
      scanned.emplace_back(language, std::move(*blocks));
      continue;
    }
    support::log::warn("Skipping {} in mixed-language scan of {}: {}", core::display_name(language), support::paths::to_text(root),
                       blocks.error().message);
    // Only the first error is kept; it is returned only when no language succeeds.
    if (!first_error) first_error = blocks.take_error();
  }

  // Java is skipped only when Kotlin is also listed, and Kotlin either lands in `scanned` or sets
  // first_error, so first_error holds a value here.
  if (scanned.empty()) return std::move(*first_error);
  // A mixed workspace where only one language succeeded comes back unwrapped, like a
  // single-language one.
  if (scanned.size() == 1) return std::move(scanned.front().second);
  std::vector<BuildingBlock> wrappers;
  for (auto& [language, blocks] : scanned) {
    // Language wrappers are named by the language key and, unlike nested-root wrappers, get no
    // path here.
    BuildingBlock wrapper(std::string(core::key(language)), BuildingBlockKind::Workspace, language);
    wrapper.children = std::move(blocks);
    wrappers.push_back(std::move(wrapper));
  }
  return wrappers;
}

}  // namespace quillbarrow::scanner::factory
