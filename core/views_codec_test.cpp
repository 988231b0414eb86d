/*
 * Checks the saved-view descriptors end to end: each case reads JSON or YAML into a record and
 * compares either its compact JSON write-back or the error text, position included, with one
 * expected string. The cases cover which keys are required, defaulted or optional, which are left
 * out on writing, the array form of records, and how malformed input is reported.
 */
#include "core/views_codec.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "codec/codec.h"
#include "testkit/codec_reads.h"

namespace quillbarrow::core {
namespace {

using testkit::from_json;
using testkit::from_yaml;
using Case = testkit::ReadCase;

// The graph settings in array form, four booleans in descriptor order; GRAPH_OUT is the object
// form every case expects written back.
#define GRAPH R"("dependencyConfig": [true, false, true, false])"
#define GRAPH_OUT R"("dependencyConfig":{"crossPackages":true,"local":false,"deduplicateEdges":true,"enableEdgePropagation":false})"

// Write-back follows descriptor order, not input order, so an expandedNodes given first comes out
// last.
TEST(ViewsCodec, ReadsJsonAndWritesBackWithOmissions) {
  // 4294967295, the largest u32, is accepted, and the miscased "selectedpackages" is ignored
  // rather than read. Seven of the eight array values suffice, the omitted last one being
  // expandedNodes; absent optionals and an empty selectedPackages are dropped, while
  // showOnlyCircularDeps is always written.
  const Case cases[] = {
      // Only the required keys: the defaults are written back as false, the
      // rest left out.
      {from_json<ViewConfig>, R"({"depth": 2, )" GRAPH "}", R"({"depth":2,"showOnlyCircularDeps":false,)" GRAPH_OUT "}"},
      // An empty selectedPackages is dropped; empty node lists are kept;
      // null optionals are absent; unknown and wrongly cased keys are skipped.
      {from_json<ViewConfig>,
       R"({"expandedNodes": [], "selectedPackages": [], "deselectedNodes": [], "minLoc": null, "maxLoc": 5,
           "selectedpackages": ["x"], "depth": 4294967295, )" GRAPH "}",
       R"({"depth":4294967295,"deselectedNodes":[],"maxLoc":5,"showOnlyCircularDeps":false,)" GRAPH_OUT
       R"(,"expandedNodes":[]})"},
      // Lists keep order and duplicates; minLoc above maxLoc is no error.
      {from_json<ViewConfig>,
       R"({"depth": 1, "selectedPackages": ["b", "a", "b"], "minLoc": 9, "maxLoc": 1,
           "showOnlyCircularDeps": true, "expandedNodes": [["a", "b"], ["a", "b"]], )" GRAPH "}",
       R"({"depth":1,"selectedPackages":["b","a","b"],"minLoc":9,"maxLoc":1,"showOnlyCircularDeps":true,)" GRAPH_OUT
       R"(,"expandedNodes":[["a","b"],["a","b"]]})"},
      // Seven values suffice; the graph settings may be an object there.
      {from_json<ViewConfig>,
       R"([3, [], null, null, null, false, {"crossPackages": true, "local": true, "deduplicateEdges": true,
           "enableEdgePropagation": true}])",
       R"({"depth":3,"showOnlyCircularDeps":false,"dependencyConfig":{"crossPackages":true,"local":true,)"
       R"("deduplicateEdges":true,"enableEdgePropagation":true}})"},
      {from_json<SavedView>, R"(["v", [0, [], null, null, null, false, [false, false, false, false]]])",
       R"({"name":"v","config":{"depth":0,"showOnlyCircularDeps":false,"dependencyConfig":{"crossPackages":false,)"
       R"("local":false,"deduplicateEdges":false,"enableEdgePropagation":false}}})"},
  };
  // Read returns either the compact write-back or the error message, so one comparison serves
  // both; streaming the input names the failing case.
  for (const Case& c : cases) EXPECT_EQ(c.read(c.input), c.expected) << c.input;
}

