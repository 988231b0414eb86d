#include "scanner/jvm/source_parse.h"

#include <algorithm>
#include <array>

#include "scanner/jvm/build.h"
#include "support/paths.h"
#include "support/regex.h"
#include "support/text.h"

namespace quillbarrow::scanner::jvm {

namespace text = support::text;

std::optional<Declarations> parse_java_file(std::string_view source, std::string_view shown,
                                            std::chrono::milliseconds time_limit, bool parse_whole) {
  // One query, so the declarations are walked once.
  static const syntax::Query query(syntax::Grammar::Java,
                                   "(package_declaration [(scoped_identifier) (identifier)] @package_name)\n"
                                   "(import_declaration (scoped_identifier) @import_path)\n"
                                   "(import_declaration \"static\" (scoped_identifier) @static_import)");
  const std::optional<syntax::Tree> tree = parse_declaring_head(syntax::Grammar::Java, source, shown, time_limit, parse_whole);
  if (!tree) return std::nullopt;
  Declarations declarations = read_declarations(query, *tree, {"package_declaration", "import_declaration"});
  if (!syntax::finished_in_time(*tree, shown)) return std::nullopt;
  return declarations;
}

std::vector<syntax::Match> kotlin_declaration_matches(const syntax::Tree& tree) {
  // "(package_header (qualified_identifier) @name)" and
  // "(import (qualified_identifier) @name)", found by a walk: compiling
  // them as a query on this grammar costs more than reading many files.
  static const std::array<DeclarationShape, 2> shapes = [] {
    const TSSymbol name = syntax::named_symbol(syntax::Grammar::Kotlin, "qualified_identifier");
    return std::array<DeclarationShape, 2>{{
        {syntax::named_symbol(syntax::Grammar::Kotlin, "package_header"), name},
        {syntax::named_symbol(syntax::Grammar::Kotlin, "import"), name},
    }};
  }();
  return find_declarations(tree, {"package_header", "import"}, shapes);
}

std::optional<Declarations> parse_kotlin_file(std::string_view source, std::string_view shown,
                                             std::chrono::milliseconds time_limit, bool parse_whole) {
  const std::optional<syntax::Tree> tree =
      parse_declaring_head(syntax::Grammar::Kotlin, source, shown, time_limit, parse_whole);
  if (!tree) return std::nullopt;
  Declarations declarations = take_declarations(kotlin_declaration_matches(*tree), *tree);
  if (!syntax::finished_in_time(*tree, shown)) return std::nullopt;
  return declarations;
}

namespace {

bool continues_name(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// A reading of a Kotlin source's top level: the words outside comments,
// strings, character literals, braces and parentheses, each with the byte
// that follows it once spaces are passed over.
class TopLevelWords {
  static constexpr std::array<bool, 256> kStructural = [] {
    std::array<bool, 256> structural{};
    for (unsigned char c : std::string_view("{}()[]\"'/`")) structural[c] = true;
    return structural;
  }();

 public:
  explicit TopLevelWords(std::string_view source) : source_(source) {}

  // The next word at the top level, or none at the end. `after` is the
  // first byte after it that is no space (0 at the end), `before` the last
  // byte before it that is none.
  struct Word {
    std::string_view text;
    char before = 0;
    char after = 0;
  };
  std::optional<Word> next() {
    while (at_ < source_.size()) {
      // Inside brackets only what opens or closes something counts.
      if (depth_ > 0) {
        while (at_ < source_.size() && !kStructural[static_cast<unsigned char>(source_[at_])]) ++at_;
        if (at_ == source_.size()) break;
      }
      const char c = source_[at_];
      if (c == '/' && peek(1) == '/') {
        skip_line();
      } else if (c == '/' && peek(1) == '*') {
        skip_block_comment();
      } else if (c == '"') {
        skip_string();
      } else if (c == '\'') {
        skip_character();
      } else if (c == '{' || c == '(' || c == '[') {
        ++depth_;
        ++at_;
      } else if (c == '}' || c == ')' || c == ']') {
        if (depth_ > 0) --depth_;
        ++at_;
      } else if (c == '`') {
        const std::size_t end = source_.find('`', at_ + 1);
        const std::size_t start = at_ + 1;
        at_ = end == std::string_view::npos ? source_.size() : end + 1;
        if (depth_ == 0 && end != std::string_view::npos) return word(start, end);
      } else if (continues_name(c)) {
        const std::size_t start = at_;
        while (at_ < source_.size() && continues_name(source_[at_])) ++at_;
        if (depth_ == 0) return word(start, at_);
      } else {
        if (depth_ == 0 && c == '<') {
          skip_angles();
        } else {
          ++at_;
        }
      }
    }
    return std::nullopt;
  }

 private:
  char peek(std::size_t ahead) const { return at_ + ahead < source_.size() ? source_[at_ + ahead] : '\0'; }

  Word word(std::size_t start, std::size_t end) const {
    Word found{source_.substr(start, end - start), 0, 0};
    for (std::size_t i = start; i > 0; --i) {
      const char c = source_[i - 1];
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
        found.before = c;
        break;
      }
    }
    // Type arguments and a "?" pass for space: "List<T>.name", "String?.name".
    std::size_t i = end < source_.size() && source_[end] == '`' ? end + 1 : end;
    for (; i < source_.size(); ++i) {
      const char c = source_[i];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '?') continue;
      if (c == '<') {
        if (const std::optional<std::size_t> close = closing_angle(i)) {
          i = *close;
          continue;
        }
      }
      found.after = c;
      break;
    }
    return found;
  }

