#pragma once
// The names a PHP file binds, each made fully qualified by PHP's own rules:
// the names its `use` declarations import, the class names its code writes
// (new, extends, implements, trait uses, static calls and constants,
// instanceof, catch, types, X::class, attributes), the functions it calls,
// and the classes, functions and constants it declares.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "scanner/syntax.h"

namespace quillbarrow::scanner::php::class_names {

// What a `use` clause imports.
enum class Imported : std::uint8_t { Class, Function, Constant };

// One clause of a `use` declaration, a grouped one's with the group's prefix
// (`use P\{A, B\C}` imports P\A and P\B\C).
struct UseClause {
  std::string name;  // fully qualified, without a leading "\"
  Imported kind = Imported::Class;
  std::uint64_t line = 0;       // of the declaration's keyword
  std::string_view statement;   // the whole declaration; empty when not UTF-8
};

// A class name written in code, fully qualified, at its first use in the
// file. A class that a `use` line of the file imports is not one: that line
// is its reference.
struct CodeName {
  std::string name;
  std::uint64_t line = 0;
  std::string_view statement;  // the line it stands on, trimmed
  // For an unqualified call in a namespace: PHP calls the namespace's
  // function `name` when there is one, else the global function of the same
  // last segment.
  bool falls_back = false;
};

struct FileNames {
  std::vector<UseClause> uses;     // in source order
  std::vector<CodeName> code;      // in order of first use
  // Functions called by name, fully qualified, in order of first call; a
  // function a `use function` line imports is not one.
  std::vector<CodeName> calls;
  std::vector<std::string> declared;  // classes, interfaces, traits, enums
  std::vector<std::string> functions;  // declared functions, fully qualified
  std::vector<std::string> constants;  // constants declared by `const` outside classes
};

// Every name of `names`, one a line with all it carries: what two readings
// of one file are compared by.
std::string listing(const FileNames& names);

// Reads the names of a parsed file (its text `source`). The walk stops when
// the file's time runs out (syntax::Tree::overran tells).
FileNames read_file_names(const syntax::Tree& tree, std::string_view source);

// Gathers a file's names as its reader meets them, in the order of the
// syntax tree's pre-order walk, and resolves them as PHP does: what every
// reader of PHP text shares.
class NameCollector {
 public:
  explicit NameCollector(std::string_view source) : source_(source) {}

  // A namespace declaration: its name (empty for the global one) holds
  // from here on, and the imports read so far no longer do.
  void enter_namespace(std::string_view name);
  // One clause of a `use` declaration: its name as written, after the
  // group's prefix when it stands in a group (`prefix` empty otherwise),
  // `alias` empty when none.
  void use_clause(std::string_view prefix, std::string_view name, Imported kind, std::string_view alias,
                  std::uint64_t line, std::string_view statement);
  // A class name written in code, starting at byte `at` of the source.
  void written(std::string_view name, std::size_t at, std::uint64_t line);
  // A function called by the name written, an unqualified one when
  // `unqualified`.
  void called(std::string_view name, bool unqualified, std::size_t at, std::uint64_t line);
  // Declarations in the current namespace.
  void declare_class(std::string_view name) { declare(name, out_.declared); }
  void declare_function(std::string_view name) { declare(name, out_.functions); }
  void declare_constant(std::string_view name) { declare(name, out_.constants); }

  // How many class names written in code were kept so far.
  std::size_t code_count() const { return out_.code.size(); }

  FileNames take() { return std::move(out_); }

 private:
  void declare(std::string_view name, std::vector<std::string>& into);
  std::string_view line_at(std::size_t at);

  std::string_view source_;
  std::string namespace_;
  // Lower-cased alias to the class it imports, in the current namespace.
  std::unordered_map<std::string, std::string> imports_;
  // Lower-cased classes a `use` line of the file imports, and those met in
  // code already.
  std::unordered_set<std::string> imported_;
  std::unordered_set<std::string> seen_;
  // Lower-cased aliases of the functions the current namespace imports; the
  // lower-cased functions any `use function` line of the file imports, and
  // those called already.
  std::unordered_set<std::string> function_imports_;
  std::unordered_set<std::string> imported_functions_;
  std::unordered_set<std::string> seen_calls_;
  // The last line and declaration looked at: names come in the order of the
  // text, and a long line or declaration is checked once, not once per name.
  std::size_t line_begin_ = 1;
  std::size_t line_end_ = 0;
  std::string_view line_;
  std::string_view statement_;
  bool statement_valid_ = false;
  FileNames out_;
};

// The class a name written in code means (relative_name and qualified names
// as PHP resolves them), given the file's current namespace and a lookup of
// its class imports by lower-cased alias. Empty for the names PHP gives a
// meaning of its own (self, static, parent, and the scalar types).
template <typename Imports>
std::string resolve_written_name(std::string_view written, std::string_view namespace_name, const Imports& imports);

// Whether an unqualified name is one PHP reserves (self, static, parent and
// the scalar and pseudo types), in any letter case.
bool is_reserved_name(std::string_view name);

// ASCII lower case: PHP compares class names and aliases so.
std::string lower_ascii(std::string_view text);

template <typename Imports>
std::string resolve_written_name(std::string_view written, std::string_view namespace_name, const Imports& imports) {
  auto in_namespace = [&](std::string_view rest) {
    return namespace_name.empty() ? std::string(rest) : std::string(namespace_name) + "\\" + std::string(rest);
  };
  if (written.starts_with('\\')) return std::string(written.substr(1));
  const std::size_t slash = written.find('\\');
  if (slash == std::string_view::npos) {
    if (is_reserved_name(written)) return {};
    if (auto hit = imports.find(lower_ascii(written)); hit != imports.end()) return hit->second;
    return in_namespace(written);
  }
  const std::string first = lower_ascii(written.substr(0, slash));
  if (first == "namespace") return in_namespace(written.substr(slash + 1));
  if (auto hit = imports.find(first); hit != imports.end()) return hit->second + std::string(written.substr(slash));
  return in_namespace(written);
}

}  // namespace quillbarrow::scanner::php::class_names
