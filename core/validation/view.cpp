/*
 * Renders validation results as Markdown, appending every line to one output string through
 * `line`, which adds the closing "\n". The public `render_*` functions write a heading and hand
 * off to `push_rules_body` or `push_circles_body`, which the combined report also calls with its
 * own headings. The circles body first works out, across all circles, which depths to name, then
 * renders each circle through `push_circle`. `push_circle` adds cut suggestions from
 * `cut_set::suggest_cuts` only for tangles, and `once_per_line` merges source locations that share
 * a (file, line). The cycle answer asks `existing_import_note` first, so an edge that already
 * exists is never answered as new.
 */
#include "core/validation/view.h"

#include <fmt/core.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "core/validation/cut_set.h"
#include "support/text.h"

namespace quillbarrow::core::validation::view {

namespace {

constexpr std::string_view kArrow = " → ";
constexpr std::string_view kUnknownPackage = "<unknown>";

// Formats straight into `out` and then adds the newline, so every call yields exactly one finished
// line. Callers append a bare '\n' only when they want a blank line.
template <typename... Args>
void line(std::string& out, fmt::format_string<Args...> format, Args&&... args) {
  fmt::format_to(std::back_inserter(out), format, std::forward<Args>(args)...);
  out += '\n';
}

// Puts kArrow between neighbours only, never at the ends, and an empty range gives "". For
// example, {"p", "q", "p"} gives "p → q → p". Nodes may be strings or string_views, anything
// `std::string::operator+=` accepts.
template <typename Range>
std::string loop_text(const Range& nodes) {
  std::string out;
  bool first = true;
  for (const auto& node : nodes) {
    if (!first) out += kArrow;
    out += node;
    first = false;
  }
  return out;
}

// Only a count of exactly 1 takes the singular, so 0 reads as "0 edges".
std::string_view plural(std::uint64_t count, std::string_view one, std::string_view many) {
  return count == 1 ? one : many;
}

// The locations of the lists in order, each (file, line) once: a statement
// importing several names stands behind one reference per name.
std::vector<SourceLocation> once_per_line(const std::vector<const std::vector<SourceLocation>*>& lists) {
  std::vector<SourceLocation> out;
  // The keys are views into the listed locations' `file` strings, which outlive this call. The
  // first location seen for a (file, line) wins, and its position sets the output order.
  std::set<std::pair<std::string_view, std::uint64_t>> seen;
  for (const std::vector<SourceLocation>* list : lists) {
    for (const SourceLocation& location : *list) {
      if (seen.emplace(location.file, location.line).second) out.push_back(location);
    }
  }
  return out;
}

// The header counts every loop in `circle.cycles`, not only the ones a cut breaks. When
// `suggest_cuts` returns nothing, as for a tangle with no enumerated loops, no cut section is
// written at all.
void push_cuts(std::string& out, const CircularDependency& circle, bool detailed) {
  const std::vector<cut_set::CutSuggestion> cuts = cut_set::suggest_cuts(circle);
  if (cuts.empty()) return;
  const std::size_t loops = circle.cycles.size();
  line(out, "  - suggested cuts to dissolve the tangle ({} loops{}):", loops,
       circle.cycles_truncated ? " (ranked over the first enumerated loops only)" : "");
  for (const cut_set::CutSuggestion& cut : cuts) {
    // Any count other than 1, including 0, takes the plural form.
    const std::string references = cut.reference_count == 1
                                       ? std::string("1 reference")
                                       : fmt::format("{} references", cut.reference_count);
    // The summary form gives one line per cut and leaves the statements to check-circles.
    if (!detailed) {
      line(out, "    - cut {} → {} — breaks {} of {} loops, {} (run check-circles for the exact statements)",
           cut.from, cut.to, cut.loops_broken, loops, references);
      continue;
    }
    line(out, "    - cut {} → {} — breaks {} of {} loops, {}", cut.from, cut.to, cut.loops_broken,
         loops, references);
    // An empty statement prints no backticks. A statement that is only whitespace is not empty, so
    // it trims to nothing and prints as "``".
    for (const SourceLocation& location : once_per_line({&cut.locations.items()})) {
      if (location.statement.empty()) {
        line(out, "      - {}:{}", location.file, location.line);
      } else {
        line(out, "      - {}:{} `{}`", location.file, location.line,
             support::text::trim(location.statement));
      }
    }
  }
}

// How many segments below its package a tangle's members reach: the level
// of the module tree it was found at. 0 for a tangle between packages.
std::size_t depth_of(const CircularDependency& circle) {
  // A circle with no package is cross-package and gets depth 0. Otherwise the result is the
  // deepest member's segment count minus the package's. For example, package "pkg" (1 segment) and
  // member "pkg::a::x" (3 segments) give depth 2. A member with no more segments than its package
  // also gives 0.
  if (!circle.package) return 0;
  const std::size_t package_segments = support::text::split(*circle.package, "::").size();
  std::size_t deepest = 0;
  for (const std::string& member : circle.members) {
    deepest = std::max(deepest, support::text::split(member, "::").size());
  }
  return deepest > package_segments ? deepest - package_segments : 0;
}

// A tangle found at one level and found again, wider, at a deeper one reads
// alike in both listings but for the depth: the headline of each circle that
// shares a module (or a module inside one of its own) with a circle of
// another depth names its depth; 0 for the others.
std::vector<std::size_t> depths_to_name(const std::vector<CircularDependency>& circles) {
  // The keys of `listed_by` are views into `circles[i].members`, so `circles` must stay unchanged
  // while the map is in use. Each module maps to the indices of the circles listing it.
  std::vector<std::size_t> depth(circles.size(), 0);
  std::unordered_map<std::string_view, std::vector<std::size_t>> listed_by;
  for (std::size_t i = 0; i < circles.size(); ++i) {
    // Cross-package circles are neither indexed nor searched, so they never name a depth and never
    // cause another circle to name one.
    if (!circles[i].package) continue;
    depth[i] = depth_of(circles[i]);
    for (const std::string& member : circles[i].members) listed_by[member].push_back(i);
  }
  std::vector<char> named(circles.size(), 0);
  for (std::size_t i = 0; i < circles.size(); ++i) {
    if (!circles[i].package) continue;
    for (const std::string& member : circles[i].members) {
      // The member and each module holding it.
      for (std::string_view path = member;;) {
        // The walk checks the member, then each shorter prefix, e.g. "pkg::a::x", then "pkg::a",
        // then "pkg". A deeper tangle holding pkg::a::x therefore meets a depth-1 circle that
        // lists pkg::a.
        if (const auto it = listed_by.find(path); it != listed_by.end()) {
          for (const std::size_t j : it->second) {
            // Both circles of a mismatched pair are marked. Matches at equal depth, including a
            // circle matching itself, mark nothing.
            if (depth[j] != depth[i]) named[i] = named[j] = 1;
          }
        }
        const std::size_t cut = path.rfind("::");
        if (cut == std::string_view::npos) break;
        path = path.substr(0, cut);
      }
    }
  }
  for (std::size_t i = 0; i < circles.size(); ++i) {
    // Depths nobody needs are zeroed, so `push_circle` leaves " at depth" out of those headlines.
    if (!named[i]) depth[i] = 0;
  }
  return depth;
}

// `depth` is the level to name in the headline, or 0.
void push_circle(std::string& out, const CircularDependency& circle, bool detailed, std::size_t depth) {
  // Three or more members count as a tangle. Its headline lists the members and the representative
  // loop follows on the next line. A two-member circle's headline is the loop itself. Locations
  // from all evidence steps are merged per line, and cuts follow only for tangles.
  const std::string at_depth = depth > 0 ? fmt::format(" at depth {}", depth) : std::string();
  const std::string scope =
      circle.package ? fmt::format(" (within `{}`)", *circle.package) : " (cross-package)";
  const bool tangle = circle.members.size() >= 3;
  if (tangle) {
    line(out, "- Tangle of {} modules{}{}: {}", circle.members.size(), at_depth, scope,
         support::text::join(circle.members, ", "));
    line(out, "  - representative loop: {}", loop_text(circle.cycle));
  } else {
    line(out, "- {}{}{}", loop_text(circle.cycle), at_depth, scope);
  }
  std::vector<const std::vector<SourceLocation>*> steps;
  for (const circles::CycleEvidence& step : circle.evidence) steps.push_back(&step.locations.items());
  for (const SourceLocation& location : once_per_line(steps)) line(out, "  - {}:{}", location.file, location.line);
  if (tangle) push_cuts(out, circle, detailed);
}

void push_allowed_edges(std::string& out, std::string_view label,
                        const std::vector<validator::AllowedEdge>& edges) {
  // An empty list is reported on the label's own line as "nothing", with no sub-items.
  if (edges.empty()) {
    line(out, "- {}: nothing", label);
    return;
  }
  line(out, "- {}:", label);
  for (const validator::AllowedEdge& edge : edges) line(out, "  - {} ({})", edge.node, edge.reason);
}

}  // namespace

// A package that is present but empty still takes this branch, so a module gives "::m" and nothing
// else gives "". A file path is used only when the package, module and item are all missing or
// empty, and "<unknown>" only when the file path is missing too.
std::string format_location(const ViolationLocation& location) {
  const bool has_module = location.module && !location.module->empty();
  const bool has_item = location.item && !location.item->empty();
  if (location.package || has_module || has_item) {
    std::string out = location.package.value_or("");
    if (has_module) {
      out += "::";
      out += *location.module;
    }
    if (has_item) {
      out += "::";
      out += *location.item;
    }
    return out;
  }
  if (location.file_path) return *location.file_path;
  return "<unknown>";
}

std::vector<ViolationGroup> group_violations(const ValidationResult& result) {
  std::vector<ViolationGroup> groups;
  // Pair to its position in `groups`; only counts, so its order reaches no output.
  std::map<std::pair<std::string_view, std::string_view>, std::size_t> index;
  for (const violation::RuleViolation& v : result.violations) {
    // An absent package becomes "<unknown>", but an empty one stays "". The two therefore form
    // separate groups.
    const std::string_view from = v.from.package ? std::string_view(*v.from.package) : kUnknownPackage;
    const std::string_view to = v.to.package ? std::string_view(*v.to.package) : kUnknownPackage;
    // A new pair gets the next index in `groups` and a zero-count group. A repeated pair finds its
    // existing index. Either way, the increment below counts the violation.
    auto [it, added] = index.try_emplace({from, to}, groups.size());
    if (added) groups.push_back(ViolationGroup{std::string(from), std::string(to), 0});
    ++groups[it->second].count;
  }
  return groups;
}

// With no violations, only the checked-dependency count is printed. Otherwise a summary is
// followed by the grouped edges, then every violation in input order. The summary's "rule
// violations" is fixed text, while the edge and per-group words go through `plural`.
void push_rules_body(std::string& out, const ValidationResult& result) {
  if (result.violations.empty()) {
    line(out, "All {} cross-package dependencies are allowed by the rules.",
         result.dependencies_checked);
    return;
  }
  const std::vector<ViolationGroup> groups = group_violations(result);
  line(out, "Found {} rule violations across {} disallowed {}.", result.violations.size(),
       groups.size(), plural(groups.size(), "edge", "edges"));
  out += '\n';
  line(out, "### Disallowed edges");
  for (const ViolationGroup& group : groups) {
    line(out, "- {} → {} ({} {})", group.from_package, group.to_package, group.count,
         plural(group.count, "violation", "violations"));
  }
  out += '\n';
  line(out, "### Violations");
  for (const violation::RuleViolation& v : result.violations) {
    line(out, "- {} → {}", format_location(v.from), format_location(v.to));
    // The source line appears only when the violation carries a location.
    if (v.location) line(out, "  - {}:{}", v.location->file, v.location->line);
  }
}

void push_circles_body(std::string& out, const std::vector<CircularDependency>& circles,
                       bool detailed) {
  if (circles.empty()) {
    line(out, "No circular dependencies found.");
    return;
  }
  line(out, "Found {} circular {}.", circles.size(),
       plural(circles.size(), "dependency", "dependencies"));
  out += '\n';
  // Depths must be computed over the whole list before rendering, because whether a circle names
  // its depth depends on the other circles.
  const std::vector<std::size_t> depths = depths_to_name(circles);
  for (std::size_t i = 0; i < circles.size(); ++i) push_circle(out, circles[i], detailed, depths[i]);
}

std::string render_rules_markdown(const ValidationResult& result) {
  std::string out = "# Rule Validation\n\n";
  push_rules_body(out, result);
  return out;
}

std::string render_circles_markdown(const CircleValidationResult& circles) {
  std::string out = "# Circular Dependencies\n\n";
  push_circles_body(out, circles.circles, /*detailed=*/true);
  return out;
}

std::string render_validation_markdown(const ValidationResult& result,
                                       const CircleValidationResult& circles) {
  std::string out = "# Validation\n\n## Rules\n\n";
  push_rules_body(out, result);
  out += "\n## Circular dependencies\n\n";
  push_circles_body(out, circles.circles, /*detailed=*/false);
  return out;
}

std::string render_dependency_verdict_markdown(const DependencyVerdict& verdict,
                                               std::string_view from, std::string_view to) {
  std::string out;
  line(out, "## {}: {} → {}", verdict.allowed ? "Allowed" : "Denied", from, to);
  out += '\n';
  line(out, "{}", verdict.reason);
  return out;
}

std::string render_cycle_verdict_markdown(const CycleVerdict& verdict, std::string_view from,
                                          std::string_view to) {
  std::string out;
  // An existing edge takes precedence, so `creates_cycle` decides the wording only for an edge
  // that is not already there.
  if (const std::optional<std::string> note = existing_import_note(verdict, from, to)) {
    line(out, "## Existing import: {} → {}", from, to);
    out += '\n';
    line(out, "{}", *note);
  } else if (verdict.creates_cycle) {
    line(out, "## Would create a cycle: {} → {}", from, to);
    out += '\n';
    line(out, "Adding this edge closes the loop:");
    // The loop starts at `from` and then follows `closing_path` as given; `to` is not added
    // separately.
    std::vector<std::string_view> loop{from};
    loop.insert(loop.end(), verdict.closing_path.begin(), verdict.closing_path.end());
    line(out, "{}", loop_text(loop));
  } else {
    line(out, "## No cycle: {} → {} is safe to add", from, to);
    out += '\n';
    line(out, "`{}` is not reachable from `{}`, so this dependency would not close a loop.", from,
         to);
  }
  return out;
}

std::optional<std::string> existing_import_note(const CycleVerdict& verdict, std::string_view from,
                                                std::string_view to) {
  // There is no note for a new edge. The location suffix is left out when `existing_at` is absent.
  if (!verdict.exists) return std::nullopt;
  std::string at;
  if (verdict.existing_at) at = fmt::format(" ({}:{})", verdict.existing_at->file, verdict.existing_at->line);
  if (!verdict.creates_cycle) {
    return fmt::format("`{}` already imports `{}`{}; check-circles reports this import in no circle.", from, to, at);
  }
  std::vector<std::string_view> loop{from};
  loop.insert(loop.end(), verdict.closing_path.begin(), verdict.closing_path.end());
  return fmt::format("`{}` already imports `{}`{}; check-circles reports this import in a circle: {}.", from, to, at,
                     loop_text(loop));
}

std::string render_placement_markdown(const Placement& placement, std::string_view node) {
  std::string out;
  line(out, "## Placement: {}", node);
  out += '\n';
  if (placement.layer) {
    line(out, "- Layer: {}", *placement.layer);
  } else {
    line(out, "- Layer: none (not in any declared layer)");
  }
  push_allowed_edges(out, "May depend on", placement.allowed_dependencies);
  push_allowed_edges(out, "May be depended on by", placement.allowed_dependents);
  return out;
}

}  // namespace quillbarrow::core::validation::view
