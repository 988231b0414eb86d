// Reading records from JSON and YAML: the messages are the interface, so every
// case compares the whole text, position included.

#include <functional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "codec/codec.h"
#include "codec/test_records.h"

namespace quillbarrow::codec {
namespace {

using namespace testing;  // the test records
using ::testing::ElementsAre;

// Reads a T from JSON text and flattens the outcome to one string: "<ok>" on success, else the
// whole error message with its position, so each case compares a single value.
template <typename T>
std::string json_error(std::string_view text) {
  auto r = read_json<T>(text);
  return r ? std::string("<ok>") : r.error().message;
}

// Same flattening for YAML text, read with the default options; the message carries the path
// prefix and, where there is one, the position.
template <typename T>
std::string yaml_error(std::string_view text) {
  auto r = read_yaml<T>(text);
  return r ? std::string("<ok>") : r.error().message;
}

// Reads a generic value, so any well-formed JSON is accepted and only syntax, number-range and
// depth errors can show; the Syntax suite uses this to test the tokenizer apart from any record.
std::string value_error(std::string_view text) {
  auto r = read_json_value(text);
  return r ? std::string("<ok>") : r.error().message;
}

// One table row: `label` names the case in output, `read` is one of the flattening helpers, and
// `expected` is the full message (or "<ok>") that the helper must return.
struct ErrorCase {
  const char* label;
  std::function<std::string(std::string_view)> read;
  std::string input;
  std::string expected;
};

// Lets GoogleTest print a failing parameter as its label instead of a byte dump of the struct,
// which holds a std::function.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.label; }

class JsonErrors : public ::testing::TestWithParam<ErrorCase> {};

// The same body serves both the Records and Syntax instantiations; only the row's helper and input
// differ.
TEST_P(JsonErrors, MessageAndPosition) {
  const ErrorCase& c = GetParam();
  EXPECT_EQ(c.read(c.input), c.expected) << c.label;
}

// JSON positions count bytes and point at the last byte of what went wrong. For example, "null"
// ends at column 4, and in the duplicate-key row column 23 is the closing quote of the second
// "layers". The "missing from before to" row ends at column 20, the record's closing brace:
// required fields are checked in declared order after the whole map, so `from` is named first.
// "[5]" reports invalid length 6, not 1, because read_record_fields names the first required
// position among the fields left unread.
INSTANTIATE_TEST_SUITE_P(
    Records, JsonErrors,
    ::testing::Values(
        ErrorCase{"empty", json_error<ConfigFile>, "", "EOF while parsing a value at line 1 column 0"},
        ErrorCase{"blank", json_error<ConfigFile>, "  \n ", "EOF while parsing a value at line 2 column 1"},
        ErrorCase{"null root", json_error<ConfigFile>, "null",
                  "invalid type: null, expected struct ConfigFile at line 1 column 4"},
        ErrorCase{"text root", json_error<ConfigFile>, "\"x\"",
                  "invalid type: string \"x\", expected struct ConfigFile at line 1 column 3"},
        ErrorCase{"trailing value", json_error<ConfigFile>, "{} x", "trailing characters at line 1 column 4"},
        ErrorCase{"null list", json_error<ConfigFile>, R"({"layers": null})",
                  "invalid type: null, expected a sequence at line 1 column 15"},
        ErrorCase{"object for list", json_error<ConfigFile>, R"({"layers": {}})",
                  "invalid type: map, expected a sequence at line 1 column 11"},
        ErrorCase{"number for text", json_error<ConfigFile>, R"({"ignore_paths": [123]})",
                  "invalid type: integer `123`, expected a string at line 1 column 21"},
        ErrorCase{"second line", json_error<ConfigFile>, "{\n  \"layers\": 5\n}",
                  "invalid type: integer `5`, expected a sequence at line 2 column 13"},
        ErrorCase{"duplicate key", json_error<ConfigFile>, R"({"layers": [], "layers": []})",
                  "duplicate field `layers` at line 1 column 23"},
        ErrorCase{"duplicate after null", json_error<Layer>, R"({"description": null, "description" : "x"})",
                  "duplicate field `description` at line 1 column 36"},
        ErrorCase{"short layer array", json_error<ConfigFile>, R"({"layers": [[]]})",
                  "invalid length 0, expected struct Layer with 3 elements at line 1 column 14"},
        ErrorCase{"rule array with one side", json_error<DependencyRule>, "[{}]",
                  "invalid length 1, expected struct DependencyRule with 3 elements at line 1 column 4"},
        ErrorCase{"null selector", json_error<DependencyRule>, R"({"from": null, "to": {}})",
                  "invalid type: null, expected struct DependencySelector at line 1 column 13"},
        ErrorCase{"missing from before to", json_error<DependencyRule>, R"({"description": "d"})",
                  "missing field `from` at line 1 column 20"},
        ErrorCase{"i32 overflow", json_error<NodeLayout>, R"({"x": 2147483648, "y": 0})",
                  "invalid value: integer `2147483648`, expected i32 at line 1 column 16"},
        ErrorCase{"i32 underflow", json_error<NodeLayout>, R"({"x": -2147483649, "y": 0})",
                  "invalid value: integer `-2147483649`, expected i32 at line 1 column 17"},
        ErrorCase{"u64 beyond i32", json_error<NodeLayout>, R"({"x": 18446744073709551615})",
                  "invalid value: integer `18446744073709551615`, expected i32 at line 1 column 26"},
        ErrorCase{"beyond u64", json_error<NodeLayout>, R"({"x": 18446744073709551616})",
                  "invalid type: floating point `18446744073709552000.0`, expected i32 at line 1 column 26"},
        ErrorCase{"exponent", json_error<NodeLayout>, R"({"x": 1e3, "y": 0})",
                  "invalid type: floating point `1000.0`, expected i32 at line 1 column 9"},
        ErrorCase{"fraction", json_error<NodeLayout>, R"({"x": 1.5, "y": 0})",
                  "invalid type: floating point `1.5`, expected i32 at line 1 column 9"},
        ErrorCase{"node array too long", json_error<NodeLayout>, "[1, 2, 3, 4, 5]",
                  "trailing characters at line 1 column 14"},
        ErrorCase{"node array too short", json_error<NodeLayout>, "[10]",
                  "invalid length 1, expected struct NodeLayout with 4 elements at line 1 column 4"},
        ErrorCase{"nodes as array", json_error<EditorLayout>, R"({"nodes": []})",
                  "invalid type: sequence, expected a map at line 1 column 10"},
        ErrorCase{"view array stops before dependencyConfig", json_error<ViewConfig>, "[5]",
                  "invalid length 6, expected struct ViewConfig with 8 elements at line 1 column 3"},
        ErrorCase{"negative u32", json_error<ViewConfig>, R"({"depth": -1})",
                  "invalid value: integer `-1`, expected u32 at line 1 column 12"},
        ErrorCase{"u32 overflow", json_error<ViewConfig>, R"({"depth": 4294967296})",
                  "invalid value: integer `4294967296`, expected u32 at line 1 column 20"},
        ErrorCase{"text for boolean", json_error<DependencyGraphConfig>, R"({"local": "true"})",
                  "invalid type: string \"true\", expected a boolean at line 1 column 16"},
        ErrorCase{"graph array of three", json_error<DependencyGraphConfig>, "[true, true, true]",
                  "invalid length 3, expected struct DependencyGraphConfig with 4 elements at line 1 column 18"},
        ErrorCase{"location missing statement", json_error<SourceLocation>, R"({"file": "a", "line": 1})",
                  "missing field `statement` at line 1 column 24"},
        ErrorCase{"location 2-array", json_error<SourceLocation>, R"(["a", 1])",
                  "invalid length 2, expected struct SourceLocation with 3 elements at line 1 column 8"},
        ErrorCase{"location 4-array", json_error<SourceLocation>, R"(["a", 1, "s", 4])",
                  "trailing characters at line 1 column 15"},
        ErrorCase{"location text", json_error<SourceLocation>, R"("a")",
                  "invalid type: string \"a\", expected struct SourceLocation at line 1 column 3"},
        ErrorCase{"escaped control character shown", json_error<SourceLocation>, R"("a\u001b\n")",
                  "invalid type: string \"a\\u{1b}\\n\", expected struct SourceLocation at line 1 column 11"},
        // A quoted text is cut after 100 characters (not bytes).
        ErrorCase{"long text cut", json_error<ConfigFile>, "\"" + std::string(99, 'a') + "éb" + std::string(5000, 's') + "\"",
                  "invalid type: string \"" + std::string(99, 'a') + "é…\", expected struct ConfigFile at line 1 column 5104"},
        ErrorCase{"text of 100 characters kept", json_error<ConfigFile>, "\"" + std::string(100, 'a') + "\"",
                  "invalid type: string \"" + std::string(100, 'a') + "\", expected struct ConfigFile at line 1 column 102"},
        ErrorCase{"recursion inside a skipped key", json_error<ConfigFile>,
                  "{\"x\": " + std::string(128, '['), "recursion limit exceeded at line 1 column 134"},
        ErrorCase{"typed error before a later syntax error", json_error<ConfigFile>, R"({"layers": 5, )",
                  "invalid type: integer `5`, expected a sequence at line 1 column 12"},
        ErrorCase{"syntax error inside a skipped key", json_error<ConfigFile>, R"({"x": [1 2], "layers": 5})",
                  "expected `,` or `]` at line 1 column 10"}));

// Pure syntax errors on generic values. The depth rows pin the limit: 128 nested arrays pass (see
// DepthLimitIs128Levels), and the 129th '[' fails at column 129. The 130-bracket row shows that
// only the first excess is reported. The NUL row builds its input with an explicit length of 5 so
// the embedded zero byte survives.
INSTANTIATE_TEST_SUITE_P(
    Syntax, JsonErrors,
    ::testing::Values(ErrorCase{"missing colon", value_error, R"({"a" 1})", "expected `:` at line 1 column 6"},
                      ErrorCase{"array trailing comma", value_error, "[1,]", "trailing comma at line 1 column 4"},
                      ErrorCase{"object trailing comma", value_error, "{\"a\":1, }",
                                "trailing comma at line 1 column 9"},
                      ErrorCase{"array comma", value_error, "[1 2]", "expected `,` or `]` at line 1 column 4"},
                      ErrorCase{"object comma", value_error, R"({"a":1 "b":2})",
                                "expected `,` or `}` at line 1 column 8"},
                      ErrorCase{"key not a string", value_error, "{1:2}", "key must be a string at line 1 column 2"},
                      ErrorCase{"bad value", value_error, "[x]", "expected value at line 1 column 2"},
                      ErrorCase{"open string", value_error, "\"abc", "EOF while parsing a string at line 1 column 4"},
                      ErrorCase{"open list", value_error, "[1", "EOF while parsing a list at line 1 column 2"},
                      ErrorCase{"open object", value_error, "{", "EOF while parsing an object at line 1 column 1"},
                      ErrorCase{"open member", value_error, "{\"a\":", "EOF while parsing a value at line 1 column 5"},
                      ErrorCase{"control character", value_error, "\"a\tb\"",
                                "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
                      ErrorCase{"NUL byte", value_error, std::string("\"a\0b\"", 5),
                                "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
                      ErrorCase{"bad escape", value_error, R"("\q")", "invalid escape at line 1 column 2"},
                      ErrorCase{"invalid UTF-8", value_error, "\"a\xff\"",
                                "invalid unicode code point at line 1 column 3"},
                      ErrorCase{"lone surrogate", value_error, R"("\udc00")",
                                "invalid unicode code point at line 1 column 8"},
                      ErrorCase{"missing fraction", value_error, "1.x", "invalid number at line 1 column 3"},
                      ErrorCase{"number out of range", value_error, "[1e400]",
                                "number out of range at line 1 column 2"},
                      ErrorCase{"129 nested arrays", value_error, std::string(129, '['),
                                "recursion limit exceeded at line 1 column 129"},
                      ErrorCase{"130 nested arrays", value_error, std::string(130, '[') + std::string(130, ']'),
                                "recursion limit exceeded at line 1 column 129"},
                      ErrorCase{"second value", value_error, "{}\n\n  {}", "trailing characters at line 3 column 3"}));

// Array forms map element i to declared field i. A short array is accepted when no required field
// remains, so "[]" equals the default ConfigFile and ["core"] yields a Layer with only its name; a
// null element reads as absent for an optional field.
TEST(JsonRead, ArrayFormsFillFieldsInOrder) {
  auto config = read_json<ConfigFile>(R"([[["core"]], [], null, ["vendor"]])");
  ASSERT_TRUE(config) << config.error().message;
  ASSERT_EQ(config->layers.size(), 1u);
  EXPECT_EQ(config->layers[0], (Layer{"core", std::nullopt, {}}));
  EXPECT_EQ(config->ignore_paths, std::vector<std::string>{"vendor"});
  EXPECT_FALSE(config->layout);

  // Each line covers another record in array form, including nested ones: a map of NodeLayout
  // arrays inside EditorLayout, and an empty selector array.
  EXPECT_EQ(*read_json<ConfigFile>("[]"), ConfigFile{});
  EXPECT_EQ(*read_json<NodeLayout>("[10, 20, null, 40]"), (NodeLayout{10, 20, std::nullopt, 40}));
  EXPECT_EQ(*read_json<SourceLocation>(R"(["a.ts", 3, "import x"])"), (SourceLocation{"a.ts", 3, "import x"}));
  EXPECT_EQ(*read_json<EditorLayout>(R"([{"n": [1, 2]}])"), (EditorLayout{{{"n", NodeLayout{1, 2, {}, {}}}}}));
  EXPECT_EQ(*read_json<DependencySelector>("[]"), DependencySelector{});
  // Seven values are enough: the last field is optional.
  auto view = read_json<ViewConfig>(R"([1, [], null, null, null, false, [true, false, true, false]])");
  ASSERT_TRUE(view) << view.error().message;
  EXPECT_TRUE(view->dependency_config.cross_packages);
  EXPECT_FALSE(view->expanded_nodes);
}

TEST(JsonRead, KeysAfterEscapesUnknownKeysSkippedMapsKeepLaterEntry) {
  auto config = read_json<ConfigFile>(R"({
    "Layers": [1, {"deep": [null, true]}],
    "ignore\u005fpaths": ["a", "a"],
    "layout": {"nodes": {"n": {"x": 1, "y": 2}, "n": {"x": 3, "y": 4, "extra": {}}}},
    "workspaces": {"web": {"ignore_paths": 5}, "Api": {}}
  })");
  ASSERT_TRUE(config) << config.error().message;
  EXPECT_THAT(config->ignore_paths, ElementsAre("a", "a"));
  EXPECT_EQ(config->layout->nodes.at("n"), (NodeLayout{3, 4, {}, {}}));
  ASSERT_EQ(config->workspaces.size(), 2u);
  // Workspaces sit in a std::map, so byte order places "Api" before "web": uppercase letters sort
  // before lowercase ones.
  EXPECT_EQ(config->workspaces.begin()->first, "Api");
}

// Null stands for absence only when the field is a std::optional. An empty list given for an
// optional stays present and empty. selectedPackages is a non-optional list, so null there is a
// type error placed at column 37, the end of the null.
TEST(JsonRead, NullMeansAbsentOnlyForOptionalFields) {
  auto layer = read_json<Layer>(R"({"name": "a", "description": null})");
  ASSERT_TRUE(layer);
  EXPECT_FALSE(layer->description);
  auto selector = read_json<DependencySelector>(R"({"workspace_path": []})");
  ASSERT_TRUE(selector);
  EXPECT_EQ(selector->workspace_path, std::optional<Segments>(Segments{}));
  EXPECT_EQ(json_error<ViewConfig>(R"({"depth": 1, "selectedPackages": null})"),
            "invalid type: null, expected a sequence at line 1 column 37");
}

// The exact bounds of i32, u32 and u64 are accepted; the Records rows show that one past each
// bound is rejected with "invalid value".
TEST(JsonRead, IntegerLimits) {
  EXPECT_EQ(read_json<NodeLayout>(R"({"x": 2147483647, "y": -2147483648})")->y, -2147483648);
  EXPECT_EQ(read_json<ViewConfig>(R"({"depth": 4294967295, "dependencyConfig": [true, true, true, true]})")->depth,
            4294967295u);
  EXPECT_EQ(read_json<SourceLocation>(R"({"file": "", "line": 18446744073709551615, "statement": ""})")->line,
            18446744073709551615u);
}

// Generic objects come out in key byte order, so "B" precedes "a" and "b", and the later of two
// equal keys wins. Non-negative integers are stored as unsigned values and negative ones as
// signed.
TEST(JsonValue, ObjectsInKeyByteOrderLaterDuplicateWins) {
  auto v = read_json_value(R"({"b": 1, "B": [true, null, -2, 1.5, "é"], "a": {"z": 1, "z": 2}})");
  ASSERT_TRUE(v) << v.error().message;
  EXPECT_EQ(v->dump(), R"({"B":[true,null,-2,1.5,"é"],"a":{"z":2},"b":1})");
  EXPECT_TRUE((*v)["b"].is_number_unsigned());
  EXPECT_TRUE((*v)["B"][2].is_number_integer());
}

// Underflow such as 1e-400 becomes 0.0, while overflow such as 2e308 is an error at the number's
// first byte (column 5). 18446744073709551616 no longer fits u64 and is stored as a double, dumped
// as 1.8446744073709552e+19.
TEST(JsonValue, NumbersAreExact) {
  auto v = read_json_value("[0e-72, -0.0, 1e-400, 0.1, 18446744073709551615, -9223372036854775808, "
                           "18446744073709551616, 2.2250738585072011e-308]");
  ASSERT_TRUE(v) << v.error().message;
  EXPECT_EQ(v->dump(), "[0.0,-0.0,0.0,0.1,18446744073709551615,-9223372036854775808,1.8446744073709552e+19,"
                       "2.225073858507201e-308]");
  EXPECT_EQ(value_error("[1, 2e308]"), "number out of range at line 1 column 5");
}

// 128 levels of arrays are accepted; the Syntax suite shows the 129th level failing.
TEST(JsonValue, DepthLimitIs128Levels) {
  EXPECT_TRUE(read_json_value(std::string(128, '[') + std::string(128, ']')));
}

// --- YAML -------------------------------------------------------------------

class YamlErrors : public ::testing::TestWithParam<ErrorCase> {};

// YAML messages take the form "path: message at line L column C", where the path is built from map
// keys and [index] for list items.
TEST_P(YamlErrors, PathMessageAndPosition) {
  const ErrorCase& c = GetParam();
  EXPECT_EQ(c.read(c.input), c.expected) << c.label;
}

// Builds ten anchors, each a list of ten aliases to the one before. a0 holds 10 scalars, a1 100,
// and a9 10^10 if every alias were expanded; the case expects the reader to stop with "repetition
// limit exceeded".
std::string alias_bomb() {
  std::string text = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i < 10; ++i) {
    text += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
    // The first alias of each list is written without a leading comma.
    for (int k = 0; k < 10; ++k) text += (k ? ", *a" : "*a") + std::to_string(i - 1);
    text += "]\n";
  }
  return text;
}

// Reads with require_document set, so a text with no document is an EOF error instead of the empty
// record that read_yaml gives by default.
std::string pnpm_error(std::string_view text) {
  auto r = read_yaml<PnpmWorkspace>(text, YamlOptions{.require_document = true});
  return r ? std::string("<ok>") : r.error().message;
}

// YAML positions point at the first character of the offending node. "layers: null" gives column
// 9, and "x: 0x80000000" points at the hex integer, whose value 2147483648 exceeds i32. The
// long-text row keeps "SECRET=" plus 93 x's, 100 characters in all, before the ellipsis. Depth
// counts levels reached through aliases: the top map, 28 brackets and the 100-deep anchored list
// make 129 levels, so the error lands on the alias at column 32. An alias to an anchor that is
// still open reads as unknown.
INSTANTIATE_TEST_SUITE_P(
    Records, YamlErrors,
    ::testing::Values(
        ErrorCase{"null root", yaml_error<ConfigFile>, "null",
                  "invalid type: unit value, expected struct ConfigFile"},
        ErrorCase{"tilde root", yaml_error<ConfigFile>, "~", "invalid type: unit value, expected struct ConfigFile"},
        ErrorCase{"sequence root", yaml_error<ConfigFile>, "[]",
                  "invalid type: sequence, expected struct ConfigFile"},
        ErrorCase{"root after a comment has a position", yaml_error<ConfigFile>, "# c\n~",
                  "invalid type: unit value, expected struct ConfigFile at line 2 column 1"},
        ErrorCase{"null list", yaml_error<ConfigFile>, "layers: null",
                  "layers: invalid type: unit value, expected a sequence at line 1 column 9"},
        ErrorCase{"empty list item", yaml_error<ConfigFile>, "layers:\n-",
                  "layers[0]: missing field `name` at line 2 column 2"},
        ErrorCase{"empty rule item", yaml_error<ConfigFile>, "rules:\n- \n",
                  "rules[0]: missing field `from` at line 2 column 2"},
        ErrorCase{"duplicate in item", yaml_error<ConfigFile>, "layers:\n- name: a\n  name: b",
                  "layers[0]: duplicate field `name` at line 2 column 3"},
        ErrorCase{"duplicate top-level key", yaml_error<ConfigFile>, "layers: []\nlayers: []",
                  "duplicate field `layers`"},
        ErrorCase{"nested path", yaml_error<ConfigFile>, "workspaces:\n  go:\n    views:\n    - name: v",
                  "workspaces.go.views[0]: missing field `config` at line 4 column 7"},
        ErrorCase{"list positions in brackets", yaml_error<ConfigFile>,
                  "layers:\n- name: a\n  workspace_paths: [[a, [b]]]",
                  "layers[0].workspace_paths[0][1]: invalid type: sequence, expected a string at line 3 column 25"},
        ErrorCase{"rule side", yaml_error<ConfigFile>, "rules:\n- from: {layer: [x]}\n  to: {}",
                  "rules[0].from.layer: invalid type: sequence, expected a string at line 2 column 17"},
        ErrorCase{"record key not a scalar", yaml_error<ConfigFile>, "layers:\n- ? [a]\n  : 1",
                  "layers[0]: invalid type: sequence, expected field identifier at line 2 column 5"},
        ErrorCase{"map key not a scalar", yaml_error<ConfigFile>, "workspaces:\n  ? {a: 1}\n  : {}",
                  "workspaces: invalid type: map, expected a string at line 2 column 5"},
        ErrorCase{"sequence for a record", yaml_error<ConfigFile>, "views:\n- [a]",
                  "views[0]: invalid type: sequence, expected struct SavedView at line 2 column 3"},
        ErrorCase{"null map", yaml_error<ConfigFile>, "layout:\n  nodes: ~",
                  "layout.nodes: invalid type: unit value, expected a map at line 2 column 10"},
        ErrorCase{"empty node", yaml_error<EditorLayout>, "nodes:\n  n:",
                  "nodes.n: missing field `x` at line 2 column 5"},
        ErrorCase{"quoted number is a text", yaml_error<NodeLayout>, "x: \"123\"\ny: 0",
                  "x: invalid type: string \"123\", expected i32 at line 1 column 4"},
        ErrorCase{"float", yaml_error<NodeLayout>, "x: 1.5\ny: 0",
                  "x: invalid type: floating point `1.5`, expected i32 at line 1 column 4"},
        ErrorCase{"infinity", yaml_error<NodeLayout>, "x: -.inf",
                  "x: invalid type: floating point `-inf`, expected i32 at line 1 column 4"},
        ErrorCase{"beyond i64 is a float", yaml_error<NodeLayout>, "x: 9223372036854775808",
                  "x: invalid type: floating point `9223372036854776000.0`, expected i32 at line 1 column 4"},
        ErrorCase{"i32 range", yaml_error<NodeLayout>, "x: 0x80000000",
                  "x: invalid value: integer `2147483648`, expected i32 at line 1 column 4"},
        ErrorCase{"u32 range", yaml_error<ViewConfig>, "depth: -1",
                  "depth: invalid value: integer `-1`, expected u32 at line 1 column 8"},
        ErrorCase{"long text cut", yaml_error<DependencyGraphConfig>, "local: SECRET=" + std::string(200, 'x'),
                  "local: invalid type: string \"SECRET=" + std::string(93, 'x') + "…\", expected a boolean at line 1 column 8"},
        ErrorCase{"yes is a text", yaml_error<DependencyGraphConfig>, "local: yes",
                  "local: invalid type: string \"yes\", expected a boolean at line 1 column 8"},
        ErrorCase{"empty value for a boolean", yaml_error<DependencyGraphConfig>, "local:",
                  "local: invalid type: unit value, expected a boolean at line 1 column 7"},
        ErrorCase{"empty config", yaml_error<SavedView>, "name: v\nconfig:",
                  "config: missing field `depth` at line 2 column 8"},
        ErrorCase{"two documents", yaml_error<ConfigFile>, "a: 1\n---\nb: 2",
                  "deserializing from YAML containing more than one document is not supported"},
        ErrorCase{"bad indentation", yaml_error<ConfigFile>, "a:\n  b: 1\n c: 2",
                  "did not find expected key at line 3 column 2"},
        ErrorCase{"invalid UTF-8", yaml_error<ConfigFile>, "a: b\nc: \xff",
                  "invalid leading UTF-8 octet at line 2 column 4"},
        ErrorCase{"unknown anchor", yaml_error<ConfigFile>, "a: *x", "unknown anchor at line 1 column 4"},
        ErrorCase{"self-referring alias", yaml_error<ConfigFile>, "a: &x [*x]", "unknown anchor at line 1 column 8"},
        ErrorCase{"alias bomb", yaml_error<ConfigFile>, alias_bomb(), "repetition limit exceeded"},
        ErrorCase{"129 nested sequences", yaml_error<ConfigFile>,
                  "a: " + std::string(129, '[') + std::string(129, ']'),
                  "recursion limit exceeded at line 1 column 131"},
        ErrorCase{"alias nesting too deep", yaml_error<ConfigFile>,
                  "a: &a " + std::string(100, '[') + std::string(100, ']') + "\nb: " + std::string(28, '[') + "*a" +
                      std::string(28, ']'),
                  "recursion limit exceeded at line 2 column 32"},
        ErrorCase{"pnpm duplicate key", pnpm_error, "packages: [a]\npackages: [b]", "duplicate field `packages`"},
        ErrorCase{"pnpm without document", pnpm_error, "# nothing\n", "EOF while parsing a value"}));

// Empty text, blank lines, a lone comment, an empty document and "{}" all read as the default
// ConfigFile; pnpm_error shows that require_document turns the no-document cases into an error.
TEST(YamlRead, NoDocumentReadsAsTheEmptyRecord) {
  for (const char* text : {"", "  \n", "# only a comment\n", "---", "---\n...\n", "{}"}) {
    auto config = read_yaml<ConfigFile>(text);
    ASSERT_TRUE(config) << text << ": " << config.error().message;
    EXPECT_EQ(*config, ConfigFile{}) << text;
  }
}

// For text fields, plain scalars keep their source spelling: 123, true, ~ and 0x1F become the
// texts "123", "true", "~" and "0x1F", and the key 123 becomes "123". An empty value yields an
// empty list or map, an absent optional, or a default record. depth 007 reads as 7 and 0b101 as 5;
// True and FALSE are read as booleans.
TEST(YamlRead, ScalarTextsAndEmptyValues) {
  auto config = read_yaml<ConfigFile>(
      "ignore_paths: [123, true, ~, 0x1F, '', \"q\"]\n"
      "layers:\n"
      "layout:\n"
      "workspaces:\n"
      "  rust:\n"
      "  123:\n"
      "    layout: {}\n");
  ASSERT_TRUE(config) << config.error().message;
  EXPECT_THAT(config->ignore_paths, ElementsAre("123", "true", "~", "0x1F", "", "q"));
  EXPECT_TRUE(config->layers.empty());
  EXPECT_FALSE(config->layout);
  ASSERT_EQ(config->workspaces.size(), 2u);
  EXPECT_EQ(config->workspaces.at("rust"), WorkspaceConfig{});
  EXPECT_EQ(config->workspaces.at("123").layout, EditorLayout{});

  auto rule = read_yaml<DependencyRule>("from:\nto: {workspace_path: }\n");
  ASSERT_TRUE(rule) << rule.error().message;
  EXPECT_EQ(rule->from, DependencySelector{});
  EXPECT_FALSE(rule->to.workspace_path);  // an empty value is a null form for an optional

  auto view = read_yaml<ViewConfig>(
      "depth: 007\nselectedPackages:\nminLoc:\nmaxLoc: 0b101\ndependencyConfig: "
      "{crossPackages: True, local: FALSE, deduplicateEdges: true, enableEdgePropagation: false}");
  ASSERT_TRUE(view) << view.error().message;
  EXPECT_EQ(view->depth, 7u);
  EXPECT_TRUE(view->selected_packages.empty());
  EXPECT_FALSE(view->min_loc);
  EXPECT_EQ(view->max_loc, 5u);
  EXPECT_TRUE(view->dependency_config.cross_packages);
}

// An alias reads as a copy of its anchored node, so both layers compare equal and `to` takes the
// selector anchored in `from`. The merge key "<<" gets no special meaning and is skipped like any
// unknown key.
TEST(YamlRead, AliasesAreResolvedAndMergeKeysAreUnknownKeys) {
  auto config = read_yaml<ConfigFile>(
      "layers:\n- &core {name: core, workspace_paths: [[a, b]]}\n- *core\n"
      "rules:\n- {from: &sel {layer: core}, to: *sel, <<: {x: 1}}\n");
  ASSERT_TRUE(config) << config.error().message;
  ASSERT_EQ(config->layers.size(), 2u);
  EXPECT_EQ(config->layers[0], config->layers[1]);
  EXPECT_EQ(config->rules[0].to.layer, "core");
}

// Mirrors the JSON limit: 128 nested sequences are accepted.
TEST(YamlRead, DepthLimitIs128Levels) {
  auto v = read_yaml<nlohmann::json>(std::string(128, '[') + std::string(128, ']'));
  ASSERT_TRUE(v) << v.error().message;
}

// Generic values follow YAML core schema typing: x and '3' stay texts, ~ is null, and .nan is
// dumped as null. The later duplicate key z wins, as in JSON.
TEST(YamlRead, GenericValuesAreTypedByTheCoreSchema) {
  auto v = read_yaml<nlohmann::json>("b: [1, -2, 1.5, true, ~, x, '3', .nan]\na: {z: 1, z: 2}\n");
  ASSERT_TRUE(v) << v.error().message;
  EXPECT_EQ((*v)["a"].dump(), R"({"z":2})");
  EXPECT_EQ((*v)["b"].dump(), R"([1,-2,1.5,true,null,"x","3",null])");
}

// A hand-written value reader: a text restricted to a few names.
enum class Shade { Light, Dark };

}  // namespace

// Specialised in the codec namespace, where the primary template is declared, so read_value finds
// it through HasValueRead for Shade and for the containers holding it.
template <>
struct ValueCodec<Shade> {
  // Takes a text and maps it onto a Shade; any other text is turned into a reader error.
  static support::Status read(Reader& reader, Shade& out) {
    std::string text;
    // A non-text value fails inside read_text with the reader's own type error, which is passed on
    // unchanged.
    if (support::Status s = reader.read_text(text); !s) return s;
    if (text == "light" || text == "dark") {
      out = text == "light" ? Shade::Light : Shade::Dark;
      return {};
    }
    // value_error places the message at the value read last, so the text needs no position of its
    // own.
    return reader.value_error("unknown variant `" + text + "`, expected `light` or `dark`");
  }
};

namespace {

TEST(CustomReader, ErrorsArePlacedAtTheValue) {
  EXPECT_EQ(*read_json<std::vector<Shade>>(R"(["dark", "light"])"), (std::vector<Shade>{Shade::Dark, Shade::Light}));
  EXPECT_EQ(json_error<std::vector<Shade>>(R"(["dark", "dim"])"),
            "unknown variant `dim`, expected `light` or `dark` at line 1 column 14");
  using ShadeMap = std::map<std::string, Shade>;
  // A map exercises the path prefix, which a top-level list would leave at the root.
  EXPECT_EQ(yaml_error<ShadeMap>("a: dark\nb: dim"),
            "b: unknown variant `dim`, expected `light` or `dark` at line 2 column 4");
}

}  // namespace
}  // namespace quillbarrow::codec
