/*
 * Tests of the cycle records' text forms against exact expected text. full_circle sets every field
 * the circle's descriptor names, so the indented test sees each omission rule at work, and the
 * round trips check that what is left out reads back as empty. The generic value is checked for
 * byte-ordered keys, and the streamed check-circles writer is held to the generic value's dump in
 * both styles. Verdict tests show the closing path appearing only when it has steps.
 */
#include "core/validation/circles_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "codec/codec.h"
#include "core/validation/json_value.h"

namespace quillbarrow::core::validation::circles {
namespace {

CircularDependency full_circle() {
  const SourceLocation ab{"src/a.rs", 3, "use crate::b;"};
  CircularDependency circle;
  circle.cycle = {"pkg::a", "pkg::b", "pkg::a"};
  circle.members = {"pkg::a", "pkg::b"};
  circle.package = "pkg";
  // The second step has no locations: as evidence it still writes "locations": [], while the same
  // step as a deep edge below drops the key.
  circle.evidence = {{"pkg::a", "pkg::b", {ab}}, {"pkg::b", "pkg::a", {}}};
  circle.deep_edges = {{"pkg::a", "pkg::b", {ab}}, {"pkg::b", "pkg::a", {}}};
  circle.cycles = {circle.evidence};
  // Set to true so the key appears; false would leave it out.
  circle.cycles_truncated = true;
  return circle;
}

TEST(CircleJson, IndentedFormKeepsFieldOrderAndOmissions) {
  EXPECT_EQ(codec::write_json_pretty(full_circle()), R"({
  "cycle": [
    "pkg::a",
    "pkg::b",
    "pkg::a"
  ],
  "members": [
    "pkg::a",
    "pkg::b"
  ],
  "package": "pkg",
  "evidence": [
    {
      "from": "pkg::a",
      "to": "pkg::b",
      "locations": [
        {
          "file": "src/a.rs",
          "line": 3,
          "statement": "use crate::b;"
        }
      ]
    },
    {
      "from": "pkg::b",
      "to": "pkg::a",
      "locations": []
    }
  ],
  "deep_edges": [
    {
      "source": "pkg::a",
      "target": "pkg::b",
      "locations": [
        {
          "file": "src/a.rs",
          "line": 3,
          "statement": "use crate::b;"
        }
      ]
    },
    {
      "source": "pkg::b",
      "target": "pkg::a"
    }
  ],
  "cycles": [
    [
      {
        "from": "pkg::a",
        "to": "pkg::b",
        "locations": [
          {
            "file": "src/a.rs",
            "line": 3,
            "statement": "use crate::b;"
          }
        ]
      },
      {
        "from": "pkg::b",
        "to": "pkg::a",
        "locations": []
      }
    ]
  ],
  "cycles_truncated": true
})");
}

TEST(CircleJson, MinimalCircleWritesCycleAndNullPackageAndReadsBack) {
  CircularDependency circle;
  circle.cycle = {"p", "q", "p"};
  const std::string text = codec::write_json_pretty(circle);
  EXPECT_EQ(text,
            "{\n  \"cycle\": [\n    \"p\",\n    \"q\",\n    \"p\"\n  ],\n  \"package\": null\n}");
  // Absent members, package and lists read as their empty defaults, so the one-key document equals
  // the circle.
  EXPECT_EQ(codec::read_json<CircularDependency>(R"({"cycle": ["p", "q", "p"]})").value(), circle);
  // The written "package": null reads back as an empty optional package.
  EXPECT_EQ(codec::read_json<CircularDependency>(text).value(), circle);
  EXPECT_EQ(codec::read_json<CircularDependency>(codec::write_json_pretty(full_circle())).value(),
            full_circle());
}

TEST(CircleJson, GenericValueOrdersKeysByBytes) {
  const nlohmann::json value = codec::to_json_value(full_circle());
  std::vector<std::string> keys;
  for (const auto& [key, member] : value.items()) keys.push_back(key);
  // cycles sorts before cycles_truncated because a prefix comes first in byte order.
  EXPECT_EQ(keys, (std::vector<std::string>{"cycle", "cycles", "cycles_truncated", "deep_edges",
                                            "evidence", "members", "package"}));
  EXPECT_EQ(
      value["deep_edges"][0].dump(),
      R"({"locations":[{"file":"src/a.rs","line":3,"statement":"use crate::b;"}],"source":"pkg::a","target":"pkg::b"})");
  EXPECT_EQ(value["evidence"][1].dump(), R"({"from":"pkg::b","locations":[],"to":"pkg::a"})");
}

// The check-circles document is written straight from the records, yet
// reads exactly as the generic value's dump.
TEST(CircleJson, StreamedGenericFormEqualsTheValuesDump) {
  CircularDependency between;
  // Bytes chosen to stress escaping: a byte that is not valid UTF-8, a tab, a control character
  // and a multibyte character; the default circle in the list adds a record with an empty cycle.
  between.cycle = {"p", "q\xff", "p"};
  between.evidence = {{"p", "q\xff", {{"a\tb.ts", 1, "import \"q\" \x01 €"}}}};
  const std::vector<CircularDependency> circles{full_circle(), between, CircularDependency{}};
  for (const codec::JsonStyle style : {codec::JsonStyle::Pretty, codec::JsonStyle::Compact}) {
    codec::JsonWriter writer(style);
    json_value::write_circular_dependencies(writer, circles);
    const nlohmann::json value = json_value::from_circular_dependencies(circles);
    EXPECT_EQ(writer.take(), style == codec::JsonStyle::Pretty ? codec::dump_json_pretty(value)
                                                                : codec::dump_json_compact(value));
  }
}

TEST(CycleVerdictJson, ClosingPathOnlyWhenThereIsOne) {
  // A default verdict writes only creates_cycle: its empty closing path and absent note are both
  // left out.
  EXPECT_EQ(codec::write_json_pretty(CycleVerdict{}), "{\n  \"creates_cycle\": false\n}");
  EXPECT_EQ(codec::write_json_pretty(CycleVerdict{true, {"pkg::b", "pkg::a::y"}}),
            "{\n  \"creates_cycle\": true,\n  \"closing_path\": [\n    \"pkg::b\",\n    "
            "\"pkg::a::y\"\n  ]\n}");
}

}  // namespace
}  // namespace quillbarrow::core::validation::circles
