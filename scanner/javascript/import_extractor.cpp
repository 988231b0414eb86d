#include "scanner/javascript/import_extractor.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "scanner/javascript/import_lexer.h"
#include "scanner/javascript/import_resolver.h"
#include "scanner/prefix_parse.h"
#include "scanner/syntax.h"
#include "support/text.h"

namespace quillbarrow::scanner::javascript::module_scanner {
namespace {

using core::DependencyReference;
using core::SourceLocation;
using syntax::Grammar;

std::string_view node_kind(TSNode node) { return ts_node_type(node); }

// String literal text without its quotes: double quotes first, then single.
std::string_view unquote(std::string_view s) {
  for (char quote : {'"', '\''}) {
    while (!s.empty() && s.front() == quote) s.remove_prefix(1);
    while (!s.empty() && s.back() == quote) s.remove_suffix(1);
  }
  return s;
}

// The lines of a text as text::lines gives them, found only as far down as
// they are asked for: imports mostly stand at the top of long files.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}

  // Whether the text has a line `row` (zero-based).
  bool has(std::size_t row) {
    while (found_.size() <= row && next_ < text_.size()) {
      const std::size_t end = std::min(text_.find('\n', next_), text_.size());
      std::string_view line = text_.substr(next_, end - next_);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      found_.push_back(line);
      next_ = end + 1;
    }
    return row < found_.size();
  }
  // Line `row`, which has() was asked about.
  std::string_view at(std::size_t row) const { return found_[row]; }

 private:
  std::string_view text_;
  std::size_t next_ = 0;
  std::vector<std::string_view> found_;
};

// Whether `node` is a string as an import call takes one: a string literal,
// or a template literal without substitutions.
bool is_string_argument(TSNode node) {
  const std::string_view kind = node_kind(node);
  if (kind == "string") return true;
  if (kind != "template_string") return false;
  const uint32_t count = ts_node_named_child_count(node);
  for (uint32_t i = 0; i < count; ++i) {
    if (node_kind(ts_node_named_child(node, i)) == "template_substitution") return false;
  }
  return true;
}

// The text of a string argument without its quotes or backticks.
std::string_view argument_text(std::string_view s) {
  if (s.size() >= 2 && s.front() == '`' && s.back() == '`') return s.substr(1, s.size() - 2);
  return unquote(s);
}

// Reads the imports out of the nodes that stand for them.
class ImportReader {
 public:
  // Room for the imports of most files at once.
  explicit ImportReader(std::string_view content) : content_(content) { found_.reserve(16); }

  void static_import(TSNode statement) {
    std::optional<std::string_view> specifier;
    bool is_namespace = false;
    bool has_default = false;
    // The names go straight to the end of the list; the rest of each entry
    // is known once the whole statement has been read.
    const std::size_t start = found_.size();
    syntax::for_each_child(statement, [&](TSNode child) {
      const std::string_view kind = node_kind(child);
      if (kind == "import_clause") {
        syntax::for_each_child(child, [&](TSNode part) {
          const std::string_view part_kind = node_kind(part);
          if (part_kind == "namespace_import") {
            is_namespace = true;
          } else if (part_kind == "identifier") {
            has_default = true;
          } else if (part_kind == "named_imports") {
            collect_named_imports(part);
          }
        });
      } else if (kind == "string") {
        specifier = unquote(text(child));
      } else if (kind == "import_require_clause") {
        // import x = require("y"): the whole module, as a namespace import.
        const TSNode source = ts_node_child_by_field_name(child, "source", 6);
        if (!ts_node_is_null(source)) {
          specifier = unquote(text(source));
          is_namespace = true;
        }
      }
    });
    const bool has_names = found_.size() > start;
    if (!specifier || is_namespace || (!has_default && !has_names)) found_.resize(start);
    if (!specifier) return;

    const uint32_t first = ts_node_start_point(statement).row;
    const uint32_t last = ts_node_end_point(statement).row;
    ++statements_;
    if (is_namespace || (!has_default && !has_names)) {
      found_.push_back({*specifier, std::nullopt, first, last, statements_});
      return;
    }
    if (has_default) found_.insert(found_.begin() + static_cast<std::ptrdiff_t>(start), FoundImport{{}, "default"});
    for (std::size_t i = start; i < found_.size(); ++i) {
      found_[i].specifier = *specifier;
      found_[i].first_row = first;
      found_[i].last_row = last;
      found_[i].statement = statements_;
    }
  }

