#pragma once
// Source files of real workspaces for tests that compare two ways of reading
// the same file: the directory is named by an environment variable, so such
// a test runs over the workspaces a developer has at hand and is skipped
// where there are none.

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

namespace quillbarrow::testkit {

// The regular files below the directory `variable` names whose extension is
// one of `extensions` (without the dot), in byte order of their paths;
// hidden directories are not entered, nor are links. None when the variable
// is not set.
std::optional<std::vector<std::filesystem::path>> corpus_files(const char* variable,
                                                                std::initializer_list<std::string_view> extensions);

}  // namespace quillbarrow::testkit
