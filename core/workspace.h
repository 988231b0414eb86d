#pragma once
// The one model of a scanned workspace: a tree of building blocks carrying the
// import dependencies found in their sources. Plain values, deep-copied.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/language.h"
#include "core/statement_text.h"

namespace quillbarrow::core {

enum class BuildingBlockKind : std::uint8_t { Workspace, Package, Module, Directory, Class, File };

enum class DependencyKind : std::uint8_t { Local, CrossPackage, External };

struct SourceLocation {
  std::string file;
  std::uint64_t line = 0;  // 1-based
  // Shared by the references of one statement; cut when long.
  StatementText statement;

  friend bool operator==(const SourceLocation&, const SourceLocation&) = default;
};

// Package names and their normalised forms ("-" read as "_").
using PackageNameSet = std::unordered_set<std::string>;

// "-" replaced by "_"; nothing else changes.
std::string normalize_package_name(std::string_view name);

// What a build manifest declares a dependency for: the code it builds, the
// build itself alone (a Cargo build script), or the tests alone (dev- and
// test-scope dependencies, test configurations).
enum class DeclarationKind : std::uint8_t { Normal, Build, Test };

// Where a build manifest declares a dependency on a package: the manifest
// and the line of the declaration (the statement left empty), as a code
// reference's location is, and its kind.
struct Declaration {
  SourceLocation place;
  DeclarationKind kind = DeclarationKind::Normal;

  friend bool operator==(const Declaration&, const Declaration&) = default;
};

// A declaration where there is one, kept apart so that the references of
// code, which have none, cost a pointer for it. Copied with its holder.
class DeclarationBox {
 public:
  DeclarationBox() = default;
  explicit DeclarationBox(Declaration declaration) : held_(std::make_unique<Declaration>(std::move(declaration))) {}
  DeclarationBox(const DeclarationBox& other)
      : held_(other.held_ ? std::make_unique<Declaration>(*other.held_) : nullptr) {}
  DeclarationBox(DeclarationBox&&) noexcept = default;
  DeclarationBox& operator=(const DeclarationBox& other) {
    if (this != &other) held_ = other.held_ ? std::make_unique<Declaration>(*other.held_) : nullptr;
    return *this;
  }
  DeclarationBox& operator=(DeclarationBox&&) noexcept = default;
  ~DeclarationBox() = default;

  explicit operator bool() const { return held_ != nullptr; }
  const Declaration* get() const { return held_.get(); }
  Declaration* get() { return held_.get(); }
  const Declaration& operator*() const { return *held_; }
  const Declaration* operator->() const { return held_.get(); }
  Declaration* operator->() { return held_.get(); }

 private:
  std::unique_ptr<Declaration> held_;
};

struct DependencyReference {
  std::string package;
  std::optional<std::string> module_path;
  std::string item;
  std::optional<SourceLocation> location;
  // Made by test code that the language's build compiles as a unit of its
  // own (a Rust `#[cfg(test)]` item, a Gradle test source set, a Go external
  // test package, a Dart package's tests), or naming a package the
  // importer depends on for its tests only. Such a reference stays in the
  // model and in rule checks; only circle searches leave it out where the
  // build does (core/validation/circles.h). Not written to the scan
  // document and not compared.
  bool test_only = false;
  // Set on a package's dependency that its build manifest declares, where
  // the scanner read the manifest's place of it; the package named is then
  // the workspace package the build resolves the declaration to where it
  // names one. The package-level cycle rule and the preflights' evidence
  // come from these. Not written to the scan document and not compared.
  DeclarationBox declaration;

  DependencyReference() = default;
  // The package and the module path are what the references of one
  // statement share (one `use a::b::{c, d, …}` can name thousands of items),
  // so they are cut as statement texts are: what is kept and written grows
  // with the source, not with the number of names in it.
  DependencyReference(std::string package, std::optional<std::string> module_path, std::string item)
      : package(std::move(package)), module_path(std::move(module_path)), item(std::move(item)) {
    cut_long_text(this->package);
    if (this->module_path) cut_long_text(*this->module_path);
  }

  // A package-level dependency, as taken from a manifest.
  static DependencyReference external(std::string package, std::string item) {
    return DependencyReference(std::move(package), std::nullopt, std::move(item));
  }
  // A package-level dependency its manifest declares at `place`; `test_only`
  // where the build leaves it out of its cycles (a dev-dependency that no
  // other section names, a test configuration of Gradle).
  static DependencyReference declared(std::string package, SourceLocation place, DeclarationKind kind,
                                      bool test_only = false) {
    std::string item = package;
    DependencyReference reference = external(std::move(package), std::move(item));
    reference.declaration = DeclarationBox(Declaration{std::move(place), kind});
    reference.test_only = test_only;
    return reference;
  }
  static DependencyReference with_location(DependencyReference reference, SourceLocation location) {
    reference.location = std::move(location);
    return reference;
  }

  // What the reference is relative to the package holding the referring block.
  DependencyKind classify(std::string_view current_package, const PackageNameSet& package_names) const;

  // Equal when package, module path and item are; the location is not compared.
  friend bool operator==(const DependencyReference& a, const DependencyReference& b) {
    return a.package == b.package && a.module_path == b.module_path && a.item == b.item;
  }
};

struct BuildingBlock {
  std::string name;
  std::string path;
  std::optional<std::uint64_t> loc;
  BuildingBlockKind kind = BuildingBlockKind::Module;
  Language language = Language::Rust;
  std::vector<DependencyReference> dependencies;
  std::vector<BuildingBlock> children;
  // The source file the block was scanned from, relative to the scanned
  // root and "/"-separated, where its path does not name that file (a class
  // whose path follows its namespace, a module whose path is its
  // package's); empty otherwise. What a file given by its path resolves to;
  // not part of the scan document and not compared.
  std::string source_file;

  BuildingBlock() = default;
  BuildingBlock(std::string name, BuildingBlockKind kind, Language language)
      : name(std::move(name)), kind(kind), language(language) {}

  static BuildingBlock with_path(std::string name, std::string path, BuildingBlockKind kind,
                                 Language language) {
    BuildingBlock block(std::move(name), kind, language);
    block.path = std::move(path);
    return block;
  }

  // Structural equality over every field but the source file (references
  // compare without location).
  friend bool operator==(const BuildingBlock& a, const BuildingBlock& b) {
    return a.name == b.name && a.path == b.path && a.loc == b.loc && a.kind == b.kind && a.language == b.language &&
           a.dependencies == b.dependencies && a.children == b.children;
  }
};

struct Workspace {
  std::vector<BuildingBlock> roots;

  // The package blocks: every non-Workspace block reached from the roots
  // through Workspace-kind blocks only, in walk order.
  std::vector<const BuildingBlock*> packages() const;
  static void collect_packages(const BuildingBlock& block, std::vector<const BuildingBlock*>& out);
  PackageNameSet package_names() const;
  // The roots, when there are at least two and all are Workspace-kind.
  std::optional<std::span<const BuildingBlock>> groups() const;

  // The scan document (core/workspace_json.h): compact, and indented by two
  // spaces; neither ends with a line break.
  std::string to_json() const;
  std::string to_json_pretty() const;
};

}  // namespace quillbarrow::core
