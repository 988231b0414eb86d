/*
 * Tests the validation document's JSON writing and strict reading, the comparison of two documents
 * by display text, the diff document's exact text, and circles as generic JSON values with
 * byte-ordered keys. Two builders make the smallest violation and the smallest circle;
 * full_document sets every optional field so that one round trip covers each omission rule. Reader
 * cases pin whole error messages with their line and column, and the status table pins each
 * ChangeStatus with its four counts and list sizes.
 */
#include "core/validation/diff.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "codec/codec.h"
#include "codec/writer.h"
#include "core/validation/json_value.h"

namespace quillbarrow::core::validation::diff {
namespace {

using circles::CycleEvidence;
using circles::DeepCycleEdge;
using violation::ViolationLocation;

// Both ends carry only a package and location is empty, so the record is written as two one-key
// objects with no location key.
RuleViolation between(std::string from, std::string to) {
  return RuleViolation{ViolationLocation{}.with_package(std::move(from)),
                       ViolationLocation{}.with_package(std::move(to)), std::nullopt};
}

// Only cycle is set; the writer shows such a circle with "package": null and no other keys.
CircularDependency loop(std::vector<std::string> cycle) {
  CircularDependency circle;
  circle.cycle = std::move(cycle);
  return circle;
}

// A document exercising every field and every omission rule.
ValidationOutput full_document() {
  // located sets module and file on its from end and an item on its to end, so the location's
  // optional keys are covered.
  RuleViolation located = between("web", "core");
  located.from = located.from.with_module("ui::views").with_file("web/src/ui/views.ts");
  // A module set to the empty text is kept and written as "module": "", unlike an unset one.
  located.to = located.to.with_module("").with_item("Engine");
  located.location = SourceLocation{"web/src/ui/views.ts", 12, "import { Engine } from \"core\";"};
  RuleViolation bare;  // both ends with nothing set, no location
  bare.from.line = 7;

  CircularDependency inside = loop({"pkg::a", "pkg::b", "pkg::a"});
  inside.members = {"pkg::a", "pkg::b"};
  inside.package = "pkg";
  // One evidence edge has a location and one has none, so both a filled and an empty locations
  // list take part in the round trip.
  inside.evidence = {{"pkg::a", "pkg::b", {{"a.rs", 1, "use b;"}}}, {"pkg::b", "pkg::a", {}}};
  inside.deep_edges = {DeepCycleEdge{"pkg::a", "pkg::b", {{"a.rs", 1, "use b;"}}},
                       DeepCycleEdge{"pkg::b", "pkg::a", {}}};
  // cycles holds one path equal to the evidence list, and cycles_truncated being true is written
  // as well.
  inside.cycles = {inside.evidence};
  inside.cycles_truncated = true;
  return ValidationOutput{{located, bare}, {inside, loop({"p", "q", "p"})}};
}

TEST(ValidationOutputJson, WritesRecordsInFieldOrderWithOmissions) {
  ValidationOutput output;
  RuleViolation v = between("web", "core");
  v.to = v.to.with_module("").with_item("Engine");
  v.location = SourceLocation{"web/a.ts", 3, "import \"core\";"};
  // RuleViolation{} checks the bare case: its ends are written as {} and no location key appears.
  output.rule_violations = {v, RuleViolation{}};
  output.circles = {loop({"p", "q", "p"})};
  EXPECT_EQ(output.to_json_pretty(), R"({
  "rule_violations": [
    {
      "from": {
        "package": "web"
      },
      "to": {
        "package": "core",
        "module": "",
        "item": "Engine"
      },
      "location": {
        "file": "web/a.ts",
        "line": 3,
        "statement": "import \"core\";"
      }
    },
    {
      "from": {},
      "to": {}
    }
  ],
  "circles": [
    {
      "cycle": [
        "p",
        "q",
        "p"
      ],
      "package": null
    }
  ]
})");
  // An empty document still writes both keys, as empty arrays.
  EXPECT_EQ(ValidationOutput{}.to_json_pretty(), "{\n  \"rule_violations\": [],\n  \"circles\": []\n}");
}

TEST(ValidationOutputJson, WrittenDocumentReadsBackEqual) {
  const ValidationOutput output = full_document();
  const support::Result<ValidationOutput> read = ValidationOutput::from_json(output.to_json_pretty());
  ASSERT_TRUE(read.ok()) << read.error().message;
  // Equality is field by field through the defaulted operator==, so any field that the writer
  // drops or the reader misreads fails here.
  EXPECT_EQ(*read, output);
}

TEST(ValidationOutputJson, ReaderSkipsUnknownKeysAndTakesNullWhereOptional) {
  const std::string text = R"(
    {"version": {"nested": [1, {"x": null}]},
     "circles": [{"cycle": ["p", "q", "p"], "package": null, "extra": true}],
     "rule_violations": [{
        "from": {"package": null, "module": "a\u00e9\n", "file_path": null, "line": null, "item": null, "x": 1},
        "to": {},
        "location": null}]}
  )";
  // The text mixes an unknown top-level key holding nested values, extra keys inside records, and
  // null for each optional field; all of these must read as if absent.
  const support::Result<ValidationOutput> read = ValidationOutput::from_json(text);
  ASSERT_TRUE(read.ok()) << read.error().message;
  RuleViolation expected;
  expected.from.module = "a\xc3\xa9\n";
  EXPECT_EQ(*read, (ValidationOutput{{expected}, {loop({"p", "q", "p"})}}));
}

