#include "support/tree_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <oneapi/tbb/concurrent_vector.h>
#include <oneapi/tbb/parallel_for_each.h>

#include "support/fs.h"
#include "support/paths.h"
#include "support/text.h"

namespace quillbarrow::support {
namespace {

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x == y) continue;
    if ((x | 0x20) != (y | 0x20) || (x | 0x20) < 'a' || (x | 0x20) > 'z') return false;
  }
  return true;
}

bool is_ascii(std::string_view name) {
  return std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether a name the listing lacks may still be found on the disk: the
// listing is not whole, or a file system that folds case (or, beyond ASCII,
// normalises names) would take another entry for it.
bool may_hold(const ListedDirectory& directory, std::string_view name) {
  if (!directory.whole() || !is_ascii(name)) return true;
  return std::any_of(directory.entries.begin(), directory.entries.end(),
                     [&](const ListedEntry& entry) { return ascii_equal_ignoring_case(entry.name, name); });
}

// The names of a "/"-separated relative path, "." pieces left out; none
// for a path the listings cannot follow: one with "..", one that must end in
// a directory ("a/", "a/."), an empty one.
std::optional<std::vector<std::string_view>> names_of(std::string_view relative) {
  if (relative.empty() || relative.back() == '/') return std::nullopt;
  std::vector<std::string_view> names;
  for (std::size_t pos = 0; pos <= relative.size();) {
    std::size_t next = relative.find('/', pos);
    if (next == std::string_view::npos) next = relative.size();
    const std::string_view name = relative.substr(pos, next - pos);
    pos = next + 1;
    if (name == ".." || (name == "." && next == relative.size())) return std::nullopt;
    if (!name.empty() && name != ".") names.push_back(name);
  }
  if (names.empty()) return std::nullopt;
  return names;
}

// The rest of `path` after the walk's root, for a path whose last piece is a
// name.
std::optional<std::string_view> below_root(const std::filesystem::path& path, const std::filesystem::path& root) {
  const std::string_view whole = path.native();
  const std::string_view last = whole.substr(whole.rfind('/') + 1);
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  return paths::relative_to(whole, root.native());
}

// A link to a directory met by the walk: where it stands and what it holds.
struct LinkToResolve {
  ListedEntry* entry;
  const ListedDirectory* directory;
  std::string target;
};

std::optional<std::string> read_link(const std::filesystem::path& link) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

// The walked directory a link's target names, read from the link's own
// directory as the system reads it; none when it leaves the walked
// directories, passes another link or is absolute. Only directories the
// walk reached without a link are stepped through, so ".." is their parent.
const ListedDirectory* resolve_link(const ListedDirectory& from, std::string_view target) {
  if (target.empty() || target.front() == '/') return nullptr;
  const ListedDirectory* directory = &from;
  for (std::size_t pos = 0; pos <= target.size();) {
    std::size_t next = target.find('/', pos);
    if (next == std::string_view::npos) next = target.size();
    const std::string_view name = target.substr(pos, next - pos);
    pos = next + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      directory = directory->parent;
    } else {
      const ListedEntry* entry = directory->find(name);
      directory = entry != nullptr && !entry->is_link ? entry->below.get() : nullptr;
    }
    if (directory == nullptr) return nullptr;
  }
  return directory;
}

}  // namespace

const ListedEntry* ListedDirectory::find(std::string_view name) const {
  const auto found = std::lower_bound(entries.begin(), entries.end(), name, [](const ListedEntry& entry, std::string_view wanted) {
    return text::byte_less(entry.name, wanted);
  });
  return found != entries.end() && found->name == name ? &*found : nullptr;
}

