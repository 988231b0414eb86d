/*
 * Checks the JSON and YAML codecs of Layer, DependencyRule, NodeLayout and EditorLayout with
 * tables of cases. Each Case pairs a reader for one type with an input text and the text that
 * read() should return. That text is either the compact JSON the read value writes back to or,
 * when reading fails, the error message with its position. The writer tests then fix the exact
 * pretty JSON and YAML forms and the list entry writers that whole documents use.
 */
#include "core/rules_codec.h"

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

TEST(RulesCodec, ReadsJsonAndWritesBackWithOmissions) {
  // Fields that are absent or null, and a workspace_paths that is an empty list, are left out on
  // writing, while a present empty description is kept; unknown keys such as "x" are skipped. A
  // JSON array is read as the fields in order and may stop once only optional fields remain, so
  // ["core"] is a Layer named core. Keys are written in field order, not input order, as the rule
  // read with "to" first shows.
  const Case cases[] = {
      {from_json<Layer>, R"({"name": "core"})", R"({"name":"core"})"},
      {from_json<Layer>, R"({"name": "a", "description": null, "workspace_paths": []})", R"({"name":"a"})"},
      {from_json<Layer>, R"({"name": "a", "description": ""})", R"({"name":"a","description":""})"},
      {from_json<Layer>, R"({"workspace_paths": [["apps", "web"], []], "name": "", "x": {"y": [1]}})",
       R"({"name":"","workspace_paths":[["apps","web"],[]]})"},
      {from_json<Layer>, R"(["core"])", R"({"name":"core"})"},
      {from_json<Layer>, R"(["a", null, [["b"]]])", R"({"name":"a","workspace_paths":[["b"]]})"},
      {from_json<DependencyRule>, R"({"to": {"workspace_path": ["apps", "web"], "layer": "ui"}, "from": {}})",
       R"({"from":{},"to":{"layer":"ui","workspace_path":["apps","web"]}})"},
      {from_json<DependencyRule>, R"({"from": {"workspace_path": []}, "to": {"workspace_path": null}})",
       R"({"from":{"workspace_path":[]},"to":{}})"},
      {from_json<DependencyRule>, R"([[], ["x"]])", R"({"from":{},"to":{"layer":"x"}})"},
      {from_json<DependencyRule>, R"([{}, {}, "why"])", R"({"from":{},"to":{},"description":"why"})"},
      {from_json<NodeLayout>, R"({"x": 2147483647, "y": -2147483648})", R"({"x":2147483647,"y":-2147483648})"},
      {from_json<NodeLayout>, R"({"x": 0, "y": 0, "width": null})", R"({"x":0,"y":0})"},
      {from_json<NodeLayout>, "[10, 20]", R"({"x":10,"y":20})"},
      {from_json<NodeLayout>, "[10, 20, 30]", R"({"x":10,"y":20,"width":30})"},
      {from_json<NodeLayout>, "[10, 20, null, 40]", R"({"x":10,"y":20,"height":40})"},
      {from_json<EditorLayout>, "{}", "{}"},
      {from_json<EditorLayout>, "[]", "{}"},
      {from_json<EditorLayout>, R"({"nodes": {}})", "{}"},
      {from_json<EditorLayout>, R"([{"a": [1, 2]}])", R"({"nodes":{"a":{"x":1,"y":2}}})"},
      // Later entry wins; entries come out in key byte order.
      {from_json<EditorLayout>, R"({"nodes": {"b": [1, 1], "\u00e9": [2, 2], "a": [3, 3], "B": [4, 4], "b": [5, 5]}})",
       R"({"nodes":{"B":{"x":4,"y":4},"a":{"x":3,"y":3},"b":{"x":5,"y":5},"é":{"x":2,"y":2}}})"},
  };
  // Streaming the input makes a failing expectation show which case it was.
  for (const Case& c : cases) EXPECT_EQ(c.read(c.input), c.expected) << c.input;
}

