#include "scanner/javascript/import_lexer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace quillbarrow::scanner::javascript::module_scanner {
namespace {

using syntax::Grammar;

// What the last significant token was, which decides whether a "/" begins a
// regular expression and a "<" an element, as JavaScript's own lexers decide.
enum class Prev : uint8_t {
  Start,       // nothing yet, "{", "(" , "[", an operator or a keyword before an expression
  Semicolon,   // ";"
  Operand,     // a name, a literal, ")" or "]": "/" divides, "<" compares
  CloseBrace,  // "}": a block's end or an object's; the next "/" or "<" is not decided
  Member,      // "." or "?.": a property name follows
  Unsure,      // "++", "--", TypeScript's "!", a word that may be a name or a keyword
  Control,     // the ")" after if/while/for/with: an expression may follow
};

enum class Frame : uint8_t {
  Paren,         // (
  ControlParen,  // ( after if, while, for or with
  ImportArgs,    // ( of import(...) whose first argument is no lone string
  Bracket,       // [
  Brace,         // {
  TemplateCode,  // ${ inside a template
  JsxCode,       // { inside an element or a tag
  Template,      // between the backquotes
  JsxTag,        // <name attributes
  JsxChildren,   // between an element's tags
};

// Deeper nesting than this is left to the parse.
constexpr std::size_t kMaxDepth = 4096;

bool is_word_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}
bool is_word_char(char c) { return is_word_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Words after which an expression begins, so that a "/" there begins a
// regular expression.
bool is_expression_keyword(std::string_view word) {
  static constexpr std::array<std::string_view, 12> kWords = {"return", "typeof", "instanceof", "in",
                                                              "new",    "delete", "void",       "throw",
                                                              "case",   "do",     "else",       "default"};
  return std::find(kWords.begin(), kWords.end(), word) != kWords.end();
}
// Words that are keywords in some places and names in others.
bool is_contextual_keyword(std::string_view word) {
  static constexpr std::array<std::string_view, 8> kWords = {"of",  "yield", "await",  "let",
                                                             "get", "set",   "static", "async"};
  return std::find(kWords.begin(), kWords.end(), word) != kWords.end();
}

class Lexer {
 public:
  Lexer(std::string_view text, Grammar grammar, std::size_t head_end)
      : s_(text), n_(text.size()), head_end_(head_end), ts_(grammar != Grammar::JavaScript),
        jsx_(grammar != Grammar::TypeScript) {}

  std::optional<std::vector<FoundImport>> run() {
    if (n_ >= 3 && std::memcmp(s_.data(), "\xEF\xBB\xBF", 3) == 0) i_ = 3;
    if (s_.substr(i_, 2) == "#!") {
      while (i_ < n_ && s_[i_] != '\n') ++i_;
    }
    while (ok_) {
      if (stack_.empty() && i_ >= head_end_) break;
      if (!stack_.empty() && stack_.back() == Frame::Template) {
        template_step();
      } else if (!stack_.empty() && stack_.back() == Frame::JsxTag) {
        tag_step();
      } else if (!stack_.empty() && stack_.back() == Frame::JsxChildren) {
        children_step();
      } else {
        if (!skip_trivia()) break;
        if (i_ >= n_) {
          if (!stack_.empty()) ok_ = false;
          break;
        }
        code_step();
      }
    }
    if (!ok_) return std::nullopt;
    std::vector<FoundImport> out = std::move(statements_);
    out.insert(out.end(), calls_.begin(), calls_.end());
    out.insert(out.end(), globs_.begin(), globs_.end());
    return out;
  }

 private:
  bool fail() {
    if (ok_) failed_at_ = i_;
    return ok_ = false;
  }

 public:
  std::size_t failed_at() const { return failed_at_; }

 private:

  bool push(Frame frame) {
    if (stack_.size() >= kMaxDepth) return fail();
    stack_.push_back(frame);
    return true;
  }

  // The row of `at`; every call asks for a place no earlier than the last.
  uint32_t row(std::size_t at) {
    if (at < row_at_) {
      row_ = 0;
      row_at_ = 0;
    }
    row_ += static_cast<uint32_t>(std::count(s_.begin() + static_cast<std::ptrdiff_t>(row_at_),
                                             s_.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    row_at_ = at;
    return row_;
  }

  // Skips blanks and comments; `newline_` tells whether a line ended among
  // them, `comment_` whether a comment stood among them. False (and the
  // reading fails) at a comment that does not end or one of HTML's.
  bool skip_trivia() {
    newline_ = false;
    comment_ = false;
    while (i_ < n_) {
      const char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
        ++i_;
      } else if (c == '\n') {
        newline_ = true;
        ++i_;
      } else if (c == '/' && i_ + 1 < n_ && s_[i_ + 1] == '/') {
        comment_ = true;
        const std::size_t end = s_.find('\n', i_ + 2);
        i_ = end == std::string_view::npos ? n_ : end;
      } else if (c == '/' && i_ + 1 < n_ && s_[i_ + 1] == '*') {
        comment_ = true;
        const std::size_t end = s_.find("*/", i_ + 2);
        if (end == std::string_view::npos) return fail();
        if (s_.substr(i_, end - i_).find('\n') != std::string_view::npos) newline_ = true;
        i_ = end + 2;
      } else if (c == '<' && s_.substr(i_, 4) == "<!--") {
        return fail();
      } else {
        break;
      }
    }
    return true;
  }

  std::string_view word_at(std::size_t at) const {
    std::size_t end = at;
    while (end < n_ && is_word_char(s_[end])) ++end;
    return s_.substr(at, end - at);
  }

  // Whether the token at the reading place may begin a statement.
  bool at_statement_start() const {
    switch (prev_) {
      case Prev::Start: return !seen_ || prev_char_ == '{';
      case Prev::Semicolon:
      case Prev::CloseBrace: return true;
      case Prev::Operand: return newline_;
      default: return false;
    }
  }

  void code_step() {
    const char c = s_[i_];
    if (is_word_start(c) || (c == '#' && i_ + 1 < n_ && is_word_start(s_[i_ + 1]))) {
      word();
      return;
    }
    if (is_digit(c) || (c == '.' && i_ + 1 < n_ && is_digit(s_[i_ + 1]))) {
      number();
      return;
    }
    switch (c) {
      case '"':
      case '\'':
        if (string_literal()) set_prev(Prev::Operand);
        return;
      case '`':
        ++i_;
        push(Frame::Template);
        return;
      case '/':
        if (prev_ == Prev::Operand) {
          ++i_;
          if (i_ < n_ && s_[i_] == '=') ++i_;
          set_prev(Prev::Start, '/');
        } else if (prev_ == Prev::Start || prev_ == Prev::Semicolon || prev_ == Prev::Control) {
          regex();
        } else {
          fail();
        }
        return;
      case '<':
        if (jsx_ && (prev_ == Prev::Start || prev_ == Prev::Semicolon)) {
          element();
        } else if (jsx_ && prev_ != Prev::Operand) {
          fail();
        } else {
          ++i_;
          set_prev(Prev::Start, '<');
        }
        return;
      case '(':
        ++i_;
        if (push(control_word_ ? Frame::ControlParen : Frame::Paren)) set_prev(Prev::Start, '(');
        return;
      case '[':
        ++i_;
        if (push(Frame::Bracket)) set_prev(Prev::Start, '[');
        return;
      case '{':
        ++i_;
        if (push(Frame::Brace)) set_prev(Prev::Start, '{');
        return;
      case ')':
      case ']':
      case '}':
        close(c);
        return;
      case ';':
        ++i_;
        set_prev(Prev::Semicolon, ';');
        return;
      case ',':
        if (!stack_.empty() && stack_.back() == Frame::ImportArgs) {
          fail();
          return;
        }
        ++i_;
        set_prev(Prev::Start, ',');
        return;
      case '.':
        if (s_.substr(i_, 3) == "...") {
          i_ += 3;
          set_prev(Prev::Start, '.');
        } else {
          ++i_;
          set_prev(Prev::Member, '.');
        }
        return;
      case '?':
        if (i_ + 1 < n_ && s_[i_ + 1] == '.' && !(i_ + 2 < n_ && is_digit(s_[i_ + 2]))) {
          i_ += 2;
          set_prev(Prev::Member, '.');
        } else {
          ++i_;
          set_prev(Prev::Start, '?');
        }
        return;
      case '+':
      case '-':
        if (i_ + 1 < n_ && s_[i_ + 1] == c) {
          if (c == '-' && i_ + 2 < n_ && s_[i_ + 2] == '>') {
            fail();  // an HTML comment's end, or a decrement compared
            return;
          }
          i_ += 2;
          // A prefix "++" begins an operand, a postfix one ends it.
          set_prev(prev_ == Prev::Start || prev_ == Prev::Semicolon ? Prev::Start : Prev::Unsure, c);
        } else {
          ++i_;
          set_prev(Prev::Start, c);
        }
        return;
      case '!':
        ++i_;
        // After an operand TypeScript's "!" may be a non-null assertion,
        // which ends it; elsewhere it is the negation, which begins one.
        set_prev(ts_ && prev_ != Prev::Start && prev_ != Prev::Semicolon ? Prev::Unsure : Prev::Start, '!');
        return;
      case '*':
      case '%':
      case '=':
      case '&':
      case '|':
      case '^':
      case '~':
      case ':':
      case '>':
      case '@':
        ++i_;
        set_prev(Prev::Start, c);
        return;
      default: fail();
    }
  }

  void set_prev(Prev prev, char c = 0) {
    prev_ = prev;
    prev_char_ = c;
    control_word_ = false;
    new_word_ = false;
    type_word_ = false;
    seen_ = true;
  }

  void close(char c) {
    if (stack_.empty()) {
      fail();
      return;
    }
    const Frame frame = stack_.back();
    const char expected = frame == Frame::Paren || frame == Frame::ControlParen || frame == Frame::ImportArgs ? ')'
                          : frame == Frame::Bracket                                                          ? ']'
                                                                                                             : '}';
    if (c != expected) {
      fail();
      return;
    }
    ++i_;
    stack_.pop_back();
    switch (frame) {
      case Frame::ControlParen: set_prev(Prev::Control, c); break;
      case Frame::Brace: set_prev(Prev::CloseBrace, c); break;
      default: set_prev(Prev::Operand, c); break;
    }
  }

  void number() {
    const std::size_t start = i_;
    const bool radix = s_[i_] == '0' && i_ + 1 < n_ && std::string_view("xXbBoO").find(s_[i_ + 1]) != std::string_view::npos;
    while (i_ < n_) {
      const char c = s_[i_];
      if (is_word_char(c) || c == '.' ||
          ((c == '+' || c == '-') && !radix && i_ > start && (s_[i_ - 1] == 'e' || s_[i_ - 1] == 'E'))) {
        ++i_;
      } else {
        break;
      }
    }
    set_prev(Prev::Operand);
  }

  // A quoted string at the reading place, which moves past it; the text
  // between its quotes, or none when it does not end on its line.
  std::optional<std::string_view> string_literal() {
    const char quote = s_[i_];
    const std::size_t start = ++i_;
    while (i_ < n_) {
      const char c = s_[i_];
      if (c == quote) return s_.substr(start, i_++ - start);
      if (c == '\\') {
        i_ += 2;
      } else if (c == '\n') {
        break;
      } else {
        ++i_;
      }
    }
    fail();
    return std::nullopt;
  }

  void regex() {
    ++i_;
    bool in_class = false;
    while (true) {
      if (i_ >= n_ || s_[i_] == '\n') {
        fail();
        return;
      }
      const char c = s_[i_];
      if (c == '\\') {
        i_ += 2;
        continue;
      }
      ++i_;
      if (c == '[') {
        in_class = true;
      } else if (c == ']') {
        in_class = false;
      } else if (c == '/' && !in_class) {
        break;
      }
    }
    while (i_ < n_ && is_word_char(s_[i_])) ++i_;
    set_prev(Prev::Operand);
  }

  void template_step() {
    while (i_ < n_) {
      const char c = s_[i_];
      if (c == '\\') {
        i_ += 2;
      } else if (c == '`') {
        ++i_;
        stack_.pop_back();
        set_prev(Prev::Operand);
        return;
      } else if (c == '$' && i_ + 1 < n_ && s_[i_ + 1] == '{') {
        i_ += 2;
        if (push(Frame::TemplateCode)) set_prev(Prev::Start, '{');
        return;
      } else {
        ++i_;
      }
    }
    fail();
  }

  // "<" where an expression begins: an element or a fragment.
  void element() {
    ++i_;
    if (i_ < n_ && s_[i_] == '>') {
      ++i_;
      push(Frame::JsxChildren);
      return;
    }
    if (i_ >= n_ || !is_word_start(s_[i_])) {
      fail();
      return;
    }
    jsx_name();
    push(Frame::JsxTag);
  }

  std::string_view jsx_name() {
    const std::size_t start = i_;
    while (i_ < n_ && (is_word_char(s_[i_]) || s_[i_] == '.' || s_[i_] == ':' || s_[i_] == '-')) ++i_;
    return s_.substr(start, i_ - start);
  }

  // An element ended: the markup around it goes on, or the code.
  void element_done() {
    if (stack_.empty() || (stack_.back() != Frame::JsxChildren && stack_.back() != Frame::JsxTag)) {
      set_prev(Prev::Operand);
    }
  }

  void tag_step() {
    if (!skip_trivia()) return;
    if (i_ >= n_) {
      fail();
      return;
    }
    const char c = s_[i_];
    if (c == '/' && i_ + 1 < n_ && s_[i_ + 1] == '>') {
      i_ += 2;
      stack_.pop_back();
      element_done();
    } else if (c == '>') {
      ++i_;
      stack_.back() = Frame::JsxChildren;
    } else if (c == '{') {
      ++i_;
      if (push(Frame::JsxCode)) set_prev(Prev::Start, '{');
    } else if (is_word_start(c)) {
      jsx_name();
      if (!skip_trivia()) return;
      if (i_ >= n_ || s_[i_] != '=') return;
      ++i_;
      if (!skip_trivia()) return;
      if (i_ >= n_) {
        fail();
      } else if (s_[i_] == '"' || s_[i_] == '\'') {
        // Attribute strings know no escapes and may hold line ends.
        const std::size_t end = s_.find(s_[i_], i_ + 1);
        if (end == std::string_view::npos) {
          fail();
        } else {
          i_ = end + 1;
        }
      } else if (s_[i_] == '{') {
        ++i_;
        if (push(Frame::JsxCode)) set_prev(Prev::Start, '{');
      } else if (s_[i_] == '<') {
        element();
      } else {
        fail();
      }
    } else {
      fail();
    }
  }

  void children_step() {
    while (i_ < n_) {
      const char c = s_[i_];
      if (c == '{') {
        ++i_;
        if (push(Frame::JsxCode)) set_prev(Prev::Start, '{');
        return;
      }
      if (c == '<') {
        if (i_ + 1 < n_ && s_[i_ + 1] == '/') {
          i_ += 2;
          while (i_ < n_ && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
          if (i_ < n_ && is_word_start(s_[i_])) jsx_name();
          while (i_ < n_ && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
          if (i_ >= n_ || s_[i_] != '>') {
            fail();
            return;
          }
          ++i_;
          stack_.pop_back();
          element_done();
          return;
        }
        element();
        return;
      }
      if (c == '>' || c == '}') {
        fail();
        return;
      }
      ++i_;
    }
    fail();
  }

  void word() {
    const std::size_t at = i_;
    const std::string_view w = word_at(s_[i_] == '#' ? i_ + 1 : i_);
    i_ = (s_[at] == '#' ? at + 1 : at) + w.size();
    if (s_[at] == '#' || prev_ == Prev::Member) {
      set_prev(Prev::Operand);
      return;
    }
    const std::size_t previous_word = word_start_;
    word_start_ = at;
    if (w == "import") {
      word_start_ = previous_word;  // the word before import decides
      import_word(at);
    } else if (w == "require") {
      require_word();
    } else if (w == "export" && stack_.empty()) {
      export_word(at);
    } else if (is_expression_keyword(w) || w == "keyof") {
      set_prev(Prev::Start);
      new_word_ = w == "new";
      type_word_ = w == "typeof" || w == "keyof";
    } else if (is_contextual_keyword(w)) {
      set_prev(Prev::Unsure);
    } else if (w == "if" || w == "while" || w == "for" || w == "with") {
      set_prev(Prev::Start);
      control_word_ = true;
    } else {
      set_prev(Prev::Operand);
    }
  }

  // The next token after blanks and comments, without moving the reading
  // place: its start, or none at a comment that does not end.
  std::optional<std::size_t> peek() {
    const std::size_t saved = i_;
    const bool newline = newline_;
    const bool comment = comment_;
    if (!skip_trivia()) return std::nullopt;
    const std::size_t at = i_;
    peek_newline_ = newline_;
    peek_comment_ = comment_;
    i_ = saved;
    newline_ = newline;
    comment_ = comment;
    return at;
  }

  // A string literal standing alone as the first argument of the call
  // whose "(" is at `open`: its start, or none.
  std::optional<std::size_t> lone_string_argument(std::size_t open, bool comments_allowed) {
    i_ = open + 1;
    const std::optional<std::size_t> at = peek();
    if (!at) return std::nullopt;
    if (*at >= n_ || (s_[*at] != '"' && s_[*at] != '\'' && s_[*at] != '`')) return std::nullopt;
    if (s_[*at] == '`' && !plain_template(*at)) return std::nullopt;
    if (peek_comment_ && !comments_allowed) {
      fail();
      return std::nullopt;
    }
    i_ = *at;
    const std::optional<std::string_view> text = string_literal();
    if (!text) return std::nullopt;
    const std::optional<std::size_t> after = peek();
    i_ = open + 1;
    if (!after || *after >= n_) return std::nullopt;
    if (s_[*after] == ')' || s_[*after] == ',') return *at;
    return std::nullopt;
  }

  // Whether the template literal at `at` holds no substitution, so that an
  // import call takes it as a string. One with an escape is left to the
  // parse; one with a substitution is no specifier, and the reading goes on
  // through it.
  bool plain_template(std::size_t at) {
    for (std::size_t j = at + 1; j < n_; ++j) {
      const char c = s_[j];
      if (c == '`') return true;
      if (c == '\\') {
        fail();
        return false;
      }
      if (c == '$' && j + 1 < n_ && s_[j + 1] == '{') return false;
    }
    return false;
  }

  // The specifier text of a string literal at `at`, or none when the parse's
  // reading of it (quotes stripped from its ends) might differ.
  std::optional<std::string_view> specifier_at(std::size_t at) {
    const std::size_t saved = i_;
    i_ = at;
    const std::optional<std::string_view> text = string_literal();
    i_ = saved;
    if (!text) return std::nullopt;
    if (text->find('\\') != std::string_view::npos ||
        (!text->empty() && (text->front() == '"' || text->front() == '\'' || text->back() == '"' ||
                            text->back() == '\''))) {
      fail();
      return std::nullopt;
    }
    return text;
  }

  void require_word() {
    const bool after_new = new_word_;
    const std::optional<std::size_t> next = peek();
    set_prev(Prev::Operand);
    if (!next || *next >= n_) return;
    const char c = s_[*next];
    if (c == '<' || (c == '?' && s_.substr(*next, 2) == "?.")) {
      fail();
      return;
    }
    if (c != '(') return;
    if (after_new || peek_comment_) {
      fail();
      return;
    }
    const std::optional<std::size_t> string = lone_string_argument(*next, false);
    if (!ok_) return;
    if (string) {
      const std::optional<std::string_view> specifier = specifier_at(*string);
      if (!specifier) return;
      const uint32_t r = row(*string);
      calls_.push_back({*specifier, std::nullopt, r, r, ++statement_count_});
    }
    i_ = *next + 1;
    if (push(Frame::Paren)) set_prev(Prev::Start, '(');
  }

  void import_word(std::size_t at) {
    const bool statement_start = at_statement_start();
    const std::optional<std::size_t> next = peek();
    if (!next) return;
    const char c = *next < n_ ? s_[*next] : '\0';
    if (c == '(') {
      // TypeScript's import("x") types: the grammar reads them as calls
      // after typeof; elsewhere it does, or does not, as its recovery from
      // them goes.
      const bool type_query = ts_ && type_word_ && s_.substr(word_start_, 6) == "typeof";
      const bool type_position =
          ts_ && !type_query && (type_word_ || prev_char_ == ':' || prev_char_ == '|' || prev_char_ == '&' || prev_char_ == '<');
      if (peek_comment_ || type_position) {
        fail();
        return;
      }
      std::optional<std::size_t> string = lone_string_argument(*next, true);
      if (!ok_) return;
      if (string) {
        const std::optional<std::size_t> after = [&]() -> std::optional<std::size_t> {
          i_ = *string;
          string_literal();
          return peek();
        }();
        if (!after || *after >= n_ || s_[*after] != ')') {
          fail();
          return;
        }
        if (ts_ && !type_query) {
          // import("x").T not called is a type.
          i_ = *after + 1;
          const std::optional<std::size_t> dot = peek();
          if (dot && *dot < n_ && s_[*dot] == '.') {
            i_ = *dot + 1;
            const std::optional<std::size_t> member = peek();
            if (member && *member < n_ && is_word_start(s_[*member])) {
              i_ = *member + word_at(*member).size();
              const std::optional<std::size_t> call = peek();
              if (!call || *call >= n_ || s_[*call] != '(') {
                fail();
                return;
              }
            }
          }
        }
        const std::optional<std::string_view> specifier = specifier_at(*string);
        if (!specifier) return;
        const uint32_t r = row(*string);
        calls_.push_back({*specifier, std::nullopt, r, r, ++statement_count_});
        i_ = *after + 1;
        set_prev(Prev::Operand, ')');
        return;
      }
      i_ = *next + 1;
      if (push(Frame::ImportArgs)) set_prev(Prev::Start, '(');
      return;
    }
    if (c == '.') {
      set_prev(Prev::Operand);
      glob(at);
      return;
    }
    if (c == ':' || s_.substr(*next, 2) == "?:") {  // a property or member named import
      set_prev(Prev::Operand);
      return;
    }
    if (!statement_start || !stack_.empty()) {
      fail();
      return;
    }
    import_statement(at);
  }

  // import.meta.glob("pattern", ...): the pattern's directory.
  void glob(std::size_t at) {
    constexpr std::string_view kGlob = "import.meta.glob";
    if (s_.substr(at, kGlob.size()) != kGlob || (at + kGlob.size() < n_ && is_word_char(s_[at + kGlob.size()]))) {
      return;
    }
    const std::size_t saved = i_;
    i_ = at + kGlob.size();
    const std::optional<std::size_t> next = peek();
    i_ = saved;
    if (!next || *next >= n_) return;
    if (s_[*next] == '<' || s_.substr(*next, 2) == "?.") {
      fail();
      return;
    }
    if (s_[*next] != '(') return;
    const std::optional<std::size_t> string = lone_string_argument(*next, false);
    i_ = saved;
    if (!ok_ || !string) return;
    const std::optional<std::string_view> pattern = specifier_at(*string);
    if (!pattern) return;
    const std::optional<std::string_view> directory = glob_directory(*pattern);
    if (!directory) return;
    const uint32_t r = row(*string);
    globs_.push_back({*directory, std::nullopt, r, r, ++statement_count_});
  }

  // Token reading inside a statement taken apart here: each skips blanks
  // and comments first and fails the reading when the token is not there.
  bool next_char_is(char c) {
    if (!skip_trivia() || i_ >= n_ || s_[i_] != c) return false;
    ++i_;
    return true;
  }
  std::optional<std::string_view> next_word() {
    if (!skip_trivia() || i_ >= n_ || !is_word_start(s_[i_])) return std::nullopt;
    const std::string_view w = word_at(i_);
    i_ += w.size();
    return w;
  }
  std::optional<std::string_view> peek_word() {
    const std::size_t saved = i_;
    const std::optional<std::string_view> w = next_word();
    i_ = saved;
    return w;
  }
  std::optional<std::size_t> next_string() {
    if (!skip_trivia() || i_ >= n_ || (s_[i_] != '"' && s_[i_] != '\'')) return std::nullopt;
    const std::size_t at = i_;
    if (!string_literal()) return std::nullopt;
    return at;
  }

  // The names of "{ a, b as c, type d }" from after its "{": the imported
  // (or exported) names, or none.
  std::optional<std::vector<std::string_view>> named_list() {
    std::vector<std::string_view> names;
    while (true) {
      if (!skip_trivia() || i_ >= n_) return std::nullopt;
      if (s_[i_] == '}') {
        ++i_;
        return names;
      }
      std::optional<std::string_view> name = next_word();
      if (!name) return std::nullopt;  // a string name, or no name
      if (*name == "typeof") return std::nullopt;
      if (*name == "type") {
        // "type" alone, or renamed ("type as t"), is a name; before one it
        // marks a type-only import.
        if (!skip_trivia() || i_ >= n_) return std::nullopt;
        const std::optional<std::string_view> following = peek_word();
        if (following == "as") {
          const std::size_t saved = i_;
          next_word();
          const std::optional<std::string_view> alias = next_word();
          i_ = saved;
          if (!alias || *alias == "as") return std::nullopt;
        } else if (following) {
          if (!ts_) return std::nullopt;
          name = next_word();
        } else if (s_[i_] != ',' && s_[i_] != '}') {
          return std::nullopt;
        }
      }
      names.push_back(*name);
      if (const std::optional<std::string_view> as = peek_word(); as == "as") {
        next_word();
        if (!skip_trivia() || i_ >= n_) return std::nullopt;
        if (s_[i_] == '"' || s_[i_] == '\'') {
          if (!string_literal()) return std::nullopt;
        } else if (!next_word()) {
          return std::nullopt;
        }
      }
      if (!skip_trivia() || i_ >= n_) return std::nullopt;
      if (s_[i_] == ',') {
        ++i_;
      } else if (s_[i_] != '}') {
        return std::nullopt;
      }
    }
  }

  // Where the statement whose specifier ended at `after_specifier` ends: its
  // ";", or the specifier (or the import attributes that follow it, when
  // `with_attributes`: the grammar knows them on imports only) when a line
  // end, a "}" or the text's end closes it as the parse's automatic
  // semicolon does; none otherwise.
  std::optional<std::size_t> statement_end(std::size_t after_specifier, bool with_attributes) {
    i_ = after_specifier;
    if (!skip_trivia()) return std::nullopt;
    if (with_attributes && !newline_ && i_ < n_ && (word_at(i_) == "with" || word_at(i_) == "assert")) {
      // Import attributes: { name: "value", ... }; the statement goes on to
      // their end.
      next_word();
      if (!next_char_is('{')) return std::nullopt;
      while (true) {
        if (!skip_trivia() || i_ >= n_) return std::nullopt;
        if (s_[i_] == '}') break;
        if (s_[i_] == '"' || s_[i_] == '\'') {
          if (!string_literal()) return std::nullopt;
        } else if (!next_word()) {
          return std::nullopt;
        }
        if (!next_char_is(':') || !next_string() || !skip_trivia() || i_ >= n_) return std::nullopt;
        if (s_[i_] == ',') ++i_;
      }
      after_specifier = ++i_;
      if (!skip_trivia()) return std::nullopt;
    }
    if (i_ >= n_) return after_specifier - 1;
    const char c = s_[i_];
    if (c == ';') return i_++;
    if (c == '}') {
      i_ = after_specifier;
      return after_specifier - 1;
    }
    if (!newline_) return std::nullopt;
    // A line end closes the statement only where the next line cannot go on
    // with it.
    if (std::string_view("([.,:*%<>=?^|&/+-!`").find(c) != std::string_view::npos) return std::nullopt;
    const std::string_view w = is_word_start(c) ? word_at(i_) : std::string_view();
    if (w == "in" || w == "instanceof" || w == "with" || w == "assert") return std::nullopt;
    i_ = after_specifier;
    return after_specifier - 1;
  }

  void import_statement(std::size_t at) {
    std::vector<std::string_view> names;
    bool is_namespace = false;
    bool has_default = false;
    bool type_only = false;
    auto give_up = [&] { fail(); };

    if (const std::optional<std::string_view> w = peek_word(); w == "type" || w == "typeof") {
      if (!ts_ || *w == "typeof") return give_up();
      next_word();
      type_only = true;
      if (!skip_trivia() || i_ >= n_) return give_up();
      if (s_[i_] != '{' && s_[i_] != '*') {
        const std::optional<std::string_view> following = peek_word();
        if (!following || *following == "from") return give_up();
      }
    }
    if (!skip_trivia() || i_ >= n_) return give_up();
    std::optional<std::size_t> specifier;
    if (s_[i_] == '"' || s_[i_] == '\'') {
      specifier = next_string();
    } else {
      bool clause_follows = true;  // "*" or "{" after the default name
      if (is_word_start(s_[i_])) {
        next_word();
        has_default = true;
        if (!skip_trivia() || i_ >= n_) return give_up();
        if (s_[i_] == '=') {
          // import x = require("y"): the whole module, as a namespace import.
          ++i_;
          if (!ts_ || type_only) return give_up();
          const std::optional<std::string_view> target = next_word();
          if (!target) return give_up();
          if (*target != "require") {  // an alias of a namespace: no import
            set_prev(Prev::Operand);
            return;
          }
          if (!next_char_is('(')) return give_up();
          specifier = next_string();
          if (!specifier || !next_char_is(')')) return give_up();
          return finish_import(at, *specifier, i_, true, false, names);
        }
        clause_follows = s_[i_] == ',';
        if (clause_follows) {
          ++i_;
          if (!skip_trivia() || i_ >= n_) return give_up();
        }
      }
      if (clause_follows && s_[i_] == '*') {
        ++i_;
        if (next_word() != "as" || !next_word()) return give_up();
        is_namespace = true;
      } else if (clause_follows && s_[i_] == '{') {
        ++i_;
        std::optional<std::vector<std::string_view>> list = named_list();
        if (!list) return give_up();
        names = std::move(*list);
      } else if (clause_follows) {
        return give_up();
      }
      if (next_word() != "from") return give_up();
      specifier = next_string();
    }
    if (!specifier) return give_up();
    finish_import(at, *specifier, i_, is_namespace, has_default, names);
  }

  void finish_import(std::size_t first, std::size_t specifier_pos, std::size_t after, bool is_namespace,
                     bool has_default, const std::vector<std::string_view>& names) {
    const std::optional<std::string_view> specifier = specifier_at(specifier_pos);
    if (!specifier) return;
    const std::optional<std::size_t> end = statement_end(after, s_.substr(first, 6) == "import");
    if (!end) {
      fail();
      return;
    }
    const uint32_t first_row = row(first);
    const uint32_t last_row = row(*end);
    const std::size_t statement = ++statement_count_;
    if (is_namespace || (!has_default && names.empty())) {
      statements_.push_back({*specifier, std::nullopt, first_row, last_row, statement});
    } else {
      if (has_default) statements_.push_back({*specifier, "default", first_row, last_row, statement});
      for (std::string_view name : names) statements_.push_back({*specifier, name, first_row, last_row, statement});
    }
    set_prev(s_[*end] == ';' && *end + 1 == i_ ? Prev::Semicolon : Prev::Operand, s_[*end] == ';' ? ';' : 0);
  }

  void export_word(std::size_t at) {
    const std::size_t after_word = i_;
    const bool statement_start = at_statement_start();
    // Whatever this is not, the code goes on after the word, which begins
    // an expression or a declaration.
    auto go_on = [&] {
      i_ = after_word;
      set_prev(Prev::Start);
    };
    std::optional<std::string_view> w = peek_word();
    if (w == "type") {
      next_word();
      if (!skip_trivia() || i_ >= n_ || (s_[i_] != '{' && s_[i_] != '*')) return go_on();
      if (!ts_) {
        fail();
        return;
      }
    } else if (w == "import") {
      fail();
      return;
    }
    if (!skip_trivia() || i_ >= n_) return go_on();
    std::vector<std::string_view> names;
    if (s_[i_] == '*') {
      if (!statement_start) {
        fail();
        return;
      }
      ++i_;
      if (peek_word() == "as") {
        next_word();
        if (!skip_trivia() || i_ >= n_) return (void)fail();
        if (s_[i_] == '"' || s_[i_] == '\'') {
          if (!string_literal()) return;
        } else if (!next_word()) {
          return (void)fail();
        }
      }
      if (next_word() != "from") return (void)fail();
    } else if (s_[i_] == '{') {
      ++i_;
      std::optional<std::vector<std::string_view>> list = named_list();
      if (!list) return (void)fail();
      if (peek_word() != "from") return go_on();
      if (!statement_start) return (void)fail();
      next_word();
      names = std::move(*list);
    } else {
      return go_on();
    }
    const std::optional<std::size_t> specifier_pos = next_string();
    if (!specifier_pos) return (void)fail();
    finish_import(at, *specifier_pos, i_, false, false, names);
  }

  std::string_view s_;
  std::size_t n_;
  std::size_t i_ = 0;
  std::size_t head_end_;
  bool ts_;
  bool jsx_;
  bool ok_ = true;
  std::size_t failed_at_ = 0;
  std::vector<Frame> stack_;
  Prev prev_ = Prev::Start;
  char prev_char_ = 0;
  bool control_word_ = false;  // the last word was if/while/for/with
  bool new_word_ = false;      // the last word was new
  bool seen_ = false;          // a token was read
  bool type_word_ = false;     // the last word was typeof or keyof
  std::size_t word_start_ = 0; // where the last word began
  bool newline_ = false;
  bool comment_ = false;
  bool peek_newline_ = false;
  bool peek_comment_ = false;
  uint32_t row_ = 0;
  std::size_t row_at_ = 0;
  std::size_t statement_count_ = 0;
  std::vector<FoundImport> statements_;
  std::vector<FoundImport> calls_;
  std::vector<FoundImport> globs_;
};

}  // namespace

std::optional<std::string_view> glob_directory(std::string_view pattern) {
  const std::size_t star = pattern.find('*');
  if (star == std::string_view::npos) return std::nullopt;
  const std::size_t slash = pattern.substr(0, star).rfind('/');
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  const std::string_view directory = pattern.substr(0, slash);
  if (directory == "." || directory == "..") return std::nullopt;
  return pattern.substr(0, slash + 1);
}

std::optional<std::vector<FoundImport>> lex_imports(std::string_view content, Grammar grammar,
                                                    std::size_t head_end, std::size_t* unsure_at) {
  Lexer lexer(content, grammar, head_end);
  std::optional<std::vector<FoundImport>> found = lexer.run();
  if (!found && unsure_at != nullptr) *unsure_at = lexer.failed_at();
  return found;
}

}  // namespace quillbarrow::scanner::javascript::module_scanner
