#pragma once
// Circular dependencies: tangles of modules inside one package (reported at
// the coarsest level of the module tree that closes them) and tangles between
// packages, plus the preflight question whether one new edge closes a loop.
//
// The graph functions below take a string-keyed graph form but every result
// is ordered: nodes and neighbours are visited in ascending byte order. The
// detection itself numbers every node path once (core/validation/path_table.h)
// and searches over the numbers, each package on the work pool.

#include <fmt/core.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/workspace.h"

namespace quillbarrow::core::validation::circles {

// ---- Graph form -------------------------------------------------------------

// The imports behind one edge: an immutable list whose copies share one
// array, so an edge's imports are held once however many loop steps, deep
// edges and coarser graphs name the edge. Reads like a const std::vector.
class LocationList {
 public:
  using value_type = SourceLocation;
  using const_iterator = std::vector<SourceLocation>::const_iterator;
  using iterator = const_iterator;

  LocationList() = default;
  LocationList(std::vector<SourceLocation> items);  // NOLINT: a built list becomes shared
  LocationList(std::initializer_list<SourceLocation> items) : LocationList(std::vector<SourceLocation>(items)) {}

  const std::vector<SourceLocation>& items() const;
  const_iterator begin() const { return items().begin(); }
  const_iterator end() const { return items().end(); }
  std::size_t size() const { return items_ ? items_->size() : 0; }
  bool empty() const { return size() == 0; }
  const SourceLocation& operator[](std::size_t i) const { return (*items_)[i]; }
  const SourceLocation& front() const { return items_->front(); }
  const SourceLocation& back() const { return items_->back(); }

  friend bool operator==(const LocationList& a, const LocationList& b) {
    return a.items_ == b.items_ || a.items() == b.items();
  }

 private:
  std::shared_ptr<const std::vector<SourceLocation>> items_;
};

// `first`'s locations, then `second`'s; shares either when the other is empty.
LocationList joined(const LocationList& first, const LocationList& second);

// One edge, held under its source node.
struct DependencyEdge {
  std::string target;
  LocationList locations;  // the imports behind the edge

  friend bool operator==(const DependencyEdge&, const DependencyEdge&) = default;
};

// Source node path to the edges leaving it. Targets need not be nodes.
using AdjacencyMap = std::unordered_map<std::string, std::vector<DependencyEdge>>;
using NodeSet = std::unordered_set<std::string>;
// Members of one strongly connected component, ascending.
using Component = std::vector<std::string>;
// First entry repeated at the end: [a, b, c, a]; a self-edge is [a, a].
using Loop = std::vector<std::string>;

// One step of a loop and the import statements behind it.
struct CycleEvidence {
  std::string from;
  std::string to;
  LocationList locations;

  friend bool operator==(const CycleEvidence&, const CycleEvidence&) = default;
};

// Strongly connected components; each node of `nodes` lies in exactly one.
// A component comes after every component it can reach.
std::vector<Component> tarjan_sccs(const AdjacencyMap& adjacency, const NodeSet& nodes);

// A loop with the fewest steps from the smallest member back to itself; the
// empty loop for an empty component.
Loop shortest_cycle(const AdjacencyMap& adjacency, const Component& component);

struct EnumeratedCycles {
  std::vector<Loop> loops;
  bool truncated = false;

  friend bool operator==(const EnumeratedCycles&, const EnumeratedCycles&) = default;
};

inline constexpr std::size_t kMaxEnumeratedCycles = 50;

// The elementary loops of a component, each once from its smallest node, by
// start node ascending and then in depth-first order of ascending neighbours.
// Stops at 50 loops; `truncated` tells whether the search had anything left
// to look at then.
EnumeratedCycles enumerate_cycles(const AdjacencyMap& adjacency, const Component& component);

// What cycle detection reports of one component: the shortest loop with its
// evidence and the evidence of each enumerated loop. The same as calling
// shortest_cycle, enumerate_cycles and extract_evidence_for_cycle, with the
// component numbered once.
struct ComponentLoops {
  Loop shortest;
  std::vector<CycleEvidence> evidence;
  std::vector<std::vector<CycleEvidence>> cycles;
  bool truncated = false;
};
ComponentLoops analyse_component(const AdjacencyMap& adjacency, const Component& component);

// One entry per consecutive pair of the loop that has an edge.
std::vector<CycleEvidence> extract_evidence_for_cycle(const Loop& loop,
                                                      const AdjacencyMap& adjacency);

// Segment prefix test in normalised form: web-app::api starts with web_app.
bool path_starts_with(std::string_view path, std::string_view prefix);
// All segments but the last; none for a single segment.
std::optional<std::string> parent_path(std::string_view path);
// The node that stands for `node` when the tree below `package` is shown
// down to `depth` segments, except below expanded nodes.
std::string visible_ancestor(std::string_view node, std::string_view package, std::uint64_t depth,
                             const NodeSet& expanded);

// Positions of a list of node paths, looked up by a path prefix: the entries
// that path_starts_with(entry, prefix) accepts, in ascending position. Lets a
// search ask "what lies below c" without scanning the whole list.
class PathPrefixIndex {
 public:
  explicit PathPrefixIndex(const std::vector<std::string_view>& paths);
  std::vector<std::size_t> positions_below(std::string_view prefix) const;

