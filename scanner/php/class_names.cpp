/*
 * Collects from a parsed PHP file the names it imports with `use`, the class names its code
 * writes, the functions it calls, and the classes, functions and constants it declares. Reader
 * walks the syntax tree in preorder and picks the nodes that carry such names. It hands their text
 * to NameCollector, which resolves them against the current namespace and its imports, drops
 * repeats and already imported names, and records each with its line and trimmed source line.
 * listing renders the collected records as text, one line per record.
 */
#include "scanner/php/class_names.h"

#include <array>
#include <unordered_map>
#include <unordered_set>

#include <fmt/core.h>

#include "support/text.h"

namespace quillbarrow::scanner::php::class_names {
namespace {

namespace text = support::text;

// Grammar symbol ids for the node kinds the reader tells apart, each looked up once by its kind
// name; `declarations` and `member_lists` group kinds handled alike.
struct Symbols {
  TSSymbol namespace_definition = symbol("namespace_definition");
  TSSymbol namespace_use_declaration = symbol("namespace_use_declaration");
  TSSymbol namespace_use_clause = symbol("namespace_use_clause");
  TSSymbol namespace_use_group = symbol("namespace_use_group");
  TSSymbol namespace_name = symbol("namespace_name");
  TSSymbol name = symbol("name");
  TSSymbol qualified_name = symbol("qualified_name");
  TSSymbol relative_name = symbol("relative_name");
  std::array<TSSymbol, 4> declarations = {symbol("class_declaration"), symbol("interface_declaration"),
                                          symbol("trait_declaration"), symbol("enum_declaration")};
  TSSymbol object_creation_expression = symbol("object_creation_expression");
  TSSymbol base_clause = symbol("base_clause");
  TSSymbol class_interface_clause = symbol("class_interface_clause");
  TSSymbol use_declaration = symbol("use_declaration");
  TSSymbol scoped_call_expression = symbol("scoped_call_expression");
  TSSymbol scoped_property_access_expression = symbol("scoped_property_access_expression");
  TSSymbol class_constant_access_expression = symbol("class_constant_access_expression");
  TSSymbol binary_expression = symbol("binary_expression");
  TSSymbol named_type = symbol("named_type");
  TSSymbol attribute = symbol("attribute");
  TSSymbol comment = symbol("comment");
  TSSymbol function_call_expression = symbol("function_call_expression");
  TSSymbol function_definition = symbol("function_definition");
  TSSymbol const_declaration = symbol("const_declaration");
  TSSymbol const_element = symbol("const_element");
  std::array<TSSymbol, 2> member_lists = {symbol("declaration_list"), symbol("enum_declaration_list")};

  static TSSymbol symbol(std::string_view kind) { return syntax::named_symbol(syntax::Grammar::Php, kind); }
};

// Built on first use and shared by every later call; a function-local static is initialized once
// even with concurrent callers.
const Symbols& symbols() {
  static const Symbols made;
  return made;
}

bool is_written_name(TSNode node) {
  // Only plain, qualified and relative names count; a null node, a variable or an expression in
  // that place is no written name, so `new $class()` records nothing.
  if (ts_node_is_null(node)) return false;
  const TSSymbol kind = ts_node_symbol(node);
  const Symbols& s = symbols();
  return kind == s.name || kind == s.qualified_name || kind == s.relative_name;
}

// The first named child that is no comment: `new /* why */ Foo()` creates
// a Foo.
TSNode first_named_child(TSNode node) {
  for (uint32_t i = 0, n = ts_node_named_child_count(node); i < n; ++i) {
    const TSNode child = ts_node_named_child(node, i);
    if (ts_node_symbol(child) != symbols().comment) return child;
  }
  // A null node when there is no named child or every one is a comment; is_written_name rejects
  // it.
  return TSNode{};
}

// One Reader serves one read(); read_file_names builds a fresh one per file.
class Reader {
 public:
  Reader(const syntax::Tree& tree, std::string_view source) : tree_(tree), source_(source), names_(source) {}

  FileNames read() {
    syntax::walk_preorder(tree_, tree_.root(), [&](TSNode node) { return visit(node); });
    return names_.take();
  }

