/*
 * Works out which text of C# source a set of defined symbols compiles, following #if, #elif,
 * #else, #endif, #define and #undef. for_each_directive finds each line whose first non-blank
 * character is '#', and directive_of splits it into a lowercase keyword and the rest of the line
 * with any // comment cut off; all public functions walk the source through it. active_text keeps
 * a stack of open #if states and evaluates conditions with Expression against a symbol set that
 * #define and #undef change as the walk goes. It then overwrites directive lines and skipped
 * sections with spaces. named_symbols and parse_define_constants gather symbol names from the
 * source and from a separator list.
 */
#include "scanner/csharp/conditional.h"

#include <algorithm>
#include <cstddef>
#include <optional>

namespace quillbarrow::scanner::csharp::conditional {

namespace {

// Deeper parentheses or negations than this make an expression false.
constexpr int kMaxExpressionDepth = 64;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Line breaks are not spaces here, so a directive never reaches past its own line; skip_spaces and
// trimmed also accept '\r' for CRLF text.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// Digits count too, so "1" is read as a symbol, not a number; bytes of 0x80 and up keep non-ASCII
// identifiers whole.
bool is_symbol_char(char c) {
  return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         static_cast<unsigned char>(c) >= 0x80;
}

// One preprocessing directive: its keyword and what follows it on its line.
struct Directive {
  std::string_view keyword;
  std::string_view rest;
};

// The directive `line` holds, if any: "#" as its first character that is
// not white space.
std::optional<Directive> directive_of(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && is_space(line[at])) ++at;
  // Example: "  # if DEBUG // on" gives keyword "if" and rest " DEBUG "; "x = 1; #if" is not a
  // directive.
  if (at >= line.size() || line[at] != '#') return std::nullopt;
  ++at;
  while (at < line.size() && is_space(line[at])) ++at;
  const std::size_t start = at;
  while (at < line.size() && line[at] >= 'a' && line[at] <= 'z') ++at;
  std::string_view rest = line.substr(at);
  if (const std::size_t comment = rest.find("//"); comment != std::string_view::npos) rest = rest.substr(0, comment);
  return Directive{line.substr(start, at - start), rest};
}

// Calls `visit(line, directive)` for each line holding a directive, the
// line without its line break.
template <typename Visit>
void for_each_directive(std::string_view source, Visit&& visit) {
  std::size_t at = 0;
  while (at < source.size()) {
    const std::size_t hash = source.find('#', at);
    if (hash == std::string_view::npos) return;
    // The line starts after the last line break before the '#', or at 0 on the first line.
    const std::size_t start = source.rfind('\n', hash) == std::string_view::npos ? 0 : source.rfind('\n', hash) + 1;
    std::size_t end = source.find('\n', hash);
    if (end == std::string_view::npos) end = source.size();
    std::size_t from = start;
    // A byte order mark before the first line is no part of the text.
    if (from == 0 && source.starts_with(kByteOrderMark)) from = kByteOrderMark.size();
    std::string_view line = source.substr(from, end - from);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // visit gets the line's start offset, past any byte order mark, so active_text blanks a
    // first-line directive but leaves the mark.
    if (std::optional<Directive> directive = directive_of(line)) visit(from, line, *directive);
    // Jumping past the line break means a line holding several '#' is visited only once.
    at = end + 1;
  }
}

bool is_conditional(std::string_view keyword) {
  return keyword == "if" || keyword == "elif" || keyword == "else" || keyword == "endif";
}

// A recursive-descent reading of a directive's expression: || over && over
// == and != over ! over symbols, true, false and parentheses.
class Expression {
 public:
  Expression(std::string_view text, const Symbols& defined) : text_(text), defined_(defined) {}

  bool value() {
    const bool result = disjunction(0);
    skip_spaces();
    // Trailing text or any failed parse makes the whole value false, e.g. "A B" or "(A".
    return ok_ && at_ == text_.size() && result;
  }

 private:
  void skip_spaces() {
    while (at_ < text_.size() && (is_space(text_[at_]) || text_[at_] == '\r')) ++at_;
  }

  bool take(std::string_view token) {
    skip_spaces();
    if (text_.substr(at_, token.size()) != token) return false;
    at_ += token.size();
    return true;
  }

  bool disjunction(int depth) {
    bool result = conjunction(depth);
    while (ok_ && take("||")) result = conjunction(depth) || result;
    return result;
  }

  bool conjunction(int depth) {
    bool result = equality(depth);
    while (ok_ && take("&&")) result = equality(depth) && result;
    return result;
  }

  bool equality(int depth) {
    bool result = unary(depth);
    for (;;) {
      if (ok_ && take("==")) {
        // Operands are booleans: "A == false" is true when A is not defined.
        result = result == unary(depth);
      } else if (ok_ && take("!=")) {
        result = result != unary(depth);
      } else {
        return result;
      }
    }
  }

  bool unary(int depth) {
    // Only '!' and parentheses raise the depth; at 65 nested levels fail() makes the expression
    // false instead of recursing further.
    if (depth > kMaxExpressionDepth) return fail();
    skip_spaces();
    // "!=" is left to equality, so "A != B" is not read as A followed by "!B".
    if (at_ < text_.size() && text_[at_] == '!' && text_.substr(at_, 2) != "!=") {
      ++at_;
      return !unary(depth + 1);
    }
    if (take("(")) {
      const bool result = disjunction(depth + 1);
      if (!take(")")) return fail();
      return result;
    }
    const std::size_t start = at_;
    while (at_ < text_.size() && is_symbol_char(text_[at_])) ++at_;
    const std::string_view symbol = text_.substr(start, at_ - start);
    if (symbol.empty()) return fail();
    if (symbol == "true") return true;
    if (symbol == "false") return false;
    // Any symbol not in the defined set is false.
    return defined_.find(symbol) != defined_.end();
  }