  // export ... from "x": the names it passes on are what it takes, as an
  // import of them would; "export *" and "export * as n" take the module.
  void re_export(TSNode statement) {
    const TSNode source = ts_node_child_by_field_name(statement, "source", 6);
    if (ts_node_is_null(source)) return;
    const std::string_view specifier = unquote(text(source));
    const uint32_t first = ts_node_start_point(statement).row;
    const uint32_t last = ts_node_end_point(statement).row;
    ++statements_;
    const std::size_t start = found_.size();
    syntax::for_each_child(statement, [&](TSNode child) {
      if (node_kind(child) != "export_clause") return;
      syntax::for_each_child(child, [&](TSNode specifier_node) {
        if (node_kind(specifier_node) != "export_specifier") return;
        const TSNode name = ts_node_child_by_field_name(specifier_node, "name", 4);
        if (!ts_node_is_null(name)) {
          found_.push_back({specifier, unquote(text(name)), first, last, statements_});
        }
      });
    });
    if (found_.size() == start) found_.push_back({specifier, std::nullopt, first, last, statements_});
  }

  // A dynamic import or a glob: the string's own line is the statement.
  void call(TSNode string_node, std::string_view specifier) {
    const uint32_t row = ts_node_start_point(string_node).row;
    found_.push_back({specifier, std::nullopt, row, row, ++statements_});
  }

  std::string_view text(TSNode node) const { return syntax::node_text(node, content_); }
  std::vector<FoundImport> take() { return std::move(found_); }

 private:
  void collect_named_imports(TSNode named_imports) {
    syntax::for_each_child(named_imports, [&](TSNode specifier) {
      if (node_kind(specifier) != "import_specifier") return;
      TSNode name = ts_node_child_by_field_name(specifier, "name", 4);
      if (ts_node_is_null(name)) {
        const uint32_t parts = ts_node_child_count(specifier);
        for (uint32_t k = 0; k < parts; ++k) {
          const TSNode part = ts_node_child(specifier, k);
          if (node_kind(part) == "identifier") {
            name = part;
            break;
          }
        }
      }
      if (!ts_node_is_null(name)) found_.push_back(FoundImport{{}, text(name)});
    });
  }

  std::string_view content_;
  std::size_t statements_ = 0;
  std::vector<FoundImport> found_;
};

// The references of the imports found, each with its location.
class Extraction {
 public:
  Extraction(std::string_view content, const ScanContext& context) : context_(context), lines_(content) {}

  std::vector<DependencyReference> references(const std::vector<FoundImport>& found) {
    std::vector<DependencyReference> out;
    out.reserve(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      const FoundImport& import = found[i];
      const bool first_of_statement = i == 0 || found[i - 1].statement != import.statement;
      if (first_of_statement) {
        // One text for all the names of the statement: copies share it.
        location_ = SourceLocation{context_.file_path, uint64_t{import.first_row} + 1 + context_.line_offset,
                                   statement_text(import.first_row, import.last_row)};
      }
      // Only a statement with names gives more than one import; they share
      // its specifier, and with a name given the name is the item whatever
      // the specifier resolves to: it is resolved once, not once per name.
      DependencyReference reference;
      if (!first_of_statement) {
        reference = DependencyReference(out.back().package, out.back().module_path, std::string(*import.item));
      } else if (import.item) {
        reference = parse_import_with_item(import.specifier, *import.item, context_);
      } else {
        reference = parse_import_path(import.specifier, context_);
      }
      const bool last_of_statement = i + 1 == found.size() || found[i + 1].statement != import.statement;
      out.push_back(DependencyReference::with_location(
          std::move(reference), last_of_statement ? std::move(location_) : SourceLocation(location_)));
    }
    return out;
  }

