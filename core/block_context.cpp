#include "core/block_context.h"

#include <fmt/core.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <unordered_set>
#include <utility>

#include "support/text.h"

namespace quillbarrow::core::block_context {

namespace {

namespace circles = validation::circles;
namespace text = support::text;
using circles::DependencyEdgeList;
using circles::path_starts_with;
using circles::PathPrefixIndex;

// The searches ask "which edges leave (or enter) this path or a block below
// it" once per path they reach; scanning the whole list each time made the
// context of a package in a large workspace quadratic.
PathPrefixIndex index_of(const DependencyEdgeList& edges, bool by_source) {
  std::vector<std::string_view> ends;
  ends.reserve(edges.size());
  for (const auto& [source, target] : edges) ends.emplace_back(by_source ? source : target);
  return PathPrefixIndex(ends);
}

std::vector<std::string> dependents_of(const DependencyEdgeList& edges, const PathPrefixIndex& by_target,
                                       std::string_view node) {
  if (edges.empty()) return {};
  std::unordered_set<std::string_view> reached;
  std::deque<std::string_view> queue{node};
  while (!queue.empty()) {
    const std::string_view current = queue.front();
    queue.pop_front();
    for (std::size_t position : by_target.positions_below(current)) {
      const std::string_view source = edges[position].first;
      if (reached.insert(source).second) queue.push_back(source);
    }
  }
  std::vector<std::string> out;
  for (std::string_view path : reached) {
    if (!path_starts_with(path, node)) out.emplace_back(path);
  }
  std::sort(out.begin(), out.end(), text::byte_less);
  return out;
}

bool reaches_back(const DependencyEdgeList& edges, const PathPrefixIndex& by_source, std::string_view node) {
  if (edges.empty()) return false;
  std::unordered_set<std::string_view> reached;
  std::deque<std::string_view> queue;
  for (std::size_t position : by_source.positions_below(node)) {
    const std::string_view target = edges[position].second;
    if (!path_starts_with(target, node) && reached.insert(target).second) queue.push_back(target);
  }
  while (!queue.empty()) {
    const std::string_view current = queue.front();
    queue.pop_front();
    // Reaching a block that contains the node counts too: the node is part
    // of what that block is, so the loop runs through it.
    if (path_starts_with(current, node) || path_starts_with(node, current)) return true;
    for (std::size_t position : by_source.positions_below(current)) {
      const std::string_view target = edges[position].second;
      if (reached.insert(target).second) queue.push_back(target);
    }
  }
  return false;
}

void push_allowed_edges(std::string& out, std::string_view title, const std::vector<AllowedEdge>& edges) {
  if (edges.empty()) {
    fmt::format_to(std::back_inserter(out), "- {}: nothing\n", title);
    return;
  }
  fmt::format_to(std::back_inserter(out), "- {}:\n", title);
  for (const AllowedEdge& edge : edges) {
    fmt::format_to(std::back_inserter(out), "  - {} ({})\n", edge.node, edge.reason);
  }
}

}  // namespace

BlockContext block_context(const Workspace& workspace, const RuleConfig& config, std::string_view node) {
  BlockContext context;
  context.node = std::string(node);

  const std::vector<std::string_view> pieces = text::split(node, "::");
  validation::validator::Placement placement =
      validation::validator::resolve_placement(config, SegmentList(pieces.begin(), pieces.end()));
  context.layer = std::move(placement.layer);
  context.allowed_dependencies = std::move(placement.allowed_dependencies);
  context.allowed_dependents = std::move(placement.allowed_dependents);

  const DependencyEdgeList edges = circles::build_dependency_edges(workspace);
  const PathPrefixIndex by_source = index_of(edges, true);
  const PathPrefixIndex by_target = index_of(edges, false);

  ReferenceCounts outgoing;
  for (std::size_t position : by_source.positions_below(node)) {
    const std::string& target = edges[position].second;
    if (!path_starts_with(target, node)) ++outgoing[target];
  }
  ReferenceCounts incoming;
  for (std::size_t position : by_target.positions_below(node)) {
    const std::string& source = edges[position].first;
    if (!path_starts_with(source, node)) ++incoming[source];
  }
  context.outgoing = sort_summaries(outgoing);
  context.incoming = sort_summaries(incoming);
  context.transitive_dependents = dependents_of(edges, by_target, node);
  context.in_cycle = reaches_back(edges, by_source, node);
  return context;
}

std::vector<EdgeSummary> sort_summaries(const ReferenceCounts& counts) {
  std::vector<EdgeSummary> out;
  out.reserve(counts.size());
  for (const auto& [counterpart, count] : counts) out.push_back({counterpart, count});
  std::sort(out.begin(), out.end(), [](const EdgeSummary& a, const EdgeSummary& b) {
    if (a.reference_count != b.reference_count) return a.reference_count > b.reference_count;
    return text::byte_less(a.counterpart, b.counterpart);
  });
  return out;
}

std::vector<std::string> transitive_dependents(const DependencyEdgeList& edges, std::string_view node) {
  return dependents_of(edges, index_of(edges, false), node);
}

bool in_cycle(const DependencyEdgeList& edges, std::string_view node) {
  return reaches_back(edges, index_of(edges, true), node);
}

void push_edge_summaries(std::string& out, std::string_view title, const std::vector<EdgeSummary>& list) {
  fmt::format_to(std::back_inserter(out), "\n## {} ({})\n", title, list.size());
  if (list.empty()) return;
  out += '\n';
  for (const EdgeSummary& summary : list) {
    fmt::format_to(std::back_inserter(out), "- {} ({} reference{})\n", summary.counterpart,
                   summary.reference_count, summary.reference_count == 1 ? "" : "s");
  }
}

std::string BlockContext::to_markdown() const {
  std::string out;
  fmt::format_to(std::back_inserter(out), "# Block context: {}\n\n", node);
  if (layer) {
    fmt::format_to(std::back_inserter(out), "- Layer: {}\n", *layer);
  } else {
    out += "- Layer: none (not in any declared layer)\n";
  }
  push_allowed_edges(out, "May depend on", allowed_dependencies);
  push_allowed_edges(out, "May be depended on by", allowed_dependents);
  fmt::format_to(std::back_inserter(out), "- Cycle: {}\n",
                 in_cycle ? "participates in a circular dependency" : "no cycle involvement");
  push_edge_summaries(out, "Outgoing", outgoing);
  push_edge_summaries(out, "Incoming", incoming);
  fmt::format_to(std::back_inserter(out), "\n## Blast radius ({} transitive dependents)\n",
                 transitive_dependents.size());
  if (transitive_dependents.empty()) {
    out += "\nNothing depends on this block.\n";
    return out;
  }
  out += '\n';
  for (const std::string& path : transitive_dependents) fmt::format_to(std::back_inserter(out), "- {}\n", path);
  return out;
}

}  // namespace quillbarrow::core::block_context
