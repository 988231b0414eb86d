/*
 * Reads the imports of a Python source in two passes over its bytes, giving up wherever it cannot
 * be sure. Lexer turns the source into tokens (names, single-character operators, strings with
 * their content bounds, comments, logical newlines), records each token's bracket depth, and keeps
 * the byte span of each f-string field. Reader walks the tokens other than comments: it reads
 * import and from statements at statement boundaries and, when asked, import_module calls whose
 * argument is a literal. read_imports runs these steps in order: reject certain invisible
 * characters, lex, read statements, collect the aliases of import_module, reject fields that name
 * them, read calls, then number lines. Any failure gives no result and an offset.
 */
#include "scanner/python/import_reader.h"

#include <algorithm>
#include <array>

namespace quillbarrow::scanner::python::import_reader {
namespace {

enum class TokenKind : std::uint8_t { Name, Op, String, Comment, Newline, Other };

struct Token {
  TokenKind kind = TokenKind::Other;
  char op = 0;               // Op: the character
  bool interpolated = false;  // String: an f-string with a field
  std::uint32_t depth = 0;    // bracket depth before the token
  // Byte offsets into the source, half-open; a string's `begin` is at its prefix, so rb'x' starts
  // at the r.
  std::size_t begin = 0;
  std::size_t end = 0;
  // String: the bytes between its quotes.
  std::size_t content_begin = 0;
  std::size_t content_end = 0;
};

// f-strings inside f-string fields deeper than this are left to the parse.
constexpr int kMaxFieldNesting = 16;

// Every byte at or above 0x80 counts as a name character, so a non-ASCII UTF-8 identifier lexes as
// one Name without being decoded.
bool is_name_start(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80; }
bool is_name_char(unsigned char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }
bool is_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The string prefix a name spells (r, b, u, f, t and their pairs, any
// case): whether it is one, and whether it makes the string formatted. A
// raw string is tokenized as any other: a backslash keeps the next
// character from ending it.
bool string_prefix(std::string_view name, bool& formatted) {
  // A prefix has at most two letters, so a name such as "rbf" is rejected before the loop.
  if (name.empty() || name.size() > 2) return false;
  formatted = false;
  bool raw = false;
  bool bytes = false;
  bool unicode = false;
  for (char c : name) {
    // OR-ing 0x20 folds ASCII uppercase to lowercase, so "Rb" is read as "rb".
    switch (c | 0x20) {
      case 'r':
        if (raw) return false;
        raw = true;
        break;
      case 'b':
        if (bytes || formatted) return false;
        bytes = true;
        break;
      case 'u':
        // "u" is accepted only on its own: "ur" and "ru" are not prefixes.
        if (unicode || name.size() > 1) return false;
        unicode = true;
        break;
      case 'f':
      case 't':
        // f or t may pair with r ("rf", "Fr") but never with b, and never with each other.
        if (formatted || bytes) return false;
        formatted = true;
        break;
      default:
        return false;
    }
  }
  return true;
}

// Reads the tokens of a source as Python's tokenizer does, as far as the
// reader needs them; `ok` false where it cannot be sure.
class Lexer {
 public:
  explicit Lexer(std::string_view source) : s_(source) {}

  // Where the lexer gave up.
  std::size_t stopped_at() const { return stopped_; }

  // Scans the source once, pushing tokens; `i` aliases `stopped_`, so after a failed run
  // stopped_at is the offset that caused it. It succeeds only if every bracket is closed at the
  // end.
  bool run() {
    std::size_t& i = stopped_;
    const std::size_t n = s_.size();
    if (s_.starts_with("\xEF\xBB\xBF")) i = 3;
    std::uint32_t depth = 0;
    tokens_.reserve(n / 6 + 16);
    while (i < n) {
      const unsigned char c = static_cast<unsigned char>(s_[i]);
      if (c == ' ' || c == '\t' || c == '\f') {
        ++i;
      } else if (c == '\n') {
        // A Newline is pushed only at depth 0 and never twice in a row, so blank lines, lines
        // inside brackets and newlines before the first token add none. For example, "from m
        // import (\n a,\n b)\n" yields a single Newline, at its end.
        if (depth == 0 && !tokens_.empty() && tokens_.back().kind != TokenKind::Newline) {
          push(TokenKind::Newline, i, i + 1, depth);
        }
        ++i;
      } else if (c == '\r') {
        // A lone carriage return ends a line for Python, not for the parse.
        if (i + 1 >= n || s_[i + 1] != '\n') return false;
        // Only the \r of a CRLF is skipped here; the \n branch then handles the line end.
        ++i;
      } else if (c == '\\') {
        // A backslash followed by a line end joins two lines without a Newline token; a backslash
        // anywhere else outside a string fails the run.
        if (i + 1 < n && s_[i + 1] == '\n') {
          i += 2;
        } else if (i + 2 < n && s_[i + 1] == '\r' && s_[i + 2] == '\n') {
          i += 3;
        } else {
          return false;
        }
      } else if (c == '#') {
        // find returns npos on the last line, and min clamps that to the source's end.
        const std::size_t end = std::min(n, s_.find('\n', i));
        push(TokenKind::Comment, i, end, depth);
        i = end;
      } else if (is_name_start(c)) {
        std::size_t j = i + 1;
        while (j < n && is_name_char(static_cast<unsigned char>(s_[j]))) ++j;
        bool formatted = false;
        // A name touching a quote is a string prefix only if string_prefix accepts it: in xy'a'
        // the lexer pushes a Name followed by a separate String.
        if (j < n && (s_[j] == '\'' || s_[j] == '"') && string_prefix(s_.substr(i, j - i), formatted)) {
          if (!string(i, j, formatted, depth)) return false;
          // string() has just pushed the token, so lexing resumes after its closing quote.
          i = tokens_.back().end;
        } else {
          push(TokenKind::Name, i, j, depth);
          i = j;
        }
      } else if (c == '\'' || c == '"') {
        if (!string(i, i, false, depth)) return false;
        i = tokens_.back().end;
      } else if ((c >= '0' && c <= '9') || (c == '.' && i + 1 < n && s_[i + 1] >= '0' && s_[i + 1] <= '9')) {
        std::size_t j = i + 1;
        while (j < n && (is_name_char(static_cast<unsigned char>(s_[j])) || s_[j] == '.')) ++j;
        push(TokenKind::Other, i, j, depth);
        i = j;
      } else if (c == 0 || c < 0x20 || c == 0x7F) {
        return false;
      } else {
        // Each remaining byte is a one-character Op, so "->" becomes two tokens. A bracket takes
        // the depth before it changes: a top-level "(" has depth 0 and its ")" has depth 1.
        Token& token = push(TokenKind::Op, i, i + 1, depth);
        token.op = static_cast<char>(c);
        if (c == '(' || c == '[' || c == '{') {
          ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
          // A closing bracket with no opener fails the run.
          if (depth == 0) return false;
          --depth;
        }
        ++i;
      }
    }
    return depth == 0;
  }

  const std::vector<Token>& tokens() const { return tokens_; }
  // The bytes of every f-string field.
  const std::vector<std::pair<std::size_t, std::size_t>>& fields() const { return fields_; }

 private:
  // Returns a reference into tokens_; the next push may reallocate the vector and invalidate it.
  Token& push(TokenKind kind, std::size_t begin, std::size_t end, std::uint32_t depth) {
    Token& token = tokens_.emplace_back();
    token.kind = kind;
    token.begin = begin;
    token.end = end;
    token.depth = depth;
    return token;
  }

  // A string token from `begin` (its prefix) whose quote stands at `quote`.
  bool string(std::size_t begin, std::size_t quote, bool formatted, std::uint32_t depth) {
    std::size_t i = quote;
    bool interpolated = false;
    std::size_t content_begin = 0;
    std::size_t content_end = 0;
    if (!scan_string(i, formatted, 0, interpolated, content_begin, content_end)) return false;
    Token& token = push(TokenKind::String, begin, i, depth);
    token.interpolated = interpolated;
    token.content_begin = content_begin;
    token.content_end = content_end;
    return true;
  }

  // Moves `i` from a string's opening quote past its closing one.
  bool scan_string(std::size_t& i, bool formatted, int nesting, bool& interpolated,
                   std::size_t& content_begin, std::size_t& content_end) {
    const std::size_t n = s_.size();
    const char q = s_[i];
    // Three equal quotes open a triple-quoted string. '' followed by any other character is a
    // single-quoted empty string: content_begin and content_end are both i+1.
    const bool triple = i + 2 < n && s_[i + 1] == q && s_[i + 2] == q;
    i += triple ? 3 : 1;
    content_begin = i;
    while (i < n) {
      const char c = s_[i];
      if (c == '\\') {
        // A backslash as the source's last byte leaves the string unterminated.
        if (i + 1 >= n) return false;
        // In an f-string a backslash before a brace is read differently by
        // Python versions.
        if (formatted && (s_[i + 1] == '{' || s_[i + 1] == '}')) return false;
        // The escaped character is skipped whole, so \' never closes a string, in raw strings too;
        // a backslash-newline continues a single-quoted string.
        i += 2;
        continue;
      }
      if (c == q) {
        if (!triple) {
          content_end = i;
          ++i;
          return true;
        }
        // Inside a triple-quoted string, one or two quotes are content; only three close it. In
        // """a""b""", the content is a""b.
        if (i + 2 < n && s_[i + 1] == q && s_[i + 2] == q) {
          content_end = i;
          i += 3;
          return true;
        }
        ++i;
        continue;
      }
      // An unescaped newline ends a single-quoted string unterminated, and the run fails.
      if (c == '\n' && !triple) return false;
      if (formatted && c == '{') {
        // "{{" is a literal brace, not a field.
        if (i + 1 < n && s_[i + 1] == '{') {
          i += 2;
          continue;
        }
        interpolated = true;
        const std::size_t start = i;
        ++i;
        // The field span recorded runs from its "{" to just past its "}". Nesting grows by one for
        // each level, which bounds the recursion.
        if (!field(i, q, triple, nesting + 1)) return false;
        fields_.emplace_back(start, i);
        continue;
      }
      if (formatted && c == '}') {
        if (i + 1 < n && s_[i + 1] == '}') {
          i += 2;
          continue;
        }
        // A lone "}" in an f-string fails the scan.
        return false;
      }
      ++i;
    }
    return false;
  }

  // Moves `i` past the "}" that closes an f-string field whose "{" it
  // follows; `q` is the quote of the f-string.
  bool field(std::size_t& i, char q, bool triple, int nesting) {
    // Past the bound, the whole source is left to the parse rather than recursing further.
    if (nesting > kMaxFieldNesting) return false;
    const std::size_t n = s_.size();
    int depth = 0;
    while (i < n) {
      const unsigned char c = static_cast<unsigned char>(s_[i]);
      // A newline in a single-quoted f-string's field fails the scan, as does a backslash, a "#"
      // or a carriage return.
      if ((c == '\n' && !triple) || c == '\\' || c == '#' || c == '\r') return false;
      // Names are consumed whole, so a quote right after a valid prefix opens a nested string with
      // that prefix.
      if (is_name_start(c)) {
        std::size_t j = i + 1;
        while (j < n && is_name_char(static_cast<unsigned char>(s_[j]))) ++j;
        bool formatted = false;
        if (j < n && (s_[j] == '\'' || s_[j] == '"') && string_prefix(s_.substr(i, j - i), formatted)) {
          i = j;
          if (!nested_string(i, q, triple, formatted, nesting)) return false;
        } else {
          i = j;
        }
        continue;
      }
      if (c == '\'' || c == '"') {
        if (!nested_string(i, q, triple, false, nesting)) return false;
        continue;
      }
      // Brackets are counted together, so neither a "}" closing a set or dict nor a ":" inside
      // brackets ends the field: in f"{d[1:2]}" the colon is at depth 1.
      if (c == '(' || c == '[' || c == '{') {
        ++depth;
      } else if (c == ')' || c == ']') {
        if (depth == 0) return false;
        --depth;
      } else if (c == '}') {
        ++i;
        if (depth == 0) return true;
        --depth;
        continue;
      } else if (c == ':' && depth == 0) {
        ++i;
        return format_spec(i, q, triple, nesting);
      } else if (c == '!' && depth == 0 && i + 1 < n && s_[i + 1] != '=') {
        ++i;
        while (i < n && is_letter(static_cast<unsigned char>(s_[i]))) ++i;
        if (i < n && s_[i] == '}') {
          ++i;
          return true;
        }
        if (i < n && s_[i] == ':') {
          ++i;
          return format_spec(i, q, triple, nesting);
        }
        return false;
      }
      ++i;
    }
    return false;
  }

  // A string inside a field: one quoted like the f-string holding it is
  // read differently by Python versions, unless that one is triple-quoted
  // and this one is not.
  bool nested_string(std::size_t& i, char q, bool triple, bool formatted, int nesting) {
    // With the outer quote, a nested string is accepted only inside a triple-quoted f-string and
    // only if it is not triple itself: f"""{"a"}""" reads, f"{"a"}" fails.
    if (s_[i] == q) {
      const bool inner_triple = i + 2 < s_.size() && s_[i + 1] == q && s_[i + 2] == q;
      if (!triple || inner_triple) return false;
    }
    bool interpolated = false;
    std::size_t content_begin = 0;
    std::size_t content_end = 0;
    // The nested string's content bounds and interpolation flag are discarded, but any fields
    // inside it still go into fields_.
    return scan_string(i, formatted, nesting, interpolated, content_begin, content_end);
  }

  // Reads a format spec up to its closing "}". A "{" opens a nested field, as in f"{x:{w}}", which
  // is not added to fields_ but lies inside its enclosing field's span. The outer quote fails the
  // scan here, as do a backslash, a carriage return and a newline in a single-quoted string.
  bool format_spec(std::size_t& i, char q, bool triple, int nesting) {
    const std::size_t n = s_.size();
    while (i < n) {
      const char c = s_[i];
      if ((c == '\n' && !triple) || c == q || c == '\\' || c == '\r') return false;
      if (c == '}') {
        ++i;
        return true;
      }
      if (c == '{') {
        ++i;
        if (!field(i, q, triple, nesting + 1)) return false;
        continue;
      }
      ++i;
    }
    return false;
  }

  // A view only: the source must outlive the lexer and every Token offset read from it.
  std::string_view s_;
  std::size_t stopped_ = 0;
  std::vector<Token> tokens_;
  // Inner fields are appended before the field enclosing them, since the outer span is known only
  // once its field() returns.
  std::vector<std::pair<std::size_t, std::size_t>> fields_;
};

// Words the grammar reads as keywords where an import names a module.
bool is_keyword(std::string_view name) {
  // Besides the Python 3 keywords, this list holds print, exec and __future__, so dotted_name
  // rejects those too; from_statement reads __future__ itself.
  static constexpr std::array<std::string_view, 38> kKeywords = {
      "False", "None",   "True",   "and",      "as",     "assert", "async",  "await",     "break", "class",
      "continue", "def", "del",    "elif",     "else",   "except", "finally", "for",      "from",  "global",
      "if",    "import", "in",     "is",       "lambda", "nonlocal", "not",  "or",        "pass",  "raise",
      "return", "try",   "while",  "with",     "yield",  "print",  "exec",   "__future__"};
  return std::find(kKeywords.begin(), kKeywords.end(), name) != kKeywords.end();
}

// Reads the statements and calls from the tokens.
class Reader {
 public:
  // significant_ maps reader positions to indices of tokens other than comments, so `k` counts
  // those tokens while literal_argument takes raw indices. The token vector is held by reference
  // and must outlive the reader.
  Reader(std::string_view source, const std::vector<Token>& tokens) : s_(source), tokens_(tokens) {
    significant_.reserve(tokens.size());
    for (std::size_t k = 0; k < tokens.size(); ++k) {
      if (tokens[k].kind != TokenKind::Comment) significant_.push_back(k);
    }
  }

  // Where the reader gave up.
  std::size_t stopped_at() const { return stopped_; }

  // A boundary begins the source and follows each Newline, ";" and depth-0 ":", so "if x: import
  // y" is read. An "import" anywhere else fails the whole read, while a "from" elsewhere, as in
  // "raise E from e", is an ordinary name.
  bool statements(std::vector<ReadImport>& out) {
    bool boundary = true;
    for (std::size_t k = 0; k < significant_.size();) {
      const Token& token = at(k);
      // Set before each statement is read, so a failure inside one reports its keyword's offset.
      stopped_ = token.begin;
      if (token.kind == TokenKind::Newline || is_op(token, ';')) {
        boundary = true;
        ++k;
        continue;
      }
      if (is_op(token, ':') && token.depth == 0) {
        boundary = true;
        ++k;
        continue;
      }
      if (token.kind == TokenKind::Name) {
        const std::string_view word = text(token);
        if (word == "import") {
          if (!boundary) return false;
          if (!import_statement(k, out)) return false;
          boundary = false;
          continue;
        }
        if (word == "from" && boundary) {
          if (!from_statement(k, out)) return false;
          boundary = false;
          continue;
        }
      }
      boundary = false;
      ++k;
    }
    return true;
  }

  // The import_module calls, given the names import_module is imported as.
  bool calls(const std::vector<std::string>& aliases, std::vector<ReadImport>& out) {
    for (std::size_t k = 0; k < significant_.size(); ++k) {
      const Token& token = at(k);
      if (token.kind != TokenKind::Name) continue;
      const std::string_view word = text(token);
      std::size_t callee_end = k;
      if (word == "importlib") {
        if (k + 2 >= significant_.size()) continue;
        const Token& dot = at(k + 1);
        const Token& member = at(k + 2);
        if (!is_op(dot, '.') || dot.begin != token.end || member.kind != TokenKind::Name ||
            member.begin != dot.end || text(member) != "import_module") {
          continue;
        }
        callee_end = k + 2;
      } else if (std::find(aliases.begin(), aliases.end(), word) == aliases.end()) {
        continue;
      } else if (k > 0 && at(k - 1).kind == TokenKind::Name &&
                 (text(at(k - 1)) == "def" || text(at(k - 1)) == "class")) {
        continue;
      }
      if (k > 0 && is_op(at(k - 1), '.')) continue;
      if (callee_end + 1 >= significant_.size() || !is_op(at(callee_end + 1), '(')) continue;
      // Converts to the raw token index, since literal_argument looks past comments itself.
      std::optional<std::string> name = literal_argument(significant_[callee_end + 1]);
      if (!name) continue;
      ReadImport& call = out.emplace_back();
      call.kind = ReadImport::Kind::Call;
      call.begin = call.end = token.begin;
      call.modules.push_back(std::move(*name));
    }
    return true;
  }

 private:
  const Token& at(std::size_t k) const { return tokens_[significant_[k]]; }
  std::string_view text(const Token& token) const { return s_.substr(token.begin, token.end - token.begin); }
  static bool is_op(const Token& token, char op) { return token.kind == TokenKind::Op && token.op == op; }
  // A statement ends at the end of the tokens, at a Newline or at ";".
  bool ends_statement(std::size_t k) const {
    return k >= significant_.size() || at(k).kind == TokenKind::Newline || is_op(at(k), ';');
  }

  // A dotted name from `k` written without a space: its text, `k` past it.
  std::optional<std::string_view> dotted_name(std::size_t& k) const {
    // Reads a first name that is not a keyword, then ".name" pairs only while each dot touches
    // both neighbours. "a.b.c" returns "a.b.c" with `k` five tokens on; "a . b" fails at the
    // spaced dot.
    if (k >= significant_.size() || at(k).kind != TokenKind::Name || is_keyword(text(at(k)))) return std::nullopt;
    const std::size_t begin = at(k).begin;
    std::size_t end = at(k).end;
    ++k;
    while (k + 1 < significant_.size() && is_op(at(k), '.') && at(k).begin == end) {
      const Token& next = at(k + 1);
      if (next.kind != TokenKind::Name || next.begin != at(k).end || is_keyword(text(next))) return std::nullopt;
      end = next.end;
      k += 2;
    }
    if (k < significant_.size() && is_op(at(k), '.')) return std::nullopt;
    return s_.substr(begin, end - begin);
  }

  // Names as an import lists them, from `k`: dotted names, each with an
  // optional alias, a comma after the last allowed; `k` past them.
  bool import_list(std::size_t& k, std::vector<std::pair<std::string, std::string>>& names, std::size_t& end) const {
    // Each name is paired with its alias, or with itself when there is no "as": "import a, b as c"
    // gives (a, a) and (b, c). `end` is the last token consumed; a trailing comma is accepted only
    // before the statement's end or ")".
    while (true) {
      const std::optional<std::string_view> name = dotted_name(k);
      if (!name) return false;
      std::string_view alias = *name;
      // at(k - 1) is the last name dotted_name consumed.
      end = at(k - 1).end;
      if (k < significant_.size() && at(k).kind == TokenKind::Name && text(at(k)) == "as") {
        ++k;
        if (k >= significant_.size() || at(k).kind != TokenKind::Name || is_keyword(text(at(k)))) return false;
        alias = text(at(k));
        end = at(k).end;
        ++k;
      }
      names.emplace_back(*name, alias);
      if (k < significant_.size() && is_op(at(k), ',')) {
        end = at(k).end;
        ++k;
        if (ends_statement(k) || is_op(at(k), ')')) return true;
        continue;
      }
      return true;
    }
  }

  // The returned reference is into `out` and is valid only until the next append to it.
  ReadImport& start(ReadImport::Kind kind, const Token& keyword, std::vector<ReadImport>& out) {
    ReadImport& read = out.emplace_back();
    read.kind = kind;
    read.begin = keyword.begin;
    return read;
  }

  bool import_statement(std::size_t& k, std::vector<ReadImport>& out) {
    ReadImport& read = start(ReadImport::Kind::Import, at(k), out);
    ++k;
    std::vector<std::pair<std::string, std::string>> names;
    // Aliases are dropped: an Import keeps only its dotted names.
    if (!import_list(k, names, read.end) || !ends_statement(k)) return false;
    for (auto& [name, alias] : names) read.modules.push_back(std::move(name));
    return true;
  }

  bool from_statement(std::size_t& k, std::vector<ReadImport>& out) {
    const Token& keyword = at(k);
    ++k;
    if (k >= significant_.size()) return false;
    // The module: leading dots, then a dotted name, all written together.
    const std::size_t module_begin = at(k).begin;
    std::size_t module_end = module_begin;
    bool relative = false;
    // The parse reads the dots and the name after them with any space
    // between them, which the module's text then holds.
    while (k < significant_.size() && is_op(at(k), '.')) {
      relative = true;
      module_end = at(k).end;
      ++k;
    }
    if (k >= significant_.size()) return false;
    // In "from . import x" no name follows the dots, so the module is only the dots.
    const bool named = at(k).kind == TokenKind::Name && text(at(k)) != "import";
    if (named) {
      // Handled here because dotted_name rejects __future__; "from __future__.x import y" then
      // fails, because "." is not "import".
      const bool future = !relative && text(at(k)) == "__future__";
      if (future) {
        module_end = at(k).end;
        ++k;
      } else {
        const std::optional<std::string_view> name = dotted_name(k);
        if (!name) return false;
        module_end = at(k - 1).end;
      }
    } else if (!relative) {
      return false;
    }
    const std::string_view module = s_.substr(module_begin, module_end - module_begin);
    if (k >= significant_.size() || at(k).kind != TokenKind::Name || text(at(k)) != "import") return false;
    ++k;
    const bool future = module == "__future__";
    ReadImport& read = start(future ? ReadImport::Kind::FutureImport : ReadImport::Kind::FromImport, keyword, out);
    read.modules.emplace_back(module);
    if (k < significant_.size() && is_op(at(k), '*')) {
      // A wildcard __future__ import fails the read.
      if (future) return false;
      read.names.emplace_back("*", "*");
      read.end = at(k).end;
      ++k;
    } else if (k < significant_.size() && is_op(at(k), '(')) {
      ++k;
      // A parenthesized list must end at its ")"; newlines inside it add no Newline token, so it
      // may span lines.
      if (!import_list(k, read.names, read.end) || k >= significant_.size() || !is_op(at(k), ')')) return false;
      read.end = at(k).end;
      ++k;
    } else if (!import_list(k, read.names, read.end)) {
      return false;
    }
    return ends_statement(k);
  }

  // The literal name of a call's first argument, the call's "(" being
  // token `open` (comments counted): a string alone, without fields, not
  // empty and not relative.
  std::optional<std::string> literal_argument(std::size_t open) const {
    // Uses raw token indices, so a comment may come between the string and the following token but
    // not directly after "(". The argument must be one string token followed by ",", ")", for or
    // async: "a" "b" and "a".lower() are rejected. The value is the raw bytes between the quotes,
    // escapes not decoded.
    if (open + 1 >= tokens_.size()) return std::nullopt;
    const Token& first = tokens_[open + 1];
    if (first.kind != TokenKind::String || first.interpolated) return std::nullopt;
    std::size_t after = open + 2;
    while (after < tokens_.size() && tokens_[after].kind == TokenKind::Comment) ++after;
    if (after >= tokens_.size()) return std::nullopt;
    const Token& next = tokens_[after];
    const bool alone = is_op(next, ',') || is_op(next, ')') ||
                       (next.kind == TokenKind::Name && (text(next) == "for" || text(next) == "async"));
    if (!alone) return std::nullopt;
    const std::string_view value = s_.substr(first.content_begin, first.content_end - first.content_begin);
    if (value.empty() || value.front() == '.') return std::nullopt;
    return std::string(value);
  }

  std::string_view s_;
  const std::vector<Token>& tokens_;
  std::vector<std::size_t> significant_;
  std::size_t stopped_ = 0;
};

// Sets the line of each import, in order of their offsets.
void set_lines(std::string_view source, std::vector<ReadImport>& imports, std::size_t from) {
  // Counts newlines from the previous import's offset onward, so the imports from `from` on must
  // have nondecreasing begins. Statements and calls are each in source order, hence two separate
  // calls. For begins 0 and 10 with one "\n" between them, the lines are 1 and 2.
  std::uint64_t line = 1;
  std::size_t counted = 0;
  for (std::size_t i = from; i < imports.size(); ++i) {
    const std::size_t at = imports[i].begin;
    line += static_cast<std::uint64_t>(std::count(source.begin() + static_cast<std::ptrdiff_t>(counted),
                                                  source.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    counted = at;
    imports[i].line = line;
  }
}

}  // namespace

std::optional<std::vector<ReadImport>> read_imports(std::string_view source, std::size_t* stopped_at) {
  std::size_t ignored = 0;
  // When the caller passes null, the offset goes to a local and is discarded.
  std::size_t& stop = stopped_at != nullptr ? *stopped_at : ignored;
  // The parse reads these as white space, Python as an error.
  for (std::string_view odd : {std::string_view("\xEF\xBB\xBF"), std::string_view("\xE2\x81\xA0"),
                               std::string_view("\xE2\x80\x8B")}) {
    // The BOM is searched for from offset 1, so only a BOM at the start is allowed, which run()
    // skips; the other two sequences fail anywhere, comments and strings included.
    const std::size_t found = source.find(odd, odd == "\xEF\xBB\xBF" ? 1 : 0);
    if (found != std::string_view::npos) {
      stop = found;
      return std::nullopt;
    }
  }
  Lexer lexer(source);
  if (!lexer.run()) {
    stop = lexer.stopped_at();
    return std::nullopt;
  }
  Reader reader(source, lexer.tokens());
  std::vector<ReadImport> imports;
  if (!reader.statements(imports)) {
    stop = reader.stopped_at();
    return std::nullopt;
  }

  // Every "from importlib import import_module [as x]" counts, at any nesting level; without "as",
  // the alias is "import_module" itself.
  std::vector<std::string> aliases;
  for (const ReadImport& read : imports) {
    if (read.kind != ReadImport::Kind::FromImport) continue;
    for (const auto& [name, alias] : read.names) {
      if (name != "import_module") continue;
      // A relative import may name importlib once resolved: the parse
      // knows the package.
      if (read.modules.front().starts_with('.')) {
        stop = read.begin;
        return std::nullopt;
      }
      if (read.modules.front() == "importlib") aliases.push_back(alias);
    }
  }
  // Marks where the calls will begin, so their lines are counted afresh from the start of the
  // source.
  const std::size_t static_count = imports.size();
  set_lines(source, imports, 0);
  // The call scan runs only when an alias exists or the text "importlib.import_module" appears
  // anywhere, even in a comment; otherwise there are no Call entries.
  if (!aliases.empty() || source.find("importlib.import_module") != std::string_view::npos) {
    // A call inside an f-string field is one the parse sees.
    for (const auto& [begin, end] : lexer.fields()) {
      const std::string_view field = source.substr(begin, end - begin);
      // A plain substring test: with an alias "im", a field "{time}" matches too and makes the
      // whole read give up.
      bool named = field.find("import_module") != std::string_view::npos;
      for (const std::string& alias : aliases) named = named || field.find(alias) != std::string_view::npos;
      if (named) {
        stop = begin;
        return std::nullopt;
      }
    }
    // calls() always returns true, so its result is ignored.
    reader.calls(aliases, imports);
    set_lines(source, imports, static_count);
  }
  return imports;
}

}  // namespace quillbarrow::scanner::python::import_reader
