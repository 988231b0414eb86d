#pragma once
// The parsers every scanner shares: each grammar's language and each compiled
// query are built once per process and only read afterwards; every parse gets
// a parser of its own, so any thread may parse at any time.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tree_sitter/api.h>

#include "scanner/contract.h"
#include "support/result.h"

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

using Clock = std::chrono::steady_clock;

// How long a scanner works on one source file: its parse, the queries run on
// its tree and the walks over it (ScanConfig::parse_time_limit). Real files
// take milliseconds; a hostile one (deep nesting that makes a grammar's own
// scanner or a query quadratic) can take minutes.
using scanner::kParseTimeLimit;

// A parsed text. The tree refers to `source`, which must outlive it.
//
// The tree carries the deadline of its file's work, set when its parse
// started: the bounded walks and queries below stop early once it has
// passed, and the file is then skipped as one whose parse took too long
// (finished_in_time).
class Tree {
 public:
  // `large`: the parse held so much memory that the C library is asked to
  // hand its free memory back once the tree goes (see parse_within).
  Tree(TSTree* tree, std::string_view source, Clock::time_point deadline = Clock::time_point::max(),
       std::chrono::milliseconds limit = kParseTimeLimit, bool large = false);
  TSNode root() const { return ts_tree_root_node(tree_.get()); }
  std::string_view source() const { return source_; }
  std::string_view text(TSNode node) const;

  // Whether the file's time has run out. This reads the clock, so a walk
  // asks every so many steps. Once it has run out, overran() holds: whoever
  // asked stops, and the work on the file is incomplete.
  bool expired() const;
  bool overran() const { return overran_; }
  std::chrono::milliseconds time_limit() const { return limit_; }

 private:
  std::unique_ptr<TSTree, void (*)(TSTree*)> tree_;
  std::string_view source_;
  Clock::time_point deadline_;
  std::chrono::milliseconds limit_;
  mutable bool overran_ = false;
};

// Parses `source` with a parser made for this call. Never fails: a text that
// does not parse gives a tree holding error nodes. Unbounded in time and
// memory: for tests and benchmarks; scanners use parse_file.
Tree parse(Grammar grammar, std::string_view source);

// The memory one parse may hold: kParseMemoryBase and kParseMemoryPerByte
// for each byte of the text, at most kParseMemoryMax. Real sources hold up
// to about 80 bytes per byte while they are parsed; hostile ones (a long
// line of operators, thousands of unclosed brackets, deep nesting) hold
// hundreds, a 1 MB file over 300 MB.
inline constexpr std::size_t kParseMemoryBase = std::size_t{16} << 20;
inline constexpr std::size_t kParseMemoryPerByte = 96;
inline constexpr std::size_t kParseMemoryMax = std::size_t{2} << 30;
std::size_t parse_memory_limit(std::size_t source_bytes);
// After a parse that held more than this, the memory it freed goes back to
// the system: the C library keeps what a thread frees for that thread, and
// each of a scan's threads could otherwise keep the memory of the largest
// parse it ran.
inline constexpr std::size_t kParseMemoryGivenBack = std::size_t{64} << 20;

// The same parse, given up once `limit` has passed or once it holds more
// memory than parse_memory_limit allows the text: the error then says
// which, as the WARN line of parse_file ends ("parsing took longer than
// 10 s"; "parsing took more than 107 MiB of memory" for a 1 MB text). The
// work on the tree shares the time limit (Tree).
support::Result<Tree> parse_within(Grammar grammar, std::string_view source, std::chrono::milliseconds limit);
// The same with the deadline set by the caller, for a file whose work holds
// more than one parse; `limit` is the figure the error gives.
support::Result<Tree> parse_within(Grammar grammar, std::string_view source, Clock::time_point deadline,
                                   std::chrono::milliseconds limit);

// What scanners call for a source file: the parse bounded by kParseTimeLimit
// (or `limit`) and in memory. A parse given up logs the WARN line "Skipping
// {shown}: {why}" (parse_within's error; the time limit's own figure) and
// gives none, so the file is skipped. `shown` is the path as the scanner
// names it in logs.
std::optional<Tree> parse_file(Grammar grammar, std::string_view source, std::string_view shown,
                               std::chrono::milliseconds limit = kParseTimeLimit);
// The WARN line of parse_file for a parse given up (`why`, parse_within's
// error), for a caller that makes the shown text only when it is needed.
void warn_abandoned_parse(std::string_view shown, std::string_view why);

// Whether the work on a file's tree ended in time. When a bounded walk or
// query stopped early (Tree::overran), logs the WARN line of parse_file for
// a parse that took too long and gives false: the caller skips the file.
bool finished_in_time(const Tree& tree, std::string_view shown);

// While a source file is read, parsed and walked, its bytes count against
// kParseBytesAtOnce, shared by every scan in the process: a file that would
// pass it waits until enough others are done, and one larger than it waits
// until it is alone. With each parse bounded by parse_memory_limit, the
// memory parsing takes stays bounded however many large files a workspace
// holds and however many threads scan it. A turn is taken before the file
// is read and held until its work is done. A thread already holding one
// takes another without waiting, so a scan never waits on itself.
inline constexpr std::uintmax_t kParseBytesAtOnce = std::uintmax_t{16} << 20;
// The size a memory turn counts for `file`: its size from its status, 0
// when that cannot be read or it is no regular file.
std::uintmax_t source_size(const std::filesystem::path& file);