 private:
  // Rows first..last of the text joined with "\n"; empty when `last` lies
  // beyond the text's lines. Only what the statement keeps is copied, and the
  // calls on one line (a minified bundle has thousands) share its text.
  core::StatementText statement_text(uint32_t first, uint32_t last) {
    if (first > last || !lines_.has(last)) return {};
    if (first == last) return row_texts_.at(first, [&] { return lines_.at(first); });
    // Beyond the limit the text is cut anyway; a few bytes more than it are
    // enough for the cut to see that there was more.
    constexpr std::size_t kEnough = core::kStatementLimit + 4;
    std::string out(lines_.at(first).substr(0, kEnough));
    for (uint32_t row = first + 1; row <= last && out.size() < kEnough; ++row) {
      out += '\n';
      out += lines_.at(row).substr(0, kEnough - out.size());
    }
    return core::StatementText(out);
  }

  const ScanContext& context_;
  Lines lines_;
  core::LineStatements row_texts_;
  SourceLocation location_;
};

// Finds the smallest node that spans each of a series of byte ranges (as
// ts_node_descendant_for_byte_range does), with its ancestors; the starts and
// the ends of the ranges never decrease. Each search goes on from where the
// last one stopped, so the searches of one text visit each node a few times
// in all: asking the root afresh costs the depth of the tree and a scan of
// long child lists per range, which deep nesting with many imports turns
// into time with the square of the text's size.
class ForwardLocator {
 public:
  // The searches stop, finding nothing, once the file's time has run out.
  explicit ForwardLocator(const syntax::Tree& tree)
      : tree_(tree), cursor_(ts_tree_cursor_new(tree.root())), path_{tree.root()} {}
  ~ForwardLocator() { ts_tree_cursor_delete(&cursor_); }
  ForwardLocator(const ForwardLocator&) = delete;
  ForwardLocator& operator=(const ForwardLocator&) = delete;

  TSNode locate(uint32_t start, uint32_t end) {
    // Forward, and up, past what ends too early for this and every later range.
    bool children_done = false;
    while (ts_node_end_byte(path_.back()) < end) {
      if (out_of_time()) return TSNode{};
      if (ts_tree_cursor_goto_next_sibling(&cursor_)) {
        path_.back() = ts_tree_cursor_current_node(&cursor_);
        children_done = false;
      } else if (path_.size() > 1) {
        ts_tree_cursor_goto_parent(&cursor_);
        path_.pop_back();
        children_done = true;
      } else {
        return found(0);
      }
    }
    // Everything above the cursor spans the range; the cursor's node does
    // unless it begins after it, and so does no child of a node whose
    // children all ended too early.
    if (path_.size() > 1 && ts_node_start_byte(path_.back()) > start) return found(path_.size() - 2);
    if (children_done) return found(path_.size() - 1);
    while (ts_tree_cursor_goto_first_child(&cursor_)) {
      path_.push_back(ts_tree_cursor_current_node(&cursor_));
      while (ts_node_end_byte(path_.back()) < end && ts_tree_cursor_goto_next_sibling(&cursor_)) {
        if (out_of_time()) return TSNode{};
        path_.back() = ts_tree_cursor_current_node(&cursor_);
      }
      // No child spans it: the cursor waits on this child for later ranges.
      if (ts_node_end_byte(path_.back()) < end || ts_node_start_byte(path_.back()) > start) {
        return found(path_.size() - 2);
      }
    }
    return found(path_.size() - 1);
  }

  // The ancestor `levels` above the node located last; null above the root.
  TSNode ancestor(std::size_t levels) const { return levels <= located_ ? path_[located_ - levels] : TSNode{}; }

 private:
  TSNode found(std::size_t depth) {
    located_ = depth;
    return path_[depth];
  }

  bool out_of_time() { return ++steps_ % syntax::kStepsPerTimeCheck == 0 && tree_.expired(); }

