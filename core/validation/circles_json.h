#pragma once
// Text forms of the cycle records, as descriptors for the record codec:
//
//   codec::write_json_pretty(circle);              // validation document order
//   codec::to_json_value(circle);                   // keys in byte order
//   codec::read_json<circles::CircularDependency>(text);
//
// Empty lists are left out of a circle (and of a deep edge's locations) and
// read back as empty; a circle between packages writes "package": null; a
// loop step always writes its locations; cycles_truncated appears only when
// true. A verdict leaves out an empty closing path and an absent note; what
// it says of an existing edge is written in its note only.

#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "codec/record.h"
#include "core/validation/circles.h"
#include "core/workspace_json.h"

namespace quillbarrow::codec {

// Written as the array of its locations; read as one, then shared.
template <>
struct IsListType<core::validation::circles::LocationList> : std::true_type {};

template <>
struct ValueCodec<core::validation::circles::LocationList> {
  static support::Status read(Reader& reader, core::validation::circles::LocationList& out) {
    std::vector<core::SourceLocation> locations;
    if (support::Status s = read_value(reader, locations); !s) return s;
    out = std::move(locations);
    return {};
  }
};

template <>
struct RecordDesc<core::validation::circles::CycleEvidence> {
  using T = core::validation::circles::CycleEvidence;
  static constexpr std::string_view name = "CycleEvidence";
  static constexpr auto fields =
      std::tuple{field<&T::from>("from", Presence::Required, Write::Always),
                 field<&T::to>("to", Presence::Required, Write::Always),
                 field<&T::locations>("locations", Presence::Required, Write::Always)};
};

template <>
struct RecordDesc<core::validation::circles::DeepCycleEdge> {
  using T = core::validation::circles::DeepCycleEdge;
  static constexpr std::string_view name = "DeepCycleEdge";
  static constexpr auto fields =
      std::tuple{field<&T::source>("source", Presence::Required, Write::Always),
                 field<&T::target>("target", Presence::Required, Write::Always),
                 field<&T::locations>("locations", Presence::Default, Write::WhenNonEmpty)};
};

template <>
struct RecordDesc<core::validation::circles::CircularDependency> {
  using T = core::validation::circles::CircularDependency;
  static constexpr std::string_view name = "CircularDependency";
  static constexpr auto fields = std::tuple{
      field<&T::cycle>("cycle", Presence::Required, Write::Always),
      field<&T::members>("members", Presence::Default, Write::WhenNonEmpty),
      field<&T::package>("package", Presence::Optional, Write::Always),
      field<&T::evidence>("evidence", Presence::Default, Write::WhenNonEmpty),
      field<&T::deep_edges>("deep_edges", Presence::Default, Write::WhenNonEmpty),
      field<&T::cycles>("cycles", Presence::Default, Write::WhenNonEmpty),
      field<&T::cycles_truncated>("cycles_truncated", Presence::Default, Write::WhenNonEmpty)};
};

template <>
struct RecordDesc<core::validation::circles::CycleVerdict> {
  using T = core::validation::circles::CycleVerdict;
  static constexpr std::string_view name = "CycleVerdict";
  static constexpr auto fields =
      std::tuple{field<&T::creates_cycle>("creates_cycle", Presence::Required, Write::Always),
                 field<&T::closing_path>("closing_path", Presence::Default, Write::WhenNonEmpty),
                 field<&T::note>("note", Presence::Optional, Write::WhenPresent)};
};

}  // namespace quillbarrow::codec
