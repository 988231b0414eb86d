#pragma once
// Circles as generic JSON values, for documents assembled as values (the
// check-circles output): the same keys and omissions as the validation
// document, but every object's keys in ascending byte order.

#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/validation/circles.h"

namespace quillbarrow::codec {
class Writer;
}  // namespace quillbarrow::codec

namespace quillbarrow::core::validation::json_value {

// An array holding one object per circle, in list order.
nlohmann::json from_circular_dependencies(const std::vector<circles::CircularDependency>& circles);

// The same array pushed straight into `writer`, without building the value:
// written as JSON it is the text of from_circular_dependencies' value.
void write_circular_dependencies(codec::Writer& writer, const std::vector<circles::CircularDependency>& circles);

}  // namespace quillbarrow::core::validation::json_value
