#include "scanner/syntax.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/log.h"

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

std::string_view grammar_name(Grammar grammar) {
  static constexpr std::array<std::string_view, 12> names = {
      "javascript", "typescript", "svelte", "php",  "c_sharp", "java",
      "kotlin",     "go",         "dart",   "python", "rust",  "tsx"};
  return names[static_cast<std::size_t>(grammar)];
}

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

std::string_view Tree::text(TSNode node) const { return node_text(node, source_); }

namespace {

using Clock = std::chrono::steady_clock;

// Hands the runtime the source in one piece.
const char* read_whole(void* payload, uint32_t byte, TSPoint, uint32_t* bytes_read) {
  const auto* source = static_cast<const std::string_view*>(payload);
  if (byte >= source->size()) {
    *bytes_read = 0;
    return "";
  }
  *bytes_read = static_cast<uint32_t>(source->size() - byte);
  return source->data() + byte;
}

// Called by the runtime every few hundred parse steps; true abandons the parse.
bool past_deadline(TSParseState* state) {
  return Clock::now() >= *static_cast<const Clock::time_point*>(state->payload);
}

TSTree* run_parser(Grammar grammar, std::string_view source, const Clock::time_point* deadline) {
  std::unique_ptr<TSParser, void (*)(TSParser*)> parser(ts_parser_new(), &ts_parser_delete);
  ts_parser_set_language(parser.get(), language(grammar));
  const TSInput input{&source, &read_whole, TSInputEncodingUTF8, nullptr};
  TSParseOptions options{};
  if (deadline != nullptr) {
    options.payload = const_cast<Clock::time_point*>(deadline);
    options.progress_callback = &past_deadline;
  }
  return ts_parser_parse_with_options(parser.get(), nullptr, input, options);
}

}  // namespace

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

std::optional<Tree> parse_within(Grammar grammar, std::string_view source, std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  TSTree* tree = run_parser(grammar, source, &deadline);
  if (tree == nullptr) return std::nullopt;
  return Tree(tree, source);
}

std::optional<Tree> parse_file(Grammar grammar, std::string_view source, std::string_view shown,
                               std::chrono::milliseconds limit) {
  std::optional<Tree> tree = parse_within(grammar, source, limit);
  if (!tree) warn_abandoned_parse(shown, limit);
  return tree;
}

void warn_abandoned_parse(std::string_view shown, std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) {
    support::log::warn("Skipping {}: parsing took longer than {} s", shown, limit.count() / 1000);
  } else {
    support::log::warn("Skipping {}: parsing took longer than {} ms", shown, limit.count());
  }
}

TSNode Match::first(std::string_view name) const {
  for (const Capture& c : captures) {
    if (c.name == name) return c.node;
  }
  return TSNode{};
}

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
      if (end - i < 3 || steps[i + 1].type != TSQueryPredicateStepTypeCapture) {
        std::fprintf(stderr, "malformed query predicate #%s\n", op.c_str());
        std::abort();
      }
      pred.capture = steps[i + 1].value_id;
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
  return matches(node, source, Bounds{});
}

std::vector<Match> Query::matches(TSNode node, std::string_view source, const Bounds& bounds) const {
  std::vector<Match> out;
  std::unique_ptr<TSQueryCursor, void (*)(TSQueryCursor*)> cursor(ts_query_cursor_new(),
                                                                  &ts_query_cursor_delete);
  ts_query_cursor_set_max_start_depth(cursor.get(), bounds.max_start_depth);
  ts_query_cursor_set_byte_range(cursor.get(), bounds.start_byte, bounds.end_byte);
  ts_query_cursor_exec(cursor.get(), query_, node);
  TSQueryMatch match;
  while (ts_query_cursor_next_match(cursor.get(), &match)) {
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
