#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/validation/circles.h"
#include "testkit/model_builder.h"

namespace quillbarrow::core::validation::circles {
namespace {

using testkit::at;
using testkit::ModelBuilder;

DependencyReference edge_ref(std::string_view target) {
  DependencyReference reference = testkit::ref_to(target);
  reference.test_only = true;
  return reference;
}

struct Import {
  std::string from;
  std::string to;
};

Workspace model(Language language, const std::vector<Import>& imports) {
  ModelBuilder builder(language);
  std::uint64_t line = 1;
  for (const Import& i : imports) {
    builder.block(i.to).imports(i.from, i.to, at("src/" + i.from, line++, "import " + i.to));
  }
  return builder.build();
}

// The answer is check-circles' on the workspace with the one import added:
// the same nodes, levels and test-code rule.
TEST(WouldCreateCycle, Table) {
  struct Case {
    const char* name;
    Language language;
    std::vector<Import> imports;
    std::string from, to;
    bool creates_cycle;
    std::vector<std::string> closing_path;
  };
  const Case cases[] = {
      // check-circles leaves out a block's import of itself.
      {"a node and itself", Language::Rust, {{"pkg::a", "pkg::b"}}, "pkg::a", "pkg::a", false, {}},
      {"a node and itself, spelt with _ for -", Language::Rust, {{"web-app::ui", "other"}}, "web-app::ui",
       "web_app::ui", false, {}},
      {"two modules", Language::Rust, {{"pkg::b::x", "pkg::a::y"}}, "pkg::a::y", "pkg::b::x", true,
       {"pkg::b", "pkg::a"}},
      {"no way back", Language::Rust, {{"pkg::b::x", "pkg::a::y"}}, "pkg::c", "pkg::b", false, {}},
      // Formatter → Logger, with Logger → Handler and Handler → Formatter
      // made by other files of those folders.
      {"a loop of folders through other files", Language::Php,
       {{"m::L::logger", "m::H::iface"}, {"m::H::stream", "m::F::line"}}, "m::F", "m::L::logger", true,
       {"m::L", "m::H", "m::F"}},
      {"a new file closing a folder loop", Language::Dart,
       {{"m::a::x", "m::b::y"}, {"m::b::z", "m::c::w"}}, "m::c::new", "m::a::x", true, {"m::a", "m::b", "m::c"}},
      {"between packages, from the package", Language::Rust, {{"a::x", "b::y"}}, "b", "a", true, {"a", "b"}},
      {"between packages, from a new module", Language::Rust, {{"a::x", "b::y"}}, "b::later", "a::x", true,
       {"a", "b"}},
      // A package's own root (a local import without a module path) is no
      // node: importing it closes nothing.
      {"an import of the package's root", Language::Python, {{"pkg::throttling", "pkg"}}, "pkg::request",
       "pkg::throttling", false, {}},
      // In Go a folder and the folder inside it are unrelated packages.
      {"Go parent and child", Language::Go, {{"m::p::c::g", "m::p::d"}}, "m::p", "m::p::c", false, {}},
      {"unknown package", Language::Rust, {{"a::x", "b::y"}}, "nowhere", "a", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CycleVerdict verdict = would_create_cycle(model(c.language, c.imports), c.from, c.to);
    EXPECT_FALSE(verdict.exists);
    EXPECT_EQ(verdict.creates_cycle, c.creates_cycle);
    EXPECT_EQ(verdict.closing_path, c.closing_path);
  }
}

// An import that is there is answered by the circles the workspace has: in
// a circle exactly when check-circles reports it in one.
TEST(WouldCreateCycle, ExistingImports) {
  const Workspace go =
      model(Language::Go, {{"m::ent::card", "m::ent::user"}, {"m::ent::user::u", "m::ent::predicate"}});
  const CycleVerdict child = would_create_cycle(go, "m::ent::card", "m::ent::user");
  EXPECT_TRUE(child.exists);
  EXPECT_FALSE(child.creates_cycle);
  ASSERT_TRUE(child.existing_at);
  EXPECT_EQ(child.existing_at->file, "src/m::ent::card");
  EXPECT_EQ(child.existing_at->line, 1u);
  EXPECT_FALSE(would_create_cycle(go, "m::ent::user::u", "m::ent").exists);

  // A folder's import made by a file inside it.
  const Workspace rust = model(Language::Rust, {{"m::a::x", "m::b"}, {"m::b::y", "m::a"}});
  const CycleVerdict loop = would_create_cycle(rust, "m::a", "m::b");
  EXPECT_TRUE(loop.exists);
  EXPECT_TRUE(loop.creates_cycle);
  EXPECT_EQ(loop.closing_path, (std::vector<std::string>{"m::b", "m::a"}));
}

// Go builds an external test package on its own: its imports close no loop,
// whether there already or new; a file of the package itself does.
TEST(WouldCreateCycle, GoExternalTests) {
  const Workspace ws = ModelBuilder(Language::Go)
                           .imports("m::q::f", "m::p")
                           .uses("m::p::p_test", edge_ref("m::p"))
                           .uses("m::p::old_test", edge_ref("m::q"))
                           .block("m::p::f", BuildingBlockKind::File)
                           .build();
  EXPECT_FALSE(would_create_cycle(ws, "m::p::p_test", "m::q").creates_cycle);
  const CycleVerdict existing = would_create_cycle(ws, "m::p::old_test", "m::q");
  EXPECT_TRUE(existing.exists);
  EXPECT_FALSE(existing.creates_cycle);
  EXPECT_TRUE(would_create_cycle(ws, "m::p::f", "m::q").creates_cycle);
}

// Between packages the build's own dependency rules count: a dependency
// the manifest declares where the build refuses cycles, even one no import
// of the model shows (a build dependency, a re-exported item).
TEST(WouldCreateCycle, DependenciesTheManifestsDeclare) {
  const auto declared = [](std::string name, DeclarationKind kind = DeclarationKind::Normal, bool test_only = false) {
    return DependencyReference::declared(std::move(name), SourceLocation{"a/Cargo.toml", 7, {}}, kind, test_only);
  };
  const Workspace rust = ModelBuilder()
                             .uses("a", declared("b", DeclarationKind::Build))
                             .uses("a", declared("d", DeclarationKind::Test, true))
                             .uses("a", declared("serde"))
                             .uses("e", DependencyReference::external("a", "a"))  // no declaration read
                             .block("a::lib")
                             .block("b::lib")
                             .block("d::lib")
                             .block("e::lib")
                             .build();
  const CycleVerdict build = would_create_cycle(rust, "b", "a");
  EXPECT_TRUE(build.creates_cycle);
  EXPECT_EQ(build.closing_path, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(would_create_cycle(rust, "d", "a").creates_cycle);       // a dev-dependency
  EXPECT_FALSE(would_create_cycle(rust, "b::lib", "a").creates_cycle);  // a module's question
  EXPECT_FALSE(would_create_cycle(rust, "a", "e").creates_cycle);

  // The scanner names the package the declaration resolves to, whatever
  // the manifest wrote; a test-scope declaration the build refuses cycles
  // through (Maven's) is no test-only one.
  const Workspace maven = ModelBuilder(Language::Java)
                              .uses("app", declared("mail/common", DeclarationKind::Test))
                              .path("app", "app")
                              .block("mail/common::Main")
                              .path("mail/common", "mail/common")
                              .build();
  EXPECT_TRUE(would_create_cycle(maven, "mail/common", "app").creates_cycle);

  // npm, Go and Python builds allow such cycles: their readers declare none.
  const Workspace go = ModelBuilder(Language::Go)
                           .uses("a", DependencyReference::external("b", "b"))
                           .block("a::x")
                           .block("b::y")
                           .build();
  EXPECT_FALSE(would_create_cycle(go, "b", "a").creates_cycle);
}

// Each circle's loop and the ends and imports of its dependencies: an
// import that joins a loop already there shows in its evidence.
std::vector<std::string> shape(const std::vector<CircularDependency>& circles) {
  std::vector<std::string> out;
  for (const CircularDependency& circle : circles) {
    out.push_back(display(circle));
    for (const DeepCycleEdge& edge : circle.deep_edges) {
      out.push_back(edge.source + " > " + edge.target);
      for (const SourceLocation& location : edge.locations) {
        out.push_back(location.file + ":" + std::to_string(location.line));
      }
    }
  }
  return out;
}

// On random workspaces the verdict on a new import agrees with what
// check-circles says once the import is written: the circles change (or
// show the import among their evidence) exactly when it closes a loop.
TEST(WouldCreateCycle, AgreesWithTheSearchOnTheChangedWorkspace) {
  const std::vector<std::string> packages = {"p", "q", "web-app"};
  const std::vector<std::string> modules = {"a", "b", "a::b", "a::c", "b::a", "c::d::e"};
  std::mt19937 random(7);
  auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  int cycles = 0;
  int asked = 0;
  for (int round = 0; round < 400; ++round) {
    std::vector<Import> imports;
    const int count = 1 + static_cast<int>(random() % 10);
    for (int i = 0; i < count; ++i) {
      imports.push_back({pick(packages) + "::" + pick(modules), pick(packages) + "::" + pick(modules)});
    }
    const Workspace before = model(Language::Rust, imports);
    const std::vector<CircularDependency> circles_before = find_circular_deps(before).circles;
    for (int query = 0; query < 3; ++query) {
      const Import added{pick(packages) + "::" + pick(modules), pick(packages) + "::" + pick(modules)};
      const CycleVerdict verdict = would_create_cycle(before, added.from, added.to);
      if (verdict.exists || added.from == added.to) continue;
      if (!before.package_names().contains(added.from.substr(0, added.from.find("::")))) continue;
      std::vector<Import> with = imports;
      with.push_back(added);
      const bool changed = shape(find_circular_deps(model(Language::Rust, with)).circles) != shape(circles_before);
      ASSERT_EQ(verdict.creates_cycle, changed) << "round " << round << ": " << added.from << " -> " << added.to;
      ++asked;
      cycles += verdict.creates_cycle;
    }
  }
  EXPECT_GT(asked, 500);
  EXPECT_GT(cycles, 100);
}

}  // namespace
}  // namespace quillbarrow::core::validation::circles