  const syntax::Tree& tree_;
  unsigned steps_ = 0;
  TSTreeCursor cursor_;
  std::vector<TSNode> path_;  // the cursor's node and its ancestors, root first
  std::size_t located_ = 0;
};

// The children of a root, gone through once in order.
class TopLevel {
 public:
  explicit TopLevel(TSNode root) : cursor_(ts_tree_cursor_new(root)) {
    if (ts_tree_cursor_goto_first_child(&cursor_)) node_ = ts_tree_cursor_current_node(&cursor_);
  }
  ~TopLevel() { ts_tree_cursor_delete(&cursor_); }
  TopLevel(const TopLevel&) = delete;
  TopLevel& operator=(const TopLevel&) = delete;

  // The child that begins at `byte`, or a null node; `byte` never decreases
  // from one call to the next.
  TSNode starting_at(uint32_t byte) {
    while (!ts_node_is_null(node_) && ts_node_end_byte(node_) <= byte) {
      node_ = ts_tree_cursor_goto_next_sibling(&cursor_) ? ts_tree_cursor_current_node(&cursor_) : TSNode{};
    }
    return !ts_node_is_null(node_) && ts_node_start_byte(node_) == byte ? node_ : TSNode{};
  }

 private:
  TSTreeCursor cursor_;
  TSNode node_{};
};

// The places of the words "import", "export" and "require" in a text, in
// the order of the text.
struct Keyword {
  enum Kind { Import, Export, Require } kind;
  std::size_t at;
};

class KeywordScan {
 public:
  explicit KeywordScan(std::string_view content) : content_(content) {
    for (std::size_t i = 0; i < kWords.size(); ++i) next_[i] = content_.find(kWords[i]);
  }
  std::optional<Keyword> next() {
    std::size_t best = 0;
    for (std::size_t i = 1; i < kWords.size(); ++i) {
      if (next_[i] < next_[best]) best = i;
    }
    if (next_[best] == std::string_view::npos) return std::nullopt;
    const Keyword word{static_cast<Keyword::Kind>(best), next_[best]};
    next_[best] = content_.find(kWords[best], next_[best] + 1);
    return word;
  }

 private:
  static constexpr std::array<std::string_view, 3> kWords = {"import", "export", "require"};
  std::string_view content_;
  std::array<std::size_t, 3> next_{};
};

// Where the last word that can begin an import lies: "import", "require",
// or an "export" that reads as a re-export ("*", or a list in braces
// followed by "from", "type" allowed in front of either: a test of the text
// only, which decides how far a head is parsed; the tree decides what the
// statement is); none when the text has none. The "export"s are looked at
// from the last one back, each "}" search ending where the previous one
// began, so the whole text is searched once at most.
std::optional<std::pair<std::size_t, std::size_t>> last_import_word(std::string_view content) {
  std::optional<std::pair<std::size_t, std::size_t>> last;
  auto later = [&](std::size_t at, std::size_t length) {
    if (at != std::string_view::npos && (!last || at > last->first)) last = std::pair{at, at + length};
  };
  // Each word is found by a pair of its bytes rarer in scripts than its
  // first: "po" of "import" and "export", "qu" of "require".
  const auto last_before = [&](std::string_view word, std::size_t limit) {
    return support::text::rfind_anchored(content, word, 2, limit);
  };
  later(last_before("import", std::string_view::npos), 6);
  auto skip_space = [&](std::size_t i) {
    while (i < content.size() && (content[i] == ' ' || content[i] == '\t' || content[i] == '\n' || content[i] == '\r')) {
      ++i;
    }
    return i;
  };
  // "require" as a called name, not inside a word ("required") or a member.
  for (std::size_t at = last_before("require", std::string_view::npos);
       at != std::string_view::npos && (!last || at > last->first);
       at = at == 0 ? std::string_view::npos : last_before("require", at - 1)) {
    const char before = at == 0 ? ' ' : content[at - 1];
    const bool word_start = !(std::isalnum(static_cast<unsigned char>(before)) || before == '_' || before == '$' ||
                              before == '.');
    const std::size_t open = skip_space(at + 7);
    if (word_start && open < content.size() && content[open] == '(') {
      later(at, 7);
      break;
    }
  }
  std::size_t searched_from = content.size();  // the first "}" at or after it is `close`
  std::size_t close = std::string_view::npos;
  for (std::size_t at = last_before("export", std::string_view::npos);
       at != std::string_view::npos && (!last || at > last->first);
       at = at == 0 ? std::string_view::npos : last_before("export", at - 1)) {
    std::size_t next = skip_space(at + 6);
    if (content.substr(next, 4) == "type") next = skip_space(next + 4);
    if (next >= content.size()) continue;
    bool re_export = content[next] == '*';
    if (content[next] == '{') {
      if (next < searched_from) {
        const std::size_t found = content.substr(next, searched_from - next).find('}');
        if (found != std::string_view::npos) close = next + found;
        searched_from = next;
      }
      re_export = close != std::string_view::npos && content.substr(skip_space(close + 1), 4) == "from";
    }
    if (re_export) {
      later(at, 6);
      break;
    }
  }
  return last;
}

// The first argument of `call` when `call` is a call of `callee` and that
// argument is a string literal (or, with `templates`, a template literal
// without substitutions); a null node otherwise.
TSNode first_string_argument(TSNode call, TSNode callee, bool templates) {
  if (ts_node_is_null(call) || node_kind(call) != "call_expression" ||
      !ts_node_eq(ts_node_child_by_field_name(call, "function", 8), callee)) {
    return TSNode{};
  }
  const TSNode arguments = ts_node_child_by_field_name(call, "arguments", 9);
  if (ts_node_is_null(arguments) || node_kind(arguments) != "arguments" || ts_node_named_child_count(arguments) == 0) {
    return TSNode{};
  }
  const TSNode first = ts_node_named_child(arguments, 0);
  return (templates ? is_string_argument(first) : node_kind(first) == "string") ? first : TSNode{};
}

}  // namespace

