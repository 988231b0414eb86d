/*
 * Tests the preflight queries that say whether one endpoint may depend on or import another.
 * check_dependency and placement work from configuration alone, while check_import,
 * would_create_cycle, explain_dependency and block_context scan the workspace; each scanning query
 * also has an *_in form that takes an already scanned ScanContext. Small ModelBuilder models pin
 * the exact markdown and JSON of each answer, and TempDir workspaces written per language run the
 * real loaders and scanners. The cases fix the order in which errors surface, how file paths,
 * module paths and package spellings resolve to blocks, and how unknown or mistyped names replace
 * a verdict with a note.
 */
#include "analysis/preflight.h"

#include <gtest/gtest.h>

#include "analysis/endpoint.h"
#include "analysis/fixture_testing.h"
#include "analysis/preflight_json.h"
#include "codec/codec.h"
#include "core/validation/view.h"
#include "support/log.h"
#include "testkit/model_builder.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::analysis::preflight {
namespace {

using core::DependencyRule;
using core::Layer;
using core::SegmentList;
using testkit::ModelBuilder;
using testkit::TempDir;

// A std::string copy of kNoRulesParagraph, so the expected texts below can be joined with
// operator+.
const std::string kNoRules(kNoRulesParagraph);

// ---- Config-only queries ------------------------------------------------------

TEST(CheckDependency, WithoutConfigurationFileAddsTheNoRulesParagraph) {
  // An empty TempDir has no quillbarrow.yaml, so the query runs with no layers and no rules; the
  // two {} arguments are left empty.
  TempDir dir;
  AnalysisResult<DependencyCheck> check = check_dependency(dir.path(), {}, {}, "apps::web", "core");
  ASSERT_TRUE(check.ok()) << check.error().display();
  EXPECT_TRUE(check->verdict.allowed);
  // With nothing configured every dependency passes, and the markdown appends the no-rules
  // paragraph and a newline after the verdict sentence.
  EXPECT_EQ(check->markdown,
            "## Allowed: apps::web → core\n\nNo rules or layers configured — all dependencies are permitted.\n\n" +
                kNoRules + "\n");
  // Pins the paragraph's length, so any edit to its wording fails here as well as in the
  // whole-text comparisons.
  EXPECT_EQ(kNoRules.size(), 370u);

  // A name in no declared layer gets none for its layer and nothing on either side.
  AnalysisResult<PlacementReport> report = placement(dir.path(), {}, {}, "apps::web");
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(report->markdown,
            "## Placement: apps::web\n\n"
            "- Layer: none (not in any declared layer)\n"
            "- May depend on: nothing\n"
            "- May be depended on by: nothing\n");
}

TEST(CheckDependency, LayerNamesResolveInTheMergedConfiguration) {
  TempDir dir;
  // Top-level layers ui and domain with one rule ui→domain, plus a layer data declared only inside
  // the workspaces go section; the queries see both as one merged configuration.
  dir.write("quillbarrow.yaml",
            "layers:\n"
            "- name: ui\n"
            "  workspace_paths: [[app, ui]]\n"
            "- name: domain\n"
            "  workspace_paths: [[app, domain]]\n"
            "rules:\n"
            "- from: {layer: ui}\n"
            "  to: {layer: domain}\n"
            "workspaces:\n"
            "  go:\n"
            "    layers:\n"
            "    - name: data\n"
            "      workspace_paths: [[app, db]]\n");
  // Layer names are accepted as endpoints directly, and the verdict cites the rule that matched.
  AnalysisResult<DependencyCheck> allowed = check_dependency(dir.path(), {}, {}, "ui", "domain");
  ASSERT_TRUE(allowed.ok()) << allowed.error().display();
  EXPECT_TRUE(allowed->verdict.allowed);
  // The answer names the endpoints as given, and has no no-rules paragraph.
  EXPECT_EQ(allowed->markdown, "## Allowed: ui → domain\n\nAllowed by rule ui → domain.\n");

  // A workspace path below app::ui falls in layer ui, and data is found in the go section; with
  // only the ui→domain rule, the edge is denied.
  AnalysisResult<DependencyCheck> denied = check_dependency(dir.path(), {}, {}, "app::ui::views", "data");
  ASSERT_TRUE(denied.ok());
  EXPECT_FALSE(denied->verdict.allowed);
  EXPECT_EQ(denied->verdict.to_layer, "data");  // from a `workspaces` section

  // Placement accepts a layer name too. Only 24 characters are compared: 14 for "## Placement: ",
  // 6 for "domain", 2 newlines and then "- ".
  AnalysisResult<PlacementReport> report = placement(dir.path(), {}, {}, "domain");
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(report->placement.layer, "domain");
  EXPECT_EQ(report->markdown.substr(0, 24), "## Placement: domain\n\n- ");
}

// Fixes which error wins when several apply: a configuration that fails to load is reported before
// any endpoint is examined, and a bad from endpoint is reported before the to endpoint is tried.
TEST(ConfigOnlyQueries, ErrorsComeInOrder) {
  TempDir broken;
  // `layers: null` does not parse as a sequence, so every query on this directory stops with a
  // ConfigLoad error.
  broken.write("quillbarrow.yaml", "layers: null\n");
  TempDir fine;
  // A layer that has a name but no workspace_paths still loads, but it cannot serve as an
  // endpoint.
  fine.write("quillbarrow.yaml", "layers:\n- name: empty\n");
  const std::string bad_path = "`::` is not a valid workspace path (expected something like `apps::web`).";
  struct Case {
    const TempDir* dir;
    const char* from;
    const char* to;
    AnalysisError::Kind kind;
    std::string display;
  };
  // First row: both endpoints are invalid as well, yet the configuration error comes first.
  // Second: `::` fails as the from endpoint before `empty` is tried. Third: with a valid from, the
  // layer without paths is the failure.
  const Case cases[] = {
      {&broken, "::", "::", AnalysisError::Kind::ConfigLoad,
       "Failed to load configuration: layers: invalid type: unit value, expected a sequence at line 1 column 9"},
      {&fine, "::", "empty", AnalysisError::Kind::InvalidEndpoint, bad_path},
      {&fine, "a", "empty", AnalysisError::Kind::InvalidEndpoint,
       "Layer `empty` has no workspace paths, so it cannot be resolved."},
  };
  for (const Case& c : cases) {
    AnalysisResult<DependencyCheck> check = check_dependency(c.dir->path(), {}, {}, c.from, c.to);
    ASSERT_FALSE(check.ok()) << c.from << " -> " << c.to;
    EXPECT_EQ(check.error().kind(), c.kind);
    EXPECT_EQ(check.error().display(), c.display);
  }
  // Placement goes through the same loading step, so it reports the same first error.
  AnalysisResult<PlacementReport> report = placement(broken.path(), {}, {}, "::");
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error().kind(), AnalysisError::Kind::ConfigLoad);
}

// ---- Import check over a scanned model ----------------------------------------

config::ConfigFile layered_config() {
  // Three layers, each holding one two-segment workspace path, and one rule letting ui depend on
  // domain; the rows below rely on any other layer pair being denied.
  config::ConfigFile file;
  file.layers = {Layer{"ui", std::nullopt, {{"app", "ui"}}}, Layer{"domain", std::nullopt, {{"app", "domain"}}},
                 Layer{"data", std::nullopt, {{"app", "db"}}}};
  file.rules = {DependencyRule{{"ui", std::nullopt}, {"domain", std::nullopt}, std::nullopt}};
  return file;
}