 private:
  // Normalised prefix to the ids of the distinct paths that begin with it.
  std::unordered_map<std::string, std::vector<std::size_t>> prefixes_;
  // Positions of each distinct path, ascending.
  std::vector<std::vector<std::size_t>> positions_;
};

// ---- Detection --------------------------------------------------------------

// One dependency between full node paths inside a tangle.
struct DeepCycleEdge {
  std::string source;
  std::string target;  // as recorded in the graph
  LocationList locations;

  friend bool operator==(const DeepCycleEdge&, const DeepCycleEdge&) = default;
};

struct CircularDependency {
  Loop cycle;                          // a shortest loop at the level it was found
  std::vector<std::string> members;    // ascending
  std::optional<std::string> package;  // absent between packages
  std::vector<CycleEvidence> evidence;
  std::vector<DeepCycleEdge> deep_edges;           // by source, then target
  std::vector<std::vector<CycleEvidence>> cycles;  // at most 50 loops
  bool cycles_truncated = false;

  friend bool operator==(const CircularDependency&, const CircularDependency&) = default;
};

// Tangles inside packages first (package order, then level, then component
// order), then tangles between packages.
struct CircleValidationResult {
  std::vector<CircularDependency> circles;
  // The loops between packages that close only through test code the build
  // compiles on its own, which the search leaves out (same order as the
  // circles): one per tangle of the graph with every reference that no
  // tangle of the searched graph accounts for, through the first of its
  // test-only steps. Not part of any document.
  std::vector<Loop> test_only_loops{};

