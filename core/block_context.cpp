#include "core/block_context.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <iterator>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/validation/circles.h"
#include "core/validation/reference_kinds.h"
#include "support/text.h"

namespace quillbarrow::core::block_context {

namespace {

namespace text = support::text;
using validation::ReferenceKinds;

// A path's key: its segments, "-" read as "_", each ended by kSeparator
// except the last. kSeparator and kEscape inside a segment are escaped, so
// path P lies inside path Q (Q's segments begin P's) exactly when P's key is
// Q's key or begins with Q's key and kSeparator. In key order those paths
// form one run, from Q's key up to (not including) Q's key and kEscape.
constexpr char kSeparator = '\x00';
constexpr char kEscape = '\x01';

std::string prefix_key(std::string_view path) {
  std::string key;
  key.reserve(path.size());
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find("::", start);
    for (char c : path.substr(start, end == std::string_view::npos ? end : end - start)) {
      if (c == kSeparator || c == kEscape) {
        key += kEscape;
        key += static_cast<char>(c + 1);
      } else {
        key += c;
      }
    }
    if (end == std::string_view::npos) return key;
    key += kSeparator;
    start = end + 2;
  }
}

struct Run {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  bool holds(std::uint32_t rank) const { return rank >= begin && rank < end; }
};

// A list per path, all in one array: the entries of path i are
// [first[i], first[i + 1]).
struct Lists {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> entries;

  std::span<const std::uint32_t> of(std::uint32_t id) const {
    return std::span<const std::uint32_t>(entries).subspan(first[id], first[id + 1] - first[id]);
  }
};

// The dependency edges of the workspace (the pairs of
// circles::build_dependency_edges) over their distinct path texts, with the
// paths in key order so that "every path inside P" is one binary search. The
// searches below ask that once per path they reach; scanning the whole edge
// list each time made the context of a block in a large workspace quadratic.
class EdgeIndex {
 public:
  explicit EdgeIndex(const Workspace& workspace) {
    const PackageNameSet package_names = workspace.package_names();
    for (const BuildingBlock* package : workspace.packages()) {
      package_spelling_.try_emplace(package->name, package->name);
      spelt_like_.try_emplace(normalize_package_name(package->name), package->name);
    }
    for (const BuildingBlock* package : workspace.packages()) {
      ReferenceKinds kinds(*package, package_names);
      last_package_ = std::nullopt;
      collect(*package, kinds);
      for (const std::string& node : validation::circles::own_code_nodes(*package)) {
        own_code_keys_.insert(prefix_key(node));
      }
    }
    const auto count = static_cast<std::uint32_t>(ends_.size());
    keys_.reserve(count);
    for (std::uint32_t id = 0; id < count; ++id) keys_.push_back(prefix_key(text(id)));
    by_key_.resize(count);
    for (std::uint32_t id = 0; id < count; ++id) by_key_[id] = id;
    std::sort(by_key_.begin(), by_key_.end(), [&](std::uint32_t a, std::uint32_t b) { return keys_[a] < keys_[b]; });
    rank_.resize(count);
    for (std::uint32_t rank = 0; rank < count; ++rank) rank_[by_key_[rank]] = rank;
    out_ = lists(count, false);
    into_ = lists(count, true);
    edges_ = {};
  }

  // The name of the package a reference names: `a_b` is the package `a-b`
  // unless a package is named `a_b` itself (then they are two).
  std::string_view package_name(std::string_view written) const {
    if (auto exact = package_spelling_.find(std::string(written)); exact != package_spelling_.end()) {
      return exact->second;
    }
    if (auto alike = spelt_like_.find(normalize_package_name(written)); alike != spelt_like_.end()) {
      return alike->second;
    }
    return written;
  }

