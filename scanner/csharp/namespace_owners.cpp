/*
 * Decides which project owns a C# namespace for a given importing project. The constructor works
 * out, per project, a bitset of the projects it reaches through references. Then declare fills
 * three tables keyed by namespace with project indices in the order they were added. owner_of and
 * exists look those tables up, keep only declarers the importer sees, and prefer the importer
 * itself. Declarations must come project by project, since add only collapses a repeat of the last
 * entry.
 */
#include "scanner/csharp/namespace_owners.h"

#include <algorithm>
#include <utility>

namespace quillbarrow::scanner::csharp {

namespace {

// "Shop.Core.Models" gives "Shop.Core"; a name without a dot has no parent.
std::optional<std::string_view> parent_of(std::string_view dotted) {
  const std::size_t dot = dotted.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return dotted.substr(0, dot);
}

std::size_t segment_count(std::string_view dotted) {
  // Dots plus one: "A.B.C" has 3 segments.
  return static_cast<std::size_t>(std::count(dotted.begin(), dotted.end(), '.')) + 1;
}

}  // namespace

NamespaceOwners::NamespaceOwners(std::vector<std::string> projects, const jvm::ModuleGraph& references)
    : projects_(std::move(projects)) {
  const std::size_t count = projects_.size();
  // Rounded up: 65 projects need 2 words.
  const std::size_t words = (count + 63) / 64;
  sight_.assign(count, std::vector<std::uint64_t>(words, 0));
  std::vector<std::size_t> pending;
  for (std::size_t project = 0; project < count; ++project) {
    std::vector<std::uint64_t>& seen = sight_[project];
    pending.assign(1, project);
    while (!pending.empty()) {
      const std::size_t next = pending.back();
      pending.pop_back();
      std::uint64_t& word = seen[next / 64];
      const std::uint64_t bit = std::uint64_t{1} << (next % 64);
      // A project already marked is skipped, which ends reference cycles and repeated paths.
      if ((word & bit) != 0) continue;
      word |= bit;
      // The reference graph may list fewer projects than projects_, and out-of-range indices are
      // ignored.
      if (next < references.size()) {
        for (std::size_t referenced : references[next]) {
          if (referenced < count) pending.push_back(referenced);
        }
      }
    }
  }
}

void NamespaceOwners::add(Table& table, std::string_view key, std::uint32_t project) {
  auto found = table.find(key);
  if (found == table.end()) found = table.emplace(std::string(key), Declarers{}).first;
  // Declarations come project by project, so a repeat is the last one.
  if (found->second.empty() || found->second.back() != project) found->second.push_back(project);
}

void NamespaceOwners::declare(std::string_view dotted, std::size_t project, bool owns) {
  if (dotted.empty() || project >= projects_.size()) return;
  const auto place = static_cast<std::uint32_t>(project);
  if (owns) {
    if (const auto found = declared_.find(dotted);
        found != declared_.end() && !found->second.empty() && found->second.back() == place) {
      return;  // and so every namespace holding it
    }
    add(declared_, dotted, place);
    most_segments_ = std::max(most_segments_, segment_count(dotted));
  }
  add(holding_, dotted, place);
  // Walks every parent: "A.B.C" also records A.B and A in holding_, and in below_ when owning.
  for (std::optional<std::string_view> above = parent_of(dotted); above; above = parent_of(*above)) {
    if (owns) add(below_, *above, place);
    add(holding_, *above, place);
  }
}

bool NamespaceOwners::sees(std::size_t importer, std::size_t other) const {
  if (importer >= sight_.size() || other >= projects_.size()) return false;
  return (sight_[importer][other / 64] >> (other % 64) & 1U) != 0;
}

std::optional<std::uint32_t> NamespaceOwners::best(const Table& table, std::string_view key,
                                                   std::size_t importer) const {
  const auto found = table.find(key);
  if (found == table.end()) return std::nullopt;
  std::optional<std::uint32_t> chosen;
  for (std::uint32_t project : found->second) {
    // The importer itself wins at once. Otherwise the first declarer it sees wins, in insertion
    // order.
    if (project == importer) return project;
    if (!chosen && sees(importer, project)) chosen = project;
  }
  return chosen;
}

bool NamespaceOwners::exists(std::string_view dotted, std::size_t importer) const {
  return best(holding_, dotted, importer).has_value();
}

std::optional<std::string_view> NamespaceOwners::owner_of(std::string_view dotted, std::size_t importer) const {
  if (dotted.empty()) return std::nullopt;
  std::optional<std::uint32_t> owner = best(declared_, dotted, importer);
  // No project in sight declares the namespace itself, so a declarer of a namespace below it is
  // taken.
  if (!owner) owner = best(below_, dotted, importer);
  // No namespace has more segments than the longest declared one, so an
  // import of many segments costs no more lookups than that.
  std::optional<std::string_view> prefix = parent_of(dotted);
  // With most_segments_ 2, "A.B.C.D" starts at prefix A.B.C with a count of 3 and is trimmed to
  // A.B.
  for (std::size_t segments = segment_count(dotted) - 1; prefix && segments > most_segments_; --segments) {
    prefix = parent_of(*prefix);
  }
  // Tries each holding namespace, longest first, until one has a declarer in sight.
  for (; !owner && prefix; prefix = parent_of(*prefix)) owner = best(declared_, *prefix, importer);
  if (!owner) return std::nullopt;
  return std::string_view(projects_[*owner]);
}

}  // namespace quillbarrow::scanner::csharp
