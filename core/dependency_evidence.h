#pragma once
// The import statements behind one dependency between two parts of the
// workspace, so that whoever wants the dependency gone sees exactly what to
// change.
//
//   DependencyEvidence evidence =
//       dependency_evidence::collect_dependency_evidence(workspace, {"web"}, {"core", "db"});
//   std::string page = evidence.to_markdown();
//
// Endpoints are segment prefixes of node paths, compared as exact bytes but
// for the package segment, where "-" and "_" are alike; the package segment
// may be left out. An endpoint that names a node of a Go package's own code
// (circles::own_code_nodes) matches that node alone: the packages below it
// are packages of their own. Text form: core/dependency_evidence_json.h.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/rules.h"
#include "core/workspace.h"

namespace quillbarrow::core::dependency_evidence {

struct EvidenceReference {
  std::string source;  // "::" name of the block holding the reference
  std::string target;  // the workspace's package name, then the module path
  std::string item;
  std::optional<SourceLocation> location;  // absent for manifest dependencies

  friend bool operator==(const EvidenceReference&, const EvidenceReference&) = default;
};

struct DependencyEvidence {
  std::string from;  // the endpoints' segments joined with "::"
  std::string to;
  // By file, line, item, target (unlocated first); repeats next to each
  // other dropped.
  std::vector<EvidenceReference> references;
  // What the answer says of an endpoint that names nothing; set by the
  // caller that words it, never by the collection.
  std::optional<std::string> note{};

  std::string to_markdown() const;

  friend bool operator==(const DependencyEvidence&, const DependencyEvidence&) = default;
};

// Never fails: endpoints that match nothing give no references. An
// endpoint that is a package name alone matches every block of the package;
// where the package holds code of its own (a Go module's root package) it
// names that code alone, unless `*_as_whole` asks for the package as a
// whole (a module name as typed, not a root file).
DependencyEvidence collect_dependency_evidence(const Workspace& workspace, const SegmentList& from,
                                               const SegmentList& to, bool from_as_whole = false,
                                               bool to_as_whole = false);

// A reference's package, with "_" read as "-", to the workspace package of
// that spelling; when two packages give the same spelling the later one wins.
class PackageMap {
 public:
  explicit PackageMap(const std::vector<const BuildingBlock*>& packages);
  // The workspace package's name, or the text itself when none matches.
  std::string_view resolve(std::string_view package) const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, std::string_view, Hash, std::equal_to<>> by_dashed_;
};

// Whether the endpoint is a prefix of the path (its package segment compared
// with "-" and "_" alike), or of the path without its package segment.
bool matches_endpoint(const std::vector<std::string_view>& path, const SegmentList& endpoint);

// Whether the node path of some block matches the endpoint.
bool matches_a_block(const Workspace& workspace, const SegmentList& endpoint);

// The references of the blocks that match the from endpoint, in walk order,
// pointing into the model (which must outlive them). Their targets are
// checked against the to endpoint afterwards, in one pass over all of them:
// a query as wide as "everything into core" goes through ninety thousand
// references, and a flat pass can ask for the next ones' texts early.
struct BlockReferences {
  struct Entry {
    const DependencyReference* reference = nullptr;
    std::uint32_t source = 0;  // index into sources
  };
  std::vector<std::string> sources;  // "::" names of the blocks holding them
  std::vector<Entry> references;
};

// The pre-order step: the block's own references when `names` (the block's
// node path, pointing into the model) matches `from`, then its children's.
void walk(const BuildingBlock& block, std::vector<std::string_view>& names, const SegmentList& from,
          BlockReferences& out);

}  // namespace quillbarrow::core::dependency_evidence
