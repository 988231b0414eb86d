/*
 * Suggests dependency edges to cut from a circle's enumerated loops, one greedy round at a time.
 * Each round tallies every edge over the loops not yet broken. A tally counts how many steps
 * across those loops name the edge and keeps the locations of the first such step. The round takes
 * the best tally by better(), records it as a suggestion and drops every remaining loop that holds
 * that edge. EdgeKey and Tally point into `circle`, so they are only valid while it is; the
 * suggestions copy the texts and locations.
 */
#include "core/validation/cut_set.h"

#include <string_view>
#include <unordered_map>
#include <utility>

#include "support/text.h"

namespace quillbarrow::core::validation::cut_set {

namespace {

using circles::CycleEvidence;

struct EdgeKey {
  std::string_view from;
  std::string_view to;
  friend bool operator==(const EdgeKey&, const EdgeKey&) = default;
};

struct EdgeKeyHash {
  std::size_t operator()(const EdgeKey& key) const {
    const std::size_t h = std::hash<std::string_view>{}(key.from);
    // Combines the two hashes asymmetrically, so an edge and its reverse usually land in different
    // buckets.
    return h ^ (std::hash<std::string_view>{}(key.to) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

struct Tally {
  std::uint64_t count = 0;
  const circles::LocationList* locations = nullptr;  // of the first step naming the edge
};

// Whether `a` is the better cut than `b`.
bool better(const EdgeKey& a, const Tally& ta, const EdgeKey& b, const Tally& tb) {
  if (ta.count != tb.count) return ta.count > tb.count;
  // The locations pointer is never null here, because suggest_cuts sets it on the first increment
  // of every tally it creates.
  if (ta.locations->size() != tb.locations->size()) {
    return ta.locations->size() < tb.locations->size();
  }
  if (const int c = support::text::byte_compare(a.from, b.from); c != 0) return c < 0;
  return support::text::byte_less(a.to, b.to);
}

bool holds_edge(const std::vector<CycleEvidence>& loop, const EdgeKey& edge) {
  for (const CycleEvidence& step : loop) {
    if (step.from == edge.from && step.to == edge.to) return true;
  }
  return false;
}

}  // namespace

std::vector<CutSuggestion> suggest_cuts(const circles::CircularDependency& circle) {
  std::vector<const std::vector<CycleEvidence>*> remaining;
  remaining.reserve(circle.cycles.size());
  for (const auto& loop : circle.cycles) remaining.push_back(&loop);

  std::vector<CutSuggestion> cuts;
  std::unordered_map<EdgeKey, Tally, EdgeKeyHash> tallies;
  while (!remaining.empty()) {
    tallies.clear();
    for (const auto* loop : remaining) {
      for (const CycleEvidence& step : *loop) {
        Tally& tally = tallies[EdgeKey{step.from, step.to}];
        // Only the first step naming an edge sets its locations. A later step with a different
        // reference list never changes the edge's rank.
        if (tally.count++ == 0) tally.locations = &step.locations;
      }
    }
    if (tallies.empty()) break;  // only loops without steps remain

    // Map iteration order is unspecified, but better() strictly orders distinct keys, so the
    // winner does not depend on it.
    auto best = tallies.begin();
    for (auto it = std::next(tallies.begin()); it != tallies.end(); ++it) {
      if (better(it->first, it->second, best->first, best->second)) best = it;
    }
    const EdgeKey edge = best->first;
    const Tally& tally = best->second;
    cuts.push_back(CutSuggestion{std::string(edge.from), std::string(edge.to), *tally.locations,
                                 tally.count, tally.locations->size()});

    // The chosen edge came from some remaining loop, so each round drops at least one loop and the
    // while loop ends.
    std::erase_if(remaining, [&](const auto* loop) { return holds_edge(*loop, edge); });
  }
  return cuts;
}

}  // namespace quillbarrow::core::validation::cut_set
