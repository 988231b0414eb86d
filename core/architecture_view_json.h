/*
 * Registers a RecordDesc for each architecture view type, giving every field's JSON key, Presence
 * and Write mode so the record codec can write the view. Keys come out in tuple order, as the test
 * output shows.
 */
#pragma once
// The architecture summary as JSON, through the record codec:
//
//   codec::write_json_pretty(view);
//
// Every list of the view is always written ("[]" when empty); a package
// leaves out an absent layer or line count and an empty module list or edge
// list; a layer, rule or module leaves out what is absent. Never read back.

#include <string_view>
#include <tuple>

#include "codec/record.h"
#include "core/architecture_view.h"

namespace quillbarrow::codec {

template <>
struct RecordDesc<core::architecture_view::LayerView> {
  using T = core::architecture_view::LayerView;
  static constexpr std::string_view name = "LayerView";
  // packages is written even when empty, so a layer with no packages shows "packages": [].
  static constexpr auto fields =
      std::tuple{field<&T::name>("name", Presence::Required, Write::Always),
                 field<&T::description>("description", Presence::Optional, Write::WhenPresent),
                 field<&T::packages>("packages", Presence::Default, Write::Always)};
};

template <>
struct RecordDesc<core::architecture_view::RuleView> {
  using T = core::architecture_view::RuleView;
  static constexpr std::string_view name = "RuleView";
  // from and to always appear; description only when set.
  static constexpr auto fields =
      std::tuple{field<&T::from>("from", Presence::Required, Write::Always),
                 field<&T::to>("to", Presence::Required, Write::Always),
                 field<&T::description>("description", Presence::Optional, Write::WhenPresent)};
};

template <>
struct RecordDesc<core::architecture_view::ModuleView> {
  using T = core::architecture_view::ModuleView;
  static constexpr std::string_view name = "ModuleView";
  // loc is left out only when absent; a present zero is still written.
  static constexpr auto fields = std::tuple{field<&T::name>("name", Presence::Required, Write::Always),
                                            field<&T::loc>("loc", Presence::Optional, Write::WhenPresent)};
};

// Both ends always written; they are module paths below one package.
template <>
struct RecordDesc<core::architecture_view::ModuleEdge> {
  using T = core::architecture_view::ModuleEdge;
  static constexpr std::string_view name = "ModuleEdge";
  static constexpr auto fields = std::tuple{field<&T::from>("from", Presence::Required, Write::Always),
                                            field<&T::to>("to", Presence::Required, Write::Always)};
};

// Both ends always written; they are package names.
template <>
struct RecordDesc<core::architecture_view::PackageEdge> {
  using T = core::architecture_view::PackageEdge;
  static constexpr std::string_view name = "PackageEdge";
  static constexpr auto fields = std::tuple{field<&T::from>("from", Presence::Required, Write::Always),
                                            field<&T::to>("to", Presence::Required, Write::Always)};
};

template <>
struct RecordDesc<core::architecture_view::PackageSummary> {
  using T = core::architecture_view::PackageSummary;
  static constexpr std::string_view name = "PackageSummary";
  // modules and module_edges are written only when non-empty, so at depth 0 a package carries just
  // name, layer and loc, and one with none of these is only its name.
  static constexpr auto fields =
      std::tuple{field<&T::name>("name", Presence::Required, Write::Always),
                 field<&T::layer>("layer", Presence::Optional, Write::WhenPresent),
                 field<&T::loc>("loc", Presence::Optional, Write::WhenPresent),
                 field<&T::modules>("modules", Presence::Default, Write::WhenNonEmpty),
                 field<&T::module_edges>("module_edges", Presence::Default, Write::WhenNonEmpty)};
};

template <>
struct RecordDesc<core::architecture_view::ArchitectureView> {
  using T = core::architecture_view::ArchitectureView;
  static constexpr std::string_view name = "ArchitectureView";
  // All four lists are always written, so an empty view is four empty arrays.
  static constexpr auto fields =
      std::tuple{field<&T::layers>("layers", Presence::Default, Write::Always),
                 field<&T::rules>("rules", Presence::Default, Write::Always),
                 field<&T::packages>("packages", Presence::Default, Write::Always),
                 field<&T::package_edges>("package_edges", Presence::Default, Write::Always)};
};

}  // namespace quillbarrow::codec
