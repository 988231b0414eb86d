/*
 * Tests the workspace-wide check and the single-edge queries on configurations built here. The
 * workspace tests use ModelBuilder workspaces and assert on the counters, on the resolved target
 * location of each violation, and on walk order. The selector and label tables call the matching
 * helpers directly with hand-built layer tables. The verdict and placement tests check reason
 * texts, which rule wins, and which layer wins when several claim a node.
 */
#include "core/validation/validator.h"

#include <gtest/gtest.h>

#include "testkit/model_builder.h"

namespace quillbarrow::core::validation::validator {
namespace {

using testkit::at;
using testkit::ModelBuilder;
using testkit::ref;

// The description slot is left empty; only name and paths matter to matching.
Layer layer(std::string name, std::vector<SegmentList> paths) {
  return Layer{std::move(name), std::nullopt, std::move(paths)};
}

// Sets a selector by layer name alone; `under` sets it by path alone. When both are set, the layer
// decides alone (see "layer wins over path").
DependencySelector in_layer(std::string name) { return {std::move(name), std::nullopt}; }
DependencySelector under(SegmentList path) { return {std::nullopt, std::move(path)}; }

// Argument order follows the rule struct: from side, to side, then an optional description that
// shows up in verdict reasons.
DependencyRule allow(DependencySelector from, DependencySelector to,
                     std::optional<std::string> description = std::nullopt) {
  return DependencyRule{std::move(from), std::move(to), std::move(description)};
}

// Every result keeps its counters consistent with its list.
ValidationResult validate(const Workspace& workspace, const RuleConfig& config) {
  ValidationResult result = find_rule_violations(workspace, config);
  // Every counted edge is either allowed or a violation. The subtraction is unsigned, so an
  // allowed count above the checked count would wrap around and fail this check.
  EXPECT_EQ(result.violations.size(), result.dependencies_checked - result.dependencies_allowed);
  return result;
}

// Keeps result order, so comparing whole vectors also checks walk order.
std::vector<std::string> texts(const ValidationResult& result) {
  std::vector<std::string> out;
  for (const RuleViolation& v : result.violations) out.push_back(violation::display(v));
  return out;
}

// An empty configuration returns before any walk, so even the two local imports are not counted.
TEST(FindRuleViolations, WithoutRulesOrLayersNothingIsWalked) {
  const Workspace ws =
      ModelBuilder().imports("a::x", "b::y").imports("a::x", "a::z").block("b::y").build();
  const ValidationResult result = validate(ws, RuleConfig{});
  EXPECT_TRUE(result.violations.empty());
  EXPECT_EQ(result.dependencies_checked, 0u);
  EXPECT_EQ(result.dependencies_allowed, 0u);
}

// Layer "all" has a single empty path, so it claims every node. With no rules, every counted edge
// is denied. Only b::y is added as a block, so it resolves with module y. a::z does not, so its
// module is empty and the display shows a doubled separator.
TEST(FindRuleViolations, LayersWithoutRulesDenyEveryLocalAndCrossPackageImport) {
  const Workspace ws = ModelBuilder()
                           .imports("a::x", "b::y")
                           .imports("a::x", "a::z")
                           .imports("a::x", "serde")  // external: not counted
                           .uses("a", ref("b"))       // the package's own: never judged
                           .block("b::y")
                           .build();
  RuleConfig config;
  config.layers = {layer("all", {{}})};
  const ValidationResult result = validate(ws, config);
  EXPECT_EQ(result.dependencies_checked, 2u);
  EXPECT_EQ(result.dependencies_allowed, 0u);
  EXPECT_EQ(texts(result), (std::vector<std::string>{"Disallowed dependency: a::x -> b::y::*",
                                                     "Disallowed dependency: a::x -> a::::z::*"}));
}

// The package-level uses is the only dependency here, and it is never judged, so nothing is
// counted.
TEST(FindRuleViolations, PackageWithOnlyManifestDependenciesCountsNothing) {
  const Workspace ws = ModelBuilder().uses("a", ref("b")).block("a::x").block("b::y").build();
  RuleConfig config;
  config.layers = {layer("all", {{}})};
  const ValidationResult result = validate(ws, config);
  EXPECT_EQ(result.dependencies_checked, 0u);
}

TEST(SelectorMatching, Table) {
  // The duplicate "ui" entry is never consulted, because a layer selector uses the first layer of
  // that name. An empty path claims every node. A layer with no paths claims none.
  const std::vector<LayerWorkspacePaths> layers = {
      {"ui", {{"app", "ui"}}},
      {"ui", {{"app", "other"}}},  // same name again: never consulted
      {"everything", {{}}},
      {"nothing", {}},
  };
  struct Case {
    const char* name;
    DependencySelector selector;
    SegmentList node;
    bool matches;
  };
  // Both sets of layer cases rely on the layer deciding alone. With layer ui set, the path app::db
  // is ignored, so app::db is unmatched. An unknown layer matches nothing even when its path
  // would. Path prefixes compare with "-" read as "_" on both sides, so web_app and web-app both
  // claim web-app::api. A prefix longer than the node never matches.
  const Case cases[] = {
      {"layer", in_layer("ui"), {"app", "ui", "x"}, true},
      {"second layer of a name", in_layer("ui"), {"app", "other"}, false},
      {"layer wins over path", {"ui", SegmentList{"app", "db"}}, {"app", "db"}, false},
      {"unknown layer with matching path", {"gone", SegmentList{"app"}}, {"app"}, false},
      {"layer with empty path", in_layer("everything"), {"x"}, true},
      {"layer without paths", in_layer("nothing"), {"x"}, false},
      {"empty path", under({}), {"anything", "at", "all"}, true},
      {"path normalised", under({"web_app"}), {"web-app", "api"}, true},
      {"path as written", under({"web-app"}), {"web-app", "api"}, true},
      {"path longer than node", under({"web_app", "api", "public"}), {"web-app", "api"}, false},
      {"neither", DependencySelector{}, {"app"}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(selector_matches(c.selector, c.node, layers), c.matches) << c.name;
  }
  // An empty prefix is a prefix of anything. a-b and a_c normalise to a_b and a_c, which still
  // differ.
  EXPECT_TRUE(starts_with_prefix({"a"}, {}));
  EXPECT_FALSE(starts_with_prefix({"a-b"}, {"a_c"}));
  // Consecutive separators produce an empty middle segment rather than being merged.
  EXPECT_EQ(workspace_path_to_segments("a::::b"), (SegmentList{"a", "", "b"}));
}

// Targets are resolved against the blocks that exist before rules are
// tried again; what a violation shows follows from that resolution.
TEST(FindRuleViolations, TargetResolutionTable) {
  // The expected package, module and item describe the violation's `to` location after resolution.
  struct Case {
    const char* name;
    std::vector<std::string> blocks;
    DependencyReference reference;
    std::string package;
    std::string module;
    std::string item;
  };
  // The longest existing block prefix becomes the module and the remainder joins the item:
  // app::api::handlers is a block, so users::get is the item. Fallbacks are tried in order lib,
  // main, then a block named like the package, also when the module path itself resolves to
  // nothing ("then main" moves x::y into the item). If nothing resolves, the module is empty. A
  // reference spelt my_lib still finds the block my-lib and reports the block's spelling.
  const Case cases[] = {
      {"longest existing prefix",
       {"app::api::handlers"},
       ref("app", "api::handlers::users", "get"),
       "app",
       "api::handlers",
       "users::get"},
      {"package alone falls back to lib",
       {"core::lib", "core::main"},
       ref("core", {}, "Engine"),
       "core",
       "lib",
       "Engine"},
      {"then main", {"core::main"}, ref("core", "x::y", "Z"), "core", "main", "x::y::Z"},
      {"then the package's own name",
       {"core::core"},
       ref("core", {}, "Engine"),
       "core",
       "core",
       "Engine"},
      {"nothing resolves", {"core::other"}, ref("core", {}, "Engine"), "core", "", "Engine"},
      {"written in normalised spelling",
       {"my-lib::api::v1"},
       ref("my_lib", "api::v1::x", "f"),
       "my-lib",
       "api::v1",
       "x::f"},
  };
  for (const Case& c : cases) {
    ModelBuilder builder;
    for (const std::string& block : c.blocks) builder.block(block);
    builder.uses("client::main", c.reference);
    RuleConfig config;
    // With no rules, every edge is denied, so each case yields exactly the one violation it
    // inspects.
    config.layers = {layer("all", {{}})};
    const ValidationResult result = validate(builder.build(), config);
    ASSERT_EQ(result.violations.size(), 1u) << c.name;
    const ViolationLocation& to = result.violations[0].to;
    EXPECT_EQ(to.package, c.package) << c.name;
    EXPECT_EQ(to.module, c.module) << c.name;
    EXPECT_EQ(to.item, c.item) << c.name;
  }
}

// The reference names only the package core, and it resolves to the existing block core::lib. Only
// a rule on that resolved path allows it. With the rule aimed at core::other, the violation
// displays the resolved core::lib::Engine.
TEST(FindRuleViolations, RuleMayMatchTheResolvedTargetOnly) {
  const Workspace ws =
      ModelBuilder().block("core::lib").uses("app::main", ref("core", {}, "Engine")).build();
  RuleConfig config;
  config.rules = {allow(under({"app"}), under({"core", "lib"}))};
  ValidationResult result = validate(ws, config);
  EXPECT_TRUE(result.violations.empty());
  EXPECT_EQ(result.dependencies_allowed, 1u);

  config.rules = {allow(under({"app"}), under({"core", "other"}))};
  result = validate(ws, config);
  ASSERT_EQ(result.violations.size(), 1u);
  EXPECT_EQ(violation::display(result.violations[0].to), "core::lib::Engine");
}

// Only the block core exists, so Engine resolves with an empty module. The from side carries the
// module path and its file; the import site is copied into `location`.
TEST(FindRuleViolations, ViolationRecordsBothEndsAndTheImport) {
  const Workspace ws =
      ModelBuilder()
          .path("web::ui::button", "src/ui/button.ts")
          .uses("web::ui::button", ref("core", {}, "Engine", at("src/ui/button.ts", 3, "import x")))
          .block("core")
          .build();
  RuleConfig config;
  config.layers = {layer("all", {{}})};
  const ValidationResult result = validate(ws, config);
  ASSERT_EQ(result.violations.size(), 1u);
  const RuleViolation& v = result.violations[0];
  EXPECT_EQ(v.from, ViolationLocation{}
                        .with_package("web")
                        .with_module("ui::button")
                        .with_file("src/ui/button.ts"));
  EXPECT_EQ(v.to, ViolationLocation{}.with_package("core").with_module("").with_item("Engine"));
  EXPECT_EQ(v.location, at("src/ui/button.ts", 3, "import x"));
  EXPECT_EQ(violation::display(v), "Disallowed dependency: web::ui::button -> core::::Engine");
}

// The flat block my-lib lets the target take the spelling my-lib. Once the block sits under group
// "rust", the reference's own spelling my_lib is kept.
TEST(FindRuleViolations, TargetTakesTheSpellingOfARootPackageOnly) {
  RuleConfig config;
  config.layers = {layer("all", {{}})};

  const Workspace flat =
      ModelBuilder().block("my-lib::x").uses("app::main", ref("my_lib", {}, "f")).build();
  EXPECT_EQ(validate(flat, config).violations.at(0).to.package, "my-lib");

  const Workspace grouped = ModelBuilder()
                                .group("rust")
                                .block("my-lib::x")
                                .uses("app::main", ref("my_lib", {}, "f"))
                                .build();
  EXPECT_EQ(validate(grouped, config).violations.at(0).to.package, "my_lib");
}

// Groups are walked in order, and within a package a parent comes before its descendants, then
// siblings: p::a, p::a::deep, p::b, then q::z.
TEST(FindRuleViolations, ViolationsFollowWalkOrder) {
  const Workspace ws = ModelBuilder()
                           .group("g1")
                           .imports("p::a", "q::one")
                           .imports("p::a::deep", "q::two")
                           .imports("p::b", "q::three")
                           .group("g2")
                           .imports("q::z", "p::four")
                           .build();
  RuleConfig config;
  config.layers = {layer("all", {{}})};
  EXPECT_EQ(texts(validate(ws, config)), (std::vector<std::string>{
                                             "Disallowed dependency: p::a -> q::::one::*",
                                             "Disallowed dependency: p::a::deep -> q::::two::*",
                                             "Disallowed dependency: p::b -> q::::three::*",
                                             "Disallowed dependency: q::z -> p::::four::*",
                                         }));
}

// The with_* calls work on a const value, so each returns a new location and `none` stays empty.
// Once an item is set, the path form is shown and the file is dropped. A second with_package
// replaces the first.
TEST(ViolationLocation, DisplayTable) {
  const ViolationLocation none;
  EXPECT_EQ(violation::display(none), "<unknown>");
  EXPECT_EQ(violation::display(none.with_file("src/a.ts")), "src/a.ts");
  ViolationLocation with_line = none.with_file("src/a.ts");
  with_line.line = 12;
  EXPECT_EQ(violation::display(with_line), "src/a.ts:12");
  EXPECT_EQ(violation::display(with_line.with_item("x")), "::x");  // file no longer shown
  EXPECT_EQ(violation::display(none.with_package("core").with_module("").with_item("Engine")),
            "core::::Engine");
  EXPECT_EQ(fmt::format("{}", none.with_package("a").with_package("b")), "b");
}

// ---- Verdicts and placement ----------------------------------------------

RuleConfig three_layers() {
  // Layers are claimed by path; the one rule joins them by layer name, so data can neither depend
  // nor be depended on.
  RuleConfig config;
  config.layers = {layer("ui", {{"app", "ui"}}), layer("domain", {{"app", "domain"}}),
                   layer("data", {{"app", "db"}})};
  config.rules = {allow(in_layer("ui"), in_layer("domain"))};
  return config;
}

// The reason names the layer of each end, then the missing layer pair, then each target the from
// node may use, with the rule that allows it.
TEST(CheckDependency, DeniedReasonNamesLayersAndAllowedTargets) {
  const DependencyVerdict verdict =
      check_dependency(three_layers(), {"app", "ui", "views"}, {"app", "db", "repo"});
  EXPECT_FALSE(verdict.allowed);
  EXPECT_EQ(verdict.from_layer, "ui");
  EXPECT_EQ(verdict.to_layer, "data");
  EXPECT_EQ(verdict.matched_rule, std::nullopt);
  EXPECT_EQ(
      verdict.reason,
      "`app::ui::views` is in layer `ui`; `app::db::repo` is in layer `data`. "
      "No rule permits ui → data. Allowed targets from `app::ui::views`: domain (ui → domain).");
}

TEST(CheckDependency, ReasonTable) {
  // A description is added to the reason in quotes inside parentheses.
  RuleConfig described = three_layers();
  described.rules[0].description = "views call services";
  // Keeps the layers but drops the only rule, so every edge is denied and no allowed targets are
  // listed.
  RuleConfig layers_only = three_layers();
  layers_only.rules.clear();

  struct Case {
    const char* name;
    RuleConfig config;
    SegmentList from, to;
    bool allowed;
    std::string reason;
  };
  const Case cases[] = {
      {"no rules and no layers",
       RuleConfig{},
       {"a"},
       {"b"},
       true,
       "No rules or layers configured — all dependencies are permitted."},
      {"allowed",
       three_layers(),
       {"app", "ui"},
       {"app", "domain", "x"},
       true,
       "Allowed by rule ui → domain."},
      {"allowed with description",
       described,
       {"app", "ui"},
       {"app", "domain"},
       true,
       "Allowed by rule ui → domain (\"views call services\")."},
      {"layers but no rules",
       layers_only,
       {"app", "ui"},
       {"app", "domain"},
       false,
       "`app::ui` is in layer `ui`; `app::domain` is in layer `domain`. No rule permits ui → "
       "domain. "
       "`app::ui` may not depend on anything under the current rules."},
      {"to unlayered code",
       three_layers(),
       {"app", "ui"},
       {"lib", "x"},
       false,
       "`app::ui` is in layer `ui`; `lib::x` is in no layer. Dependencies to or from unlayered "
       "code "
       "need an explicit rule or a layer assignment. Allowed targets from `app::ui`: domain (ui → "
       "domain)."},
  };
  for (const Case& c : cases) {
    const DependencyVerdict verdict = check_dependency(c.config, c.from, c.to);
    EXPECT_EQ(verdict.allowed, c.allowed) << c.name;
    EXPECT_EQ(verdict.reason, c.reason) << c.name;
    // The empty configuration allows an edge without any rule, so a matched rule appears only when
    // a rule actually allowed the edge.
    EXPECT_EQ(verdict.matched_rule.has_value(), c.allowed && !c.config.rules.empty()) << c.name;
  }
}

// Rules 0 and 1 both allow app::ui::x → core, and the earliest one is reported. Layers ui and
// shell both claim the node, and ui comes first.
TEST(CheckDependency, FirstMatchingRuleAndFirstLayerWin) {
  RuleConfig config;
  config.layers = {layer("ui", {{"app", "ui"}}), layer("shell", {{"app"}}),
                   layer("domain", {{"core"}})};
  config.rules = {allow(in_layer("ui"), in_layer("domain")),
                  allow(under({"app", "ui"}), in_layer("domain")),
                  allow(in_layer("shell"), under({"lib"}))};
  const DependencyVerdict verdict = check_dependency(config, {"app", "ui", "x"}, {"core"});
  EXPECT_EQ(verdict.matched_rule, config.rules[0]);
  EXPECT_EQ(verdict.from_layer, "ui");  // the first claiming layer, though shell claims it too

  // A layer selector checks the layer's paths, not the node's first layer, so shell's rule also
  // applies and adds lib. Rules 0 and 1 both give the target label "domain", and deduplication
  // keeps rule 0's reason.
  const Placement placement = resolve_placement(config, {"app", "ui", "x"});
  EXPECT_EQ(placement.layer, "ui");
  EXPECT_EQ(placement.allowed_dependencies,
            (std::vector<AllowedEdge>{{"domain", "ui → domain"}, {"lib", "shell → lib"}}));
  EXPECT_TRUE(placement.allowed_dependents.empty());
  // Layer domain claims core::y, so rules 0 and 1 list their from labels. The labels ui and
  // app::ui differ, so both are kept.
  EXPECT_EQ(resolve_placement(config, {"core", "y"}).allowed_dependents,
            (std::vector<AllowedEdge>{{"ui", "ui → domain"}, {"app::ui", "app::ui → domain"}}));
}

// An empty path labels as an empty string, giving " → x". A selector with neither a layer nor a
// path matches nothing, so its rule never allows, while an empty path matches everything.
TEST(RuleEdgeLabel, SelectorLabels) {
  EXPECT_EQ(rule_edge_label(allow(DependencySelector{}, under({"a", "b"}))), "<empty> → a::b");
  EXPECT_EQ(rule_edge_label(allow(under({}), in_layer("x"))), " → x");
  EXPECT_FALSE(
      check_dependency(RuleConfig{{}, {allow(DependencySelector{}, under({}))}, {}}, {"a"}, {"b"})
          .allowed);
  EXPECT_TRUE(
      check_dependency(RuleConfig{{}, {allow(under({}), under({}))}, {}}, {"a"}, {"b"}).allowed);
}

// Placement{} has no layer and two empty lists. Deduplication keeps the first edge for each node
// text, in order, and drops later reasons for it.
TEST(ResolvePlacement, WithoutRulesOrLayersIsEmpty) {
  EXPECT_EQ(resolve_placement(RuleConfig{}, {"a", "b"}), Placement{});
  EXPECT_EQ(dedup_edges({{"a", "1"}, {"b", "2"}, {"a", "3"}}),
            (std::vector<AllowedEdge>{{"a", "1"}, {"b", "2"}}));
}

}  // namespace
}  // namespace quillbarrow::core::validation::validator
