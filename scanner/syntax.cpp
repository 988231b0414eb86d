/*
 * Wraps the tree-sitter runtime for the scanners. It maps each Grammar to its language and parses
 * with a bound on time and memory. A counting allocator is installed at static initialization; a
 * thread-local pointer, set by CountedScope only during a bounded parse, makes it add each block's
 * size into that parse's ParseMemory, which give_up compares with the limit. parse_within turns
 * the runtime's result into a Tree or an error. SourceTurn rations the source bytes in work across
 * threads through one shared Turns. Query compiles a query, applies its text predicates to each
 * match, and stops a search once the tree's deadline has passed.
 */
#include "scanner/syntax.h"

#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

#include <fmt/core.h>

#include "support/log.h"
#include "support/text.h"

extern "C" {
const TSLanguage* tree_sitter_javascript(void);
const TSLanguage* tree_sitter_typescript(void);
const TSLanguage* tree_sitter_svelte(void);
const TSLanguage* tree_sitter_php(void);
const TSLanguage* tree_sitter_c_sharp(void);
const TSLanguage* tree_sitter_java(void);
const TSLanguage* tree_sitter_kotlin(void);
const TSLanguage* tree_sitter_go(void);
const TSLanguage* tree_sitter_dart(void);
const TSLanguage* tree_sitter_python(void);
const TSLanguage* tree_sitter_rust(void);
const TSLanguage* tree_sitter_tsx(void);
}

