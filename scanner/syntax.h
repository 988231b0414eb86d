#pragma once
// The parsers every scanner shares: each grammar's language and each compiled
// query are built once per process and only read afterwards; every parse gets
// a parser of its own, so any thread may parse at any time.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tree_sitter/api.h>

namespace quillbarrow::scanner::syntax {

// Tsx: TypeScript with JSX elements (where `<T>x` is an element, not a type
// assertion).
enum class Grammar { JavaScript, TypeScript, Svelte, Php, CSharp, Java, Kotlin, Go, Dart, Python, Rust, Tsx };

inline constexpr std::array<Grammar, 12> kAllGrammars = {
    Grammar::JavaScript, Grammar::TypeScript, Grammar::Svelte, Grammar::Php,
    Grammar::CSharp,     Grammar::Java,       Grammar::Kotlin, Grammar::Go,
    Grammar::Dart,       Grammar::Python,     Grammar::Rust,   Grammar::Tsx};

const TSLanguage* language(Grammar grammar);
std::string_view grammar_name(Grammar grammar);

// A parsed text. The tree refers to `source`, which must outlive it.
class Tree {
 public:
  Tree(TSTree* tree, std::string_view source) : tree_(tree, &ts_tree_delete), source_(source) {}
  TSNode root() const { return ts_tree_root_node(tree_.get()); }
  std::string_view source() const { return source_; }
  std::string_view text(TSNode node) const;