// A model in which block app::db exists and app::ui already imports app::domain. So domain→ui
// closes a loop and ui→db touches none; the optional configuration decides whether a rule verdict
// is produced at all.
ScanContext app_model(std::optional<config::ConfigFile> file) {
  return ScanContext{ModelBuilder().block("app::db").imports("app::ui", "app::domain").build(), std::move(file)};
}

// The headline of an import check combines the rule half and the cycle half, and the import is
// allowed only when neither half denies it.
TEST(CheckImport, HeadlineFollowsBothHalves) {
  struct Case {
    bool rules;
    const char* from;
    const char* to;
    bool allowed;
    std::string_view headline;
    bool checked;
  };
  // Row three: with no configuration, ui→db is allowed under a headline of its own and has no rule
  // verdict. Row four: there is no rule half, yet the loop alone denies. Row five: both halves
  // deny, under the same denied headline.
  const Case cases[] = {
      {true, "app::ui", "app::domain", true, kAllowedHeadline, true},
      {true, "app::ui", "app::db", false, kDeniedHeadline, true},        // the rules deny it
      {false, "app::ui", "app::db", true, kAllowedWithoutRulesHeadline, false},
      {false, "app::domain", "app::ui", false, kDeniedHeadline, false},  // closes a loop
      {true, "app::domain", "app::ui", false, kDeniedHeadline, true},    // both
  };
  for (const Case& c : cases) {
    const ScanContext scanned = app_model(c.rules ? std::optional(layered_config()) : std::nullopt);
    AnalysisResult<ImportCheck> check = check_import_in(scanned, "/ws", std::nullopt, c.from, c.to);
    ASSERT_TRUE(check.ok()) << check.error().display();
    EXPECT_EQ(check->allowed, c.allowed) << c.from << " -> " << c.to;
    // verdict() is non-null exactly when rules were configured, which is what `checked` records.
    EXPECT_EQ(check->rule.verdict() != nullptr, c.checked) << c.from << " -> " << c.to;
    // Each answer opens with a level-one headline, the endpoints as given, and a blank line.
    const std::string start = "# " + std::string(c.headline) + ": " + c.from + " → " + c.to + "\n\n";
    EXPECT_EQ(check->markdown.substr(0, start.size()), start);
    // The rule part is the shared renderer's verdict text when a verdict exists, and otherwise the
    // no-rules paragraph with its newline; a further "\n" then separates it from the cycle
    // section.
    const std::string rule_part =
        c.checked ? core::validation::view::render_dependency_verdict_markdown(*check->rule.verdict(), c.from, c.to)
                  : kNoRules + "\n";
    EXPECT_EQ(check->markdown, start + rule_part + "\n" +
                                   core::validation::view::render_cycle_verdict_markdown(check->cycle, c.from, c.to));
  }
}

TEST(CheckImport, DeniedWithoutRulesWholeTextAndJson) {
  // Without rules, domain→ui is denied only because the existing ui→domain import closes the loop.
  AnalysisResult<ImportCheck> check = check_import_in(app_model(std::nullopt), "/ws", std::nullopt, "app::domain",
                                                      "app::ui");
  ASSERT_TRUE(check.ok());
  EXPECT_EQ(check->markdown,
            "# DENIED — do not add this import: app::domain → app::ui\n\n" + kNoRules +
                "\n\n"
                "## Would create a cycle: app::domain → app::ui\n\n"
                "Adding this edge closes the loop:\n"
                "app::domain → app::ui → app::domain\n");
  // The JSON has no note key, since this answer carries no note. The closing path runs from the
  // target back to the source: app::ui, then app::domain.
  EXPECT_EQ(codec::write_json_pretty(*check), R"({
  "allowed": false,
  "rule": {
    "status": "no_rules_configured"
  },
  "cycle": {
    "creates_cycle": true,
    "closing_path": [
      "app::ui",
      "app::domain"
    ]
  },
  "resolved_from": "app::domain",
  "resolved_to": "app::ui"
})");
}

// With rules configured, rule.status is checked and the whole verdict is nested, matched rule
// included; the existing import's note appears both in the cycle record and as the top-level note.
TEST(CheckImport, JsonOfACheckedRule) {
  AnalysisResult<ImportCheck> check =
      check_import_in(app_model(layered_config()), "/ws", std::nullopt, "app::ui", "app::domain");
  ASSERT_TRUE(check.ok());
  EXPECT_EQ(codec::write_json_compact(*check),
            R"({"allowed":true,"rule":{"status":"checked","verdict":{"allowed":true,"from_layer":"ui",)"
            R"("to_layer":"domain","reason":"Allowed by rule ui → domain.","matched_rule":{"from":{"layer":"ui"},)"
            R"("to":{"layer":"domain"}}}},"cycle":{"creates_cycle":false,"note":"`app::ui` already imports )"
            R"(`app::domain`; check-circles reports this import in no circle."},"resolved_from":"app::ui",)"
            R"("resolved_to":"app::domain","note":"`app::ui` already imports `app::domain`; check-circles )"
            R"(reports this import in no circle."})");
}

// An import that is there is answered as existing, never as one that
// closes a loop: in a circle exactly when check-circles reports it in one.
TEST(CheckImport, AnImportThatIsThereIsAnsweredAsExisting) {
  // ui and domain import each other, with source locations attached, and domain also imports db,
  // so one existing import lies in a circle and one does not.
  const ScanContext scanned{ModelBuilder()
                                .imports("app::ui", "app::domain", testkit::at("src/ui.ts", 3))
                                .imports("app::domain", "app::ui", testkit::at("src/domain.ts", 7))
                                .imports("app::domain", "app::db", testkit::at("src/domain.ts", 8))
                                .block("app::db")
                                .build(),
                            std::nullopt};
  // ui→domain already exists inside the circle, so it is denied and answered under an Existing
  // import section instead of Would create a cycle.
  AnalysisResult<ImportCheck> looped = check_import_in(scanned, "/ws", std::nullopt, "app::ui", "app::domain");
  ASSERT_TRUE(looped.ok());
  EXPECT_FALSE(looped->allowed);
  // The note cites the existing import's file and line (src/ui.ts:3) and the circle that
  // check-circles reports it in.
  const std::string in_circle =
      "`app::ui` already imports `app::domain` (src/ui.ts:3); check-circles reports this import in a circle: "
      "app::ui → app::domain → app::ui.";
  EXPECT_EQ(looped->markdown, "# DENIED — do not add this import: app::ui → app::domain\n\n" + kNoRules +
                                  "\n\n## Existing import: app::ui → app::domain\n\n" + in_circle + "\n");
  EXPECT_EQ(looped->note, in_circle);
  EXPECT_EQ(looped->cycle.note, in_circle);

  // An existing import in no circle does not create a cycle and says so, again citing its
  // location.
  AnalysisResult<CycleCheck> plain = would_create_cycle_in(scanned, "/ws", "app::domain", "app::db");
  ASSERT_TRUE(plain.ok());
  EXPECT_FALSE(plain->verdict.creates_cycle);
  EXPECT_EQ(plain->markdown,
            "## Existing import: app::domain → app::db\n\n`app::domain` already imports `app::db` (src/domain.ts:8); "
            "check-circles reports this import in no circle.\n");
  // The cycle verdict's JSON holds creates_cycle false and the note, with no closing_path key.
  EXPECT_EQ(codec::write_json_compact(plain->verdict),
            R"({"creates_cycle":false,"note":"`app::domain` already imports `app::db` (src/domain.ts:8); )"
            R"(check-circles reports this import in no circle."})");
}

