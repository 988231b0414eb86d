#include "config/write.h"

#include <cerrno>
#include <random>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include "config/read.h"
#include "support/fs.h"
#include "support/paths.h"

namespace quillbarrow::config::write {
namespace {

namespace stdfs = std::filesystem;
using support::Error;
using support::Result;
using support::Status;

Error os_error(int errnum) { return Error{support::fs::error_message(errnum)}; }

// Follows a chain of symbolic links to the file it ends at, which need not
// exist yet; the path itself when it is no link.
Result<stdfs::path> resolve_links(const stdfs::path& path) {
  constexpr int kMaxLinks = 40;  // the kernel's own limit
  stdfs::path current = path;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat status {};
    if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
    std::error_code error;
    const stdfs::path target = stdfs::read_symlink(current, error);
    if (error) return Error{support::fs::error_message(error)};
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  return os_error(ELOOP);
}

// Writes the whole text to a descriptor.
Status write_text(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Writes the whole text to a file's descriptor and flushes it to disk.
Status write_all(int fd, std::string_view text) {
  if (Status written = write_text(fd, text); !written) return written;
  if (::fsync(fd) != 0) return os_error(errno);
  return {};
}

// A pipe or a device is written as it stands: renaming a file over it would
// replace the node itself (a link to /dev/null would take the system's one).
// So is a file with several hard links, which a rename would split from its
// other names. The open does not wait for a pipe's reader; one that is
// missing fails.
Status write_in_place(const stdfs::path& target, std::string_view text, bool regular) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return os_error(errno);
  const int flags = ::fcntl(fd, F_GETFL);
  Status written = flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0
                       ? (regular ? write_all(fd, text) : write_text(fd, text))
                       : os_error(errno);
  if (::close(fd) != 0 && written) written = os_error(errno);
  return written;
}

// A new file beside `target`, created exclusively with the usual 0666 less
// the umask, holding `text`. Removed again when anything fails.
Result<stdfs::path> write_temporary(const stdfs::path& target, std::string_view text) {
  const stdfs::path directory = target.has_parent_path() ? target.parent_path() : stdfs::path(".");
  // Short enough that the suffix never pushes the name past NAME_MAX.
  const std::string stem = "." + target.filename().string().substr(0, 200);
  std::random_device random;
  for (int attempt = 0;; ++attempt) {
    const stdfs::path temporary = directory / fmt::format("{}.{:08x}{:08x}.tmp", stem, random(), random());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST && attempt < 16) continue;
      return os_error(errno);
    }
    Status written = write_all(fd, text);
    if (::close(fd) != 0 && written) written = os_error(errno);
    if (!written) {
      ::unlink(temporary.c_str());
      return written.take_error();
    }
    return temporary;
  }
}

// The directory holding `path` as written.
stdfs::path holding_directory(const stdfs::path& path) {
  return path.has_parent_path() ? path.parent_path() : stdfs::path(".");
}

Error outside_workspace(const stdfs::path& path) {
  return support::fail("{} links outside the workspace; refusing to write it", support::paths::to_text(path));
}

