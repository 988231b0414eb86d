#include "scanner/php/name_lexer.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/text.h"

namespace quillbarrow::scanner::php::name_lexer {
namespace {

namespace text = support::text;
using class_names::Imported;
using class_names::NameCollector;

enum class Kind : std::uint8_t { Name, Variable, Literal, Punct, Attribute };

struct Token {
  Kind kind;
  std::uint32_t begin;
  std::uint32_t end;
  std::uint32_t line;
  bool after_tag = false;  // the first token after an opening tag
};

bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

bool equals_lower(std::string_view written, std::string_view lower) {
  if (written.size() != lower.size()) return false;
  for (std::size_t i = 0; i < written.size(); ++i) {
    char c = written[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// Names the grammar reads as keywords, never as the name of a called
// function.
bool is_keyword(std::string_view name) {
  static constexpr std::string_view kKeywords[] = {
      "abstract",   "and",      "as",        "break",     "callable",     "case",    "catch",     "class",
      "clone",      "const",    "continue",  "declare",   "default",      "do",      "echo",      "else",
      "elseif",     "enddeclare", "endfor",  "endforeach", "endif",       "endswitch", "endwhile", "extends",
      "final",      "finally",  "fn",        "for",       "foreach",      "function", "global",   "goto",
      "if",         "implements", "include", "include_once", "instanceof", "insteadof", "interface", "match",
      "namespace",  "new",      "or",        "print",     "private",      "protected", "public",  "readonly",
      "require",    "require_once", "return", "static",   "switch",       "throw",   "trait",     "try",
      "use",        "var",      "while",     "xor",       "yield",        "array",   "list",      "unset"};
  for (std::string_view keyword : kKeywords) {
    if (equals_lower(name, keyword)) return true;
  }
  return false;
}

// Operators of more than one character, longest first where one starts
// another.
constexpr std::array<std::string_view, 35> kOperators = {
    "<<=", ">>=", "**=", "...", "<=>", "===", "!==", "?->", "?\?=", "::", "->", "=>",
    "++",  "--",  "==",  "!=",  "<>",  "<=",  ">=",  "&&",  "||",   "??", "+=", "-=",
    "*=",  "/=",  ".=",  "%=",  "&=",  "|=",  "^=",  "<<",  ">>",   "**", "?:"};

// The tokens of a PHP text: names (qualified ones whole), variables,
// literals (numbers, strings, heredocs), punctuation and attribute openers;
// comments, white space and the text outside the PHP tags are left out, as
// the grammar reads them as extras.
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view s) : s_(s) {}

  bool run(std::vector<Token>& out) {
    // A name after another name and white space: the grammar may read the
    // two as one qualified name ("a \\B").
    auto joins_previous = [&](std::size_t at) {
      return !out.empty() && out.back().kind == Kind::Name && s_[at] == '\\' &&
             !is_keyword(s_.substr(out.back().begin, out.back().end - out.back().begin));
    };
    if (!skip_html()) return true;
    while (at_ < s_.size()) {
      const char c = s_[at_];
      if (c == '\n') {
        ++line_;
        ++at_;
      } else if (is_space(c)) {
        ++at_;
      } else if (c == '#' && peek(1) == '[') {
        add(out, Kind::Attribute, at_ + 2);
      } else if (c == '#' || (c == '/' && peek(1) == '/')) {
        line_comment();
      } else if (c == '/' && peek(1) == '*') {
        if (!block_comment()) return false;
      } else if (c == '?' && peek(1) == '>') {
        at_ += 2;
        if (!skip_html()) return true;
      } else if (c == '$' && peek(1) != '$' && peek(1) != '{' && !is_ident_start(peek(1))) {
        return fail(at_);
      } else if (c == '$' && is_ident_start(peek(1))) {
        std::size_t end = at_ + 1;
        while (end < s_.size() && is_ident(s_[end])) ++end;
        add(out, Kind::Variable, end);
      } else if (c == '\'') {
        if (!quoted('\'', false)) return false;
        add_literal(out);
      } else if (c == '"' || c == '`') {
        if (!quoted(c, true)) return false;
        add_literal(out);
      } else if (c == '<' && s_.substr(at_, 3) == "<<<") {
        if (!heredoc()) return false;
        add_literal(out);
      } else if ((c >= '0' && c <= '9') || (c == '.' && peek(1) >= '0' && peek(1) <= '9')) {
        std::size_t end = at_ + 1;
        while (end < s_.size() && (is_ident(s_[end]) || (s_[end] == '.' && end + 1 < s_.size() && s_[end + 1] >= '0' &&
                                                         s_[end + 1] <= '9'))) {
          ++end;
        }
        add(out, Kind::Literal, end);
      } else if (is_ident_start(c) || (c == '\\' && is_ident_start(peek(1)))) {
        std::size_t end = at_ + (c == '\\' ? 1 : 0);
        for (;;) {
          while (end < s_.size() && is_ident(s_[end])) ++end;
          if (end + 1 < s_.size() && s_[end] == '\\' && is_ident_start(s_[end + 1])) {
            ++end;
            continue;
          }
          break;
        }
        if (end < s_.size() && static_cast<unsigned char>(s_[end]) >= 0x80) return fail(end);
        if (joins_previous(at_)) return fail(at_);
        // "new\\Foo": the language reads one name, the grammar a keyword and a name.
        if (const std::size_t slash = s_.find('\\', at_ + 1); slash < end && s_[at_] != '\\' &&
                                                               is_keyword(s_.substr(at_, slash - at_)) &&
                                                               !equals_lower(s_.substr(at_, slash - at_), "namespace")) {
          return fail(at_);
        }
        add(out, Kind::Name, end);
      } else if (static_cast<unsigned char>(c) >= 0x80 || static_cast<unsigned char>(c) < 0x20) {
        return fail(at_);
      } else {
        std::size_t length = 1;
        for (std::string_view op : kOperators) {
          if (s_.substr(at_, op.size()) == op) {
            length = op.size();
            break;
          }
        }
        add(out, Kind::Punct, at_ + length);
      }
    }
    return true;
  }

  std::size_t unsure_at = 0;

 private:
  char peek(std::size_t ahead) const { return at_ + ahead < s_.size() ? s_[at_ + ahead] : '\0'; }

  bool fail(std::size_t where) {
    unsure_at = where;
    return false;
  }

  void add(std::vector<Token>& out, Kind kind, std::size_t end) {
    out.push_back(Token{kind, static_cast<std::uint32_t>(at_), static_cast<std::uint32_t>(end), line_, after_tag_});
    after_tag_ = false;
    at_ = end;
  }

  void add_literal(std::vector<Token>& out) {
    out.push_back(Token{Kind::Literal, static_cast<std::uint32_t>(start_), static_cast<std::uint32_t>(at_),
                        start_line_, after_tag_});
    after_tag_ = false;
  }

  void count_lines(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      if (s_[i] == '\n') ++line_;
    }
  }

  // From the end of a PHP block (or the start of the text) past the next
  // opening tag; false when the text ends first.
  bool skip_html() {
    const std::size_t tag = s_.find("<?", at_);
    if (tag == std::string_view::npos) {
      at_ = s_.size();
      return false;
    }
    count_lines(at_, tag);
    at_ = tag + 2;
    after_tag_ = true;
    if (at_ + 3 <= s_.size() && equals_lower(s_.substr(at_, 3), "php")) {
      at_ += 3;
    } else if (peek(0) == '=') {
      ++at_;
    }
    return true;
  }

  // A comment ends before "?>", which closes the PHP block.
  void line_comment() {
    while (at_ < s_.size() && s_[at_] != '\n' && !(s_[at_] == '?' && peek(1) == '>')) ++at_;
  }

  bool block_comment() {
    const std::size_t end = s_.find("*/", at_ + 2);
    if (end == std::string_view::npos) return fail(at_);
    count_lines(at_, end);
    at_ = end + 2;
    return true;
  }

  // A string in `quote`; with interpolation, only the forms that hold no
  // code the parse would read names in.
  bool quoted(char quote, bool interpolated) {
    start_ = at_;
    start_line_ = line_;
    for (std::size_t i = at_ + 1; i < s_.size(); ++i) {
      const char c = s_[i];
      if (c == '\\') {
        if (i + 1 < s_.size() && s_[i + 1] == '\n') ++line_;
        ++i;
      } else if (c == quote) {
        at_ = i + 1;
        return true;
      } else if (c == '\n') {
        ++line_;
      } else if (interpolated && ((c == '{' && i + 1 < s_.size() && s_[i + 1] == '$') ||
                                  (c == '$' && i + 1 < s_.size() && s_[i + 1] == '{'))) {
        const std::size_t end = plain_interpolation(i + 2);
        if (end == std::string_view::npos) return fail(i);
        i = end;
      }
    }
    return fail(start_);
  }

  // The end ("}") of an interpolation whose text from `from` holds only
  // variables, member accesses and calls, subscripts, numbers and plain
  // quoted strings: no name the parse would read as a class or function;
  // npos otherwise.
  std::size_t plain_interpolation(std::size_t from) const {
    int depth = 1;
    for (std::size_t i = from; i < s_.size(); ++i) {
      const char c = s_[i];
      if (c == '{') {
        ++depth;
      } else if (c == '}') {
        if (--depth == 0) return i;
      } else if (c == '\'' || c == '"') {
        std::size_t k = i + 1;
        for (; k < s_.size() && s_[k] != c; ++k) {
          if (s_[k] == '\\' || s_[k] == '\n' || (c == '"' && (s_[k] == '$' || s_[k] == '{'))) {
            return std::string_view::npos;
          }
        }
        if (k >= s_.size()) return std::string_view::npos;
        i = k;
      } else if (is_ident_start(c)) {
        // The name of "${name}" starts the interpolation.
        const bool member = i == from || s_[i - 1] == '$' || (i >= 2 && s_[i - 1] == '>' && s_[i - 2] == '-');
        if (!member) return std::string_view::npos;
        while (i + 1 < s_.size() && is_ident(s_[i + 1])) ++i;
      } else if (!((c >= '0' && c <= '9') || c == '$' || c == '-' || c == '>' || c == '[' || c == ']' || c == '?' ||
                   c == '(' || c == ')' || c == ',' || c == ' ')) {
        return std::string_view::npos;
      }
    }
    return std::string_view::npos;
  }

  // A heredoc or nowdoc. Its end is a line holding the identifier, after
  // white space, followed by ";", ",", ")" or the end of the line; a line
  // where the identifier is followed by anything else is one the language
  // and the grammar may read apart, so the text is left to the parse.
  bool heredoc() {
    start_ = at_;
    start_line_ = line_;
    std::size_t i = at_ + 3;
    while (i < s_.size() && (s_[i] == ' ' || s_[i] == '\t')) ++i;
    char quote = '\0';
    if (i < s_.size() && (s_[i] == '"' || s_[i] == '\'')) quote = s_[i++];
    const std::size_t word_start = i;
    if (i >= s_.size() || !is_ident_start(s_[i])) return fail(start_);
    while (i < s_.size() && is_ident(s_[i])) ++i;
    const std::string_view word = s_.substr(word_start, i - word_start);
    if (quote != '\0') {
      if (i >= s_.size() || s_[i] != quote) return fail(start_);
      ++i;
    }
    if (i < s_.size() && s_[i] == '\r') ++i;
    if (i >= s_.size() || s_[i] != '\n') return fail(start_);
    const bool interpolated = quote != '\'';
    // i: the newline ending the previous line.
    while (i < s_.size()) {
      ++line_;
      std::size_t k = i + 1;
      while (k < s_.size() && (s_[k] == ' ' || s_[k] == '\t')) ++k;
      if (s_.substr(k, word.size()) == word && (k + word.size() >= s_.size() || !is_ident(s_[k + word.size()]))) {
        std::size_t after = k + word.size();
        while (after < s_.size() && (s_[after] == ' ' || s_[after] == '\t')) ++after;
        const char next = after < s_.size() ? s_[after] : '\n';
        if (next != ';' && next != ',' && next != ')' && next != '\n' && next != '\r') return fail(k);
        at_ = k + word.size();
        return true;
      }
      const std::size_t end = s_.find('\n', k);
      if (end == std::string_view::npos) return fail(start_);
      if (interpolated) {
        for (std::size_t c = k; c < end; ++c) {
          if ((s_[c] == '{' && s_[c + 1] == '$') || (s_[c] == '$' && s_[c + 1] == '{')) {
            const std::size_t close = plain_interpolation(c + 2);
            if (close == std::string_view::npos || close > end) return fail(c);
            c = close;
          }
        }
      }
      i = end;
    }
    return fail(start_);
  }

  std::string_view s_;
  std::size_t at_ = 0;
  std::uint32_t line_ = 1;
  std::size_t start_ = 0;
  std::uint32_t start_line_ = 1;
  bool after_tag_ = false;
};

// The keywords a "(" may follow in code; before any other the grammar's
// reading is not certain.
bool opens_parenthesis(std::string_view keyword) {
  static constexpr std::string_view kOpening[] = {
      "if",     "elseif", "while",   "for",          "foreach", "switch",       "match",  "catch", "declare",
      "array",  "list",   "unset",   "fn",           "function", "use",         "print",  "echo",  "include",
      "include_once",     "require", "require_once", "return",  "new",          "yield",  "throw",
      "instanceof", "case"};
  for (std::string_view opening : kOpening) {
    if (equals_lower(keyword, opening)) return true;
  }
  return false;
}

// Keywords that start statements only.
bool is_statement_keyword(std::string_view keyword) {
  static constexpr std::string_view kStatements[] = {"if",     "elseif", "while", "for",    "foreach", "switch",
                                                     "declare", "unset", "return", "echo", "catch"};
  for (std::string_view statement : kStatements) {
    if (equals_lower(keyword, statement)) return true;
  }
  return false;
}

enum class Frame : std::uint8_t { Paren, Params, AnonymousClassArguments, Bracket, Attribute, Block, ClassBody };

struct Open {
  Frame frame;
  // Params: a parameter's type may come next. ClassBody: a member starts.
  bool expecting = false;
  std::uint32_t token = 0;
};

class Reader {
 public:
  Reader(std::string_view source, const std::vector<Token>& tokens)
      : s_(source), t_(tokens), names_(source), opener_(tokens.size(), 0) {}

