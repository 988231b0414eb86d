/*
 * Collects source files below a directory named by an environment variable and runs a comparison
 * over the text of each one. corpus_files walks the tree with a non-throwing iterator and returns
 * the matching paths sorted. expect_no_differences_on_corpus reads each of those files, expects
 * the callback to report nothing for it, and prints a tally of compared and differing files.
 */
#include "testkit/corpus.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <gtest/gtest.h>

#include "support/fs.h"

namespace quillbarrow::testkit {

std::optional<std::vector<std::filesystem::path>> corpus_files(const char* variable,
                                                                std::initializer_list<std::string_view> extensions) {
  const char* root = std::getenv(variable);
  // An unset variable and an empty one both give nullopt, which the caller turns into a skipped
  // test.
  if (root == nullptr || *root == '\0') return std::nullopt;
  std::vector<std::filesystem::path> files;
  std::error_code error;
  // Every call below that takes `error` can set it, and the loop condition then ends the walk; the
  // files found so far are still returned.
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Links are checked first, so a link is never listed and a link to a directory is never
    // entered.
    if (it->is_symlink(error)) {
      if (it->is_directory(error)) it.disable_recursion_pending();
      continue;
    }
    if (it->is_directory(error)) {
      // A directory such as ".git" is not entered.
      if (name.starts_with('.')) it.disable_recursion_pending();
      continue;
    }
    const std::string extension = it->path().extension().string();
    // extension() keeps the dot, so a file with no extension or only a trailing dot is dropped;
    // substr(1) then turns ".rs" into "rs" for a case-sensitive match.
    if (!it->is_regular_file(error) || extension.size() < 2) continue;
    if (std::find(extensions.begin(), extensions.end(), std::string_view(extension).substr(1)) != extensions.end()) {
      files.push_back(it->path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

void expect_no_differences_on_corpus(
    const char* variable, std::initializer_list<std::string_view> extensions,
    const std::function<std::vector<std::string>(std::string_view source)>& differences) {
  const auto files = corpus_files(variable, extensions);
  if (!files) GTEST_SKIP() << variable << " names no directory";
  std::size_t differing = 0;
  for (const std::filesystem::path& file : *files) {
    const support::Result<std::string> source = support::fs::read_text(file);
    // ASSERT ends the test at the first file that cannot be read.
    ASSERT_TRUE(source) << source.error().message;
    const std::vector<std::string> found = differences(*source);
    if (!found.empty()) ++differing;
    EXPECT_TRUE(found.empty()) << file << ": " << ::testing::PrintToString(found);
  }
  std::printf("%zu files compared, %zu differ\n", files->size(), differing);
}

}  // namespace quillbarrow::testkit
