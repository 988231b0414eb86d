/*
 * Checks the libcurl table that functions() keeps for the process, and the error text load gives
 * for a file that cannot be opened and for a library lacking libcurl's functions.
 */
#include "cli/curl_library.h"

#include <gtest/gtest.h>

namespace quillbarrow::cli::curl_library {
namespace {

TEST(CurlLibrary, LoadsOnceAndNamesWhatIsMissing) {
  const support::Result<Functions>& loaded = functions();
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  // The second call returns the same object, so loading happens once.
  EXPECT_EQ(&functions(), &loaded);
  // A call through the table shows that its pointers resolve into libcurl.
  EXPECT_STREQ(loaded->curl_easy_strerror(CURLE_OK), "No error");

  support::Result<Functions> missing = load("libcurl-missing.so.4");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message,
            "libcurl cannot be loaded: libcurl-missing.so.4: cannot open shared object file: No such file or directory");

  // A library that is not libcurl lacks its functions.
  support::Result<Functions> other = load("libm.so.6");
  ASSERT_FALSE(other.ok());
  EXPECT_TRUE(other.error().message.starts_with("libcurl cannot be loaded: ")) << other.error().message;
  EXPECT_TRUE(other.error().message.ends_with("libm.so.6: undefined symbol: curl_global_init")) << other.error().message;
}

}  // namespace
}  // namespace quillbarrow::cli::curl_library