  std::optional<class_names::FileNames> read() {
    std::size_t i = 0;
    while (i < t_.size()) {
      const std::optional<std::size_t> next = step(i);
      if (!next) return std::nullopt;
      if (keyword_as_class_ != kNone) return fail_at(keyword_as_class_);
      i = *next;
    }
    if (!frames_.empty()) return fail(t_.back().end);
    return names_.take();
  }

  std::size_t unsure_at = 0;

 private:
  std::nullopt_t fail(std::size_t where) {
    unsure_at = where;
    return std::nullopt;
  }
  std::nullopt_t fail_at(std::size_t token) { return fail(token < t_.size() ? t_[token].begin : s_.size()); }

  std::string_view text(std::size_t i) const { return s_.substr(t_[i].begin, t_[i].end - t_[i].begin); }
  bool is(std::size_t i, Kind kind) const { return i < t_.size() && t_[i].kind == kind; }
  bool punct(std::size_t i, std::string_view p) const { return is(i, Kind::Punct) && text(i) == p; }
  bool word(std::size_t i, std::string_view lower) const { return is(i, Kind::Name) && equals_lower(text(i), lower); }
  bool top(Frame frame) const { return !frames_.empty() && frames_.back().frame == frame; }
  bool after_member_operator(std::size_t i) const {
    return i > 0 && (punct(i - 1, "->") || punct(i - 1, "?->") || punct(i - 1, "::"));
  }

