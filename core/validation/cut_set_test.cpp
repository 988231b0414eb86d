/*
 * Tests suggest_cuts mostly through a table of cases. step() builds loop steps with a chosen
 * number of locations. cuts_of wraps the loops in a CircularDependency and reduces each suggestion
 * to a Cut, checking along the way that reference_count equals the number of locations. The table
 * covers empty input, stepless loops, each tie-break in turn and retallying across rounds. A
 * separate test checks that the first step naming an edge supplies its locations.
 */
#include "core/validation/cut_set.h"

#include <gtest/gtest.h>

namespace quillbarrow::core::validation::cut_set {
namespace {

using circles::CircularDependency;
using circles::CycleEvidence;

// A loop step with `references` imports behind it, each in a file of its own.
CycleEvidence step(std::string from, std::string to, std::uint64_t references) {
  std::vector<SourceLocation> locations;
  for (std::uint64_t k = 1; k <= references; ++k) {
    // Locations are numbered 1 to `references`, so a count of 0 gives an empty list, which ranks
    // as the cheapest edge.
    locations.push_back(SourceLocation{from + ".ts", k, "import " + to});
  }
  return CycleEvidence{std::move(from), std::move(to), std::move(locations)};
}

struct Cut {
  std::string from;
  std::string to;
  std::uint64_t loops_broken;
  std::uint64_t reference_count;
  friend bool operator==(const Cut&, const Cut&) = default;
  // Lets gtest print readable cut lists when a table case fails.
  friend std::ostream& operator<<(std::ostream& os, const Cut& c) {
    return os << c.from << "->" << c.to << " breaks " << c.loops_broken << " refs "
              << c.reference_count;
  }
};

std::vector<Cut> cuts_of(std::vector<std::vector<CycleEvidence>> loops) {
  CircularDependency circle;
  circle.cycles = std::move(loops);
  std::vector<Cut> out;
  for (const CutSuggestion& cut : suggest_cuts(circle)) {
    // Checked for every suggestion in every case, not only where a case's expected cuts mention
    // it.
    EXPECT_EQ(cut.reference_count, cut.locations.size());
    out.push_back(Cut{cut.from, cut.to, cut.loops_broken, cut.reference_count});
  }
  return out;
}

TEST(SuggestCuts, ChoiceAndTieBreaks) {
  struct Case {
    std::string name;
    std::vector<std::vector<CycleEvidence>> loops;
    std::vector<Cut> cuts;
  };
  // Trace of the retally case. In round one, a→b, b→c and c→b each occur in two loops with one
  // reference, and "a" is the smallest from, so a→b wins and loops one and two drop. In round two,
  // only c→b still occurs twice, so it is the second cut. In the byte-order case, 'B' sorts before
  // 'b' in ASCII.
  const std::vector<Case> cases = {
      {"no loops", {}, {}},
      {"only loops without steps", {{}, {}}, {}},
      {"an edge in two loops beats every edge in one, whatever its references",
       {{step("a", "b", 5), step("b", "a", 0)}, {step("a", "b", 5), step("b", "c", 1), step("c", "a", 1)}},
       {{"a", "b", 2, 5}}},
      {"one loop of 2, 1 and 1 references: the smaller from of the cheap edges",
       {{step("c", "a", 1), step("a", "b", 2), step("b", "c", 1)}},
       {{"b", "c", 1, 1}}},
      {"equal from: the smaller to", {{step("x", "b", 1), step("x", "a", 1)}}, {{"x", "a", 1, 1}}},
      {"byte order, not case-folded", {{step("b", "x", 1), step("B", "x", 1)}}, {{"B", "x", 1, 1}}},
      {"disjoint loops need one cut each, in order chosen",
       {{step("c", "d", 1), step("d", "c", 1)}, {step("a", "b", 1), step("b", "a", 1)}},
       {{"a", "b", 1, 1}, {"c", "d", 1, 1}}},
      {"counts are retallied over the loops still unbroken",
       {{step("a", "b", 1), step("b", "a", 1)},
        {step("a", "b", 1), step("b", "c", 1), step("c", "a", 1)},
        {step("b", "c", 1), step("c", "b", 1)},
        {step("c", "b", 1), step("b", "d", 1), step("d", "c", 1)}},
       {{"a", "b", 2, 1}, {"c", "b", 2, 1}}},
      {"a loop without steps is left once the others are cut",
       {{}, {step("a", "b", 1), step("b", "a", 1)}},
       {{"a", "b", 1, 1}}},
  };
  for (const Case& c : cases) EXPECT_EQ(cuts_of(c.loops), c.cuts) << c.name;
}

TEST(SuggestCuts, KeepsTheLocationsOfTheFirstStepNamingTheEdge) {
  // The second loop names a→b with fewer references; the first loop's
  // references are kept and ranked, so b→a (one reference) wins the tie.
  CircularDependency circle;
  // a→b and b→a each occur in both loops. The kept sizes are 2 and 1, so b→a has the fewer
  // references and wins.
  circle.cycles = {{step("a", "b", 2), step("b", "a", 1)},
                   {step("a", "b", 0), step("b", "a", 3)}};
  const std::vector<CutSuggestion> cuts = suggest_cuts(circle);
  ASSERT_EQ(cuts.size(), 1u);
  EXPECT_EQ(cuts[0].from, "b");
  EXPECT_EQ(cuts[0].to, "a");
  EXPECT_EQ(cuts[0].loops_broken, 2u);
  // The second loop's three locations for b→a are ignored.
  EXPECT_EQ(cuts[0].locations, circle.cycles[0][1].locations);
  EXPECT_EQ(cuts[0].reference_count, 1u);
}

}  // namespace
}  // namespace quillbarrow::core::validation::cut_set
