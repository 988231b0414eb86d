/*
 * Reads the colour variables from the run's Io, not the process, and hands them with the terminal
 * flag to the shared decision.
 */
#include "cli/colour.h"

#include <optional>
#include <string>

#include "support/style.h"

namespace quillbarrow::cli {

bool stdout_colour(const Io& io) {
  const std::optional<std::string> force = io.env("CLICOLOR_FORCE");
  const std::optional<std::string> no_color = io.env("NO_COLOR");
  const std::optional<std::string> clicolor = io.env("CLICOLOR");
  // Unset variables go as null, so an empty value stays distinct from a missing one.
  return support::style::decide_colour(force ? force->c_str() : nullptr, no_color ? no_color->c_str() : nullptr,
                                       clicolor ? clicolor->c_str() : nullptr, io.stdout_is_terminal);
}

}  // namespace quillbarrow::cli
