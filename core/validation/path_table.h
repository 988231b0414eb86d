#pragma once
// Node paths held once each under a number: every path met, and every
// prefix of it by whole segments, is a node of one tree whose root stands
// for the empty list of segments. A path's parent (all segments but the
// last) always has a smaller number than the path, so one pass over the
// numbers in ascending order meets parents first. Segments are cut as
// text::split cuts them: at each "::" found scanning forward.
//
// Looking a path up hashes each of its segments once; the texts are kept in
// large blocks, a new path's prefixes sharing the one copy of its text.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/validation/circles_search.h"

namespace quillbarrow::core::validation::circles {

class PathTable {
 public:
  using Id = search::Id;
  static constexpr Id kRoot = 0;

  PathTable();
  PathTable(const PathTable&) = delete;
  PathTable& operator=(const PathTable&) = delete;
  PathTable(PathTable&&) = default;
  PathTable& operator=(PathTable&&) = default;

  // The path `head` "::" `tail`, or `tail` alone below the root.
  Id join(Id head, std::string_view tail);

  std::size_t size() const { return texts_.size(); }
  std::string_view text(Id id) const { return texts_[id]; }
  std::span<const std::string_view> texts() const { return texts_; }
  Id parent(Id id) const { return parents_[id]; }
  // Segments; 0 for the root.
  std::uint32_t depth(Id id) const { return depths_[id]; }

 private:
  struct Key {
    Id parent;
    std::string_view segment;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept;
  };

  // The path of `rest`'s segments below `from`, whose text is `head`
  // `glue` `rest`; new paths take their texts from one stored copy of it.
  Id walk(Id from, std::string_view rest, std::string_view head, std::string_view glue);
  std::string_view store(std::string_view head, std::string_view glue, std::string_view tail);

  std::vector<std::string_view> texts_;
  std::vector<Id> parents_;
  std::vector<std::uint32_t> depths_;
  std::unordered_map<Key, Id, KeyHash> children_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  std::size_t left_ = 0;
  std::string scratch_;
};

}  // namespace quillbarrow::core::validation::circles