  // Whether a statement may start at i: `exit(…)` there is a statement of
  // its own, anywhere else a call.
  bool starts_statement(std::size_t i) const {
    return i == 0 || t_[i].after_tag || punct(i - 1, ";") || punct(i - 1, "{") || punct(i - 1, "}") || punct(i - 1, ")") ||
           punct(i - 1, ":") || word(i - 1, "else");
  }

  void written(std::size_t i) {
    // A keyword where a class name stands: the grammar may join it to the
    // name after it, or read the text otherwise.
    const std::string_view n = text(i);
    if (is_keyword(n) && !equals_lower(n, "static") && !equals_lower(n, "array") && !equals_lower(n, "callable")) {
      keyword_as_class_ = i;
      return;
    }
    const std::size_t before = names_.code_count();
    names_.written(text(i), t_[i].begin, t_[i].line);
    if (names_.code_count() != before) last_written_ = static_cast<std::int64_t>(i);
  }

  void push(Frame frame, std::size_t i, bool expecting = false) {
    frames_.push_back(Open{frame, expecting, static_cast<std::uint32_t>(i)});
  }

  std::optional<std::size_t> step(std::size_t i) {
    const Token& token = t_[i];
    if (top(Frame::ClassBody) && frames_.back().expecting) return member(i);
    if (top(Frame::Params) && frames_.back().expecting) return parameter(i);
    switch (token.kind) {
      case Kind::Attribute:
        return attribute(i);
      case Kind::Punct:
        return punctuation(i);
      case Kind::Name:
        return name(i);
      default:
        return i + 1;
    }
  }

