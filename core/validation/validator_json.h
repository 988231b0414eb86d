#pragma once
// Text forms of the single-edge verdict and the placement, as descriptors for
// the record codec (codec::write_json_pretty(verdict)). Absent layers are
// written as null and empty edge lists as []; a verdict without a matching
// rule leaves "matched_rule" out, one with it writes the rule as the
// configuration file does.

#include <string_view>
#include <tuple>

#include "codec/record.h"
#include "core/rules_codec.h"
#include "core/validation/validator.h"

namespace quillbarrow::codec {

template <>
struct RecordDesc<core::validation::validator::AllowedEdge> {
  using T = core::validation::validator::AllowedEdge;
  static constexpr std::string_view name = "AllowedEdge";
  static constexpr auto fields =
      std::tuple{field<&T::node>("node", Presence::Required, Write::Always),
                 field<&T::reason>("reason", Presence::Required, Write::Always)};
};

template <>
struct RecordDesc<core::validation::validator::DependencyVerdict> {
  using T = core::validation::validator::DependencyVerdict;
  static constexpr std::string_view name = "DependencyVerdict";
  static constexpr auto fields =
      std::tuple{field<&T::allowed>("allowed", Presence::Required, Write::Always),
                 field<&T::from_layer>("from_layer", Presence::Optional, Write::Always),
                 field<&T::to_layer>("to_layer", Presence::Optional, Write::Always),
                 field<&T::reason>("reason", Presence::Required, Write::Always),
                 field<&T::matched_rule>("matched_rule", Presence::Optional, Write::WhenPresent)};
};

template <>
struct RecordDesc<core::validation::validator::Placement> {
  using T = core::validation::validator::Placement;
  static constexpr std::string_view name = "Placement";
  static constexpr auto fields = std::tuple{
      field<&T::layer>("layer", Presence::Optional, Write::Always),
      field<&T::allowed_dependencies>("allowed_dependencies", Presence::Default, Write::Always),
      field<&T::allowed_dependents>("allowed_dependents", Presence::Default, Write::Always)};
};

}  // namespace quillbarrow::codec
