#pragma once
// Which workspace module owns an imported package, class or namespace. Many
// modules may declare one package (a split package, a namespace spread over
// projects), so each name keeps every module declaring it, and the importing
// module decides among them: itself first, then the modules its build file
// depends on, directly or not, then (for test code) the modules its
// test-scope dependencies reach, each group in list order; a declaration in
// test code only where no main code declares.
//
// A Java or Kotlin import is owned only by what the importer's compilation
// sees: the importer itself, the modules its build dependencies reach (for
// test code also its test-scope ones), main code of those (test code adds
// its own test sources and the test fixtures of the modules it reaches). An
// importer whose build read no dependencies at all (no build file,
// dependencies only from plugins) sees every module. Where every dependency
// of the importer's build was read, a name only modules out of sight
// declare is a library's (a jar of the workspace's own code by its
// coordinates, say). Where its build computes dependencies the scan cannot
// evaluate (a loop over the root project's subprojects), that name goes to
// one of its declarers that none of the importer's read dependencies
// reaches (main code never to one only its test scope reaches, nor to test
// code). The owners are the declarers of, in this order:
//   1. a top-level declaration the import names: the longest prefix "p.C"
//      where a file of package p declares a top-level C;
//   2. the package the import names whole (a wildcard);
//   3. a class a build rule generates: R, BuildConfig or Manifest of a
//      module's Android namespace (namespace first, whatever package a file
//      declares), else of a package a module without a known namespace
//      declares; or a class of a package a module's .proto or SQL sources
//      generate.
// A name no workspace file declares is otherwise a library's: it has no
// owner, whatever package it lies in.
//
// A C# using names a namespace, owned by the declarers of, in this order:
//   1. the namespace itself;
//   2. a namespace below it;
//   3. the longest declared namespace it lies in.
// Only declared names count, never a module's own name. Steps 2 and 3 only
// guess, so a module found that way counts only when the importer's build
// can see it; a step whose modules are all out of sight is passed over.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace quillbarrow::scanner::jvm {

// For each module (by its place in the list), the modules its build file
// depends on (or, as a test graph, depends on for its test code alone).
using ModuleGraph = std::vector<std::vector<std::size_t>>;

// The graph of modules named `names` whose dependencies are `dependencies`
// (each by name; names that are no module's are passed over).
ModuleGraph module_graph(const std::vector<std::string>& names, const std::vector<std::vector<std::string>>& dependencies);

class ImportingModule;

class PackageOwners {
 public:
  PackageOwners() = default;
  // The modules in list order, their build files' dependencies and their
  // test-scope dependencies. `builds_read[i]` tells whether the build of
  // module i read any dependency (of the workspace or not); a module past
  // its end counts as read when it has a dependency in either graph.
  // `builds_computed[i]` tells whether it also computes dependencies the
  // scan could not evaluate; a module past its end computes none.
  explicit PackageOwners(std::vector<std::string> modules, ModuleGraph depends_on = {},
                         ModuleGraph test_depends_on = {}, std::vector<bool> builds_read = {},
                         std::vector<bool> builds_computed = {});

  // How an import is read: a Java or Kotlin import, whose last segment may
  // be a class, or a C# using, which always names a namespace.
  enum class Form { Import, Namespace };

  // Records that `module` declares package `package` (in test code when
  // `test`, in test fixtures, which other modules' test code may see, when
  // also `fixtures`). A module unknown by name is added at the end of the
  // list.
  void declare(std::string_view package, std::string_view module, bool test = false);
  void declare(std::string_view package, std::size_t module, bool test = false, bool fixtures = false);
  // Records that a file of `module` in package `package` declares the
  // top-level `name`.
  void declare_name(std::string_view package, std::string_view name, std::size_t module, bool test = false,
                    bool fixtures = false);
  // Records the Android namespace of `module`, the package of its generated
  // R, BuildConfig and Manifest.
  void declare_namespace(std::string_view package, std::size_t module);
  // Records a package whose classes `module`'s build generates (from
  // .proto or SQL sources).
  void declare_generated(std::string_view package, std::size_t module, bool test = false);

  // The top-level names of `package` that `importer` sees declared in
  // another module and in none it prefers to it, each with that module, in
  // byte order of the names: what a file of that package may use without an
  // import. Empty where no module the importer sees shares the package.
  std::vector<std::pair<std::string, std::string_view>> names_from_elsewhere(std::string_view package,
                                                                             const ImportingModule& importer) const;