  std::optional<std::size_t> attribute(std::size_t i) {
    push(Frame::Attribute, i);
    if (!is(i + 1, Kind::Name)) return fail_at(i);
    written(i + 1);
    return i + 2;
  }

  std::optional<std::size_t> punctuation(std::size_t i) {
    const std::string_view p = text(i);
    if (p == "(") {
      push(Frame::Paren, i);
    } else if (p == "[") {
      push(Frame::Bracket, i);
    } else if (p == "{") {
      if (top(Frame::ClassBody)) {
        if (!method_body_) return fail_at(i);
        method_body_ = false;
      }
      push(Frame::Block, i);
    } else if (p == ")" || p == "]" || p == "}") {
      if (frames_.empty()) return fail_at(i);
      const Open open = frames_.back();
      const bool fits = p == ")"   ? open.frame == Frame::Paren || open.frame == Frame::Params ||
                                       open.frame == Frame::AnonymousClassArguments
                        : p == "]" ? open.frame == Frame::Bracket || open.frame == Frame::Attribute
                                   : open.frame == Frame::Block || open.frame == Frame::ClassBody;
      if (!fits) return fail_at(i);
      frames_.pop_back();
      opener_[i] = open.token;
      if (open.frame == Frame::Params) return after_parameters(i + 1);
      if (open.frame == Frame::AnonymousClassArguments) return class_header(i + 1);
      if (p == "}" && top(Frame::ClassBody)) frames_.back().expecting = true;
    } else if (p == ";") {
      if (top(Frame::ClassBody)) {
        frames_.back().expecting = true;
        method_body_ = false;
      }
      if (frames_.size() == constant_list_) constant_list_ = kNoList;
    } else if (p == ",") {
      if (top(Frame::Params)) frames_.back().expecting = true;
      if (top(Frame::Attribute)) {
        if (!is(i + 1, Kind::Name)) return fail_at(i);
        written(i + 1);
        return i + 2;
      }
      if (frames_.size() == constant_list_) {
        if (!is(i + 1, Kind::Name) || !punct(i + 2, "=")) return fail_at(i);
        names_.declare_constant(text(i + 1));
        return i + 3;
      }
    } else if (p == "\\") {
      return fail_at(i);
    }
    return i + 1;
  }

