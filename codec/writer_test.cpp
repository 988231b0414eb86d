// Writing records as JSON (indented, compact), YAML and generic values, and
// reading every written form back.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "codec/codec.h"
#include "codec/test_records.h"
#include "support/text.h"

namespace quillbarrow::codec {
namespace {

using namespace testing;  // the test records

// One non-empty list plus one workspace whose record is all defaults, so a test sees both omission
// and an empty nested object written as {}.
ConfigFile vendor_and_go() {
  ConfigFile c;
  c.ignore_paths = {"vendor"};
  c.workspaces["go"] = WorkspaceConfig{};
  return c;
}

// Every ConfigFile field is omitted when empty or absent, so nothing is written. YAML ends with a
// line break; JSON does not.
TEST(Write, EmptyRecord) {
  EXPECT_EQ(write_json_pretty(ConfigFile{}), "{}");
  EXPECT_EQ(write_json_compact(ConfigFile{}), "{}");
  EXPECT_EQ(write_yaml(ConfigFile{}), "{}\n");
}

TEST(Write, OmissionsOrderAndLayout) {
  const ConfigFile c = vendor_and_go();
  // Keys follow descriptor order. The YAML sequence under a key starts at column zero, and the
  // nested record with no members is written in flow form as {}.
  EXPECT_EQ(write_yaml(c), "ignore_paths:\n- vendor\nworkspaces:\n  go: {}\n");
  EXPECT_EQ(write_json_pretty(c),
            "{\n  \"ignore_paths\": [\n    \"vendor\"\n  ],\n  \"workspaces\": {\n    \"go\": {}\n  }\n}");
  EXPECT_EQ(write_json_compact(c), R"({"ignore_paths":["vendor"],"workspaces":{"go":{}}})");

  // An empty present list of an optional field is written; an absent one is not.
  ViewConfig v;
  // Present but empty, so it is written as []. depth and showOnlyCircularDeps appear at their
  // defaults because their rule is Always, while the empty selectedPackages is left out.
  v.deselected_nodes = std::vector<Segments>{};
  EXPECT_EQ(write_json_compact(v),
            R"({"depth":0,"deselectedNodes":[],"showOnlyCircularDeps":false,"dependencyConfig":)"
            R"({"crossPackages":false,"local":false,"deduplicateEdges":false,"enableEdgePropagation":false}})");
  // An empty inner list is written in flow form, while the non-empty one nests as "- - x".
  EXPECT_EQ(write_yaml(std::vector<std::vector<std::string>>{{"x"}, {}}), "- - x\n- []\n");
}

// Covers the three write rules on optional and bool members.
struct Nullable {
  std::optional<std::string> package;
  std::optional<std::uint64_t> loc;
  bool truncated = false;
};

}  // namespace

template <>
struct RecordDesc<Nullable> {
  static constexpr std::string_view name = "Nullable";
  static constexpr auto fields = std::tuple{field<&Nullable::package>("package", Presence::Optional, Write::Always),
                                            field<&Nullable::loc>("loc", Presence::Optional, Write::WhenPresent),
                                            field<&Nullable::truncated>("truncated", Presence::Default,
                                                                        Write::WhenNonEmpty)};
};

namespace {

// package has no value yet is written as null because its rule is Always. loc is absent and
// truncated is false, so both are left out. Once they are set, all three appear.
TEST(Write, AbsentOptionalWrittenAlwaysIsNull) {
  EXPECT_EQ(write_json_compact(Nullable{}), R"({"package":null})");
  EXPECT_EQ(write_yaml(Nullable{}), "package: null\n");
  EXPECT_EQ(write_json_compact(Nullable{"p", 3, true}), R"({"package":"p","loc":3,"truncated":true})");
}

TEST(Write, JsonEscapes) {
  const std::string text = std::string("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f é") + std::string(1, '\0');
  EXPECT_EQ(write_json_compact(std::vector<std::string>{text}),
            "[\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f é\\u0000\"]");
}

TEST(Write, JsonLayoutMatchesNlohmannDump) {
  std::vector<std::string> texts;
  // One text for each ASCII byte, followed by "x", so every control character is escaped in a
  // pretty and a compact layout.
  for (int c = 0; c < 0x80; ++c) texts.push_back(std::string(1, static_cast<char>(c)) + "x");
  texts.push_back("é€😀\u00e9/");
  std::map<std::string, std::vector<std::string>> doc{{"texts", texts}, {"empty", {}}, {"q\"k", {""}}};
  // doc is a std::map, so the ordered_json built from it keeps byte key order, which is the order
  // the writer uses.
  const nlohmann::ordered_json reference = doc;
  EXPECT_EQ(write_json_pretty(doc), reference.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
  EXPECT_EQ(write_json_compact(doc), reference.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));

  // Eighty levels of nested arrays check the indentation deep down against dump(2).
  nlohmann::json deep = 1;
  for (int level = 0; level < 80; ++level) deep = nlohmann::json::array({deep, level});
  EXPECT_EQ(dump_json_pretty(deep), deep.dump(2));
}

// "a\xff" becomes "a" followed by one U+FFFD, and the lone "\xc3" becomes one U+FFFD. Keys are
// repaired the same way, both in JSON text and in the generic value.
TEST(Write, InvalidUtf8BecomesReplacementCharacter) {
  const std::vector<std::string> texts{"a\xff", "\xc3"};
  EXPECT_EQ(write_json_compact(texts), "[\"a\xEF\xBF\xBD\",\"\xEF\xBF\xBD\"]");
  EXPECT_EQ(write_yaml(texts), "- a\xEF\xBF\xBD\n- \xEF\xBF\xBD\n");
  std::map<std::string, std::string> keyed{{"k\xff", "v"}};
  EXPECT_EQ(write_json_compact(keyed), "{\"k\xEF\xBF\xBD\":\"v\"}");
  EXPECT_EQ(to_json_value(keyed).dump(), "{\"k\xEF\xBF\xBD\":\"v\"}");
}

// Texts are escaped and checked for UTF-8 eight bytes at a time where they
// can be: every special byte and every kind of invalid sequence at each
// position around those steps gives what a repair to valid UTF-8 followed by
// nlohmann's dump gives.
TEST(Write, JsonEscapesAtEveryPositionMatchNlohmannDump) {
  // Escapable bytes, valid multi-byte characters and several malformed sequences.
  const std::string pieces[] = {"\"", "\\", "\n", std::string(1, '\0'), "\x1f", "\x7f", "/", "é", "€", "😀",
                                "\xff", "\xc3", "\x80", "\xe2\x82", "\xed\xa0\x80", "\xc0\xaf", "\xf4\x90\x80\x80"};
  std::vector<std::string> texts;
  for (const std::string& piece : pieces) {
    // at runs from 0 to 17, so the piece starts at every offset around two 8-byte steps; at = 8,
    // for example, puts it exactly at the start of the second step. The second form ends the text
    // with the piece, leaving nothing after it.
    for (std::size_t at = 0; at <= 17; ++at) {
      texts.push_back(std::string(at, 'a') + piece + std::string(17 - at, 'b'));
      texts.push_back(std::string(at, 'c') + piece);
    }
  }
  for (const std::string& text : texts) {
    // The reference repairs the text to valid UTF-8 first, then lets nlohmann escape it.
    const nlohmann::json reference = support::text::lossy_utf8(text);
    EXPECT_EQ(write_json_compact(std::vector<std::string>{text}), "[" + reference.dump() + "]") << text;
  }
}

// Collects what a writer hands to its sink, piece by piece; fails every
// piece after the first `good` ones.
class RecordingBuf final : public std::streambuf {
 public:
  // The SIZE_MAX default never fails. Returning 0 from xsputn makes the ostream set its bad state.
  explicit RecordingBuf(std::size_t good = SIZE_MAX) : good_(good) {}
  std::string text;
  std::vector<std::size_t> pieces;