TEST(ValidationOutputJson, ReaderMessagesCarryTheirPosition) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Columns point to where the reader stopped. In the first case {"rule_violations": []} is 23
  // characters long, so the missing key is reported at its closing brace; an empty text gives
  // column 0.
  const std::vector<Case> cases = {
      {R"({"rule_violations": []})", "missing field `circles` at line 1 column 23"},
      {R"({"circles": []})", "missing field `rule_violations` at line 1 column 15"},
      {"{}", "missing field `rule_violations` at line 1 column 2"},
      {R"({"rule_violations": [], "rule_violations": [], "circles": []})",
       "duplicate field `rule_violations` at line 1 column 41"},
      {R"({"rule_violations": ["x"], "circles": []})",
       "invalid type: string \"x\", expected struct RuleViolation at line 1 column 24"},
      {R"({"rule_violations": null, "circles": []})",
       "invalid type: null, expected a sequence at line 1 column 24"},
      {R"({"rule_violations": [{"from": null, "to": {}}], "circles": []})",
       "invalid type: null, expected struct ViolationLocation at line 1 column 34"},
      {R"({"rule_violations": [{"from": {"line": -1}, "to": {}}], "circles": []})",
       "invalid value: integer `-1`, expected u64 at line 1 column 41"},
      {R"({"rule_violations": [], "circles": [{"cycle": ["a"], "cycles_truncated": null}]})",
       "invalid type: null, expected a boolean at line 1 column 77"},
      {R"({"rule_violations": [], "circles": [{"cycle": ["a"], "evidence": [{"from": "a", "to": "b"}]}]})",
       "missing field `locations` at line 1 column 90"},
      {R"({"rule_violations": [], "circles": [{"cycle": ["a"], "deep_edges": [5]}]})",
       "invalid type: integer `5`, expected struct DeepCycleEdge at line 1 column 69"},
      {"[[]]", "invalid length 1, expected struct ValidationOutput with 2 elements at line 1 column 4"},
      {"{\"rule_violations\": [],\n \"circles\": []}\n{}", "trailing characters at line 3 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\"rule_violations\": [],\n  \"circles\": [", "EOF while parsing a value at line 2 column 14"},
  };
  for (const Case& c : cases) {
    const support::Result<ValidationOutput> read = ValidationOutput::from_json(c.text);
    ASSERT_FALSE(read.ok()) << c.text;
    EXPECT_EQ(read.error().message, c.message) << c.text;
  }
}

TEST(ValidationOutputJson, DeepNestingIsRefusedNotRecursedInto) {
  const std::string arrays(10000, '[');
  // Ten thousand opening brackets must fail at the depth limit instead of being followed one level
  // per bracket.
  const support::Result<ValidationOutput> top = ValidationOutput::from_json(arrays);
  ASSERT_FALSE(top.ok());

  // Under an unknown key the skipped value meets the depth limit itself.
  const support::Result<ValidationOutput> skipped =
      ValidationOutput::from_json(R"({"x": )" + arrays);
  ASSERT_FALSE(skipped.ok());
  // The prefix {"x": takes six columns, so column 134 is the 128th bracket of the skipped value.
  EXPECT_EQ(skipped.error().message, "recursion limit exceeded at line 1 column 134");
}