 private:
  std::unique_ptr<TSTree, void (*)(TSTree*)> tree_;
  std::string_view source_;
};

// Parses `source` with a parser made for this call. Never fails: a text that
// does not parse gives a tree holding error nodes. Unbounded in time: for
// tests and benchmarks; scanners use parse_file.
Tree parse(Grammar grammar, std::string_view source);

// How long a scanner waits for one file's parse. Real files take
// milliseconds; a hostile one (deep nesting that makes a grammar's own
// scanner quadratic) can take minutes.
inline constexpr std::chrono::milliseconds kParseTimeLimit{10'000};

// The same parse, abandoned once `limit` has passed: none then.
std::optional<Tree> parse_within(Grammar grammar, std::string_view source, std::chrono::milliseconds limit);

// What scanners call for a source file: the parse bounded by kParseTimeLimit
// (or `limit`); an abandoned parse logs the WARN line "Skipping {shown}:
// parsing took longer than 10 s" (the limit's own figure) and gives none, so
// the file is skipped. `shown` is the path as the scanner names it in logs.
std::optional<Tree> parse_file(Grammar grammar, std::string_view source, std::string_view shown,
                               std::chrono::milliseconds limit = kParseTimeLimit);
// The WARN line of parse_file for a parse abandoned after `limit`, for a
// caller that makes the shown text only when it is needed.
void warn_abandoned_parse(std::string_view shown, std::chrono::milliseconds limit);

std::string_view node_text(TSNode node, std::string_view source);

// The children of `node` in order, anonymous ones included, gathered in one
// cursor walk: ts_node_child(node, i) walks the first i children again, so a
// loop over it is quadratic in a node with many children.
std::vector<TSNode> children(TSNode node);

// Calls `visit` with each child of `node` in order, anonymous ones included,
// as children() lists them, without gathering them first.
template <typename Visit>
void for_each_child(TSNode node, Visit&& visit) {
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do {
      visit(ts_tree_cursor_current_node(&cursor));
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
  }
  ts_tree_cursor_delete(&cursor);
}

// Where a query for top-level declarations (imports, directives) needs to
// look: the root's children of one of `kinds` and those holding a syntax
// error (a broken file may hide such a declaration in an error node); the
// root itself when it is an error. A query run on these nodes finds what it
// finds on the whole tree without walking every function body.
std::vector<TSNode> top_level_nodes(TSNode root, std::initializer_list<std::string_view> kinds);
// Zero-based row of the node's first byte.
inline uint32_t node_row(TSNode node) { return ts_node_start_point(node).row; }
// One-based line of the node's first byte, as source locations count lines.
inline uint64_t node_line(TSNode node) { return uint64_t{node_row(node)} + 1; }

// Visits `node` and everything below it depth first, children in order,
// without recursion; `visit` returns whether to go below the node it was given.
template <typename Visit>
void walk_preorder(TSNode node, Visit&& visit) {
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  bool descend = visit(node);
  for (;;) {
    if (descend && ts_tree_cursor_goto_first_child(&cursor)) {
      descend = visit(ts_tree_cursor_current_node(&cursor));
      continue;
    }
    while (!ts_tree_cursor_goto_next_sibling(&cursor)) {
      if (!ts_tree_cursor_goto_parent(&cursor)) {
        ts_tree_cursor_delete(&cursor);
        return;
      }
    }
    descend = visit(ts_tree_cursor_current_node(&cursor));
  }
}

// Where a text occurs in a source, so that a walk can pass over every
// subtree whose text does not hold it: a statement or directive always
// holds its keyword. A walk that enters only the nodes holding a hit visits
// each node at most once however many hits there are. Texts looked for
// should not overlap themselves, so that there are fewer hits than bytes.
class TextHits {
 public:
  TextHits(std::string_view source, std::string_view needle) : length_(needle.size()) {
    for (std::size_t at = source.find(needle); at != std::string_view::npos; at = source.find(needle, at + 1)) {
      starts_.push_back(at);
    }
  }
  // Hits found otherwise (a keyword in any letter case, say): their starts,
  // ascending, each `length` bytes long.
  TextHits(std::vector<std::size_t> starts, std::size_t length) : length_(length), starts_(std::move(starts)) {}

  // Whether the text lies wholly inside the node.
  bool within(TSNode node) const {
    const std::size_t start = ts_node_start_byte(node);
    const auto first = std::lower_bound(starts_.begin(), starts_.end(), start);
    return first != starts_.end() && *first + length_ <= ts_node_end_byte(node);
  }

 private:
  std::size_t length_;
  std::vector<std::size_t> starts_;
};

struct Capture {
  std::string_view name;
  TSNode node;
};

struct Match {
  uint32_t pattern = 0;
  std::vector<Capture> captures;

  // The first capture of that name, or a null node.
  TSNode first(std::string_view name) const;
};

// A compiled query with its text predicates. The C runtime leaves predicates
// to its caller; this class applies #eq?, #not-eq?, #any-of? and
// #not-any-of? (captures compared with texts or with other captures).
class Query {
 public:
  // An invalid query is a programming error: it aborts with the reason.
  Query(Grammar grammar, std::string_view source);
  ~Query();
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  // Every match below `node`, in the runtime's order, predicates applied.
  std::vector<Match> matches(TSNode node, std::string_view source) const;
  // Where a search looks. The runtime keeps a pending match for every
  // ancestor a pattern may start at, so an unbounded search is quadratic in
  // the depth of a deeply nested text; bounded, the parts deeper down, and
  // those outside the byte range, are not walked at all.
  struct Bounds {
    // Matches start at most this many levels below the searched node (0:
    // at the node itself).
    uint32_t max_start_depth = UINT32_MAX;
    // Matches intersect these bytes of the source.
    uint32_t start_byte = 0;
    uint32_t end_byte = UINT32_MAX;
  };
  std::vector<Match> matches(TSNode node, std::string_view source, const Bounds& bounds) const;

 private:
  struct Predicate {
    enum class Op { Eq, NotEq, AnyOf, NotAnyOf } op;
    uint32_t capture;
    std::vector<std::string> texts;  // literal operands
    int64_t other_capture = -1;      // for capture-to-capture comparisons
  };
  bool accepts(const TSQueryMatch& match, std::string_view source) const;

  TSQuery* query_ = nullptr;
  std::vector<std::string> capture_names_;
  std::vector<std::vector<Predicate>> predicates_;  // per pattern
};

}  // namespace quillbarrow::scanner::syntax
