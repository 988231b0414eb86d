/*
 * Checks the colour decision's order of precedence across the three variables and the terminal
 * flag, and the exact escape sequences paint writes.
 */
#include "support/style.h"

#include <gtest/gtest.h>

namespace quillbarrow::support::style {
namespace {

TEST(Style, ColourDecision) {
  struct Case { const char* force; const char* no_color; const char* clicolor; bool tty; bool colour; };
  for (const Case& c : {
           // Nothing is set, so the terminal flag decides alone.
           Case{nullptr, nullptr, nullptr, true, true},
           Case{nullptr, nullptr, nullptr, false, false},
           Case{"1", nullptr, nullptr, false, true},   // forced without a terminal
           Case{"1", "1", "0", false, true},           // force beats NO_COLOR and CLICOLOR
           Case{"", nullptr, nullptr, false, true},    // set and not "0"
           Case{"0", nullptr, nullptr, true, true},    // "0" does not force, terminal decides
           Case{"0", nullptr, nullptr, false, false},
           Case{nullptr, "1", nullptr, true, false},
           Case{nullptr, "", nullptr, true, true},     // empty NO_COLOR keeps colour
           Case{nullptr, nullptr, "0", true, false},
           Case{nullptr, nullptr, "1", false, false},  // CLICOLOR alone never forces
       }) {
    EXPECT_EQ(decide_colour(c.force, c.no_color, c.clicolor, c.tty), c.colour)
        << (c.force ? c.force : "-") << " " << (c.no_color ? c.no_color : "-") << " "
        << (c.clicolor ? c.clicolor : "-") << " " << c.tty;
  }
}

TEST(Style, PaintOnlyWhenColourIsOn) {
  // Bold comes before the colour, so the codes are "1;31", closed by the reset sequence.
  EXPECT_EQ(Style().bold().red().paint("x", true), "\x1b[1;31mx\x1b[0m");
  EXPECT_EQ(Style().dimmed().paint("x", true), "\x1b[2mx\x1b[0m");
  EXPECT_EQ(Style().italic().cyan().paint("x", true), "\x1b[3;36mx\x1b[0m");
  // With colour off, a styled text is returned as it is.
  EXPECT_EQ(Style().bold().red().paint("x", false), "x");
  // A plain style writes no escape even with colour on.
  EXPECT_EQ(Style().paint("plain", true), "plain");
}

}  // namespace
}  // namespace quillbarrow::support::style