// Columns name the last character read: the end of the offending token, or the closing brace when
// a field is missing. A null is refused for required and defaulted keys alike, while optional keys
// take it as absent.
TEST(ViewsCodec, JsonErrors) {
  // 4294967296 is one past the u32 maximum; a repeated key is an error rather than last-wins; nine
  // array elements fail as trailing characters rather than as a length error.
  const Case cases[] = {
      {from_json<ViewConfig>, R"({"showOnlyCircularDeps": true})", "missing field `depth` at line 1 column 30"},
      {from_json<ViewConfig>, R"({"Depth": 1, )" GRAPH "}", "missing field `depth` at line 1 column 60"},
      {from_json<ViewConfig>, R"({"depth": 1})", "missing field `dependencyConfig` at line 1 column 12"},
      {from_json<ViewConfig>, R"({"depth": null})", "invalid type: null, expected u32 at line 1 column 14"},
      {from_json<ViewConfig>, R"({"depth": -1})", "invalid value: integer `-1`, expected u32 at line 1 column 12"},
      {from_json<ViewConfig>, R"({"depth": 4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 20"},
      {from_json<ViewConfig>, R"({"depth": 1, "selectedPackages": null})",
       "invalid type: null, expected a sequence at line 1 column 37"},
      {from_json<ViewConfig>, R"({"depth": 1, "showOnlyCircularDeps": null})",
       "invalid type: null, expected a boolean at line 1 column 41"},
      {from_json<ViewConfig>, R"({"depth": 1, "dependencyConfig": null})",
       "invalid type: null, expected struct DependencyGraphConfig at line 1 column 37"},
      {from_json<ViewConfig>, R"({"depth": 1, "depth": 1})", "duplicate field `depth` at line 1 column 20"},
      {from_json<ViewConfig>, "[]", "invalid length 0, expected struct ViewConfig with 8 elements at line 1 column 2"},
      {from_json<ViewConfig>, "[5]", "invalid length 6, expected struct ViewConfig with 8 elements at line 1 column 3"},
      {from_json<ViewConfig>, R"([5, [], null, null, null, false, [true, true, true, true], null, 1])",
       "trailing characters at line 1 column 66"},
      {from_json<DependencyGraphConfig>, R"({"crossPackages": true, "deduplicateEdges": true, "enableEdgePropagation": true})",
       "missing field `local` at line 1 column 80"},
      {from_json<DependencyGraphConfig>, "[true, true, true]",
       "invalid length 3, expected struct DependencyGraphConfig with 4 elements at line 1 column 18"},
      {from_json<DependencyGraphConfig>, R"({"crossPackages": "true"})",
       R"(invalid type: string "true", expected a boolean at line 1 column 24)"},
      {from_json<SavedView>, "{}", "missing field `name` at line 1 column 2"},
      {from_json<SavedView>, R"({"name": "v"})", "missing field `config` at line 1 column 13"},
      {from_json<SavedView>, R"({"name": "v", "config": []})",
       "invalid length 0, expected struct ViewConfig with 8 elements at line 1 column 26"},
      {from_json<SavedView>, "[]", "invalid length 0, expected struct SavedView with 2 elements at line 1 column 2"},
      {from_json<SavedView>, "true", "invalid type: boolean `true`, expected struct SavedView at line 1 column 4"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.read(c.input), c.expected) << c.input;
}

// YAML accepts TRUE and False as booleans but reads yes as a string, and prefixes errors with the
// key path, as in "config: "; an empty value for selectedPackages or minLoc is accepted and both
// are left out on writing.
TEST(ViewsCodec, Yaml) {
  const Case cases[] = {
      {from_yaml<SavedView>,
       "name: v\n"
       "config:\n"
       "  depth: 1\n"
       "  selectedPackages:\n"
       "  minLoc:\n"
       "  deselectedNodes: [[a, b]]\n"
       "  dependencyConfig: {crossPackages: true, local: false, deduplicateEdges: TRUE, enableEdgePropagation: False}\n",
       R"({"name":"v","config":{"depth":1,"deselectedNodes":[["a","b"]],"showOnlyCircularDeps":false,)" GRAPH_OUT "}}"},
      {from_yaml<SavedView>, "name: v\nconfig:\n", "config: missing field `depth` at line 2 column 8"},
      {from_yaml<SavedView>, "name: v\nconfig: [1]\n",
       "config: invalid type: sequence, expected struct ViewConfig at line 2 column 9"},
      {from_yaml<SavedView>, "- a\n", "invalid type: sequence, expected struct SavedView"},
      {from_yaml<ViewConfig>, "depth: 1\ndependencyConfig:\n  ? {a: 1}\n  : x\n",
       "dependencyConfig: invalid type: map, expected field identifier at line 3 column 5"},
      {from_yaml<ViewConfig>, "depth: 1\nshowOnlyCircularDeps: yes\n",
       R"(showOnlyCircularDeps: invalid type: string "yes", expected a boolean at line 2 column 23)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.read(c.input), c.expected) << c.input;
}

// YAML writing nests the config by two spaces and keeps descriptor order.
TEST(ViewsCodec, WriterForms) {
  // A default ViewConfig leaves selectedPackages empty and deselectedNodes absent, so neither is
  // written; an empty but present expandedNodes is written as [].
  SavedView view{"v", ViewConfig{}};
  view.config.depth = 3;
  view.config.min_loc = 10;
  view.config.expanded_nodes = std::vector<NodePath>{};
  EXPECT_EQ(codec::write_yaml(view),
            "name: v\n"
            "config:\n"
            "  depth: 3\n"
            "  minLoc: 10\n"
            "  showOnlyCircularDeps: false\n"
            "  dependencyConfig:\n"
            "    crossPackages: false\n"
            "    local: false\n"
            "    deduplicateEdges: false\n"
            "    enableEdgePropagation: false\n"
            "  expandedNodes: []\n");
  // to_json_value builds an nlohmann value instead of text, and its default object keeps keys
  // sorted by name, so dump() shows alphabetical order rather than the codec's.
  EXPECT_EQ(codec::to_json_value(view).dump(),
            R"({"config":{"dependencyConfig":{"crossPackages":false,"deduplicateEdges":false,)"
            R"("enableEdgePropagation":false,"local":false},"depth":3,"expandedNodes":[],"minLoc":10,)"
            R"("showOnlyCircularDeps":false},"name":"v"})");
}

}  // namespace
}  // namespace quillbarrow::core