  bool fail() {
    ok_ = false;
    return false;
  }

  std::string_view text_;
  const Symbols& defined_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (is_space(text.front()) || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (is_space(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// Line breaks are kept, so the byte offsets and line numbers of the remaining text match the
// source.
void blank(std::string& text, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to && i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') text[i] = ' ';
  }
}

}  // namespace

bool has_conditionals(std::string_view source) {
  if (source.find('#') == std::string_view::npos) return false;
  bool found = false;
  for_each_directive(source, [&](std::size_t, std::string_view, const Directive& directive) {
    // Only #if counts; a stray #elif, #else or #endif does not.
    found = found || directive.keyword == "if";
  });
  return found;
}

std::vector<std::string> named_symbols(std::string_view source) {
  Symbols named;
  for_each_directive(source, [&](std::size_t, std::string_view, const Directive& directive) {
    if (directive.keyword != "if" && directive.keyword != "elif" && directive.keyword != "define" &&
        directive.keyword != "undef") {
      return;
    }
    const std::string_view rest = directive.rest;
    for (std::size_t at = 0; at < rest.size();) {
      if (!is_symbol_char(rest[at])) {
        ++at;
        continue;
      }
      const std::size_t start = at;
      while (at < rest.size() && is_symbol_char(rest[at])) ++at;
      const std::string_view symbol = rest.substr(start, at - start);
      // true and false are literals, not symbols.
      if (symbol != "true" && symbol != "false") named.emplace(symbol);
    }
  });
  return {named.begin(), named.end()};
}

std::string active_text(std::string_view source, const Symbols& defined) {
  // The output keeps the source's length; text is only overwritten with spaces.
  std::string out(source);
  // A copy, so #define and #undef never change the caller's set.
  Symbols symbols = defined;
  // One open #if: whether the section holding it is compiled, whether one
  // of its branches was taken, whether the current branch is compiled.
  struct Open {
    bool outer = true;
    bool taken = false;
    bool active = true;
  };
  // Open #if states, innermost last.
  std::vector<Open> open;
  const auto compiled = [&] { return open.empty() || open.back().active; };
  // Where the section not compiled began, when one is open.
  std::optional<std::size_t> skipped_from;
  const auto update = [&](std::size_t line_end) {
    // skipped_from is the end of the directive line that opened a branch not compiled; text from
    // there to the next conditional directive is blanked at the next visit.
    if (!compiled() && !skipped_from) skipped_from = line_end;
    if (compiled() && skipped_from) skipped_from.reset();
  };
  for_each_directive(source, [&](std::size_t start, std::string_view line, const Directive& directive) {
    const std::size_t line_end = start + line.size();
    if (!is_conditional(directive.keyword)) {
      // #define and #undef inside a skipped branch have no effect.
      if (!compiled()) return;
      const std::string_view symbol = trimmed(directive.rest);
      // The whole trimmed rest is the symbol name.
      if (directive.keyword == "define" && !symbol.empty()) symbols.emplace(symbol);
      if (directive.keyword == "undef") {
        if (const auto found = symbols.find(symbol); found != symbols.end()) symbols.erase(found);
      }
      return;
    }
    if (skipped_from) blank(out, *skipped_from, start);
    blank(out, start, line_end);
    if (directive.keyword == "if") {
      const bool outer = compiled();
      // Inside a skipped section the condition is not evaluated, so no branch of the nested #if
      // can become active.
      const bool value = outer && Expression(directive.rest, symbols).value();
      open.push_back(Open{outer, value, value});
    } else if (open.empty()) {
      // An #elif, #else or #endif without its #if: the compiler rejects it.
    } else if (directive.keyword == "elif") {
      Open& top = open.back();
      // Once a branch is taken later ones stay off: in "#if A" then "#elif B" with both defined,
      // only A's branch is kept.
      const bool value = top.outer && !top.taken && Expression(directive.rest, symbols).value();
      top.active = value;
      top.taken = top.taken || value;
    } else if (directive.keyword == "else") {
      Open& top = open.back();
      // #else is active only when no earlier branch was taken and the enclosing section is
      // compiled.
      top.active = top.outer && !top.taken;
      top.taken = true;
    } else {
      // Popping makes compiled() fall back to the enclosing #if, or to true at top level.
      open.pop_back();
    }
    // Resetting after blanking lets update start a new skipped section right after this directive
    // when the new branch is not compiled.
    skipped_from.reset();
    update(line_end);
  });
  // An #if still open at the end of the text blanks everything after its last inactive directive.
  if (skipped_from) blank(out, *skipped_from, out.size());
  return out;
}

Symbols parse_define_constants(std::string_view value) {
  Symbols out;
  std::size_t start = 0;
  // Running i up to size ends the last piece; "DEBUG; TRACE,,X" yields DEBUG, TRACE and X, with
  // empty pieces dropped.
  for (std::size_t i = 0; i <= value.size(); ++i) {
    if (i < value.size() && value[i] != ';' && value[i] != ',') continue;
    const std::string_view symbol = trimmed(value.substr(start, i - start));
    if (!symbol.empty()) out.emplace(symbol);
    start = i + 1;
  }
  return out;
}

}  // namespace quillbarrow::scanner::csharp::conditional
