#pragma once
// A fresh directory per test, removed with everything in it at the end.

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace quillbarrow::testkit {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes a file below the directory, creating parent directories.
  std::filesystem::path write(std::string_view relative, std::string_view contents) const;
  std::filesystem::path mkdir(std::string_view relative) const;
  // Lays out a fixture tree: entries ending in "/" are directories, the rest
  // empty files.
  void make_tree(std::initializer_list<const char*> entries) const;
  // Removes the directory now, read-only directories below it included.
  void remove() const;

 private:
  std::filesystem::path path_;
};

// Death tests that check what an unprivileged user meets run their check in a
// child that builds its own copy of the fixture, and that ends by exit, so no
// destructor removes that copy. as_nobody runs `check` with the effective ids
// of nobody when the test runs as root; end_child then removes the child's
// fixture and exits with `code`.
template <typename Check>
void as_nobody(Check&& check);
[[noreturn]] void end_child(const TempDir& dir, int code);

std::string read_file(const std::filesystem::path& path);
// Absolute path of a file in the source tree.
std::filesystem::path source_path(std::string_view relative);

namespace detail {
bool drop_to_nobody();
bool return_to_root();
}  // namespace detail

template <typename Check>
void as_nobody(Check&& check) {
  if (!detail::drop_to_nobody()) std::exit(3);
  check();
  if (!detail::return_to_root()) std::exit(5);
}

}  // namespace quillbarrow::testkit
