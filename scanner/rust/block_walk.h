#pragma once
// The module paths of a crate's blocks (net, net::wire, net::mod), visited
// with a stack of their own: a module tree is as deep as its `mod`
// declarations nest. And the crate blocks of a scan, on the work pool.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "core/workspace.h"
#include "support/pool.h"

namespace quillbarrow::scanner::rust {

// Calls visit(block, path) for every block of `blocks` and, where it
// returns true, for the blocks below it; a block's path is its name after
// "{prefix}::" (no prefix: the name alone), each level prefixed with its
// parent's path. `Blocks` is a list of core::BuildingBlock, const or not.
template <typename Blocks, typename Visit>
void walk_module_paths(Blocks& blocks, const std::optional<std::string>& prefix, Visit&& visit) {
  using Block = std::remove_reference_t<decltype(*blocks.begin())>;
  std::vector<std::pair<Block*, std::string>> pending;
  auto push_all = [&](auto& list, const std::optional<std::string>& above) {
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      pending.emplace_back(&*it, above ? fmt::format("{}::{}", *above, it->name) : it->name);
    }
  };
  push_all(blocks, prefix);
  while (!pending.empty()) {
    auto [block, path] = std::move(pending.back());
    pending.pop_back();
    if (visit(*block, path)) push_all(block->children, std::optional<std::string>(std::move(path)));
  }
}

// Calls f(crate) for every crate block as tasks on the work pool; each call
// may change only the crate it is given.
template <typename F>
void for_each_crate(std::vector<core::BuildingBlock>& crates, F&& f) {
  std::vector<core::BuildingBlock*> blocks;
  blocks.reserve(crates.size());
  for (core::BuildingBlock& crate : crates) blocks.push_back(&crate);
  support::pool::parallel_map(blocks, [&](core::BuildingBlock* crate) {
    f(*crate);
    return true;
  });
}

}  // namespace quillbarrow::scanner::rust
