#pragma once
// Text forms of the rule and layout records: their descriptors for the record
// codec, and the list writers that other documents reuse.
//
//   codec::read_json<core::Layer>(R"({"name": "ui"})");
//   codec::write_yaml(rule);

#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "codec/record.h"
#include "codec/writer.h"
#include "core/rules.h"

namespace quillbarrow::codec {

template <>
struct RecordDesc<core::Layer> {
  using T = core::Layer;
  static constexpr std::string_view name = "Layer";
  static constexpr auto fields = std::tuple{
      field<&T::name>("name", Presence::Required, Write::Always),
      field<&T::description>("description", Presence::Optional, Write::WhenPresent),
      field<&T::workspace_paths>("workspace_paths", Presence::Default, Write::WhenNonEmpty)};
};

template <>
struct RecordDesc<core::DependencySelector> {
  using T = core::DependencySelector;
  static constexpr std::string_view name = "DependencySelector";
  // A present empty path is a value of its own and is written as "[]".
  static constexpr auto fields = std::tuple{
      field<&T::layer>("layer", Presence::Optional, Write::WhenPresent),
      field<&T::workspace_path>("workspace_path", Presence::Optional, Write::WhenPresent)};
};

template <>
struct RecordDesc<core::DependencyRule> {
  using T = core::DependencyRule;
  static constexpr std::string_view name = "DependencyRule";
  static constexpr auto fields = std::tuple{
      field<&T::from>("from", Presence::Required, Write::Always),
      field<&T::to>("to", Presence::Required, Write::Always),
      field<&T::description>("description", Presence::Optional, Write::WhenPresent)};
};

template <>
struct RecordDesc<core::NodeLayout> {
  using T = core::NodeLayout;
  static constexpr std::string_view name = "NodeLayout";
  static constexpr auto fields = std::tuple{
      field<&T::x>("x", Presence::Required, Write::Always),
      field<&T::y>("y", Presence::Required, Write::Always),
      field<&T::width>("width", Presence::Optional, Write::WhenPresent),
      field<&T::height>("height", Presence::Optional, Write::WhenPresent)};
};

template <>
struct RecordDesc<core::EditorLayout> {
  using T = core::EditorLayout;
  static constexpr std::string_view name = "EditorLayout";
  static constexpr auto fields =
      std::tuple{field<&T::nodes>("nodes", Presence::Default, Write::WhenNonEmpty)};
};

}  // namespace quillbarrow::codec

namespace quillbarrow::core::json {

// One member of an open object: the key, then the list as an array ("[]" when
// empty). Documents that leave out an empty list check before calling.
void write_layers_entry(codec::Writer& writer, std::string_view key, const std::vector<Layer>& layers);
void write_rules_entry(codec::Writer& writer, std::string_view key, const std::vector<DependencyRule>& rules);
// The key, then the rule, or null when there is none.
void write_optional_rule_entry(codec::Writer& writer, std::string_view key,
                               const std::optional<DependencyRule>& rule);

}  // namespace quillbarrow::core::json