TEST(ValidationDiffCompare, StatusTable) {
  const RuleViolation v1 = between("web", "core");
  const RuleViolation v2 = between("api", "db");
  const CircularDependency c1 = loop({"p", "q", "p"});
  // Same package and item, but one end keeps an empty module: a different text.
  RuleViolation with_module = between("web", "core");
  with_module.to = with_module.to.with_module("").with_item("Engine");
  RuleViolation without_module = between("web", "core");
  without_module.to = without_module.to.with_item("Engine");

  struct Case {
    std::string name;
    ValidationOutput base;
    ValidationOutput head;
    ChangeStatus status;
    std::array<std::uint64_t, 4> counts;  // violations added, removed; circles added, removed
  };
  // Matching is by membership. A head that repeats a base text twice leaves both copies unchanged
  // with all counts 0, while a base holding v1 twice against a head of v2 counts one added and two
  // removed. Additions alone give Worsened, removals alone give Improved, and both give Mixed.
  const std::vector<Case> cases = {
      {"clean", {}, {}, ChangeStatus::Clean, {0, 0, 0, 0}},
      {"unchanged", {{v1}, {c1}}, {{v1}, {c1}}, ChangeStatus::Unchanged, {0, 0, 0, 0}},
      {"new violation", {}, {{v1}, {}}, ChangeStatus::Worsened, {1, 0, 0, 0}},
      {"fixed circle", {{}, {c1}}, {}, ChangeStatus::Improved, {0, 0, 0, 1}},
      {"fixed one of two", {{v1, v2}, {}}, {{v2}, {}}, ChangeStatus::Improved, {0, 1, 0, 0}},
      {"new circle, fixed violation", {{v1}, {}}, {{}, {c1}}, ChangeStatus::Mixed, {0, 1, 1, 0}},
      {"empty module is part of the identity", {{with_module}, {}}, {{without_module}, {}},
       ChangeStatus::Mixed, {1, 1, 0, 0}},
      {"rotated loop is another circle", {{}, {c1}}, {{}, {loop({"q", "p", "q"})}},
       ChangeStatus::Mixed, {0, 0, 1, 1}},
      {"head repeats a base text", {{v1}, {}}, {{v1, v1}, {}}, ChangeStatus::Unchanged, {0, 0, 0, 0}},
      {"base repeats a text the head lacks", {{v1, v1}, {}}, {{v2}, {}}, ChangeStatus::Mixed,
       {1, 2, 0, 0}},
  };
  for (const Case& c : cases) {
    const ValidationDiff diff = ValidationDiff::compare(c.base, c.head);
    EXPECT_EQ(diff.summary.status, c.status) << c.name;
    const std::array<std::uint64_t, 4> counts = {
        diff.summary.rule_violations_added_count, diff.summary.rule_violations_removed_count,
        diff.summary.circles_added_count, diff.summary.circles_removed_count};
    EXPECT_EQ(counts, c.counts) << c.name;
    // Each count must also equal the size of its list in the diff.
    EXPECT_EQ(counts, (std::array<std::uint64_t, 4>{diff.rule_violations_added.size(),
                                                    diff.rule_violations_removed.size(),
                                                    diff.circles_added.size(),
                                                    diff.circles_removed.size()}))
        << c.name;
  }
}

TEST(ValidationDiffCompare, MatchesByTextAndKeepsTheSourceDocumentsCopies) {
  RuleViolation moved_base = between("web", "core");
  moved_base.location = SourceLocation{"web/a.ts", 3, "import core"};
  RuleViolation moved_head = moved_base;
  // Only the import line moves, so the record keeps its text and counts as unchanged.
  moved_head.location->line = 30;

  CircularDependency circle_base = loop({"p", "q", "p"});
  circle_base.members = {"p", "q"};
  CircularDependency circle_head = circle_base;
  // Only the evidence differs, so the circle still matches by its text.
  circle_head.evidence = {{"p", "q", {{"p/a.ts", 1, "import q"}}}};

  const RuleViolation fixed = between("api", "db");
  const RuleViolation added = between("ui", "db");
  const ValidationOutput base{{fixed, moved_base}, {circle_base}};
  const ValidationOutput head{{moved_head, added}, {circle_head}};
  const ValidationDiff diff = ValidationDiff::compare(base, head);

  EXPECT_EQ(diff.rule_violations_unchanged, std::vector<RuleViolation>{moved_head});
  EXPECT_EQ(diff.rule_violations_added, std::vector<RuleViolation>{added});
  EXPECT_EQ(diff.rule_violations_removed, std::vector<RuleViolation>{fixed});
  EXPECT_EQ(diff.circles_unchanged, std::vector<CircularDependency>{circle_head});
  EXPECT_TRUE(diff.circles_added.empty());
  EXPECT_TRUE(diff.circles_removed.empty());
  // One violation added and one removed make Mixed; the moved violation and the circle add nothing
  // to either count.
  EXPECT_EQ(diff.summary.status, ChangeStatus::Mixed);
}

