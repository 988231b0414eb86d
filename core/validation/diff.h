#pragma once
// The validation document (what one run found) and the comparison of two of
// them for CI. Records are matched by their display texts, so a violation
// whose import moved to another line, or a circle whose evidence changed, is
// the same issue; the lists keep the order of the document they come from.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "core/validation/circles.h"
#include "core/validation/violation.h"
#include "support/result.h"

namespace quillbarrow::codec {
class Writer;
}  // namespace quillbarrow::codec

namespace quillbarrow::core::validation::diff {

using circles::CircularDependency;
using violation::RuleViolation;

struct ValidationOutput {
  std::vector<RuleViolation> rule_violations;  // in the order the rule check found them
  std::vector<CircularDependency> circles;     // inside packages first, then between packages

  // Indented JSON, no final line break. Writing never fails: invalid UTF-8 is
  // written as U+FFFD.
  [[nodiscard]] std::string to_json_pretty() const;
  // The same text written to `out` as it is made; `out`'s state tells
  // whether writing succeeded.
  void write_json_pretty(std::ostream& out) const;
  // The strict reader: both keys required, unknown keys skipped, a repeated
  // key refused, nothing but white space after the document. Errors end in
  // " at line L column C".
  static support::Result<ValidationOutput> from_json(std::string_view text);

  friend bool operator==(const ValidationOutput&, const ValidationOutput&) = default;
};

enum class ChangeStatus : std::uint8_t { Clean, Worsened, Improved, Unchanged, Mixed };

// "clean", "worsened", "improved", "unchanged", "mixed"
std::string_view status_name(ChangeStatus status);

struct DiffSummary {
  ChangeStatus status = ChangeStatus::Clean;
  std::uint64_t rule_violations_added_count = 0;
  std::uint64_t rule_violations_removed_count = 0;
  std::uint64_t circles_added_count = 0;
  std::uint64_t circles_removed_count = 0;

  friend bool operator==(const DiffSummary&, const DiffSummary&) = default;
};

struct ValidationDiff {
  std::vector<RuleViolation> rule_violations_added;      // head records the base lacks
  std::vector<RuleViolation> rule_violations_removed;    // base records the head lacks
  std::vector<RuleViolation> rule_violations_unchanged;  // head records the base has too
  std::vector<CircularDependency> circles_added;
  std::vector<CircularDependency> circles_removed;
  std::vector<CircularDependency> circles_unchanged;
  DiffSummary summary;

  // Matching is by membership of display texts, not one to one: every head
  // record whose text occurs anywhere in the base is unchanged, and a base
  // record is removed only when its text occurs nowhere in the head.
  static ValidationDiff compare(const ValidationOutput& base, const ValidationOutput& head);

  // The diff document as one value into `writer` (indented when it is an
  // indented JSON writer).
  void write_json_pretty(codec::Writer& writer) const;
  // The same document as indented JSON text, no final line break.
  [[nodiscard]] std::string to_json_pretty() const;
  // That text written to `out` as it is made.
  void write_json_pretty(std::ostream& out) const;

  friend bool operator==(const ValidationDiff&, const ValidationDiff&) = default;
};

}  // namespace quillbarrow::core::validation::diff
