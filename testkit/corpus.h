#pragma once
// Source files of real workspaces for tests that compare two ways of reading
// the same file: the directory is named by an environment variable, so such
// a test runs over the workspaces a developer has at hand and is skipped
// where there are none.

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillbarrow::testkit {

// The regular files below the directory `variable` names whose extension is
// one of `extensions` (without the dot), in byte order of their paths;
// hidden directories are not entered, nor are links. None when the variable
// is not set.
std::optional<std::vector<std::filesystem::path>> corpus_files(const char* variable,
                                                                std::initializer_list<std::string_view> extensions);

// Expects `differences` to find none in the text of each of those files,
// and prints how many files were compared and how many differ; skips the
// test when the variable is not set.
void expect_no_differences_on_corpus(
    const char* variable, std::initializer_list<std::string_view> extensions,
    const std::function<std::vector<std::string>(std::string_view source)>& differences);

}  // namespace quillbarrow::testkit
