/*
 * Creates, fills and removes per-test scratch directories, and switches the effective ids for
 * checks run as an unprivileged user. A TempDir owns one directory made by mkdtemp; write, mkdir
 * and make_tree add entries below it, and remove, also run by the destructor, deletes it.
 */
#include "testkit/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

namespace quillbarrow::testkit {

TempDir::TempDir() {
  // mkdtemp replaces the trailing XXXXXX of the pattern in place, so the string's own buffer is
  // passed and then kept as the path.
  std::string pattern = (std::filesystem::temp_directory_path() / "qb-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() { remove(); }

void TempDir::remove() const {
  // A single error code serves both the start and each increment of the walk; any error ends the
  // loop, and removal is still attempted.
  std::error_code ec;
  // Tests may leave read-only directories behind; make them removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code ignored;
    // Symlinks are skipped, because permissions follows links and would otherwise change their
    // targets.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  // The error-code overload does not throw, which keeps the destructor from throwing.
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(std::string_view relative, std::string_view contents) const {
  const std::filesystem::path p = path_ / std::filesystem::path(relative);
  // For a plain name like "a.txt" the parent is the existing root, and creating it again is
  // harmless.
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  // This one check catches a failed open as well as a failed write.
  if (!out) throw std::runtime_error("cannot write " + p.string());
  return p;
}

std::filesystem::path TempDir::mkdir(std::string_view relative) const {
  const std::filesystem::path p = path_ / std::filesystem::path(relative);
  std::filesystem::create_directories(p);
  return p;
}

void TempDir::make_tree(std::initializer_list<const char*> entries) const {
  for (std::string_view entry : entries) {
    if (entry.ends_with('/')) {
      mkdir(entry);
    } else {
      write(entry, "");
    }
  }
}

namespace detail {

bool drop_to_nobody() {
  if (::geteuid() != 0) return true;
  // The group is changed first, because once the effective user is no longer root the process
  // could not change its group.
  return ::setegid(65534) == 0 && ::seteuid(65534) == 0;
}

bool return_to_root() {
  // The real uid is checked because the effective uid is no longer 0 after a drop; the user is
  // restored first so that the group change is allowed.
  if (::getuid() != 0) return true;
  return ::seteuid(0) == 0 && ::setegid(0) == 0;
}

}  // namespace detail

void end_child(const TempDir& dir, int code) {
  // std::exit does not run destructors of local objects, so the child's fixture has to be removed
  // here.
  dir.remove();
  std::exit(code);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::filesystem::path source_path(std::string_view relative) {
  return std::filesystem::path(QB_SOURCE_DIR) / std::filesystem::path(relative);
}

}  // namespace quillbarrow::testkit
