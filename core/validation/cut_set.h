#pragma once
// Which dependencies to cut to dissolve a tangle: a greedy cover of its
// enumerated loops, preferring the edge that lies in the most loops still
// unbroken, then the one with the fewest imports behind it (the cheapest to
// remove), then the smallest from and to texts in byte order.

#include <cstdint>
#include <string>
#include <vector>

#include "core/validation/circles.h"
#include "core/workspace.h"

namespace quillbarrow::core::validation::cut_set {

struct CutSuggestion {
  std::string from;
  std::string to;
  // The imports behind the edge, from the first loop step that named it.
  circles::LocationList locations;
  std::uint64_t loops_broken = 0;     // unbroken loops holding the edge when it was chosen
  std::uint64_t reference_count = 0;  // locations.size()

  friend bool operator==(const CutSuggestion&, const CutSuggestion&) = default;
};

// The cuts in the order chosen; after the last one every loop of
// `circle.cycles` that has a step holds a cut edge.
std::vector<CutSuggestion> suggest_cuts(const circles::CircularDependency& circle);

}  // namespace quillbarrow::core::validation::cut_set
