/*
 * Describes both evidence records to the record codec as tuples of field descriptors, so the
 * generic JSON writer can handle them without code of its own. The order of each tuple is the
 * order of the keys written: from, to, references, then note, as the pretty output in the tests
 * shows.
 */
#pragma once
// Text form of dependency evidence, as descriptors for the record codec
// (codec::write_json_pretty(evidence)). "references" is always written; a
// reference without location leaves "location" out.

#include <string_view>
#include <tuple>

#include "codec/record.h"
#include "core/dependency_evidence.h"
#include "core/workspace_json.h"

namespace quillbarrow::codec {

template <>
struct RecordDesc<core::dependency_evidence::EvidenceReference> {
  using T = core::dependency_evidence::EvidenceReference;
  static constexpr std::string_view name = "EvidenceReference";
  // Source, target and item are required and always written. Location is written only when
  // present, so an unlocated manifest reference comes out with no "location" key at all.
  static constexpr auto fields =
      std::tuple{field<&T::source>("source", Presence::Required, Write::Always),
                 field<&T::target>("target", Presence::Required, Write::Always),
                 field<&T::item>("item", Presence::Required, Write::Always),
                 field<&T::location>("location", Presence::Optional, Write::WhenPresent)};
};

template <>
struct RecordDesc<core::dependency_evidence::DependencyEvidence> {
  using T = core::dependency_evidence::DependencyEvidence;
  static constexpr std::string_view name = "DependencyEvidence";
  // References is written even when empty, which gives "references": [] when nothing matched. Note
  // is emitted only when a caller has set it.
  static constexpr auto fields =
      std::tuple{field<&T::from>("from", Presence::Required, Write::Always),
                 field<&T::to>("to", Presence::Required, Write::Always),
                 field<&T::references>("references", Presence::Default, Write::Always),
                 field<&T::note>("note", Presence::Optional, Write::WhenPresent)};
};

}  // namespace quillbarrow::codec