TEST(RulesCodec, JsonErrors) {
  // Positions are 1-based and fall at the end of the token that failed: in {"name": "a", "name":
  // "a"} the second key ends at column 20. A missing field is found only at the closing brace, and
  // a fourth element of a three-field array is reported as trailing characters rather than a bad
  // length. An integer past i32 is an invalid value while 1.5 is an invalid type, and
  // workspace_paths refuses null though description takes it.
  const Case cases[] = {
      {from_json<Layer>, R"({"description": "x"})", "missing field `name` at line 1 column 20"},
      {from_json<Layer>, R"({"name": "a", "name": "a"})", "duplicate field `name` at line 1 column 20"},
      {from_json<Layer>, R"({"name": "a", "workspace_paths": ["apps/web"]})",
       R"(invalid type: string "apps/web", expected a sequence at line 1 column 44)"},
      {from_json<Layer>, R"({"name": "a", "workspace_paths": null})",
       "invalid type: null, expected a sequence at line 1 column 37"},
      {from_json<Layer>, "[]", "invalid length 0, expected struct Layer with 3 elements at line 1 column 2"},
      {from_json<Layer>, R"(["a", null, [], 4])", "trailing characters at line 1 column 17"},
      {from_json<DependencyRule>, "{}", "missing field `from` at line 1 column 2"},
      {from_json<DependencyRule>, R"({"to": {}})", "missing field `from` at line 1 column 10"},
      {from_json<DependencyRule>, R"({"from": {}})", "missing field `to` at line 1 column 12"},
      {from_json<DependencyRule>, R"({"from": null, "to": {}})",
       "invalid type: null, expected struct DependencySelector at line 1 column 13"},
      {from_json<DependencyRule>, R"({"from": {"layer": null, "layer": "b"}, "to": {}})",
       "duplicate field `layer` at line 1 column 32"},
      {from_json<DependencyRule>, "[]", "invalid length 0, expected struct DependencyRule with 3 elements at line 1 column 2"},
      {from_json<DependencyRule>, "[{}]", "invalid length 1, expected struct DependencyRule with 3 elements at line 1 column 4"},
      {from_json<NodeLayout>, R"({"x": 2147483648, "y": 0})",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 16"},
      {from_json<NodeLayout>, R"({"x": 1.5, "y": 0})", "invalid type: floating point `1.5`, expected i32 at line 1 column 9"},
      {from_json<NodeLayout>, R"({"x": null, "y": 0})", "invalid type: null, expected i32 at line 1 column 10"},
      {from_json<NodeLayout>, "{}", "missing field `x` at line 1 column 2"},
      {from_json<NodeLayout>, R"({"x": 1})", "missing field `y` at line 1 column 8"},
      {from_json<NodeLayout>, R"({"x": 1, "x": 2, "y": 0})", "duplicate field `x` at line 1 column 12"},
      {from_json<NodeLayout>, "[10]", "invalid length 1, expected struct NodeLayout with 4 elements at line 1 column 4"},
      {from_json<NodeLayout>, "[]", "invalid length 0, expected struct NodeLayout with 4 elements at line 1 column 2"},
      {from_json<NodeLayout>, "[1, 2, 3, 4, 5]", "trailing characters at line 1 column 14"},
      {from_json<EditorLayout>, R"({"nodes": null})", "invalid type: null, expected a map at line 1 column 14"},
      {from_json<EditorLayout>, R"({"nodes": []})", "invalid type: sequence, expected a map at line 1 column 10"},
      {from_json<EditorLayout>, R"({"nodes": {"n": "x"}})",
       R"(invalid type: string "x", expected struct NodeLayout at line 1 column 19)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.read(c.input), c.expected) << c.input;
}

TEST(RulesCodec, Yaml) {
  // YAML errors name the path to the failing field first, as nodes.a or workspace_paths[0]. Plain
  // scalars such as 123 and true read as strings where strings are wanted, 0x10 reads as 16 and
  // the key 12 reads as "12". A key with no value reads as empty for workspace_paths, a selector
  // and nodes, yet an explicit ~ is refused as a unit value. The array form that JSON accepts is
  // refused, and a missing field carries no position.
  const Case cases[] = {
      {from_yaml<Layer>, "name: a\nworkspace_paths:\n", R"({"name":"a"})"},
      {from_yaml<Layer>, "name: 123\nworkspace_paths:\n- [apps, true]\n",
       R"({"name":"123","workspace_paths":[["apps","true"]]})"},
      {from_yaml<Layer>, "name: a\nworkspace_paths: [a/b]\n",
       R"(workspace_paths[0]: invalid type: string "a/b", expected a sequence at line 2 column 19)"},
      {from_yaml<Layer>, "? [a]\n: 1\n", "invalid type: sequence, expected field identifier at line 1 column 3"},
      {from_yaml<Layer>, "[a]", "invalid type: sequence, expected struct Layer"},
      {from_yaml<DependencyRule>, "from:\nto:\n", R"({"from":{},"to":{}})"},
      {from_yaml<DependencyRule>, "from: {}\nto: {layer: x, workspace_path: []}\n",
       R"({"from":{},"to":{"layer":"x","workspace_path":[]}})"},
      {from_yaml<DependencyRule>, "from: ~\nto: {}\n",
       "from: invalid type: unit value, expected struct DependencySelector at line 1 column 7"},
      {from_yaml<DependencyRule>, "to: {}\n", "missing field `from`"},
      {from_yaml<NodeLayout>, "x: 2147483648\ny: 0\n",
       "x: invalid value: integer `2147483648`, expected i32 at line 1 column 4"},
      {from_yaml<EditorLayout>, "nodes:\n", "{}"},
      {from_yaml<EditorLayout>, "nodes:\n  12: {x: 1, y: 0x10}\n", R"({"nodes":{"12":{"x":1,"y":16}}})"},
      {from_yaml<EditorLayout>, "nodes: ~\n", "nodes: invalid type: unit value, expected a map at line 1 column 8"},
      {from_yaml<EditorLayout>, "nodes:\n  a:\n", "nodes.a: missing field `x` at line 2 column 5"},
      {from_yaml<EditorLayout>, "nodes:\n  a: [1, 2]\n",
       "nodes.a: invalid type: sequence, expected struct NodeLayout at line 2 column 6"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.read(c.input), c.expected) << c.input;
}

TEST(RulesCodec, WriterForms) {
  const Layer layer{"core", "the core", {{"apps", "core"}}};
  // The rule has a default from selector and no description, so the writers show from as {} and
  // leave description out.
  const DependencyRule rule{{}, {"ui", SegmentList{"apps", "web"}}, std::nullopt};
  // Pretty JSON indents by two spaces per level, keeps an empty object on one line as {}, and ends
  // with no newline.
  EXPECT_EQ(codec::write_json_pretty(rule),
            "{\n"
            "  \"from\": {},\n"
            "  \"to\": {\n"
            "    \"layer\": \"ui\",\n"
            "    \"workspace_path\": [\n"
            "      \"apps\",\n"
            "      \"web\"\n"
            "    ]\n"
            "  }\n"
            "}");
  // YAML writes nested maps in block style, list items at their key's indentation and an empty map
  // as {}, and ends every line with a newline.
  EXPECT_EQ(codec::write_yaml(rule),
            "from: {}\n"
            "to:\n"
            "  layer: ui\n"
            "  workspace_path:\n"
            "  - apps\n"
            "  - web\n");
  // A generic value orders keys by bytes.
  EXPECT_EQ(codec::to_json_value(layer).dump(),
            R"({"description":"the core","name":"core","workspace_paths":[["apps","core"]]})");
  // With width and height set, byte order puts them before x and y.
  EXPECT_EQ(codec::to_json_value(NodeLayout{1, 2, 3, 4}).dump(), R"({"height":4,"width":3,"x":1,"y":2})");
}

TEST(RulesCodec, ListWritersWriteEmptyListsAndNull) {
  // The entry writers add keyed members to an object that the caller opens and closes; take()
  // returns the text written.
  codec::JsonWriter writer(codec::JsonStyle::Pretty);
  writer.begin_object();
  // Unlike a Layer's own empty workspace_paths, an empty list entry is still written, as [].
  json::write_layers_entry(writer, "layers", {});
  // Both selectors have a layer and no workspace path, so each writes only its layer.
  json::write_rules_entry(writer, "rules", {DependencyRule{{"a", {}}, {"b", {}}, {}}});
  // An absent rule is written as null rather than left out.
  json::write_optional_rule_entry(writer, "matched_rule", std::nullopt);
  json::write_layers_entry(writer, "more", {Layer{"x", {}, {}}});
  writer.end_object();
  EXPECT_EQ(writer.take(),
            "{\n"
            "  \"layers\": [],\n"
            "  \"rules\": [\n"
            "    {\n"
            "      \"from\": {\n"
            "        \"layer\": \"a\"\n"
            "      },\n"
            "      \"to\": {\n"
            "        \"layer\": \"b\"\n"
            "      }\n"
            "    }\n"
            "  ],\n"
            "  \"matched_rule\": null,\n"
            "  \"more\": [\n"
            "    {\n"
            "      \"name\": \"x\"\n"
            "    }\n"
            "  ]\n"
            "}");
}

}  // namespace
}  // namespace quillbarrow::core
