/*
 * Describes the block context and its edge summaries to the record codec as named records, tying
 * each member to a JSON key, a presence rule for reading and a write rule.
 */
#pragma once
// Text form of the block context, as descriptors for the record codec
// (codec::write_json_pretty(context)). Every key is always written: an absent
// layer as null, empty lists as [].

#include <string_view>
#include <tuple>

#include "codec/record.h"
#include "core/block_context.h"
#include "core/validation/validator_json.h"

namespace quillbarrow::codec {

// Both members are Required, so reading an edge summary needs a counterpart and a count.
template <>
struct RecordDesc<core::block_context::EdgeSummary> {
  using T = core::block_context::EdgeSummary;
  static constexpr std::string_view name = "EdgeSummary";
  static constexpr auto fields =
      std::tuple{field<&T::counterpart>("counterpart", Presence::Required, Write::Always),
                 field<&T::reference_count>("reference_count", Presence::Required, Write::Always)};
};

template <>
struct RecordDesc<core::block_context::BlockContext> {
  using T = core::block_context::BlockContext;
  static constexpr std::string_view name = "BlockContext";
  // Keys are written in this tuple's order, as the pretty JSON in the tests shows. Only note is
  // WhenPresent, so a context with no note set has no note key at all.
  static constexpr auto fields = std::tuple{
      field<&T::node>("node", Presence::Required, Write::Always),
      field<&T::layer>("layer", Presence::Optional, Write::Always),
      field<&T::allowed_dependencies>("allowed_dependencies", Presence::Default, Write::Always),
      field<&T::allowed_dependents>("allowed_dependents", Presence::Default, Write::Always),
      field<&T::outgoing>("outgoing", Presence::Default, Write::Always),
      field<&T::incoming>("incoming", Presence::Default, Write::Always),
      field<&T::transitive_dependents>("transitive_dependents", Presence::Default, Write::Always),
      field<&T::in_cycle>("in_cycle", Presence::Default, Write::Always),
      field<&T::note>("note", Presence::Optional, Write::WhenPresent)};
};

}  // namespace quillbarrow::codec
