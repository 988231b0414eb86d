#include "cli/dispatch.h"

#include <string_view>
#include <utility>
#include <variant>

#include "support/log.h"

// Handler headers go here.
#include "cli/config_commands.h"
#include "cli/scan.h"
#include "cli/upload/upload.h"
#include "cli/validation/circles.h"
#include "cli/validation/diff.h"
#include "cli/validation/rules.h"
#include "cli/validation/validate.h"

namespace quillbarrow::cli {
namespace {

template <typename... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <typename... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// A command whose handler is not built yet says so and fails; nothing may
// pretend to work.
int not_available(std::string_view command) {
  support::log::error("{} is not available yet", command);
  return 2;
}

}  // namespace

int dispatch([[maybe_unused]] CommandContext& ctx, SubCommand command) {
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
          [&](architecture::ArchitectureCommand) { return not_available("architecture"); },
          [&](architecture::SuggestLayersCommand) { return not_available("suggest-layers"); },
          [&](analysis::CheckDependencyCommand) { return not_available("check-dependency"); },
          [&](analysis::CheckImportCommand) { return not_available("check-import"); },
          [&](analysis::ExplainDependencyCommand) { return not_available("explain-dependency"); },
          [&](analysis::ContextCommand) { return not_available("context"); },
          [&](analysis::WouldCreateCycleCommand) { return not_available("would-create-cycle"); },
          [&](analysis::PlacementCommand) { return not_available("placement"); },
      },
      std::move(command));
}

}  // namespace quillbarrow::cli
