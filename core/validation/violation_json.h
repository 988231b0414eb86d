#pragma once
// Text forms of the violation records, as descriptors for the record codec:
//
//   codec::write_json_pretty(violation);
//   codec::read_json<violation::RuleViolation>(text);
//
// Every field of a location is written only when present (an empty module
// text is present), so a location with nothing set is "{}"; null reads as
// absent. A violation leaves out a missing source location.

#include <string_view>
#include <tuple>

#include "codec/record.h"
#include "core/validation/violation.h"
#include "core/workspace_json.h"

namespace quillbarrow::codec {

template <>
struct RecordDesc<core::validation::violation::ViolationLocation> {
  using T = core::validation::violation::ViolationLocation;
  static constexpr std::string_view name = "ViolationLocation";
  static constexpr auto fields =
      std::tuple{field<&T::package>("package", Presence::Optional, Write::WhenPresent),
                 field<&T::module>("module", Presence::Optional, Write::WhenPresent),
                 field<&T::file_path>("file_path", Presence::Optional, Write::WhenPresent),
                 field<&T::line>("line", Presence::Optional, Write::WhenPresent),
                 field<&T::item>("item", Presence::Optional, Write::WhenPresent)};
};

template <>
struct RecordDesc<core::validation::violation::RuleViolation> {
  using T = core::validation::violation::RuleViolation;
  static constexpr std::string_view name = "RuleViolation";
  static constexpr auto fields =
      std::tuple{field<&T::from>("from", Presence::Required, Write::Always),
                 field<&T::to>("to", Presence::Required, Write::Always),
                 field<&T::location>("location", Presence::Optional, Write::WhenPresent)};
};

}  // namespace quillbarrow::codec
