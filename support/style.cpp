/*
 * Renders Style values as terminal escape sequences, and decides from the environment and standard
 * output whether colour is used.
 */
#include "support/style.h"

#include <cstdlib>

#include <unistd.h>

#include "support/text.h"

namespace quillbarrow::support::style {

std::string Style::prefix() const {
  std::string codes;
  const auto add = [&codes](int code) {
    if (!codes.empty()) codes += ';';
    codes += std::to_string(code);
  };
  // The order of these calls fixes the order of the codes: bold red renders "1;31".
  if (flags_ & kBold) add(1);
  if (flags_ & kDim) add(2);
  if (flags_ & kItalic) add(3);
  if (flags_ & kUnderline) add(4);
  // Colour's values are the terminal foreground codes 30 to 37, so the cast writes them directly.
  if (fg_ != Colour::None) add(static_cast<int>(fg_));
  // A plain style gives an empty prefix, and paint then adds no reset either.
  if (codes.empty()) return codes;
  return "\x1b[" + codes + "m";
}

std::string Style::paint(std::string_view text, bool colour) const {
  std::string open = colour ? prefix() : std::string();
  // Control characters are escaped in both branches, so only the style's own escapes reach the
  // terminal.
  if (open.empty()) return text::escape_controls(text);
  open += text::escape_controls(text);
  open += reset;
  return open;
}

bool decide_colour(const char* clicolor_force, const char* no_color, const char* clicolor,
                   bool stdout_is_terminal) {
  // An empty CLICOLOR_FORCE counts as set and not "0", so it forces colour.
  if (clicolor_force != nullptr && std::string_view(clicolor_force) != "0") return true;
  if (no_color != nullptr && *no_color != '\0') return false;
  if (clicolor != nullptr && std::string_view(clicolor) == "0") return false;
  return stdout_is_terminal;
}

bool colour_enabled() {
  // isatty returns 1 only when standard output is a terminal.
  return decide_colour(std::getenv("CLICOLOR_FORCE"), std::getenv("NO_COLOR"), std::getenv("CLICOLOR"),
                       ::isatty(STDOUT_FILENO) == 1);
}

}  // namespace quillbarrow::support::style