 private:
  // Returns false where the node's names are all read here, such as use declarations and clauses.
  // Each number passed after a field name is that name's length in bytes.
  bool visit(TSNode node) {
    const Symbols& s = symbols();
    const TSSymbol kind = ts_node_symbol(node);
    if (kind == s.namespace_definition) {
      const TSNode name = ts_node_child_by_field_name(node, "name", 4);
      // An unnamed `namespace { ... }` enters the global namespace as the empty name.
      names_.enter_namespace(ts_node_is_null(name) ? std::string_view() : tree_.text(name));
      return true;
    }
    if (kind == s.namespace_use_declaration) {
      read_use_declaration(node);
      return false;
    }
    if (kind == s.named_type || kind == s.object_creation_expression || kind == s.class_constant_access_expression ||
        kind == s.attribute) {
      written(first_named_child(node));
      // A named type holds only its name, so the walk stops there; the other three go on into what
      // follows the name, such as arguments.
      return kind != s.named_type;
    }
    if (kind == s.function_call_expression) {
      const TSNode function = ts_node_child_by_field_name(node, "function", 8);
      // Only a call through a written name is recorded; `$f()` has none. A plain name node is the
      // unqualified case.
      if (is_written_name(function)) {
        names_.called(tree_.text(function), ts_node_symbol(function) == s.name, ts_node_start_byte(function),
                      syntax::node_line(function));
      }
      return true;
    }
    if (kind == s.function_definition) {
      names_.declare_function(declared_name(ts_node_child_by_field_name(node, "name", 4)));
      return true;
    }
    // In preorder this member list is met before its members, so the `const` declarations among
    // them are marked here and passed over when reached.
    if (kind == s.member_lists[0] || kind == s.member_lists[1]) {
      // A `const` among a class's members declares a class constant.
      for (uint32_t i = 0, n = ts_node_named_child_count(node); i < n; ++i) {
        const TSNode member = ts_node_named_child(node, i);
        if (ts_node_symbol(member) == s.const_declaration) class_constants_.insert(ts_node_start_byte(member));
      }
      return true;
    }
    if (kind == s.const_declaration) {
      if (class_constants_.contains(ts_node_start_byte(node))) return true;
      for (uint32_t i = 0, n = ts_node_named_child_count(node); i < n; ++i) {
        const TSNode element = ts_node_named_child(node, i);
        if (ts_node_symbol(element) != s.const_element) continue;
        names_.declare_constant(declared_name(first_named_child(element)));
      }
      return true;
    }
    // `extends`, `implements` and a trait `use` list only class names, each recorded as written.
    if (kind == s.base_clause || kind == s.class_interface_clause || kind == s.use_declaration) {
      for (uint32_t i = 0, n = ts_node_named_child_count(node); i < n; ++i) written(ts_node_named_child(node, i));
      return false;
    }
    if (kind == s.scoped_call_expression || kind == s.scoped_property_access_expression) {
      // `Foo::bar()` and `Foo::$x` name the class Foo through their scope.
      written(ts_node_child_by_field_name(node, "scope", 5));
      return true;
    }
    if (kind == s.binary_expression) {
      const TSNode op = ts_node_child_by_field_name(node, "operator", 8);
      // Only `instanceof` names a class, on its right; the keyword is compared without case.
      if (!ts_node_is_null(op) && lower_ascii(tree_.text(op)) == "instanceof") {
        written(ts_node_child_by_field_name(node, "right", 5));
      }
      return true;
    }
    for (const TSSymbol declaration : s.declarations) {
      if (kind != declaration) continue;
      names_.declare_class(declared_name(ts_node_child_by_field_name(node, "name", 4)));
      return true;
    }
    return true;
  }

  // Only a plain name declares; a missing or other node gives the empty name, which
  // NameCollector::declare drops.
  std::string_view declared_name(TSNode name) const {
    return ts_node_is_null(name) || ts_node_symbol(name) != symbols().name ? std::string_view() : tree_.text(name);
  }

  static Imported kind_of(TSNode node, std::string_view source, Imported otherwise) {
    const TSNode type = ts_node_child_by_field_name(node, "type", 4);
    if (ts_node_is_null(type)) return otherwise;
    const std::string word = lower_ascii(syntax::node_text(type, source));
    // The word `function` or `const`, in any case, picks the import kind; no word or any other
    // keeps `otherwise`.
    return word == "function" ? Imported::Function : word == "const" ? Imported::Constant : otherwise;
  }