class SourceTurn {
 public:
  // The file's size is read from its status; when it cannot be, nothing
  // counts (the read that follows fails).
  explicit SourceTurn(const std::filesystem::path& file);
  explicit SourceTurn(std::uintmax_t bytes);
  ~SourceTurn();
  SourceTurn(const SourceTurn&) = delete;
  SourceTurn& operator=(const SourceTurn&) = delete;

 private:
  std::uintmax_t counted_ = 0;
  bool outermost_ = false;
};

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
// The line of `source` the node's first byte stands on, trimmed: the
// statement a reference written inside code shows.
std::string_view line_text(TSNode node, std::string_view source);

namespace detail {

// The walk of walk_preorder, ended early when `stop` (asked before each
// node) holds; gives whether it went through.
template <typename Visit, typename Stop>
bool walk_preorder(TSNode node, Visit& visit, Stop stop) {
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  bool descend = visit(node);
  for (;;) {
    if (descend && ts_tree_cursor_goto_first_child(&cursor)) {
      if (stop()) break;
      descend = visit(ts_tree_cursor_current_node(&cursor));
      continue;
    }
    while (!ts_tree_cursor_goto_next_sibling(&cursor)) {
      if (!ts_tree_cursor_goto_parent(&cursor)) {
        ts_tree_cursor_delete(&cursor);
        return true;
      }
    }
    if (stop()) break;
    descend = visit(ts_tree_cursor_current_node(&cursor));
  }
  ts_tree_cursor_delete(&cursor);
  return false;
}

}  // namespace detail

// Visits `node` and everything below it depth first, children in order,
// without recursion; `visit` returns whether to go below the node it was given.
template <typename Visit>
void walk_preorder(TSNode node, Visit&& visit) {
  detail::walk_preorder(node, visit, [] { return false; });
}

// How many nodes a bounded walk visits between two looks at the clock.
inline constexpr unsigned kStepsPerTimeCheck = 1024;

// The same walk over a file's tree (`node` one of its nodes), stopped once
// the file's time has run out (Tree::expired); gives whether it went
// through.
template <typename Visit>
bool walk_preorder(const Tree& tree, TSNode node, Visit&& visit) {
  unsigned steps = 0;
  return detail::walk_preorder(node, visit, [&] { return ++steps % kStepsPerTimeCheck == 0 && tree.expired(); });
}

// The same walk, `visit` given the cursor standing on each node (which also
// tells the field the node fills in its parent) and the node's ancestors
// from `node` down (the node's parent last, none for `node` itself), so
// that a walk looking for a shape of nodes asks about a node's parents
// without ts_node_parent, which searches down from the root each time.
template <typename Visit>
bool walk_preorder_with_cursor(const Tree& tree, TSNode node, Visit&& visit) {
  std::vector<TSNode> ancestors;
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  unsigned steps = 0;
  bool descend = visit(std::as_const(cursor), std::span<const TSNode>(ancestors));
  bool through = false;
  for (;;) {
    if (descend) {
      const TSNode current = ts_tree_cursor_current_node(&cursor);
      if (ts_tree_cursor_goto_first_child(&cursor)) {
        ancestors.push_back(current);
        if (++steps % kStepsPerTimeCheck == 0 && tree.expired()) break;
        descend = visit(std::as_const(cursor), std::span<const TSNode>(ancestors));
        continue;
      }
    }
    bool ended = false;
    while (!ts_tree_cursor_goto_next_sibling(&cursor)) {
      if (!ts_tree_cursor_goto_parent(&cursor)) {
        ended = true;
        break;
      }
      ancestors.pop_back();
    }
    if (ended) {
      through = true;
      break;
    }
    if (++steps % kStepsPerTimeCheck == 0 && tree.expired()) break;
    descend = visit(std::as_const(cursor), std::span<const TSNode>(ancestors));
  }
  ts_tree_cursor_delete(&cursor);
  return through;
}

// The same walk, `visit` given each node with its ancestors.
template <typename Visit>
bool walk_preorder_with_ancestors(const Tree& tree, TSNode node, Visit&& visit) {
  return walk_preorder_with_cursor(tree, node, [&](const TSTreeCursor& cursor, std::span<const TSNode> ancestors) {
    return visit(ts_tree_cursor_current_node(&cursor), ancestors);
  });
}

// The symbol of the named node kind `kind` as a query names it: the node
// kinds a walk compares with ts_node_symbol.
TSSymbol named_symbol(Grammar grammar, std::string_view kind);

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

  // The matches below `node`, one of a file's tree, as far as the search
  // got before the file's time ran out (Tree::expired, asked by the
  // runtime's progress callback). Scanners search this way; the two above
  // are unbounded, for tests.
  std::vector<Match> matches(const Tree& tree, TSNode node) const;
  std::vector<Match> matches(const Tree& tree, TSNode node, const Bounds& bounds) const;

 private:
  struct Predicate {
    enum class Op { Eq, NotEq, AnyOf, NotAnyOf } op;
    uint32_t capture;
    std::vector<std::string> texts;  // literal operands
    int64_t other_capture = -1;      // for capture-to-capture comparisons
  };
  bool accepts(const TSQueryMatch& match, std::string_view source) const;
  std::vector<Match> run(TSNode node, std::string_view source, const Bounds& bounds, const Tree* tree) const;

  TSQuery* query_ = nullptr;
  std::vector<std::string> capture_names_;
  std::vector<std::vector<Predicate>> predicates_;  // per pattern
};

}  // namespace quillbarrow::scanner::syntax
