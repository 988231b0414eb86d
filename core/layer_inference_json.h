#pragma once
// The layer suggestion as JSON, through the record codec:
//
//   codec::write_json_pretty(result);
//
// One object whose first key `status` tells the case: "suggested" with
// `layers`, `rules`, `packages`, `cycles` and `replaces_existing_layers`, or
// "insufficient_structure" with `reason`. An evidence entry always writes
// `loc`, as null when it is unknown. Never read back.

#include <string_view>
#include <tuple>

#include "codec/record.h"
#include "codec/writer.h"
#include "core/layer_inference.h"
#include "core/rules_codec.h"

namespace quillbarrow::codec {

template <>
struct RecordDesc<core::layer_inference::PackageEvidence> {
  using T = core::layer_inference::PackageEvidence;
  static constexpr std::string_view name = "PackageEvidence";
  static constexpr auto fields =
      std::tuple{field<&T::name>("name", Presence::Required, Write::Always),
                 field<&T::layer>("layer", Presence::Required, Write::Always),
                 field<&T::level>("level", Presence::Required, Write::Always),
                 field<&T::fan_in>("fan_in", Presence::Required, Write::Always),
                 field<&T::fan_out>("fan_out", Presence::Required, Write::Always),
                 field<&T::loc>("loc", Presence::Optional, Write::Always),
                 field<&T::in_cycle>("in_cycle", Presence::Required, Write::Always)};
};

template <>
struct RecordDesc<core::layer_inference::LayerSuggestionResult> {
  static constexpr std::string_view name = "LayerSuggestionResult";
  static void write(Writer& writer, const core::layer_inference::LayerSuggestionResult& result);
};

}  // namespace quillbarrow::codec
