#pragma once
// One block's place in the architecture, on one page: its layer and what the
// rules let it depend on and be depended on by, the blocks it references and
// that reference it (with counts), everything that depends on it directly or
// through others (its blast radius), and whether it sits on a loop.
//
//   BlockContext context = block_context::block_context(workspace, rules, "web::pages");
//   std::string page = context.to_markdown();
//
// The node is matched against dependency edges by path prefix ("-" read as
// "_"), so it need not name a scanned block; a node that stands for a Go
// package's own code (circles::own_code_nodes) is matched as a whole path,
// since the packages below it are packages of their own. Text form:
// core/block_context_json.h.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/rules.h"
#include "core/validation/validator.h"
#include "core/workspace.h"

namespace quillbarrow::core::block_context {

using validation::validator::AllowedEdge;

// The references between the node and one block outside it, in one direction.
struct EdgeSummary {
  std::string counterpart;
  std::uint64_t reference_count = 0;

  friend bool operator==(const EdgeSummary&, const EdgeSummary&) = default;
};

struct BlockContext {
  std::string node;  // as passed in
  std::optional<std::string> layer;
  std::vector<AllowedEdge> allowed_dependencies;
  std::vector<AllowedEdge> allowed_dependents;
  std::vector<EdgeSummary> outgoing;  // by count descending, then counterpart
  std::vector<EdgeSummary> incoming;
  std::vector<std::string> transitive_dependents;  // ascending byte order
  bool in_cycle = false;
  // What the answer says of a node that names nothing; set by the caller
  // that words it, never by block_context.
  std::optional<std::string> note{};

  std::string to_markdown() const;

  friend bool operator==(const BlockContext&, const BlockContext&) = default;
};

// Never fails; an empty rule configuration gives no layer and no allowed edges.
// The node of a C# source file's block is also depended on by what uses the
// namespace it lies in (usings name namespaces, never files): those
// references count as incoming and start its blast radius.
// A node that is a package name alone is the package as a whole; where the
// package holds code of its own (a Go module's root package) it is that code
// alone, unless `package_as_whole` asks for the whole package (a module
// name as typed, not a root file).
BlockContext block_context(const Workspace& workspace, const RuleConfig& config, std::string_view node,
                           bool package_as_whole = false);

// Counterpart to number of references.
using ReferenceCounts = std::unordered_map<std::string, std::uint64_t>;

// One summary per counterpart, by count descending, then counterpart ascending.
std::vector<EdgeSummary> sort_summaries(const ReferenceCounts& counts);

// "\n## {title} ({count})\n", then a blank line and one line per entry.
void push_edge_summaries(std::string& out, std::string_view title, const std::vector<EdgeSummary>& list);

}  // namespace quillbarrow::core::block_context