ImportNodes find_import_nodes(const syntax::Tree& tree) {
  const TSNode root = tree.root();
  const std::string_view content = tree.source();
  ImportNodes found;
  found.statements.reserve(16);
  // Every import form starts with the keyword's own token, so looking at the
  // tokens spelled "import" finds them all without visiting the whole tree.
  // Most are the first tokens of top-level statements, which are seen
  // without going down to the token.
  // The words "export" (re-exports, top-level statements only) and
  // "require" (calls of it) are looked at in the same pass, in the order of
  // the text, so that both searches below only ever move forward.
  TopLevel top(root);
  std::optional<ForwardLocator> tokens;  // made for the first import that is not a top-level statement
  KeywordScan words(content);
  for (std::optional<Keyword> word = words.next(); word; word = words.next()) {
    if (tree.overran()) return found;
    const std::size_t at = word->at;
    if (word->kind == Keyword::Export) {
      if (const TSNode statement = top.starting_at(static_cast<uint32_t>(at));
          !ts_node_is_null(statement) && node_kind(statement) == "export_statement" &&
          !ts_node_is_null(ts_node_child_by_field_name(statement, "source", 6))) {
        found.statements.push_back(statement);
      }
      continue;
    }
    if (word->kind == Keyword::Require) {
      if (!tokens) tokens.emplace(tree);
      const TSNode token = tokens->locate(static_cast<uint32_t>(at), static_cast<uint32_t>(at + 7));
      if (ts_node_is_null(token) || node_kind(token) != "identifier" || ts_node_start_byte(token) != at ||
          ts_node_end_byte(token) != at + 7) {
        continue;
      }
      // (call_expression function: (identifier) "require" arguments: (arguments . (string) @source))
      const TSNode argument = first_string_argument(tokens->ancestor(1), token, true);
      if (!ts_node_is_null(argument)) found.dynamic_sources.push_back(argument);
      continue;
    }
    if (const TSNode statement = top.starting_at(static_cast<uint32_t>(at));
        !ts_node_is_null(statement) && node_kind(statement) == "import_statement" &&
        node_kind(ts_node_child(statement, 0)) == "import") {
      found.statements.push_back(statement);
      continue;
    }
    if (!tokens) tokens.emplace(tree);
    const TSNode token = tokens->locate(static_cast<uint32_t>(at), static_cast<uint32_t>(at + 6));
    if (ts_node_is_null(token) || node_kind(token) != "import" || ts_node_start_byte(token) != at) continue;
    const TSNode parent = tokens->ancestor(1);
    if (ts_node_is_null(parent)) continue;
    if (node_kind(parent) == "import_statement") {
      found.statements.push_back(parent);
      continue;
    }
    // The callee of import(...) is a named node "import" around the keyword.
    if (node_kind(parent) != "import" || !ts_node_is_named(parent)) continue;
    const TSNode callee = parent;
    const TSNode call = tokens->ancestor(2);
    if (!ts_node_is_null(call) && node_kind(call) == "call_expression" &&
        ts_node_eq(ts_node_child_by_field_name(call, "function", 8), callee)) {
      // (call_expression function: (import) arguments: (arguments (string) @source))
      const TSNode arguments = ts_node_child_by_field_name(call, "arguments", 9);
      if (ts_node_is_null(arguments) || node_kind(arguments) != "arguments") continue;
      const uint32_t count = ts_node_named_child_count(arguments);
      for (uint32_t i = 0; i < count; ++i) {
        const TSNode argument = ts_node_named_child(arguments, i);
        if (is_string_argument(argument)) found.dynamic_sources.push_back(argument);
      }
    }
  }
  // (call_expression function: (member_expression) @func arguments: (arguments . (string) @source))
  // with @func reading exactly import.meta.glob.
  constexpr std::string_view kGlob = "import.meta.glob";
  const std::size_t first_glob = content.find(kGlob);
  if (first_glob == std::string_view::npos) return found;
  ForwardLocator globs(tree);
  for (std::size_t at = first_glob; at != std::string_view::npos; at = content.find(kGlob, at + 1)) {
    if (tree.overran()) return found;
    const TSNode callee = globs.locate(static_cast<uint32_t>(at), static_cast<uint32_t>(at + kGlob.size()));
    if (ts_node_is_null(callee) || node_kind(callee) != "member_expression" || ts_node_start_byte(callee) != at ||
        ts_node_end_byte(callee) != at + kGlob.size()) {
      continue;
    }
    const TSNode first = first_string_argument(globs.ancestor(1), callee, false);
    if (!ts_node_is_null(first)) found.glob_sources.push_back(first);
  }
  return found;
}

