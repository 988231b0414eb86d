#pragma once
// Git repositories as test fixtures.

#include <filesystem>
#include <string>
#include <vector>

namespace quillbarrow::testkit {

// Runs `git -C dir args...` without a shell; a failure to start or a
// non-zero exit fails the calling test.
void git(const std::filesystem::path& dir, std::vector<std::string> args);

}  // namespace quillbarrow::testkit
