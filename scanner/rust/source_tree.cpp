/*
 * Reads Rust syntax trees from tree-sitter for the module scan: it maps grammar symbol ids onto a
 * small Kind enum, reads a path's segments, flattens use trees into full paths, finds a glob's
 * source, and reads `mod` items and `#[path]` attributes. Tables keyed by symbol or field id are
 * built on first use from the grammar's names, so every alias of a name gets the same treatment.
 * Macro invocations have no tree beyond their tokens, so separate token scanners pull `mod name;`
 * declarations and use items out of them, each keeping an explicit frame stack bounded by
 * kMaxNesting.
 */
#include "scanner/rust/source_tree.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "core/statement_text.h"
#include "support/text.h"

namespace quillbarrow::scanner::rust::source_tree {

namespace {

const TSLanguage* rust_language() { return syntax::language(syntax::Grammar::Rust); }

}  // namespace

// Symbol ids to kinds, built once: several symbol ids may share one name
// (aliases), so every id is looked up by its name.
const std::vector<Kind>& kind_table() {
  // A function-local static runs this lambda once, on the first call, even when several threads
  // call at once.
  static const std::vector<Kind> table = [] {
    // Several node names share one Kind: every named item maps to NamedItem and every kind of
    // generic parameter maps to TypeParameter.
    static constexpr std::array<std::pair<std::string_view, Kind>, 38> names = {{
        {"attribute", Kind::Attribute},
        {"attribute_item", Kind::AttributeItem},
        {"block_comment", Kind::BlockComment},
        {"call_expression", Kind::CallExpression},
        {"crate", Kind::Crate},
        {"declaration_list", Kind::DeclarationList},
        {"extern_crate_declaration", Kind::ExternCrateDeclaration},
        {"generic_type", Kind::GenericType},
        {"identifier", Kind::Identifier},
        {"line_comment", Kind::LineComment},
        {"macro_invocation", Kind::MacroInvocation},
        {"macro_definition", Kind::MacroDefinition},
        {"metavariable", Kind::Metavariable},
        {"mod_item", Kind::ModItem},
        {"struct_item", Kind::NamedItem},
        {"enum_item", Kind::NamedItem},
        {"union_item", Kind::NamedItem},
        {"trait_item", Kind::NamedItem},
        {"type_item", Kind::NamedItem},
        {"function_item", Kind::NamedItem},
        {"const_item", Kind::NamedItem},
        {"static_item", Kind::NamedItem},
        {"scoped_identifier", Kind::ScopedIdentifier},
        {"scoped_type_identifier", Kind::ScopedTypeIdentifier},
        {"scoped_use_list", Kind::ScopedUseList},
        {"self", Kind::Self},
        {"super", Kind::Super},
        {"token_tree", Kind::TokenTree},
        {"type_identifier", Kind::TypeIdentifier},
        {"type_parameters", Kind::TypeParameter},
        {"type_parameter", Kind::TypeParameter},
        {"constrained_type_parameter", Kind::TypeParameter},
        {"const_parameter", Kind::TypeParameter},
        {"use_as_clause", Kind::UseAsClause},
        {"use_declaration", Kind::UseDeclaration},
        {"use_list", Kind::UseList},
        {"use_wildcard", Kind::UseWildcard},
        {"visibility_modifier", Kind::VisibilityModifier},
    }};
    const TSLanguage* language = rust_language();
    const uint32_t count = ts_language_symbol_count(language);
    std::vector<Kind> kinds(count, Kind::Other);
    for (uint32_t id = 0; id < count; ++id) {
      const auto symbol = static_cast<TSSymbol>(id);
      // Only regular symbols get a kind, so an anonymous token spelled like one of these names
      // keeps Kind::Other.
      if (ts_language_symbol_type(language, symbol) != TSSymbolTypeRegular) continue;
      const std::string_view name = ts_language_symbol_name(language, symbol);
      for (const auto& [known, kind] : names) {
        if (name == known) kinds[id] = kind;
      }
    }
    return kinds;
  }();
  return table;
}

namespace {

TSFieldId field_id(std::string_view name) {
  return ts_language_field_id_for_name(rust_language(), name.data(), static_cast<uint32_t>(name.size()));
}

struct Fields {
  TSFieldId alias = field_id("alias");
  TSFieldId argument = field_id("argument");
  TSFieldId body = field_id("body");
  TSFieldId list = field_id("list");
  TSFieldId name = field_id("name");
  TSFieldId outer = field_id("outer");
  TSFieldId path = field_id("path");
  TSFieldId type = field_id("type");
};

const Fields& fields() {
  static const Fields ids;
  return ids;
}

TSNode child(TSNode node, TSFieldId field) { return ts_node_child_by_field_id(node, field); }

// Both ids are 16-bit, so the parent takes the high half and the field the low half, and no two
// pairs collide. For example, parent 5 with field 3 gives 0x00050003. Field 0 stands for a child
// without a field.
std::uint32_t slot_key(TSSymbol parent, TSFieldId field) { return (std::uint32_t{parent} << 16) | field; }

}  // namespace

// Symbols beyond the table, which are not in the grammar's symbol count, read as Other.
Kind kind_of(TSNode node) {
  const std::vector<Kind>& table = kind_table();
  const TSSymbol symbol = ts_node_symbol(node);
  return symbol < table.size() ? table[symbol] : Kind::Other;
}

std::optional<syntax::Tree> parse(std::string_view source, std::string_view shown,
                                  std::chrono::milliseconds time_limit) {
  return syntax::parse_file(syntax::Grammar::Rust, source, shown, time_limit);
}

// tree-sitter marks a root that holds any error or missing node, anywhere in the tree.
bool is_clean(const syntax::Tree& tree) { return !ts_node_has_error(tree.root()); }

// Whether a child in field `field` of a node of symbol `parent` holds an expression. Callers pass
// field 0 for a child without a field, which matches the any_child parents.
bool is_expression_slot(TSSymbol parent, TSFieldId field) {
  static const std::unordered_set<std::uint32_t> slots = [] {
    // Parents whose field-less children are expressions, then the fields
    // that hold an expression (tree-sitter-rust's node types).
    static constexpr std::array<std::string_view, 16> any_child = {
        "arguments",        "array_expression",  "await_expression",        "base_field_initializer",
        "block",            "break_expression",  "expression_statement",    "index_expression",
        "let_chain",        "parenthesized_expression", "range_expression", "return_expression",
        "try_expression",   "tuple_expression",  "unary_expression",        "yield_expression"};
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 27> field_slots = {{
        {"array_expression", "length"},     {"array_type", "length"},
        {"assignment_expression", "left"},  {"assignment_expression", "right"},
        {"attribute", "value"},             {"binary_expression", "left"},
        {"binary_expression", "right"},     {"call_expression", "function"},
        {"closure_expression", "body"},     {"compound_assignment_expr", "left"},
        {"compound_assignment_expr", "right"}, {"const_item", "value"},
        {"enum_variant", "value"},          {"field_expression", "value"},
        {"field_initializer", "value"},     {"for_expression", "value"},
        {"generic_function", "function"},   {"if_expression", "condition"},
        {"let_condition", "value"},         {"let_declaration", "value"},
        {"match_arm", "value"},             {"match_expression", "value"},
        {"match_pattern", "condition"},     {"reference_expression", "value"},
        {"static_item", "value"},           {"type_cast_expression", "value"},
        {"while_expression", "condition"},
    }};
    const TSLanguage* language = rust_language();
    std::unordered_set<std::uint32_t> keys;
    const uint32_t count = ts_language_symbol_count(language);
    for (uint32_t id = 0; id < count; ++id) {
      const auto symbol = static_cast<TSSymbol>(id);
      if (ts_language_symbol_type(language, symbol) != TSSymbolTypeRegular) continue;
      const std::string_view name = ts_language_symbol_name(language, symbol);
      if (std::find(any_child.begin(), any_child.end(), name) != any_child.end()) keys.insert(slot_key(symbol, 0));
      for (const auto& [parent_name, field_name] : field_slots) {
        if (name == parent_name) keys.insert(slot_key(symbol, field_id(field_name)));
      }
    }
    return keys;
  }();
  return slots.contains(slot_key(parent, field));
}

// True only for a bare `pub`. `pub(crate)` has a named child or a longer text, so it is not plain.
bool is_plain_pub(TSNode item, std::string_view source) {
  // The visibility comes first among an item's children.
  const TSNode first = ts_node_named_child(item, 0);
  if (ts_node_is_null(first) || kind_of(first) != Kind::VisibilityModifier) return false;
  return ts_node_named_child_count(first) == 0 && syntax::node_text(first, source) == "pub";
}

// The text inside a visibility's parentheses, trimmed, with a leading `in` dropped. For example,
// `pub(in crate::a)` gives crate::a, `pub(super)` gives super, and `pub(crate)` gives crate. A
// bare `pub`, or an item without visibility, gives an empty view.
std::string_view visibility_restriction(TSNode item, std::string_view source) {
  const TSNode first = ts_node_named_child(item, 0);
  if (ts_node_is_null(first) || kind_of(first) != Kind::VisibilityModifier) return {};
  std::string_view written = syntax::node_text(first, source);
  const std::size_t open = written.find('(');
  const std::size_t close = written.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return {};
  written = support::text::trim(written.substr(open + 1, close - open - 1));
  // Only the keyword followed by a space, tab or newline is removed, so a path whose first name
  // merely begins with "in" is kept whole.
  if (written.starts_with("in ") || written.starts_with("in\t") || written.starts_with("in\n")) {
    written = support::text::trim(written.substr(3));
  }
  return written;
}

bool has_visibility(TSNode item) {
  const TSNode first = ts_node_named_child(item, 0);
  return !ts_node_is_null(first) && kind_of(first) == Kind::VisibilityModifier;
}

// Walks leftwards from the outermost scoped node through its `path` field, collecting names, and
// then reverses them. For a::b::C, the walk pushes C, b and a and gives a, b, C. A leading "::"
// leaves no path, so ::a::b gives a, b. Raw names lose their "r#", except for the whole text of a
// generic type that has no `type` field.
void path_segments(TSNode path, std::string_view source, std::vector<std::string_view>& segments) {
  const Fields& f = fields();
  segments.clear();
  TSNode node = path;
  while (!ts_node_is_null(node)) {
    const Kind kind = kind_of(node);
    if (kind == Kind::ScopedIdentifier || kind == Kind::ScopedTypeIdentifier) {
      const TSNode name = child(node, f.name);
      if (!ts_node_is_null(name)) segments.push_back(unraw(syntax::node_text(name, source)));
      node = child(node, f.path);  // none after a leading "::"
    } else if (kind == Kind::GenericType) {
      const TSNode type = child(node, f.type);
      if (ts_node_is_null(type)) segments.push_back(syntax::node_text(node, source));
      node = type;
    } else {
      segments.push_back(unraw(syntax::node_text(node, source)));
      break;
    }
  }
  std::reverse(segments.begin(), segments.end());
}

// Returns a fresh vector, for callers without a buffer of their own.
std::vector<std::string_view> path_segments(TSNode path, std::string_view source) {
  std::vector<std::string_view> segments;
  path_segments(path, source, segments);
  return segments;
}

namespace {

// Appends "::{segment}" for each segment of `path` to `out`; `segments` is
// the caller's buffer, reused from call to call.
void append_segments(std::string& out, TSNode path, std::string_view source, std::vector<std::string_view>& segments) {
  path_segments(path, source, segments);
  for (std::string_view segment : segments) {
    out += "::";
    out += segment;
  }
}

}  // namespace

// Calls `leaf` with each full path of the use tree in source order, using an explicit stack
// instead of recursion. Every segment is added as "::" plus the segment, so with an empty prefix
// each path begins with "::". For example, prefix crate and a::{b, c::d} give crate::a::b and
// crate::a::c::d. Returns false when groups nest kMaxNesting deep, and the leaves reported before
// that stay reported.
bool flatten_use_tree(TSNode tree, std::string_view source, const std::function<void(std::string_view)>& leaf,
                      std::string_view prefix, bool globs) {
  const Fields& f = fields();
  // One prefix buffer for the whole walk: each pending subtree remembers how
  // long the prefix was where it stands, so nothing is copied per level.
  std::string buffer(prefix);
  std::vector<std::string_view> segments;
  struct Pending {
    TSNode node;
    std::size_t prefix_length;
    std::size_t groups;  // groups around it
  };
  // `groups` counts the braces around a node, which bounds the nesting.
  std::vector<Pending> pending{{tree, buffer.size(), 0}};
  while (!pending.empty()) {
    const Pending next = pending.back();
    pending.pop_back();
    // Cuts the shared buffer back to the prefix this node was pushed with, undoing whatever a
    // sibling appended.
    buffer.resize(next.prefix_length);
    switch (kind_of(next.node)) {
      case Kind::UseList: {
        if (next.groups >= kMaxNesting) return false;
        const std::vector<TSNode> members = syntax::children(next.node);
        // Members are pushed in reverse, and only named ones (so no commas or braces), so that the
        // stack pops them in source order.
        for (auto member = members.rbegin(); member != members.rend(); ++member) {
          if (ts_node_is_named(*member)) pending.push_back({*member, buffer.size(), next.groups + 1});
        }
        break;
      }
      case Kind::ScopedUseList: {
        const TSNode path = child(next.node, f.path);
        if (!ts_node_is_null(path)) append_segments(buffer, path, source, segments);
        // Every path of the group repeats what stands before it: a long one
        // is cut as a statement is, so the paths grow with the group's
        // size and not with its square.
        core::cut_long_text(buffer);
        const TSNode list = child(next.node, f.list);
        if (!ts_node_is_null(list)) pending.push_back({list, buffer.size(), next.groups});
        break;
      }
      // A rename reports the path under its original name: a::B as C gives ...::a::B, and the
      // alias is not appended.
      case Kind::UseAsClause: {
        const TSNode path = child(next.node, f.path);
        if (ts_node_is_null(path)) break;
        append_segments(buffer, path, source, segments);
        leaf(buffer);
        break;
      }
      case Kind::ScopedIdentifier:
      case Kind::Identifier:
      case Kind::Self:
      case Kind::Super:
      case Kind::Crate:
      case Kind::Metavariable: {
        append_segments(buffer, next.node, source, segments);
        leaf(buffer);
        break;
      }
      // `a::*` appends a and then "::*". A `*` on its own inside a group, as in a::{*}, appends
      // only "::*" to the group's prefix.
      case Kind::UseWildcard: {
        if (!globs) break;
        for (const TSNode candidate : syntax::children(next.node)) {
          const Kind kind = kind_of(candidate);
          if (ts_node_is_named(candidate) && kind != Kind::LineComment && kind != Kind::BlockComment) {
            append_segments(buffer, candidate, source, segments);
            break;
          }
        }
        buffer += "::*";
        leaf(buffer);
        break;
      }
      default: break;  // a comment inside a group
    }
  }
  return true;
}

// Appends each leaf to `paths` after whatever the vector already holds, and returns false on
// nesting that is too deep.
bool flatten_use_tree(TSNode tree, std::string_view source, std::vector<std::string>& paths,
                      std::string_view prefix) {
  return flatten_use_tree(
      tree, source, [&](std::string_view path) { paths.emplace_back(path); }, prefix);
}

// The path of the first glob met depth first in source order, without a leading "::". For example,
// a::{b, c::*} collects the steps a and c, builds ::a::c, and returns a::c. A tree without a glob
// gives none.
std::optional<std::string> glob_source_path(TSNode tree, std::string_view source) {
  const Fields& f = fields();
  // The path steps on the way down to the first glob, found depth first in
  // source order.
  std::vector<TSNode> steps;
  struct Pending {
    TSNode node;
    std::size_t depth;  // path steps above it
  };
  std::vector<Pending> pending{{tree, 0}};
  while (!pending.empty()) {
    const Pending next = pending.back();
    pending.pop_back();
    // Drops the steps of subtrees already left, keeping those above this node.
    steps.resize(next.depth);
    switch (kind_of(next.node)) {
      case Kind::UseWildcard: {
        // a::* is the step a followed by a glob; a * on its own has no source.
        TSNode path{};
        for (const TSNode candidate : syntax::children(next.node)) {
          const Kind kind = kind_of(candidate);
          if (ts_node_is_named(candidate) && kind != Kind::LineComment && kind != Kind::BlockComment) {
            path = candidate;
            break;
          }
        }
        // A `*` with no path before it has no source; the search goes on with the nodes still
        // pending.
        if (ts_node_is_null(path)) break;
        steps.push_back(path);
        std::string out;
        std::vector<std::string_view> segments;
        for (const TSNode step : steps) append_segments(out, step, source, segments);
        if (out.empty()) return std::nullopt;
        return out.substr(2);
      }
      case Kind::ScopedUseList: {
        const TSNode path = child(next.node, f.path);
        if (!ts_node_is_null(path)) steps.push_back(path);
        const TSNode list = child(next.node, f.list);
        if (!ts_node_is_null(list)) pending.push_back({list, steps.size()});
        break;
      }
      case Kind::UseList: {
        const std::vector<TSNode> members = syntax::children(next.node);
        for (auto member = members.rbegin(); member != members.rend(); ++member) {
          if (ts_node_is_named(*member)) pending.push_back({*member, steps.size()});
        }
        break;
      }
      default: break;  // a name or a rename gives no glob
    }
  }
  return std::nullopt;
}

TSNode use_tree(TSNode use_declaration) { return child(use_declaration, fields().argument); }

// A `mod` item's node, its name and its body. A `mod name;` has no body, so the body node is null.
std::optional<ModItem> mod_item(TSNode item, std::string_view source) {
  const Fields& f = fields();
  if (kind_of(item) != Kind::ModItem) return std::nullopt;
  const TSNode name = child(item, f.name);
  if (ts_node_is_null(name)) return std::nullopt;
  return ModItem{item, syntax::node_text(name, source), child(item, f.body)};
}

// The unraw'd name of a named item with any visibility as its first child, so `pub(crate) fn f`
// counts too. Items without a visibility give none.
std::optional<std::string_view> visible_item_name(TSNode item, std::string_view source) {
  if (kind_of(item) != Kind::NamedItem) return std::nullopt;
  // The visibility, when there is one, comes first.
  const bool visible = ts_node_child_count(item) > 0 && kind_of(ts_node_child(item, 0)) == Kind::VisibilityModifier;
  const TSNode name = child(item, fields().name);
  if (!visible || ts_node_is_null(name)) return std::nullopt;
  return unraw(syntax::node_text(name, source));
}

// `r#type` gives type, and any other name is returned unchanged.
std::string_view unraw(std::string_view name) {
  if (name.starts_with("r#")) name.remove_prefix(2);
  return name;
}

namespace {

// The text of a string literal without its quotes ("a.rs", r"a.rs",
// r#"a.rs"#); none for anything else. Escapes are left as written.
std::optional<std::string_view> string_text(TSNode literal, std::string_view source) {
  std::string_view text = syntax::node_text(literal, source);
  // For r#"a.rs"#, the r is dropped and then matching pairs of # are taken from both ends, leaving
  // "a.rs" for the quote check. A byte string such as b"a.rs" fails that check and gives none.
  if (text.starts_with('r')) {
    text.remove_prefix(1);
    while (text.starts_with('#') && text.ends_with('#') && text.size() >= 2) {
      text.remove_prefix(1);
      text.remove_suffix(1);
    }
  }
  if (text.size() < 2 || !text.starts_with('"') || !text.ends_with('"')) return std::nullopt;
  return text.substr(1, text.size() - 2);
}

bool is_string_literal(TSNode node) {
  const std::string_view type = ts_node_type(node);
  return type == "string_literal" || type == "raw_string_literal";
}

}  // namespace

// For `#[path = "x.rs"]`, the attribute's first named child must be the identifier path, and its
// `value` field must be a string literal. A form without a value, such as #[path("x")], gives
// none.
std::optional<std::string_view> path_attribute(TSNode attribute_item, std::string_view source) {
  if (kind_of(attribute_item) != Kind::AttributeItem) return std::nullopt;
  const TSNode attribute = ts_node_named_child(attribute_item, 0);
  if (ts_node_is_null(attribute)) return std::nullopt;
  const TSNode name = ts_node_named_child(attribute, 0);
  if (ts_node_is_null(name) || kind_of(name) != Kind::Identifier || syntax::node_text(name, source) != "path") {
    return std::nullopt;
  }
  const TSNode value = ts_node_child_by_field_name(attribute, "value", 5);
  if (ts_node_is_null(value) || !is_string_literal(value)) return std::nullopt;
  return string_text(value, source);
}

// Calls `declared` for each `mod name;` among the tokens of the invocation, in source order, with
// the directory its inline modules make and the file any #[path] attribute before it names. An
// invocation with other than exactly one token tree is not read. Trees nested more than
// kMaxNesting deep are skipped.
void macro_mod_declarations(TSNode macro, std::string_view source,
                            const std::function<void(const MacroModDeclaration&)>& declared) {
  // One frame per token tree being read, the macro's own first; a nested
  // tree is read where it stands, so declarations come in source order.
  struct Frame {
    std::vector<TSNode> tokens;
    std::size_t next = 0;
    // The file named by a #[path = "…"] among the attributes before the
    // next token, while only attributes and a visibility came since the
    // last item.
    std::optional<std::string_view> path;
    // The length of `directory` inside this tree.
    std::size_t directory_length = 0;
  };
  // The inline modules' directories around the current frame.
  std::string directory;
  std::vector<Frame> frames;
  for (const TSNode child : syntax::children(macro)) {
    if (kind_of(child) == Kind::TokenTree) frames.push_back(Frame{syntax::children(child), 0, std::nullopt, 0});
  }
  if (frames.size() != 1) return;
  while (!frames.empty()) {
    Frame& frame = frames.back();
    const std::vector<TSNode>& tokens = frame.tokens;
    auto text_at = [&](std::size_t i) {
      return i < tokens.size() ? syntax::node_text(tokens[i], source) : std::string_view();
    };
    auto kind_at = [&](std::size_t i) { return i < tokens.size() ? kind_of(tokens[i]) : Kind::Other; };
    const std::size_t i = frame.next;
    if (i >= tokens.size()) {
      frames.pop_back();
      // Cuts the directory back to the enclosing frame's, undoing the inline module this frame
      // entered.
      if (!frames.empty()) directory.resize(frames.back().directory_length);
      continue;
    }
    const std::string_view text = text_at(i);
    if (text == "#" && kind_at(i + 1) == Kind::TokenTree && text_at(i + 1).starts_with('[')) {
      // An attribute: path = "…" inside its brackets names the file.
      const std::vector<TSNode> inner = syntax::children(tokens[i + 1]);
      // Exactly five tokens means `[`, the word path, `=`, a string literal and `]`. A later
      // #[path] overwrites an earlier one, and other attributes keep it.
      if (inner.size() == 5 && kind_of(inner[1]) == Kind::Identifier &&
          syntax::node_text(inner[1], source) == "path" && syntax::node_text(inner[2], source) == "=" &&
          is_string_literal(inner[3])) {
        frame.path = string_text(inner[3], source);
      }
      frame.next = i + 2;
      continue;
    }
    if (text == "pub") {
      // A `pub(...)` also skips its parenthesised tree, so the attribute path survives the
      // visibility.
      frame.next = kind_at(i + 1) == Kind::TokenTree && text_at(i + 1).starts_with('(') ? i + 2 : i + 1;
      continue;
    }
    // Any other token uses up the pending #[path], so it applies only to the item that follows
    // directly.
    const std::optional<std::string_view> path = std::exchange(frame.path, std::nullopt);
    std::optional<std::size_t> nested;  // the token tree to read next
    std::string_view inline_module;     // the directory it stands for
    if (text == "mod" && kind_at(i + 1) == Kind::Identifier && text_at(i + 2) == ";") {
      declared(MacroModDeclaration{text_at(i + 1), path, directory});
      frame.next = i + 3;
    } else if (text == "mod" && kind_at(i + 1) == Kind::Identifier && kind_at(i + 2) == Kind::TokenTree &&
               text_at(i + 2).starts_with('{')) {
      // An inline module takes its #[path] as its directory name, and otherwise its own name
      // without "r#".
      inline_module = path ? *path : unraw(text_at(i + 1));
      nested = i + 2;
    } else if (kind_at(i) == Kind::TokenTree) {
      nested = i;
    } else {
      frame.next = i + 1;
    }
    if (nested) {
      frame.next = *nested + 1;
      // Past the bound the tree is skipped: `next` already points after it.
      if (frames.size() > kMaxNesting) continue;
      std::vector<TSNode> inner = syntax::children(tokens[*nested]);
      if (!inline_module.empty()) {
        directory += inline_module;
        directory += '/';
      }
      frames.push_back(Frame{std::move(inner), 0, std::nullopt, directory.size()});  // `frame` is not used after this
    }
  }
}

namespace {

// The paths of the use trees in tokens[begin, end), comma-separated, each
// after `prefix`; false when groups nest deeper than kMaxNesting.
bool flatten_use_tokens(const std::vector<TSNode>& tokens, std::size_t begin, std::size_t end,
                        std::string_view source, const std::string& prefix, std::size_t depth, MacroUseItem& item) {
  // Tokens are read with a virtual "," at `end` that flushes the last path. Once a group, a glob
  // or an `as` has closed a path, `done` skips everything up to the next comma. For example,
  // `a::{b, c as d}, e` gives a::b, then a::c (with c in `renamed`), then e. "::" tokens are
  // dropped, so a leading one leaves no mark here.
  if (depth > kMaxNesting) return false;
  std::string path = prefix;
  bool done = false;
  auto extend = [&](std::string_view segment) {
    if (!path.empty()) path += "::";
    path += segment;
  };
  for (std::size_t i = begin; i <= end; ++i) {
    const std::string_view text = i < end ? syntax::node_text(tokens[i], source) : std::string_view(",");
    if (text == ",") {
      // Pushes only when something was added beyond the prefix, so a trailing comma as in {a, b,}
      // adds nothing.
      if (!done && path.size() > prefix.size()) item.paths.push_back(path);
      path = prefix;
      done = false;
    } else if (done || text == "::") {
      continue;
    } else if (kind_of(tokens[i]) == Kind::TokenTree) {
      // Parentheses or brackets end the reading, and the paths found so far are kept.
      if (!text.starts_with('{')) return true;
      const std::vector<TSNode> inner = syntax::children(tokens[i]);
      // The first and last inner tokens are the braces, so only the tokens between them are read,
      // under the path so far as their prefix.
      if (inner.size() >= 2 && !flatten_use_tokens(inner, 1, inner.size() - 1, source, path, depth + 1, item)) {
        return false;
      }
      done = true;
    } else if (text == "*") {
      extend("*");
      item.paths.push_back(path);
      done = true;
    } else if (text == "as") {
      // The name before `as` is the one being renamed; the alias after it is skipped with the rest
      // of the path.
      if (i > begin) item.renamed.push_back(unraw(syntax::node_text(tokens[i - 1], source)));
      item.paths.push_back(path);
      done = true;
    } else {
      extend(unraw(text));
    }
  }
  return true;
}

}  // namespace

// Calls `found` for each `use ... ;` among the tokens of the invocation, in source order,
// descending into brace trees up to kMaxNesting deep. A `pub`, with its `(...)` restriction right
// after it, makes the next use item visible; a `#` keeps that state, and any other token clears
// it.
void macro_use_items(TSNode macro, std::string_view source, const std::function<void(const MacroUseItem&)>& found) {
  // One frame per token tree being read, so that items come in source order.
  struct Frame {
    std::vector<TSNode> tokens;
    std::size_t next = 0;
    std::optional<std::size_t> visibility;  // where a `pub` before the next item stands
  };
  std::vector<Frame> frames;
  for (const TSNode child : syntax::children(macro)) {
    if (kind_of(child) == Kind::TokenTree) frames.push_back(Frame{syntax::children(child), 0, std::nullopt});
  }
  if (frames.size() != 1) return;
  while (!frames.empty()) {
    Frame& frame = frames.back();
    const std::size_t i = frame.next;
    if (i >= frame.tokens.size()) {
      frames.pop_back();
      continue;
    }
    frame.next = i + 1;
    const std::string_view text = syntax::node_text(frame.tokens[i], source);
    if (text == "pub") {
      frame.visibility = i;
      continue;
    }
    if (kind_of(frame.tokens[i]) == Kind::TokenTree) {
      if (frame.visibility && *frame.visibility + 1 == i && text.starts_with('(')) continue;  // pub(crate)
      frame.visibility.reset();
      // cfg_if! arms, inline modules, nested invocations.
      if (text.starts_with('{') && frames.size() <= kMaxNesting) {
        frames.push_back(Frame{syntax::children(frame.tokens[i]), 0, std::nullopt});  // `frame` is not used after this
      }
      continue;
    }
    if (text != "use") {
      if (text != "#") frame.visibility.reset();
      continue;
    }
    std::size_t end = i + 1;
    while (end < frame.tokens.size() && syntax::node_text(frame.tokens[end], source) != ";") ++end;
    // A use with no `;` in its tree ends the reading of that tree.
    if (end == frame.tokens.size()) {
      frame.next = end;
      continue;
    }
    MacroUseItem item;
    item.visible = frame.visibility.has_value();
    // A visible item's statement begins at its `pub` token, and any other begins at `use`.
    item.first = frame.tokens[frame.visibility.value_or(i)];
    item.last = frame.tokens[end];
    // Absolute when "::" follows `use` directly, which flatten_use_tokens would otherwise drop.
    item.absolute = i + 1 < end && syntax::node_text(frame.tokens[i + 1], source) == "::";
    frame.visibility.reset();
    frame.next = end + 1;
    // An item is reported only when its groups stay within the bound and it names at least one
    // path.
    if (flatten_use_tokens(frame.tokens, i + 1, end, source, std::string(), 0, item) && !item.paths.empty()) found(item);
  }
}

// The last name of the invocation's macro path without "r#": foo::bar! gives bar. An invocation
// without a macro field gives an empty view.
std::string_view macro_name(TSNode invocation, std::string_view source) {
  TSNode name = ts_node_child_by_field_name(invocation, "macro", 5);
  if (ts_node_is_null(name)) return {};
  if (kind_of(name) == Kind::ScopedIdentifier) name = ts_node_child_by_field_name(name, "name", 4);
  return ts_node_is_null(name) ? std::string_view() : unraw(syntax::node_text(name, source));
}

// Matches the bare name exactly against ten macros, so a qualified call must be reduced by
// macro_name first.
bool keeps_tokens_unresolved(std::string_view macro_name) {
  static constexpr std::array<std::string_view, 10> kUnresolved = {
      "quote", "quote_spanned", "parse_quote", "stringify", "concat", "include_str", "include_bytes", "env",
      "option_env", "compile_error"};
  return std::find(kUnresolved.begin(), kUnresolved.end(), macro_name) != kUnresolved.end();
}

// Only a line or block comment that carries an `outer` child qualifies; the grammar gives that
// child to outer doc comments.
bool is_outer_doc_comment(TSNode node) {
  const Kind kind = kind_of(node);
  if (kind != Kind::LineComment && kind != Kind::BlockComment) return false;
  return !ts_node_is_null(child(node, fields().outer));
}

}  // namespace quillbarrow::scanner::rust::source_tree
