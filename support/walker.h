#pragma once
// A generic recursive directory walker. Depth first: a directory's contents
// come right after the directory itself, in byte order of their names. It keeps its own stack, so deep trees
// never deepen the C++ call stack. The exclusion rules of the scanners are
// layered on top through `prune` or Walker::skip_current_dir.
//
//   WalkOptions options;
//   options.max_depth = 5;
//   options.prune = [](const WalkEntry& e) { return e.file_name() == "node_modules"; };
//   for (Walker walker(root, options); auto next = walker.next();) {
//     if (!next->ok()) return next->take_error();   // only with WalkErrors::Return
//     use(next->value());
//   }

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "support/log.h"
#include "support/result.h"

namespace quillbarrow::support {

class TreeListing;
struct ListedEntry;

enum class EntryType { File, Directory, Symlink, Other };

// The type of an entry with status mode `mode` (st_mode of stat.h).
EntryType entry_type_of(mode_t mode);
// The type a directory listing tells for an entry (d_type of dirent.h),
// where it tells one and the entry is not a link; otherwise none, and only a
// status call can tell.
std::optional<EntryType> listed_entry_type(unsigned char type);

struct WalkEntry {
  // The root joined with the names below it, as walked (root "." gives
  // "./src/a.ts").
  std::filesystem::path path;
  // The root is depth 0, its entries depth 1, and so on.
  std::size_t depth = 0;
  // After following the link when links are followed; Symlink only when the
  // entry is a link that is not followed.
  EntryType type = EntryType::Other;
  // Whether the entry itself is a symbolic link.
  bool is_link = false;

  bool is_directory() const { return type == EntryType::Directory; }
  bool is_file() const { return type == EntryType::File; }
  // The path as model text (lossy UTF-8, "/" separators).
  std::string text() const;
  // The last name's bytes (the root's own name for the root).
  std::string file_name() const;
};

enum class WalkErrors {
  Skip,    // an unreadable entry or directory is left out; the walk goes on
  Return,  // the walk yields the error and ends
};

struct WalkOptions {
  // Deepest depth yielded; a directory at this depth is not entered.
  std::optional<std::size_t> max_depth;
  // Follow symbolic links below the root. Each directory (device and inode)
  // is entered once, so link loops end and nothing is walked twice; a link to
  // a directory already entered is yielded but not entered again. The root
  // itself is always followed.
  bool follow_links = false;
  WalkErrors errors = WalkErrors::Skip;
  // With WalkErrors::Skip: told of each directory that cannot be listed and
  // is therefore left out (its path and the system's message).
  std::function<void(const std::filesystem::path& directory, const std::string& reason)> on_unlistable;
  // Entries for which this returns true are neither yielded nor, for a
  // directory, entered. Never asked about the root.
  std::function<bool(const WalkEntry&)> prune;
  // Entries of a listing for which this returns true are passed over as
  // `prune` passes them over, but before the walk makes a path for them, so
  // that a walk wanting few of many entries pays little for the others.
  // Asked with the entry as listed, once its type is known (a link not
  // followed has no type here but is_link). Never asked about the root.
  std::function<bool(const ListedEntry&)> skip_listed;
  // Where the walk takes the listings of the directories it covers instead
  // of reading them again (support/tree_listing.h); it must outlive the
  // walk. None reads every listing.
  const TreeListing* listing = nullptr;
};

class Walker {
 public:
  Walker(std::filesystem::path root, WalkOptions options = {});
  ~Walker();
  Walker(Walker&&) noexcept;
  Walker& operator=(Walker&&) noexcept;

  // The next entry (the root first), an error (only with WalkErrors::Return,
  // after which the walk is over), or none at the end. Error messages read
  // "{path}: {system message}".
  std::optional<Result<WalkEntry>> next();
  // Do not enter the directory last returned by next().
  void skip_current_dir();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The WARN line of an entry a task cannot read and goes on without:
// "Skipping {path}: {system message}".
void warn_unreadable(const std::filesystem::path& path, std::string_view reason);

// What the walks and reads of one task could not read, each entry said once:
// the first report of a path gives warn_unreadable's line, a later report of
// the same path (another walk meeting the same directory, with the path
// spelt alike once "." components are dropped) gives nothing. The lines go
// through `warnings`, which holds them while the task has a hold open on it
// (each report is then written in the order of the paths, whichever thread
// met it first). Reports may come from several threads at once.
class UnreadableEntries {
 public:
  // Without warnings of its own it writes each line at once.
  explicit UnreadableEntries(std::shared_ptr<log::HeldWarnings> warnings = nullptr);
  ~UnreadableEntries();
  UnreadableEntries(const UnreadableEntries&) = delete;
  UnreadableEntries& operator=(const UnreadableEntries&) = delete;

  void report(const std::filesystem::path& path, std::string_view reason);

  // Where the task's other WARN lines written from the pool go.
  log::HeldWarnings& warnings() const { return *warnings_; }

 private:
  struct Reported;
  std::unique_ptr<Reported> reported_;
  std::shared_ptr<log::HeldWarnings> warnings_;
};

// Every entry of a walk, root included; with WalkErrors::Return the first
// error instead.
Result<std::vector<WalkEntry>> walk_all(const std::filesystem::path& root, WalkOptions options = {});

// Stable sort by full path, compared component by component, each component
// by its bytes; for the entries of one directory this is the byte order of
// their names ("b", "a.txt", "a" -> "a", "a.txt", "b").
void sort_entries_by_path(std::vector<WalkEntry>& entries);

}  // namespace quillbarrow::support
