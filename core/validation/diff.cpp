/*
 * Compares a base and a head validation output. Rule violations and circles are matched by their
 * display text, and each kind is split into added, removed and unchanged lists. The sizes of those
 * lists decide the summary status. Because matching uses set membership, not counts, records
 * sharing a text all fall on the same side. ValidationOutput and ValidationDiff also read and
 * write themselves as JSON through the codec.
 */
#include "core/validation/diff.h"

#include <unordered_set>

#include "codec/codec.h"
#include "core/validation/diff_json.h"

namespace quillbarrow::core::validation::diff {

namespace {

using TextSet = std::unordered_set<std::string>;

template <typename Record>
TextSet texts_of(const std::vector<Record>& records, std::string (*text)(const Record&)) {
  TextSet out;
  out.reserve(records.size());
  for (const Record& record : records) out.insert(text(record));
  return out;
}

// Head records go to added or unchanged in head order, then base records the
// head lacks to removed in base order.
template <typename Record>
void split(const std::vector<Record>& base, const std::vector<Record>& head,
           std::string (*text)(const Record&), std::vector<Record>& added,
           std::vector<Record>& removed, std::vector<Record>& unchanged) {
  const TextSet base_texts = texts_of(base, text);
  const TextSet head_texts = texts_of(head, text);
  for (const Record& record : head) {
    (base_texts.contains(text(record)) ? unchanged : added).push_back(record);
  }
  for (const Record& record : base) {
    if (!head_texts.contains(text(record))) removed.push_back(record);
  }
}

// These adapters give split a plain function pointer to each record type's display text.
std::string violation_text(const RuleViolation& v) { return violation::display(v); }
std::string circle_text(const CircularDependency& c) { return circles::display(c); }

}  // namespace

std::string ValidationOutput::to_json_pretty() const { return codec::write_json_pretty(*this); }

void ValidationOutput::write_json_pretty(std::ostream& out) const { codec::write_json_pretty(out, *this); }

support::Result<ValidationOutput> ValidationOutput::from_json(std::string_view text) {
  return codec::read_json<ValidationOutput>(text);
}

std::string_view status_name(ChangeStatus status) {
  switch (status) {
    case ChangeStatus::Clean: return "clean";
    case ChangeStatus::Worsened: return "worsened";
    case ChangeStatus::Improved: return "improved";
    case ChangeStatus::Unchanged: return "unchanged";
    case ChangeStatus::Mixed: return "mixed";
  }
  // Only a value outside the enumerators, such as a cast integer, gets here, and it is named as
  // clean.
  return "clean";
}

ValidationDiff ValidationDiff::compare(const ValidationOutput& base, const ValidationOutput& head) {
  ValidationDiff diff;
  split(base.rule_violations, head.rule_violations, &violation_text, diff.rule_violations_added,
        diff.rule_violations_removed, diff.rule_violations_unchanged);
  split(base.circles, head.circles, &circle_text, diff.circles_added, diff.circles_removed,
        diff.circles_unchanged);

  DiffSummary& summary = diff.summary;
  summary.rule_violations_added_count = diff.rule_violations_added.size();
  summary.rule_violations_removed_count = diff.rule_violations_removed.size();
  summary.circles_added_count = diff.circles_added.size();
  summary.circles_removed_count = diff.circles_removed.size();

  // Only added or removed records count. If base and head hold the same findings, the result is
  // Unchanged. Clean needs both sides empty.
  const bool added = summary.rule_violations_added_count + summary.circles_added_count > 0;
  const bool removed = summary.rule_violations_removed_count + summary.circles_removed_count > 0;
  const bool empty = base.rule_violations.empty() && base.circles.empty() &&
                     head.rule_violations.empty() && head.circles.empty();
  // For example, say base has one violation and head has that violation plus a new circle. Then
  // added is true and removed is false, so the status is Worsened.
  if (empty) {
    summary.status = ChangeStatus::Clean;
  } else if (added && removed) {
    summary.status = ChangeStatus::Mixed;
  } else if (added) {
    summary.status = ChangeStatus::Worsened;
  } else if (removed) {
    summary.status = ChangeStatus::Improved;
  } else {
    summary.status = ChangeStatus::Unchanged;
  }
  return diff;
}

// Writes through a caller's existing writer rather than producing a whole document.
void ValidationDiff::write_json_pretty(codec::Writer& writer) const {
  codec::write_value(writer, *this);
}

std::string ValidationDiff::to_json_pretty() const { return codec::write_json_pretty(*this); }

void ValidationDiff::write_json_pretty(std::ostream& out) const { codec::write_json_pretty(out, *this); }

}  // namespace quillbarrow::core::validation::diff
