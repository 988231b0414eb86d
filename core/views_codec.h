#pragma once
// Text forms of the saved-view records: descriptors for the record codec. The
// keys are camel case, unlike the rest of the configuration file.

#include <string_view>
#include <tuple>

#include "codec/record.h"
#include "core/views.h"

namespace quillbarrow::codec {

template <>
struct RecordDesc<core::DependencyGraphConfig> {
  using T = core::DependencyGraphConfig;
  static constexpr std::string_view name = "DependencyGraphConfig";
  // Written every time, false included: a view is read whole or not at all.
  static constexpr auto fields = std::tuple{
      field<&T::cross_packages>("crossPackages", Presence::Required, Write::Always),
      field<&T::local>("local", Presence::Required, Write::Always),
      field<&T::deduplicate_edges>("deduplicateEdges", Presence::Required, Write::Always),
      field<&T::enable_edge_propagation>("enableEdgePropagation", Presence::Required, Write::Always)};
};

template <>
struct RecordDesc<core::ViewConfig> {
  using T = core::ViewConfig;
  static constexpr std::string_view name = "ViewConfig";
  static constexpr auto fields = std::tuple{
      field<&T::depth>("depth", Presence::Required, Write::Always),
      field<&T::selected_packages>("selectedPackages", Presence::Default, Write::WhenNonEmpty),
      field<&T::deselected_nodes>("deselectedNodes", Presence::Optional, Write::WhenPresent),
      field<&T::min_loc>("minLoc", Presence::Optional, Write::WhenPresent),
      field<&T::max_loc>("maxLoc", Presence::Optional, Write::WhenPresent),
      field<&T::show_only_circular_deps>("showOnlyCircularDeps", Presence::Default, Write::Always),
      field<&T::dependency_config>("dependencyConfig", Presence::Required, Write::Always),
      field<&T::expanded_nodes>("expandedNodes", Presence::Optional, Write::WhenPresent)};
};

template <>
struct RecordDesc<core::SavedView> {
  using T = core::SavedView;
  static constexpr std::string_view name = "SavedView";
  static constexpr auto fields = std::tuple{field<&T::name>("name", Presence::Required, Write::Always),
                                            field<&T::config>("config", Presence::Required, Write::Always)};
};

}  // namespace quillbarrow::codec
