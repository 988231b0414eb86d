#pragma once
// The validate command: rules and circular dependencies through the analysis
// library, printed as markdown, as the validation document (JSON) or as the
// human report with its summary box.

#include <ostream>
#include <string_view>

#include "cli/command_line.h"
#include "cli/context.h"
#include "core/validation/diff.h"

namespace quillbarrow::cli::validation {

// 1 under --ci when a violation or a circle was found, else 0; 2 for an
// unknown format (after the work) or a scan failure; 3 when the configuration
// file cannot be loaded. --pretty wins over --format.
int run_validation(CommandContext& ctx, ValidateCommand command);

// The validation document, indented, then a newline.
void print_validation_json(std::ostream& out, const core::validation::diff::ValidationOutput& document);

// "Unknown format: '{}'. Expected 'markdown' or 'json'." and a newline,
// written straight to `err` so that -q does not hide it.
void write_unknown_format(std::ostream& err, std::string_view format);

// The first line of a human report when the workspace has no configuration
// file.
inline constexpr std::string_view kNoRuleConfiguration = "No rule configuration file found, skipping rule validation.";

}  // namespace quillbarrow::cli::validation
