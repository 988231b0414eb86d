#pragma once
// The boxed summary that closes the human report of `validate`: 57 columns
// with colour off (a border at each side, 55 inside), eight rows.

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string_view>
#include <vector>

#include "core/validation/circles.h"
#include "core/validation/violation.h"

namespace quillbarrow::cli::validation::summary {

enum class ValueStyle : std::uint8_t { GreenBold = 0, RedBold = 1, Dimmed = 2, Cyan = 3 };

void print_validation_summary(std::ostream& out, bool colour,
                              const core::validation::violation::ValidationResult& result,
                              const std::vector<core::validation::circles::CircularDependency>& circles,
                              std::chrono::nanoseconds duration);

// "│", two spaces, the label, padding, the styled value, two spaces, "│". The
// padding is 51 minus the characters of label and value, never below 0, so a
// row too long for the box grows instead of being cut.
void print_row(std::ostream& out, bool colour, std::string_view label, std::string_view value, ValueStyle style);

}  // namespace quillbarrow::cli::validation::summary
