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
#include <span>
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

// What a scanner reads from the head of a file in a language whose
// statements of interest (directives, package clause, imports) precede
// every declaration, as its compiler and build tool require: they are read
// only before the file's first declaration, in the whole text as in a head.
struct HeadStatements {
  // The kinds of the top-level nodes that may stand before the
  // declarations: those that hold what the scanner reads, and the file's
  // other directives.
  std::span<const std::string_view> kinds;
  // The types of the tokens that begin only a declaration, never such a
  // statement nor anything inside one.
  std::span<const std::string_view> openers;
  // The words of those tokens, which guess where the first declaration
  // begins: at the first line that starts with one.
  std::span<const std::string_view> opener_words;
};

// Where the declarations of a parsed file begin, by `statements`: the start
// of the first top-level node, in text order, whose first token is an
// opener, a syntax error node counting as its children (so that a node the
// parser wrapped in an error at a later syntax error keeps its place);
// npos when none does. The statements read are those before it.
std::size_t declarations_start(TSNode root, const HeadStatements& statements);

// The tree a scanner reads a source file's head statements from.
struct HeadTree {
  Tree tree;
  // Where the statement holding the last keyword ends at the latest, or
  // where the first declaration begins: the top-level nodes that begin
  // there or later, which in a head are what the cut broke off, hold none
  // of the statements read. No bound (npos) for a text parsed whole.
  std::size_t read_before = 0;
  // Where the declarations begin (declarations_start): nothing found at or
  // after it is read, in a head as in the whole text.
  std::size_t declarations = 0;
};

// Parses a source file for the statements holding `words` (last_keyword):
// only its head (parse_head) unless `parse_whole`, the parses sharing the
// file's `limit` (parse_until); an empty tree when no keyword stands in it.
// A head also ends at the first declaration by `statements`, once its tree
// shows that declaration's first token valid after the last statement.
// None when a parse was given up, with the WARN line of parse_file naming
// `shown`. The caller reads only top-level nodes that begin before
// `read_before`, and of them only what begins before `declarations`, which
// gives the same statements from a head as from the whole text.
std::optional<HeadTree> parse_keyword_head(Grammar grammar, std::string_view source, std::string_view shown,
                                           std::chrono::milliseconds limit,
                                           std::initializer_list<std::string_view> words, bool dollar_names,
                                           const HeadStatements& statements, bool parse_whole);

// What the tree of a head of `cut` bytes shows, by the rule above. With
// `statements`, a head is also enough when every top-level node before some
// node N is one of the statements read (or a comment), and N's first token
// is an opener that the rule above shows to follow the last of them (N
// itself may be broken off at the cut): the statements end there, in the
// whole text too. Then a statement before the last may hold a syntax error
// the parser repaired, as the whole text holds it, when the last statement
// is sound and was completed while the parser followed one reading; and
// when the root is an error, the text before N must parse into nothing but
// such statements and comments.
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
  // Whether that token begins the first declaration.
  bool at_declaration = false;
};
HeadReading read_head(TSNode root, LastHit last, std::size_t cut, const HeadStatements* statements = nullptr);

}  // namespace quillbarrow::scanner::syntax
