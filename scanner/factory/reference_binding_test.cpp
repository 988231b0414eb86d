// Small workspaces where a block holds code of its own besides child blocks
// (a Python package's __init__.py, a Go package with sub-packages, a Go
// module's root package, a Rust mod file): every reference lands on the code
// it binds, so the circle search finds the loops the language has and no
// others.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/block_context.h"
#include "core/validation/circles.h"
#include "scanner/factory/scanner_factory.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::factory {
namespace {

using core::Language;
namespace circles = core::validation::circles;

// One file of a test workspace: its path relative to the temporary directory and its whole text.
struct BoundFile {
  const char* path;
  const char* content;
};

// A named workspace, the language to scan it with, and the expected circles; they are compared as
// a whole list, so an extra or a missing loop fails the case.
struct BindingCase {
  const char* name;
  Language language;
  std::vector<BoundFile> files;
  std::vector<std::string> circles;  // display texts, in report order
};

// Minimal manifests that make the temporary directory a workspace root of Python, Go or Rust; the
// Go cases import packages under the module path given here.
constexpr const char* kPyProject = "[project]\nname = \"app\"\nversion = \"1\"\n";
constexpr const char* kGoMod = "module example.com/app\n\ngo 1.21\n";
constexpr const char* kCargo = "[package]\nname = \"app\"\nversion = \"0.1.0\"\nedition = \"2021\"\n";

// Writes the files into a fresh temporary directory and scans it with the given language through a
// factory holding the default table.
core::Workspace scan(const std::vector<BoundFile>& files, Language language) {
  testkit::TempDir dir;
  for (const BoundFile& file : files) dir.write(file.path, file.content);
  ScanResult scanned = ScannerFactory().scan_workspace_with_language(dir.path(), language, ScanConfig{});
  // A failed scan fails the test but still returns an empty workspace, so the callers carry on and
  // compare against it.
  EXPECT_TRUE(scanned) << scanned.error().message;
  core::Workspace workspace;
  if (scanned) workspace.roots = std::move(*scanned);
  return workspace;
}

// The circles found in the workspace, as display texts in the order the search reports them.
std::vector<std::string> displays(const core::Workspace& workspace) {
  std::vector<std::string> out;
  for (const circles::CircularDependency& circle : circles::find_circular_deps(workspace).circles) {
    out.push_back(circles::display(circle));
  }
  return out;
}

TEST(ReferenceBinding, LoopsThroughCodeOfABlockWithChildren) {
  // Cases with an empty expected list check that a reference binds to the intended block and so
  // closes no loop. For example, the Go import example.com/app/app must reach folder app/, not the
  // root package that main.go declares.
  const BindingCase cases[] = {
      {"python: a package's __init__.py and a module it imports",
       Language::Python,
       {{"pyproject.toml", kPyProject},
        {"app/__init__.py", ""},
        {"app/sub/__init__.py", "from app.sub.b import X\n"},
        {"app/sub/b.py", "from app.sub import Y\nX = 1\n"}},
       {"app::sub::__init__ → app::sub::b → app::sub::__init__"}},
      {"python: the top-level package imported by name",
       Language::Python,
       {{"pyproject.toml", kPyProject},
        {"app/__init__.py", "from app.utils import helper\nVERSION = '1'\n"},
        {"app/utils.py", "import app\n\ndef helper():\n    return app.VERSION\n"}},
       {"app::__init__ → app::utils → app::__init__"}},
      {"python: a package's child importing a sibling package is no loop through __init__",
       Language::Python,
       {{"pyproject.toml", kPyProject},
        {"app/__init__.py", ""},
        {"app/a/__init__.py", ""},
        {"app/a/x.py", "from app.b import y\n"},
        {"app/b/__init__.py", ""},
        {"app/b/y.py", "from app.a import x\n"}},
       {"app::a → app::b → app::a"}},
      {"go: a package and its sub-package",
       Language::Go,
       {{"go.mod", kGoMod},
        {"ent/ent.go", "package ent\n\nimport \"example.com/app/ent/schema\"\n\nvar X = schema.Y\n"},
        {"ent/schema/schema.go", "package schema\n\nimport \"example.com/app/ent\"\n\nvar Y = 1\nvar _ = ent.X\n"}},
       {"app::ent → app::ent::schema → app::ent"}},
      {"go: the root package beside a folder named like the module",
       Language::Go,
       {{"go.mod", kGoMod},
        {"main.go", "package main\n\nimport \"example.com/app/b\"\n\nfunc main() { b.F() }\n"},
        {"b/b.go", "package b\n\nimport \"example.com/app/app\"\n\nfunc F() { app.G() }\n"},
        {"app/app.go", "package app\n\nfunc G() {}\n"}},
       {}},
      {"go: a loop through the root package",
       Language::Go,
       {{"go.mod", kGoMod},
        {"root.go", "package app\n\nimport \"example.com/app/b\"\n\nvar X = b.F\n"},
        {"b/b.go", "package b\n\nimport \"example.com/app\"\n\nfunc F() { _ = app.X }\n"}},
       {"app → app::b → app"}},
      {"rust: use super::b names the module b",
       Language::Rust,
       {{"Cargo.toml", kCargo},
        {"src/lib.rs", "mod html;\n"},
        {"src/html/mod.rs", "mod helpers;\nmod renderer;\npub struct Page;\n"},
        {"src/html/helpers.rs", "pub fn help() {}\n"},
        {"src/html/renderer.rs", "use super::helpers;\nuse super::Page;\n"}},
       {}},
      {"rust: a real loop through the module named by use super::b",
       Language::Rust,
       {{"Cargo.toml", kCargo},
        {"src/lib.rs", "mod html;\n"},
        {"src/html/mod.rs", "mod helpers;\nmod renderer;\n"},
        {"src/html/helpers.rs", "use super::renderer::Renderer;\npub fn help() {}\n"},
        {"src/html/renderer.rs", "use super::helpers;\npub struct Renderer;\n"}},
       {"app::html::helpers → app::html::renderer → app::html::helpers"}},
      {"rust: a pub(crate) re-export in a module leads to the defining module",
       Language::Rust,
       {{"Cargo.toml", kCargo},
        {"src/lib.rs", "mod html;\n"},
        {"src/html/mod.rs", "mod tree;\nmod hide;\npub(crate) use tree::{Element, Node};\npub fn render() {}\n"},
        {"src/html/tree.rs", "pub struct Element;\npub struct Node;\n"},
        {"src/html/hide.rs", "use crate::html::{Element, Node};\n"}},
       {}},
  };
  // The case name is streamed into the failure message, so a mismatch says which workspace failed.
  for (const BindingCase& c : cases) {
    EXPECT_EQ(displays(scan(c.files, c.language)), c.circles) << c.name;
  }
}

// The root package of a Go module is its own code, not the whole module: a
// path into it goes on from the root's files alone.
TEST(ReferenceBinding, WouldCreateCycleThroughTheRootPackageFollowsItsOwnCode) {
  // The Go workspace with a loop through the root package, plus an unrelated package c, used to
  // ask what a new edge between two blocks would close.
  const core::Workspace workspace =
      scan({{"go.mod", kGoMod},
            {"root.go", "package app\n\nimport \"example.com/app/b\"\n\nvar X = b.F\n"},
            {"b/b.go", "package b\n\nimport \"example.com/app\"\n\nfunc F() { _ = app.X }\n"},
            {"c/c.go", "package c\n\nvar C = 1\n"}},
           Language::Go);
  // No cycle between c and b: the only path out of b enters the root package, and from the root's
  // own files it leads back only to b, never to c.
  EXPECT_FALSE(circles::would_create_cycle(workspace, "app::c", "app::b").creates_cycle);
  // Between b and the root package a cycle exists, and closing_path lists the path that would
  // close it, from app to app::b.
  const circles::CycleVerdict through_root = circles::would_create_cycle(workspace, "app::b", "app");
  EXPECT_TRUE(through_root.creates_cycle);
  EXPECT_EQ(through_root.closing_path, (std::vector<std::string>{"app", "app::b"}));
}

// The importer of a Python package is among the incoming edges of its
// __init__.py.
TEST(ReferenceBinding, ContextOfAnInitFileShowsItsImporters) {
  // A package whose __init__.py defines VERSION, imported by a sibling module through the package
  // name.
  const core::Workspace workspace =
      scan({{"pyproject.toml", kPyProject},
            {"app/__init__.py", "VERSION = '1'\n"},
            {"app/utils.py", "from app import VERSION\n"}},
           Language::Python);
  const core::block_context::BlockContext context =
      core::block_context::block_context(workspace, core::RuleConfig{}, "app::__init__");
  // Exactly one incoming edge: `from app import VERSION` binds to the __init__ block.
  ASSERT_EQ(context.incoming.size(), 1u);
  EXPECT_EQ(context.incoming.front().counterpart, "app::utils");
}

}  // namespace
}  // namespace quillbarrow::scanner::factory
