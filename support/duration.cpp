#include "support/duration.h"

#include <cstdint>

#include <fmt/core.h>

namespace quillbarrow::support {

std::string format_duration(std::chrono::nanoseconds duration) {
  // Negative spans do not come from a monotonic clock; show them as zero.
  const std::uint64_t ns = duration.count() > 0 ? static_cast<std::uint64_t>(duration.count()) : 0;
  struct Unit {
    std::uint64_t size;
    const char* name;
  };
  static constexpr Unit units[] = {{1'000'000'000, "s"}, {1'000'000, "ms"}, {1'000, "\u00B5s"}, {1, "ns"}};
  Unit unit = units[3];
  for (const Unit& candidate : units) {
    if (ns >= candidate.size) {
      unit = candidate;
      break;
    }
  }
  // Hundredths of the unit, rounded half up, in integers so that no binary
  // fraction decides a rounding (and split so that nothing overflows).
  const std::uint64_t hundredths =
      ns / unit.size * 100 + (ns % unit.size * 100 + unit.size / 2) / unit.size;
  return fmt::format("{}.{:02}{}", hundredths / 100, hundredths % 100, unit.name);
}

}  // namespace quillbarrow::support
