#include "core/dependency_evidence.h"

#include <fmt/core.h>

#include <algorithm>
#include <iterator>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "support/text.h"

namespace quillbarrow::core::dependency_evidence {

namespace {

namespace text = support::text;

std::string dashed(std::string_view name) { return text::replace_all(name, "_", "-"); }

// Sort key: unlocated references count as file "" and line 0.
int compare_keys(const EvidenceReference& a, const EvidenceReference& b) {
  const std::string_view a_file = a.location ? std::string_view(a.location->file) : std::string_view();
  const std::string_view b_file = b.location ? std::string_view(b.location->file) : std::string_view();
  if (int c = text::byte_compare(a_file, b_file); c != 0) return c;
  const std::uint64_t a_line = a.location ? a.location->line : 0;
  const std::uint64_t b_line = b.location ? b.location->line : 0;
  if (a_line != b_line) return a_line < b_line ? -1 : 1;
  if (int c = text::byte_compare(a.item, b.item); c != 0) return c;
  return text::byte_compare(a.target, b.target);
}

// Same statement line: both located at the same file and line, same target.
bool same_line(const EvidenceReference& first, const EvidenceReference& next) {
  return first.location && next.location && first.location->file == next.location->file &&
         first.location->line == next.location->line && first.target == next.target;
}

}  // namespace

bool matches_endpoint(const std::vector<std::string>& path, const SegmentList& endpoint) {
  if (endpoint.size() <= path.size() && std::equal(endpoint.begin(), endpoint.end(), path.begin())) {
    return true;
  }
  // The package segment may be left out of the endpoint.
  return path.size() >= 2 && endpoint.size() <= path.size() - 1 &&
         std::equal(endpoint.begin(), endpoint.end(), path.begin() + 1);
}

void walk(const BuildingBlock& block, std::vector<std::string>& names, const SegmentList& from,
          const SegmentList& to, const PackageMap& packages, std::vector<EvidenceReference>& out) {
  if (matches_endpoint(names, from)) {
    for (const DependencyReference& reference : block.dependencies) {
      std::vector<std::string> target;
      auto known = packages.find(dashed(reference.package));
      target.push_back(known != packages.end() ? known->second : reference.package);
      if (reference.module_path) {
        for (std::string_view piece : text::split(*reference.module_path, "::")) target.emplace_back(piece);
      }
      if (!matches_endpoint(target, to)) continue;
      out.push_back({text::join(names, "::"), text::join(target, "::"), reference.item, reference.location});
    }
  }
  for (const BuildingBlock& child : block.children) {
    names.push_back(child.name);
    walk(child, names, from, to, packages, out);
    names.pop_back();
  }
}

DependencyEvidence collect_dependency_evidence(const Workspace& workspace, const SegmentList& from,
                                               const SegmentList& to) {
  const std::vector<const BuildingBlock*> packages = workspace.packages();
  PackageMap package_map;
  for (const BuildingBlock* package : packages) package_map[dashed(package->name)] = package->name;

  DependencyEvidence evidence;
  for (const BuildingBlock* package : packages) {
    std::vector<std::string> names{package->name};
    walk(*package, names, from, to, package_map, evidence.references);
  }
  std::vector<EvidenceReference>& references = evidence.references;
  std::stable_sort(references.begin(), references.end(),
                   [](const EvidenceReference& a, const EvidenceReference& b) { return compare_keys(a, b) < 0; });
  references.erase(std::unique(references.begin(), references.end()), references.end());
  evidence.from = text::join(from, "::");
  evidence.to = text::join(to, "::");
  return evidence;
}

std::string DependencyEvidence::to_markdown() const {
  std::string out;
  fmt::format_to(std::back_inserter(out), "# Dependency evidence: {} → {}\n", from, to);
  if (references.empty()) {
    out +=
        "\nNo references found. Either the dependency does not exist, or the endpoints did not match any "
        "scanned module (endpoints are `pkg::module` prefixes; the package segment may be omitted).\n";
    return out;
  }
  std::unordered_set<std::string_view> files;
  for (const EvidenceReference& reference : references) {
    if (reference.location) files.insert(reference.location->file);
  }
  fmt::format_to(std::back_inserter(out), "\n{} reference(s) from {} file(s).\n\n", references.size(),
                 files.size());

  for (std::size_t start = 0; start < references.size();) {
    const EvidenceReference& first = references[start];
    std::size_t end = start + 1;
    while (end < references.size() && same_line(first, references[end])) ++end;
    std::string items;
    for (std::size_t i = start; i < end; ++i) {
      if (i > start) items += ", ";
      fmt::format_to(std::back_inserter(items), "`{}`", references[i].item);
    }
    if (first.location) {
      fmt::format_to(std::back_inserter(out), "- {}:{} → {}: {}\n", first.location->file, first.location->line,
                     first.target, items);
      if (!first.location->statement.empty()) {
        fmt::format_to(std::back_inserter(out), "  `{}`\n", text::trim(first.location->statement));
      }
    } else {
      fmt::format_to(std::back_inserter(out), "- {} → {}: {}\n", first.source, first.target, items);
    }
    start = end;
  }
  return out;
}

}  // namespace quillbarrow::core::dependency_evidence
