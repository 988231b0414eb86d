/*
 * Both functions hand the circles to the codec: one builds an nlohmann value, and the other
 * streams them into a writer with every object's keys in byte order.
 */
#include "core/validation/json_value.h"

#include <nlohmann/json.hpp>

#include "codec/codec.h"
#include "core/validation/circles_json.h"

namespace quillbarrow::core::validation::json_value {

nlohmann::json from_circular_dependencies(const std::vector<circles::CircularDependency>& circles) {
  return codec::to_json_value(circles);
}

void write_circular_dependencies(codec::Writer& writer, const std::vector<circles::CircularDependency>& circles) {
  codec::write_value<codec::KeyOrder::Bytes>(writer, circles);
}

}  // namespace quillbarrow::core::validation::json_value
