/*
 * Checks format_duration against a table of nanosecond counts and the texts expected: the unit
 * choice, half-up rounding, a carry into the whole part, zero, a negative span and a large one.
 */
#include "support/duration.h"

#include <gtest/gtest.h>

namespace quillbarrow::support {
namespace {

TEST(Duration, LargestUnitWithNonZeroWholePartRoundedHalfUp) {
  using std::chrono::nanoseconds;
  struct Case { long long ns; const char* text; };
  for (const Case& c : {
           // 1,234,500,000 ns gives 100 whole hundredths plus 23 from the remainder, so 1.23.
           Case{1'234'500'000, "1.23s"},      // 1.2345 s: the third decimal is cut
           Case{1'235'000'000, "1.24s"},      // exactly half rounds up
           Case{45'600'000, "45.60ms"},
           Case{999'996'000, "1000.00ms"},    // unit chosen before rounding
           Case{999'994'999, "999.99ms"},
           Case{1'000'000'000, "1.00s"},
           Case{250'000, "250.00\u00B5s"},
           Case{1'005, "1.01\u00B5s"},
           Case{999, "999.00ns"},
           Case{800, "800.00ns"},
           Case{0, "0.00ns"},
           Case{-5, "0.00ns"},
           Case{3'600'000'000'000, "3600.00s"},
       }) {
    EXPECT_EQ(format_duration(nanoseconds(c.ns)), c.text) << c.ns;
  }
}

}  // namespace
}  // namespace quillbarrow::support