  // A name in code: a keyword that starts a form read here, a class before
  // "::", a called function.
  std::optional<std::size_t> name(std::size_t i) {
    if (after_member_operator(i)) return i + 1;
    // The grammar's "yield from" also takes the start of "yield fromJson()".
    if (word(i, "yield") && is(i + 1, Kind::Name) && text(i + 1).size() > 4 &&
        equals_lower(text(i + 1).substr(0, 4), "from")) {
      return fail_at(i);
    }
    // The name of a named argument.
    if (top(Frame::Paren) && punct(i + 1, ":") && i > 0 && (punct(i - 1, "(") || punct(i - 1, ","))) return i + 1;
    const std::string_view n = text(i);
    if (n.find('\\') == std::string_view::npos) {
      if (equals_lower(n, "namespace")) return namespace_declaration(i);
      if (equals_lower(n, "use")) {
        if (i > 0 && punct(i - 1, ")")) return i + 1;
        return use_declaration(i);
      }
      if (equals_lower(n, "class") || equals_lower(n, "interface") || equals_lower(n, "trait")) {
        if (!is(i + 1, Kind::Name)) return fail_at(i);
        names_.declare_class(text(i + 1));
        return class_header(i + 2);
      }
      if (equals_lower(n, "enum") && is(i + 1, Kind::Name)) {
        if (!(punct(i + 2, "{") || punct(i + 2, ":") || word(i + 2, "implements"))) return fail_at(i);
        names_.declare_class(text(i + 1));
        std::size_t j = i + 2;
        if (punct(j, ":")) {
          if (!word(j + 1, "string") && !word(j + 1, "int")) return fail_at(j);
          j += 2;
        }
        return class_header(j);
      }
      if (equals_lower(n, "function") || equals_lower(n, "fn")) return function(i);
      if (equals_lower(n, "new")) return creation(i);
      if (equals_lower(n, "instanceof")) return instance_test(i);
      if (equals_lower(n, "catch")) return catch_clause(i);
      if (equals_lower(n, "const")) return constant_declaration(i, true);
      if (equals_lower(n, "extends") || equals_lower(n, "implements") || equals_lower(n, "__halt_compiler") ||
          equals_lower(n, "insteadof")) {
        return fail_at(i);
      }
    }
    if (punct(i + 1, "::")) {
      written(i);
      return i + 1;
    }
    if (punct(i + 1, "(")) {
      const bool qualified = n.find('\\') != std::string_view::npos;
      // "yield from" is one keyword.
      if (!qualified && is_keyword(n) && !opens_parenthesis(n)) return fail_at(i);
      // A statement's keyword inside an expression: the grammar may read a call.
      if (!qualified && is_statement_keyword(n) && !starts_statement(i)) return fail_at(i);
      const bool keyword =
          !qualified && (is_keyword(n) || (equals_lower(n, "from") && i > 0 && word(i - 1, "yield")) ||
                         (equals_lower(n, "exit") && starts_statement(i)));
      if (!keyword) names_.called(n, !qualified, t_[i].begin, t_[i].line);
    }
    return i + 1;
  }