namespace quillbarrow::scanner::syntax {

// Each enumerator has a case. A value outside them falls out of the switch and aborts.
const TSLanguage* language(Grammar grammar) {
  switch (grammar) {
    case Grammar::JavaScript: return tree_sitter_javascript();
    case Grammar::TypeScript: return tree_sitter_typescript();
    case Grammar::Svelte: return tree_sitter_svelte();
    case Grammar::Php: return tree_sitter_php();
    case Grammar::CSharp: return tree_sitter_c_sharp();
    case Grammar::Java: return tree_sitter_java();
    case Grammar::Kotlin: return tree_sitter_kotlin();
    case Grammar::Go: return tree_sitter_go();
    case Grammar::Dart: return tree_sitter_dart();
    case Grammar::Python: return tree_sitter_python();
    case Grammar::Rust: return tree_sitter_rust();
    case Grammar::Tsx: return tree_sitter_tsx();
  }
  std::abort();
}

// Indexed by the enumerator's value, so the order must follow the declaration of Grammar:
// Grammar::Go is 7, giving "go".
std::string_view grammar_name(Grammar grammar) {
  static constexpr std::array<std::string_view, 12> names = {
      "javascript", "typescript", "svelte", "php",  "c_sharp", "java",
      "kotlin",     "go",         "dart",   "python", "rust",  "tsx"};
  return names[static_cast<std::size_t>(grammar)];
}

// Example: for source "a\n  b c" with the node at byte 4, rfind from byte 3 finds the newline at
// 1, so begin is 2. No newline follows, so end is 7, and the trimmed line is "b c". The check for
// at == 0 keeps a newline at byte 0 from being taken as the line's start.
std::string_view line_text(TSNode node, std::string_view source) {
  const std::size_t at = std::min<std::size_t>(ts_node_start_byte(node), source.size());
  std::size_t begin = source.rfind('\n', at == 0 ? 0 : at - 1);
  begin = begin == std::string_view::npos || at == 0 ? 0 : begin + 1;
  std::size_t end = source.find('\n', at);
  if (end == std::string_view::npos) end = source.size();
  return support::text::trim(source.substr(begin, end - begin));
}

// The runtime returns symbol 0 for a name the grammar lacks, which is why 0 is the check below.
TSSymbol named_symbol(Grammar grammar, std::string_view kind) {
  const TSSymbol symbol =
      ts_language_symbol_for_name(language(grammar), kind.data(), static_cast<uint32_t>(kind.size()), true);
  // A kind the grammar lacks is a programming error, as an invalid query is.
  if (symbol == 0) {
    std::fprintf(stderr, "no node kind %.*s in the %.*s grammar\n", static_cast<int>(kind.size()), kind.data(),
                 static_cast<int>(grammar_name(grammar).size()), grammar_name(grammar).data());
    std::abort();
  }
  return symbol;
}

// Gives an empty view for a node starting past the source or with no bytes, and clips a node's end
// to the source's size.
std::string_view node_text(TSNode node, std::string_view source) {
  const uint32_t start = ts_node_start_byte(node);
  const uint32_t end = ts_node_end_byte(node);
  if (start >= source.size() || end <= start) return {};
  return source.substr(start, std::min<std::size_t>(end, source.size()) - start);
}

std::vector<TSNode> children(TSNode node) {
  std::vector<TSNode> out;
  out.reserve(ts_node_child_count(node));
  for_each_child(node, [&](TSNode child) { out.push_back(child); });
  return out;
}

// A root that is itself an error is returned alone. Otherwise a child is kept when it holds an
// error or its kind is one of `kinds`.
std::vector<TSNode> top_level_nodes(TSNode root, std::initializer_list<std::string_view> kinds) {
  if (ts_node_is_error(root)) return {root};
  std::vector<TSNode> nodes;
  for (const TSNode child : children(root)) {
    const std::string_view type = ts_node_type(child);
    if (ts_node_has_error(child) || std::find(kinds.begin(), kinds.end(), type) != kinds.end()) {
      nodes.push_back(child);
    }
  }
  return nodes;
}

namespace {

// malloc_trim(0) asks the C library to hand freed memory back to the system once the tree is gone.
void delete_and_give_back(TSTree* tree) {
  ts_tree_delete(tree);
  malloc_trim(0);
}

}  // namespace

// The deleter is chosen once here, so only trees from a large parse pay for the trim.
Tree::Tree(TSTree* tree, std::string_view source, Clock::time_point deadline, std::chrono::milliseconds limit,
           bool large)
    : tree_(tree, large ? &delete_and_give_back : &ts_tree_delete),
      source_(source),
      deadline_(deadline),
      limit_(limit) {}

std::string_view Tree::text(TSNode node) const { return node_text(node, source_); }

// Sticky: once the deadline has been seen, the clock is not read again and every later call holds.
bool Tree::expired() const {
  if (!overran_ && Clock::now() >= deadline_) overran_ = true;
  return overran_;
}

namespace {

// The memory the parse running on a thread holds, as the allocator the
// runtime is given counts it: what the parse allocates less what it frees,
// at the sizes the C library gave.
struct ParseMemory {
  // Signed: a block allocated before counting began but freed during it subtracts from the total.
  std::int64_t held = 0;
  std::int64_t most = 0;  // the most it held at once
};
// Null outside a bounded parse, so count() does nothing there.
thread_local ParseMemory* counted = nullptr;

[[noreturn]] void out_of_memory(std::size_t size) {
  std::fprintf(stderr, "tree-sitter failed to allocate %zu bytes\n", size);
  std::abort();
}

// Adds or subtracts malloc_usable_size, the size the C library gave rather than the size asked
// for. `most` keeps the peak.
void count(void* block, std::int64_t sign) {
  if (counted != nullptr && block != nullptr) {
    counted->held += sign * static_cast<std::int64_t>(malloc_usable_size(block));
    counted->most = std::max(counted->most, counted->held);
  }
}

// A null result is fatal only for a nonzero size, since malloc(0) may return null.
void* counted_malloc(std::size_t size) {
  void* block = std::malloc(size);
  if (block == nullptr && size > 0) out_of_memory(size);
  count(block, 1);
  return block;
}

void* counted_calloc(std::size_t count_of, std::size_t size) {
  void* block = std::calloc(count_of, size);
  if (block == nullptr && count_of > 0 && size > 0) out_of_memory(count_of * size);
  count(block, 1);
  return block;
}

// The old block's size is subtracted before realloc, while the block can still be measured. The
// moved block is then counted afresh.
void* counted_realloc(void* block, std::size_t size) {
  count(block, -1);
  void* moved = std::realloc(block, size);
  if (moved == nullptr && size > 0) out_of_memory(size);
  count(moved, 1);
  return moved;
}

void counted_free(void* block) {
  count(block, -1);
  std::free(block);
}

// Blocks carry no header of the allocator's, so one allocated before it was
// set is freed by it all the same.
const bool kAllocatorSet = (ts_set_allocator(&counted_malloc, &counted_calloc, &counted_realloc, &counted_free), true);

// Hands the runtime the source in one piece.
const char* read_whole(void* payload, uint32_t byte, TSPoint, uint32_t* bytes_read) {
  // The payload is the source view itself. A request at or past its end gets zero bytes, which
  // ends the text.
  const auto* source = static_cast<const std::string_view*>(payload);
  if (byte >= source->size()) {
    *bytes_read = 0;
    return "";
  }
  *bytes_read = static_cast<uint32_t>(source->size() - byte);
  return source->data() + byte;
}

struct ParseBounds {
  std::string_view source;
  Clock::time_point deadline;
  std::int64_t memory_limit = 0;
  ParseMemory memory;
  bool over_memory = false;
  // The text was ended early because the time was up (read_bounded).
  bool cut = false;
};

// How much of the source a bounded parse is handed at a time.
constexpr uint32_t kReadChunk = 64 << 10;

// Hands the runtime the source a chunk at a time, and no more of it once
// the deadline has passed: the text then ends there. The runtime asks
// whether to give up only every hundred steps, and a grammar's scanner may
// read far ahead in one step (to the end of the text, in some hostile
// ones), so that a hundred steps could take seconds; past the deadline each
// of them reads at most to the end of the chunk it holds.
const char* read_bounded(void* payload, uint32_t byte, TSPoint, uint32_t* bytes_read) {
  auto* bounds = static_cast<ParseBounds*>(payload);
  // A request at or past the end is the text's normal end. Only one made with text left, after the
  // deadline, marks the text as cut.
  if (byte >= bounds->source.size() || bounds->cut || Clock::now() >= bounds->deadline) {
    bounds->cut = bounds->cut || byte < bounds->source.size();
    *bytes_read = 0;
    return "";
  }
  *bytes_read = static_cast<uint32_t>(std::min<std::size_t>(bounds->source.size() - byte, kReadChunk));
  return bounds->source.data() + byte;
}

// Called by the runtime every few hundred parse steps; true gives the parse up.
bool give_up(TSParseState* state) {
  auto* bounds = static_cast<ParseBounds*>(state->payload);
  if (bounds->memory.held > bounds->memory_limit) {
    bounds->over_memory = true;
    return true;
  }
  return Clock::now() >= bounds->deadline;
}

// Counts what the runtime allocates and frees on this thread into `memory`
// while it lives.
class CountedScope {
 public:
  // Saves the previous pointer and restores it on destruction, so scopes nest on one thread.
  explicit CountedScope(ParseMemory& memory) : previous_(std::exchange(counted, &memory)) {}
  ~CountedScope() { counted = previous_; }
  CountedScope(const CountedScope&) = delete;
  CountedScope& operator=(const CountedScope&) = delete;

