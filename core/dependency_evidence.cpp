#include "core/dependency_evidence.h"

#include <fmt/core.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/validation/circles.h"
#include "support/text.h"

namespace quillbarrow::core::dependency_evidence {

namespace {

namespace text = support::text;

// How far ahead the passes over many references ask for what they will read:
// the references of a wide query lie all over the model, and waiting for
// each in turn costs more than the rest of the work.
constexpr std::size_t kAhead = 8;

void prefetch_reference(const DependencyReference* reference) {
  const auto* bytes = reinterpret_cast<const char*>(reference);
  for (std::size_t line = 0; line < sizeof(DependencyReference); line += 64) __builtin_prefetch(bytes + line);
}

bool same_package_name(std::string_view a, std::string_view b) {
  return a == b || (a.size() == b.size() && normalize_package_name(a) == normalize_package_name(b));
}

bool block_matches(const BuildingBlock& block, std::vector<std::string_view>& names, const SegmentList& endpoint) {
  if (matches_endpoint(names, endpoint)) return true;
  for (const BuildingBlock& child : block.children) {
    names.push_back(child.name);
    const bool found = block_matches(child, names, endpoint);
    names.pop_back();
    if (found) return true;
  }
  return false;
}

std::string dashed(std::string_view name) { return text::replace_all(name, "_", "-"); }

std::string join(const std::vector<std::string_view>& segments) {
  std::string out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out += "::";
    out += segments[i];
  }
  return out;
}

// A reference whose target matches the to endpoint.
struct Match {
  const DependencyReference* reference = nullptr;
  std::string_view package;  // the target's first segment, as PackageMap::resolve gave it
  std::uint32_t source = 0;  // index into BlockReferences::sources
};

// The target is the package followed by the pieces of the module path
// joined with "::", which is the module path itself: pieces are neither
// trimmed nor dropped. It is compared in place and written only for the
// references kept.
std::string target_of(const Match& match) {
  const std::optional<std::string>& module_path = match.reference->module_path;
  std::string out;
  out.reserve(match.package.size() + (module_path ? 2 + module_path->size() : 0));
  out += match.package;
  if (module_path) {
    out += "::";
    out += *module_path;
  }
  return out;
}

int compare_targets(const Match& a, const Match& b) {
  struct Pieces {
    std::string_view part[3];
    int count;
  };
  auto pieces = [](const Match& match) {
    const std::optional<std::string>& module_path = match.reference->module_path;
    return module_path ? Pieces{{match.package, "::", *module_path}, 3} : Pieces{{match.package}, 1};
  };
  const Pieces x = pieces(a);
  const Pieces y = pieces(b);
  int i = 0;
  int j = 0;
  std::string_view left = x.part[0];
  std::string_view right = y.part[0];
  for (;;) {
    while (left.empty() && ++i < x.count) left = x.part[i];
    while (right.empty() && ++j < y.count) right = y.part[j];
    if (left.empty() || right.empty()) return left.empty() ? (right.empty() ? 0 : -1) : 1;
    const std::size_t n = std::min(left.size(), right.size());
    if (const int c = text::byte_compare(left.substr(0, n), right.substr(0, n)); c != 0) return c;
    left.remove_prefix(n);
    right.remove_prefix(n);
  }
}

// The sort key (file, line, item, target), unlocated references counting as
// file "" and line 0. `file` is the file text's index among the distinct
// files until ranked, then its rank in byte order; items and targets are
// compared only when file and line tie, and `index`, the place where the walk
// found the reference, breaks the remaining ties as a stable sort would.
struct SortKey {
  std::uint64_t line = 0;
  std::uint32_t file = 0;
  std::uint32_t index = 0;
};

struct Matches {
  std::vector<Match> references;
  std::vector<SortKey> keys;            // one per reference, in the same order
  std::vector<std::string_view> files;  // the distinct file texts, by index
};

// Whether the endpoint names the whole path (its package segment compared
// with "-" and "_" alike, or left out), not one of its prefixes.
bool names_whole_path(const std::vector<std::string_view>& path, const SegmentList& endpoint) {
  if (!endpoint.empty() && endpoint.size() == path.size() && same_package_name(endpoint.front(), path.front()) &&
      std::equal(endpoint.begin() + 1, endpoint.end(), path.begin() + 1)) {
    return true;
  }
  return path.size() >= 2 && endpoint.size() == path.size() - 1 &&
         std::equal(endpoint.begin(), endpoint.end(), path.begin() + 1);
}

// Whether the endpoint names a node of a Go package's own code: then it
// matches that path alone, as the packages below it are packages of their
// own.
bool names_own_code(const std::vector<const BuildingBlock*>& packages, const SegmentList& endpoint) {
  for (const BuildingBlock* package : packages) {
    for (const std::string& node : validation::circles::own_code_nodes(*package)) {
      if (names_whole_path(text::split(node, "::"), endpoint)) return true;
    }
  }
  return false;
}

// A path the endpoint matches: one it is a prefix of, or with `whole`
// (names_own_code), the path it names.
bool matches(const std::vector<std::string_view>& path, const SegmentList& endpoint, bool whole) {
  return whole ? names_whole_path(path, endpoint) : matches_endpoint(path, endpoint);
}

// The block references whose target path matches `to`, with their keys.
Matches match_targets(const BlockReferences& walked, const SegmentList& to, bool to_whole,
                      const PackageMap& packages) {
  Matches out;
  out.references.reserve(walked.references.size());
  out.keys.reserve(walked.references.size());
  std::unordered_map<std::string_view, std::uint32_t> file_ids;
  // Neighbouring references mostly share their package, and a block's
  // references its file.
  std::optional<std::string_view> package;
  std::string_view resolved;
  std::optional<std::string_view> file;
  std::uint32_t file_id = 0;
  std::vector<std::string_view> target;
  const std::size_t count = walked.references.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (i + 2 * kAhead < count) prefetch_reference(walked.references[i + 2 * kAhead].reference);
    if (i + kAhead < count) {
      const DependencyReference& ahead = *walked.references[i + kAhead].reference;
      if (ahead.module_path) __builtin_prefetch(ahead.module_path->data());
      if (ahead.location) __builtin_prefetch(ahead.location->file.data());
    }
    const DependencyReference& reference = *walked.references[i].reference;
    if (package != std::string_view(reference.package)) {
      resolved = packages.resolve(reference.package);
      package = reference.package;
    }
    target.clear();
    target.push_back(resolved);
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
    if (!matches(target, to, to_whole)) continue;

    const std::string_view file_text = reference.location ? std::string_view(reference.location->file) : "";
    if (file != file_text) {
      const auto [known, added] = file_ids.try_emplace(file_text, static_cast<std::uint32_t>(out.files.size()));
      if (added) out.files.push_back(file_text);
      file_id = known->second;
      file = file_text;
    }
    out.keys.push_back({reference.location ? reference.location->line : 0, file_id,
                        static_cast<std::uint32_t>(out.references.size())});
    out.references.push_back({&reference, resolved, walked.references[i].source});
  }
  return out;
}

