#pragma once
// Parsing only the head of a source that holds what a scanner reads.
//
// Imports and namespace directives stand in a file's first lines, and each
// holds a keyword that can be found in the text without parsing. A parser
// reads a text from left to right: what it has built from the tokens before
// some point depends on those tokens and on the token after them, never on
// the text beyond. Once the parser has completed the top-level statement
// that holds the last keyword, on reading the first token after it, that
// statement's subtree, and every subtree before it, is what the parse of the
// whole text holds as well; a syntax error further on can only wrap them,
// whole, in an error node. So a head of the text that ends a little after
// that token gives the same nodes for every keyword as the whole text.
//
// A head is accepted only when its own tree shows this (read_head):
//  - no top-level node up to the statement holding the last keyword has a
//    syntax error, and that statement holds the whole keyword;
//  - the next top-level node (mostly broken off at the cut) begins with a
//    real token, not one the parser made up or an error, that ends at least
//    kHeadLookahead bytes before the cut, as the lexer looks a few bytes past
//    a token to end it;
//  - the parser completed the statement on reading that token, while it
//    followed one reading of the text, and the token is valid after it;
//  - when the root itself is an error node (the parser closed what it had
//    open at the cut so), the text before that token parses without error.
// Otherwise a longer head is tried, and the whole text in the end.

#include <chrono>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "scanner/syntax.h"

namespace quillbarrow::scanner::syntax {

// Bytes between the end of the token after the last statement read and the
// end of the head: more than the lexers of the grammars in use look ahead
// past a token ("instanceof" is the longest word the JavaScript scanner peeks
// at to decide on a statement's end).
inline constexpr std::size_t kHeadLookahead = 64;

// Where the last keyword of interest lies in a text: [start, end).
struct LastHit {
  std::size_t start = 0;
  std::size_t end = 0;
};

// Where the last of `words` stands in `source` where a lexer may read it as
// that keyword, none when nowhere. An occurrence is passed over only where
// it surely is no keyword:
//  - an identifier surely goes on around it: an ASCII letter, digit or "_"
//    (and "$" where `dollar_names`) follows, or a run of them that begins
//    with a letter, "_" (or "$") leads into it;
//  - its line holds, before it, only spaces and tabs, then "//", then no
//    quote, backtick, "*", "$", "{", "}" or carriage return: whether that
//    "//" opens a line comment or stands in a block comment or a string
//    spanning lines, nothing on the line before the word ends it.
// Every other occurrence counts: a place too many costs only time.
std::optional<LastHit> last_keyword(std::string_view source, std::initializer_list<std::string_view> words,
                                    bool dollar_names);

// A parse of one text (a head or the whole), bounded in time by the caller:
// none when it was abandoned, which ends the search.
using TextParse = std::function<std::optional<Tree>(std::string_view text)>;

// Parses with `grammar` until `deadline`, so that the parses of one file
// and the work on their trees share its time, each parse bounded in memory
// as well (parse_within); calls `abandoned` (which logs) with the reason
// when a parse is given up. `limit` is the time the reason names.
TextParse parse_until(Grammar grammar, Clock::time_point deadline, std::chrono::milliseconds limit,
                      std::function<void(std::string_view why)> abandoned);

// The tree of the shortest head of `source` found to read everything up to
// the end of `last` as the whole text does (its source() is that head), or
// of the whole text. None when a parse was abandoned.
std::optional<Tree> parse_head(std::string_view source, LastHit last, const TextParse& parse);

// The tree a scanner reads a source file's head statements from.
struct HeadTree {
  Tree tree;
  // Where the statement holding the last keyword ends at the latest: the
  // top-level nodes that begin there or later, which in a head are what the
  // cut broke off, hold none of the statements read. No bound (npos) for
  // a text parsed whole on request.
  std::size_t read_before = 0;
};

// Parses a source file for the statements holding `words` (last_keyword):
// only its head (parse_head) unless `parse_whole`, the parses sharing the
// file's `limit` (parse_until); an empty tree when no keyword stands in it.
// None when a parse was given up, with the WARN line of parse_file naming
// `shown`. The caller reads only top-level nodes that begin before
// `read_before`, which gives the same statements from a head as from the
// whole text.
std::optional<HeadTree> parse_keyword_head(Grammar grammar, std::string_view source, std::string_view shown,
                                           std::chrono::milliseconds limit,
                                           std::initializer_list<std::string_view> words, bool dollar_names,
                                           bool parse_whole);

// What the tree of a head of `cut` bytes shows, by the rule above.
struct HeadReading {
  enum Result {
    No,
    // Reads everything up to the end of the hit as the whole text does.
    Enough,
    // The same, once the text before `next` parses without a syntax error.
    IfCleanBefore,
  } result = No;
  // Where the token after the statement holding the hit begins.
  std::size_t next = 0;
};
HeadReading read_head(TSNode root, LastHit last, std::size_t cut);

}  // namespace quillbarrow::scanner::syntax