 private:
  ParseMemory* previous_;
};

TSTree* run_parser(Grammar grammar, std::string_view source, ParseBounds* bounds) {
  // Names kAllocatorSet, whose initializer installs the counting allocator, so that the variable
  // is used.
  static_cast<void>(kAllocatorSet);
  // The scope is declared before the parser, so the parser's own allocations and frees on deletion
  // fall inside the count.
  std::optional<CountedScope> scope;
  if (bounds != nullptr) scope.emplace(bounds->memory);
  std::unique_ptr<TSParser, void (*)(TSParser*)> parser(ts_parser_new(), &ts_parser_delete);
  ts_parser_set_language(parser.get(), language(grammar));
  // Without bounds, the parse reads the whole source at once and has no progress callback.
  TSInput input{&source, &read_whole, TSInputEncodingUTF8, nullptr};
  TSParseOptions options{};
  if (bounds != nullptr) {
    bounds->source = source;
    input = TSInput{bounds, &read_bounded, TSInputEncodingUTF8, nullptr};
    options.payload = bounds;
    options.progress_callback = &give_up;
  }
  return ts_parser_parse_with_options(parser.get(), nullptr, input, options);
}

// Whole seconds print as seconds (10000 ms gives "10 s"); anything else prints in milliseconds
// (1500 gives "1500 ms").
std::string took_longer_than(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return fmt::format("parsing took longer than {} s", limit.count() / 1000);
  return fmt::format("parsing took longer than {} ms", limit.count());
}

}  // namespace

// `most` is the size at which the linear limit reaches the maximum. Comparing against it first
// keeps the product from overflowing. Example: 1,000,000 bytes gives 16 MiB plus 96,000,000 bytes,
// 112,777,216 bytes in all, reported as 107 MiB.
std::size_t parse_memory_limit(std::size_t source_bytes) {
  const std::size_t most = (kParseMemoryMax - kParseMemoryBase) / kParseMemoryPerByte;
  return source_bytes >= most ? kParseMemoryMax : kParseMemoryBase + kParseMemoryPerByte * source_bytes;
}

Tree parse(Grammar grammar, std::string_view source) {
  TSTree* tree = run_parser(grammar, source, nullptr);
  if (tree == nullptr) {
    // Only cancellation or a missing language makes the runtime return nothing;
    // neither is used here.
    std::fprintf(stderr, "tree-sitter returned no tree\n");
    std::abort();
  }
  return Tree(tree, source);
}

support::Result<Tree> parse_within(Grammar grammar, std::string_view source, std::chrono::milliseconds limit) {
  return parse_within(grammar, source, Clock::now() + limit, limit);
}

// A bounded parse. `bounds` records the peak memory, whether the memory limit stopped the parse,
// and whether the text was cut at the deadline.
support::Result<Tree> parse_within(Grammar grammar, std::string_view source, Clock::time_point deadline,
                                   std::chrono::milliseconds limit) {
  ParseBounds bounds;
  bounds.deadline = deadline;
  const std::size_t memory_limit = parse_memory_limit(source.size());
  bounds.memory_limit = static_cast<std::int64_t>(memory_limit);
  TSTree* tree = run_parser(grammar, source, &bounds);
  // Decided by the peak the parse held, not by what it held at the end.
  const bool large = bounds.memory.most > static_cast<std::int64_t>(kParseMemoryGivenBack);
  // A tree of a text cut short is a tree of another text.
  if (tree != nullptr && !bounds.cut) return Tree(tree, source, bounds.deadline, limit, large);
  if (tree != nullptr) ts_tree_delete(tree);
  // Memory is trimmed here as well when a failed parse held a lot, since the Tree that would do it
  // is never made.
  if (large) malloc_trim(0);
  // memory_limit >> 20 rounds the limit down to whole MiB.
  if (bounds.over_memory) return support::fail("parsing took more than {} MiB of memory", memory_limit >> 20);
  return support::Error{took_longer_than(limit)};
}

// Turns parse_within's error into one WARN line and no tree.
std::optional<Tree> parse_file(Grammar grammar, std::string_view source, std::string_view shown,
                               std::chrono::milliseconds limit) {
  support::Result<Tree> tree = parse_within(grammar, source, limit);
  if (!tree) {
    warn_abandoned_parse(shown, tree.error().message);
    return std::nullopt;
  }
  return std::move(*tree);
}

void warn_abandoned_parse(std::string_view shown, std::string_view why) {
  support::log::warn("Skipping {}: {}", shown, why);
}

// Relies on Tree::overran, which records only what an earlier walk or query saw; it does not read
// the clock itself.
bool finished_in_time(const Tree& tree, std::string_view shown) {
  if (!tree.overran()) return true;
  warn_abandoned_parse(shown, took_longer_than(tree.time_limit()));
  return false;
}

namespace {

// The bytes of the source files being worked on, shared by every scan.
class Turns {
 public:
  void take(std::uintmax_t bytes) {
    std::unique_lock lock(mutex_);
    free_.wait(lock, [&] { return at_work_ + bytes <= kParseBytesAtOnce; });
    at_work_ += bytes;
  }
  void give_back(std::uintmax_t bytes) {
    {
      const std::lock_guard lock(mutex_);
      at_work_ -= bytes;
    }
    // notify_all, because waiters need different amounts and any of them may now fit.
    free_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable free_;
  std::uintmax_t at_work_ = 0;
};

Turns& turns() {
  static Turns shared;
  return shared;
}

// How many SourceTurns this thread holds. Only the outermost one counts bytes, so nested turns
// never wait.
thread_local unsigned turns_held = 0;

}  // namespace

// Returns 0 when stat fails or the path is not a regular file, so such a turn takes nothing.
std::uintmax_t source_size(const std::filesystem::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
  return static_cast<std::uintmax_t>(status.st_size);
}

SourceTurn::SourceTurn(const std::filesystem::path& file) : SourceTurn(source_size(file)) {}

// The count is clamped to kParseBytesAtOnce: a 40 MiB file counts 16 MiB and so waits until
// nothing else is in work.
SourceTurn::SourceTurn(std::uintmax_t bytes) {
  if (turns_held++ > 0) return;
  outermost_ = true;
  counted_ = std::min(bytes, kParseBytesAtOnce);
  if (counted_ > 0) turns().take(counted_);
}

// An inner turn only lowers the nesting count; the outermost one returns the bytes it took.
SourceTurn::~SourceTurn() {
  --turns_held;
  if (outermost_ && counted_ > 0) turns().give_back(counted_);
}

// Returns a default-constructed TSNode when no capture has that name.
TSNode Match::first(std::string_view name) const {
  for (const Capture& c : captures) {
    if (c.name == name) return c.node;
  }
  return TSNode{};
}

// Aborts on an invalid query, printing the error's offset. Capture names are stored by id, and
// each Match's names are views into them, so matches must not outlive the Query.
Query::Query(Grammar grammar, std::string_view source) {
  uint32_t error_offset = 0;
  TSQueryError error = TSQueryErrorNone;
  query_ = ts_query_new(language(grammar), source.data(), static_cast<uint32_t>(source.size()),
                        &error_offset, &error);
  if (query_ == nullptr) {
    std::fprintf(stderr, "invalid %.*s query (error %d at offset %u): %.*s\n",
                 static_cast<int>(grammar_name(grammar).size()), grammar_name(grammar).data(),
                 static_cast<int>(error), error_offset, static_cast<int>(source.size()),
                 source.data());
    std::abort();
  }
  const uint32_t captures = ts_query_capture_count(query_);
  for (uint32_t i = 0; i < captures; ++i) {
    uint32_t length = 0;
    const char* name = ts_query_capture_name_for_id(query_, i, &length);
    capture_names_.emplace_back(name, length);
  }
  const uint32_t patterns = ts_query_pattern_count(query_);
  predicates_.resize(patterns);
  for (uint32_t p = 0; p < patterns; ++p) {
    uint32_t step_count = 0;
    const TSQueryPredicateStep* steps = ts_query_predicates_for_pattern(query_, p, &step_count);
    // Each predicate runs to its Done step. After one predicate, `i` moves past that step to the
    // next.
    for (uint32_t i = 0; i < step_count;) {
      // One predicate: a string (its name), operands, then a Done step.
      uint32_t end = i;
      while (end < step_count && steps[end].type != TSQueryPredicateStepTypeDone) ++end;
      auto string_of = [&](uint32_t id) {
        uint32_t length = 0;
        const char* s = ts_query_string_value_for_id(query_, id, &length);
        return std::string(s, length);
      };
      const std::string op = string_of(steps[i].value_id);
      Predicate pred{};
      if (op == "eq?") pred.op = Predicate::Op::Eq;
      else if (op == "not-eq?") pred.op = Predicate::Op::NotEq;
      else if (op == "any-of?") pred.op = Predicate::Op::AnyOf;
      else if (op == "not-any-of?") pred.op = Predicate::Op::NotAnyOf;
      else {
        std::fprintf(stderr, "unsupported query predicate #%s\n", op.c_str());
        std::abort();
      }
      // A predicate needs at least its name, a capture and one operand: at least three steps
      // before Done.
      if (end - i < 3 || steps[i + 1].type != TSQueryPredicateStepTypeCapture) {
        std::fprintf(stderr, "malformed query predicate #%s\n", op.c_str());
        std::abort();
      }
      pred.capture = steps[i + 1].value_id;
      // A capture operand makes the predicate compare two captures (the last such operand wins);
      // any other operand is a literal text.
      for (uint32_t k = i + 2; k < end; ++k) {
        if (steps[k].type == TSQueryPredicateStepTypeCapture) {
          pred.other_capture = steps[k].value_id;
        } else {
          pred.texts.push_back(string_of(steps[k].value_id));
        }
      }
      predicates_[p].push_back(std::move(pred));
      i = end + 1;
    }
  }
}

Query::~Query() { ts_query_delete(query_); }

// A match passes only when every predicate of its pattern holds. Example: #not-eq? @a "x" with @a
// reading "x" gives hit true and negated true, so the match is rejected.
bool Query::accepts(const TSQueryMatch& match, std::string_view source) const {
  for (const Predicate& pred : predicates_[match.pattern_index]) {
    auto text_of = [&](uint32_t capture, bool& found) {
      for (uint16_t i = 0; i < match.capture_count; ++i) {
        if (match.captures[i].index == capture) {
          found = true;
          return node_text(match.captures[i].node, source);
        }
      }
      found = false;
      return std::string_view{};
    };
    bool found = false;
    const std::string_view text = text_of(pred.capture, found);
    if (!found) continue;  // an unmatched optional capture constrains nothing
    bool hit;
    if (pred.other_capture >= 0) {
      bool other_found = false;
      const std::string_view other = text_of(static_cast<uint32_t>(pred.other_capture), other_found);
      // When the other capture did not match, the comparison fails.
      hit = other_found && text == other;
    } else {
      hit = std::find(pred.texts.begin(), pred.texts.end(), text) != pred.texts.end();
    }
    const bool negated = pred.op == Predicate::Op::NotEq || pred.op == Predicate::Op::NotAnyOf;
    if (hit == negated) return false;
  }
  return true;
}

std::vector<Match> Query::matches(TSNode node, std::string_view source) const {
  return run(node, source, Bounds{}, nullptr);
}

std::vector<Match> Query::matches(TSNode node, std::string_view source, const Bounds& bounds) const {
  return run(node, source, bounds, nullptr);
}

std::vector<Match> Query::matches(const Tree& tree, TSNode node) const {
  return run(node, tree.source(), Bounds{}, &tree);
}

std::vector<Match> Query::matches(const Tree& tree, TSNode node, const Bounds& bounds) const {
  return run(node, tree.source(), bounds, &tree);
}

namespace {

// Called by the runtime every hundred steps of a search; true ends it.
bool search_past_deadline(TSQueryCursorState* state) { return static_cast<const Tree*>(state->payload)->expired(); }

}  // namespace

// The deadline callback is set only when a tree is given. Its payload is that tree, whose
// expired() ends the search.
std::vector<Match> Query::run(TSNode node, std::string_view source, const Bounds& bounds, const Tree* tree) const {
  std::vector<Match> out;
  std::unique_ptr<TSQueryCursor, void (*)(TSQueryCursor*)> cursor(ts_query_cursor_new(),
                                                                  &ts_query_cursor_delete);
  ts_query_cursor_set_max_start_depth(cursor.get(), bounds.max_start_depth);
  ts_query_cursor_set_byte_range(cursor.get(), bounds.start_byte, bounds.end_byte);
  // The cursor keeps a pointer to the options until it is deleted.
  const TSQueryCursorOptions options{const_cast<Tree*>(tree), &search_past_deadline};
  ts_query_cursor_exec_with_options(cursor.get(), query_, node, tree != nullptr ? &options : nullptr);
  TSQueryMatch match;
  while (ts_query_cursor_next_match(cursor.get(), &match)) {
    // Matches that fail a predicate are dropped before being copied out.
    if (!accepts(match, source)) continue;
    Match m;
    m.pattern = match.pattern_index;
    m.captures.reserve(match.capture_count);
    for (uint16_t i = 0; i < match.capture_count; ++i) {
      m.captures.push_back(Capture{capture_names_[match.captures[i].index], match.captures[i].node});
    }
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace quillbarrow::scanner::syntax
