#pragma once
// The languages the program scans: one record per language, from its own
// folder. The factory's scanner table and language detection are built from
// them.

#include <array>

#include "core/language.h"
#include "scanner/language_record.h"

namespace quillbarrow::scanner::factory {

// Each record at the ordinal of its language, so in the order in which
// detection probes a directory.
using LanguageRecords = std::array<const LanguageRecord*, core::kAllLanguages.size()>;

const LanguageRecords& language_records();
const LanguageRecord& language_record(core::Language language);

// Whether detection finds the record's language in `directory`: one of its
// markers, else its probe.
support::Result<bool> detects(const LanguageRecord& record, const ProbedDirectory& directory);

}  // namespace quillbarrow::scanner::factory
