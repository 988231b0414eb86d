#include "scanner/php/class_names.h"

#include <array>
#include <unordered_map>
#include <unordered_set>

#include "support/text.h"

namespace quillbarrow::scanner::php::class_names {
namespace {

namespace text = support::text;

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

  static TSSymbol symbol(std::string_view kind) { return syntax::named_symbol(syntax::Grammar::Php, kind); }
};

const Symbols& symbols() {
  static const Symbols made;
  return made;
}

bool is_written_name(TSNode node) {
  if (ts_node_is_null(node)) return false;
  const TSSymbol kind = ts_node_symbol(node);
  const Symbols& s = symbols();
  return kind == s.name || kind == s.qualified_name || kind == s.relative_name;
}

TSNode first_named_child(TSNode node) {
  return ts_node_named_child_count(node) == 0 ? TSNode{} : ts_node_named_child(node, 0);
}

// The line a node starts on, without the white space around it.
class Reader {
 public:
  Reader(const syntax::Tree& tree, std::string_view source) : tree_(tree), source_(source) {}

  FileNames read() {
    syntax::walk_preorder(tree_, tree_.root(), [&](TSNode node) { return visit(node); });
    return std::move(out_);
  }

 private:
  bool visit(TSNode node) {
    const Symbols& s = symbols();
    const TSSymbol kind = ts_node_symbol(node);
    if (kind == s.namespace_definition) {
      const TSNode name = ts_node_child_by_field_name(node, "name", 4);
      namespace_ = ts_node_is_null(name) ? std::string() : std::string(tree_.text(name));
      imports_.clear();
      return true;
    }
    if (kind == s.namespace_use_declaration) {
      read_use_declaration(node);
      return false;
    }
    if (kind == s.named_type || kind == s.object_creation_expression || kind == s.class_constant_access_expression) {
      written(first_named_child(node));
      return kind != s.named_type;
    }
    if (kind == s.base_clause || kind == s.class_interface_clause || kind == s.use_declaration) {
      for (uint32_t i = 0, n = ts_node_named_child_count(node); i < n; ++i) written(ts_node_named_child(node, i));
      return false;
    }
    if (kind == s.scoped_call_expression || kind == s.scoped_property_access_expression) {
      written(ts_node_child_by_field_name(node, "scope", 5));
      return true;
    }
    if (kind == s.binary_expression) {
      const TSNode op = ts_node_child_by_field_name(node, "operator", 8);
      if (!ts_node_is_null(op) && lower_ascii(tree_.text(op)) == "instanceof") {
        written(ts_node_child_by_field_name(node, "right", 5));
      }
      return true;
    }
    for (const TSSymbol declaration : s.declarations) {
      if (kind != declaration) continue;
      const TSNode name = ts_node_child_by_field_name(node, "name", 4);
      if (!ts_node_is_null(name)) {
        const std::string_view declared = tree_.text(name);
        if (text::is_valid_utf8(declared)) {
          out_.declared.push_back(namespace_.empty() ? std::string(declared) : namespace_ + "\\" + std::string(declared));
        }
      }
      return true;
    }
    return true;
  }

  static Imported kind_of(TSNode node, std::string_view source, Imported otherwise) {
    const TSNode type = ts_node_child_by_field_name(node, "type", 4);
    if (ts_node_is_null(type)) return otherwise;
    const std::string word = lower_ascii(syntax::node_text(type, source));
    return word == "function" ? Imported::Function : word == "const" ? Imported::Constant : otherwise;
  }

  void read_use_declaration(TSNode declaration) {
    const Symbols& s = symbols();
    std::string_view statement = tree_.text(declaration);
    if (!text::is_valid_utf8(statement)) statement = {};
    const std::uint64_t line = syntax::node_line(declaration);
    const Imported declared_kind = kind_of(declaration, source_, Imported::Class);
    std::string prefix;
    TSNode clauses = declaration;
    for (uint32_t i = 0, n = ts_node_named_child_count(declaration); i < n; ++i) {
      const TSNode child = ts_node_named_child(declaration, i);
      if (ts_node_symbol(child) == s.namespace_name) prefix = std::string(tree_.text(child));
      if (ts_node_symbol(child) == s.namespace_use_group) clauses = child;
    }
    if (!text::is_valid_utf8(prefix)) return;
    while (prefix.starts_with('\\')) prefix.erase(0, 1);
    for (uint32_t i = 0, n = ts_node_named_child_count(clauses); i < n; ++i) {
      const TSNode clause = ts_node_named_child(clauses, i);
      if (ts_node_symbol(clause) != s.namespace_use_clause) continue;
      const TSNode written = first_named_child(clause);
      if (!is_written_name(written)) continue;
      std::string_view name = tree_.text(written);
      if (!text::is_valid_utf8(name)) continue;
      while (name.starts_with('\\')) name.remove_prefix(1);
      if (name.empty()) continue;
      std::string full = prefix.empty() ? std::string(name) : prefix + "\\" + std::string(name);
      const Imported kind = kind_of(clause, source_, declared_kind);
      if (kind == Imported::Class) {
        const TSNode alias = ts_node_child_by_field_name(clause, "alias", 5);
        std::string_view as = ts_node_is_null(alias) ? std::string_view(full) : tree_.text(alias);
        if (ts_node_is_null(alias)) {
          if (const std::size_t slash = as.rfind('\\'); slash != std::string_view::npos) as.remove_prefix(slash + 1);
        }
        imports_[lower_ascii(as)] = full;
        imported_.insert(lower_ascii(full));
      }
      out_.uses.push_back(UseClause{std::move(full), kind, line, statement});
    }
  }

  void written(TSNode node) {
    if (!is_written_name(node)) return;
    const std::string_view name = tree_.text(node);
    if (name.empty() || !text::is_valid_utf8(name)) return;
    std::string resolved = resolve_written_name(name, namespace_, imports_);
    if (resolved.empty()) return;
    std::string key = lower_ascii(resolved);
    if (imported_.contains(key) || !seen_.insert(std::move(key)).second) return;
    std::string_view statement = syntax::line_text(node, source_);
    if (!text::is_valid_utf8(statement)) statement = {};
    out_.code.push_back(CodeName{std::move(resolved), syntax::node_line(node), statement});
  }

  const syntax::Tree& tree_;
  std::string_view source_;
  std::string namespace_;
  // Lower-cased alias to the class it imports, in the current namespace.
  std::unordered_map<std::string, std::string> imports_;
  // Lower-cased classes a `use` line of the file imports, and those met in
  // code already.
  std::unordered_set<std::string> imported_;
  std::unordered_set<std::string> seen_;
  FileNames out_;
};

}  // namespace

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
  return reserved.contains(lower_ascii(name));
}

FileNames read_file_names(const syntax::Tree& tree, std::string_view source) { return Reader(tree, source).read(); }

}  // namespace quillbarrow::scanner::php::class_names
