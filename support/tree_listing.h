#pragma once
// The listings of a whole directory tree, read once by one parallel walk on
// the work pool and only read afterwards, so that the many questions a scan
// asks of a workspace (which manifests a directory holds, what its entries
// are, whether a path exists) cost no system call where the walk has the
// answer. The walk does not enter links, but a link whose target, read
// relative to the link, names a directory the walk entered without passing
// another link is answered from that directory's listing. A question the
// walk cannot answer goes to the disk, as it would without a walk: about a
// directory the walk did not enter (a link to elsewhere, one its caller
// chose not to enter, one below a directory it could not list or search),
// and about a name a listing lacks but a case-insensitive file system might
// still find. The answers are those the disk gives while the tree does not
// change.
//
//   auto tree = TreeListing::walk(root, [](std::string_view name) { return name != "node_modules"; });
//   if (tree->exists(root / "package.json")) ...
//   DirectoryListing listing = tree->list(root / "src");   // from the walk, or read now

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/walker.h"

namespace quillbarrow::support {

struct ListedDirectory;

// One entry of a directory listing.
struct ListedEntry {
  std::string name;
  bool is_link = false;
  // After following a link; none when the status cannot be read (a dangling
  // link, an entry gone meanwhile), `error` then holding the errno.
  std::optional<EntryType> type;
  int error = 0;
  // The entry's own listing, when the walk entered it.
  std::unique_ptr<ListedDirectory> below;
  // For a link: the listing of the directory it leads to, when that is one
  // the walk entered.
  const ListedDirectory* target = nullptr;

  // The listing of the directory the entry is or leads to, where the walk
  // has it.
  const ListedDirectory* directory() const { return below ? below.get() : target; }
  bool is_directory() const { return type == EntryType::Directory; }
  bool is_file() const { return type == EntryType::File; }
};

// The answer a listing gives about a name below it.
struct Lookup {
  enum class Kind { Absent, Found, Unknown };
  Kind kind = Kind::Unknown;
  const ListedEntry* entry = nullptr;  // when found
};

// One directory's listing: its entries in byte order of their names, "."
// and ".." left out.
struct ListedDirectory {
  // Whether the directory could be opened; `error` is the errno of opening
  // it, or of reading it part way (the entries then hold what was read).
  bool opened = false;
  int error = 0;
  // Whether entries can be looked up through it (search permission): a
  // directory that can be listed but not searched lists names whose status
  // the disk refuses.
  bool searchable = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::vector<ListedEntry> entries;
  // The directory the walk listed this one in; none for the walk's root and
  // for a listing read on its own.
  const ListedDirectory* parent = nullptr;

  bool whole() const { return opened && error == 0; }
  const ListedEntry* find(std::string_view name) const;
  // What the listings from this directory down tell of `relative` ("a/b",
  // "/"-separated, below this directory): Absent only where the disk would
  // not find it either.
  Lookup lookup(std::string_view relative) const;
};

// Reads one directory's listing from the disk: the type of each entry as the
// listing tells it, a status call for an entry it does not tell and for a
// link (its target's type).
ListedDirectory read_directory(const std::filesystem::path& directory);

// A directory's listing, the walk's own or one read now.
class DirectoryListing {
 public:
  explicit DirectoryListing(const ListedDirectory* walked) : listing_(walked) {}
  explicit DirectoryListing(ListedDirectory read) : own_(std::make_unique<ListedDirectory>(std::move(read))) {
    listing_ = own_.get();
  }
  const ListedDirectory& operator*() const { return *listing_; }
  const ListedDirectory* operator->() const { return listing_; }
  // The walk's listing; none for one read now.
  const ListedDirectory* walked() const { return own_ ? nullptr : listing_; }

 private:
  std::unique_ptr<ListedDirectory> own_;
  const ListedDirectory* listing_ = nullptr;
};

class TreeListing {
 public:
  // A listing that covers nothing: every question goes to the disk.
  static const std::shared_ptr<const TreeListing>& none();

  // Lists `root` and, as parallel tasks on the work pool, every directory
  // below it whose name `enter` accepts, at any depth; links are listed but
  // not entered. Never fails: a directory that cannot be listed is kept with
  // its error, for whoever asks about it.
  static std::shared_ptr<const TreeListing> walk(std::filesystem::path root,
                                                 const std::function<bool(std::string_view name)>& enter);

  // The walk's root as given; empty for none().
  const std::filesystem::path& root() const { return root_; }

  // The walk's listing of `directory` (spelt as the root joined with the
  // names below it, "." components aside), none where the walk did not enter
  // it.
  const ListedDirectory* find(const std::filesystem::path& directory) const;
  // The listing of `directory`: the walk's, or read from the disk now.
  DirectoryListing list(const std::filesystem::path& directory) const;
  // What the walk's listings tell of `path` (Unknown outside them).
  Lookup lookup(const std::filesystem::path& path) const;

  // File status after following links, as support::fs gives it.
  bool exists(const std::filesystem::path& path) const;
  bool is_directory(const std::filesystem::path& path) const;
  bool is_file(const std::filesystem::path& path) const;
  // Whether an entry of that name is there at all, a dangling link included.
  bool holds(const std::filesystem::path& path) const;
  // Whether the entry is a symbolic link.
  bool is_link(const std::filesystem::path& path) const;

 private:
  TreeListing() = default;

  std::filesystem::path root_;
  std::unique_ptr<ListedDirectory> top_;
};

}  // namespace quillbarrow::support