// The group of the from endpoint's package decides which configuration section applies. The
// javascript group has its own section; the php group and names in no group fall back to the top
// level.
TEST(CheckImport, TheFromEndpointsGroupChoosesTheRules) {
  config::ConfigFile file;
  // The top level governs the groups without a section of their own.
  file.layers = {Layer{"data", std::nullopt, {{"core"}}}};
  file.workspaces["javascript"].layers = {Layer{"pages", std::nullopt, {{"web-app", "pages"}}}};
  // Two groups: javascript holds the web-app blocks and php holds core::db.
  const ScanContext scanned{ModelBuilder()
                                .group("javascript")
                                .block("web-app::pages")
                                .block("web-app::api")
                                .group("php")
                                .block("core::db")
                                .build(),
                            file};
  struct Case {
    const char* from;
    bool checked;
    bool allowed;
  };
  // Every row gets a verdict and is denied, because layers are declared but no section has a rule.
  // The underscore spelling web_app::api is accepted for the hyphenated package.
  const Case cases[] = {
      {"web-app::pages", true, false},  // layers without rules deny everything
      {"web_app::api", true, false},
      {"core::db", true, false},  // a group without a section: the top level
      {"nowhere::x", true, false},  // in no group: the top level
  };
  for (const Case& c : cases) {
    AnalysisResult<ImportCheck> check = check_import_in(scanned, "/ws", std::nullopt, c.from, "web-app::api");
    ASSERT_TRUE(check.ok());
    EXPECT_EQ(check->rule.verdict() != nullptr, c.checked) << c.from;
    EXPECT_EQ(check->allowed, c.allowed) << c.from;
  }
  // With the top-level layers removed, only the javascript section declares anything.
  file.layers.clear();
  const ScanContext sections_only{scanned.workspace, file};
  // nowhere::x lies in no group and its package is unknown, so the answer holds no rule verdict
  // and its markdown is only the note about `nowhere`.
  AnalysisResult<ImportCheck> unchecked =
      check_import_in(sections_only, "/ws", std::nullopt, "nowhere::x", "core::db");
  ASSERT_TRUE(unchecked.ok());
  EXPECT_EQ(unchecked->rule.verdict(), nullptr);
  // A package that names nothing gets no verdict.
  EXPECT_EQ(unchecked->markdown, "`nowhere` names no package of this workspace\n");

  // Block context accepts the underscore spelling and finds layer pages from the javascript
  // section; with nothing to note, its markdown is exactly the context's own rendering.
  AnalysisResult<BlockContextReport> context = block_context_in(scanned, "/ws", std::nullopt, "web_app::pages");
  ASSERT_TRUE(context.ok());
  EXPECT_EQ(context->context.layer, "pages");
  EXPECT_EQ(context->markdown, context->context.to_markdown());
}

// ---- Endpoints naming no package -----------------------------------------------