// The keys in sorted order. Files are ranked by their texts and the keys
// spread over them in one counting pass that keeps the walk's order; each
// file's run is then sorted on its own, most often a handful of keys.
// Afterwards `files` lists the file texts by rank.
std::vector<SortKey> sort_matches(Matches& matches) {
  std::vector<std::uint32_t> by_text(matches.files.size());
  for (std::uint32_t id = 0; id < by_text.size(); ++id) by_text[id] = id;
  const auto text_less = [&](std::uint32_t a, std::uint32_t b) {
    return text::byte_less(matches.files[a], matches.files[b]);
  };
  // The walk mostly meets the files in order already.
  if (!std::is_sorted(by_text.begin(), by_text.end(), text_less)) std::sort(by_text.begin(), by_text.end(), text_less);
  std::vector<std::uint32_t> rank(by_text.size());
  std::vector<std::string_view> files(by_text.size());
  for (std::uint32_t r = 0; r < by_text.size(); ++r) {
    rank[by_text[r]] = r;
    files[r] = matches.files[by_text[r]];
  }
  matches.files = std::move(files);

  std::vector<std::uint32_t> start(rank.size() + 1, 0);
  for (SortKey& key : matches.keys) {
    key.file = rank[key.file];
    ++start[key.file + 1];
  }
  for (std::size_t r = 1; r < start.size(); ++r) start[r] += start[r - 1];
  std::vector<SortKey> order(matches.keys.size());
  std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
  for (const SortKey& key : matches.keys) order[next[key.file]++] = key;

  const auto before = [&](const SortKey& a, const SortKey& b) {
    if (a.line != b.line) return a.line < b.line;
    const Match& x = matches.references[a.index];
    const Match& y = matches.references[b.index];
    if (const int c = text::byte_compare(x.reference->item, y.reference->item); c != 0) return c < 0;
    if (const int c = compare_targets(x, y); c != 0) return c < 0;
    return a.index < b.index;
  };
  for (std::size_t r = 0; r + 1 < start.size(); ++r) {
    if (start[r + 1] - start[r] > 1) std::sort(order.begin() + start[r], order.begin() + start[r + 1], before);
  }
  return order;
}