  friend bool operator==(const CircleValidationResult&, const CircleValidationResult&) = default;
};

// The loop's entries joined with " → "; a circle's identity.
std::string display(const CircularDependency& circle);

// Whether a reference of a block below `package`, of the given kind, is an
// edge the circle searches follow. A reference from test code that the
// build compiles on its own is not, between packages (and in Go, whose
// packages are compiled each with its external tests, between the
// packages of one module either); inside any other package it is.
bool takes_part_in_circles(const DependencyReference& reference, DependencyKind kind, const BuildingBlock& package);

// The INFO lines for the loops a search left out, none when it left out
// none: "1 loop between packages closes only through test code, which the
// build compiles on its own: {loop}", or for several "{N} loops between
// packages close only through test code, which the build compiles on its
// own:" followed by one line per loop, indented by two spaces.
std::vector<std::string> test_only_loops_note(const std::vector<Loop>& loops);

inline constexpr std::uint64_t kUnlimitedDepth = std::numeric_limits<std::uint64_t>::max();

CircleValidationResult find_circular_deps(const Workspace& workspace);
// As find_circular_deps, with each circle's loop shown at `depth` below the
// package except below expanded nodes.
CircleValidationResult find_circular_deps_at_depth_with_expanded(const Workspace& workspace,
                                                                 std::uint64_t depth,
                                                                 const NodeSet& expanded);

// ---- Nodes ------------------------------------------------------------------

// Whether `block`, a child of `parent` (the package block or a block below
// it), holds code of `parent` itself rather than a node of its own: a Go
// source file (the package is its directory, and one node) and a Go
// module's root-files block (the root package, which is the module's own
// code and no folder of it). Such a block's references leave from its
// parent's node, and a reference to the parent lands on the code they come
// from. (A Python package's __init__.py is a node of its own, which the
// imports of the package name.)
bool holds_parent_code(const BuildingBlock& block, const BuildingBlock& parent);

// Whether the package holds code of its own (a child holding_parent_code):
// then the package name is a node, the one a reference with no module path
// lands on.
bool has_root_code(const BuildingBlock& package);

// The node path of each block below the package, in walk order (a block's
// references before its children), with the block: `visit(node path,
// block)`. A block holding its parent's code has its parent's node path.
void for_each_node_block(const BuildingBlock& package,
                         const std::function<void(std::string_view node, const BuildingBlock& block)>& visit);

// The nodes below the package (the package name included) that stand for
// code their child blocks hold (a Go package: its directory's files, or the
// module's root files), in walk order. Such a node is that code only: the
// nodes below it are packages of their own, and what imports them does not
// import it.
std::vector<std::string> own_code_nodes(const BuildingBlock& package);

// (source node path, target path) per usable reference, in walk order,
// repeats kept; with `circles_only`, only the references a circle may use
// (takes_part_in_circles).
using DependencyEdgeList = std::vector<std::pair<std::string, std::string>>;
DependencyEdgeList build_dependency_edges(const Workspace& workspace, bool circles_only = false);

struct CycleVerdict {
  bool creates_cycle = false;
  // Around the circle check-circles reports through the edge: from the
  // member the edge reaches back to the member it leaves.
  std::vector<std::string> closing_path;
  // The edge is there already (an import from `from` or a block below it
  // names `to` or a block below it); the location of its first import.
  bool exists = false;
  std::optional<SourceLocation> existing_at{};
  // Asked about main code where every import from `from` to `to` is test
  // code the build compiles on its own: the first of them. The verdict is
  // then the one for a new main-code import.
  std::optional<SourceLocation> test_code_at{};
  // The import is new and names a package the importer's build does not
  // declare (Cargo, Maven, Gradle, MSBuild): it compiles only once the
  // build does, and the verdict is the one with that declaration.
  bool undeclared = false;
  // What the answer says besides its verdict (an existing import, an
  // endpoint that names nothing); set by the caller that words it.
  std::optional<std::string> note{};

  friend bool operator==(const CycleVerdict&, const CycleVerdict&) = default;
};

// Would a new dependency from `from` to `to` (node paths; `from` may name
// no block yet) close a loop? Exactly when find_circular_deps, run on the
// workspace with one more reference, written in `from`'s block and naming
// `to` as a scanner binds it, reports a circle made of that reference. An
// edge that exists already is answered by the circles the workspace has.
// An endpoint whose package is no package of the workspace closes nothing.
// Between two packages (both endpoints package names) the dependencies the
// manifests declare count too where the build refuses cycles among its
// packages (declared_dependency).
// `test_code` says the import is written in test code the build compiles
// on its own (as a Go external test file is); without it, an import written
// in a block all of whose imports (and those of the blocks below it) are
// such test code is too. An existing import counts only when it is of the
// kind asked about: a main-code question about an edge only test code
// makes is answered as a new import (test_code_at says where it is).
CycleVerdict would_create_cycle(const Workspace& workspace, std::string_view from,
                                std::string_view to, bool test_code = false);

// The package of that name, else the first whose name is the same with
// "-" read as "_" (how an import spells a crate); none otherwise.
const BuildingBlock* package_named(const std::vector<const BuildingBlock*>& packages, std::string_view name);

// The workspace package a declared dependency of `holder` (one of its own
// references, carrying its declaration) names, where the build refuses
// cycles through it: a Cargo normal or build dependency, a Maven dependency
// of any scope, a Gradle project dependency of a main configuration or an
// MSBuild project reference; none otherwise (test-only, no declaration, no
// package of the workspace, the holder itself).
const BuildingBlock* declared_dependency(const Workspace& workspace, const BuildingBlock& holder,
                                         const DependencyReference& entry);

}  // namespace quillbarrow::core::validation::circles

template <>
struct fmt::formatter<quillbarrow::core::validation::circles::CircularDependency>
    : fmt::formatter<std::string_view> {
  template <typename Context>
  auto format(const quillbarrow::core::validation::circles::CircularDependency& circle,
              Context& ctx) const {
    const std::string text = quillbarrow::core::validation::circles::display(circle);
    return fmt::format_to(ctx.out(), "{}", text);
  }
};
