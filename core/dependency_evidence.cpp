#include "core/dependency_evidence.h"

#include <fmt/core.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "support/text.h"

namespace quillbarrow::core::dependency_evidence {

namespace {

namespace text = support::text;

std::string dashed(std::string_view name) { return text::replace_all(name, "_", "-"); }

std::string join(const std::vector<std::string_view>& segments) {
  std::string out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out += "::";
    out += segments[i];
  }
  return out;
}

std::string_view file_of(const EvidenceReference& reference) {
  return reference.location ? std::string_view(reference.location->file) : std::string_view();
}

// The sort key (file, line, item, target), unlocated references counting as
// file "" and line 0. Files are compared by their rank among the distinct
// file texts, so the sort reads the records only to break ties.
struct SortKey {
  std::uint32_t file = 0;
  std::uint64_t line = 0;
  std::uint32_t index = 0;
};

std::vector<SortKey> sort_keys(const std::vector<EvidenceReference>& references) {
  std::unordered_map<std::string_view, std::uint32_t> file_ids;
  std::vector<SortKey> keys(references.size());
  for (std::uint32_t i = 0; i < references.size(); ++i) {
    keys[i].file = file_ids.try_emplace(file_of(references[i]), static_cast<std::uint32_t>(file_ids.size()))
                       .first->second;
    keys[i].line = references[i].location ? references[i].location->line : 0;
    keys[i].index = i;
  }
  std::vector<std::string_view> files(file_ids.size());
  for (const auto& [file, id] : file_ids) files[id] = file;
  std::vector<std::uint32_t> by_text(files.size());
  for (std::uint32_t id = 0; id < by_text.size(); ++id) by_text[id] = id;
  std::sort(by_text.begin(), by_text.end(), [&](std::uint32_t a, std::uint32_t b) { return text::byte_less(files[a], files[b]); });
  std::vector<std::uint32_t> rank(files.size());
  for (std::uint32_t r = 0; r < by_text.size(); ++r) rank[by_text[r]] = r;
  for (SortKey& key : keys) key.file = rank[key.file];
  return keys;
}

// Same statement line: both located at the same file and line, same target.
bool same_line(const EvidenceReference& first, const EvidenceReference& next) {
  return first.location && next.location && first.location->file == next.location->file &&
         first.location->line == next.location->line && first.target == next.target;
}

}  // namespace

PackageMap::PackageMap(const std::vector<const BuildingBlock*>& packages) {
  for (const BuildingBlock* package : packages) by_dashed_.insert_or_assign(dashed(package->name), package->name);
}

std::string_view PackageMap::resolve(std::string_view package) const {
  auto known = package.find('_') == std::string_view::npos ? by_dashed_.find(package)
                                                            : by_dashed_.find(dashed(package));
  return known != by_dashed_.end() ? known->second : package;
}

bool matches_endpoint(const std::vector<std::string_view>& path, const SegmentList& endpoint) {
  if (endpoint.size() <= path.size() && std::equal(endpoint.begin(), endpoint.end(), path.begin())) {
    return true;
  }
  // The package segment may be left out of the endpoint.
  return path.size() >= 2 && endpoint.size() <= path.size() - 1 &&
         std::equal(endpoint.begin(), endpoint.end(), path.begin() + 1);
}

void walk(const BuildingBlock& block, std::vector<std::string_view>& names, const SegmentList& from,
          const SegmentList& to, const PackageMap& packages, std::vector<EvidenceReference>& out) {
  if (matches_endpoint(names, from)) {
    std::string source;
    std::vector<std::string_view> target;
    for (const DependencyReference& reference : block.dependencies) {
      target.clear();
      target.push_back(packages.resolve(reference.package));
      if (reference.module_path) {
        // Every piece between "::" separators, empty ones included.
        const std::string_view rest = *reference.module_path;
        for (std::size_t start = 0;;) {
          const std::size_t end = rest.find("::", start);
          target.push_back(rest.substr(start, end == std::string_view::npos ? end : end - start));
          if (end == std::string_view::npos) break;
          start = end + 2;
        }
      }
      if (!matches_endpoint(target, to)) continue;
      if (source.empty()) source = join(names);
      out.push_back({source, join(target), reference.item, reference.location});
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
  const PackageMap package_map(packages);

  DependencyEvidence evidence;
  for (const BuildingBlock* package : packages) {
    std::vector<std::string_view> names{package->name};
    walk(*package, names, from, to, package_map, evidence.references);
  }
  // Sorted by position rather than in place: the records are large, and a
  // query as wide as "everything into core" moves ninety thousand of them.
  std::vector<EvidenceReference> found = std::move(evidence.references);
  std::vector<SortKey> order = sort_keys(found);
  std::stable_sort(order.begin(), order.end(), [&](const SortKey& a, const SortKey& b) {
    if (a.file != b.file) return a.file < b.file;
    if (a.line != b.line) return a.line < b.line;
    if (int c = text::byte_compare(found[a.index].item, found[b.index].item); c != 0) return c < 0;
    return text::byte_less(found[a.index].target, found[b.index].target);
  });
  evidence.references.clear();
  evidence.references.reserve(found.size());
  for (const SortKey& key : order) {
    if (!evidence.references.empty() && evidence.references.back() == found[key.index]) continue;
    evidence.references.push_back(std::move(found[key.index]));
  }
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
  std::size_t size = out.size() + 64;
  for (const EvidenceReference& reference : references) {
    size += reference.target.size() + reference.item.size() + 32;
    if (reference.location) {
      files.insert(reference.location->file);
      size += reference.location->file.size() + reference.location->statement.size();
    } else {
      size += reference.source.size();
    }
  }
  out.reserve(size);
  fmt::format_to(std::back_inserter(out), "\n{} reference(s) from {} file(s).\n\n", references.size(),
                 files.size());

  // Appended piece by piece: this can run to a line per reference of the
  // whole workspace.
  char digits[24];
  for (std::size_t start = 0; start < references.size();) {
    const EvidenceReference& first = references[start];
    std::size_t end = start + 1;
    while (end < references.size() && same_line(first, references[end])) ++end;
    out += "- ";
    if (first.location) {
      out += first.location->file;
      out += ':';
      out.append(digits, std::to_chars(digits, digits + sizeof digits, first.location->line).ptr);
    } else {
      out += first.source;
    }
    out += " → ";
    out += first.target;
    out += ": ";
    for (std::size_t i = start; i < end; ++i) {
      if (i > start) out += ", ";
      out += '`';
      out += references[i].item;
      out += '`';
    }
    out += '\n';
    if (first.location && !first.location->statement.empty()) {
      out += "  `";
      out += text::trim(first.location->statement);
      out += "`\n";
    }
    start = end;
  }
  return out;
}

}  // namespace quillbarrow::core::dependency_evidence
