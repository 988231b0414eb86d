/*
 * Checks how ConfigFile reads JSON and YAML, how it writes each form and survives a round trip
 * through it, how rule configurations are built per section, and how ignore paths merge. The read
 * tables go through helpers that turn a read into one string, so a success and a failure are
 * compared the same way.
 */
#include "config/types.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "codec/codec.h"
#include "config/types_codec.h"

namespace quillbarrow::config {
namespace {

using core::DependencyRule;
using core::Layer;

// Comparing the compact write rather than the record lets one expected string show both the values
// read and the empty keys dropped, as when "[]" reads to "{}".
std::string from_json(std::string_view text) {
  auto read = ConfigFile::from_json(text);
  return read ? codec::write_json_compact(*read) : read.error().message;
}
std::string from_yaml(std::string_view text) {
  auto read = ConfigFile::from_yaml(text);
  return read ? codec::write_json_compact(*read) : read.error().message;
}

struct Case {
  std::string_view input;
  std::string_view expected;  // compact JSON of what was read, or the message
};

TEST(ConfigFile, ReadsJson) {
  // A JSON array is read positionally into the declared fields. The file record has six fields, so
  // in "[[], [], null, [], [], {}, 1]" the seventh element is trailing at column 28. A section has
  // four, so its fifth element fails the same way. A null layout reads as absent, while a null
  // list or section fails.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"null", "invalid type: null, expected struct ConfigFile at line 1 column 4"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"[]", "{}"},
      {R"([[{"name": "a"}]])", R"({"layers":[{"name":"a"}]})"},
      {"[[], [], null, [], [], {}, 1]", "trailing characters at line 1 column 28"},
      {R"({"layers": null})", "invalid type: null, expected a sequence at line 1 column 15"},
      {R"({"layers": [[]]})", "invalid length 0, expected struct Layer with 3 elements at line 1 column 14"},
      {R"({"ignore_paths": [123]})", "invalid type: integer `123`, expected a string at line 1 column 21"},
      {R"({"layers": [], "layers": []})", "duplicate field `layers` at line 1 column 23"},
      {R"({"layout": null, "views": []})", "{}"},
      {R"({"layout": {}})", R"({"layout":{}})"},
      {R"({"workspaces": []})", "invalid type: sequence, expected a map at line 1 column 15"},
      {R"({"workspaces": {"go": null}})", "invalid type: null, expected struct WorkspaceConfig at line 1 column 26"},
      {R"({"workspaces": {"go": [[{"name": "a"}], [], null, [], 5]}})",
       "trailing characters at line 1 column 55"},
      {R"({"workspaces": {"go": {"layers": [], "layers": []}}})", "duplicate field `layers` at line 1 column 45"},
      // Unknown keys are skipped at every level, sections have no
      // ignore_paths or workspaces of their own.
      {R"({"Layers": [1], "ignorePaths": 1, "workspace": {}, "workspaces": {"go": {"ignore_paths": ["x"],
          "workspaces": {"a": {}}}}})",
       R"({"workspaces":{"go":{}}})"},
      // Sections come out in byte order; a repeated name keeps the later one.
      {R"({"workspaces": {"web": {"layers": [["w1"]]}, "api": {}, "Api": [[["A"]]], "web": {"layers": [["w2"]]}}})",
       R"({"workspaces":{"Api":{"layers":[{"name":"A"}]},"api":{},"web":{"layers":[{"name":"w2"}]}}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(from_json(c.input), c.expected) << c.input;
}

