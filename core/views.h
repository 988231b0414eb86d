#pragma once
// Saved diagram views of the configuration file. Nothing in the system gives
// these settings a meaning: they are read, kept and written back unchanged,
// and travel with the configuration in an upload. Their keys are camel case
// (see core/views_codec.h).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillbarrow::core {

// One diagram node, named by its path segments.
using NodePath = std::vector<std::string>;

// The four switches of a dependency-graph view; all required, none defaulted.
struct DependencyGraphConfig {
  bool cross_packages = false;
  bool local = false;
  bool deduplicate_edges = false;
  bool enable_edge_propagation = false;

  friend bool operator==(const DependencyGraphConfig&, const DependencyGraphConfig&) = default;
};

struct ViewConfig {
  std::uint32_t depth = 0;
  // No absent state: a missing key and an empty list are the same.
  std::vector<std::string> selected_packages;
  // Absent and empty differ for these two lists, and both survive a round trip.
  std::optional<std::vector<NodePath>> deselected_nodes;
  std::optional<std::uint32_t> min_loc;
  std::optional<std::uint32_t> max_loc;
  bool show_only_circular_deps = false;
  DependencyGraphConfig dependency_config;
  std::optional<std::vector<NodePath>> expanded_nodes;

  friend bool operator==(const ViewConfig&, const ViewConfig&) = default;
};

struct SavedView {
  std::string name;
  ViewConfig config;

  friend bool operator==(const SavedView&, const SavedView&) = default;
};

}  // namespace quillbarrow::core
