#pragma once
// The duration form of timing lines and human reports: two decimals in the
// largest of s, ms, µs and ns whose whole part is not zero, rounded half up
// from integer nanoseconds; the unit is chosen before rounding, so a carry
// may run into the whole part (999.996 ms -> "1000.00ms"). Zero is "0.00ns".

#include <chrono>
#include <string>

namespace quillbarrow::support {

std::string format_duration(std::chrono::nanoseconds duration);

}  // namespace quillbarrow::support