  bool no_edges() const { return out_.entries.empty(); }
  std::size_t size() const { return ends_.size(); }
  std::string_view text(std::uint32_t id) const {
    const std::uint32_t begin = id == 0 ? 0 : ends_[id - 1];
    return std::string_view(texts_).substr(begin, ends_[id] - begin);
  }
  const std::string& key(std::uint32_t id) const { return keys_[id]; }
  std::uint32_t rank(std::uint32_t id) const { return rank_[id]; }
  std::uint32_t at_rank(std::uint32_t rank) const { return by_key_[rank]; }
  // Sources of the edges entering the path, one per edge.
  std::span<const std::uint32_t> into(std::uint32_t id) const { return into_.of(id); }
  // Targets of the edges leaving the path, one per edge.
  std::span<const std::uint32_t> out_of(std::uint32_t id) const { return out_.of(id); }

  // The path whose key is given, when an edge ends there.
  std::optional<std::uint32_t> exact(const std::string& key) const {
    const Run run = inside(key);
    if (run.begin == run.end || keys_[by_key_[run.begin]] != key) return std::nullopt;
    return by_key_[run.begin];
  }

  // The ranks of the paths whose key is the one given ("-" and "_" alike).
  Run equal(const std::string& key) const {
    Run run = inside(key);
    std::uint32_t end = run.begin;
    while (end < run.end && keys_[by_key_[end]] == key) ++end;
    return {run.begin, end};
  }

  // Whether the path whose key is given stands for a Go package's own code
  // (circles::own_code_nodes): then what lies below it is no part of it.
  bool own_code(const std::string& key) const { return own_code_keys_.contains(key); }

  // The ranks of the paths that are part of the node whose key is given:
  // those inside it, or for a node of own code, its own path.
  Run part_of(const std::string& key) const { return own_code(key) ? equal(key) : inside(key); }

  // The ranks of the paths inside the path whose key is given.
  Run inside(const std::string& key) const {
    const auto less = [&](std::uint32_t id, const std::string& k) { return keys_[id] < k; };
    const auto begin = std::lower_bound(by_key_.begin(), by_key_.end(), key, less);
    const auto end = std::lower_bound(begin, by_key_.end(), key + kEscape, less);
    return {static_cast<std::uint32_t>(begin - by_key_.begin()), static_cast<std::uint32_t>(end - by_key_.begin())};
  }

 private:
  // Texts are interned in an open-addressing table over one text buffer: a
  // large workspace has a hundred thousand edge ends but only some ten
  // thousand distinct paths, and node-based maps spent most of the time
  // here chasing pointers.
  std::uint32_t intern(std::string_view path) {
    const std::size_t hash = std::hash<std::string_view>{}(path);
    if ((ends_.size() + 1) * 2 > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const std::uint32_t slot = slots_[i];
      if (slot == 0) {
        texts_.append(path);
        ends_.push_back(static_cast<std::uint32_t>(texts_.size()));
        hashes_.push_back(hash);
        slots_[i] = static_cast<std::uint32_t>(ends_.size());
        return slots_[i] - 1;
      }
      if (hashes_[slot - 1] == hash && text(slot - 1) == path) return slot - 1;
    }
  }

  void grow() {
    std::vector<std::uint32_t> slots(std::max<std::size_t>(1024, slots_.size() * 2), 0);
    const std::size_t mask = slots.size() - 1;
    for (std::uint32_t id = 0; id < ends_.size(); ++id) {
      std::size_t i = hashes_[id] & mask;
      while (slots[i] != 0) i = (i + 1) & mask;
      slots[i] = id + 1;
    }
    slots_ = std::move(slots);
  }

  void collect(const BuildingBlock& package, ReferenceKinds& kinds) {
    const bool root_code = validation::circles::has_root_code(package);
    std::string target;
    validation::circles::for_each_node_block(package, [&](std::string_view node_path, const BuildingBlock& block) {
      std::optional<std::uint32_t> source;
      for (const DependencyReference& reference : block.dependencies) {
        // A block's references mostly name one package over and over.
        if (reference.package != last_package_) {
          last_package_ = reference.package;
          last_kind_ = kinds.of(reference);
        }
        switch (last_kind_) {
          case DependencyKind::Local:
            if (!reference.module_path && !root_code) continue;
            target.assign(package.name);
            break;
          case DependencyKind::CrossPackage:
            target.assign(package_name(reference.package));
            break;
          case DependencyKind::External:
            continue;
        }
        if (reference.module_path) target.append("::").append(*reference.module_path);
        if (!source) source = intern(node_path);
        edges_.emplace_back(*source, intern(target));
      }
    });
  }