  // For the group form `use A\{B, function f};` the prefix comes from the namespace_name child and
  // the clauses from the group node. Otherwise the clauses are the declaration's own children and
  // the prefix stays empty.
  void read_use_declaration(TSNode declaration) {
    const Symbols& s = symbols();
    const std::uint64_t line = syntax::node_line(declaration);
    Imported declared_kind = kind_of(declaration, source_, Imported::Class);
    std::string_view prefix;
    TSNode clauses = declaration;
    for (uint32_t i = 0, n = ts_node_named_child_count(declaration); i < n; ++i) {
      const TSNode child = ts_node_named_child(declaration, i);
      if (ts_node_symbol(child) == s.namespace_name) prefix = tree_.text(child);
      if (ts_node_symbol(child) == s.namespace_use_group) clauses = child;
    }
    for (uint32_t i = 0, n = ts_node_named_child_count(clauses); i < n; ++i) {
      const TSNode clause = ts_node_named_child(clauses, i);
      if (ts_node_symbol(clause) != s.namespace_use_clause) continue;
      const TSNode written = first_named_child(clause);
      if (!is_written_name(written)) continue;
      const TSNode alias = ts_node_child_by_field_name(clause, "alias", 5);
      // A clause's own word wins, so `use A\{function f, C}` imports f as a function and C as a
      // class.
      const Imported kind = kind_of(clause, source_, declared_kind);
      // `use function a, b;` imports two functions: the grammar gives the
      // word to the first clause alone.
      if (ts_node_eq(clauses, declaration)) declared_kind = kind;
      // Every clause gets the whole declaration's text as its statement, and an empty alias when
      // none is written.
      names_.use_clause(prefix, tree_.text(written), kind, ts_node_is_null(alias) ? "" : tree_.text(alias), line,
                        tree_.text(declaration));
    }
  }

  void written(TSNode node) {
    if (!is_written_name(node)) return;
    names_.written(tree_.text(node), ts_node_start_byte(node), syntax::node_line(node));
  }

  const syntax::Tree& tree_;
  std::string_view source_;
  NameCollector names_;
  // Where the `const` declarations among class members start.
  std::unordered_set<uint32_t> class_constants_;
};

}  // namespace

// Folds A-Z only; every other byte, multi-byte UTF-8 included, passes unchanged, so valid UTF-8
// stays valid. The lowered text serves as the case-free key for names.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_reserved_name(std::string_view name) {
  static const std::unordered_set<std::string> reserved = {
      "self", "static", "parent", "array", "callable", "bool", "float", "int",  "string",
      "iterable", "object", "mixed", "void", "null", "never", "false", "true"};
  // Compared after lower_ascii, so `SELF` and `Int` count as well.
  return reserved.contains(lower_ascii(name));
}

FileNames read_file_names(const syntax::Tree& tree, std::string_view source) { return Reader(tree, source).read(); }

// Sections come in the fixed order uses, code, calls, classes, functions, constants. The kind
// prints as its enum number and falls_back as true or false, e.g. "call App\strlen true @3
// [strlen($s);]".
std::string listing(const FileNames& names) {
  std::string out;
  for (const UseClause& use : names.uses) {
    out += fmt::format("use {} {} @{} [{}]\n", static_cast<int>(use.kind), use.name, use.line, use.statement);
  }
  for (const CodeName& code : names.code) {
    out += fmt::format("code {} @{} [{}]\n", code.name, code.line, code.statement);
  }
  for (const CodeName& call : names.calls) {
    out += fmt::format("call {} {} @{} [{}]\n", call.name, call.falls_back, call.line, call.statement);
  }
  for (const std::string& name : names.declared) out += "class " + name + "\n";
  for (const std::string& name : names.functions) out += "function " + name + "\n";
  for (const std::string& name : names.constants) out += "const " + name + "\n";
  return out;
}

void NameCollector::enter_namespace(std::string_view name) {
  namespace_ = std::string(name);
  // Class and function imports hold within one namespace, so both start empty here; the full
  // imported names and the names already reported stay for the whole file.
  imports_.clear();
  function_imports_.clear();
}

