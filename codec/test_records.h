/*
 * Declares plain aggregates, each with a defaulted operator== so round-trip tests can compare
 * whole records. Each one also gets a RecordDesc specialization, which the codec uses both to
 * write it and to read it back. A descriptor gives the record's name and a tuple that lists every
 * serialized member with its wire key, its presence and its write rule. Members are written in
 * that tuple order, and a record nested in another goes through its own descriptor. Wire keys come
 * from the strings here, not from the member names, so some are camelCase and others snake_case.
 */
#pragma once
// Test-only records shaped like the configuration file's records, so codec
// tests can check the exact messages those records will give without
// depending on the layers above the codec.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "codec/record.h"

namespace quillbarrow::codec::testing {

using Segments = std::vector<std::string>;

struct DependencySelector {
  // Both members are Optional and written only when present, so a selector with neither set writes
  // as an empty object.
  std::optional<std::string> layer;
  // A present but empty path is still written, as [], so on read back it stays distinct from an
  // absent one.
  std::optional<Segments> workspace_path;
  friend bool operator==(const DependencySelector&, const DependencySelector&) = default;
};

struct DependencyRule {
  DependencySelector from;
  DependencySelector to;
  std::optional<std::string> description;
  friend bool operator==(const DependencyRule&, const DependencyRule&) = default;
};

struct Layer {
  std::string name;
  std::optional<std::string> description;
  // Each entry is one path of segments. The list is left out when it has no entries, while an
  // empty path inside it is still written as [].
  std::vector<Segments> workspace_paths;
  friend bool operator==(const Layer&, const Layer&) = default;
};

// x and y are always written, even at zero; width and height only when set, so a width that is
// present and zero is still written.
struct NodeLayout {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::optional<std::int32_t> width;
  std::optional<std::int32_t> height;
  friend bool operator==(const NodeLayout&, const NodeLayout&) = default;
};

struct EditorLayout {
  // std::map keeps node names sorted, so they are written in byte order; with no entries the
  // member is left out and the layout writes as {}.
  std::map<std::string, NodeLayout> nodes;
  friend bool operator==(const EditorLayout&, const EditorLayout&) = default;
};

// All four flags are Required and Always, so each is written even when false.
struct DependencyGraphConfig {
  bool cross_packages = false;
  bool local = false;
  bool deduplicate_edges = false;
  bool enable_edge_propagation = false;
  friend bool operator==(const DependencyGraphConfig&, const DependencyGraphConfig&) = default;
};

struct ViewConfig {
  // Unsigned 32-bit; the round trip writes its maximum, 4294967295.
  std::uint32_t depth = 0;
  std::vector<std::string> selected_packages;
  // Absent writes nothing; present and empty writes [].
  std::optional<std::vector<Segments>> deselected_nodes;
  std::optional<std::uint32_t> min_loc;
  std::optional<std::uint32_t> max_loc;
  // Unlike a bool under WhenNonEmpty, this one is written even when false.
  bool show_only_circular_deps = false;
  DependencyGraphConfig dependency_config;
  std::optional<std::vector<Segments>> expanded_nodes;
  friend bool operator==(const ViewConfig&, const ViewConfig&) = default;
};

struct SavedView {
  std::string name;
  ViewConfig config;
  friend bool operator==(const SavedView&, const SavedView&) = default;
};

// Carries ConfigFile's layers, rules, layout and views under the same keys and rules, so a
// workspace with nothing set writes as {}.
struct WorkspaceConfig {
  std::vector<Layer> layers;
  std::vector<DependencyRule> rules;
  std::optional<EditorLayout> layout;
  std::vector<SavedView> views;
  friend bool operator==(const WorkspaceConfig&, const WorkspaceConfig&) = default;
};

struct ConfigFile {
  std::vector<Layer> layers;
  std::vector<DependencyRule> rules;
  std::optional<EditorLayout> layout;
  std::vector<std::string> ignore_paths;
  std::vector<SavedView> views;
  // An entry is written even when its WorkspaceConfig writes no members, giving "go": {}.
  std::map<std::string, WorkspaceConfig> workspaces;
  friend bool operator==(const ConfigFile&, const ConfigFile&) = default;
};

// Every member is Required and Always, so an empty file or statement is still written.
struct SourceLocation {
  std::string file;
  // A full 64-bit line; the round trip writes its maximum.
  std::uint64_t line = 0;
  std::string statement;
  friend bool operator==(const SourceLocation&, const SourceLocation&) = default;
};

struct PnpmWorkspace {
  std::vector<std::string> packages;
  friend bool operator==(const PnpmWorkspace&, const PnpmWorkspace&) = default;
};

}  // namespace quillbarrow::codec::testing

