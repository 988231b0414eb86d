#pragma once
// The diff command: compares a base and a head validation document and
// reports what the head adds, fixes and keeps, as the diff document (JSON)
// or as a human report. Its messages go straight to the streams, never
// through the logger, so -q does not hide them.

#include <optional>
#include <ostream>
#include <string>

#include "cli/command_line.h"
#include "cli/context.h"
#include "core/validation/diff.h"

namespace quillbarrow::cli::validation::diff {

// 1 when the head adds a violation or a circle, else 0; 2 when either file
// cannot be read or parsed (one line on standard error, nothing on standard
// output; the head is not opened after a failing base).
int run_diff(CommandContext& ctx, DiffCommand command);

// The document, or nullopt after "Error reading file '{}': {}" or "Error
// parsing JSON '{}': {}" was written to `err` with the path as typed.
std::optional<core::validation::diff::ValidationOutput> load_validation_output(std::ostream& err,
                                                                               const std::string& path);

// "  ✗ {from} -> {to}" and, when the violation has a location, its source
// snippet from the stored statement.
void display_violation_detail(std::ostream& out, bool colour,
                              const core::validation::violation::RuleViolation& violation);

}  // namespace quillbarrow::cli::validation::diff
