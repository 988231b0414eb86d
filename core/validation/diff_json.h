/*
 * Tells the record codec how to read and write the validation document and how to write the diff
 * document. Each RecordDesc gives the record's name and its fields in the order they are written,
 * with every field required on reading and written even when empty. ChangeStatus has a value codec
 * with a write only, so a diff summary can be written through it but not read back.
 */
#pragma once
// Descriptors of the validation document and the diff document for the
// record codec. The diff document is only ever written.

#include <string_view>
#include <tuple>

#include "codec/record.h"
#include "core/validation/circles_json.h"
#include "core/validation/diff.h"
#include "core/validation/violation_json.h"

namespace quillbarrow::codec {

template <>
struct RecordDesc<core::validation::diff::ValidationOutput> {
  using T = core::validation::diff::ValidationOutput;
  // The name that reader errors show, as in "expected struct ValidationOutput with 2 elements".
  static constexpr std::string_view name = "ValidationOutput";
  // Tuple order is key order on writing: rule_violations, then circles. Both are Required, so a
  // document lacking either fails with "missing field".
  static constexpr auto fields =
      std::tuple{field<&T::rule_violations>("rule_violations", Presence::Required, Write::Always),
                 field<&T::circles>("circles", Presence::Required, Write::Always)};
};

template <>
struct ValueCodec<core::validation::diff::ChangeStatus> {
  static void write(Writer& writer, core::validation::diff::ChangeStatus status) {
    // Written as its lower-case name, so Mixed becomes "mixed".
    writer.text(core::validation::diff::status_name(status));
  }
};

template <>
struct RecordDesc<core::validation::diff::DiffSummary> {
  using T = core::validation::diff::DiffSummary;
  static constexpr std::string_view name = "DiffSummary";
  static constexpr auto fields = std::tuple{
      field<&T::status>("status", Presence::Required, Write::Always),
      field<&T::rule_violations_added_count>("rule_violations_added_count", Presence::Required,
                                             Write::Always),
      field<&T::rule_violations_removed_count>("rule_violations_removed_count",
                                               Presence::Required, Write::Always),
      field<&T::circles_added_count>("circles_added_count", Presence::Required, Write::Always),
      field<&T::circles_removed_count>("circles_removed_count", Presence::Required,
                                       Write::Always)};
};

template <>
struct RecordDesc<core::validation::diff::ValidationDiff> {
  using T = core::validation::diff::ValidationDiff;
  static constexpr std::string_view name = "ValidationDiff";
  // The six lists come first and summary last, which is the key order of the written diff
  // document.
  static constexpr auto fields = std::tuple{
      field<&T::rule_violations_added>("rule_violations_added", Presence::Required, Write::Always),
      field<&T::rule_violations_removed>("rule_violations_removed", Presence::Required,
                                         Write::Always),
      field<&T::rule_violations_unchanged>("rule_violations_unchanged", Presence::Required,
                                           Write::Always),
      field<&T::circles_added>("circles_added", Presence::Required, Write::Always),
      field<&T::circles_removed>("circles_removed", Presence::Required, Write::Always),
      field<&T::circles_unchanged>("circles_unchanged", Presence::Required, Write::Always),
      field<&T::summary>("summary", Presence::Required, Write::Always)};
};

}  // namespace quillbarrow::codec
