#pragma once
// The Rust syntax the scanner reads, over tree-sitter-rust: the parse, the
// node kinds and field slots it tells apart, use trees flattened into plain
// paths, the plain `pub` test and `mod` items with and without body.
// Every walk keeps its own stack, so deeply nested input never deepens the
// C++ call stack.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "scanner/syntax.h"

namespace quillbarrow::scanner::rust::source_tree {

// The node kinds the scanner tells apart; every other named or anonymous
// kind is Other.
enum class Kind : std::uint8_t {
  Other,
  Attribute,
  AttributeItem,
  BlockComment,
  CallExpression,
  Crate,
  DeclarationList,
  ExternCrateDeclaration,
  GenericType,
  Identifier,
  LineComment,
  MacroDefinition,
  MacroInvocation,
  Metavariable,
  ModItem,
  // An item that declares a name in its module: a struct, enum, union,
  // trait, type alias, function, constant or static.
  NamedItem,
  ScopedIdentifier,
  ScopedTypeIdentifier,
  ScopedUseList,
  Self,
  Super,
  TokenTree,
  TypeIdentifier,
  // A generic parameter's declaration (`T`, `T: Bound`, `const N: usize`).
  TypeParameter,
  UseAsClause,
  UseDeclaration,
  UseList,
  UseWildcard,
  VisibilityModifier,
};

Kind kind_of(TSNode node);

// The kind of every symbol of the grammar, by symbol id; for walks that
// look at every node.
const std::vector<Kind>& kind_table();

// The bounded parse every source file gets (syntax::parse_file): none when
// it was abandoned, after its WARN line. `shown` names the file there.
std::optional<syntax::Tree> parse(std::string_view source, std::string_view shown,
                                  std::chrono::milliseconds time_limit = syntax::kParseTimeLimit);

// A tree without error or missing nodes. Only such a tree is read as Rust;
// a file whose tree has one counts as not parsing.
bool is_clean(const syntax::Tree& tree);

// Whether a path of this kind may stand at this field of a parent of this
// kind as an expression (a call's function, an operand, an initialiser, an
// attribute's value, ...); use trees, types, patterns, visibilities,
// attribute paths and macro names are not expression slots. `field` is 0 for
// a child outside any field.
bool is_expression_slot(TSSymbol parent, TSFieldId field);

// The `pub` visibility with no restriction: `pub(crate)`, `pub(super)`,
// `pub(in path)` and private items are not plain.
bool is_plain_pub(TSNode item, std::string_view source);
// Whether the item is written with any visibility (pub, pub(crate),
// pub(super), pub(in path)): a use item so written is a re-export, followed
// by whoever names the item through its module.
bool has_visibility(TSNode item);

// The module a restricted visibility names: "super" for `pub(super)`, the
// path for `pub(in path)`, "crate" for `pub(crate)`, "self" for
// `pub(self)`; empty for a plain `pub` or no visibility.
std::string_view visibility_restriction(TSNode item, std::string_view source);

// The segments of a path (an identifier, self, super, crate, or a
// scoped_identifier), first to last; a leading "::" gives no segment and
// generic arguments are left out. A segment the scanner cannot name (a
// bracketed type, a macro variable) is given as its text.
std::vector<std::string_view> path_segments(TSNode path, std::string_view source);
// The same into `segments` (cleared first), for callers that name many
// paths in a row.
void path_segments(TSNode path, std::string_view source, std::vector<std::string_view>& segments);

// How deeply use-tree groups and inline modules may nest. A file nesting
// deeper is read like a file that does not parse: its paths would grow with
// the nesting, so reading them all costs the square of the file's size.
inline constexpr std::size_t kMaxNesting = 256;

// Appends one path per named leaf of a use tree, depth first in source
// order, each extension made as "{prefix}::{segment}": a rename gives the
// name written before "as", a glob gives nothing, `self` in a group is an
// ordinary name. Every path therefore begins with "::" when `prefix` is
// empty. The text before a group's braces is cut as a statement text is
// (core::cut_long_text), so no path is much longer than its own leaf. False, with the paths found so far, when groups nest deeper than
// kMaxNesting.
bool flatten_use_tree(TSNode tree, std::string_view source, std::vector<std::string>& paths,
                      std::string_view prefix = {});

// The same, handing each path to `leaf` (the text lives until the next call).
// With `globs`, a glob gives its path followed by "::*" as well.
bool flatten_use_tree(TSNode tree, std::string_view source, const std::function<void(std::string_view)>& leaf,
                      std::string_view prefix = {}, bool globs = false);

// The path in front of the first glob of a use tree: a::b::* gives a::b,
// a::{x, b::*} gives a::b; none without a glob or for a glob on its own.
std::optional<std::string> glob_source_path(TSNode tree, std::string_view source);

// The tree of a use declaration (its argument).
TSNode use_tree(TSNode use_declaration);

struct ModItem {
  TSNode item;
  std::string_view name;
  // The inline body; a null node for a declaration (mod m;).
  TSNode body;
  bool has_body() const { return !ts_node_is_null(body); }
};

// A mod_item node read as a module item, with or without body; none
// without a name.
std::optional<ModItem> mod_item(TSNode item, std::string_view source);

// The name a NamedItem declares when it is visible outside its module
// (any `pub`, restricted or not); none for a private item or another node.
std::optional<std::string_view> visible_item_name(TSNode item, std::string_view source);

// A name without the "r#" of a raw identifier: r#type gives type.
std::string_view unraw(std::string_view name);

// The file an attribute item `#[path = "…"]` names, the string's text
// without its quotes; none for any other attribute or node.
std::optional<std::string_view> path_attribute(TSNode attribute_item, std::string_view source);

// A `mod name;` written among the tokens of a macro invocation: its name as
// written (a raw identifier keeps its "r#"), the file a `#[path = "…"]`
// before it names, and the inline modules around it inside the tokens as
// directories, outermost first, each "/"-terminated (an inline module's own
// #[path] standing for its name).
struct MacroModDeclaration {
  std::string_view name;
  std::optional<std::string_view> path;
  std::string_view directory;
};

// Calls declared(…) for each `mod name;` among the tokens of a macro
// invocation, where an item may stand (attributes, `pub` and `pub(…)`
// before it allowed), in every token tree within them at any depth
// (cfg_if! arms, inline modules, nested macro invocations), in source
// order. Nesting deeper than kMaxNesting is not looked into.
void macro_mod_declarations(TSNode macro, std::string_view source,
                            const std::function<void(const MacroModDeclaration&)>& declared);

// A `use` item among the tokens of a macro invocation, where an item may
// stand: its paths as flatten_use_tree gives them (a glob with "::*"), the
// names it renames, and its first (`use`, or a visibility before it) and
// last (`;`) tokens.
struct MacroUseItem {
  std::vector<std::string> paths;
  std::vector<std::string_view> renamed;
  bool visible = false;
  bool absolute = false;  // written with a leading "::"
  TSNode first;
  TSNode last;
};

// Calls found(…) for each `use` item read as macro_mod_declarations reads
// `mod` items.
void macro_use_items(TSNode macro, std::string_view source, const std::function<void(const MacroUseItem&)>& found);

// The name a macro invocation calls, without the path before it
// (`quote` for quote::quote!); empty when it has none.
std::string_view macro_name(TSNode invocation, std::string_view source);

// Whether the tokens of a macro of that name are never resolved as paths
// where it stands: quote!'s and its kin's are their users' code,
// stringify!'s and concat!'s text, include_str!'s and env!'s file and
// variable names, compile_error!'s a message.
bool keeps_tokens_unresolved(std::string_view macro_name);

// An outer doc comment (/// or /** */), which belongs to the item after it.
bool is_outer_doc_comment(TSNode node);

}  // namespace quillbarrow::scanner::rust::source_tree
