#pragma once
// The types a C# file's code names, bound as the compiler binds them: a
// simple name through the enclosing types, then the enclosing namespaces
// from the innermost out (each with the aliases and `using` directives
// written in it), then the file's and the project's global usings, then
// `using static`; a qualified name by its first segment so, then segment by
// segment through namespaces. Only the types that the files of the projects
// a compilation sees declare count; a name bound to none comes from a
// library.
//
//   TypeTable types(owners);
//   types.declare("Co.Core.Base", 7, core_project);
//   std::optional<BoundType> bound = bind_type(use, BindingContext{usings, global_usings, owners, types, importer});

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/statement_text.h"
#include "scanner/csharp/namespace_owners.h"

namespace quillbarrow::scanner::csharp {

// One `using` directive of a file.
struct Using {
  // The name it imports (an alias directive's aliased name, without type
  // arguments), spaces and line feeds removed.
  std::string name;
  // The innermost namespace the directive stands in, dotted ("A.B" inside
  // `namespace A { namespace B { … } }`, or after `namespace A.B;`); empty
  // at the top of the file. The compiler looks the name up in it and in
  // each namespace holding it before taking the name as written.
  std::string scope;
  // Written with an alias qualifier (global::A.B): never looked up in the
  // enclosing namespaces.
  bool qualified = false;
  // The alias an alias directive (`using X = A.B;`) gives; empty for others.
  std::string alias;
  bool is_static = false;
  bool is_global = false;
  // 1-based line of the directive and its text.
  std::uint64_t line = 0;
  core::StatementText statement;
};

// The namespace or type a `using` of `importer` names, as the compiler
// reads it: inside a namespace, its name is looked up in the enclosing
// namespaces from the innermost outward, and `Enclosing.N` is taken when
// the namespace `Enclosing.First` (First the first segment of N) exists for
// the importer; else N as written.
std::string resolve_using(const Using& directive, const NamespaceOwners& owners, std::size_t importer);

// A type name written in the code of a file (not in a `using` directive or
// a namespace declaration).
struct TypeUse {
  // Dotted, without type arguments: "Base", "Keyframes.KeyframeData".
  std::string name;
  // The alias qualifier ("global" for global::A.B, or an alias); empty
  // when there is none.
  std::string alias;
  // The innermost namespace it stands in, dotted; empty outside any.
  std::string scope;
  // The innermost type declaration it stands in, by its whole dotted name;
  // empty outside any.
  std::string enclosing;
  // The name of an attribute: NameAttribute binds too.
  bool attribute = false;
  std::uint64_t line = 0;
  core::StatementText statement;  // the line it stands on, trimmed

  friend bool operator==(const TypeUse&, const TypeUse&) = default;
};

// A type a project's files declare.
struct BoundType {
  std::string_view name;          // whole and dotted, nested types too
  std::size_t namespace_length;   // of its namespace, the leading part of `name`
  std::uint32_t project;
};

// The types the files of each project declare, top-level and nested.
class TypeTable {
 public:
  explicit TypeTable(const NamespaceOwners& owners) : owners_(owners) {}

  // `project` compiles a declaration of the type `name`, whose namespace
  // is its first `namespace_length` bytes.
  void declare(std::string_view name, std::size_t namespace_length, std::size_t project);

  // The declarer of `name` that `importer` sees: itself first, then in
  // project order.
  std::optional<BoundType> find(std::string_view name, std::size_t importer) const;

  const NamespaceOwners& owners() const { return owners_; }

 private:
  struct Declared {
    std::size_t namespace_length = 0;
    std::vector<std::uint32_t> projects;
  };
  const NamespaceOwners& owners_;
  std::map<std::string, Declared, std::less<>> types_;
};

// A `using` directive as the binding reads it: where it stands and what it
// names (resolve_using), worked out once per file.
struct Imported {
  const Using* directive;
  std::string target;
};

// The directives of `usings` as `importer` reads them.
std::vector<Imported> imported(const std::vector<Using>& usings, const NamespaceOwners& owners, std::size_t importer);

// What a file of `importer` looks names up in.
struct BindingContext {
  const std::vector<Imported>& usings;          // the file's
  const std::vector<Imported>& global_usings;   // the project's `global using` directives
  const TypeTable& types;
  std::size_t importer;
};

// The type `use` binds to; none when it names no type of a project in
// sight.
std::optional<BoundType> bind_type(const TypeUse& use, const BindingContext& context);

}  // namespace quillbarrow::scanner::csharp
