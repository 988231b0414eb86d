#include "cli/dispatch.h"

#include <filesystem>
#include <system_error>
#include <utility>
#include <variant>

// Handler headers go here.
#include "cli/analysis.h"
#include "cli/architecture.h"
#include "cli/config_commands.h"
#include "cli/scan.h"
#include "cli/upload/upload.h"
#include "cli/validation/circles.h"
#include "cli/validation/diff.h"
#include "cli/validation/rules.h"
#include "cli/validation/validate.h"
#include "support/log.h"
#include "support/text.h"

namespace quillbarrow::cli {
namespace {

template <typename... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <typename... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// The commands that scan the workspace at -p say a path that is not there
// as such, not as a workspace without a known language. diff reads the
// files it is given, and the configuration commands may name a file to be
// written.
bool workspace_missing(const CommandContext& ctx, const SubCommand& command) {
  if (std::holds_alternative<validation::diff::DiffCommand>(command) ||
      std::holds_alternative<config::ReadConfigCommand>(command) ||
      std::holds_alternative<config::WriteConfigCommand>(command)) {
    return false;
  }
  std::error_code error;
  if (std::filesystem::exists(std::filesystem::path(ctx.resolved_path), error) || error) return false;
  support::log::error("The path `{}` does not exist", support::text::escape_controls(ctx.resolved_path));
  return true;
}

}  // namespace

int dispatch([[maybe_unused]] CommandContext& ctx, SubCommand command) {
  if (workspace_missing(ctx, command)) return 2;
  // One line per subcommand, in command-table order. A handler takes the
  // context (ctx.io for output and environment, ctx.language, ctx.path,
  // ctx.resolved_path, ctx.ignore, ctx.quiet) and its record, and returns
  // the exit code; it never ends the process itself. Plugging one in means
  // replacing its line, for example:
  //   [&](validation::ValidateCommand c) { return validation::run_validation(ctx, std::move(c)); },
  return std::visit(
      Overloaded{
          [&](config::ReadConfigCommand) { return config::read_config(ctx); },
          [&](config::WriteConfigCommand c) { return config::write_config(ctx, std::move(c)); },
          [&](upload::command::UploadCommand c) { return upload::scan_and_upload(ctx, std::move(c)); },
          [&](scan::ScanCommand c) { return scan::scan(ctx, std::move(c)); },
          [&](validation::ValidateCommand c) { return validation::run_validation(ctx, std::move(c)); },
          [&](validation::diff::DiffCommand c) { return validation::diff::run_diff(ctx, std::move(c)); },
          [&](validation::circles::CheckCirclesCommand c) {
            return validation::circles::run_check_circles(ctx, std::move(c));
          },
          [&](validation::rules::ValidateRulesCommand c) {
            return validation::rules::run_validate_rules(ctx, std::move(c));
          },
          [&](architecture::ArchitectureCommand c) { return architecture::run_architecture(ctx, std::move(c)); },
          [&](architecture::SuggestLayersCommand c) { return architecture::run_suggest_layers(ctx, std::move(c)); },
          [&](analysis::CheckDependencyCommand c) { return analysis::run_check_dependency(ctx, std::move(c)); },
          [&](analysis::CheckImportCommand c) { return analysis::run_check_import(ctx, std::move(c)); },
          [&](analysis::ExplainDependencyCommand c) { return analysis::run_explain_dependency(ctx, std::move(c)); },
          [&](analysis::ContextCommand c) { return analysis::run_context(ctx, std::move(c)); },
          [&](analysis::WouldCreateCycleCommand c) { return analysis::run_would_create_cycle(ctx, std::move(c)); },
          [&](analysis::PlacementCommand c) { return analysis::run_placement(ctx, std::move(c)); },
      },
      std::move(command));
}

}  // namespace quillbarrow::cli