  // For each path, the other end of each edge at that end, in edge order.
  Lists lists(std::uint32_t count, bool by_target) const {
    Lists lists;
    lists.first.assign(count + 1, 0);
    for (const auto& [source, target] : edges_) ++lists.first[(by_target ? target : source) + 1];
    for (std::uint32_t id = 0; id < count; ++id) lists.first[id + 1] += lists.first[id];
    lists.entries.resize(edges_.size());
    std::vector<std::uint32_t> next(lists.first.begin(), lists.first.end() - 1);
    for (const auto& [source, target] : edges_) {
      lists.entries[next[by_target ? target : source]++] = by_target ? source : target;
    }
    return lists;
  }

  std::string texts_;                 // every distinct path, one after the other
  std::vector<std::uint32_t> ends_;   // text i ends at ends_[i]
  std::vector<std::size_t> hashes_;
  std::vector<std::uint32_t> slots_;  // id + 1, or 0 when free; a power of two long
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges_;  // while building
  std::vector<std::string> keys_;
  std::vector<std::uint32_t> by_key_;
  std::vector<std::uint32_t> rank_;
  Lists out_;
  Lists into_;
  std::optional<std::string_view> last_package_;
  DependencyKind last_kind_ = DependencyKind::External;
  std::unordered_set<std::string> own_code_keys_;
  std::unordered_map<std::string, std::string> package_spelling_;  // every package name, as itself
  std::unordered_map<std::string, std::string> spelt_like_;       // "-" read as "_", the first package
};

// The paths an import names when it reaches the code of `path` besides
// `path` and the blocks inside it: the block holding it (a file's
// directory, package or namespace, which an import names instead of the
// file) and its package (a dependency on the package as a whole). An
// ancestor further up is no part of that code: a Go or Java package's
// parent is another package. A node of a Go package's own code has no
// holder: an import names the package itself.
std::vector<std::string_view> holders_of(const EdgeIndex& edges, std::string_view path) {
  std::vector<std::string_view> out;
  if (edges.own_code(prefix_key(path))) return out;
  const std::vector<std::string_view> segments = text::split(path, "::");
  if (segments.size() < 2) return out;
  const std::string_view& last = segments.back();
  out.push_back(path.substr(0, static_cast<std::size_t>(last.data() - path.data()) - 2));
  if (segments.size() > 2) out.push_back(segments.front());
  return out;
}

// Breadth-first against the edges from the node; every path reached is a
// dependent, those inside the node excepted. A file reached makes what
// imports the block holding it, or its package, a dependent too: the graph
// joins file nodes to the blocks they import, and the chain a → b → c runs
// through b's file and the block that names it.
std::vector<std::string> transitive_dependents(const EdgeIndex& edges, const Run& node, std::string_view node_text,
                                               std::optional<std::uint32_t> also_into) {
  if (edges.no_edges()) return {};
  std::vector<char> reached(edges.size(), 0);
  std::deque<std::uint32_t> queue;
  const auto expand = [&](const Run& run) {
    for (std::uint32_t rank = run.begin; rank < run.end; ++rank) {
      for (std::uint32_t source : edges.into(edges.at_rank(rank))) {
        if (!reached[source]) {
          reached[source] = 1;
          queue.push_back(source);
        }
      }
    }
  };
  const auto expand_holders = [&](std::string_view path) {
    for (std::string_view holder : holders_of(edges, path)) expand(edges.equal(prefix_key(holder)));
  };
  expand(node);
  // The node's own holders count only where it holds imports itself, as a
  // file does; a directory's parent is no holder of its code.
  const Run same_as_node = edges.equal(prefix_key(node_text));
  for (std::uint32_t rank = same_as_node.begin; rank < same_as_node.end; ++rank) {
    if (!edges.out_of(edges.at_rank(rank)).empty()) {
      expand_holders(node_text);
      break;
    }
  }
  if (also_into) expand(Run{edges.rank(*also_into), edges.rank(*also_into) + 1});
  while (!queue.empty()) {
    const std::uint32_t current = queue.front();
    queue.pop_front();
    expand(edges.part_of(edges.key(current)));
    expand_holders(edges.text(current));
  }
  std::vector<std::string> out;
  for (std::uint32_t id = 0; id < edges.size(); ++id) {
    if (reached[id] && !node.holds(edges.rank(id))) out.emplace_back(edges.text(id));
  }
  std::sort(out.begin(), out.end(), text::byte_less);
  return out;
}

std::string_view first_segment(std::string_view path) { return path.substr(0, path.find("::")); }

// Whether the node takes part in a circle that check-circles reports, found
// by the same search: the node is one of a circle's members, or it lies
// inside a member and holds an end of a dependency the circle is made of. A
// circle between packages names packages only; the dependencies behind it
// are the references from one member package to another, by exact name as
// the package graph joins them. A node of a Go package's own code
// (`own_code`) holds only the ends that are its own path: a member of that
// name may stand for the packages below it too.
bool in_reported_circle(const Workspace& workspace, std::string_view node, bool own_code) {
  namespace circles = validation::circles;
  const circles::CircleValidationResult found = circles::find_circular_deps(workspace);
  std::optional<circles::DependencyEdgeList> edges;
  const auto holds = [&](std::string_view path) {
    return circles::path_starts_with(path, node) && (!own_code || circles::path_starts_with(node, path));
  };
  for (const circles::CircularDependency& circle : found.circles) {
    bool inside_a_member = false;
    for (const std::string& member : circle.members) {
      if (!circles::path_starts_with(node, member)) continue;
      if (!own_code && circles::path_starts_with(member, node)) return true;
      inside_a_member = true;
    }
    if (!inside_a_member) continue;
    const auto holds_an_end = [&](std::string_view source, std::string_view target) {
      return holds(source) || holds(target);
    };
    if (circle.package) {
      for (const circles::DeepCycleEdge& edge : circle.deep_edges) {
        if (holds_an_end(edge.source, edge.target)) return true;
      }
      continue;
    }
    const auto is_member = [&](std::string_view package) {
      return std::binary_search(circle.members.begin(), circle.members.end(), package);
    };
    if (!edges) edges = circles::build_dependency_edges(workspace, /*circles_only=*/true);
    for (const auto& [source, target] : *edges) {
      const std::string_view from = first_segment(source);
      const std::string_view to = first_segment(target);
      if (from != to && is_member(from) && is_member(to) && holds_an_end(source, target)) return true;
    }
  }
  return false;
}

// The namespace whose dependents are those of the node, when the node is a
// C# source file's block: a using names a namespace, never a file, so what
// uses the file's declarations is what uses the namespace it declares them
// in (its block's parent).
std::optional<std::string> declaring_namespace(const Workspace& workspace, std::string_view node) {
  const std::vector<std::string_view> names = text::split(node, "::");
  if (names.size() < 3) return std::nullopt;
  for (const BuildingBlock* package : workspace.packages()) {
    if (package->name != names[0] || package->language != Language::CSharp) continue;
    // Class and namespace blocks may share a name: every matching branch.
    std::vector<std::pair<const BuildingBlock*, std::size_t>> pending{{package, 1}};
    while (!pending.empty()) {
      const auto [block, depth] = pending.back();
      pending.pop_back();
      if (depth == names.size()) {
        if (block->kind == BuildingBlockKind::Class) return std::string(node.substr(0, node.rfind("::")));
        continue;
      }
      for (const BuildingBlock& child : block->children) {
        if (child.name == names[depth]) pending.emplace_back(&child, depth + 1);
      }
    }
  }
  return std::nullopt;
}

// The packages a package is reachable from through the dependencies between
// packages that check-circles follows, added to the dependents (kept in
// byte order): a package depends on another as a whole, whichever of its
// modules reaches it. A dependency only a manifest declares adds nothing.
void add_dependent_packages(const Workspace& workspace, const EdgeIndex& edges, std::string_view package,
                            std::vector<std::string>& dependents) {
  std::unordered_map<std::string_view, std::set<std::string_view>> importers;
  const validation::circles::DependencyEdgeList code =
      validation::circles::build_dependency_edges(workspace, /*circles_only=*/true);
  for (const auto& [source, target] : code) {
    const std::string_view from = first_segment(source);
    const std::string_view to = edges.package_name(first_segment(target));
    if (from != to) importers[to].insert(from);
  }
  std::set<std::string_view> reached;
  std::deque<std::string_view> queue{package};
  while (!queue.empty()) {
    const std::string_view current = queue.front();
    queue.pop_front();
    const auto found = importers.find(current);
    if (found == importers.end()) continue;
    for (std::string_view importer : found->second) {
      if (importer != package && reached.insert(importer).second) queue.push_back(importer);
    }
  }
  if (reached.empty()) return;
  dependents.insert(dependents.end(), reached.begin(), reached.end());
  std::sort(dependents.begin(), dependents.end(), text::byte_less);
  dependents.erase(std::unique(dependents.begin(), dependents.end()), dependents.end());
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

BlockContext block_context(const Workspace& workspace, const RuleConfig& config, std::string_view node,
                           bool package_as_whole) {
  BlockContext context;
  context.node = std::string(node);

  const std::vector<std::string_view> pieces = text::split(node, "::");
  validation::validator::Placement placement =
      validation::validator::resolve_placement(config, SegmentList(pieces.begin(), pieces.end()));
  context.layer = std::move(placement.layer);
  context.allowed_dependencies = std::move(placement.allowed_dependencies);
  context.allowed_dependents = std::move(placement.allowed_dependents);

  const EdgeIndex edges(workspace);
  // The node's package segment as the package spells its name.
  const std::size_t cut = node.find("::");
  std::string spelt(edges.package_name(node.substr(0, cut)));
  if (cut != std::string_view::npos) spelt += node.substr(cut);
  node = spelt;
  const std::string node_key = prefix_key(node);
  const bool whole = package_as_whole && cut == std::string_view::npos;
  const Run inside_node = whole ? edges.inside(node_key) : edges.part_of(node_key);

  std::unordered_map<std::uint32_t, std::uint64_t> outgoing_ids;
  std::unordered_map<std::uint32_t, std::uint64_t> incoming_ids;
  for (std::uint32_t rank = inside_node.begin; rank < inside_node.end; ++rank) {
    const std::uint32_t path = edges.at_rank(rank);
    for (std::uint32_t target : edges.out_of(path)) {
      if (!inside_node.holds(edges.rank(target))) ++outgoing_ids[target];
    }
    for (std::uint32_t source : edges.into(path)) {
      if (!inside_node.holds(edges.rank(source))) ++incoming_ids[source];
    }
  }
  const std::optional<std::string> declaring = declaring_namespace(workspace, node);
  const std::optional<std::uint32_t> namespace_id = declaring ? edges.exact(prefix_key(*declaring)) : std::nullopt;
  if (namespace_id) {
    for (std::uint32_t source : edges.into(*namespace_id)) {
      if (!inside_node.holds(edges.rank(source))) ++incoming_ids[source];
    }
  }
  ReferenceCounts outgoing;
  for (const auto& [id, count] : outgoing_ids) outgoing.emplace(edges.text(id), count);
  ReferenceCounts incoming;
  for (const auto& [id, count] : incoming_ids) incoming.emplace(edges.text(id), count);
  context.outgoing = sort_summaries(outgoing);
  context.incoming = sort_summaries(incoming);
  context.transitive_dependents = transitive_dependents(edges, inside_node, node, namespace_id);
  if (cut == std::string_view::npos && (whole || !edges.own_code(node_key))) {
    add_dependent_packages(workspace, edges, node, context.transitive_dependents);
  }
  context.in_cycle = in_reported_circle(workspace, node, !whole && edges.own_code(node_key));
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