 protected:
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    if (pieces.size() >= good_) return 0;
    pieces.push_back(static_cast<std::size_t>(size));
    text.append(data, static_cast<std::size_t>(size));
    return size;
  }
  // Single characters go through xsputn, so they are recorded and can fail like any other piece.
  int_type overflow(int_type c) override {
    const char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
  }

 private:
  std::size_t good_;
};

TEST(Write, StreamedJsonComesInBlocksAndEqualsTheTextInMemory) {
  std::vector<std::map<std::string, std::string>> rows;
  // 20000 rows make a document far larger than one 131072-byte block.
  for (int i = 0; i < 20000; ++i) {
    rows.push_back({{"name", "row " + std::to_string(i)}, {"text", std::string(i % 40, 'x')}});
  }
  for (const bool pretty : {true, false}) {
    RecordingBuf sink;
    std::ostream out(&sink);
    if (pretty) {
      write_json_pretty(out, rows);
    } else {
      write_json_compact(out, rows);
    }
    EXPECT_EQ(sink.text, pretty ? write_json_pretty(rows) : write_json_compact(rows));
    // More than three pieces shows that the text was sent in blocks rather than in one piece at
    // the end.
    ASSERT_GT(sink.pieces.size(), 3u);
    // A block is handed over between values once it reaches kBlockSize, so a piece can exceed the
    // block by at most about one small value's text.
    EXPECT_LT(*std::max_element(sink.pieces.begin(), sink.pieces.end()), JsonWriter::kBlockSize + 1024);
  }
}

TEST(Write, StreamingStopsAtAFailedSink) {
  // Several blocks' worth of text, with a sink that accepts only the first piece.
  std::vector<std::string> texts(100000, "some text");
  RecordingBuf sink(1);
  std::ostream out(&sink);
  write_json_pretty(out, texts);
  EXPECT_FALSE(out);
  // After the failure the writer hands the sink nothing more, and what did arrive is a prefix of
  // the full text.
  EXPECT_EQ(sink.pieces.size(), 1u);
  EXPECT_EQ(sink.text, write_json_pretty(texts).substr(0, sink.text.size()));

  JsonWriter writer(JsonStyle::Compact, out);
  writer.begin_array();
  // finish() with an array still open throws, and take() on a writer that has a sink throws even
  // after the array is closed.
  EXPECT_THROW(writer.finish(), std::logic_error);
  writer.end_array();
  EXPECT_THROW(writer.take(), std::logic_error);
}

// Texts that would read back as a boolean, a number or null are single-quoted, as are empty texts
// and texts containing ": ". "a\nb" becomes a literal block with |-, but a space before the break
// forces double quotes. "yes" stays plain.
TEST(Write, YamlScalarStyles) {
  const std::vector<std::string> texts{"true", "", "007", "a\nb", "line1 \nline2", "a: b", "~", "1e3", "-.inf",
                                       "plain", "yes", "ü"};
  EXPECT_EQ(write_yaml(texts),
            "- 'true'\n- ''\n- '007'\n- |-\n  a\n  b\n- \"line1 \\nline2\"\n- 'a: b'\n- '~'\n- '1e3'\n"
            "- '-.inf'\n- plain\n- yes\n- ü\n");
  // Keys are quoted under the same rule as values.
  std::map<std::string, std::int32_t> keys{{"123", 1}, {"null", 2}};
  EXPECT_EQ(write_yaml(keys), "'123': 1\n'null': 2\n");
}

// libyaml 0.2.5 counts characters beyond U+FFFF as unprintable and would
// write them as \U escapes inside double quotes.
TEST(Write, YamlWritesCharactersBeyondTheBasicPlaneAsThemselves) {
  // A character beyond U+FFFF neither forces quotes nor becomes an escape, and "true😀" stays plain
  // because it no longer reads as a boolean.
  const std::pair<std::string, std::string> cases[] = {
      {"😀", "- 😀\n"},
      {"a😀b 𝔸", "- a😀b 𝔸\n"},
      {"a\n😀", "- |-\n  a\n  😀\n"},                 // still a literal block
      {"tab\t😀", "- \"tab\\t😀\"\n"},               // double-quoted for the tab only
      {"\ue000\U0001F600\ue001", "- \ue000😀\ue001\n"},  // private-use characters of the text stay apart
      {"true😀", "- true😀\n"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(write_yaml(std::vector<std::string>{text}), expected) << text;
  }
  EXPECT_EQ(write_yaml(std::map<std::string, std::string>{{"😀", "🚀"}}), "😀: 🚀\n");
}

// Keys are sorted by bytes at every depth: description before name, config before name, and
// deduplicateEdges before enableEdgePropagation before local. maxLoc stays absent.
TEST(Write, GenericValueOrdersKeysByBytesAtEveryDepth) {
  Layer layer{"core", "d", {{"apps", "web"}}};
  EXPECT_EQ(to_json_value(layer).dump(), R"({"description":"d","name":"core","workspace_paths":[["apps","web"]]})");
  ViewConfig v;
  v.min_loc = 1;
  const nlohmann::json value = to_json_value(SavedView{"v", v});
  EXPECT_EQ(dump_json_compact(value),
            R"({"config":{"dependencyConfig":{"crossPackages":false,"deduplicateEdges":false,)"
            R"("enableEdgePropagation":false,"local":false},"depth":0,"minLoc":1,"showOnlyCircularDeps":false},)"
            R"("name":"v"})");
  // Doubles keep nlohmann's spelling, so 1e20 becomes 1e+20.
  EXPECT_EQ(dump_json_pretty(nlohmann::json::parse(R"({"b":[1.5,1e20],"a":{}})")),
            "{\n  \"a\": {},\n  \"b\": [\n    1.5,\n    1e+20\n  ]\n}");
}

// Both text forms walk a generic value the same way; only floating-point
// numbers are spelled by each format.
TEST(Write, GenericValueInBothTextForms) {
  // An invalid text, the uint64 maximum and non-finite doubles together.
  const nlohmann::json value = {
      {"t", {{"s", "x\xff"}, {"b", false}, {"n", nullptr}, {"e", nlohmann::json::array()}}},
      {"i", -1},
      {"u", 18446744073709551615u},
      {"f", {1.0, 1e20, 0.5, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
             std::numeric_limits<double>::quiet_NaN()}},
  };
  // JSON spells infinity and NaN as null, while YAML spells them .inf, -.inf and .nan; 1.0 keeps
  // its ".0" in both.
  EXPECT_EQ(dump_json_compact(value),
            "{\"f\":[1.0,1e+20,0.5,null,null,null],\"i\":-1,"
            "\"t\":{\"b\":false,\"e\":[],\"n\":null,\"s\":\"x\xEF\xBF\xBD\"},\"u\":18446744073709551615}");
  EXPECT_EQ(write_yaml(value),
            "f:\n- 1.0\n- 1e+20\n- 0.5\n- .inf\n- -.inf\n- .nan\ni: -1\n"
            "t:\n  b: false\n  e: []\n  n: null\n  s: x\xEF\xBF\xBD\nu: 18446744073709551615\n");
}

// Hand-written writers plug in through the descriptor and can still reuse the
// descriptor's fields.
struct Tagged {
  std::string name;
  bool flag = false;
};

}  // namespace

// When a descriptor provides write, the writer uses it instead of the fields, so flag comes before
// name in the output. write_record_fields writes the listed fields into the object that write has
// already opened.
template <>
struct RecordDesc<Tagged> {
  static constexpr std::string_view name = "Tagged";
  static constexpr auto fields = std::tuple{field<&Tagged::name>("name", Presence::Required, Write::Always)};
  static void write(Writer& w, const Tagged& t) {
    w.begin_object();
    if (t.flag) {
      w.key("flag");
      w.boolean(true);
    }
    write_record_fields(w, t);
    w.end_object();
  }
};

namespace {

// write_value works as the member after an open object's key, and an empty vector writes the short
// form [].
TEST(Write, HandWrittenWriterAndMemberOfAnOpenObject) {
  JsonWriter w(JsonStyle::Pretty);
  w.begin_object();
  w.key("items");
  write_value(w, std::vector<Tagged>{{"a", true}, {"b", false}});
  w.key("none");
  write_value(w, std::vector<Tagged>{});
  w.end_object();
  EXPECT_EQ(w.take(),
            "{\n  \"items\": [\n    {\n      \"flag\": true,\n      \"name\": \"a\"\n    },\n    {\n      \"name\": "
            "\"b\"\n    }\n  ],\n  \"none\": []\n}");
  // The reader still accepts the flag key, which the fields do not list, and reads name.
  EXPECT_EQ(read_json<Tagged>(R"({"name": "x", "flag": 1})")->name, "x");
}

// A key inside an array throws, and take() with the array still open throws as well.
TEST(Write, MisuseIsAProgrammingError) {
  JsonWriter w(JsonStyle::Compact);
  w.begin_array();
  EXPECT_THROW(w.key("k"), std::logic_error);
  EXPECT_THROW(w.take(), std::logic_error);
}

// --- Round trips ------------------------------------------------------------

ConfigFile full_config() {
  // Texts that YAML would misread unless quoted or escaped: indicator characters, look-alike
  // scalars, leading and trailing spaces, line breaks, tabs and control characters, and characters
  // beyond U+FFFF.
  const std::vector<std::string> tricky{"true", "", "007", "a\nb", "line1 \nline2", "a: b", " lead", "trail ",
                                        "#c", "- x", "tab\there", "cr\rx", "ü", "null", "~", "1e3", "0x1F", ".inf",
                                        "ends\n\n", "\n", "'q'", "\"dq\"", "[x]", "{y}", "&a", "*a", "!t", "%p",
                                        "@at", "`b", "?", ":", "-", "a #b", "\x7f", "\xc2\x85nel", "\xef\xbb\xbf" "bom",
                                        "😀", "\ue000😀\n\U0010FFFF"};
  ConfigFile c;
  c.ignore_paths = tricky;
  c.layers.push_back(Layer{"core", std::string("multi\nline"), {{"apps", "web"}, {}, {""}}});
  c.layers.push_back(Layer{"", std::string(""), {}});
  c.rules.push_back(DependencyRule{DependencySelector{"core", Segments{}}, DependencySelector{}, "d"});
  c.rules.push_back(DependencyRule{DependencySelector{std::nullopt, Segments{"x"}}, DependencySelector{"y", {}}, {}});
  EditorLayout layout;
  // The int32 minimum is written as -2147483647 - 1 because 2147483648 does not fit in an int.
  // width is present and zero, while height is absent.
  for (const std::string& t : tricky) layout.nodes[t] = NodeLayout{-2147483647 - 1, 2147483647, 0, std::nullopt};
  layout.nodes[std::string(200, 'k')] = NodeLayout{1, 2, std::nullopt, 4};
  // A key with a line break, plus an all-zero layout.
  layout.nodes["key\nwith break"] = NodeLayout{};
  c.layout = layout;
  ViewConfig view;
  view.depth = 4294967295u;
  // The duplicates are kept, and the min above max passes, because the codec does not validate
  // values.
  view.selected_packages = {"p", "p"};
  view.deselected_nodes = std::vector<Segments>{};
  view.min_loc = 10;
  view.max_loc = 1;
  view.show_only_circular_deps = true;
  view.dependency_config = DependencyGraphConfig{true, false, true, false};
  view.expanded_nodes = std::vector<Segments>{{"a", "b"}};
  c.views.push_back(SavedView{"v", view});
  c.workspaces["rust"] = WorkspaceConfig{};
  // "Api" sorts before "rust" by bytes. Its layout is present but empty, so it writes {} and must
  // read back as present.
  c.workspaces["Api"] = WorkspaceConfig{{Layer{"l", {}, {}}}, {}, EditorLayout{}, {SavedView{"w", ViewConfig{}}}};
  return c;
}

// Each text form must read back equal under the defaulted operator==.
TEST(RoundTrip, EveryWrittenFormReadsBackEqual) {
  const ConfigFile c = full_config();
  for (const std::string& text : {write_json_pretty(c), write_json_compact(c)}) {
    auto back = read_json<ConfigFile>(text);
    ASSERT_TRUE(back) << back.error().message << "\n" << text;
    EXPECT_EQ(*back, c);
  }
  const std::string yaml = write_yaml(c);
  auto back = read_yaml<ConfigFile>(yaml);
  ASSERT_TRUE(back) << back.error().message << "\n" << yaml;
  EXPECT_EQ(*back, c) << yaml;

  // The uint64 maximum line and a statement ending in a line break.
  const SourceLocation location{"src/a.ts", 18446744073709551615u, "import { a } from \"./b\";\n"};
  auto json_location = read_json<SourceLocation>(write_json_pretty(location));
  ASSERT_TRUE(json_location) << json_location.error().message;
  EXPECT_EQ(*json_location, location);
  auto yaml_location = read_yaml<SourceLocation>(write_yaml(location));
  ASSERT_TRUE(yaml_location) << yaml_location.error().message << "\n" << write_yaml(location);
  EXPECT_EQ(*yaml_location, location);
}

// Generic values go through pretty JSON and YAML, and each must read back equal.
TEST(RoundTrip, GenericValues) {
  auto v = read_json_value(R"({"a": [1, -1, 0.5, "x", null, true, {}], "b": {"c": []}})");
  ASSERT_TRUE(v);
  EXPECT_EQ(*read_json_value(dump_json_pretty(*v)), *v);
  auto y = read_yaml<nlohmann::json>(write_yaml(*v));
  ASSERT_TRUE(y) << y.error().message;
  EXPECT_EQ(*y, *v);
}

// Records in key order write what their generic value writes, without
// building it.
TEST(Write, KeyOrderBytesMatchesTheGenericValue) {
  // KeyOrder::Bytes writes a record straight to the JsonWriter with sorted keys. The result must
  // match building the generic value and dumping it.
  const ConfigFile c = full_config();
  JsonWriter pretty(JsonStyle::Pretty);
  write_value<KeyOrder::Bytes>(pretty, c);
  EXPECT_EQ(pretty.take(), dump_json_pretty(to_json_value(c)));
  JsonWriter compact(JsonStyle::Compact);
  write_value<KeyOrder::Bytes>(compact, std::vector<SavedView>{SavedView{"v", ViewConfig{}}});
  EXPECT_EQ(compact.take(), dump_json_compact(to_json_value(std::vector<SavedView>{SavedView{"v", ViewConfig{}}})));
}

}  // namespace
}  // namespace quillbarrow::codec
