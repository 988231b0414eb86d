#pragma once
// What every language scanner is and is told: the one `Scanner` interface,
// the `ScanConfig` record, the package filter and the shared exclusion rules.
// Nothing here touches the file system, logs or keeps state (ScanConfig only
// carries the scan's report of unreadable entries); every function may be
// called from any thread.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace.h"
#include "support/result.h"
#include "support/walker.h"

namespace quillbarrow::scanner {

// How long a scanner works on one source file (its parse, the queries on its
// tree and the walks over it) before it skips the file with a WARN line.
inline constexpr std::chrono::milliseconds kParseTimeLimit{10'000};

// Read-only options of one scan. The defaults are what every caller of the
// factory builds: no package filter, no extra ignore entries, test sources
// included, external dependencies dropped, kParseTimeLimit per file.
struct ScanConfig {
  // When present, only packages whose name is listed are scanned.
  std::optional<std::vector<std::string>> package_filter;
  // Extra path patterns to skip, matched by contract::should_exclude_path.
  std::optional<std::vector<std::string>> ignore_paths;
  bool include_tests = true;
  bool include_external = false;
  // Where the scan's walks and reads say what they cannot read and leave
  // out. Copies of the record share it, so the several walks of one scan
  // (discovery, module trees, each language of a mixed scan) that meet the
  // same unreadable directory report it once.
  std::shared_ptr<support::UnreadableEntries> unreadable = std::make_shared<support::UnreadableEntries>();
  // The time limit of each source file's work; tests set it low to reach it
  // quickly.
  std::chrono::milliseconds parse_time_limit = kParseTimeLimit;
};

using ScanResult = support::Result<std::vector<core::BuildingBlock>>;

// A language scanner. Implementations hold no state, so one object serves
// every call from any thread.
class Scanner {
 public:
  virtual ~Scanner() = default;

  // The top-level blocks of the workspace under `root`, which is used exactly
  // as given (relative or absolute, never made canonical). Every block path
  // is empty, "/"-separated and relative to `root`, or absolute; an error
  // carries a one-line message.
  virtual ScanResult scan_workspace(const std::filesystem::path& root, const ScanConfig& config) const = 0;
};

// Keeps, in their order, exactly the blocks whose name equals one of `names`
// byte for byte; an empty list of names removes every block. Scan entries
// call it only when ScanConfig::package_filter is present.
void apply_package_filter(std::vector<core::BuildingBlock>& blocks, std::span<const std::string> names);

namespace contract {

// Whether a directory of this name is skipped by default: names beginning
// with "." (except "." and ".."), and dependency, build-output, cache and
// temporary directory names in any letter case.
bool should_exclude_directory(std::string_view name);

// Whether `path` is to be skipped when walking from `root`:
//  - a component of `path` below `root` (all of `path` when `root` is no
//    prefix of it), the last one included, is a default-excluded name; or
//  - the components of one ignore entry occur as a contiguous run among the
//    components of the whole `path` (a literal sequence of names, compared
//    byte for byte; an entry without components matches nothing).
// Components that are not valid UTF-8 are never tested or matched. An absent
// and an empty ignore list behave alike.
bool should_exclude_path(const std::filesystem::path& path, const std::filesystem::path& root,
                         const std::optional<std::vector<std::string>>& ignore_entries = std::nullopt);

// The second test of should_exclude_path alone: whether the components of
// one ignore entry occur as a contiguous run among the components of the
// whole `path`.
bool matches_ignore_entries(const std::filesystem::path& path,
                            const std::optional<std::vector<std::string>>& ignore_entries);

}  // namespace contract
}  // namespace quillbarrow::scanner
