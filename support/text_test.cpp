#include "support/text.h"

#include <cstdint>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace quillbarrow::support::text {
namespace {

using Pieces = std::vector<std::string_view>;

TEST(Text, LinesDropOneCarriageReturnAndNoEmptyLastLine) {
  EXPECT_EQ(lines("a\r\nb\n"), (Pieces{"a", "b"}));
  EXPECT_EQ(lines("a\n\nb"), (Pieces{"a", "", "b"}));
  EXPECT_EQ(lines("a\r\r\n"), (Pieces{"a\r"}));
  EXPECT_EQ(lines(""), Pieces{});
  EXPECT_EQ(lines("\n"), (Pieces{""}));
}

TEST(Text, WildcardsMatchWholeNames) {
  EXPECT_TRUE(matches_wildcards("*.gradle", "spring-security-core.gradle"));
  EXPECT_FALSE(matches_wildcards("*.gradle", "build.gradle.kts"));
  EXPECT_TRUE(matches_wildcards("a?c*", "abcdef"));
  EXPECT_TRUE(matches_wildcards("**", ""));
  EXPECT_FALSE(matches_wildcards("a*b", "acbx"));
  // Many stars over a long name end at once.
  EXPECT_FALSE(matches_wildcards("*a*a*a*a*a*b", std::string(10000, 'a')));
}

TEST(Text, TrimUsesUnicodeWhiteSpace) {
  EXPECT_EQ(trim("\u00A0 x y\u3000\t"), "x y");
  EXPECT_EQ(trim("\u2028\u0085"), "");
  EXPECT_EQ(trim("\u200Bx"), "\u200Bx");  // zero-width space is not White_Space
  // ASCII white space first, then more beyond ASCII.
  EXPECT_EQ(trim_start(" \t\r\u3000\v\u0085x "), "x ");
  EXPECT_EQ(trim_start(" \t\n\v\f\r"), "");
  EXPECT_EQ(trim_start("  \u00E9 "), "\u00E9 ");
  EXPECT_EQ(trim_start(" \x1c x"), "\x1c x");  // an information separator is not White_Space
  EXPECT_EQ(trim_start(" \xFF"), "\xFF");
  EXPECT_EQ(split_white_space(" a\u00A0b  c "), (Pieces{"a", "b", "c"}));
  EXPECT_EQ(split("a,,b,", ","), (Pieces{"a", "", "b", ""}));
}

TEST(Text, LowerCasingIsFullUnicode) {
  struct Case { std::string_view in, out; };
  for (const Case& c : {Case{"KOTLIN", "kotlin"}, Case{"ÉTÉ", "été"}, Case{"\u212A", "k"},
                        Case{"\u0130", "i\u0307"}, Case{"GoLang", "golang"}}) {
    EXPECT_EQ(to_lower(c.in), c.out) << c.in;
  }
  EXPECT_TRUE(is_uppercase(U'A'));
  EXPECT_TRUE(is_uppercase(0x1D400));
  EXPECT_TRUE(is_uppercase(0x24B6));
  EXPECT_FALSE(is_uppercase(0x01C5));
  EXPECT_FALSE(is_uppercase(U'a'));
}

TEST(Text, LowercaseIsTheUnicodeProperty) {
  EXPECT_TRUE(is_lowercase(U'a'));
  EXPECT_TRUE(is_lowercase(0x00DF));   // sharp s, no single upper-case letter
  EXPECT_TRUE(is_lowercase(0x0138));   // kra, no upper-case form at all
  EXPECT_TRUE(is_lowercase(0x00AA));   // feminine ordinal, lower case but no letter case mapping
  EXPECT_TRUE(is_lowercase(0x1D41A));  // mathematical bold small a
  EXPECT_FALSE(is_lowercase(U'A'));
  EXPECT_FALSE(is_lowercase(0x01C5));  // title case
  EXPECT_FALSE(is_lowercase(U'_'));
}

TEST(Text, LossyUtf8ReplacesEachMaximalInvalidSubpart) {
  EXPECT_EQ(lossy_utf8("a\xFF" "b"), "a\uFFFDb");
  EXPECT_EQ(lossy_utf8("\xF0\x9F\x98"), "\uFFFD");         // truncated four-byte sequence
  EXPECT_EQ(lossy_utf8("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");  // surrogate
  EXPECT_EQ(lossy_utf8("\xC0\xAF"), "\uFFFD\uFFFD");       // overlong
  EXPECT_TRUE(is_valid_utf8("é😀"));
  EXPECT_FALSE(is_valid_utf8("\x80"));
  EXPECT_EQ(char_count("é😀a"), 3u);
}

TEST(Text, Utf8CheckFindsAFaultAtAnyOffsetInLongText) {
  // Long ASCII runs are checked a word at a time: a character beyond ASCII,
  // good or broken, must be seen wherever it falls against those words.
  for (std::size_t at = 0; at <= 17; ++at) {
    const std::string ascii(at, 'a');
    const std::string tail(17 - at, 'b');
    EXPECT_TRUE(is_valid_utf8(ascii + "\xC3\xA9" + tail)) << at;
    EXPECT_TRUE(is_valid_utf8(ascii + "\xF0\x9F\x98\x80" + tail)) << at;
    EXPECT_FALSE(is_valid_utf8(ascii + "\x80" + tail)) << at;
    EXPECT_FALSE(is_valid_utf8(ascii + "\xC3" + tail)) << at;  // lead byte without its continuation
    EXPECT_FALSE(is_valid_utf8(ascii + "\xED\xA0\x80" + tail)) << at;  // surrogate
  }
}

TEST(Text, ByteOrderIsUnsignedWithPrefixFirst) {
  EXPECT_TRUE(byte_less("B", "a"));
  EXPECT_TRUE(byte_less("a", "ab"));
  EXPECT_TRUE(byte_less("z", "\xC3\xA9"));
  EXPECT_EQ(byte_compare("x", "x"), 0);
}

TEST(Text, DebugQuote) {
  EXPECT_EQ(debug_quote("a\"b\\c\n\r\t"), R"("a\"b\\c\n\r\t")");
  EXPECT_EQ(debug_quote(std::string_view("\0\x1b\x7f", 3)), R"("\0\u{1b}\u{7f}")");
  EXPECT_EQ(debug_quote("é/x"), "\"é/x\"");
  EXPECT_EQ(debug_quote("a\xFF"), R"("a\xFF")");
}

TEST(Text, EscapeControlsKeepsTabAndLineFeedUnlessAsked) {
  // ESC, BEL, tab, line feed, CR, DEL, the C1 CSI; no-break space, é and an
  // invalid byte are kept.
  const std::string text = "\x1b]0;t\x07" "a\tb\nc\rd\x7f" "\xc2\x9b" "2J \xc2\xa0" "é\xff";
  EXPECT_EQ(escape_controls(text), "\\u{1b}]0;t\\u{7}a\tb\nc\\u{d}d\\u{7f}\\u{9b}2J \xc2\xa0" "é\xff");
  EXPECT_EQ(escape_controls(text, false),
            "\\u{1b}]0;t\\u{7}a\\u{9}b\\u{a}c\\u{d}d\\u{7f}\\u{9b}2J \xc2\xa0" "é\xff");
  EXPECT_EQ(escape_controls(std::string_view("a\0b", 3)), "a\\u{0}b");
}

TEST(Text, Utf8PrefixNeverEndsInsideACharacter) {
  EXPECT_EQ(utf8_prefix("abc", 5), "abc");
  EXPECT_EQ(utf8_prefix("abé", 3), "ab");
  EXPECT_EQ(utf8_prefix("ab😀", 5), "ab");
  EXPECT_EQ(utf8_prefix("ab😀c", 6), "ab😀");
}

// The search by a pair of the word's bytes answers as rfind does, whatever
// the text's length against the sixteen-byte blocks, wherever the word lies
// (at either end, overlapping itself, split by a block's edge) and whatever
// the limit.
TEST(Text, AnchoredReverseSearchAnswersAsRfind) {
  struct Word {
    std::string_view word;
    std::size_t anchor;
  };
  const Word words[] = {{"import", 2}, {"require", 2}, {"ab", 0}, {"aaa", 1}};
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  const std::string_view pieces[] = {"import", "impor", "port", "po", "require", "qu", "a", "ab", "aa", " ", "\n", "x"};
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const std::size_t count = next() % 24;
    for (std::size_t i = 0; i < count; ++i) text += pieces[next() % std::size(pieces)];
    for (const Word& w : words) {
      const std::size_t limits[] = {std::string_view::npos, 0, text.size() / 2, text.size(),
                                    next() % (text.size() + 3)};
      for (const std::size_t limit : limits) {
        EXPECT_EQ(text::rfind_anchored(text, w.word, w.anchor, limit), std::string_view(text).rfind(w.word, limit))
            << text << " / " << w.word << " / " << limit;
      }
    }
  }
}

}  // namespace
}  // namespace quillbarrow::support::text
