/*
 * Builds a Workspace for tests from paths spelt with "::", such as "app::net". Nodes are owned
 * through unique_ptrs, in roots_ or in their parent's children. index_ maps a key, made of an
 * optional group scope plus the "::" prefix, to its node, so repeated paths reuse the same node.
 * group() chooses the Workspace block that later calls attach under, until top_level() clears the
 * choice. build() copies the node tree into plain BuildingBlocks.
 */
#include "testkit/model_builder.h"

#include "support/text.h"

namespace quillbarrow::testkit {

namespace text = support::text;
using core::BuildingBlock;
using core::BuildingBlockKind;

struct ModelBuilder::Node {
  BuildingBlock block;  // children live in `children` until build()
  std::vector<std::unique_ptr<Node>> children;

  // The copy is recursive and leaves the nodes untouched, so build() is const and can be called
  // more than once.
  BuildingBlock to_block() const {
    BuildingBlock out = block;
    out.children.reserve(children.size());
    for (const auto& child : children) out.children.push_back(child->to_block());
    return out;
  }
};

core::SourceLocation at(std::string file, std::uint64_t line, std::string statement) {
  return core::SourceLocation{std::move(file), line, std::move(statement)};
}

core::DependencyReference ref(std::string package, std::optional<std::string> module_path,
                              std::string item, std::optional<core::SourceLocation> location) {
  core::DependencyReference reference(std::move(package), std::move(module_path), std::move(item));
  reference.location = std::move(location);
  return reference;
}

// The split is at the first "::": "serde::de" gives package "serde" and module path "de",
// "a::b::c" gives "a" and "b::c", and "serde" alone gives no module path.
core::DependencyReference ref_to(std::string_view target, std::string item,
                                 std::optional<core::SourceLocation> location) {
  const std::size_t separator = target.find("::");
  if (separator == std::string_view::npos) {
    return ref(std::string(target), std::nullopt, std::move(item), std::move(location));
  }
  return ref(std::string(target.substr(0, separator)), std::string(target.substr(separator + 2)),
             std::move(item), std::move(location));
}

ModelBuilder::ModelBuilder(core::Language language) : language_(language) {}
ModelBuilder::~ModelBuilder() = default;
ModelBuilder::ModelBuilder(ModelBuilder&&) noexcept = default;
ModelBuilder& ModelBuilder::operator=(ModelBuilder&&) noexcept = default;

// Calling this again with the same name reselects the existing group instead of adding another
// root.
ModelBuilder& ModelBuilder::group(std::string_view name) {
  std::string key(1, '\x1f');
  key += name;
  auto it = index_.find(key);
  if (it != index_.end()) {
    group_ = it->second;
    return *this;
  }
  auto node = std::make_unique<Node>();
  node->block = BuildingBlock::with_path(std::string(name), std::string(name),
                                         BuildingBlockKind::Workspace, language_);
  group_ = node.get();
  index_.emplace(key, group_);
  roots_.push_back(std::move(node));
  return *this;
}

ModelBuilder& ModelBuilder::top_level() {
  group_ = nullptr;
  return *this;
}

ModelBuilder::Node& ModelBuilder::find_or_make(std::string_view node_path, BuildingBlockKind kind) {
  std::string scope;
  // The scope is the group name followed by '\x1f', so the same path under two groups yields two
  // separate nodes; at top level the scope is empty.
  if (group_) {
    scope = group_->block.name;
    scope += '\x1f';
  }
  const std::vector<std::string_view> segments = text::split(node_path, "::");
  std::vector<std::unique_ptr<Node>>* siblings = group_ ? &group_->children : &roots_;
  Node* node = nullptr;
  std::string prefix;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) prefix += "::";
    prefix += segments[i];
    auto it = index_.find(scope + prefix);
    // A node that already exists keeps its kind and path, so the kind passed in applies only when
    // a node is created.
    if (it != index_.end()) {
      node = it->second;
    } else {
      // The last segment gets the requested kind, the first of several gets Package, and middle
      // ones get Module; for example, uses("app::net", ...) makes "app" a Package with path "app"
      // and "net" a Module with path "app/net".
      const BuildingBlockKind made_kind = i + 1 == segments.size() ? kind
                                          : i == 0                 ? BuildingBlockKind::Package
                                                                   : BuildingBlockKind::Module;
      auto made = std::make_unique<Node>();
      made->block = BuildingBlock::with_path(
          std::string(segments[i]), text::replace_all(prefix, "::", "/"),
          i == 0 && made_kind == BuildingBlockKind::Module ? BuildingBlockKind::Package : made_kind,
          language_);
      node = made.get();
      index_.emplace(scope + prefix, node);
      siblings->push_back(std::move(made));
    }
    // Descending here is what places the next segment under this node, both when it is found and
    // when it is created.
    siblings = &node->children;
  }
  return *node;
}

ModelBuilder& ModelBuilder::block(std::string_view node_path, BuildingBlockKind kind) {
  find_or_make(node_path, kind);
  return *this;
}

ModelBuilder& ModelBuilder::path(std::string_view node_path, std::string file_path) {
  // The given file path replaces the one derived from the segments; a missing node is created as a
  // Module, subject to the Package rule for a single segment.
  find_or_make(node_path, BuildingBlockKind::Module).block.path = std::move(file_path);
  return *this;
}

ModelBuilder& ModelBuilder::uses(std::string_view from, core::DependencyReference reference) {
  find_or_make(from, BuildingBlockKind::Module).block.dependencies.push_back(std::move(reference));
  return *this;
}

ModelBuilder& ModelBuilder::imports(std::string_view from, std::string_view target,
                                    std::optional<core::SourceLocation> location) {
  // The reference names the whole target, with "*" as its item.
  return uses(from, ref_to(target, "*", std::move(location)));
}

core::Workspace ModelBuilder::build() const {
  core::Workspace workspace;
  workspace.roots.reserve(roots_.size());
  for (const auto& root : roots_) workspace.roots.push_back(root->to_block());
  return workspace;
}

}  // namespace quillbarrow::testkit