  std::optional<std::size_t> namespace_declaration(std::size_t i) {
    if (is(i + 1, Kind::Name) && text(i + 1).front() != '\\' && (punct(i + 2, ";") || punct(i + 2, "{"))) {
      names_.enter_namespace(text(i + 1));
      return i + 2;
    }
    if (punct(i + 1, "{")) {
      names_.enter_namespace({});
      return i + 1;
    }
    return fail_at(i);
  }

  // A `use` declaration of namespaces: its clauses, once its end is known.
  std::optional<std::size_t> use_declaration(std::size_t i) {
    struct Clause {
      std::string_view name;
      Imported kind;
      std::string_view alias;
    };
    std::vector<Clause> clauses;
    std::size_t j = i + 1;
    auto kind_word = [&](Imported otherwise) {
      if (word(j, "function")) {
        ++j;
        return Imported::Function;
      }
      if (word(j, "const")) {
        ++j;
        return Imported::Constant;
      }
      return otherwise;
    };
    const Imported declared = kind_word(Imported::Class);
    std::string_view prefix;
    // One clause at j, then its separator.
    auto clause = [&]() -> bool {
      const Imported kind = kind_word(declared);
      if (!is(j, Kind::Name)) return false;
      Clause read{text(j), kind, {}};
      ++j;
      if (word(j, "as")) {
        if (!is(j + 1, Kind::Name) || text(j + 1).find('\\') != std::string_view::npos) return false;
        read.alias = text(j + 1);
        j += 2;
      }
      clauses.push_back(read);
      return true;
    };
    if (is(j, Kind::Name) && punct(j + 1, "\\") && punct(j + 2, "{")) {
      prefix = text(j);
      j += 3;
      while (!punct(j, "}")) {
        if (!clause()) return fail_at(j);
        if (punct(j, ",")) {
          ++j;
        } else if (!punct(j, "}")) {
          return fail_at(j);
        }
      }
      ++j;
      if (!punct(j, ";")) return fail_at(j);
    } else {
      for (;;) {
        if (!clause()) return fail_at(j);
        if (punct(j, ";")) break;
        if (!punct(j, ",")) return fail_at(j);
        ++j;
      }
    }
    if (top(Frame::ClassBody)) return fail_at(i);
    const std::string_view statement = s_.substr(t_[i].begin, t_[j].end - t_[i].begin);
    for (const Clause& c : clauses) names_.use_clause(prefix, c.name, c.kind, c.alias, t_[i].line, statement);
    return j + 1;
  }

  // After a declared class's name or an anonymous class's arguments: the
  // classes it extends and implements, then its body.
  std::optional<std::size_t> class_header(std::size_t j) {
    for (;;) {
      if (word(j, "extends") || word(j, "implements")) {
        ++j;
        for (;;) {
          if (!is(j, Kind::Name)) return fail_at(j);
          written(j);
          ++j;
          if (!punct(j, ",")) break;
          ++j;
        }
        continue;
      }
      if (!punct(j, "{")) return fail_at(j);
      push(Frame::ClassBody, j, true);
      return j + 1;
    }
  }

  // A member of a class body starts at i.
  std::optional<std::size_t> member(std::size_t i) {
    Open& body = frames_.back();
    if (is(i, Kind::Attribute)) return attribute(i);
    if (is(i, Kind::Name)) {
      const std::string_view n = text(i);
      for (std::string_view modifier :
           {"public", "protected", "private", "static", "var", "readonly", "abstract", "final"}) {
        if (!equals_lower(n, modifier)) continue;
        // Asymmetric visibility: private(set).
        if (punct(i + 1, "(") && is(i + 2, Kind::Name) && punct(i + 3, ")")) return i + 4;
        return i + 1;
      }
      body.expecting = false;
      if (equals_lower(n, "use")) return trait_use(i);
      if (equals_lower(n, "const")) return constant_declaration(i, false);
      if (equals_lower(n, "function")) return function(i);
      if (equals_lower(n, "case")) return i + 1;
      return property(i);
    }
    if (punct(i, "?") || punct(i, "(")) {
      body.expecting = false;
      return property(i);
    }
    if (punct(i, "}") || punct(i, ";")) return punctuation(i);
    body.expecting = false;
    return step(i);
  }

  std::optional<std::size_t> property(std::size_t i) {
    const std::size_t j = type(i);
    if (!is(j, Kind::Variable)) return fail_at(j);
    return j + 1;
  }

  std::optional<std::size_t> trait_use(std::size_t i) {
    std::size_t j = i + 1;
    for (;;) {
      if (!is(j, Kind::Name)) return fail_at(j);
      written(j);
      ++j;
      if (punct(j, ",")) {
        ++j;
        continue;
      }
      break;
    }
    if (punct(j, ";")) return j;
    if (!punct(j, "{")) return fail_at(j);
    // The adaptations are not read.
    std::size_t depth = 0;
    for (; j < t_.size(); ++j) {
      if (punct(j, "{")) ++depth;
      if (punct(j, "}") && --depth == 0) {
        frames_.back().expecting = true;
        return j + 1;
      }
      if (is(j, Kind::Attribute) || punct(j, "(") || punct(j, "[")) return fail_at(j);
    }
    return fail_at(j);
  }

