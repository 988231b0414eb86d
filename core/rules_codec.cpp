/*
 * Each writer emits its key into an object the caller has already opened and then passes the whole
 * value to the generic codec, so an empty list is written as an array and an absent rule as null.
 */
#include "core/rules_codec.h"

namespace quillbarrow::core::json {

void write_layers_entry(codec::Writer& writer, std::string_view key, const std::vector<Layer>& layers) {
  writer.key(key);
  codec::write_value(writer, layers);
}

void write_rules_entry(codec::Writer& writer, std::string_view key, const std::vector<DependencyRule>& rules) {
  writer.key(key);
  codec::write_value(writer, rules);
}

void write_optional_rule_entry(codec::Writer& writer, std::string_view key,
                               const std::optional<DependencyRule>& rule) {
  writer.key(key);
  codec::write_value(writer, rule);
}

}  // namespace quillbarrow::core::json