TEST(UnknownPackages, EveryScanningQueryNotesThemAndSuggestsTheNearestName) {
  // MediaBrowser.Model and uv-cli appear only as import sources and serde only through a
  // reference, yet each counts as a package of the workspace.
  const ScanContext scanned{ModelBuilder()
                                .block("MediaBrowser.Controller::Api")
                                .block("uv-pep508::marker")
                                .imports("MediaBrowser.Model::Dto", "MediaBrowser.Controller::Api")
                                .imports("uv-cli::commands", "uv-pep508::marker")
                                .uses("uv-cli::commands", testkit::ref("serde"))
                                .build(),
                            std::nullopt};
  const std::string none = "names no package of this workspace";
  struct Case {
    const char* from;
    const char* to;
    std::vector<std::string> notes;  // said instead of a verdict
  };
  // The rows cover a name with nothing near it, a case-only difference, a typo of a hyphenated
  // name written with an underscore, two endpoints in one unknown package (noted once) and two
  // unknown packages (noted in order). They also cover a scoped @org/ name, which is noted instead
  // of being rejected as a file path, and two rows that name real packages and get ordinary
  // verdicts.
  const Case cases[] = {
      {"NoSuchProject", "MediaBrowser.Controller", {"`NoSuchProject` " + none}},
      {"mediabrowser.model", "MediaBrowser.Controller",
       {"`mediabrowser.model` " + none + " (did you mean `MediaBrowser.Model`?)"}},
      {"uv-cli", "uv_pep58::marker", {"`uv_pep58` " + none + " (did you mean `uv-pep508`?)"}},
      {"typo::a", "typo::b", {"`typo` " + none}},  // noted once
      {"bogus", "totally-bogus-xyz", {"`bogus` " + none, "`totally-bogus-xyz` " + none}},
      {"@org/web", "uv-cli", {"`@org/web` " + none}},  // a scoped name is no file path
      // A package a reference names, and a package with no module path.
      {"uv-cli", "serde::de", {}},
      {"MediaBrowser.Model", "uv-pep508", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    // `said` is the whole answer when notes replace the verdict: each note on a line of its own.
    // `tail` is what explain_dependency appends after its normal text: a blank line, then one
    // Note: line per note.
    std::string said;
    for (const std::string& note : c.notes) said += note + "\n";
    std::string tail = c.notes.empty() ? "" : "\n";
    for (const std::string& note : c.notes) tail += "Note: " + note + "\n";

    // An unknown package never yields a cycle, and both queries must list the same unknown
    // packages.
    AnalysisResult<CycleCheck> cycle = would_create_cycle_in(scanned, "/ws", c.from, c.to);
    ASSERT_TRUE(cycle.ok());
    EXPECT_FALSE(cycle->verdict.creates_cycle);
    EXPECT_EQ(cycle->unknown_packages.size(), c.notes.size());
    AnalysisResult<ImportCheck> check = check_import_in(scanned, "/ws", std::nullopt, c.from, c.to);
    ASSERT_TRUE(check.ok());
    EXPECT_EQ(check->unknown_packages, cycle->unknown_packages);
    // When every package is known, the cycle answer is the plain rendered verdict and no note is
    // set anywhere.
    if (c.notes.empty()) {
      EXPECT_TRUE(check->allowed);
      EXPECT_EQ(cycle->markdown, core::validation::view::render_cycle_verdict_markdown(cycle->verdict, c.from, c.to));
      EXPECT_EQ(cycle->verdict.note, std::nullopt);
      EXPECT_EQ(check->note, std::nullopt);
    } else {
      // No verdict: the answer says only that, in both forms.
      EXPECT_FALSE(check->allowed);
      EXPECT_EQ(cycle->markdown, said);
      EXPECT_EQ(check->markdown, said);
      // The verdict's note is the same text as `said` without its final newline.
      EXPECT_EQ(cycle->verdict.note, said.substr(0, said.size() - 1));
      EXPECT_EQ(check->note, cycle->verdict.note);
      EXPECT_NE(codec::write_json_compact(cycle->verdict).find("\"note\":"), std::string::npos);
      EXPECT_NE(codec::write_json_compact(*check).find("\"note\":"), std::string::npos);
    }

    AnalysisResult<DependencyExplanation> explanation = explain_dependency_in(scanned, "/ws", c.from, c.to);
    ASSERT_TRUE(explanation.ok());
    // The explanation still renders its evidence and appends the notes after it; the substr skips
    // exactly the evidence's own markdown.
    EXPECT_EQ(explanation->markdown.substr(explanation->evidence.to_markdown().size()), tail);

    // Block context is asked only about the from endpoint, so at most the first note can appear.
    // uv-cli gets none, because its package exists and only the to endpoint's uv_pep58 was
    // unknown.
    AnalysisResult<BlockContextReport> context = block_context_in(scanned, "/ws", std::nullopt, c.from);
    ASSERT_TRUE(context.ok());
    EXPECT_EQ(context->markdown.substr(context->context.to_markdown().size()),
              c.notes.empty() || std::string_view(c.from) == "uv-cli" ? "" : "\nNote: " + c.notes.front() + "\n");
  }
}

// A module path of an existing package names a block exactly. One that
// names none but lies near one (where the first name matches none) gets no
// verdict; one near none is a module still to be written, answered as such
// after a note. Either spelling of the package is the package.
TEST(UnknownPackages, ModulePathsNamingNoBlockAreMistypedOrNew) {
  const ScanContext scanned{
      ModelBuilder().imports("hatch::cli::run", "hatch::env").imports("monolog::src::Formatter::line", "hatch").build(),
      std::nullopt};
  const std::string no_block = "names no block of package";
  struct Case {
    const char* from;
    const char* to;
    std::optional<std::string> mistyped;  // said instead of a verdict
    std::optional<std::string> opening;   // said before the verdict
    bool creates_cycle = false;
  };
  // Mistyped rows lie near an existing block, so they get a suggestion and no verdict; a deeper
  // path under a typo still points to the nearest block. hatch::publish lies near none, so it is
  // answered as a new module of hatch after a note. hatch::cli::zzz is answered as new under
  // hatch::cli, and since hatch::cli::run already imports hatch::env, hatch::env→hatch::cli::zzz
  // closes a loop.
  const Case cases[] = {
      {"hatch::clii", "hatch::env", "`hatch::clii` " + no_block + " `hatch` (did you mean `hatch::cli`?)", {}},
      {"hatch::cil", "hatch::env", "`hatch::cil` " + no_block + " `hatch` (did you mean `hatch::cli`?)", {}},
      {"monolog::src::Formater", "hatch::env",
       "`monolog::src::Formater` " + no_block + " `monolog` (did you mean `monolog::src::Formatter`?)", {}},
      {"hatch::cli::rum::deeper", "hatch::env",
       "`hatch::cli::rum::deeper` " + no_block + " `hatch` (did you mean `hatch::cli::run`?)", {}},
      {"hatch::env", "hatch::cli::rum", "`hatch::cli::rum` " + no_block + " `hatch` (did you mean `hatch::cli::run`?)",
       {}},
      {"hatch::publish", "hatch::env", {}, "`hatch::publish` " + no_block + " `hatch` yet; answered as a new module of `hatch`"},
      // A new block below an existing one: the import of it lands in the
      // folder that imports the source, and closes that loop.
      {"hatch::env", "hatch::cli::zzz", {},
       "`hatch::cli::zzz` " + no_block + " `hatch` yet; answered as a new module of `hatch::cli`", true},
      {"hatch::cli::run", "hatch::env", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    AnalysisResult<CycleCheck> cycle = would_create_cycle_in(scanned, "/ws", c.from, c.to);
    ASSERT_TRUE(cycle.ok());
    EXPECT_TRUE(cycle->unknown_packages.empty());
    // names_nothing() is true exactly for the mistyped rows.
    EXPECT_EQ(cycle->names_nothing(), c.mistyped.has_value());
    AnalysisResult<ImportCheck> check = check_import_in(scanned, "/ws", std::nullopt, c.from, c.to);
    ASSERT_TRUE(check.ok());
    // A mistyped endpoint gets no verdict: both answers are the note alone, and the import is
    // denied.
    if (c.mistyped) {
      EXPECT_EQ(cycle->markdown, *c.mistyped + "\n");
      EXPECT_EQ(cycle->verdict.note, c.mistyped);
      EXPECT_FALSE(check->allowed);
      EXPECT_EQ(check->markdown, *c.mistyped + "\n");
      continue;
    }
    EXPECT_EQ(cycle->verdict.creates_cycle, c.creates_cycle);
    // Otherwise the import is allowed unless the cycle check finds a loop.
    EXPECT_EQ(check->allowed, !c.creates_cycle);
    const std::string verdict = core::validation::view::render_cycle_verdict_markdown(cycle->verdict, c.from, c.to);
    if (c.opening) {
      EXPECT_EQ(cycle->markdown, "Note: " + *c.opening + "\n\n" + verdict);
      EXPECT_EQ(cycle->verdict.note, c.opening);
      // Only the check's opening is compared: 6 characters for "Note: ", then the note, then 4 for
      // the blank line and the "# " of the headline, which gives size()+10.
      EXPECT_EQ(check->markdown.substr(0, c.opening->size() + 10), "Note: " + *c.opening + "\n\n# ");
    } else {
      EXPECT_EQ(cycle->markdown, verdict);
    }
  }
}

// explain_dependency accepts module paths without their package: api and db find the one reference
// from web::api::client to core::db.
TEST(UnknownPackages, ExplainDependencyTakesAModulePathWithoutItsPackage) {
  const ScanContext scanned{ModelBuilder().imports("web::api::client", "core::db").build(), std::nullopt};
  AnalysisResult<DependencyExplanation> explanation = explain_dependency_in(scanned, "/ws", "api", "db");
  ASSERT_TRUE(explanation.ok());
  EXPECT_EQ(explanation->evidence.references.size(), 1u);
  EXPECT_EQ(explanation->markdown, explanation->evidence.to_markdown());
  // The underscore spelling of a hyphenated package finds the same evidence.
  const ScanContext crates{ModelBuilder().imports("uv-cli::main", "uv-pep508::marker").build(), std::nullopt};
  // uv_cli and uv_pep508 stand for uv-cli and uv-pep508, and the reference keeps the hyphenated
  // target name.
  AnalysisResult<DependencyExplanation> underscored = explain_dependency_in(crates, "/ws", "uv_cli", "uv_pep508");
  ASSERT_TRUE(underscored.ok());
  ASSERT_EQ(underscored->evidence.references.size(), 1u);
  EXPECT_EQ(underscored->evidence.references[0].target, "uv-pep508::marker");
}

// ---- Scanning queries through the file system ---------------------------------

TEST(ScanningQueries, FilePathsResolveToTheirBlocks) {
  TempDir dir;
  // Packages a and b import each other, and the file of a resolves to the block a::index.
  testing::write_two_package_cycle(dir);
  support::log::Capture quiet;
  const std::string file = "packages/a/src/index.ts";
  const std::string rooted = (dir.path() / file).string();

  // The workspace-relative path and the absolute path under the workspace must resolve to the same
  // block.
  for (const std::string& from : {file, rooted}) {
    AnalysisResult<ImportCheck> check = check_import(dir.path(), std::nullopt, std::nullopt, from, "b");
    ASSERT_TRUE(check.ok()) << check.error().display();
    EXPECT_EQ(check->resolved_from, "a::index");
    EXPECT_EQ(check->resolved_to, "b");
    EXPECT_FALSE(check->allowed);  // b already imports a

    // A file path names its block here too, so the loop is found.
    AnalysisResult<CycleCheck> cycle = would_create_cycle(dir.path(), std::nullopt, std::nullopt, from, "b");
    ASSERT_TRUE(cycle.ok()) << cycle.error().display();
    EXPECT_TRUE(cycle->verdict.creates_cycle);
    // The cycle markdown names the resolved block a::index, not the file path that was passed.
    EXPECT_EQ(cycle->markdown,
              core::validation::view::render_cycle_verdict_markdown(cycle->verdict, "a::index", "b"));
  }

  AnalysisResult<DependencyExplanation> explanation =
      explain_dependency(dir.path(), std::nullopt, std::nullopt, file, "b");
  ASSERT_TRUE(explanation.ok());
  // One reference from one file, giving its location, the target block, the import specifier and
  // the source line.
  EXPECT_EQ(explanation->markdown,
            "# Dependency evidence: a::index → b\n"
            "\n1 reference(s) from 1 file(s).\n\n"
            "- packages/a/src/index.ts:1 → b::index: `b`\n"
            "  `import { b } from 'b';`\n");

  AnalysisResult<BlockContextReport> context = block_context(dir.path(), std::nullopt, std::nullopt, file);
  ASSERT_TRUE(context.ok());
  EXPECT_EQ(context->context.node, "a::index");
  EXPECT_TRUE(context->context.in_cycle);
}

// A workspace of one language in which the file `from` imports the file `to`.
struct LanguageFixture {
  const char* language;
  std::vector<testing::SourceFile> files;
  const char* from;
  const char* to;
  const char* resolved_from;  // the blocks scanned from those files
  const char* resolved_to;
  bool evidence_by_file = true;  // C# imports name namespaces, not files
};

// Built once on first use and shared by every language run of the test below.
const std::vector<LanguageFixture>& language_fixtures() {
  static const std::vector<LanguageFixture> fixtures = {
      {"javascript",
       {{"package.json", R"({"name": "root", "private": true, "workspaces": ["packages/*"]})"},
        {"packages/a/package.json", R"({"name": "a"})"},
        {"packages/a/src/index.ts", "import { b } from 'b';\nexport const a = b;\n"},
        {"packages/b/package.json", R"({"name": "b"})"},
        {"packages/b/src/index.ts", "export const b = 1;\n"}},
       "packages/a/src/index.ts", "packages/b/src/index.ts", "a::index", "b::index"},
      {"php",
       {{"composer.json", R"({"name": "acme/app", "autoload": {"psr-4": {"App\\": "src/"}}})"},
        {"src/Http/Controller.php", "<?php\nnamespace App\\Http;\nuse App\\Domain\\User;\nclass Controller {}\n"},
        {"src/Domain/User.php", "<?php\nnamespace App\\Domain;\nclass User {}\n"}},
       "src/Http/Controller.php", "src/Domain/User.php", "app::src::Http::Controller", "app::src::Domain::User"},
      {"csharp",
       {{"Shop.sln", ""},
        {"Api/Api.csproj",
         "<Project Sdk=\"Microsoft.NET.Sdk\">\n<ItemGroup><ProjectReference Include=\"../Core/Core.csproj\" "
         "/></ItemGroup>\n</Project>\n"},
        {"Api/Controllers/UserController.cs", "using Core.Model;\nnamespace Api.Controllers;\npublic class C {}\n"},
        {"Core/Core.csproj", "<Project Sdk=\"Microsoft.NET.Sdk\">\n</Project>\n"},
        {"Core/Model/User.cs", "namespace Core.Model;\npublic class User {}\n"}},
       "Api/Controllers/UserController.cs", "Core/Model/User.cs", "Api::Api::Controllers::UserController",
       "Core::Core::Model::User", false},
      {"java",
       {{"settings.gradle", "include 'app', 'core'\n"},
        {"app/build.gradle", "dependencies { implementation project(':core') }\n"},
        {"app/src/main/java/com/x/app/Main.java", "package com.x.app;\nimport com.x.core.User;\nclass Main {}\n"},
        {"core/build.gradle", "\n"},
        // A file need not lie where its package says.
        {"core/src/main/java/User.java", "package com.x.core;\npublic class User {}\n"}},
       "app/src/main/java/com/x/app/Main.java", "core/src/main/java/User.java", "app::com::x::app::Main",
       "core::com::x::core::User"},
      {"kotlin",
       {{"settings.gradle.kts", "include(\"app\", \"core\")\n"},
        {"app/build.gradle.kts", "dependencies { implementation(project(\":core\")) }\n"},
        {"app/src/main/kotlin/x/app/Main.kt", "package x.app\nimport x.core.Repo\nfun main() {}\n"},
        {"core/build.gradle.kts", "\n"},
        {"core/src/main/kotlin/x/core/Repo.kt", "package x.core\nclass Repo\n"}},
       "app/src/main/kotlin/x/app/Main.kt", "core/src/main/kotlin/x/core/Repo.kt", "app::x::app::Main",
       "core::x::core::Repo"},
      // A Go file stands for its package.
      {"go",
       {{"go.mod", "module example.com/m\n\ngo 1.21\n"},
        {"a/a.go", "package a\n\nimport \"example.com/m/b\"\n\nvar A = b.B\n"},
        {"b/b.go", "package b\n\nvar B = 1\n"}},
       "a/a.go", "b/b.go", "m::a", "m::b"},
      {"dart",
       {{"pubspec.yaml", "name: app\n"},
        {"lib/a.dart", "import 'package:app/b.dart';\n"},
        {"lib/b.dart", "int b = 1;\n"}},
       "lib/a.dart", "lib/b.dart", "app::lib::a", "app::lib::b"},
      {"python",
       {{"pyproject.toml", "[project]\nname = \"app\"\n"},
        {"src/app/__init__.py", ""},
        {"src/app/api.py", "from app.db import x\n"},
        {"src/app/db.py", "x = 1\n"}},
       "src/app/api.py", "src/app/db.py", "app::api", "app::db"},
      {"rust",
       {{"Cargo.toml", "[package]\nname = \"app\"\nversion = \"0.1.0\"\n"},
        {"src/lib.rs", "mod a;\nmod b;\n"},
        {"src/a.rs", "use crate::b::B;\n"},
        {"src/b.rs", "pub struct B;\n"}},
       "src/a.rs", "src/b.rs", "app::a", "app::b"},
  };
  return fixtures;
}

// For each language, a configuration is generated whose layer front is exactly the source block
// and whose layer back is exactly the target block, with one rule front→back. Every query is then
// given file paths and must answer as it would for the blocks.
TEST(FileEndpoints, EverySourceFileStandsForItsBlockInEveryQuery) {
  support::log::Capture quiet;
  for (const LanguageFixture& f : language_fixtures()) {
    SCOPED_TRACE(f.language);
    TempDir dir;
    for (const testing::SourceFile& file : f.files) dir.write(file.path, file.text);
    // The expected block names become the layers' workspace paths, so a file resolving to any
    // other block would fall outside front or back.
    const SegmentList from_path = to_segments(f.resolved_from);
    const SegmentList to_path = to_segments(f.resolved_to);
    config::ConfigFile rules;
    rules.layers = {Layer{"front", std::nullopt, {from_path}}, Layer{"back", std::nullopt, {to_path}}};
    rules.rules = {DependencyRule{{"front", std::nullopt}, {"back", std::nullopt}, std::nullopt}};
    // Written to disk as YAML, because the config-only check_dependency loads its configuration
    // from the workspace.
    dir.write("quillbarrow.yaml", rules.to_yaml());

    AnalysisResult<DependencyCheck> edge = check_dependency(dir.path(), {}, {}, f.from, f.to);
    ASSERT_TRUE(edge.ok()) << edge.error().display();
    EXPECT_TRUE(edge->verdict.allowed);
    EXPECT_EQ(edge->verdict.from_layer, "front");
    EXPECT_EQ(edge->verdict.to_layer, "back");
    // The reverse edge back→front has no rule, so it is denied.
    AnalysisResult<DependencyCheck> reversed = check_dependency(dir.path(), {}, {}, f.to, f.from);
    ASSERT_TRUE(reversed.ok());
    EXPECT_FALSE(reversed->verdict.allowed);

    AnalysisResult<PlacementReport> placed = placement(dir.path(), {}, {}, f.from);
    ASSERT_TRUE(placed.ok()) << placed.error().display();
    EXPECT_EQ(placed->placement.layer, "front");

    // The files' real import means from→to already exists; allowed here means the rule passes and
    // no loop forms.
    AnalysisResult<ImportCheck> import = check_import(dir.path(), {}, {}, f.from, f.to);
    ASSERT_TRUE(import.ok()) << import.error().display();
    EXPECT_EQ(import->resolved_from, f.resolved_from);
    EXPECT_EQ(import->resolved_to, f.resolved_to);
    EXPECT_TRUE(import->allowed);

    // The import exists, so its reverse closes a loop.
    AnalysisResult<CycleCheck> cycle = would_create_cycle(dir.path(), {}, {}, f.to, f.from);
    ASSERT_TRUE(cycle.ok()) << cycle.error().display();
    EXPECT_TRUE(cycle->verdict.creates_cycle);

    AnalysisResult<DependencyExplanation> explanation = explain_dependency(dir.path(), {}, {}, f.from, f.to);
    ASSERT_TRUE(explanation.ok()) << explanation.error().display();
    EXPECT_EQ(explanation->evidence.from, f.resolved_from);
    EXPECT_EQ(explanation->evidence.to, f.resolved_to);
    EXPECT_EQ(explanation->evidence.references.empty(), !f.evidence_by_file);

    AnalysisResult<BlockContextReport> context = block_context(dir.path(), {}, {}, f.from);
    ASSERT_TRUE(context.ok()) << context.error().display();
    EXPECT_EQ(context->context.node, f.resolved_from);
    EXPECT_EQ(context->context.layer, "front");
  }
}

// Two files belong to Go package b and only graph.go imports a. A file path stands for its whole
// package, so a→other.go means m::a→m::b and closes the loop.
TEST(FileEndpoints, AGoFileImportsItsPackageSoItsSiblingsCloseLoops) {
  support::log::Capture quiet;
  TempDir dir;
  dir.write("go.mod", "module example.com/m\n\ngo 1.21\n");
  dir.write("a/a.go", "package a\n");
  dir.write("b/graph.go", "package b\n\nimport \"example.com/m/a\"\n");
  dir.write("b/other.go", "package b\n");

  AnalysisResult<ImportCheck> check = check_import(dir.path(), {}, {}, "a/a.go", "b/other.go");
  ASSERT_TRUE(check.ok()) << check.error().display();
  EXPECT_EQ(check->resolved_from, "m::a");
  EXPECT_EQ(check->resolved_to, "m::b");
  EXPECT_FALSE(check->allowed);
  EXPECT_TRUE(check->cycle.creates_cycle);
  AnalysisResult<CycleCheck> cycle = would_create_cycle(dir.path(), {}, {}, "a/a.go", "b/other.go");
  ASSERT_TRUE(cycle.ok());
  EXPECT_TRUE(cycle->verdict.creates_cycle);
}

// The config-only queries try a layer name first, then an existing file (which needs a scan), then
// a workspace path.
TEST(FileEndpoints, ConfigOnlyQueriesScanOnlyForAFile) {
  TempDir dir;
  dir.write("quillbarrow.yaml", "layers:\n- name: docs/readme.md\n  workspace_paths: [[docs]]\n");
  dir.write("docs/readme.md", "# not a source file\n");
  dir.write("notes/todo.txt", "nothing to scan here\n");
  // A layer name wins over a file of that path, and nothing is scanned.
  AnalysisResult<PlacementReport> layer = placement(dir.path(), {}, {}, "docs/readme.md");
  ASSERT_TRUE(layer.ok()) << layer.error().display();
  EXPECT_EQ(layer->placement.layer, "docs/readme.md");
  // No file there: a workspace path as before, nothing scanned.
  AnalysisResult<DependencyCheck> path = check_dependency(dir.path(), {}, {}, "apps/web", "docs");
  ASSERT_TRUE(path.ok()) << path.error().display();
  // A file of a workspace in no language: the scan's failure.
  support::log::Capture quiet;
  AnalysisResult<DependencyCheck> file = check_dependency(dir.path(), {}, {}, "notes/todo.txt", "docs");
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error().kind(), AnalysisError::Kind::Scan);
}

// check_import, would_create_cycle and explain_dependency report errors in the same order:
// configuration load, then scan, then the from endpoint, then the to endpoint.
TEST(ScanningQueries, ErrorsComeInOrder) {
  support::log::Capture quiet;
  TempDir broken;
  broken.write("quillbarrow.yaml", "layers: null\n");
  testing::write_two_package_cycle(broken);
  TempDir empty;
  // Holds only a README, so the scan has nothing to work on and fails.
  empty.write("README.md", "nothing to scan\n");
  TempDir fine;
  testing::write_two_package_cycle(fine);
  // The message for a path-like endpoint that matches no scanned file.
  const auto missing = [](std::string_view path) {
    return "`" + std::string(path) +
           "` looks like a file path, but no scanned building block has that path. Pass a path relative to the "
           "workspace root, or a `pkg::module` name.";
  };
  struct Case {
    const TempDir* dir;
    const char* from;
    const char* to;
    AnalysisError::Kind kind;
    std::string display;  // compared from its start
  };
  // The broken workspace holds valid sources, so its failure is the configuration's. `fine` scans
  // successfully, so x/from.ts is reported first, and x/to.ts only once from is the real package
  // a.
  const Case cases[] = {
      {&broken, "x/from.ts", "x/to.ts", AnalysisError::Kind::ConfigLoad, "Failed to load configuration: "},
      {&empty, "x/from.ts", "x/to.ts", AnalysisError::Kind::Scan, "Failed to scan workspace: "},
      {&fine, "x/from.ts", "x/to.ts", AnalysisError::Kind::InvalidEndpoint, missing("x/from.ts")},
      {&fine, "a", "x/to.ts", AnalysisError::Kind::InvalidEndpoint, missing("x/to.ts")},
  };
  for (const Case& c : cases) {
    // Every case is expected to fail, so error() is read directly for all three queries.
    const AnalysisError errors[] = {
        check_import(c.dir->path(), std::nullopt, std::nullopt, c.from, c.to).error(),
        would_create_cycle(c.dir->path(), std::nullopt, std::nullopt, c.from, c.to).error(),
        explain_dependency(c.dir->path(), std::nullopt, std::nullopt, c.from, c.to).error(),
    };
    for (const AnalysisError& error : errors) {
      EXPECT_EQ(error.kind(), c.kind) << c.display;
      // Only the start of the display is compared, since loader and scanner messages go on with
      // details.
      EXPECT_EQ(error.display().substr(0, c.display.size()), c.display);
    }
  }
  AnalysisResult<BlockContextReport> context = block_context(fine.path(), std::nullopt, std::nullopt, "x/y.ts");
  ASSERT_FALSE(context.ok());
  EXPECT_EQ(context.error().display(), missing("x/y.ts"));
}

// Every endpoint is answered as what it names, through the real scanners.
TEST(ScanningQueries, EndpointsAreAnsweredAsWhatTheyName) {
  using Files = std::vector<std::pair<std::string, std::string>>;
  // Python package app in which app.sub.x and app.core import each other, while util imports only
  // the standard library.
  const Files python = {{"pyproject.toml", "[project]\nname = \"app\"\n"},
                        {"app/__init__.py", ""},
                        {"app/sub/__init__.py", ""},
                        {"app/sub/x.py", "from app import core\n"},
                        {"app/core.py", "from app.sub import x\n"},
                        {"app/util.py", "import os\n"}};
  // p/mod.rs re-exports from p/a.rs, which may then use what mod.rs declares.
  const Files rust = {{"Cargo.toml", "[package]\nname = \"r\"\nversion = \"0.1.0\"\n"},
                      {"src/lib.rs", "mod p;\n"},
                      {"src/p/mod.rs", "mod a;\npub use self::a::f;\npub struct M;\n"},
                      {"src/p/a.rs", "pub fn f() {}\n"}};
  // The root package (main.go) beside a folder named like the module.
  const Files go_root = {
      {"go.mod", "module github.com/h/nomad\n\ngo 1.19\n"},
      {"main.go", "package main\n\nimport \"github.com/h/nomad/nomad\"\n\nfunc main() { nomad.N() }\n"},
      {"nomad/server.go", "package nomad\n\nimport \"github.com/h/nomad/nomad/structs\"\n\nfunc N() { structs.S() }\n"},
      {"nomad/structs/acl.go", "package structs\n\nfunc S() {}\n"},
      {"client/mock/mock.go", "package mock\n\nimport \"github.com/h/nomad/nomad/structs\"\n\nfunc M() { structs.S() }\n"}};
  // A package of the folder below imports the folder's own package.
  const Files go_parent = {
      {"go.mod", "module example.com/k\n\ngo 1.19\n"},
      {"transport/doc.go", "package transport\n\nfunc T() {}\n"},
      {"transport/http/h.go", "package http\n\nimport \"example.com/k/transport\"\n\nfunc H() { transport.T() }\n"}};
  // b's build declares a, a's declares c only: a class of b is beyond a's build.
  const auto pom = [](std::string_view artifact, std::string_view dependency) {
    // Builds a Maven pom for the artifact in group w; an empty dependency leaves the dependencies
    // element empty.
    std::string text = "<project>\n  <groupId>w</groupId>\n  <artifactId>" + std::string(artifact) +
                       "</artifactId>\n  <dependencies>\n";
    if (!dependency.empty()) {
      text += "    <dependency>\n      <groupId>w</groupId>\n      <artifactId>" + std::string(dependency) +
              "</artifactId>\n    </dependency>\n";
    }
    return text + "  </dependencies>\n</project>\n";
  };
  // The root pom lists modules a, b and c. a's build declares c and b's declares a, while A
  // imports c.C and B imports a.A.
  const Files maven = {
      {"pom.xml", "<project>\n  <groupId>w</groupId>\n  <artifactId>root</artifactId>\n  <modules>\n"
                  "    <module>a</module>\n    <module>b</module>\n    <module>c</module>\n  </modules>\n</project>\n"},
      {"a/pom.xml", pom("a", "c")},
      {"b/pom.xml", pom("b", "a")},
      {"c/pom.xml", pom("c", "")},
      {"a/src/main/java/a/A.java", "package a;\n\nimport c.C;\n\npublic class A {}\n"},
      {"b/src/main/java/b/B.java", "package b;\n\nimport a.A;\n\npublic class B {}\n"},
      {"c/src/main/java/c/C.java", "package c;\n\npublic class C {}\n"}};
  // Known.cs is linked into both projects; Hosting's own class already uses
  // Dashboard's model, so the link closes a loop in Hosting's copy alone.
  const std::string linked = "<Project><ItemGroup><Compile Include=\"../Shared/Known.cs\" Link=\"Known.cs\" />"
                             "</ItemGroup></Project>";
  // Both projects link Shared/Known.cs, so the scanner gives each project its own Known block.
  const Files csharp = {
      {"src/Dashboard/Dashboard.csproj", linked},
      {"src/Dashboard/Resource.cs", "namespace App.Dashboard.Model;\npublic class Resource {}\n"},
      {"src/Hosting/Hosting.csproj", linked},
      {"src/Hosting/Host.cs", "using App.Dashboard.Model;\nnamespace App.Hosting;\npublic class Host {}\n"},
      {"src/Shared/Known.cs", "namespace App.Dashboard.Model;\npublic class Known {}\n"}};
  // app's build declares shared for its tests only; shared's declares base.
  const Files gradle = {
      {"settings.gradle.kts", "include(\":app\", \":shared\", \":base\")\n"},
      {"app/build.gradle.kts", "dependencies {\n    testImplementation(project(\":shared\"))\n}\n"},
      {"shared/build.gradle.kts", "dependencies {\n    implementation(project(\":base\"))\n}\n"},
      {"base/build.gradle.kts", ""},
      {"app/src/main/java/a/A.java", "package a;\n\npublic class A {}\n"},
      {"shared/src/main/java/s/S.java", "package s;\n\npublic class S {}\n"},
      {"base/src/main/java/b/B.java", "package b;\n\npublic class B {}\n"}};
  // c's pom declares a in test scope only.
  Files maven_test = maven;
  // Index 3 is c/pom.xml; it is replaced so that c declares a only with test scope, while the Java
  // sources stay as in maven.
  maven_test[3].second = "<project>\n  <groupId>w</groupId>\n  <artifactId>c</artifactId>\n  <dependencies>\n"
                         "    <dependency>\n      <groupId>w</groupId>\n      <artifactId>a</artifactId>\n"
                         "      <scope>test</scope>\n    </dependency>\n  </dependencies>\n</project>\n";
  // Opening notes for names that lie near no block; each is answered as a new module of its
  // nearest existing parent.
  const std::string new_zz = "`app::zz` names no block of package `app` yet; answered as a new module of `app`";
  const std::string new_go =
      "`k::transport::zz` names no block of package `k` yet; answered as a new module of `k::transport`";
  // app::utill is one edit from app::util, so it is treated as mistyped and gets no verdict.
  const std::string utill = "`app::utill` names no block of package `app` (did you mean `app::util`?)";
  struct Case {
    const char* name;
    const Files* files;
    const char* from;
    const char* to;
    std::string markdown_begins;  // the would-create-cycle answer
    bool creates_cycle;
    std::optional<std::string> note;
  };
  // Notable rows: a's import of b's class closes a loop although a's build does not declare b, and
  // the note says so. In the Gradle pair, app's test-only dependency neither counts as declared
  // nor closes a loop. With Maven test scope, c's main code still lacks a declared a, while a's
  // import of C makes c→a close a loop.
  const Case cases[] = {
      {"a module still to be written", &python, "app::zz", "app::core", "Note: " + new_zz + "\n\n## No cycle", false,
       new_zz},
      {"a mistyped module", &python, "app::core", "app::utill", utill + "\n", false, utill},
      {"a package asked about a folder inside it", &python, "app", "app::sub", "## No cycle", false, std::nullopt},
      {"a block asked about itself", &python, "app::core", "app/core.py", "## Same block", false,
       "`app::core` and `app::core` are the same block: an import of a block by itself is no dependency."},
      {"a Rust mod.rs", &rust, "src/p/a.rs", "src/p/mod.rs", "## Would create a cycle: r::p::a → r::p::mod", true,
       std::nullopt},
      {"a Go folder named like its module", &go_root, "nomad/structs/acl.go", "client/mock/mock.go",
       "## Would create a cycle: nomad::nomad::structs → nomad::client::mock", true, std::nullopt},
      {"a new Go package beside a child of its parent", &go_parent, "k::transport::zz", "k::transport::http",
       "Note: " + new_go + "\n\n## No cycle", false, new_go},
      {"a class the importer's build cannot see", &maven, "a/src/main/java/a/A.java", "b/src/main/java/b/B.java",
       "## Would create a cycle: a::a::A → b::b::B", true,
       "`a`'s build does not declare `b`; the import compiles only once it does."},
      {"a file two projects compile", &csharp, "src/Shared/Known.cs", "src/Hosting/Host.cs",
       "## Would create a cycle: Hosting::App::Dashboard::Model::Known → Hosting::App::Hosting::Host", true,
       "`src/Shared/Known.cs` is compiled by several projects (`Dashboard`, `Hosting`); the import is asked of "
       "each, and closes a loop in `Hosting`."},
      {"main code of a module whose build declares the other for tests only", &gradle,
       "app/src/main/java/a/A.java", "shared/src/main/java/s/S.java", "## No cycle", false,
       "`app`'s build does not declare `shared`; the import compiles only once it does."},
      {"a test configuration closes no loop of the build", &gradle, "shared/src/main/java/s/S.java",
       "app/src/main/java/a/A.java", "## No cycle", false,
       "`shared`'s build does not declare `app`; the import compiles only once it does."},
      {"main code of a module whose pom declares the other in test scope", &maven_test, "c/src/main/java/c/C.java",
       "a/src/main/java/a/A.java", "## Would create a cycle", true,
       "`c`'s build does not declare `a`; the import compiles only once it does."},
      {"an existing import of a Go folder named like its module", &go_root, "nomad::nomad", "nomad::nomad::structs",
       "## Existing import", false, std::nullopt},
  };
  support::log::Capture quiet;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& [path, text] : *c.files) dir.write(path, text);
    // Scanned once per row; both _in queries then reuse the same ScanContext.
    AnalysisResult<ScanContext> scanned = scan::load_and_scan(dir.path(), std::nullopt, std::nullopt);
    ASSERT_TRUE(scanned.ok()) << scanned.error().display();
    AnalysisResult<CycleCheck> cycle = would_create_cycle_in(*scanned, dir.path(), c.from, c.to);
    ASSERT_TRUE(cycle.ok()) << cycle.error().display();
    EXPECT_EQ(cycle->markdown.substr(0, c.markdown_begins.size()), c.markdown_begins) << cycle->markdown;
    EXPECT_EQ(cycle->verdict.creates_cycle, c.creates_cycle);
    if (c.note) {
      EXPECT_EQ(cycle->verdict.note, c.note);
    }
    AnalysisResult<ImportCheck> check = check_import_in(*scanned, dir.path(), std::nullopt, c.from, c.to);
    ASSERT_TRUE(check.ok()) << check.error().display();
    // An import is allowed only when it closes no loop and both endpoints name something.
    EXPECT_EQ(check->allowed, !c.creates_cycle && !cycle->names_nothing());
  }

  // A name that names nothing is noted by context, in both forms.
  TempDir dir;
  // The python workspace again, this time through block_context's own load and scan.
  for (const auto& [path, text] : python) dir.write(path, text);
  AnalysisResult<BlockContextReport> context = block_context(dir.path(), std::nullopt, std::nullopt, "app::zz");
  ASSERT_TRUE(context.ok());
  // Block context carries the new-module note and writes it to its JSON as well.
  EXPECT_EQ(context->context.note, new_zz);
  EXPECT_NE(codec::write_json_compact(context->context).find("\"note\":"), std::string::npos);

  // Known.cs's using of App.Hosting binds in Hosting's copy alone; both
  // copies are asked, and named.
  TempDir shared;
  for (const auto& [path, text] : csharp) shared.write(path, text);
  // Known.cs now also uses App.Hosting, a namespace only the Hosting project declares, so that
  // using binds only in Hosting's copy.
  shared.write("src/Shared/Known.cs", "using App.Hosting;\nnamespace App.Dashboard.Model;\npublic class Known {}\n");
  // The file path is asked of both copies; the single reference comes from Hosting's Known block,
  // and the note names both projects.
  AnalysisResult<DependencyExplanation> explained =
      explain_dependency(shared.path(), std::nullopt, std::nullopt, "src/Shared/Known.cs", "Hosting::App::Hosting");
  ASSERT_TRUE(explained.ok()) << explained.error().display();
  ASSERT_EQ(explained->evidence.references.size(), 1u);
  EXPECT_EQ(explained->evidence.references[0].source, "Hosting::App::Dashboard::Model::Known");
  EXPECT_EQ(explained->evidence.note, "`src/Shared/Known.cs` is compiled by several projects (`Dashboard`, "
                                      "`Hosting`); the references of each are listed.");
  // Block context has to pick one copy; it reports Dashboard's and says so in its note.
  AnalysisResult<BlockContextReport> known =
      block_context(shared.path(), std::nullopt, std::nullopt, "src/Shared/Known.cs");
  ASSERT_TRUE(known.ok()) << known.error().display();
  EXPECT_EQ(known->context.note, "`src/Shared/Known.cs` is compiled by several projects (`Dashboard`, `Hosting`); "
                                 "this is `Dashboard`'s block.");
}

// A Go module's name as typed is the module as a whole; its root file the
// root package alone.
TEST(ScanningQueries, AGoModuleNameIsTheWholeModule) {
  // A go.work workspace with two modules: server, whose root package imports server's etcdserver,
  // and tests, which requires server in its go.mod and imports etcdserver from e2e.
  TempDir dir;
  dir.write("go.work", "go 1.19\n\nuse (\n\t./server\n\t./tests\n)\n");
  dir.write("server/go.mod", "module go.etcd.io/etcd/server/v3\n\ngo 1.19\n");
  dir.write("server/main.go", "package main\n\nimport \"go.etcd.io/etcd/server/v3/etcdserver\"\n\nfunc main() { etcdserver.S() }\n");
  dir.write("server/etcdserver/s.go", "package etcdserver\n\nfunc S() {}\n");
  dir.write("tests/go.mod", "module go.etcd.io/etcd/tests/v3\n\ngo 1.19\n\nrequire go.etcd.io/etcd/server/v3 v3.0.0\n");
  dir.write("tests/e2e/e.go", "package e2e\n\nimport \"go.etcd.io/etcd/server/v3/etcdserver\"\n\nfunc E() { etcdserver.S() }\n");
  support::log::Capture quiet;
  // The module name server, as typed, covers the whole module, so its dependents are the tests
  // module and its e2e package.
  AnalysisResult<BlockContextReport> module = block_context(dir.path(), std::nullopt, std::nullopt, "server");
  ASSERT_TRUE(module.ok()) << module.error().display();
  EXPECT_EQ(module->context.transitive_dependents, (std::vector<std::string>{"tests", "tests::e2e"}));
  // server/main.go stands only for the root package, which nothing imports.
  AnalysisResult<BlockContextReport> root = block_context(dir.path(), std::nullopt, std::nullopt, "server/main.go");
  ASSERT_TRUE(root.ok()) << root.error().display();
  EXPECT_TRUE(root->context.transitive_dependents.empty());
  // Evidence from tests to server counts both the go.mod requirement and the import in e.go.
  AnalysisResult<DependencyExplanation> evidence =
      explain_dependency(dir.path(), std::nullopt, std::nullopt, "tests", "server");
  ASSERT_TRUE(evidence.ok());
  // The requirement of go.mod and the import of e.go.
  EXPECT_EQ(evidence->evidence.references.size(), 2u);
}

}  // namespace
}  // namespace quillbarrow::analysis::preflight
