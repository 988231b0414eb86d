/*
 * Tests loading at run time against the system math library: typed function pointers filled by
 * name, then errors for a missing library, a file that is not a library, and a missing symbol.
 */
#include "support/shared_library.h"

#include <cmath>

#include <gtest/gtest.h>

#include "testkit/temp_dir.h"

namespace quillbarrow::support {
namespace {

// decltype gives each field the function's real type, which load_functions cannot check.
struct MathFunctions {
  decltype(&::cos) cos = nullptr;
  decltype(&::sqrt) sqrt = nullptr;
};

TEST(SharedLibrary, FindsTypedFunctionsByName) {
  MathFunctions math;
  Status found = load_functions("libm.so.6", std::pair{&math.cos, "cos"}, std::pair{&math.sqrt, "sqrt"});
  ASSERT_TRUE(found.ok()) << found.error().message;
  // cos(0) and sqrt(16) are exact, so the calls prove that the right symbols were bound.
  EXPECT_EQ(math.cos(0.0), 1.0);
  EXPECT_EQ(math.sqrt(16.0), 4.0);
}

TEST(SharedLibrary, MissingLibrariesAndSymbolsAreErrors) {
  MathFunctions math;
  Status missing = load_functions("libquillbarrow-missing.so.0", std::pair{&math.cos, "cos"});
  ASSERT_FALSE(missing.ok());
  // Opening fails before any slot is filled, so cos stays null.
  EXPECT_EQ(math.cos, nullptr);
  EXPECT_EQ(missing.error().message,
            "libquillbarrow-missing.so.0: cannot open shared object file: No such file or directory");

  testkit::TempDir dir;
  // The file exists but is not a loadable library, and the loader's reason still starts with the
  // path.
  const std::filesystem::path fake = dir.write("libfake.so", "not a library\n");
  Result<SharedLibrary> broken = open_shared_library(fake.string());
  ASSERT_FALSE(broken.ok());
  EXPECT_TRUE(broken.error().message.starts_with(fake.string() + ": ")) << broken.error().message;

  // The slots before the missing one are filled; the rest are left alone.
  Status found = load_functions("libm.so.6", std::pair{&math.cos, "cos"}, std::pair{&math.sqrt, "no_such_function"});
  ASSERT_FALSE(found.ok());
  // The loader names the library by the path it found.
  EXPECT_TRUE(found.error().message.ends_with("libm.so.6: undefined symbol: no_such_function"))
      << found.error().message;
  // cos was bound before the sqrt lookup failed.
  EXPECT_NE(math.cos, nullptr);
  EXPECT_EQ(math.sqrt, nullptr);
}

}  // namespace
}  // namespace quillbarrow::support