TEST(ValidationDiffJson, CleanDocumentByteForByte) {
  const ValidationDiff diff = ValidationDiff::compare(ValidationOutput{}, ValidationOutput{});
  const std::string clean = R"({
  "rule_violations_added": [],
  "rule_violations_removed": [],
  "rule_violations_unchanged": [],
  "circles_added": [],
  "circles_removed": [],
  "circles_unchanged": [],
  "summary": {
    "status": "clean",
    "rule_violations_added_count": 0,
    "rule_violations_removed_count": 0,
    "circles_added_count": 0,
    "circles_removed_count": 0
  }
})";
  EXPECT_EQ(diff.to_json_pretty(), clean);
  // The Writer overload, given a pretty JSON writer, must produce the same bytes as
  // to_json_pretty.
  codec::JsonWriter writer(codec::JsonStyle::Pretty);
  diff.write_json_pretty(writer);
  EXPECT_EQ(writer.take(), clean);
}

TEST(ValidationDiffJson, WritesRecordsAndStatusNames) {
  // The base's only violation is gone and the head's only circle is new, so the summary is mixed
  // with one removal and one addition.
  const ValidationDiff diff = ValidationDiff::compare(ValidationOutput{{between("a", "b")}, {}},
                                                      ValidationOutput{{}, {loop({"p", "q", "p"})}});
  EXPECT_EQ(diff.to_json_pretty(), R"({
  "rule_violations_added": [],
  "rule_violations_removed": [
    {
      "from": {
        "package": "a"
      },
      "to": {
        "package": "b"
      }
    }
  ],
  "rule_violations_unchanged": [],
  "circles_added": [
    {
      "cycle": [
        "p",
        "q",
        "p"
      ],
      "package": null
    }
  ],
  "circles_removed": [],
  "circles_unchanged": [],
  "summary": {
    "status": "mixed",
    "rule_violations_added_count": 0,
    "rule_violations_removed_count": 1,
    "circles_added_count": 1,
    "circles_removed_count": 0
  }
})");
  EXPECT_EQ(status_name(ChangeStatus::Worsened), "worsened");
  EXPECT_EQ(status_name(ChangeStatus::Improved), "improved");
  EXPECT_EQ(status_name(ChangeStatus::Unchanged), "unchanged");
}

TEST(CirclesJsonValue, ArrayOfObjectsWithKeysInByteOrder) {
  // An empty list is written as an empty array.
  EXPECT_EQ(codec::dump_json_pretty(json_value::from_circular_dependencies({})), "[]");
  CircularDependency truncated = loop({"p", "q", "p"});
  // cycles_truncated and a cycles path are set, so those keys appear; members stays empty and is
  // left out.
  truncated.cycles = {{CycleEvidence{"p", "q", {}}}};
  truncated.cycles_truncated = true;
  CircularDependency inside = loop({"pkg::a", "pkg::a"});
  inside.members = {"pkg::a"};
  inside.package = "pkg";
  inside.deep_edges = {DeepCycleEdge{"pkg::a", "pkg::a", {}}};
  // Keys come in byte order here (cycle, cycles, cycles_truncated, package), not in the document's
  // field order. CycleEvidence writes an empty locations list, while a DeepCycleEdge with no
  // locations omits the key.
  EXPECT_EQ(codec::dump_json_pretty(json_value::from_circular_dependencies({truncated, inside})),
            R"([
  {
    "cycle": [
      "p",
      "q",
      "p"
    ],
    "cycles": [
      [
        {
          "from": "p",
          "locations": [],
          "to": "q"
        }
      ]
    ],
    "cycles_truncated": true,
    "package": null
  },
  {
    "cycle": [
      "pkg::a",
      "pkg::a"
    ],
    "deep_edges": [
      {
        "source": "pkg::a",
        "target": "pkg::a"
      }
    ],
    "members": [
      "pkg::a"
    ],
    "package": "pkg"
  }
])");
}

}  // namespace
}  // namespace quillbarrow::core::validation::diff