void NameCollector::use_clause(std::string_view prefix, std::string_view name, Imported kind, std::string_view alias,
                               std::uint64_t line, std::string_view statement) {
  while (prefix.starts_with('\\')) prefix.remove_prefix(1);
  while (name.starts_with('\\')) name.remove_prefix(1);
  // Leading "\" is dropped from both parts, so `use \A\B;` and `use A\B;` import the same A\B.
  if (name.empty()) return;
  std::string full = prefix.empty() ? std::string(name) : std::string(prefix) + "\\" + std::string(name);
  if (!text::is_valid_utf8(full)) return;
  std::string_view as = alias;
  // Without an alias the last segment binds: `use A\B\Order;` binds Order.
  if (as.empty()) {
    as = full;
    if (const std::size_t slash = as.rfind('\\'); slash != std::string_view::npos) as.remove_prefix(slash + 1);
  }
  if (kind == Imported::Class) {
    // Keyed by lowercased alias, so `order` or `ORDER` later finds the import; a second clause
    // with the same alias replaces the first. Constants are reported but never bound.
    imports_[lower_ascii(as)] = full;
    imported_.insert(lower_ascii(full));
  } else if (kind == Imported::Function) {
    function_imports_.insert(lower_ascii(as));
    imported_functions_.insert(lower_ascii(full));
  }
  // Clauses of one statement pass the same view, so its UTF-8 check runs once for all of them; a
  // statement failing it is reported as empty.
  if (statement.data() != statement_.data() || statement.size() != statement_.size()) {
    statement_ = statement;
    statement_valid_ = text::is_valid_utf8(statement);
  }
  if (!statement_valid_) statement = {};
  out_.uses.push_back(UseClause{std::move(full), kind, line, statement});
}

void NameCollector::written(std::string_view name, std::size_t at, std::uint64_t line) {
  if (name.empty() || !text::is_valid_utf8(name)) return;
  std::string resolved = resolve_written_name(name, namespace_, imports_);
  if (resolved.empty()) return;
  std::string key = lower_ascii(resolved);
  // A name an import already reports is left out; any other is reported once per file, at its
  // first place, compared without case.
  if (imported_.contains(key) || !seen_.insert(std::move(key)).second) return;
  out_.code.push_back(CodeName{std::move(resolved), line, line_at(at)});
}

// A function called by its name: an unqualified one through the file's
// function imports, else in the current namespace with the global function
// behind it; a qualified one as PHP resolves any qualified name.
void NameCollector::called(std::string_view written, bool unqualified, std::size_t at, std::uint64_t line) {
  if (written.empty() || !text::is_valid_utf8(written)) return;
  std::string name;
  bool falls_back = false;
  if (unqualified) {
    // A call through an imported function alias is left to its use clause.
    if (function_imports_.contains(lower_ascii(written))) return;
    falls_back = !namespace_.empty();
    // In namespace App, `strlen()` is recorded as App\strlen with falls_back set; outside any
    // namespace it is plain strlen.
    name = falls_back ? namespace_ + "\\" + std::string(written) : std::string(written);
  } else {
    name = resolve_written_name(written, namespace_, imports_);
    if (name.empty()) return;
  }
  std::string key = lower_ascii(name);
  // Calls are deduplicated apart from class names, so a function and a class may share a name.
  if (imported_functions_.contains(key) || !seen_calls_.insert(std::move(key)).second) return;
  out_.calls.push_back(CodeName{std::move(name), line, line_at(at), falls_back});
}

void NameCollector::declare(std::string_view name, std::vector<std::string>& into) {
  if (name.empty() || !text::is_valid_utf8(name)) return;
  // In namespace Shop\Api a declared Order becomes Shop\Api\Order; declarations are not
  // deduplicated.
  into.push_back(namespace_.empty() ? std::string(name) : namespace_ + "\\" + std::string(name));
}

// The line `at` stands on, without the white space around it; empty when
// it is not UTF-8.
std::string_view NameCollector::line_at(std::size_t at) {
  // Reuses the last line when `at` lies within it, so several names on one line search the source
  // once.
  if (at >= line_begin_ && at <= line_end_) return line_;
  // Searching from `at - 1` lets an offset on a newline belong to the line it ends; at 0 there is
  // no earlier byte. For "a\n  new Foo();\n" with Foo at 8, begin is 2, end 14, giving "new
  // Foo();".
  std::size_t begin = at == 0 ? std::string_view::npos : source_.rfind('\n', at - 1);
  begin = begin == std::string_view::npos ? 0 : begin + 1;
  std::size_t end = source_.find('\n', at);
  if (end == std::string_view::npos) end = source_.size();
  const std::string_view line = text::trim(source_.substr(begin, end - begin));
  line_begin_ = begin;
  line_end_ = end;
  // The bounds are cached even when the text fails UTF-8, so later offsets on that line get the
  // empty view without another check.
  line_ = text::is_valid_utf8(line) ? line : std::string_view();
  return line_;
}

}  // namespace quillbarrow::scanner::php::class_names
