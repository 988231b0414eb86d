#pragma once
// A fresh directory per test, removed with everything in it at the end.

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

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
// Absolute path of a file in the source tree.
std::filesystem::path source_path(std::string_view relative);

}  // namespace quillbarrow::testkit
