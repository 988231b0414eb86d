#pragma once
// The architecture a workspace is meant to have: layers, allow-rules between
// layers or workspace paths, and the diagram layout carried along with them.
// Their text forms are in core/rules_codec.h.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillbarrow::core {

// One workspace path given as its segments, outermost first.
using SegmentList = std::vector<std::string>;

struct Layer {
  std::string name;
  std::optional<std::string> description;
  std::vector<SegmentList> workspace_paths;

  friend bool operator==(const Layer&, const Layer&) = default;
};

// One side of a rule; a layer takes precedence over a path.
struct DependencySelector {
  std::optional<std::string> layer;
  std::optional<SegmentList> workspace_path;

  friend bool operator==(const DependencySelector&, const DependencySelector&) = default;
};

struct DependencyRule {
  DependencySelector from;
  DependencySelector to;
  std::optional<std::string> description;

  friend bool operator==(const DependencyRule&, const DependencyRule&) = default;
};

struct NodeLayout {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::optional<std::int32_t> width;
  std::optional<std::int32_t> height;

  friend bool operator==(const NodeLayout&, const NodeLayout&) = default;
};

struct EditorLayout {
  // Node name to position; held and written in key byte order.
  std::map<std::string, NodeLayout> nodes;

  friend bool operator==(const EditorLayout&, const EditorLayout&) = default;
};

// The architecture description of one scope, handed to validation and analysis.
struct RuleConfig {
  std::vector<Layer> layers;
  std::vector<DependencyRule> rules;
  std::optional<EditorLayout> layout;

  friend bool operator==(const RuleConfig&, const RuleConfig&) = default;
};

}  // namespace quillbarrow::core