namespace quillbarrow::codec {

// Expands to field<&testing::T::member>(key, Presence::presence, Write::write), so each entry
// names its member, key and two rules without the namespace and enum prefixes. It is undefined
// after the last descriptor so that it does not reach files that include this header.
#define QB_FIELD(T, member, key, presence, write) \
  field<&testing::T::member>(key, Presence::presence, Write::write)

template <>
struct RecordDesc<testing::DependencySelector> {
  static constexpr std::string_view name = "DependencySelector";
  static constexpr auto fields =
      std::tuple{QB_FIELD(DependencySelector, layer, "layer", Optional, WhenPresent),
                 QB_FIELD(DependencySelector, workspace_path, "workspace_path", Optional, WhenPresent)};
};

template <>
struct RecordDesc<testing::DependencyRule> {
  static constexpr std::string_view name = "DependencyRule";
  // This order fixes the output order: from, then to, then description.
  static constexpr auto fields = std::tuple{QB_FIELD(DependencyRule, from, "from", Required, Always),
                                            QB_FIELD(DependencyRule, to, "to", Required, Always),
                                            QB_FIELD(DependencyRule, description, "description", Optional, WhenPresent)};
};

template <>
struct RecordDesc<testing::Layer> {
  static constexpr std::string_view name = "Layer";
  static constexpr auto fields =
      std::tuple{QB_FIELD(Layer, name, "name", Required, Always),
                 QB_FIELD(Layer, description, "description", Optional, WhenPresent),
                 QB_FIELD(Layer, workspace_paths, "workspace_paths", Default, WhenNonEmpty)};
};

template <>
struct RecordDesc<testing::NodeLayout> {
  static constexpr std::string_view name = "NodeLayout";
  static constexpr auto fields = std::tuple{QB_FIELD(NodeLayout, x, "x", Required, Always),
                                            QB_FIELD(NodeLayout, y, "y", Required, Always),
                                            QB_FIELD(NodeLayout, width, "width", Optional, WhenPresent),
                                            QB_FIELD(NodeLayout, height, "height", Optional, WhenPresent)};
};

template <>
struct RecordDesc<testing::EditorLayout> {
  static constexpr std::string_view name = "EditorLayout";
  static constexpr auto fields = std::tuple{QB_FIELD(EditorLayout, nodes, "nodes", Default, WhenNonEmpty)};
};

template <>
struct RecordDesc<testing::DependencyGraphConfig> {
  static constexpr std::string_view name = "DependencyGraphConfig";
  // The wire keys are camelCase while the members are snake_case.
  static constexpr auto fields =
      std::tuple{QB_FIELD(DependencyGraphConfig, cross_packages, "crossPackages", Required, Always),
                 QB_FIELD(DependencyGraphConfig, local, "local", Required, Always),
                 QB_FIELD(DependencyGraphConfig, deduplicate_edges, "deduplicateEdges", Required, Always),
                 QB_FIELD(DependencyGraphConfig, enable_edge_propagation, "enableEdgePropagation", Required, Always)};
};

template <>
struct RecordDesc<testing::ViewConfig> {
  static constexpr std::string_view name = "ViewConfig";
  // Members are written in this order, not sorted: dependencyConfig follows showOnlyCircularDeps.
  // Only the generic value sorts keys.
  static constexpr auto fields = std::tuple{
      QB_FIELD(ViewConfig, depth, "depth", Required, Always),
      QB_FIELD(ViewConfig, selected_packages, "selectedPackages", Default, WhenNonEmpty),
      QB_FIELD(ViewConfig, deselected_nodes, "deselectedNodes", Optional, WhenPresent),
      QB_FIELD(ViewConfig, min_loc, "minLoc", Optional, WhenPresent),
      QB_FIELD(ViewConfig, max_loc, "maxLoc", Optional, WhenPresent),
      QB_FIELD(ViewConfig, show_only_circular_deps, "showOnlyCircularDeps", Default, Always),
      QB_FIELD(ViewConfig, dependency_config, "dependencyConfig", Required, Always),
      QB_FIELD(ViewConfig, expanded_nodes, "expandedNodes", Optional, WhenPresent)};
};

template <>
struct RecordDesc<testing::SavedView> {
  static constexpr std::string_view name = "SavedView";
  static constexpr auto fields = std::tuple{QB_FIELD(SavedView, name, "name", Required, Always),
                                            QB_FIELD(SavedView, config, "config", Required, Always)};
};

template <>
struct RecordDesc<testing::WorkspaceConfig> {
  static constexpr std::string_view name = "WorkspaceConfig";
  static constexpr auto fields = std::tuple{QB_FIELD(WorkspaceConfig, layers, "layers", Default, WhenNonEmpty),
                                            QB_FIELD(WorkspaceConfig, rules, "rules", Default, WhenNonEmpty),
                                            QB_FIELD(WorkspaceConfig, layout, "layout", Optional, WhenPresent),
                                            QB_FIELD(WorkspaceConfig, views, "views", Default, WhenNonEmpty)};
};

template <>
struct RecordDesc<testing::ConfigFile> {
  static constexpr std::string_view name = "ConfigFile";
  // ignore_paths sits between layout and views, and it is written at that place.
  static constexpr auto fields = std::tuple{QB_FIELD(ConfigFile, layers, "layers", Default, WhenNonEmpty),
                                            QB_FIELD(ConfigFile, rules, "rules", Default, WhenNonEmpty),
                                            QB_FIELD(ConfigFile, layout, "layout", Optional, WhenPresent),
                                            QB_FIELD(ConfigFile, ignore_paths, "ignore_paths", Default, WhenNonEmpty),
                                            QB_FIELD(ConfigFile, views, "views", Default, WhenNonEmpty),
                                            QB_FIELD(ConfigFile, workspaces, "workspaces", Default, WhenNonEmpty)};
};

template <>
struct RecordDesc<testing::SourceLocation> {
  static constexpr std::string_view name = "SourceLocation";
  static constexpr auto fields = std::tuple{QB_FIELD(SourceLocation, file, "file", Required, Always),
                                            QB_FIELD(SourceLocation, line, "line", Required, Always),
                                            QB_FIELD(SourceLocation, statement, "statement", Required, Always)};
};

template <>
struct RecordDesc<testing::PnpmWorkspace> {
  static constexpr std::string_view name = "PnpmWorkspace";
  static constexpr auto fields = std::tuple{QB_FIELD(PnpmWorkspace, packages, "packages", Default, WhenNonEmpty)};
};

#undef QB_FIELD

}  // namespace quillbarrow::codec
