#pragma once
// The architecture summary: configured layers and allow-rules, every package
// with its layer, line count and (to a chosen depth) its module tree, the
// dependencies between packages and between the modules of one package. It
// is short enough to hand to a coding agent as context. Plain functions over
// the model: nothing here reads files, logs or fails.
//
//   ArchitectureView view = ArchitectureView::summarize_with_depth(ws, rules, 2);
//   std::string text = view.to_markdown();
//
// The JSON form is in core/architecture_view_json.h.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/rules.h"
#include "core/workspace.h"

namespace quillbarrow::core::architecture_view {

struct LayerView {
  std::string name;
  std::optional<std::string> description;
  // Packages named by a one-segment workspace path of the layer, byte order.
  std::vector<std::string> packages;

  friend bool operator==(const LayerView&, const LayerView&) = default;
};

struct RuleView {
  std::string from;  // selector label: layer, else "::"-joined path, else "*"
  std::string to;
  std::optional<std::string> description;

  friend bool operator==(const RuleView&, const RuleView&) = default;
};

struct ModuleView {
  std::string name;  // path below the package, "::"-joined
  std::optional<std::uint64_t> loc;

  friend bool operator==(const ModuleView&, const ModuleView&) = default;
};

// Between modules of one package, at the summary's depth.
struct ModuleEdge {
  std::string from;
  std::string to;

  friend bool operator==(const ModuleEdge&, const ModuleEdge&) = default;
};

// `from` depends on `to`; both are package names.
struct PackageEdge {
  std::string from;
  std::string to;

  friend bool operator==(const PackageEdge&, const PackageEdge&) = default;
};

struct PackageSummary {
  std::string name;
  std::optional<std::string> layer;  // the first configured layer it belongs to
  std::optional<std::uint64_t> loc;  // the package block's own count, never summed
  std::vector<ModuleView> modules;   // empty at depth 0
  std::vector<ModuleEdge> module_edges;

  friend bool operator==(const PackageSummary&, const PackageSummary&) = default;
};

struct ArchitectureView {
  std::vector<LayerView> layers;
  std::vector<RuleView> rules;
  std::vector<PackageSummary> packages;  // by name, byte order
  std::vector<PackageEdge> package_edges;

  friend bool operator==(const ArchitectureView&, const ArchitectureView&) = default;

  // Depth 0 is packages only, n the module tree down to n segments below each
  // package; no cap is applied here.
  static ArchitectureView summarize_with_depth(const Workspace& workspace, const RuleConfig& config,
                                               std::uint8_t depth);

  // "# Architecture\n", then the two kinds of sections below.
  std::string to_markdown() const;
  // "## Layers" and "## Allowed dependencies", each only when it has entries.
  std::string config_sections_markdown() const;
  // "## Packages", "## Package dependencies" and "## Module dependencies",
  // each only when it has entries.
  std::string package_sections_markdown() const;
};

// One view per configured layer, in configuration order.
std::vector<LayerView> build_layer_views(const std::vector<Layer>& layers, const Workspace& workspace);

RuleView rule_view_from(const DependencyRule& rule);

// One summary per package, sorted by name (stable).
std::vector<PackageSummary> build_package_summaries(const std::vector<const BuildingBlock*>& packages,
                                                    const PackageNameSet& package_names,
                                                    const std::vector<Layer>& layers, std::uint8_t depth);

// The package's module tree cut at `depth` segments, and the dependencies
// between its visible modules (deeper ones counted at their ancestor).
struct ModuleViews {
  std::vector<ModuleView> modules;
  std::vector<ModuleEdge> module_edges;
};
ModuleViews build_module_views(const BuildingBlock& package, std::uint8_t depth,
                               const PackageNameSet& package_names);

// Every (from, to) pair of packages once, ascending, from the dependencies of
// the blocks below each package; a dependency on `shared_utils` reaches a
// package named `shared-utils`. A package block's own (manifest)
// dependencies never count.
std::vector<PackageEdge> collect_package_edges(const Workspace& workspace);

}  // namespace quillbarrow::core::architecture_view