  // A `const` declaration: a type before the first name, written as a
  // class name; outside a class, each name a declared constant.
  std::optional<std::size_t> constant_declaration(std::size_t i, bool outside_class) {
    if (i > 0 && word(i - 1, "use")) return fail_at(i);
    std::size_t last = i + 1;
    std::size_t j = i + 1;
    std::size_t names = 0;
    while (j < t_.size() && !punct(j, "=")) {
      if (is(j, Kind::Name)) {
        ++names;
        last = j;
      } else if (!(punct(j, "?") || punct(j, "|") || punct(j, "&") || punct(j, "(") || punct(j, ")"))) {
        return fail_at(j);
      }
      ++j;
    }
    if (names == 0 || j >= t_.size()) return fail_at(i);
    if (names > 1 || last != i + 1) {
      for (std::size_t k = i + 1; k < last; ++k) {
        if (is(k, Kind::Name)) written(k);
      }
    }
    if (outside_class) {
      names_.declare_constant(text(last));
      constant_list_ = frames_.size();
    }
    return j + 1;
  }

  // `function` or `fn` at i: a declared function (outside a class body), a
  // method, a closure or an arrow function, up to its parameters.
  std::optional<std::size_t> function(std::size_t i) {
    std::size_t j = i + 1;
    if (punct(j, "&")) ++j;
    if (is(j, Kind::Name)) {
      if (word(i, "fn")) return fail_at(i);
      if (!top(Frame::ClassBody)) names_.declare_function(text(j));
      ++j;
    }
    if (!punct(j, "(")) return fail_at(j);
    push(Frame::Params, j, true);
    return j + 1;
  }

  // A parameter starts at i: attributes, modifiers, then its type.
  std::optional<std::size_t> parameter(std::size_t i) {
    if (is(i, Kind::Attribute)) return attribute(i);
    if (is(i, Kind::Name)) {
      // Without a visibility first, the grammar takes `readonly` for a type.
      if (word(i, "readonly") && !promoted_) return fail_at(i);
      for (std::string_view modifier : {"public", "protected", "private", "readonly", "final"}) {
        if (!equals_lower(text(i), modifier)) continue;
        if (punct(i + 1, "(") && is(i + 2, Kind::Name) && punct(i + 3, ")")) return i + 4;
        // A second visibility the grammar takes for a type.
        const bool visibility = modifier != "readonly" && modifier != "final";
        if (visibility && visible_) return fail_at(i);
        visible_ = visible_ || visibility;
        promoted_ = true;
        return i + 1;
      }
    }
    frames_.back().expecting = false;
    promoted_ = false;
    visible_ = false;
    if (is(i, Kind::Name) || punct(i, "?") || punct(i, "(")) {
      const std::size_t j = type(i);
      if (!(is(j, Kind::Variable) || punct(j, "&") || punct(j, "..."))) return fail_at(j);
      return j;
    }
    return step(i);
  }

  // A type from i: every name in it a class name; gives where it ends.
  std::size_t type(std::size_t i) {
    std::size_t j = i;
    int depth = 0;
    for (; j < t_.size(); ++j) {
      if (is(j, Kind::Name)) {
        written(j);
      } else if (punct(j, "?") || punct(j, "|")) {
      } else if (punct(j, "&") && (is(j + 1, Kind::Name) || punct(j + 1, "("))) {
      } else if (punct(j, "(")) {
        ++depth;
      } else if (punct(j, ")") && depth > 0) {
        --depth;
      } else {
        break;
      }
    }
    return j;
  }

  // After a parameter list's ")": a closure's `use` list, the return type.
  std::optional<std::size_t> after_parameters(std::size_t j) {
    if (word(j, "use") && punct(j + 1, "(")) {
      std::size_t k = j + 2;
      while (is(k, Kind::Variable) || punct(k, "&") || punct(k, ",")) ++k;
      if (!punct(k, ")")) return fail_at(k);
      j = k + 1;
    }
    if (punct(j, ":")) {
      const std::size_t end = type(j + 1);
      if (end == j + 1) return fail_at(j);
      j = end;
    }
    if (top(Frame::ClassBody)) method_body_ = true;
    return j;
  }