TEST(ConfigFile, ReadsYaml) {
  // YAML reads an empty stream, a lone comment or a bare document marker as the empty record, and
  // "layers:" as an empty list. An explicit null fails for lists and sections but reads as absent
  // for layout. Errors carry the dotted path to the value, such as workspaces.go.views[0]. Scalars
  // in a string list come back as strings, and a numeric section key 8 becomes "8".
  const Case cases[] = {
      {"", "{}"},
      {"# only a comment\n", "{}"},
      {"{}", "{}"},
      {"---\n", "{}"},
      {"null", "invalid type: unit value, expected struct ConfigFile"},
      {"~", "invalid type: unit value, expected struct ConfigFile"},
      {"[]", "invalid type: sequence, expected struct ConfigFile"},
      {"a: 1\n---\nb: 2\n", "deserializing from YAML containing more than one document is not supported"},
      {"layers:\n", "{}"},
      {"layers: null\n", "layers: invalid type: unit value, expected a sequence at line 1 column 9"},
      {"layers:\n-\n", "layers[0]: missing field `name` at line 2 column 2"},
      {"rules:\n-\n", "rules[0]: missing field `from` at line 2 column 2"},
      {"layers:\n- name: a\n  name: b\n", "layers[0]: duplicate field `name` at line 2 column 3"},
      {"layers: []\nlayers: []\n", "duplicate field `layers`"},
      {"workspaces:\n  go:\n    views:\n    - name: v\n",
       "workspaces.go.views[0]: missing field `config` at line 4 column 7"},
      {"workspaces:\n  rust:\n    layers:\n    - name: a\n      workspace_paths: [[x], y]\n",
       R"(workspaces.rust.layers[0].workspace_paths[1]: invalid type: string "y", expected a sequence at line 5 column 30)"},
      {"ignore_paths: [123, true, ~]\n", R"({"ignore_paths":["123","true","~"]})"},
      {"layout:\n", "{}"},
      {"layout: ~\n", "{}"},
      {"layout: NULL\n", "{}"},
      {"layout: {}\n", R"({"layout":{}})"},
      {"workspaces:\n", "{}"},
      {"workspaces:\n  rust:\n", R"({"workspaces":{"rust":{}}})"},
      {"workspaces: ~\n", "workspaces: invalid type: unit value, expected a map at line 1 column 13"},
      {"workspaces:\n  ? [a]\n  : {}\n", "workspaces: invalid type: sequence, expected a string at line 2 column 5"},
      {"workspaces:\n  go: [a]\n", "workspaces.go: invalid type: sequence, expected struct WorkspaceConfig at line 2 column 7"},
      {"Layers: [1]\nworkspaces:\n  8: {ignore_paths: [x]}\n", R"({"workspaces":{"8":{}}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(from_yaml(c.input), c.expected) << c.input;
}

TEST(ConfigFile, WritesEmptyAndOmittedKeys) {
  // An empty record writes "{}" with no final line break as JSON, and "{}\n" as YAML.
  EXPECT_EQ(ConfigFile{}.write_json_pretty(), "{}");
  EXPECT_EQ(ConfigFile{}.to_yaml(), "{}\n");
  ConfigFile empty_lists;
  empty_lists.layers = {};
  EXPECT_EQ(empty_lists.write_json_pretty(), "{}");

  ConfigFile config;
  config.ignore_paths = {"vendor"};
  // An empty section still appears as "rust: {}", because the workspaces map holding it is
  // non-empty.
  config.workspaces["rust"] = {};
  EXPECT_EQ(config.to_yaml(),
            "ignore_paths:\n"
            "- vendor\n"
            "workspaces:\n"
            "  rust: {}\n");
  EXPECT_EQ(config.write_json_pretty(),
            "{\n"
            "  \"ignore_paths\": [\n"
            "    \"vendor\"\n"
            "  ],\n"
            "  \"workspaces\": {\n"
            "    \"rust\": {}\n"
            "  }\n"
            "}");
}

TEST(ConfigFile, WritesDeclaredOrderAndGenericValueInByteOrder) {
  ConfigFile config;
  // The absent second member is left out of the output, while the one workspace path becomes a
  // nested sequence.
  config.layers = {Layer{"ui", std::nullopt, {{"apps", "web"}}}};
  // The target's present but empty segment list is written as workspace_path: [], so an empty list
  // inside a present optional still shows. The source's absent path does not.
  config.rules = {DependencyRule{{"ui", std::nullopt}, {std::nullopt, core::SegmentList{}}, "ok"}};
  config.ignore_paths = {"dist"};
  // Layout nodes come out in byte order, so "B" precedes "b", and each node drops its absent
  // sizes: b has no width, and B has no height.
  config.layout = core::EditorLayout{{{"b", {1, 2, std::nullopt, 4}}, {"B", {0, 0, 5, std::nullopt}}}};
  // A default view config still writes depth 0 and each false flag, unlike the empty lists, which
  // are omitted.
  config.workspaces["web"].views = {core::SavedView{"v", {}}};
  EXPECT_EQ(config.to_yaml(),
            "layers:\n"
            "- name: ui\n"
            "  workspace_paths:\n"
            "  - - apps\n"
            "    - web\n"
            "rules:\n"
            "- from:\n"
            "    layer: ui\n"
            "  to:\n"
            "    workspace_path: []\n"
            "  description: ok\n"
            "layout:\n"
            "  nodes:\n"
            "    B:\n"
            "      x: 0\n"
            "      y: 0\n"
            "      width: 5\n"
            "    b:\n"
            "      x: 1\n"
            "      y: 2\n"
            "      height: 4\n"
            "ignore_paths:\n"
            "- dist\n"
            "workspaces:\n"
            "  web:\n"
            "    views:\n"
            "    - name: v\n"
            "      config:\n"
            "        depth: 0\n"
            "        showOnlyCircularDeps: false\n"
            "        dependencyConfig:\n"
            "          crossPackages: false\n"
            "          local: false\n"
            "          deduplicateEdges: false\n"
            "          enableEdgePropagation: false\n");
  config.layout.reset();
  config.workspaces.clear();
  // The generic value orders keys by bytes instead of by declaration: ignore_paths comes before
  // layers, and description before from and to.
  EXPECT_EQ(config.to_json_value().dump(),
            R"({"ignore_paths":["dist"],"layers":[{"name":"ui","workspace_paths":[["apps","web"]]}],)"
            R"("rules":[{"description":"ok","from":{"layer":"ui"},"to":{"workspace_path":[]}}]})");
}

// Every record, with texts that need quoting, survives each written form.
TEST(ConfigFile, RoundTripsThroughEveryForm) {
  ConfigFile config;
  // Names that read as a boolean or a number, or that hold line breaks and trailing spaces, must
  // come back as text. An empty name and an empty path list must be kept too.
  config.layers = {Layer{"true", "", {{"007", "a\nb"}, {}}}, Layer{"", "line1 \nline2", {}}};
  config.rules = {DependencyRule{{}, {"a: b", core::SegmentList{}}, "- x"},
                  DependencyRule{{std::nullopt, core::SegmentList{"#c", " lead"}}, {"~", std::nullopt}, std::nullopt}};
  // The 32-bit extremes and a negative size must survive, and the key "1.5" must stay a string.
  config.layout = core::EditorLayout{{{"n", {-2147483647 - 1, 2147483647, 0, std::nullopt}}, {"1.5", {0, 0, {}, -1}}}};
  // Duplicate entries are kept in order, and a tab and non-ASCII letters must pass through every
  // form.
  config.ignore_paths = {"dist", "dist", "null", "tab\there", "é/ü"};
  core::ViewConfig view;
  view.depth = 4294967295U;
  view.selected_packages = {"b", "b"};
  // A present but empty list differs from an absent one and must not collapse to it when read
  // back.
  view.deselected_nodes = std::vector<core::NodePath>{};
  view.min_loc = 0;
  view.max_loc = 7;
  view.show_only_circular_deps = true;
  view.dependency_config = {true, false, true, false};
  view.expanded_nodes = std::vector<core::NodePath>{{"a", "b"}, {}};
  config.views = {core::SavedView{"v", view}, core::SavedView{"v", {}}};
  // "Api" and "api" are distinct keys. "Api" repeats the top-level records with an empty but
  // present layout.
  config.workspaces["Api"] = WorkspaceConfig{config.layers, config.rules, core::EditorLayout{}, config.views};
  config.workspaces["api"] = {};

  const auto yaml = ConfigFile::from_yaml(config.to_yaml());
  ASSERT_TRUE(yaml.ok()) << yaml.error().message << "\n" << config.to_yaml();
  EXPECT_EQ(*yaml, config);
  const auto json = ConfigFile::from_json(config.write_json_pretty());
  ASSERT_TRUE(json.ok()) << json.error().message;
  EXPECT_EQ(*json, config);
  const auto compact = ConfigFile::from_json(codec::write_json_compact(config));
  ASSERT_TRUE(compact.ok()) << compact.error().message;
  EXPECT_EQ(*compact, config);
  const auto generic = ConfigFile::from_json(config.to_json_value().dump());
  ASSERT_TRUE(generic.ok()) << generic.error().message;
  EXPECT_EQ(*generic, config);
}

TEST(ConfigFile, RuleConfigOfEachScope) {
  const auto config = ConfigFile::from_yaml(
      "layers: [{name: top}]\n"
      "rules: [{from: {layer: top}, to: {layer: top}}]\n"
      "workspaces:\n"
      "  php:\n"
      "    layers: [{name: p}, {name: top}]\n"
      "    rules: [{from: {layer: p}, to: {}}]\n"
      "    layout: {nodes: {a: {x: 1, y: 2}}}\n"
      "  javascript:\n"
      "    layers: [{name: j}]\n"
      "    rules: [{from: {layer: j}, to: {}}]\n");
  ASSERT_TRUE(config.ok()) << config.error().message;
  // Lists the layer names, then each rule's source layer in angle brackets, so one string shows
  // the order of both lists.
  const auto names = [](const core::RuleConfig& rules) {
    std::string out;
    for (const Layer& layer : rules.layers) out += layer.name + " ";
    for (const DependencyRule& rule : rules.rules) out += "<" + rule.from.layer.value_or("") + "> ";
    return out;
  };
  EXPECT_EQ(names(config->rule_config()), "top <top> ");
  // Merging appends each section after the top level, in key order (javascript before php), and
  // keeps the repeated layer top.
  EXPECT_EQ(names(config->merged_rule_config()), "top j p top <top> <j> <p> ");
  // The sections' layouts never replace the top level's, even when it has none.
  EXPECT_FALSE(config->merged_rule_config().layout.has_value());
  // A named section gives only its own records and layout, not merged with the top level.
  EXPECT_EQ(names(config->rule_config_for("php")), "p top <p> ");
  EXPECT_TRUE(config->rule_config_for("php").layout.has_value());
  // The lookup is exact: "JavaScript" matches no section key and gives the empty configuration.
  EXPECT_EQ(config->rule_config_for("JavaScript"), core::RuleConfig{});

  // A group keeps its own section, even an empty one, and takes the top level
  // without one (a key spelt otherwise is no section of its own).
  EXPECT_EQ(config->rule_config_for_group("php"), config->rule_config_for("php"));
  EXPECT_EQ(config->rule_config_for_group("JavaScript"), config->rule_config());
  ConfigFile empty_section = *config;
  empty_section.workspaces["go"] = {};
  // An empty section still counts as the group's own and wins over the top level.
  EXPECT_EQ(empty_section.rule_config_for_group("go"), core::RuleConfig{});

  ConfigFile top_only;
  top_only.layers = {Layer{"a", {}, {}}};
  // A layer name is no section. With no sections, rule_config_for gives the empty configuration,
  // while the group lookup falls back to the top level.
  EXPECT_EQ(top_only.rule_config_for("a"), core::RuleConfig{});
  EXPECT_EQ(top_only.rule_config_for_group("a"), top_only.rule_config());
  EXPECT_EQ(ConfigFile{}.rule_config(), core::RuleConfig{});
}

TEST(MergeIgnorePaths, CommandLineFirstThenNewFileEntries) {
  using List = std::vector<std::string>;
  const auto with_paths = [](List paths) {
    ConfigFile config;
    config.ignore_paths = std::move(paths);
    return std::optional<ConfigFile>{config};
  };
  struct MergeCase {
    std::optional<List> cli;
    std::optional<ConfigFile> config;
    std::optional<List> expected;
  };
  // Command-line paths come first, with their own duplicates kept. File paths follow, each once,
  // only when not yet present. Nothing on either side gives nullopt rather than an empty list.
  // Paths are compared as text, so "./dist" and "dist/" stay apart from "dist".
  const MergeCase cases[] = {
      {List{"dist", "dist"}, with_paths({"dist", "tmp", "tmp"}), List{"dist", "dist", "tmp"}},
      {std::nullopt, std::nullopt, std::nullopt},
      {List{}, with_paths({}), std::nullopt},
      {List{}, ConfigFile{}, std::nullopt},
      {std::nullopt, with_paths({"a"}), List{"a"}},
      {List{"b"}, std::nullopt, List{"b"}},
      {List{"dist"}, with_paths({"./dist", "dist/", "dist"}), List{"dist", "./dist", "dist/"}},
  };
  for (const MergeCase& c : cases) EXPECT_EQ(types::merge_ignore_paths(c.cli, c.config), c.expected);
}

}  // namespace
}  // namespace quillbarrow::config