// Equal in all four fields, for two references whose keys are next to each
// other in sorted order (equal file ranks mean equal file texts).
bool same_record(const Matches& matches, const BlockReferences& walked, const SortKey& a, const SortKey& b) {
  if (a.file != b.file || a.line != b.line) return false;
  const Match& x = matches.references[a.index];
  const Match& y = matches.references[b.index];
  const std::optional<SourceLocation>& here = x.reference->location;
  const std::optional<SourceLocation>& there = y.reference->location;
  return here.has_value() == there.has_value() && x.reference->item == y.reference->item &&
         compare_targets(x, y) == 0 &&
         (x.source == y.source || walked.sources[x.source] == walked.sources[y.source]) &&
         (!here || here->statement == there->statement);
}

// Same statement line: both located at the same file and line, same target.
bool same_line(const EvidenceReference& first, const EvidenceReference& next) {
  return first.location && next.location && first.location->file == next.location->file &&
         first.location->line == next.location->line && first.target == next.target;
}

// Where the markdown line that begins at `start` ends: the references of
// one statement line written together.
std::size_t line_end(const std::vector<EvidenceReference>& references, std::size_t start) {
  std::size_t end = start + 1;
  while (end < references.size() && same_line(references[start], references[end])) ++end;
  return end;
}

constexpr std::string_view kArrow = " → ";

std::size_t digit_count(std::uint64_t value) {
  std::size_t count = 1;
  for (; value >= 10; value /= 10) ++count;
  return count;
}

// The statement as shown: trimmed of white space at both ends. A statement
// that begins and ends with a visible ASCII character has none there, which
// spares most statements the Unicode-aware trim.
std::string_view shown(std::string_view statement) {
  const auto visible = [](char c) { return c > ' ' && c < '\x7f'; };
  if (!statement.empty() && visible(statement.front()) && visible(statement.back())) return statement;
  return text::trim(statement);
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
  // The package segment compares with "-" and "_" alike, like every command's.
  if (endpoint.empty() || (endpoint.size() <= path.size() && same_package_name(endpoint.front(), path.front()) &&
                           std::equal(endpoint.begin() + 1, endpoint.end(), path.begin() + 1))) {
    return true;
  }
  // The package segment may be left out of the endpoint.
  return path.size() >= 2 && endpoint.size() <= path.size() - 1 &&
         std::equal(endpoint.begin(), endpoint.end(), path.begin() + 1);
}

bool matches_a_block(const Workspace& workspace, const SegmentList& endpoint) {
  std::vector<std::string_view> names;
  for (const BuildingBlock* package : workspace.packages()) {
    names.assign(1, package->name);
    if (block_matches(*package, names, endpoint)) return true;
  }
  return false;
}

// `names` is the block's node path, which the from endpoint is matched
// against (a block holding its parent's code stands for the parent), and
// `shown` the block's own path, which the evidence names.
void walk(const BuildingBlock& block, std::vector<std::string_view>& names, std::vector<std::string_view>& shown,
          const SegmentList& from, bool from_whole, BlockReferences& out) {
  if (!block.dependencies.empty() && matches(names, from, from_whole)) {
    const auto source = static_cast<std::uint32_t>(out.sources.size());
    out.sources.push_back(join(shown));
    for (const DependencyReference& reference : block.dependencies) out.references.push_back({&reference, source});
  }
  for (const BuildingBlock& child : block.children) {
    const bool own_node = !validation::circles::holds_parent_code(child, block);
    if (own_node) names.push_back(child.name);
    shown.push_back(child.name);
    walk(child, names, shown, from, from_whole, out);
    shown.pop_back();
    if (own_node) names.pop_back();
  }
}