std::vector<DependencyReference> extract_imports_from_js_content(std::string_view content, Grammar grammar,
                                                                 const ScanContext& context) {
  const std::optional<std::pair<std::size_t, std::size_t>> last = last_import_word(content);
  if (!last) return {};
  if (kImportLexerBuilt && context.import_lexer) {
    const std::optional<std::vector<FoundImport>> lexed = lex_imports(content, grammar, last->second);
    if (context.import_counts != nullptr) context.import_counts->count(lexed.has_value());
    if (lexed) return Extraction(content, context).references(*lexed);
  }
  const syntax::TextParse parse = context.parser(grammar);
  std::optional<syntax::Tree> tree =
      context.parse_whole ? parse(content) : syntax::parse_head(content, {last->first, last->second}, parse);
  if (!tree) return {};
  // Every "import" of the text lies in the head.
  const ImportNodes nodes = find_import_nodes(*tree);
  if (!context.finished_in_time(*tree)) return {};
  ImportReader reader(content);
  for (const TSNode& statement : nodes.statements) {
    if (node_kind(statement) == "export_statement") {
      reader.re_export(statement);
    } else {
      reader.static_import(statement);
    }
  }
  for (const TSNode& source : nodes.dynamic_sources) reader.call(source, argument_text(reader.text(source)));
  for (const TSNode& source : nodes.glob_sources) {
    const std::optional<std::string_view> directory = glob_directory(unquote(reader.text(source)));
    if (directory) reader.call(source, *directory);
  }
  const std::vector<FoundImport> found = reader.take();
  tree.reset();
  return Extraction(content, context).references(found);
}

}  // namespace quillbarrow::scanner::javascript::module_scanner
