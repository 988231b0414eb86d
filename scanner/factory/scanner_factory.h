#pragma once
// The one door through which the rest of the system scans a workspace:
// language detection, the table of language scanners, and the merging of
// their results (language wrappers for a mixed-language workspace, nested-
// root wrappers when a language's workspaces lie below the scanned
// directory), with paths rewritten and the scan time logged.
//
// The scan entries first read the listings of the whole workspace in one
// parallel walk on the work pool (directories excluded by default are
// listed, not entered); detection, the search for nested roots and the
// scanners (through ScanConfig::listing) answer from those listings. The
// rest runs on the calling thread (scanners may use the work pool inside)
// and keeps no state between calls. The static operations take the
// listings to consult; without them they read the disk.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/language.h"
#include "core/workspace.h"
#include "scanner/contract.h"
#include "support/result.h"
#include "support/tree_listing.h"

namespace quillbarrow::scanner::factory {

// One scanner per language, indexed by the ordinal of core::Language.
using ScannerTable = std::array<const Scanner*, core::kAllLanguages.size()>;

// The table the program runs with: the scanners of the language records
// (languages.h).
const ScannerTable& default_scanner_table();

// The factory's own failures. Their messages are what users see; the debug
// form is for test and log output.
class ScannerFactoryError {
 public:
  enum class Kind { UnsupportedWorkspace, AmbiguousWorkspace, IoError };

  // "No supported language detected in workspace: {workspace}"
  static ScannerFactoryError unsupported_workspace(std::string workspace);
  // "Multiple languages detected in workspace: {display names joined by ", "}"
  static ScannerFactoryError ambiguous_workspace(std::vector<core::Language> languages);
  // "I/O error during detection: {cause}"; `cause` is the file-system error.
  static ScannerFactoryError io_error(support::Error cause);

  Kind kind() const { return kind_; }
  std::string message() const;
  // The variant's name and, in parentheses, the debug form of what it holds:
  // UnsupportedWorkspace("."), AmbiguousWorkspace([Go, JavaScript]).
  std::string debug() const;
  const std::optional<support::Error>& cause() const { return cause_; }
  // The error as handed to callers of the scan operations.
  support::Error to_error() const { return support::Error{message()}; }
  operator support::Error() const { return to_error(); }

 private:
  explicit ScannerFactoryError(Kind kind) : kind_(kind) {}
  Kind kind_;
  std::string workspace_;
  std::vector<core::Language> languages_;
  std::optional<support::Error> cause_;
};

class ScannerFactory {
 public:
  // With the default table.
  ScannerFactory();
  // With a table of one's own (tests register fake scanners); every entry
  // must be set and outlive the factory.
  explicit ScannerFactory(const ScannerTable& table);

  // Detects the languages under `root` and scans each: one language comes
  // back unwrapped, several as one Workspace-kind block per language (named
  // by its key, in detection order); a failing language of several is
  // skipped with a WARN line.
  ScanResult scan_workspace(const std::filesystem::path& root, const ScanConfig& config) const;

  // Scans `root` with one language: directly when `root` is a workspace root
  // of that language, otherwise each nested root below it, wrapped by its
  // relative path. Block paths, dependency location files and source files
  // all come back relative to `root`. Logs "Workspace scan completed in {}".
  ScanResult scan_workspace_with_language(const std::filesystem::path& root, core::Language language,
                                          const ScanConfig& config) const;

  // Detection by the language records. Languages found at the root come
  // first, in table order, then those found below it in walk order, each
  // once. Logs "Detected languages: [..]". Fails only where a probe fails
  // (Kotlin's and Java's, when they cannot list a directory).
  static support::Result<std::vector<core::Language>> detect_available_languages(const std::filesystem::path& root,
                                                                                 const support::TreeListing& listing = *support::TreeListing::none());
  // The languages whose indicators hold for `directory`, in table order.
  static support::Result<std::vector<core::Language>> detect_root_languages(const std::filesystem::path& directory,
                                                                            const support::TreeListing& listing = *support::TreeListing::none());
  // Searches below `directory` (default exclusions judged relative to `root`,
  // no ignore entries) and appends the languages not yet in `languages`.
  // Stops descending where a language is found; ends on link loops and never
  // follows a link to a directory outside `root`.
  static support::Status detect_nested_languages(const std::filesystem::path& directory,
                                                 const std::filesystem::path& root,
                                                 std::vector<core::Language>& languages,
                                                 const support::TreeListing& listing = *support::TreeListing::none());

  // Whether `directory` is a workspace root of `language`: one of the
  // manifests its record names, or, where it names none, detection.
  static support::Result<bool> has_scannable_root(const std::filesystem::path& directory, core::Language language,
                                                  const support::TreeListing& listing = *support::TreeListing::none());

  // Appends to `roots` the workspace roots of `language` below `directory`,
  // depth first with siblings in byte order, never a root inside another.
  // Honours `ignore_entries` (judged with `root` as root); ends on link loops
  // and never follows a link to a directory outside `root`.
  static void walk_for_workspace_roots(const std::filesystem::path& directory, const std::filesystem::path& root,
                                       core::Language language,
                                       const std::optional<std::vector<std::string>>& ignore_entries,
                                       std::vector<std::filesystem::path>& roots, const support::TreeListing& listing = *support::TreeListing::none());

 private:
  // Where a language's scan starts below a directory: the directory itself
  // when it is a workspace root of the language, else the nested roots.
  struct WorkspaceRoots {
    support::Result<bool> scannable;
    std::vector<std::filesystem::path> nested;
  };
  static WorkspaceRoots find_workspace_roots(const std::filesystem::path& root, core::Language language,
                                             const ScanConfig& config);
  // scan_workspace_with_language with its roots found, `config` holding the
  // workspace's listings.
  ScanResult scan_language(const std::filesystem::path& root, core::Language language, const ScanConfig& config,
                           WorkspaceRoots roots) const;
  // One wrapper per nested root, its blocks' paths, location files and
  // source files prefixed with the root's relative path.
  ScanResult scan_nested_roots(const std::filesystem::path& root, core::Language language, const ScanConfig& config,
                               const std::vector<std::filesystem::path>& nested_roots) const;

  const Scanner& scanner_for(core::Language language) const;

  ScannerTable table_;
};

// The child directories of `directory` (after following links), as the
// directory joined with each name, in byte order of the names. An unreadable
// directory gives none; unreadable entries are skipped.
std::vector<std::filesystem::path> sorted_subdirectories(const std::filesystem::path& directory, const support::TreeListing& listing = *support::TreeListing::none());

}  // namespace quillbarrow::scanner::factory
