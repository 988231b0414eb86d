#pragma once
// The six preflight commands: context, placement, check-import,
// check-dependency, explain-dependency and would-create-cycle. Each calls one
// preflight query and prints its answer: JSON when --format is exactly
// "json", the rendered markdown for any other value (these commands have no
// format error, so an agent that asks for "JSON" still gets an answer).
//
// Exit codes: 0, or 1 under --ci when check-dependency or check-import is
// denied or would-create-cycle closes a loop (decided from the answer,
// whatever the format); 3 when the configuration file cannot be loaded; 2
// for a scan failure or an endpoint that resolves to nothing.

#include <ostream>

#include "analysis/error.h"
#include "analysis/preflight.h"
#include "cli/command_line.h"
#include "cli/context.h"

namespace quillbarrow::cli::analysis {

namespace preflight = ::quillbarrow::analysis::preflight;

int run_context(CommandContext& ctx, ContextCommand command);
// Reads the configuration file only: no language, no ignore list.
int run_placement(CommandContext& ctx, PlacementCommand command);
int run_check_import(CommandContext& ctx, CheckImportCommand command);
// Reads the configuration file only: no language, no ignore list.
int run_check_dependency(CommandContext& ctx, CheckDependencyCommand command);
int run_explain_dependency(CommandContext& ctx, ExplainDependencyCommand command);
int run_would_create_cycle(CommandContext& ctx, WouldCreateCycleCommand command);

// One answer as JSON indented by two spaces and one newline on `out`. When
// the writer fails, the ERROR line "Failed to serialize verdict to JSON: {}"
// instead and nothing on `out`; the caller's exit code does not change.
void print_json(std::ostream& out, const preflight::BlockContext& context);
void print_json(std::ostream& out, const preflight::Placement& placement);
void print_json(std::ostream& out, const preflight::ImportCheck& check);
void print_json(std::ostream& out, const preflight::DependencyVerdict& verdict);
void print_json(std::ostream& out, const preflight::DependencyEvidence& evidence);
void print_json(std::ostream& out, const preflight::CycleVerdict& verdict);

// Logs the error's display text at ERROR and returns its exit code: 3 for a
// configuration failure, 2 for the others. Shared with the architecture
// commands.
int report_error(const ::quillbarrow::analysis::AnalysisError& error);

}  // namespace quillbarrow::cli::analysis
