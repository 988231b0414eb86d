#include "cli/upload/git_library.h"

#include <gtest/gtest.h>

namespace quillbarrow::cli::upload::git_library {
namespace {

TEST(GitLibrary, LoadsOnceAndNamesWhatIsMissing) {
  const support::Result<Functions>& loaded = functions();
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  EXPECT_EQ(&functions(), &loaded);

  support::Result<Functions> missing = load("libgit2-missing.so.1");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message,
            "libgit2 cannot be loaded: libgit2-missing.so.1: cannot open shared object file: No such file or directory");

  // A library that is not libgit2 lacks its functions.
  support::Result<Functions> other = load("libm.so.6");
  ASSERT_FALSE(other.ok());
  EXPECT_TRUE(other.error().message.starts_with("libgit2 cannot be loaded: ")) << other.error().message;
  EXPECT_TRUE(other.error().message.ends_with("libm.so.6: undefined symbol: git_libgit2_init")) << other.error().message;
}

}  // namespace
}  // namespace quillbarrow::cli::upload::git_library