// Replaces `path` (or the file its links end at) with `text` in one rename.
Status replace_file(const stdfs::path& path, std::string_view text) {
  Result<stdfs::path> target = resolve_links(path);
  if (!target) return target.take_error();
  if (support::fs::lies_outside(*target, holding_directory(path))) return outside_workspace(path);
  struct stat existing {};
  const bool exists = ::stat(target->c_str(), &existing) == 0;
  const bool regular = exists && S_ISREG(existing.st_mode);
  if (exists && !regular && !S_ISDIR(existing.st_mode)) return write_in_place(*target, text, false);
  // A file the user may not write keeps its contents, as an overwrite in
  // place would: the rename needs only the directory's permission.
  if (regular && ::faccessat(AT_FDCWD, target->c_str(), W_OK, AT_EACCESS) != 0) return os_error(errno);
  if (regular && existing.st_nlink > 1) return write_in_place(*target, text, true);
  Result<stdfs::path> temporary = write_temporary(*target, text);
  if (!temporary) return temporary.take_error();
  // The replaced file's owner and group where the process may give them (a
  // write by root would otherwise leave a user's file owned by root); before
  // the mode, which a change of owner may clear bits of.
  if (regular && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) &&
      ::chown(temporary->c_str(), existing.st_uid, existing.st_gid) != 0) {
    // Another owner is root's to give; the group may still be one of ours.
    // When neither is allowed the file is the writer's, as any new file is.
    [[maybe_unused]] const int group_kept = ::chown(temporary->c_str(), static_cast<uid_t>(-1), existing.st_gid);
  }
  if (regular && ::chmod(temporary->c_str(), existing.st_mode & 07777) != 0) {
    const int errnum = errno;
    ::unlink(temporary->c_str());
    return os_error(errnum);
  }
  if (::rename(temporary->c_str(), target->c_str()) != 0) {
    const int errnum = errno;
    ::unlink(temporary->c_str());
    return os_error(errnum);
  }
  return {};
}

Error already_exists(const stdfs::path& path) {
  return support::fail("{} already exists", support::paths::to_text(path));
}

// Puts `text` at `path` only when nothing is there: the complete file is
// linked into place, so no one ever sees it half written and nothing that
// appeared meanwhile is replaced.
Status create_exclusively(const stdfs::path& path, std::string_view text) {
  Result<stdfs::path> temporary = write_temporary(path, text);
  if (!temporary) return temporary.take_error();
  const int linked = ::link(temporary->c_str(), path.c_str());
  const int errnum = errno;
  ::unlink(temporary->c_str());
  if (linked == 0) return {};
  if (errnum == EEXIST) return already_exists(path);
  if (errnum != EPERM && errnum != EOPNOTSUPP) return os_error(errnum);

  // A file system without hard links: an exclusive create of the target.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? already_exists(path) : os_error(errno);
  Status written = write_all(fd, text);
  if (::close(fd) != 0 && written) written = os_error(errno);
  if (!written) ::unlink(path.c_str());
  return written;
}

}  // namespace

Status check_save_target(const stdfs::path& target) {
  Result<stdfs::path> resolved = resolve_links(target);
  // A chain that cannot be followed fails the save itself with its reason.
  if (!resolved) return {};
  if (support::fs::lies_outside(*resolved, holding_directory(target))) return outside_workspace(target);
  return {};
}

stdfs::path save_target(const stdfs::path& path, ConfigFormat format) {
  if (!support::fs::is_directory(path)) return path;
  return path / fmt::format("{}.{}", kConfigBaseName, default_extension(format));
}

Status save_config(const ConfigFile& config, const stdfs::path& path) {
  const Result<ConfigFormat> format = config_format_of_file(path);
  if (!format) return format.error();
  Result<std::string> text = serialize_config(config, *format);
  if (!text) return text.take_error();
  return replace_file(path, *text);
}

Result<std::string> serialize_config(const ConfigFile& config, ConfigFormat format) {
  return format == ConfigFormat::Json ? config.write_json_pretty() : config.to_yaml();
}

Result<stdfs::path> save_config_to_path(const ConfigFile& config, const stdfs::path& path, ConfigFormat format) {
  const stdfs::path target = save_target(path, format);
  Result<std::string> text = serialize_config(config, format);
  if (!text) return text.take_error();
  if (Status written = replace_file(target, *text); !written) return written.take_error();
  return target;
}

Result<stdfs::path> create_default_config(const stdfs::path& directory) {
  if (const std::optional<stdfs::path> existing = read::find_config_file(directory)) {
    return already_exists(*existing);
  }
  const stdfs::path target = directory / fmt::format("{}.yaml", kConfigBaseName);
  Result<std::string> text = serialize_config(ConfigFile{}, ConfigFormat::Yaml);
  if (!text) return text.take_error();
  if (Status created = create_exclusively(target, *text); !created) return created.take_error();
  return target;
}

}  // namespace quillbarrow::config::write
