#pragma once
// The check-circles command: circular dependencies only, as markdown, as a
// JSON object {"circles": [...]} with every object's keys in byte order, or
// as the human circles listing.

#include "cli/command_line.h"
#include "cli/context.h"
#include "cli/validation/circles_listing.h"

namespace quillbarrow::cli::validation::circles {

// 1 under --ci when a circle was found, else 0; 2 for an unknown format
// (after the work) or a scan failure; 3 when the configuration file cannot
// be loaded.
int run_check_circles(CommandContext& ctx, CheckCirclesCommand command);

// INFO "{N} loops between packages close only through test code, …" when
// the search left such loops out.
void log_test_only_loops(const core::validation::circles::CircleValidationResult& result);

// The JSON form: {"circles": [...]} indented, every object's keys in byte
// order, then a newline.
void print_circles_json(std::ostream& out, const std::vector<CircularDependency>& circles);

}  // namespace quillbarrow::cli::validation::circles
