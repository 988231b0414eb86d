#pragma once
// Terminal styling for standard output. A Style renders a text with its
// escape sequences only when colour is on; widths and paddings are always
// computed on the plain text (text::char_count), never on styled output.
//
//   bool colour = style::colour_enabled();
//   out += style::Style().bold().red().paint("error", colour);

#include <cstdint>
#include <string>
#include <string_view>

namespace quillbarrow::support::style {

enum class Colour : std::uint8_t {
  None = 0,
  Black = 30,
  Red = 31,
  Green = 32,
  Yellow = 33,
  Blue = 34,
  Magenta = 35,
  Cyan = 36,
  White = 37,
};

// Escape sequences, for the few places that write fixed sequences.
inline constexpr std::string_view reset = "\x1b[0m";

class Style {
 public:
  constexpr Style() = default;
  constexpr Style bold() const { return with(kBold); }
  constexpr Style dimmed() const { return with(kDim); }
  constexpr Style italic() const { return with(kItalic); }
  constexpr Style underline() const { return with(kUnderline); }
  constexpr Style fg(Colour colour) const {
    Style s = *this;
    s.fg_ = colour;
    return s;
  }
  constexpr Style red() const { return fg(Colour::Red); }
  constexpr Style green() const { return fg(Colour::Green); }
  constexpr Style yellow() const { return fg(Colour::Yellow); }
  constexpr Style blue() const { return fg(Colour::Blue); }
  constexpr Style magenta() const { return fg(Colour::Magenta); }
  constexpr Style cyan() const { return fg(Colour::Cyan); }
  constexpr Style white() const { return fg(Colour::White); }

  // The opening escape: ESC "[" codes joined by ";" "m", codes in the order
  // bold 1, dim 2, italic 3, underline 4, then the colour; empty for a plain
  // style.
  std::string prefix() const;
  // `text` wrapped in prefix() and reset when `colour` is on and the style is
  // not plain; otherwise `text` alone. Either way its own control characters
  // but tab and line feed are escaped (text::escape_controls): what is
  // painted is often a workspace text, and only the style's own escapes may
  // act on the terminal.
  std::string paint(std::string_view text, bool colour) const;

  friend constexpr bool operator==(const Style&, const Style&) = default;

 private:
  static constexpr std::uint8_t kBold = 1, kDim = 2, kItalic = 4, kUnderline = 8;
  constexpr Style with(std::uint8_t flag) const {
    Style s = *this;
    s.flags_ = static_cast<std::uint8_t>(s.flags_ | flag);
    return s;
  }
  std::uint8_t flags_ = 0;
  Colour fg_ = Colour::None;
};

// The colour decision for standard output, from the values of CLICOLOR_FORCE,
// NO_COLOR and CLICOLOR (nullptr when unset) and whether standard output is a
// terminal: CLICOLOR_FORCE set and not "0" forces colour; otherwise NO_COLOR
// set to a non-empty value disables it; otherwise colour when CLICOLOR is not
// "0" and standard output is a terminal.
bool decide_colour(const char* clicolor_force, const char* no_color, const char* clicolor,
                   bool stdout_is_terminal);
// The same decision from the real environment and standard output.
bool colour_enabled();

}  // namespace quillbarrow::support::style
