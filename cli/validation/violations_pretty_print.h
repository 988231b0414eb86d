#pragma once
// The rules listing of the human reports: a heading line, the disallowed
// package pairs, and one compiler-style entry per violation with the import
// statement underlined. Every styled piece is painted on its own, so paddings
// are computed on plain text; with `colour` off the output has no escapes.

#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "core/validation/violation.h"
#include "core/workspace.h"

namespace quillbarrow::cli::validation::violations_pretty_print {

using core::validation::violation::RuleViolation;
using core::validation::violation::ValidationResult;
using core::validation::violation::ViolationLocation;

// "📋 Validating dependency rules..." in blue bold.
void print_rules_validation_header(std::ostream& out, bool colour);

void display_rules_validation_result(std::ostream& out, bool colour, const ValidationResult& result,
                                     std::chrono::nanoseconds duration);

// One end of a violation: package (cyan), "::module" (white) and "::item"
// (dimmed) from whichever are set, else the file path (yellow), else a
// dimmed "<unknown>". An empty module or item adds nothing.
std::string format_location(const ViolationLocation& location, bool colour);

// The five-line source snippet of one violation, built from the stored
// statement; the file is never opened.
void print_evidence_diagnostic(std::ostream& out, bool colour, const core::SourceLocation& location,
                               const RuleViolation& violation);

// Where the carets go, in bytes of the statement: the first occurrence of
// "package::module", else of the package alone, else the statement without
// its surrounding white space (at least one caret).
struct CaretSpan {
  std::size_t offset = 0;
  std::size_t length = 0;
  friend bool operator==(const CaretSpan&, const CaretSpan&) = default;
};
CaretSpan caret_span(std::string_view statement, const ViolationLocation& target);

}  // namespace quillbarrow::cli::validation::violations_pretty_print
