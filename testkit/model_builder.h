#pragma once
// Terse test models: blocks are named by node path ("pkg::api::users"), made
// on first mention with their missing ancestors (the first segment a
// package, the rest modules), and given imports by target path.
//
//   core::Workspace ws = ModelBuilder()
//       .imports("pkg::a", "pkg::b")           // local: package pkg, module path b
//       .imports("pkg::b", "pkg::a", at("src/b.rs", 3))
//       .imports("web::ui", "core")            // package only, no module path
//       .build();

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/workspace.h"

namespace quillbarrow::testkit {

core::SourceLocation at(std::string file, std::uint64_t line, std::string statement = "");

// A reference as a scanner records it; item defaults to "*".
core::DependencyReference ref(std::string package, std::optional<std::string> module_path = {},
                              std::string item = "*",
                              std::optional<core::SourceLocation> location = {});

// A reference to a node path: the first segment is the package, the rest
// (when any) the module path.
core::DependencyReference ref_to(std::string_view target, std::string item = "*",
                                 std::optional<core::SourceLocation> location = {});

class ModelBuilder {
 public:
  explicit ModelBuilder(core::Language language = core::Language::Rust);
  ~ModelBuilder();
  ModelBuilder(ModelBuilder&&) noexcept;
  ModelBuilder& operator=(ModelBuilder&&) noexcept;

  // Later blocks go into a Workspace-kind root of this name (made once);
  // top_level() returns to the top.
  ModelBuilder& group(std::string_view name);
  ModelBuilder& top_level();

  // The block at the node path, made when missing. `kind` applies to the
  // last segment when it is made here.
  ModelBuilder& block(std::string_view node_path,
                      core::BuildingBlockKind kind = core::BuildingBlockKind::Module);
  // Sets the block's file path (default: the node path with "/" for "::").
  ModelBuilder& path(std::string_view node_path, std::string file_path);
  ModelBuilder& uses(std::string_view from, core::DependencyReference reference);
  ModelBuilder& imports(std::string_view from, std::string_view target,
                        std::optional<core::SourceLocation> location = {});

  core::Workspace build() const;

 private:
  struct Node;
  Node& find_or_make(std::string_view node_path, core::BuildingBlockKind kind);

  core::Language language_;
  std::vector<std::unique_ptr<Node>> roots_;
  Node* group_ = nullptr;
  std::unordered_map<std::string, Node*> index_;
};

}  // namespace quillbarrow::testkit
