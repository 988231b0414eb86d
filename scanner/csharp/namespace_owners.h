#pragma once
// Which project owns a namespace a `using` names, as the compiler of the
// importing project sees the workspace: only the namespaces of its own
// sources and of the projects its compile references reach, directly or
// not, exist for it. A namespace no project in sight declares comes from a
// library, however many other projects of the workspace declare it.
//
//   NamespaceOwners owners(names, jvm::module_graph(names, references));
//   owners.declare("Shop.Core.Models", 1);
//   owners.owner_of("Shop.Core.Models", 0);  // Shop.Core when 0 references 1

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/jvm/package_owners.h"

namespace quillbarrow::scanner::csharp {

class NamespaceOwners {
 public:
  NamespaceOwners() = default;
  // The projects in list order and the projects each references.
  NamespaceOwners(std::vector<std::string> projects, const jvm::ModuleGraph& references);

  // Records that `project` compiles a declaration of namespace `dotted`.
  // With `owns` false the namespace (and each holding it) only exists for
  // the projects that see it; nothing is owned through it.
  void declare(std::string_view dotted, std::size_t project, bool owns = true);

  // Whether `importer` compiles `other` or references it, directly or not.
  bool sees(std::size_t importer, std::size_t other) const;
  // Whether the namespace `dotted` exists for `importer`: a project in its
  // sight declares it or a namespace below it.
  bool exists(std::string_view dotted, std::size_t importer) const;

  // The project owning `dotted` for `importer`, among those in its sight:
  // one declaring the namespace, else one declaring a namespace below it,
  // else one declaring the longest namespace holding it; the importer first,
  // then list order. None when no project in sight does.
  std::optional<std::string_view> owner_of(std::string_view dotted, std::size_t importer) const;

  const std::string& name(std::size_t project) const { return projects_[project]; }
  std::size_t project_count() const { return projects_.size(); }

 private:
  using Declarers = std::vector<std::uint32_t>;
  using Table = std::map<std::string, Declarers, std::less<>>;

  static void add(Table& table, std::string_view key, std::uint32_t project);
  std::optional<std::uint32_t> best(const Table& table, std::string_view key, std::size_t importer) const;

  std::vector<std::string> projects_;
  // Per project, a bit per project it sees (itself included).
  std::vector<std::vector<std::uint64_t>> sight_;
  Table declared_;  // namespace -> the projects declaring it (owning)
  Table below_;     // namespace -> the projects declaring one below it (owning)
  Table holding_;   // namespace -> the projects declaring it or one below it
  std::size_t most_segments_ = 0;  // of a declared (owning) namespace
};

}  // namespace quillbarrow::scanner::csharp
