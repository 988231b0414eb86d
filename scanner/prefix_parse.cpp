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

HeadReading read_head(TSNode root, LastHit last, std::size_t cut) {
  HeadReading reading;
  TSTreeCursor cursor = ts_tree_cursor_new(root);
  TSNode statement{};
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do {
      const TSNode node = ts_tree_cursor_current_node(&cursor);
      if (ts_node_is_null(statement)) {
        if (ts_node_has_error(node)) break;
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
      if (ts_node_is_missing(token) || ts_node_is_error(token) || ts_node_is_extra(token) ||
          ts_node_start_byte(token) != ts_node_start_byte(node) || ts_node_end_byte(token) <= ts_node_start_byte(token) ||
          std::size_t{ts_node_end_byte(token)} + kHeadLookahead > cut || !may_follow(statement, token)) {
        break;
      }
      reading.next = ts_node_start_byte(token);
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

std::optional<Tree> parse_head(std::string_view source, LastHit last, const TextParse& parse) {
  // A head of three quarters of the text or more saves too little to risk
  // parsing it and then the whole text.
  auto worth_it = [&](std::size_t cut) { return cut < source.size() - source.size() / 4; };
  std::size_t cut = first_cut(source, last.end);
  while (worth_it(cut)) {
    cut = at_character(source, cut);
    std::optional<Tree> head = parse(source.substr(0, cut));
    if (!head) return std::nullopt;
    const HeadReading reading = read_head(head->root(), last, cut);
    if (reading.result == HeadReading::Enough) return head;
    if (reading.result == HeadReading::IfCleanBefore) {
      std::optional<Tree> before = parse(source.substr(0, reading.next));
      if (!before) return std::nullopt;
      if (!ts_node_has_error(before->root())) return head;
    }
    cut = last.end + (cut - last.end) * 8;
  }
  return parse(source);
}

std::optional<HeadTree> parse_keyword_head(Grammar grammar, std::string_view source, std::string_view shown,
                                           std::chrono::milliseconds limit,
                                           std::initializer_list<std::string_view> words, bool dollar_names,
                                           bool parse_whole) {
  const TextParse parse = parse_until(grammar, Clock::now() + limit, limit,
                                      [&](std::string_view why) { warn_abandoned_parse(shown, why); });
  std::optional<Tree> tree;
  std::size_t read_before = std::string_view::npos;
  if (parse_whole) {
    tree = parse(source);
  } else if (const std::optional<LastHit> last = last_keyword(source, words, dollar_names)) {
    tree = parse_head(source, *last, parse);
    read_before = last->end;
  } else {
    tree = parse("");
    read_before = 0;
  }
  if (!tree) return std::nullopt;
  return HeadTree{std::move(*tree), read_before};
}

}  // namespace quillbarrow::scanner::syntax
