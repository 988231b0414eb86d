#include "scanner/prefix_parse.h"

#include <algorithm>
#include <utility>

namespace quillbarrow::scanner::syntax {
namespace {

// The first leaf below `node`, anonymous tokens included.
TSNode first_token(TSNode node) {
  while (ts_node_child_count(node) > 0) node = ts_node_child(node, 0);
  return node;
}

bool opens_line(char c) {
  switch (c) {
    case ' ': case '\t': case '\r': case '\n': case '\f': case '\v':
    case '}': case ')': case ']': case '/': case '*':
      return false;
    default:
      return true;
  }
}

// Where a first head ends: past the start of the first line after the hit
// that begins in its first column with a character that may open a
// statement, as the next top-level statement mostly does in formatted code.
// Only a guess: the head's own tree decides whether it is enough.
std::size_t first_cut(std::string_view source, std::size_t after) {
  constexpr std::size_t kRoom = 2 * kHeadLookahead;
  for (std::size_t line = source.find('\n', after); line != std::string_view::npos && line + 1 < source.size();
       line = source.find('\n', line + 1)) {
    if (opens_line(source[line + 1])) return line + 1 + kRoom;
  }
  return source.size();
}

// Never in the middle of a UTF-8 sequence.
std::size_t at_character(std::string_view source, std::size_t cut) {
  while (cut < source.size() && (static_cast<unsigned char>(source[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

bool is_one_of(std::string_view type, std::span<const std::string_view> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

// Whether `token` is a real token of the text, not one the parser made up,
// an error or a comment, that begins `node` and ends early enough before
// the cut for the lexer to have read it as in the whole text.
bool is_real_first_token(TSNode token, TSNode node, std::size_t cut) {
  return !ts_node_is_missing(token) && !ts_node_is_error(token) && !ts_node_is_extra(token) &&
         ts_node_start_byte(token) == ts_node_start_byte(node) && ts_node_end_byte(token) > ts_node_start_byte(token) &&
         std::size_t{ts_node_end_byte(token)} + kHeadLookahead <= cut;
}

bool opens_declaration(TSNode token, const HeadStatements& statements) {
  return !ts_node_is_missing(token) && is_one_of(ts_node_type(token), statements.openers);
}

// Where the first line at or after `from` that begins, in its first column,
// with an opener's word standing alone begins: where a formatted file's
// first declaration mostly begins. Only a guess: a head's tree decides.
std::optional<std::size_t> guess_declarations(std::string_view source, std::size_t before,
                                              std::span<const std::string_view> words) {
  for (std::size_t line = 0; line < before && line < source.size();) {
    for (std::string_view word : words) {
      const std::size_t end = line + word.size();
      if (source.substr(line, word.size()) == word && end < source.size() &&
          (source[end] == ' ' || source[end] == '\t' || source[end] == '(')) {
        return line;
      }
    }
    const std::size_t newline = source.find('\n', line);
    if (newline == std::string_view::npos) break;
    line = newline + 1;
  }
  return std::nullopt;
}

bool accepts(const TSLanguage* language, TSStateId state, TSSymbol symbol) {
  TSLookaheadIterator* valid = ts_lookahead_iterator_new(language, state);
  if (valid == nullptr) return false;
  bool found = false;
  while (!found && ts_lookahead_iterator_next(valid)) found = ts_lookahead_iterator_current_symbol(valid) == symbol;
  ts_lookahead_iterator_delete(valid);
  return found;
}

// Whether the parser completed `statement` on reading `token`, in the same
// way whatever follows. The runtime records no parse state for a node it
// completed while it followed more than one reading of the text (an
// ambiguity the rest of the text may settle otherwise): that is refused.
// Then the state after the statement must have an action for the token: the
// state before the statement completes it on every token the state after it
// accepts, so the parser did not find a syntax error there, whose repair in
// the whole text might have taken the statement apart. A grammar may end a
// statement with a hidden token of its own (Go's line break), which no
// node shows: then the token must be valid after one such token.
bool may_follow(TSNode statement, TSNode token) {
  const TSLanguage* language = ts_node_language(statement);
  const TSStateId before = ts_node_parse_state(statement);
  if (before >= ts_language_state_count(language)) return false;
  const TSStateId after = ts_language_next_state(language, before, ts_node_grammar_symbol(statement));
  if (after == 0) return false;
  const TSSymbol symbol = ts_node_grammar_symbol(token);
  if (accepts(language, after, symbol)) return true;
  if (ts_node_end_byte(statement) >= ts_node_start_byte(token)) return false;
  TSLookaheadIterator* valid = ts_lookahead_iterator_new(language, after);
  if (valid == nullptr) return false;
  bool found = false;
  while (!found && ts_lookahead_iterator_next(valid)) {
    const TSSymbol hidden = ts_lookahead_iterator_current_symbol(valid);
    if (ts_language_symbol_type(language, hidden) != TSSymbolTypeAuxiliary) continue;
    const TSStateId next = ts_language_next_state(language, after, hidden);
    found = next != 0 && accepts(language, next, symbol);
  }
  ts_lookahead_iterator_delete(valid);
  return found;
}

bool is_ascii_name(char c, bool dollar_names) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         (dollar_names && c == '$');
}

// Where the line of the word at `at` begins when the word stands in a
// comment or a string that takes the line up to it (see last_keyword): as
// does every place on that line before it.
std::optional<std::size_t> commented_line(std::string_view source, std::size_t at) {
  const std::size_t newline = at == 0 ? std::string_view::npos : source.rfind('\n', at - 1);
  const std::size_t line = newline == std::string_view::npos ? 0 : newline + 1;
  std::size_t i = line;
  while (i < at && (source[i] == ' ' || source[i] == '\t')) ++i;
  if (i + 2 > at || source[i] != '/' || source[i + 1] != '/') return std::nullopt;
  if (source.substr(i + 2, at - i - 2).find_first_of("'\"`*${}\r") != std::string_view::npos) return std::nullopt;
  return line;
}

// The last place of `word` that may be read as it. Each byte is looked at a
// bounded number of times: an identifier run that rules out one place rules
// out every place inside it, and a commented line every place on it.
std::optional<std::size_t> last_word(std::string_view source, std::string_view word, bool dollar_names) {
  std::size_t at = source.rfind(word);
  while (at != std::string_view::npos) {
    const std::size_t end = at + word.size();
    std::size_t next = at;  // the last place still to try is before this
    if (end >= source.size() || !is_ascii_name(source[end], dollar_names)) {
      std::size_t run = at;
      while (run > 0 && is_ascii_name(source[run - 1], dollar_names)) --run;
      if (run != at && !(source[run] >= '0' && source[run] <= '9')) {
        // Every place that starts inside the run is ruled out; one at its
        // start may still count.
        next = run + 1;
      } else if (const std::optional<std::size_t> line = commented_line(source, at)) {
        next = *line;
      } else {
        return at;
      }
    }
    if (next == 0) break;
    at = source.rfind(word, next - 1);
  }
  return std::nullopt;
}

}  // namespace

std::optional<LastHit> last_keyword(std::string_view source, std::initializer_list<std::string_view> words,
                                    bool dollar_names) {
  std::optional<LastHit> last;
  for (std::string_view word : words) {
    const std::optional<std::size_t> at = last_word(source, word, dollar_names);
    if (at && (!last || *at > last->start)) last = LastHit{*at, *at + word.size()};
  }
  return last;
}

HeadReading read_head(TSNode root, LastHit last, std::size_t cut, const HeadStatements* statements) {
  HeadReading reading;
  TSTreeCursor cursor = ts_tree_cursor_new(root);
  TSNode statement{};
  // Whether every top-level node so far is a statement read or a comment,
  // and the last of those statements.
  bool only_statements = statements != nullptr;
  TSNode previous{};
  // Whether one of those statements holds a syntax error, which only the
  // declaration rule lets pass (see there).
  bool repaired = false;
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do {
      const TSNode node = ts_tree_cursor_current_node(&cursor);
      if (ts_node_is_null(statement)) {
        const bool comment = ts_node_is_extra(node) && !ts_node_is_error(node);
        if (only_statements && !comment && !is_one_of(ts_node_type(node), statements->kinds)) {
          const TSNode token = first_token(node);
          if (opens_declaration(token, *statements)) {
            // The statements end here, whatever this declaration holds and
            // however far the cut broke it off. A statement the parser
            // repaired before (Dart's `library;`, which the grammar does not
            // know) is what the whole text holds too when the last statement
            // is sound and was completed while the parser followed one
            // reading (may_follow): its repair was settled by then.
            if (!is_real_first_token(token, node, cut) ||
                (!ts_node_is_null(previous) && !may_follow(previous, token)) ||
                (repaired && (ts_node_is_null(previous) || ts_node_has_error(previous)))) {
              break;
            }
            reading.next = ts_node_start_byte(token);
            reading.at_declaration = true;
            reading.result = ts_node_is_error(root) ? HeadReading::IfCleanBefore : HeadReading::Enough;
            break;
          }
          only_statements = false;
        }
        if (ts_node_has_error(node)) {
          if (!only_statements || ts_node_is_error(node)) break;
          repaired = true;
        }
        if (!comment) previous = node;
        if (ts_node_end_byte(node) <= last.start) continue;
        if (ts_node_start_byte(node) > last.start || ts_node_end_byte(node) < last.end) break;
        statement = node;
        continue;
      }
      // Comments; an error node is marked extra too, and is mostly the next
      // statement broken off at the cut.
      if (ts_node_is_extra(node) && !ts_node_is_error(node)) {
        if (ts_node_has_error(node)) break;
        continue;
      }
      const TSNode token = first_token(node);
      // A declaration may follow the statement holding the hit as well.
      const bool declaration = only_statements && is_one_of(ts_node_type(statement), statements->kinds) &&
                               !is_one_of(ts_node_type(node), statements->kinds) &&
                               opens_declaration(token, *statements);
      if ((repaired && (!declaration || ts_node_has_error(statement))) || !is_real_first_token(token, node, cut) ||
          !may_follow(statement, token)) {
        break;
      }
      reading.next = ts_node_start_byte(token);
      reading.at_declaration = declaration;
      // A root that is an error node wraps what the parser had open at the
      // cut too deep to close it otherwise, and would hide an error before
      // the statement: the text before the next token must parse cleanly.
      reading.result = ts_node_is_error(root) ? HeadReading::IfCleanBefore : HeadReading::Enough;
      break;
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
  }
  ts_tree_cursor_delete(&cursor);
  return reading;
}

std::size_t declarations_start(TSNode root, const HeadStatements& statements) {
  // A walk of the root's children that enters error nodes only, without
  // recursion: errors may nest deep in a hostile file.
  std::size_t start = std::string_view::npos;
  TSTreeCursor cursor = ts_tree_cursor_new(root);
  bool more = ts_tree_cursor_goto_first_child(&cursor);
  while (more) {
    const TSNode node = ts_tree_cursor_current_node(&cursor);
    if (ts_node_is_error(node)) {
      if (ts_tree_cursor_goto_first_child(&cursor)) continue;
    } else if (!ts_node_is_extra(node) && !is_one_of(ts_node_type(node), statements.kinds) &&
               opens_declaration(first_token(node), statements)) {
      start = ts_node_start_byte(node);
      break;
    }
    while (!(more = ts_tree_cursor_goto_next_sibling(&cursor))) {
      if (!ts_tree_cursor_goto_parent(&cursor)) break;
    }
  }
  ts_tree_cursor_delete(&cursor);
  return start;
}

TextParse parse_until(Grammar grammar, Clock::time_point deadline, std::chrono::milliseconds limit,
                      std::function<void(std::string_view why)> abandoned) {
  return [grammar, deadline, limit, abandoned = std::move(abandoned)](std::string_view text) -> std::optional<Tree> {
    support::Result<Tree> tree = parse_within(grammar, text, deadline, limit);
    if (!tree) {
      abandoned(tree.error().message);
      return std::nullopt;
    }
    return std::move(*tree);
  };
}

namespace {

// Whether the tree of the text before a declaration holds, at its top
// level, only comments and the statements read, these repaired at most
// where the head's tree showed them repaired (read_head), no error node.
bool holds_only_statements(TSNode root, const HeadStatements& statements) {
  if (ts_node_is_error(root)) return false;
  for (const TSNode node : children(root)) {
    const bool comment = ts_node_is_extra(node) && !ts_node_is_error(node) && !ts_node_has_error(node);
    if (!comment && !is_one_of(ts_node_type(node), statements.kinds)) return false;
  }
  return true;
}

struct FoundHead {
  Tree tree;
  // Whether the head ends at the first declaration, where.
  std::optional<std::size_t> declarations;
};

// The search of parse_head; with `statements`, a head also ends at the
// first declaration, whose first guess is the first line that begins with
// an opener's word, when that comes before the hit.
std::optional<FoundHead> search_head(std::string_view source, LastHit last, const TextParse& parse,
                                     const HeadStatements* statements) {
  // A head of three quarters of the text or more saves too little to risk
  // parsing it and then the whole text.
  auto worth_it = [&](std::size_t cut) { return cut < source.size() - source.size() / 4; };
  std::size_t from = last.end;
  std::size_t cut = 0;
  if (const std::optional<std::size_t> guess =
          statements == nullptr ? std::nullopt : guess_declarations(source, last.start, statements->opener_words)) {
    from = *guess;
    cut = from + 2 * kHeadLookahead;
  } else {
    cut = first_cut(source, last.end);
  }
  while (worth_it(cut)) {
    cut = at_character(source, cut);
    std::optional<Tree> head = parse(source.substr(0, cut));
    if (!head) return std::nullopt;
    const HeadReading reading = read_head(head->root(), last, cut, statements);
    bool enough = reading.result == HeadReading::Enough;
    if (reading.result == HeadReading::IfCleanBefore) {
      std::optional<Tree> before = parse(source.substr(0, reading.next));
      if (!before) return std::nullopt;
      enough = !ts_node_has_error(before->root()) ||
               (reading.at_declaration && holds_only_statements(before->root(), *statements));
    }
    if (enough) {
      return FoundHead{std::move(*head), reading.at_declaration ? std::optional(reading.next) : std::nullopt};
    }
    cut = from + (cut - from) * 8;
  }
  std::optional<Tree> whole = parse(source);
  if (!whole) return std::nullopt;
  return FoundHead{std::move(*whole), std::nullopt};
}

}  // namespace

std::optional<Tree> parse_head(std::string_view source, LastHit last, const TextParse& parse) {
  std::optional<FoundHead> head = search_head(source, last, parse, nullptr);
  if (!head) return std::nullopt;
  return std::move(head->tree);
}

std::optional<HeadTree> parse_keyword_head(Grammar grammar, std::string_view source, std::string_view shown,
                                           std::chrono::milliseconds limit,
                                           std::initializer_list<std::string_view> words, bool dollar_names,
                                           const HeadStatements& statements, bool parse_whole) {
  const TextParse parse = parse_until(grammar, Clock::now() + limit, limit,
                                      [&](std::string_view why) { warn_abandoned_parse(shown, why); });
  if (parse_whole) {
    std::optional<Tree> tree = parse(source);
    if (!tree) return std::nullopt;
    const std::size_t declarations = declarations_start(tree->root(), statements);
    return HeadTree{std::move(*tree), std::string_view::npos, declarations};
  }
  const std::optional<LastHit> last = last_keyword(source, words, dollar_names);
  if (!last) {
    std::optional<Tree> empty = parse("");
    if (!empty) return std::nullopt;
    return HeadTree{std::move(*empty), 0, 0};
  }
  std::optional<FoundHead> head = search_head(source, *last, parse, &statements);
  if (!head) return std::nullopt;
  if (head->declarations) return HeadTree{std::move(head->tree), *head->declarations, *head->declarations};
  // The statements read end with the one holding the hit; the declarations
  // may begin before it (where the grammar allows a statement after one).
  const std::size_t declarations = declarations_start(head->tree.root(), statements);
  return HeadTree{std::move(head->tree), last->end, declarations};
}

}  // namespace quillbarrow::scanner::syntax
