#pragma once
// The circles listing of the human reports: circles between packages, then
// circles inside packages grouped by package, each with the imports that
// close it. Styled pieces are painted one by one; with `colour` off the
// output has no escapes.

#include <chrono>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/validation/circles.h"

namespace quillbarrow::cli::validation::circles {

using core::validation::circles::CircularDependency;

// "🔄 Checking for circular dependencies..." in blue bold.
void print_circular_dependency_header(std::ostream& out, bool colour);

// Package groups of the module-level section come in the order of their
// first circle.
void display_circular_dependency_result(std::ostream& out, bool colour, const std::vector<CircularDependency>& circles,
                                        std::chrono::nanoseconds duration);

// A statement of more than 80 bytes becomes its first 77 bytes, cut back to
// the start of a character, and "...".
std::string shorten_statement(std::string_view statement);

}  // namespace quillbarrow::cli::validation::circles
