/*
 * Builds the architecture summary from a workspace and rule config, then renders it as Markdown.
 * summarize_with_depth fills four lists: layer views (packages matched by one-segment layer
 * paths), rule labels, per-package summaries whose module trees come from build_module_views, and
 * package edges from collect_package_edges. Both the module scan and the package scan go through
 * walk_below, which visits every block under a package but never the package block itself, so a
 * package's own dependencies never count. Each function reads its inputs and returns new values,
 * and the Markdown methods only read the filled view.
 */
#include "core/architecture_view.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <fmt/core.h>

#include "support/text.h"

namespace quillbarrow::core::architecture_view {
namespace {

using SegmentPath = std::vector<std::string>;
// Compared segment by segment in byte order, so a module comes right before
// its sub-modules.
using ModuleTable = std::map<SegmentPath, std::optional<std::uint64_t>>;

// Gives the spelling used as the alias key, e.g. "shared_utils" becomes "shared-utils", so either
// spelling finds the same package.
std::string replace_underscores(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// True only for a path of exactly one segment equal to the package name, byte for byte: ["app",
// "ui"] never matches package app, and "ALPHA" does not match "Alpha".
bool belongs_to(const BuildingBlock& package, const Layer& layer) {
  return std::any_of(layer.workspace_paths.begin(), layer.workspace_paths.end(),
                     [&](const SegmentList& path) { return path.size() == 1 && path.front() == package.name; });
}

// A layer name wins even when a workspace path is also set; an empty path joins to "", not "*",
// which stands only for a selector with neither.
std::string selector_label(const DependencySelector& selector) {
  if (selector.layer) return *selector.layer;
  if (selector.workspace_path) return support::text::join(*selector.workspace_path, "::");
  return "*";
}

// Keeps the first depth segments and returns a shorter path whole, e.g. depth 2 turns
// api::rest::handlers into api::rest and leaves cli alone.
SegmentPath cut(SegmentPath path, std::size_t depth) {
  if (path.size() > depth) path.resize(depth);
  return path;
}

SegmentPath split_module_path(std::string_view module_path) {
  SegmentPath segments;
  for (std::string_view piece : support::text::split(module_path, "::")) segments.emplace_back(piece);
  return segments;
}

// Calls visit(block, path) for every block below `package`, in pre-order,
// with the names from the package's child down to the block. Iterative, so a
// deep module tree cannot exhaust the stack.
template <typename Visit>
void walk_below(const BuildingBlock& package, Visit&& visit) {
  struct Frame {
    const BuildingBlock* block;
    std::size_t next_child;
  };
  std::vector<Frame> stack;
  SegmentPath path;
  // The name is pushed before visit, so the path passed in ends with the block's own name; stack
  // and path grow and shrink together.
  auto enter = [&](const BuildingBlock& block) {
    path.push_back(block.name);
    visit(block, path);
    stack.push_back({&block, 0});
  };
  for (const BuildingBlock& top : package.children) {
    enter(top);
    while (!stack.empty()) {
      // frame is not read after enter, whose push can move the stack's storage.
      Frame& frame = stack.back();
      if (frame.next_child < frame.block->children.size()) {
        enter(frame.block->children[frame.next_child++]);
      } else {
        stack.pop_back();
        path.pop_back();
      }
    }
  }
}

}  // namespace

// Packages are scanned per layer rather than the layer's paths, so a package listed twice in one
// layer still appears once.
std::vector<LayerView> build_layer_views(const std::vector<Layer>& layers, const Workspace& workspace) {
  const std::vector<const BuildingBlock*> packages = workspace.packages();
  std::vector<LayerView> views;
  views.reserve(layers.size());
  for (const Layer& layer : layers) {
    LayerView view{layer.name, layer.description, {}};
    for (const BuildingBlock* package : packages) {
      if (belongs_to(*package, layer)) view.packages.push_back(package->name);
    }
    // Default string comparison orders by bytes, so "Alpha" sorts before "alpha" and "zeta".
    std::stable_sort(view.packages.begin(), view.packages.end());
    views.push_back(std::move(view));
  }
  return views;
}

RuleView rule_view_from(const DependencyRule& rule) {
  return RuleView{selector_label(rule.from), selector_label(rule.to), rule.description};
}

// Walks every block below the package at any depth, recording each path's own count, and gathers
// local module dependencies already cut to depth; modules and edges are then read off the table.
ModuleViews build_module_views(const BuildingBlock& package, std::uint8_t depth,
                               const PackageNameSet& package_names) {
  ModuleTable table;
  // (source, target) already cut to the depth; the source is a prefix of a
  // scanned module and so always in the table, the target maybe not.
  std::vector<std::pair<SegmentPath, SegmentPath>> raw_edges;
  walk_below(package, [&](const BuildingBlock& block, const SegmentPath& path) {
    // A repeated path keeps the count of the block visited last.
    table[path] = block.loc;
    for (const DependencyReference& dependency : block.dependencies) {
      // A reference without a module path names no module, so it cannot make a module edge.
      if (!dependency.module_path) continue;
      // Only dependencies inside this package become module edges; cross-package ones are handled
      // by collect_package_edges.
      if (dependency.classify(package.name, package_names) != DependencyKind::Local) continue;
      // Both ends are cut to the same depth, e.g. at depth 2 api::rest::handlers → api::db::pool
      // is stored as (api::rest, api::db).
      raw_edges.emplace_back(cut(path, depth), cut(split_module_path(*dependency.module_path), depth));
    }
  });

  ModuleViews views;
  // Map order puts each module right before its sub-modules, which the Markdown indentation relies
  // on; deeper entries stay in the table only to check targets.
  for (const auto& [path, loc] : table) {
    if (path.size() <= depth) views.modules.push_back(ModuleView{support::text::join(path, "::"), loc});
  }
  std::set<std::pair<std::string, std::string>> edges;
  for (const auto& [source, target] : raw_edges) {
    // e.g. at depth 1 api::rest → api::db becomes api → api.
    if (source == target) continue;  // inside one visible module
    // A target with no scanned block at its cut length is dropped: api::missing never matches, and
    // at depth 9 api::db::pool::conn stays four segments long with no such block.
    if (table.count(source) == 0 || table.count(target) == 0) continue;
    edges.emplace(support::text::join(source, "::"), support::text::join(target, "::"));
  }
  views.module_edges.reserve(edges.size());
  for (const auto& [from, to] : edges) views.module_edges.push_back(ModuleEdge{from, to});
  return views;
}

// Depth 0 skips the module walk entirely; the layer is the first configured one that matches, so a
// package in two layers reports the earlier.
std::vector<PackageSummary> build_package_summaries(const std::vector<const BuildingBlock*>& packages,
                                                    const PackageNameSet& package_names,
                                                    const std::vector<Layer>& layers, std::uint8_t depth) {
  std::vector<PackageSummary> summaries;
  summaries.reserve(packages.size());
  for (const BuildingBlock* package : packages) {
    PackageSummary summary;
    if (depth > 0) {
      ModuleViews views = build_module_views(*package, depth, package_names);
      summary.modules = std::move(views.modules);
      summary.module_edges = std::move(views.module_edges);
    }
    const auto layer = std::find_if(layers.begin(), layers.end(),
                                    [&](const Layer& candidate) { return belongs_to(*package, candidate); });
    if (layer != layers.end()) summary.layer = layer->name;
    summary.name = package->name;
    summary.loc = package->loc;
    summaries.push_back(std::move(summary));
  }
  // Stable, so packages with equal names keep the workspace's order.
  std::stable_sort(summaries.begin(), summaries.end(),
                   [](const PackageSummary& a, const PackageSummary& b) { return a.name < b.name; });
  return summaries;
}

// Pairs each package with the packages its nested blocks reference, skipping self-references and
// names that match no package after underscores become dashes; the set removes repeats and sorts
// by (from, to).
std::vector<PackageEdge> collect_package_edges(const Workspace& workspace) {
  const std::vector<const BuildingBlock*> packages = workspace.packages();
  std::unordered_map<std::string, std::string> aliases;
  // If two package names coincide after the replacement, the later package in workspace order owns
  // the key.
  for (const BuildingBlock* package : packages) aliases[replace_underscores(package->name)] = package->name;
  const PackageNameSet names = workspace.package_names();

  std::set<std::pair<std::string, std::string>> edges;
  for (const BuildingBlock* package : packages) {
    walk_below(*package, [&](const BuildingBlock& block, const SegmentPath&) {
      for (const DependencyReference& dependency : block.dependencies) {
        if (dependency.classify(package->name, names) != DependencyKind::CrossPackage) continue;
        const auto found = aliases.find(replace_underscores(dependency.package));
        // e.g. web::a referencing shared_utils finds shared-utils and adds (web, shared-utils).
        if (found != aliases.end() && found->second != package->name) edges.emplace(package->name, found->second);
      }
    });
  }
  std::vector<PackageEdge> out;
  out.reserve(edges.size());
  for (const auto& [from, to] : edges) out.push_back(PackageEdge{from, to});
  return out;
}

// Only the module trees depend on depth; layer views, rules and package edges do not.
ArchitectureView ArchitectureView::summarize_with_depth(const Workspace& workspace, const RuleConfig& config,
                                                        std::uint8_t depth) {
  ArchitectureView view;
  view.layers = build_layer_views(config.layers, workspace);
  view.rules.reserve(config.rules.size());
  for (const DependencyRule& rule : config.rules) view.rules.push_back(rule_view_from(rule));
  const PackageNameSet names = workspace.package_names();
  view.packages = build_package_summaries(workspace.packages(), names, config.layers, depth);
  view.package_edges = collect_package_edges(workspace);
  return view;
}

// The heading is always present, so an empty view yields just "# Architecture\n".
std::string ArchitectureView::to_markdown() const {
  return "# Architecture\n" + config_sections_markdown() + package_sections_markdown();
}

std::string ArchitectureView::config_sections_markdown() const {
  std::string out;
  if (!layers.empty()) {
    out += "\n## Layers\n";
    for (const LayerView& layer : layers) {
      out += layer.description ? fmt::format("- **{}** — {}\n", layer.name, *layer.description)
                               : fmt::format("- **{}**\n", layer.name);
      // All of a layer's packages go on one comma-separated line, left out when the layer has
      // none.
      if (!layer.packages.empty()) out += fmt::format("  - {}\n", support::text::join(layer.packages, ", "));
    }
  }
  if (!rules.empty()) {
    out += "\n## Allowed dependencies\n";
    for (const RuleView& rule : rules) {
      out += rule.description ? fmt::format("- {} → {} — {}\n", rule.from, rule.to, *rule.description)
                              : fmt::format("- {} → {}\n", rule.from, rule.to);
    }
  }
  return out;
}

std::string ArchitectureView::package_sections_markdown() const {
  std::string out;
  if (!packages.empty()) {
    out += "\n## Packages\n";
    for (const PackageSummary& package : packages) {
      std::string line = "- " + package.name;
      // Layer and count share one pair of parentheses in that order; either alone gets its own,
      // neither gets none.
      if (package.layer && package.loc) {
        line += fmt::format(" ({}, {} LOC)", *package.layer, *package.loc);
      } else if (package.layer) {
        line += fmt::format(" ({})", *package.layer);
      } else if (package.loc) {
        line += fmt::format(" ({} LOC)", *package.loc);
      }
      out += line + "\n";
      for (const ModuleView& module : package.modules) {
        // Indent is two spaces per segment and only the last segment is shown, e.g. api::rest
        // prints as four spaces and "- rest"; parents come first because modules are in map order.
        const std::vector<std::string_view> segments = support::text::split(module.name, "::");
        const std::string indent(2 * segments.size(), ' ');
        out += module.loc ? fmt::format("{}- {} ({} LOC)\n", indent, segments.back(), *module.loc)
                          : fmt::format("{}- {}\n", indent, segments.back());
      }
    }
  }
  if (!package_edges.empty()) {
    out += "\n## Package dependencies\n";
    for (const PackageEdge& edge : package_edges) out += fmt::format("- {} → {}\n", edge.from, edge.to);
  }
  // The section appears only when some package has module edges, and each line is prefixed with
  // its package name.
  const bool any_module_edge = std::any_of(packages.begin(), packages.end(),
                                           [](const PackageSummary& p) { return !p.module_edges.empty(); });
  if (any_module_edge) {
    out += "\n## Module dependencies\n";
    for (const PackageSummary& package : packages) {
      for (const ModuleEdge& edge : package.module_edges) {
        out += fmt::format("- {}: {} → {}\n", package.name, edge.from, edge.to);
      }
    }
  }
  return out;
}

}  // namespace quillbarrow::core::architecture_view