  // The owner of `dotted` imported by `importer`, or, without one, by list
  // order alone; none when no declared name is the import or holds it.
  std::optional<std::string_view> owner_of(std::string_view dotted, Form form = Form::Import,
                                           const ImportingModule* importer = nullptr) const;

  // Whether a module declares the package `top` or one below it.
  bool declares_below(std::string_view top) const { return packages_.contains(top) || below_.contains(top); }

  std::size_t module_count() const { return modules_.size(); }
  const ModuleGraph& depends_on() const { return depends_on_; }
  const ModuleGraph& test_depends_on() const { return test_depends_on_; }
  // Whether the build of `module` read any dependency.
  bool build_read(std::size_t module) const;
  // Whether the build of `module` computes dependencies the scan could not
  // evaluate.
  bool build_computed(std::size_t module) const {
    return module < builds_computed_.size() && builds_computed_[module];
  }
  bool empty() const { return packages_.empty() && names_.empty(); }

 private:
  struct Declarer {
    std::uint32_t module = 0;
    bool test = false;
    bool fixtures = false;
  };
  using Declarers = std::vector<Declarer>;
  using Table = std::map<std::string, Declarers, std::less<>>;

  static bool add(Declarers& declarers, Declarer declarer);
  const Declarers* find(const Table& table, std::string_view key) const;
  // The first of `declarers` in the importer's order; with `visible_only`,
  // among those its build can see.
  std::optional<std::string_view> best(const Declarers& declarers, const ImportingModule* importer,
                                       bool visible_only = false) const;
  // The first of `declarers` that the importer's compilation sees, in its
  // order; `without_namespace` keeps only modules whose namespace is unknown.
  const Declarer* first_seen(const Declarers& declarers, const ImportingModule* importer,
                             bool without_namespace = false) const;
  std::optional<std::string_view> seen_owner(const Declarers* declarers, const ImportingModule* importer,
                                             bool without_namespace = false) const;
  std::optional<std::string_view> import_owner(std::string_view dotted, const ImportingModule* importer) const;
  // The owner of a declared name: the first declarer in sight, else, where
  // the importer's build computes dependencies, one no read dependency of
  // the importer reaches.
  std::optional<std::string_view> declared_owner(const Declarers& declarers, const ImportingModule* importer) const;

  std::vector<std::string> modules_;
  ModuleGraph depends_on_;
  ModuleGraph test_depends_on_;
  std::vector<bool> builds_read_;
  std::vector<bool> builds_computed_;
  Table packages_;  // package -> the modules declaring it
  Table below_;     // package -> the modules declaring a package below it
  Table names_;     // "p.C" -> the modules whose package p declares C
  Table namespaces_;  // Android namespace -> its modules
  Table generated_;   // package -> the modules generating classes in it
  std::vector<bool> has_namespace_;
  // The most segments a declared package has: no longer prefix of an
  // import is looked up, so an import of many segments costs no more than
  // that many lookups.
  std::size_t most_segments_ = 0;
};

// One module's preference among the declarers of a name, for its main code
// or, when `test`, its test code. Its reach (the modules it depends on,
// transitively; for test code then those its test-scope dependencies reach
// through their main dependencies) is worked out on first need; a value is
// used by one thread.
class ImportingModule {
 public:
  ImportingModule(const PackageOwners& owners, std::size_t module, bool test = false)
      : owners_(owners), module_(module), test_(test) {}

  // 0 for the module itself, 1 for a module its main dependencies reach, 2
  // for one only its test-scope dependencies reach (test code only), 3 for
  // others.
  int tier(std::size_t other) const;
  // Whether its build can see `other`: a tier below 3, or any module when
  // its build read no dependencies.
  bool sees(std::size_t other) const;
  // Whether its compilation sees code of `other` in test code (`test`),
  // in test fixtures (`fixtures`) or in main code: main code sees no test
  // code; test code sees its own and the fixtures of what it sees.
  bool sees_code(std::size_t other, bool test, bool fixtures) const;
  std::size_t module() const { return module_; }
  bool test() const { return test_; }
  // Whether it or any dependency its build file names, of main or test
  // scope, reaches `other`.
  bool reached_by_any_scope(std::size_t other) const;

 private:
  const PackageOwners& owners_;
  std::size_t module_;
  bool test_ = false;
  mutable std::optional<std::vector<std::uint8_t>> tiers_;
  mutable std::unique_ptr<ImportingModule> test_reach_;  // its test code's reach, for main code
};

}  // namespace quillbarrow::scanner::jvm
