/*
 * Reads Gradle build and settings scripts by tokens, without running them, to find dependency
 * declarations and included projects. tokenize turns the script into names, strings, punctuation
 * and line-feed tokens, dropping comments. Both read_script_dependencies and groovy_includes then
 * walk the tokens, treating a name at the start of a statement as a callee, and use call_arguments
 * to split its arguments into token spans. read_script_dependencies also keeps a stack of open
 * blocks, so it knows whether a call stands in a test source set's block or in a dependencies
 * block. project_path, accessor_of and cut_coordinates then turn each span into one declaration.
 */
#include "scanner/jvm/groovy_script.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>

#include "scanner/jvm/sources.h"
#include "support/text.h"

namespace quillbarrow::scanner::jvm {
namespace {

namespace text = support::text;

// Every token's text is a view into the script, so the script must outlive the tokens; line
// numbers are found from those pointers.
struct Token {
  enum class Kind { Name, String, Punct, Newline, Other };
  Kind kind = Kind::Other;
  std::string_view text;  // a string's content, without quotes
  // Set only for double-quoted content holding "$"; single-quoted strings are never marked.
  bool interpolated = false;
};

bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

// The tokens of a script; comments dropped, every line feed outside a
// string and a block comment kept as a token.
std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> tokens;
  std::size_t at = 0;
  while (at < s.size()) {
    const char c = s[at];
    // Line feeds are kept because one ends a statement and a call without parentheses. Those
    // inside strings and block comments are consumed with them, so they never split a statement.
    if (c == '\n') {
      tokens.push_back({Token::Kind::Newline, s.substr(at, 1)});
      ++at;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f') {
      ++at;
    } else if (c == '\\' && at + 1 < s.size() && s[at + 1] == '\n') {
      at += 2;  // a line continued
    } else if (s.substr(at).starts_with("//")) {
      const std::size_t end = s.find('\n', at);
      // Stops before the line feed, so its Newline token is still emitted.
      at = end == std::string_view::npos ? s.size() : end;
    } else if (s.substr(at).starts_with("/*")) {
      const std::size_t end = s.find("*/", at + 2);
      // An unclosed block comment swallows the rest of the script.
      at = end == std::string_view::npos ? s.size() : end + 2;
    } else if (c == '\'' || c == '"') {
      // The quote character picks the triple form of the same quote; only the triple form may span
      // lines.
      const std::string_view delimiter = c == '"' ? std::string_view(R"(""")") : std::string_view("'''");
      const bool triple = s.substr(at, 3) == delimiter;
      const std::size_t open = triple ? 3 : 1;
      std::size_t end = at + open;
      while (end < s.size()) {
        if (s[end] == '\\') {
          // A backslash skips the next character whatever it is, so an escaped quote does not
          // close the string. At the end of the text this can step past the size, which the min
          // below clamps.
          end += 2;
          continue;
        }
        if (triple ? s.substr(end, 3) == delimiter : s[end] == c) break;
        if (!triple && s[end] == '\n') break;  // an unclosed string ends at its line
        ++end;
      }
      end = std::min(end, s.size());
      const std::string_view content = s.substr(at + open, end - at - open);
      tokens.push_back({Token::Kind::String, content, c == '"' && content.find('$') != std::string_view::npos});
      // Steps past the closing delimiter only when one was found. When the string stopped at a
      // line feed or at the end, `at` stays there, so the Newline token still comes: for `'ab`
      // followed by a line feed, the content is "ab" and `at` points at the line feed.
      at = end < s.size() && s[end] != '\n' ? end + open : end;
    } else if (is_name_start(c)) {
      std::size_t end = at + 1;
      while (end < s.size() && is_name_char(s[end])) ++end;
      tokens.push_back({Token::Kind::Name, s.substr(at, end - at)});
      at = end;
    } else if (c == '(' || c == ')' || c == '{' || c == '}' || c == '[' || c == ']' || c == ',' || c == ':' ||
               c == '=' || c == '.' || c == ';') {
      tokens.push_back({Token::Kind::Punct, s.substr(at, 1)});
      ++at;
    } else {
      // Operators such as "+" or "-" become one-character Other tokens, which match no shape
      // looked for.
      tokens.push_back({Token::Kind::Other, s.substr(at, 1)});
      ++at;
    }
  }
  return tokens;
}

bool is_punct(const Token& token, char c) { return token.kind == Token::Kind::Punct && token.text[0] == c; }
bool is_open(const Token& token) { return is_punct(token, '(') || is_punct(token, '[') || is_punct(token, '{'); }
bool is_close(const Token& token) { return is_punct(token, ')') || is_punct(token, ']') || is_punct(token, '}'); }

using Span = std::pair<std::size_t, std::size_t>;  // [begin, end) of tokens

// The arguments of the call whose callee is tokens[callee]: their token
// spans, split at the commas outside brackets; `end` is set past them. None
// when no argument follows on the callee's line.
std::optional<std::vector<Span>> call_arguments(const std::vector<Token>& tokens, std::size_t callee, std::size_t& end) {
  std::size_t at = callee + 1;
  if (at >= tokens.size()) return std::nullopt;
  const bool parenthesised = is_punct(tokens[at], '(');
  if (!parenthesised) {
    const Token& first = tokens[at];
    // Without parentheses only an argument that cannot go on an
    // expression: a string, a name, a list.
    if (first.kind != Token::Kind::String && first.kind != Token::Kind::Name && !is_punct(first, '[')) {
      // `version = '1.0'` gives none here, since "=" follows the callee.
      return std::nullopt;
    }
  } else {
    ++at;
  }
  std::vector<Span> arguments;
  std::size_t begin = at;
  std::size_t depth = 0;
  for (; at < tokens.size(); ++at) {
    const Token& token = tokens[at];
    // A "{" at the top level of a call without parentheses is not counted as nesting. It falls to
    // the last branch, which ends the arguments before a trailing block: `implementation 'x' { ...
    // }`.
    if (is_open(token) && !(depth == 0 && !parenthesised && is_punct(token, '{'))) {
      ++depth;
    } else if (is_close(token)) {
      if (depth == 0) {
        // In parentheses only a ")" at depth 0 closes the call. A stray "]" or "}" there breaks
        // out instead, keeping the arguments so far, with `end` at that token.
        if (parenthesised && is_punct(token, ')')) {
          // `foo()` gives one empty span here; callers skip empty spans.
          arguments.emplace_back(begin, at);
          end = at + 1;
          return arguments;
        }
        break;  // a "}" ends a call without parentheses
      }
      --depth;
    } else if (depth == 0 && is_punct(token, ',')) {
      // Split only at depth 0, so `project(path: ':g', configuration: 'x')` stays one argument.
      arguments.emplace_back(begin, at);
      begin = at + 1;
      // A line ending in "," goes on.
      while (begin < tokens.size() && tokens[begin].kind == Token::Kind::Newline) ++begin;
      // Set to begin - 1 so the loop's ++at resumes on the first token after the skipped line
      // feeds.
      at = begin - 1;
    } else if (depth == 0 && !parenthesised &&
               (token.kind == Token::Kind::Newline || is_punct(token, ';') || is_punct(token, '{'))) {
      break;  // a "{" here opens a trailing block
    }
  }
  // Reached at a line end, ";" or "{" of an unparenthesised call, at a stray close, or when tokens
  // run out; an unclosed "(" takes the rest of the script.
  arguments.emplace_back(begin, at);
  end = at;
  return arguments;
}

// The string a project(...) call in [begin, end) names: the one after
// `path` when named, else the first.
std::optional<std::string_view> project_path(const std::vector<Token>& tokens, Span span) {
  // Only the first `project(` found in the span is read; `at + 1 < span.second` keeps its "("
  // inside the span.
  for (std::size_t at = span.first; at + 1 < span.second; ++at) {
    if (tokens[at].kind != Token::Kind::Name || tokens[at].text != "project" || !is_punct(tokens[at + 1], '(')) {
      continue;
    }
    std::optional<std::string_view> first;
    std::size_t depth = 0;
    for (std::size_t in = at + 2; in < span.second; ++in) {
      const Token& token = tokens[in];
      // Depth keeps the scan inside this project(...) and stops at its own ")". A string at any
      // depth inside it can become `first`.
      if (is_open(token)) ++depth;
      if (is_close(token)) {
        if (depth == 0) break;
        --depth;
      }
      // Matches both `path: ':g'` (Groovy named argument) and `path = ":k"` (Kotlin), even when
      // another string came first.
      if (token.kind == Token::Kind::Name && token.text == "path" && in + 2 < span.second &&
          (is_punct(tokens[in + 1], ':') || is_punct(tokens[in + 1], '=')) &&
          tokens[in + 2].kind == Token::Kind::String) {
        return tokens[in + 2].text;
      }
      if (!first && token.kind == Token::Kind::String) first = token.text;
    }
    return first;
  }
  return std::nullopt;
}

// The accessor an argument names: "projects.a.b" gives "a.b".
std::optional<std::string> accessor_of(const std::vector<Token>& tokens, Span span) {
  for (std::size_t at = span.first; at + 2 < span.second; ++at) {
    if (tokens[at].kind != Token::Kind::Name || tokens[at].text != "projects" || !is_punct(tokens[at + 1], '.')) {
      continue;
    }
    // Passes over `x.projects.a`, where "projects" follows a dot.
    if (at > span.first && is_punct(tokens[at - 1], '.')) continue;
    std::string written;
    // Names and dots alternate, hence the step of 2. The scan stops at the first non-name or
    // missing dot; a bare "projects." yields nothing, and the search goes on.
    for (std::size_t in = at + 2; in < span.second && tokens[in].kind == Token::Kind::Name; in += 2) {
      if (!written.empty()) written += '.';
      written += tokens[in].text;
      if (in + 1 >= span.second || !is_punct(tokens[in + 1], '.')) break;
    }
    if (!written.empty()) return written;
  }
  return std::nullopt;
}

// The source set whose block the "{" at tokens[at] opens, as far as the
// text tells: `jvmTest {`, `val jvmTest by getting {`, `jvmTest.dependencies
// {`, `named("jvmTest") {`; "" for others.
std::string_view block_name(const std::vector<Token>& tokens, std::size_t at, std::string_view last_val) {
  auto name_at = [&](std::size_t back) -> std::string_view {
    return at >= back && tokens[at - back].kind == Token::Kind::Name ? tokens[at - back].text : std::string_view();
  };
  const std::string_view name = name_at(1);
  // For `val androidUnitTest by getting {`, the token before "{" is "getting", so the name is the
  // one the last `val` recorded.
  if (name == "getting" || name == "creating") return last_val;
  // For `commonTest.dependencies {` this is "commonTest"; name_at gives "" when that token is not
  // a name.
  if (name == "dependencies" && at >= 3 && is_punct(tokens[at - 2], '.')) return name_at(3);
  if (!name.empty()) return name;
  // For `named("iosTest") {`, the tokens ")", a string and "(" stand right before the "{", and the
  // string is the name.
  if (at >= 4 && is_punct(tokens[at - 1], ')') && tokens[at - 2].kind == Token::Kind::String &&
      is_punct(tokens[at - 3], '(')) {
    return tokens[at - 2].text;
  }
  return "";
}

}  // namespace

std::vector<ScriptDeclaration> script_declarations(std::string_view script) {
  return read_script_dependencies(script).declarations;
}

ScriptDependencies read_script_dependencies(std::string_view script) {
  const std::vector<Token> tokens = tokenize(script);
  ScriptDependencies read;
  std::vector<ScriptDeclaration>& out = read.declarations;
  // The blocks open around each token: whether each is a test set's, and
  // whether each is a dependencies block.
  std::vector<bool> blocks;
  // Pushed and popped with `blocks`, so both stacks always have the same depth.
  std::vector<bool> dependency_blocks;
  // Counts of the open test-set and dependencies blocks, kept beside the stacks; test_blocks > 0
  // marks every declaration nested anywhere below a test set, as in `jvmTest { dependencies { ...
  // } }`.
  std::size_t test_blocks = 0;
  std::size_t in_dependencies = 0;
  std::string_view last_val;  // the name of the last `val x by ...`
  bool statement_start = true;
  text::LineCounter lines(script);
  for (std::size_t at = 0; at < tokens.size(); ++at) {
    const Token& token = tokens[at];
    if (token.kind == Token::Kind::Newline || is_punct(token, ';')) {
      statement_start = true;
      continue;
    }
    if (is_punct(token, '{')) {
      const bool test = is_test_set(block_name(tokens, at, last_val));
      blocks.push_back(test);
      test_blocks += test ? 1 : 0;
      // Only the token right before "{" decides, so `dependencies {` and `commonTest.dependencies
      // {` both open a dependencies block.
      const bool dependencies = at > 0 && tokens[at - 1].kind == Token::Kind::Name && tokens[at - 1].text == "dependencies";
      dependency_blocks.push_back(dependencies);
      in_dependencies += dependencies ? 1 : 0;
      statement_start = true;
      continue;
    }
    if (is_punct(token, '}')) {
      // A "}" with no open block is ignored, so the counts never underflow.
      if (!blocks.empty()) {
        test_blocks -= blocks.back() ? 1 : 0;
        blocks.pop_back();
        in_dependencies -= dependency_blocks.back() ? 1 : 0;
        dependency_blocks.pop_back();
      }
      statement_start = true;
      continue;
    }
    if (token.kind == Token::Kind::Name && token.text == "val" && at + 1 < tokens.size() &&
        tokens[at + 1].kind == Token::Kind::Name) {
      // Stays set until the next `val`; any later `getting {` or `creating {` block takes it.
      last_val = tokens[at + 1].text;
    }
    // Reads and clears the flag, so only a statement's first token can be a callee: in
    // `api(project(':f'))` only `api` is tried here.
    const bool starts = std::exchange(statement_start, false);
    if (!starts || token.kind != Token::Kind::Name) continue;
    std::size_t end = at;
    const std::optional<std::vector<Span>> arguments = call_arguments(tokens, at, end);
    if (!arguments) continue;
    // Set for any call in a dependencies block, even when no argument yields a declaration, as
    // with `implementation(libs.okio)`.
    if (in_dependencies > 0) read.declares = true;
    for (const Span& argument : *arguments) {
      if (argument.first >= argument.second) continue;
      ScriptDeclaration declaration{std::string(token.text), test_blocks > 0, {}, {},
                                    lines.line_of(tokens[argument.first].text.data())};
      if (const std::optional<std::string_view> path = project_path(tokens, argument)) {
        std::string_view written = *path;
        while (written.starts_with(':')) written.remove_prefix(1);
        if (written.empty() || !text::is_valid_utf8(written)) continue;
        // Leading ":" is stripped and each further ":" becomes "/": ":d:e" gives "d/e". A path of
        // colons only is dropped.
        declaration.dependency = ProjectDependency{text::replace_all(written, ":", "/")};
      } else if (std::optional<std::string> accessor = accessor_of(tokens, argument)) {
        declaration.accessor = std::move(*accessor);
      } else {
        // Coordinates: a string alone or as the first of a call's arguments
        // (platform("g:a:1"), kotlin("x") names none).
        const Token& first = tokens[argument.first];
        const Token* string = first.kind == Token::Kind::String ? &first : nullptr;
        if (string == nullptr || string->text.starts_with(':') || !text::is_valid_utf8(string->text)) continue;
        std::optional<std::string> coordinates = cut_coordinates(string->text);
        if (!coordinates) continue;
        declaration.dependency = ExternalDependency{std::move(*coordinates)};
      }
      out.push_back(std::move(declaration));
    }
    // Statements inside the call's trailing block are read as any others.
    at = end > at ? end - 1 : at;
  }
  return read;
}

std::vector<GradleModule> groovy_includes(std::string_view script, bool flat) {
  const std::vector<Token> tokens = tokenize(script);
  std::vector<GradleModule> out;
  // Holds views into `script`, compared after colons are stripped, so ":a" and "a" are listed
  // once.
  std::set<std::string_view, std::less<>> seen;
  bool statement_start = true;
  for (std::size_t at = 0; at < tokens.size(); ++at) {
    const Token& token = tokens[at];
    // Unlike read_script_dependencies, "{" and "}" here only mark a statement start; no block
    // stack is kept.
    if (token.kind == Token::Kind::Newline || is_punct(token, ';') || is_punct(token, '{') ||
        is_punct(token, '}')) {
      statement_start = true;
      continue;
    }
    const bool starts = std::exchange(statement_start, false);
    // `includeBuild` is a single name token, so it never matches.
    if (!starts || token.kind != Token::Kind::Name || !(token.text == "include" || (flat && token.text == "includeFlat"))) {
      continue;
    }
    std::size_t end = at;
    const std::optional<std::vector<Span>> arguments = call_arguments(tokens, at, end);
    if (!arguments) continue;
    for (const Span& argument : *arguments) {
      // Every string in the span counts, at any depth: `include([':j', ':k'])` gives both paths.
      for (std::size_t in = argument.first; in < argument.second; ++in) {
        const Token& string = tokens[in];
        if (string.kind != Token::Kind::String || string.interpolated) continue;
        std::string_view path = string.text;
        while (path.starts_with(':')) path.remove_prefix(1);
        if (path.empty() || !text::is_valid_utf8(path) || !seen.insert(path).second) continue;
        out.push_back(GradleModule{std::string(path)});
      }
    }
    at = end > at ? end - 1 : at;
  }
  return out;
}

bool is_test_declaration(const ScriptDeclaration& declaration) {
  return declaration.in_test_set || names_tests(declaration.configuration);
}

}  // namespace quillbarrow::scanner::jvm