Lookup ListedDirectory::lookup(std::string_view relative) const {
  // A single name, the question probes ask most, needs no splitting.
  if (relative.find('/') == std::string_view::npos && !relative.empty() && relative != "." && relative != "..") {
    if (!opened || !searchable) return {};
    if (const ListedEntry* entry = find(relative)) return Lookup{Lookup::Kind::Found, entry};
    return may_hold(*this, relative) ? Lookup{} : Lookup{Lookup::Kind::Absent};
  }
  const std::optional<std::vector<std::string_view>> names = names_of(relative);
  if (!names) return {};
  const ListedDirectory* directory = this;
  for (std::size_t i = 0;; ++i) {
    if (!directory->opened || !directory->searchable) return {};
    const ListedEntry* entry = directory->find((*names)[i]);
    if (entry == nullptr) {
      if (may_hold(*directory, (*names)[i])) return {};
      return Lookup{Lookup::Kind::Absent};
    }
    if (i + 1 == names->size()) return Lookup{Lookup::Kind::Found, entry};
    if (const ListedDirectory* inner = entry->directory()) {
      directory = inner;
      continue;
    }
    // A name below a file is not there (ENOTDIR); below a link or a
    // directory the walk did not enter, only the disk knows.
    if (entry->is_link || !entry->type || *entry->type == EntryType::Directory) return {};
    return Lookup{Lookup::Kind::Absent};
  }
}

