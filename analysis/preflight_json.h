#pragma once
// Text forms of every preflight answer, as descriptors for the record codec
// (codec::write_json_pretty(check)): the import check here, and the verdict,
// placement, cycle verdict, block context and evidence records by including
// their own descriptors. The import check's markdown is never written; its
// "rule" is {"status": "checked", "verdict": {...}} or
// {"status": "no_rules_configured"}.

#include <string_view>
#include <tuple>

#include "analysis/preflight.h"
#include "codec/record.h"
#include "core/block_context_json.h"
#include "core/dependency_evidence_json.h"
#include "core/validation/circles_json.h"
#include "core/validation/validator_json.h"

namespace quillbarrow::codec {

template <>
struct ValueCodec<analysis::preflight::RuleCheckOutcome> {
  static void write(Writer& writer, const analysis::preflight::RuleCheckOutcome& outcome) {
    writer.begin_object();
    writer.key("status");
    if (const core::validation::validator::DependencyVerdict* verdict = outcome.verdict()) {
      writer.text("checked");
      writer.key("verdict");
      write_value(writer, *verdict);
    } else {
      writer.text("no_rules_configured");
    }
    writer.end_object();
  }
};

template <>
struct RecordDesc<analysis::preflight::ImportCheck> {
  using T = analysis::preflight::ImportCheck;
  static constexpr std::string_view name = "ImportCheck";
  static constexpr auto fields =
      std::tuple{field<&T::allowed>("allowed", Presence::Required, Write::Always),
                 field<&T::rule>("rule", Presence::Required, Write::Always),
                 field<&T::cycle>("cycle", Presence::Required, Write::Always),
                 field<&T::resolved_from>("resolved_from", Presence::Required, Write::Always),
                 field<&T::resolved_to>("resolved_to", Presence::Required, Write::Always),
                 field<&T::note>("note", Presence::Optional, Write::WhenPresent)};
};

}  // namespace quillbarrow::codec