DependencyEvidence collect_dependency_evidence(const Workspace& workspace, const SegmentList& from,
                                               const SegmentList& to, bool from_as_whole, bool to_as_whole) {
  const std::vector<const BuildingBlock*> packages = workspace.packages();
  const PackageMap package_map(packages);

  BlockReferences walked;
  std::vector<std::string_view> names;
  std::vector<std::string_view> shown;
  const bool from_whole = !(from_as_whole && from.size() == 1) && names_own_code(packages, from);
  for (const BuildingBlock* package : packages) {
    names.assign(1, package->name);
    shown.assign(1, package->name);
    walk(*package, names, shown, from, from_whole, walked);
  }
  Matches matches =
      match_targets(walked, to, !(to_as_whole && to.size() == 1) && names_own_code(packages, to), package_map);
  const std::vector<SortKey> order = sort_matches(matches);

  // Each record is built once, in its final place, for the references that
  // survive de-duplication.
  DependencyEvidence evidence;
  evidence.references.reserve(order.size());
  const SortKey* kept = nullptr;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i + 2 * kAhead < order.size()) prefetch_reference(matches.references[order[i + 2 * kAhead].index].reference);
    if (i + kAhead < order.size()) {
      const DependencyReference& ahead = *matches.references[order[i + kAhead].index].reference;
      if (ahead.location) __builtin_prefetch(ahead.location->statement.data());
      if (ahead.module_path) __builtin_prefetch(ahead.module_path->data());
    }
    const SortKey& key = order[i];
    if (kept != nullptr && same_record(matches, walked, *kept, key)) continue;
    kept = &key;
    const Match& match = matches.references[key.index];
    // Each text constructed as a copy, which allocates its exact size: an
    // assignment into an empty string would allocate twice the short-string
    // capacity for texts just over it, which most of these are.
    const std::optional<SourceLocation>& location = match.reference->location;
    evidence.references.push_back(
        {walked.sources[match.source], target_of(match), match.reference->item,
         location ? std::optional<SourceLocation>(
                        SourceLocation{std::string(matches.files[key.file]), key.line, location->statement})
                  : std::nullopt});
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

  // This can run to a line per reference of the whole workspace, so the
  // first pass counts the files and measures the text, and the second writes
  // it into place.
  std::unordered_set<std::string_view> files;
  const std::string* last_file = nullptr;  // sorted references share it in runs
  std::size_t size = 0;
  for (std::size_t start = 0; start < references.size();) {
    const std::size_t end = line_end(references, start);
    const EvidenceReference& first = references[start];
    size += 2 + kArrow.size() + first.target.size() + 2 + 1;
    if (first.location) {
      size += first.location->file.size() + 1 + digit_count(first.location->line);
      if (!first.location->statement.empty()) size += 3 + shown(first.location->statement).size() + 2;
    } else {
      size += first.source.size();
    }
    for (std::size_t i = start; i < end; ++i) {
      size += references[i].item.size() + 2 + (i > start ? 2 : 0);
      if (const std::optional<SourceLocation>& location = references[i].location) {
        if (last_file == nullptr || *last_file != location->file) files.insert(location->file);
        last_file = &location->file;
      }
    }
    start = end;
  }
  fmt::format_to(std::back_inserter(out), "\n{} reference(s) from {} file(s).\n\n", references.size(),
                 files.size());

  const std::size_t head = out.size();
  out.resize(head + size);
  char* at = out.data() + head;
  const auto put = [&](std::string_view piece) {
    std::memcpy(at, piece.data(), piece.size());
    at += piece.size();
  };
  for (std::size_t start = 0; start < references.size();) {
    const std::size_t end = line_end(references, start);
    const EvidenceReference& first = references[start];
    put("- ");
    if (first.location) {
      put(first.location->file);
      *at++ = ':';
      at = std::to_chars(at, at + 20, first.location->line).ptr;
    } else {
      put(first.source);
    }
    put(kArrow);
    put(first.target);
    put(": ");
    for (std::size_t i = start; i < end; ++i) {
      if (i > start) put(", ");
      *at++ = '`';
      put(references[i].item);
      *at++ = '`';
    }
    *at++ = '\n';
    if (first.location && !first.location->statement.empty()) {
      put("  `");
      put(shown(first.location->statement));
      put("`\n");
    }
    start = end;
  }
  return out;
}

}  // namespace quillbarrow::core::dependency_evidence