  std::optional<std::size_t> creation(std::size_t i) {
    const std::size_t j = word(i + 1, "readonly") && word(i + 2, "class") ? i + 2 : i + 1;
    if (word(j, "class")) {
      if (punct(j + 1, "(")) {
        push(Frame::AnonymousClassArguments, j + 1);
        return j + 2;
      }
      return class_header(j + 1);
    }
    if (is(j, Kind::Attribute)) return fail_at(j);
    if (is(j, Kind::Name) && !word(j, "static") && is_keyword(text(j))) return fail_at(j);
    if (is(j, Kind::Name)) {
      written(j);
      return j + 1;
    }
    return j;
  }

  // The class after `instanceof`. The parse gives it before the names of
  // the operand on the left: a left operand holding one is left to it.
  std::optional<std::size_t> instance_test(std::size_t i) {
    const std::size_t j = i + 1;
    // Without an operand before it the grammar may read `instanceof \\X` as one name.
    const bool member_expression = punct(i - 1, "}") && opener_[i - 1] > 0 &&
                                   (punct(opener_[i - 1] - 1, "->") || punct(opener_[i - 1] - 1, "?->"));
    if (i == 0 || t_[i].after_tag ||
        !(is(i - 1, Kind::Variable) || is(i - 1, Kind::Name) || is(i - 1, Kind::Literal) || punct(i - 1, ")") ||
          punct(i - 1, "]") || member_expression)) {
      return fail_at(i);
    }
    if (!is(j, Kind::Name)) return j;
    // k: the first token of the left operand; the token before `end` is
    // the next one looked at.
    std::size_t k = i;
    std::size_t end = i;
    while (end > 0) {
      const std::size_t last = end - 1;
      if (punct(last, ")") || punct(last, "]") || punct(last, "}")) {
        k = opener_[last];
        if (k > 0 && (is(k - 1, Kind::Name) || is(k - 1, Kind::Variable) || punct(k - 1, ")") || punct(k - 1, "]"))) {
          end = k;
          continue;
        }
        if (k >= 2 && (punct(k - 1, "->") || punct(k - 1, "?->") || punct(k - 1, "::"))) {
          end = k - 1;
          continue;
        }
        break;
      }
      if (!is(last, Kind::Variable) && !is(last, Kind::Name)) break;
      k = last;
      if (last >= 2 && (punct(last - 1, "->") || punct(last - 1, "?->") || punct(last - 1, "::"))) {
        end = last - 1;
        continue;
      }
      if (last >= 1 && (word(last - 1, "new") || punct(last - 1, "$"))) k = last - 1;
      break;
    }
    if (last_written_ >= static_cast<std::int64_t>(k)) return fail_at(i);
    written(j);
    return j + 1;
  }

  std::optional<std::size_t> catch_clause(std::size_t i) {
    if (!punct(i + 1, "(")) return fail_at(i);
    push(Frame::Paren, i + 1);
    std::size_t j = i + 2;
    for (; is(j, Kind::Name) || punct(j, "|"); ++j) {
      if (is(j, Kind::Name)) written(j);
    }
    return j;
  }

  static constexpr std::size_t kNoList = static_cast<std::size_t>(-1);

  std::string_view s_;
  const std::vector<Token>& t_;
  NameCollector names_;
  std::vector<Open> frames_;
  // For each closing token, the token it closes.
  std::vector<std::uint32_t> opener_;
  // The token of the last class name kept, -1 before the first.
  std::int64_t last_written_ = -1;
  // A method's parameters ended: a "{" in the class body opens its body.
  bool method_body_ = false;
  // The parameter being read has a modifier.
  bool promoted_ = false;
  bool visible_ = false;
  // A keyword met where a class name stands.
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t keyword_as_class_ = kNone;
  // The depth of frames whose "," starts another constant of a declaration.
  std::size_t constant_list_ = kNoList;
};

}  // namespace

std::optional<class_names::FileNames> lex_file_names(std::string_view source, std::size_t* unsure_at) {
  auto unsure = [&](std::size_t at) -> std::optional<class_names::FileNames> {
    if (unsure_at != nullptr) *unsure_at = at;
    return std::nullopt;
  };
  if (source.size() >= UINT32_MAX || !text::is_valid_utf8(source)) return unsure(0);
  std::vector<Token> tokens;
  tokens.reserve(source.size() / 6);
  Tokenizer tokenizer(source);
  if (!tokenizer.run(tokens)) return unsure(tokenizer.unsure_at);
  Reader reader(source, tokens);
  std::optional<class_names::FileNames> names = reader.read();
  if (!names) return unsure(reader.unsure_at);
  return names;
}

}  // namespace quillbarrow::scanner::php::name_lexer