  // The ">" that closes the "<" at `open` on its line, none when none does
  // (a comparison). Type arguments are short: the search goes no further
  // than kMaxAngles bytes, so a line of many "<" costs no more than that
  // for each.
  std::optional<std::size_t> closing_angle(std::size_t open) const {
    constexpr std::size_t kMaxAngles = 1024;
    std::size_t depth = 0;
    const std::size_t end = std::min(source_.size(), open + kMaxAngles);
    for (std::size_t i = open; i < end; ++i) {
      const char c = source_[i];
      if (c == '<') {
        ++depth;
      } else if (c == '>' && --depth == 0) {
        return i;
      } else if (c == '\n' || c == '{' || c == '}' || c == ';' || c == '=') {
        break;
      }
    }
    return std::nullopt;
  }

  void skip_line() {
    const std::size_t end = source_.find('\n', at_);
    at_ = end == std::string_view::npos ? source_.size() : end + 1;
  }

  // Block comments nest.
  void skip_block_comment() {
    std::size_t open = 0;
    while (at_ < source_.size()) {
      if (source_[at_] == '/' && peek(1) == '*') {
        ++open;
        at_ += 2;
      } else if (source_[at_] == '*' && peek(1) == '/') {
        at_ += 2;
        if (--open == 0) return;
      } else {
        ++at_;
      }
    }
  }

  void skip_character() {
    ++at_;
    while (at_ < source_.size() && source_[at_] != '\'' && source_[at_] != '\n') at_ += source_[at_] == '\\' ? 2 : 1;
    ++at_;
  }

  // A string, raw or not, with its templates: "${" opens an expression that
  // ends at its matching "}", and may hold strings of its own. The strings
  // and templates still open are kept on a stack, not on the call stack.
  void skip_string() {
    // true: a string (raw when `raw`); false: a template's braces.
    struct Open {
      bool string;
      bool raw;
      std::size_t braces;
    };
    std::vector<Open> open;
    auto open_string = [&] {
      const bool raw = peek(1) == '"' && peek(2) == '"';
      at_ += raw ? 3 : 1;
      open.push_back({true, raw, 0});
    };
    open_string();
    while (!open.empty() && at_ < source_.size()) {
      Open& top = open.back();
      const char c = source_[at_];
      if (top.string) {
        if (!top.raw && c == '\\') {
          at_ += 2;
        } else if (!top.raw && c == '\n') {
          open.pop_back();  // an unclosed string ends at its line
          ++at_;
        } else if (c == '$' && peek(1) == '{') {
          open.push_back({false, false, 1});
          at_ += 2;
        } else if (c == '"' && (!top.raw || (peek(1) == '"' && peek(2) == '"'))) {
          at_ += top.raw ? 3 : 1;
          if (top.raw) {
            while (at_ < source_.size() && source_[at_] == '"') ++at_;
          }
          open.pop_back();
        } else {
          ++at_;
        }
      } else if (c == '"') {
        open_string();
      } else if (c == '/' && peek(1) == '/') {
        skip_line();
      } else if (c == '/' && peek(1) == '*') {
        skip_block_comment();
      } else if (c == '\'') {
        skip_character();
      } else {
        if (c == '{') ++top.braces;
        if (c == '}' && --top.braces == 0) open.pop_back();
        ++at_;
      }
    }
  }

  // Type parameters or arguments at the top level ("<T : Any>"), so that
  // "fun <T> T.name()" reads as a receiver and a name. A "<" that opens no
  // balanced pair on its line is a comparison.
  void skip_angles() {
    const std::optional<std::size_t> close = closing_angle(at_);
    at_ = close ? *close + 1 : at_ + 1;
  }