namespace {

// Calls `add(name, type)` for each entry of the open directory `fd`; the
// errno of a failed read, or 0.
template <typename Add>
int read_entries(int fd, Add&& add) {
#if defined(__linux__)
  // Straight from the descriptor: opendir would cost each directory a status
  // call and a buffer of its own.
  alignas(struct dirent64) char buffer[16384];
  for (;;) {
    const ssize_t read = ::getdents64(fd, buffer, sizeof buffer);
    if (read == 0) return 0;
    if (read < 0) return errno;
    for (ssize_t offset = 0; offset < read;) {
      const auto* listed = reinterpret_cast<const struct dirent64*>(buffer + offset);
      add(listed->d_name, listed->d_type);
      offset += listed->d_reclen;
    }
  }
#else
  DIR* handle = ::fdopendir(::dup(fd));
  if (handle == nullptr) return errno;
  int failure = 0;
  for (;;) {
    errno = 0;
    const dirent* listed = ::readdir(handle);
    if (listed == nullptr) {
      failure = errno;
      break;
    }
    add(listed->d_name, listed->d_type);
  }
  ::closedir(handle);
  return failure;
#endif
}

// Whether names can be looked up through the directory. Search permission
// for everyone is taken from the mode alone, saving most directories a
// system call; an access list that denies one user what the mode grants
// all is not looked for.
bool searchable(int fd, mode_t mode) {
  if ((mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == (S_IXUSR | S_IXGRP | S_IXOTH)) return true;
  return ::faccessat(fd, ".", X_OK, AT_EACCESS) == 0;
}

}  // namespace

ListedDirectory read_directory(const std::filesystem::path& directory) {
  ListedDirectory listing;
  // The flags opendir uses, so that failures read alike.
  const int fd = ::open(directory.c_str(), O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    listing.error = errno;
    return listing;
  }
  listing.opened = true;
  struct stat own {};
  if (::fstat(fd, &own) == 0) {
    listing.device = own.st_dev;
    listing.inode = own.st_ino;
    listing.searchable = searchable(fd, own.st_mode);
  }
  listing.error = read_entries(fd, [&](const char* raw_name, unsigned char listed_type) {
    const std::string_view name = raw_name;
    if (name == "." || name == "..") return;
    ListedEntry& entry = listing.entries.emplace_back();
    entry.name = std::string(name);
    // The listing tells each entry's own type, so only a link (or an entry
    // of a file system that does not tell) costs a status call.
    if (const std::optional<EntryType> type = listed_entry_type(listed_type)) {
      entry.type = *type;
      return;
    }
    struct stat status {};
    entry.is_link = listed_type == DT_LNK;
    if (!entry.is_link) {
      if (::fstatat(fd, raw_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        entry.error = errno;
        return;
      }
      entry.is_link = S_ISLNK(status.st_mode);
    }
    if (entry.is_link && ::fstatat(fd, raw_name, &status, 0) != 0) {
      entry.error = errno;
      return;
    }
    entry.type = entry_type_of(status.st_mode);
  });
  ::close(fd);
  std::sort(listing.entries.begin(), listing.entries.end(),
            [](const ListedEntry& a, const ListedEntry& b) { return text::byte_less(a.name, b.name); });
  return listing;
}

const std::shared_ptr<const TreeListing>& TreeListing::none() {
  static const std::shared_ptr<const TreeListing> empty(new TreeListing());
  return empty;
}

std::shared_ptr<const TreeListing> TreeListing::walk(std::filesystem::path root,
                                                     const std::function<bool(std::string_view name)>& enter) {
  std::shared_ptr<TreeListing> tree(new TreeListing());
  tree->root_ = std::move(root);
  tree->top_ = std::make_unique<ListedDirectory>(read_directory(tree->root_));

  // Each task lists one directory into the node its parent made for it and
  // hands on the subdirectories to enter; a node is written by its task
  // alone, and read only once the walk is over. The targets of links to
  // directories are read on the way and resolved once every node is there.
  struct Pending {
    ListedDirectory* directory;
    const ListedDirectory* parent;
    std::filesystem::path path;
  };
  tbb::concurrent_vector<LinkToResolve> links;
  auto to_enter = [&](ListedDirectory& directory, const std::filesystem::path& path, auto&& add) {
    for (ListedEntry& entry : directory.entries) {
      if (!entry.is_directory() || !enter(entry.name)) continue;
      if (entry.is_link) {
        if (std::optional<std::string> target = read_link(path / entry.name)) {
          links.push_back(LinkToResolve{&entry, &directory, std::move(*target)});
        }
        continue;
      }
      entry.below = std::make_unique<ListedDirectory>();
      add(Pending{entry.below.get(), &directory, path / entry.name});
    }
  };
  std::vector<Pending> first;
  to_enter(*tree->top_, tree->root_, [&](Pending pending) { first.push_back(std::move(pending)); });
  tbb::parallel_for_each(first.begin(), first.end(), [&](Pending& pending, tbb::feeder<Pending>& feeder) {
    *pending.directory = read_directory(pending.path);
    pending.directory->parent = pending.parent;
    to_enter(*pending.directory, pending.path, [&](Pending inner) { feeder.add(std::move(inner)); });
  });
  // Each link is resolved through listings alone and sets only its own
  // entry, so the order does not matter.
  for (LinkToResolve& link : links) link.entry->target = resolve_link(*link.directory, link.target);
  return tree;
}

const ListedDirectory* TreeListing::find(const std::filesystem::path& directory) const {
  if (!top_) return nullptr;
  const std::optional<std::string_view> rest = paths::relative_to(directory.native(), root_.native());
  if (!rest) return nullptr;
  if (rest->empty()) return top_.get();
  const std::optional<std::vector<std::string_view>> names = names_of(*rest);
  if (!names) return nullptr;
  const ListedDirectory* found = top_.get();
  for (std::string_view name : *names) {
    const ListedEntry* entry = found->find(name);
    if (entry == nullptr || entry->directory() == nullptr) return nullptr;
    found = entry->directory();
  }
  return found;
}

DirectoryListing TreeListing::list(const std::filesystem::path& directory) const {
  if (const ListedDirectory* walked = find(directory)) return DirectoryListing(walked);
  return DirectoryListing(read_directory(directory));
}

Lookup TreeListing::lookup(const std::filesystem::path& path) const {
  if (!top_) return {};
  const std::optional<std::string_view> rest = below_root(path, root_);
  if (!rest || rest->empty()) return {};
  return top_->lookup(*rest);
}

bool TreeListing::exists(const std::filesystem::path& path) const {
  const Lookup known = lookup(path);
  if (known.kind == Lookup::Kind::Unknown) return fs::exists(path);
  return known.kind == Lookup::Kind::Found && known.entry->type.has_value();
}

bool TreeListing::is_directory(const std::filesystem::path& path) const {
  const Lookup known = lookup(path);
  if (known.kind == Lookup::Kind::Unknown) return fs::is_directory(path);
  return known.kind == Lookup::Kind::Found && known.entry->is_directory();
}

bool TreeListing::is_file(const std::filesystem::path& path) const {
  const Lookup known = lookup(path);
  if (known.kind == Lookup::Kind::Unknown) return fs::is_file(path);
  return known.kind == Lookup::Kind::Found && known.entry->is_file();
}

bool TreeListing::holds(const std::filesystem::path& path) const {
  const Lookup known = lookup(path);
  if (known.kind == Lookup::Kind::Unknown) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
  }
  return known.kind == Lookup::Kind::Found && (known.entry->is_link || known.entry->type.has_value());
}

bool TreeListing::is_link(const std::filesystem::path& path) const {
  const Lookup known = lookup(path);
  if (known.kind == Lookup::Kind::Unknown) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
  }
  return known.kind == Lookup::Kind::Found && known.entry->is_link;
}

}  // namespace quillbarrow::support
