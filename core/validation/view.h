#pragma once
// Markdown for people and coding agents: the rule report, the circular
// dependency report (detailed, with the statements behind each suggested
// cut), the combined validation report (cuts summarised), and the short
// answers to one-edge questions. Every line ends with "\n"; nothing fails.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/validation/circles.h"
#include "core/validation/validator.h"
#include "core/validation/violation.h"

namespace quillbarrow::core::validation::view {

using circles::CircleValidationResult;
using circles::CircularDependency;
using circles::CycleVerdict;
using validator::DependencyVerdict;
using validator::Placement;
using violation::ValidationResult;
using violation::ViolationLocation;

std::string render_rules_markdown(const ValidationResult& result);
std::string render_circles_markdown(const CircleValidationResult& circles);
std::string render_validation_markdown(const ValidationResult& result,
                                       const CircleValidationResult& circles);

// The node texts are written as given.
std::string render_dependency_verdict_markdown(const DependencyVerdict& verdict,
                                               std::string_view from, std::string_view to);
// An edge that exists already is answered as existing, with
// existing_import_note's words.
std::string render_cycle_verdict_markdown(const CycleVerdict& verdict, std::string_view from,
                                          std::string_view to);
// "`{from}` already imports `{to}` ({file}:{line}); check-circles reports
// this import in a circle: {loop}." or "… in no circle."; none when the
// edge is new.
std::optional<std::string> existing_import_note(const CycleVerdict& verdict, std::string_view from,
                                                std::string_view to);
std::string render_placement_markdown(const Placement& placement, std::string_view node);

void push_rules_body(std::string& out, const ValidationResult& result);
// Detailed: each suggested cut lists its statements; otherwise the cut lines
// point to check-circles for them.
void push_circles_body(std::string& out, const std::vector<CircularDependency>& circles,
                       bool detailed);

// Unlike the display text, an empty module or item adds no "::" and a file
// path is shown without its line.
std::string format_location(const ViolationLocation& location);

// Violations by (from package, to package), an absent package as
// "<unknown>"; groups in the order their pair first occurs.
struct ViolationGroup {
  std::string from_package;
  std::string to_package;
  std::uint64_t count = 0;

  friend bool operator==(const ViolationGroup&, const ViolationGroup&) = default;
};
std::vector<ViolationGroup> group_violations(const ValidationResult& result);

}  // namespace quillbarrow::core::validation::view