  std::string_view source_;
  std::size_t at_ = 0;
  std::size_t depth_ = 0;
};

bool is_keyword(std::string_view word) {
  return word == "class" || word == "interface" || word == "object" || word == "typealias" || word == "fun" ||
         word == "val" || word == "var";
}

// Whether a word may stand between a visibility modifier and the keyword of
// the declaration it modifies: another modifier.
bool is_modifier(std::string_view word) {
  static constexpr std::array<std::string_view, 27> kModifiers = {
      "abstract", "actual",   "annotation", "companion", "const",    "crossinline", "data",
      "enum",     "expect",   "external",   "final",     "infix",    "inline",      "inner",
      "internal", "lateinit", "noinline",   "open",      "operator", "override",    "private",
      "protected", "public",  "sealed",     "suspend",   "tailrec",  "value"};
  return std::find(kModifiers.begin(), kModifiers.end(), word) != kModifiers.end();
}

}  // namespace

std::vector<std::string> kotlin_top_level_names(std::string_view source) {
  std::vector<std::string> names;
  TopLevelWords words(source);
  std::optional<TopLevelWords::Word> word = words.next();
  // A private top-level declaration is seen by its own file alone.
  bool is_private = false;
  while (word) {
    // A class literal (Type::class) and an object expression
    // ("object : Base {") declare nothing.
    const bool anonymous = word->text == "object" && (word->after == ':' || word->after == '{');
    if (!is_keyword(word->text) || word->before == ':' || anonymous) {
      // "private" holds through the modifiers and annotations before the
      // keyword it modifies, no further: a private constructor ("class C
      // private constructor()") or setter ("private set") hides no later
      // declaration.
      if (word->text == "private") {
        is_private = true;
      } else if (!is_modifier(word->text) && word->before != '@' && word->before != '.' && word->before != ':') {
        is_private = false;
      }
      word = words.next();
      continue;
    }
    const bool callable = word->text == "fun" || word->text == "val" || word->text == "var";
    std::optional<TopLevelWords::Word> name = words.next();
    // A callable's name is the last word of its receiver chain
    // ("fun <T> List<T>.second()", "val String.size: Int").
    while (callable && name && !is_keyword(name->text) && name->after == '.') name = words.next();
    if (name && is_keyword(name->text)) {
      word = name;  // "fun interface Name"
      continue;
    }
    if (name && !is_private) names.emplace_back(name->text);
    is_private = false;
    word = words.next();
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

bool is_kotlin_source(const std::filesystem::path& file) {
  return support::paths::extension(file.native()) == std::optional<std::string_view>("kt");
}

std::optional<SourceFile> parse_source_file(std::string_view source, const std::filesystem::path& file,
                                            std::chrono::milliseconds time_limit) {
  const bool kotlin = is_kotlin_source(file);
  const std::string shown = support::paths::to_text(file);
  std::optional<Declarations> declarations = kotlin ? parse_kotlin_file(source, shown, time_limit)
                                                    : parse_java_file(source, shown, time_limit);
  if (!declarations) return std::nullopt;
  SourceFile parsed{"", "", std::move(*declarations),
                    count_code_lines(source, kotlin ? kKotlinCommentRules : kJavaCommentRules), {}, "", {}};
  const std::optional<std::string_view> stem = support::paths::file_stem(file.native());
  const bool named = stem && !stem->empty() && text::is_valid_utf8(*stem);
  if (!kotlin) {
    if (named) parsed.top_level.emplace_back(*stem);
    return parsed;
  }
  parsed.top_level = kotlin_top_level_names(source);
  static const support::Regex jvm_name = fixed_regex(R"re(@file\s*:\s*JvmName\s*\(\s*"([\w$]+)"\s*\))re");
  std::optional<support::Captures> match;
  if (source.find("JvmName") != std::string_view::npos) match = jvm_name.find(source);
  if (match) {
    parsed.top_level.emplace_back(match->group(1).value_or(""));
  } else if (named) {
    std::string facade(*stem);
    if (!facade.empty() && facade[0] >= 'a' && facade[0] <= 'z') facade[0] = static_cast<char>(facade[0] - 'a' + 'A');
    parsed.top_level.push_back(facade + "Kt");
  }
  std::sort(parsed.top_level.begin(), parsed.top_level.end());
  parsed.top_level.erase(std::unique(parsed.top_level.begin(), parsed.top_level.end()), parsed.top_level.end());
  return parsed;
}

}  // namespace quillbarrow::scanner::jvm
