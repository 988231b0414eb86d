/*
 * Tests the Markdown renderers by comparing whole output strings, so any change in wording,
 * spacing, order or blank lines fails a test. The `violation` and `in` helpers build rule inputs,
 * and `circles_fixture` hand-builds three circles that cover a pair, a cross-package tangle with
 * loops and a tangle without any. One test builds a workspace with `testkit::ModelBuilder` and
 * renders the output of `circles::find_circular_deps`. That run checks depth naming and the
 * merging of one statement's references on detected circles rather than hand-built ones.
 */
#include "core/validation/view.h"

#include <gtest/gtest.h>

#include "testkit/model_builder.h"

namespace quillbarrow::core::validation::view {
namespace {

using circles::CycleEvidence;
using validator::AllowedEdge;
using violation::RuleViolation;

// The location defaults to none, which leaves out the indented file:line under that violation.
RuleViolation violation(ViolationLocation from, ViolationLocation to,
                        std::optional<SourceLocation> location = std::nullopt) {
  return RuleViolation{std::move(from), std::move(to), std::move(location)};
}

// Only the package is set. `with_module` and `with_item` chain on the result to add the other
// parts.
ViolationLocation in(std::string package) { return ViolationLocation{}.with_package(std::move(package)); }

TEST(RulesMarkdown, NothingViolatedStillCountsTheChecks) {
  EXPECT_EQ(render_rules_markdown(ValidationResult{}),
            "# Rule Validation\n\nAll 0 cross-package dependencies are allowed by the rules.\n");
  // The default result has no violations and a checked count of 0, which is still printed as "All
  // 0".
  EXPECT_EQ(render_rules_markdown(ValidationResult{{}, 12, 12}),
            "# Rule Validation\n\nAll 12 cross-package dependencies are allowed by the rules.\n");
}

TEST(RulesMarkdown, OneViolationIsOneEdgeButStillPluralViolations) {
  const ValidationResult result{
      {violation(in("web").with_module("ui"), in("core").with_module("db").with_item("Pool"),
                 SourceLocation{"web/src/ui.ts", 4, "import { Pool } from 'core/db'"})},
      3,
      2};
  // A single violation gives "1 disallowed edge" and "1 violation" in its group, while the summary
  // keeps "rule violations".
  EXPECT_EQ(render_rules_markdown(result),
            "# Rule Validation\n"
            "\n"
            "Found 1 rule violations across 1 disallowed edge.\n"
            "\n"
            "### Disallowed edges\n"
            "- web → core (1 violation)\n"
            "\n"
            "### Violations\n"
            "- web::ui → core::db::Pool\n"
            "  - web/src/ui.ts:4\n");
}

TEST(RulesMarkdown, GroupsInFirstAppearanceOrderAndLocationTexts) {
  ViolationLocation file_only;
  file_only.file_path = "src/loose.ts";
  file_only.line = 9;
  // Several cases in one input. The first and third violations are both b → core, so they merge
  // into one group of 2 in first-appearance order. An empty module with item "Engine" gives
  // "core::Engine". A location with only a file path prints that path without its line. An empty
  // package groups as "" rather than "<unknown>".
  const ValidationResult result{
      {
          violation(in("b").with_module("x"), in("core").with_module("").with_item("Engine"),
                    SourceLocation{"b/x.ts", 1, "import"}),
          violation(in("a"), in("core")),
          violation(in("b"), in("core").with_module("").with_item("")),
          violation(file_only, ViolationLocation{}),
          violation(in("").with_module("m"), in("a")),
      },
      9,
      4};
  EXPECT_EQ(render_rules_markdown(result),
            "# Rule Validation\n"
            "\n"
            "Found 5 rule violations across 4 disallowed edges.\n"
            "\n"
            "### Disallowed edges\n"
            "- b → core (2 violations)\n"
            "- a → core (1 violation)\n"
            "- <unknown> → <unknown> (1 violation)\n"
            "-  → a (1 violation)\n"
            "\n"
            "### Violations\n"
            "- b::x → core::Engine\n"
            "  - b/x.ts:1\n"
            "- a → core\n"
            "- b → core\n"
            "- src/loose.ts → <unknown>\n"
            "- ::m → a\n");
}

TEST(FormatLocation, EmptyPartsAddNoSeparator) {
  ViolationLocation module_only;
  module_only.module = "api";
  ViolationLocation empty_module_and_item;
  empty_module_and_item.module = "";
  empty_module_and_item.item = "";
  empty_module_and_item.file_path = "f.ts";
  // With no package, `value_or("")` starts from nothing, so the module still gets its leading
  // "::".
  EXPECT_EQ(format_location(module_only), "::api");
  EXPECT_EQ(format_location(empty_module_and_item), "f.ts");
  // The package is present even though it is empty, so the result is "" rather than a fallback.
  EXPECT_EQ(format_location(in("")), "");
}

// Three circles: two members inside a package, a tangle of three packages
// with enumerated loops, and a tangle without any.
std::vector<CircularDependency> circles_fixture() {
  // A pair has two members, so its headline is the loop itself. Its second evidence step has no
  // locations and adds no line.
  CircularDependency pair;
  pair.cycle = {"pkg::a", "pkg::b", "pkg::a"};
  pair.members = {"pkg::a", "pkg::b"};
  pair.package = "pkg";
  pair.evidence = {{"pkg::a", "pkg::b", {{"src/a.ts", 3, "import b"}}}, {"pkg::b", "pkg::a", {}}};
  pair.cycles = {pair.evidence};

  // The statement with padding trims to "import q". The empty statement on p/y.ts:2 prints without
  // backticks.
  const CycleEvidence pq{"p", "q", {{"p/x.ts", 1, "  import q  "}, {"p/y.ts", 2, ""}}};
  const CycleEvidence qp{"q", "p", {{"q/p.ts", 4, "import p"}, {"q/p2.ts", 9, "import p"}}};
  // This statement is only whitespace, so it is not empty but trims to nothing and renders as
  // "``".
  const CycleEvidence qr{"q", "r", {{"q/r.ts", 5, " \t "}}};
  const CycleEvidence rq{"r", "q", {{"r/q.ts", 6, "import q"}}};
  const CycleEvidence rp{"r", "p", {{"r/p.ts", 8, "import p"}}};
  CircularDependency packages;
  packages.cycle = {"p", "q", "p"};
  packages.members = {"p", "q", "r"};
  packages.evidence = {pq, qp};
  packages.cycles = {{pq, qp}, {qr, rq}, {pq, qr, rp}};
  // The truncated flag adds the "ranked over the first enumerated loops only" note to the cuts
  // header.
  packages.cycles_truncated = true;

  // With no evidence and no loops, this tangle prints only its headline and representative loop,
  // with no location lines and no cut section.
  CircularDependency unlooped;
  unlooped.cycle = {"pkg2::a", "pkg2::b", "pkg2::c", "pkg2::a"};
  unlooped.members = {"pkg2::a", "pkg2::b", "pkg2::c"};
  unlooped.package = "pkg2";
  return {pair, packages, unlooped};
}

TEST(CirclesMarkdown, DetailedFormListsTheStatementsBehindEachCut) {
  EXPECT_EQ(render_circles_markdown(CircleValidationResult{circles_fixture()}),
            "# Circular Dependencies\n"
            "\n"
            "Found 3 circular dependencies.\n"
            "\n"
            "- pkg::a → pkg::b → pkg::a (within `pkg`)\n"
            "  - src/a.ts:3\n"
            "- Tangle of 3 modules (cross-package): p, q, r\n"
            "  - representative loop: p → q → p\n"
            "  - p/x.ts:1\n"
            "  - p/y.ts:2\n"
            "  - q/p.ts:4\n"
            "  - q/p2.ts:9\n"
            "  - suggested cuts to dissolve the tangle (3 loops (ranked over the first enumerated loops only)):\n"
            "    - cut q → r — breaks 2 of 3 loops, 1 reference\n"
            "      - q/r.ts:5 ``\n"
            "    - cut p → q — breaks 1 of 3 loops, 2 references\n"
            "      - p/x.ts:1 `import q`\n"
            "      - p/y.ts:2\n"
            "- Tangle of 3 modules (within `pkg2`): pkg2::a, pkg2::b, pkg2::c\n"
            "  - representative loop: pkg2::a → pkg2::b → pkg2::c → pkg2::a\n");
}

// One statement importing three names is one location line, also under the
// cut it stands behind; a tangle found again, wider, one level deeper names
// its depth in both listings, while a tangle of that level elsewhere in the
// package does not.
TEST(CirclesMarkdown, EachLineOnceAndTheDepthOfATangleFoundAgainDeeper) {
  using testkit::at;
  using testkit::ref;
  // One statement is referenced for three names. It must appear once in the circle's list and once
  // under its cut, while the cut line still counts 3 references.
  const SourceLocation three_names = at("pkg/a/x.rs", 7, "use crate::b::y::{A, B, C};");
  testkit::ModelBuilder builder;
  for (const char* item : {"A", "B", "C"}) builder.uses("pkg::a::x", ref("pkg", "b::y", item, three_names));
  for (std::uint64_t line = 2; line <= 5; ++line) {
    builder.uses("pkg::b::y", ref("pkg", "a::x", "*", at("pkg/b/y.rs", line, "use crate::a::x;")));
  }
  // The pair pkg::a ↔ pkg::b is at depth 1, and the tangle holding pkg::a::x is at depth 2. Since
  // pkg::a is a prefix of pkg::a::x, both headlines name their depth. The depth-2 pair in pkg::c
  // shares no module with a circle of another depth, so it names none.
  const Workspace ws = builder.block("pkg::a::z")
                           .block("pkg::c::q")
                           .imports("pkg::a::x", "pkg::a::z", at("pkg/a/x.rs", 8, "use crate::a::z;"))
                           .imports("pkg::a::z", "pkg::a::x", at("pkg/a/z.rs", 1, "use crate::a::x;"))
                           .imports("pkg::c::p", "pkg::c::q", at("pkg/c/p.rs", 1, "use crate::c::q;"))
                           .imports("pkg::c::q", "pkg::c::p", at("pkg/c/q.rs", 1, "use crate::c::p;"))
                           .build();
  EXPECT_EQ(render_circles_markdown(circles::find_circular_deps(ws)),
            "# Circular Dependencies\n"
            "\n"
            "Found 3 circular dependencies.\n"
            "\n"
            "- pkg::a → pkg::b → pkg::a at depth 1 (within `pkg`)\n"
            "  - pkg/a/x.rs:7\n"
            "  - pkg/b/y.rs:2\n"
            "  - pkg/b/y.rs:3\n"
            "  - pkg/b/y.rs:4\n"
            "  - pkg/b/y.rs:5\n"
            "- Tangle of 3 modules at depth 2 (within `pkg`): pkg::a::x, pkg::a::z, pkg::b::y\n"
            "  - representative loop: pkg::a::x → pkg::a::z → pkg::a::x\n"
            "  - pkg/a/x.rs:8\n"
            "  - pkg/a/z.rs:1\n"
            "  - suggested cuts to dissolve the tangle (2 loops):\n"
            "    - cut pkg::a::x → pkg::a::z — breaks 1 of 2 loops, 1 reference\n"
            "      - pkg/a/x.rs:8 `use crate::a::z;`\n"
            "    - cut pkg::a::x → pkg::b::y — breaks 1 of 2 loops, 3 references\n"
            "      - pkg/a/x.rs:7 `use crate::b::y::{A, B, C};`\n"
            "- pkg::c::p → pkg::c::q → pkg::c::p (within `pkg`)\n"
            "  - pkg/c/p.rs:1\n"
            "  - pkg/c/q.rs:1\n");
}

TEST(ValidationMarkdown, SummaryFormPointsToCheckCirclesForStatements) {
  std::vector<CircularDependency> circles = circles_fixture();
  // Clearing the flag removes the truncation note, so this test checks only the summary form of
  // the cut lines.
  circles[1].cycles_truncated = false;
  const ValidationResult rules{{violation(in("a"), in("b"))}, 1, 0};
  // The circle's own location lines still appear, but the lines under each cut point to
  // check-circles instead of listing statements.
  EXPECT_EQ(render_validation_markdown(rules, CircleValidationResult{{circles[1]}}),
            "# Validation\n"
            "\n"
            "## Rules\n"
            "\n"
            "Found 1 rule violations across 1 disallowed edge.\n"
            "\n"
            "### Disallowed edges\n"
            "- a → b (1 violation)\n"
            "\n"
            "### Violations\n"
            "- a → b\n"
            "\n"
            "## Circular dependencies\n"
            "\n"
            "Found 1 circular dependency.\n"
            "\n"
            "- Tangle of 3 modules (cross-package): p, q, r\n"
            "  - representative loop: p → q → p\n"
            "  - p/x.ts:1\n"
            "  - p/y.ts:2\n"
            "  - q/p.ts:4\n"
            "  - q/p2.ts:9\n"
            "  - suggested cuts to dissolve the tangle (3 loops):\n"
            "    - cut q → r — breaks 2 of 3 loops, 1 reference (run check-circles for the exact statements)\n"
            "    - cut p → q — breaks 1 of 3 loops, 2 references (run check-circles for the exact statements)\n");
}

TEST(ValidationMarkdown, NothingFound) {
  // With nothing found, each body prints its single empty-case line under its heading.
  EXPECT_EQ(render_validation_markdown(ValidationResult{{}, 3, 3}, CircleValidationResult{}),
            "# Validation\n"
            "\n"
            "## Rules\n"
            "\n"
            "All 3 cross-package dependencies are allowed by the rules.\n"
            "\n"
            "## Circular dependencies\n"
            "\n"
            "No circular dependencies found.\n");
  EXPECT_EQ(render_circles_markdown(CircleValidationResult{}),
            "# Circular Dependencies\n\nNo circular dependencies found.\n");
}

TEST(AnswerMarkdown, DependencyVerdict) {
  DependencyVerdict allowed;
  allowed.allowed = true;
  allowed.reason = "Allowed by rule ui → domain.";
  EXPECT_EQ(render_dependency_verdict_markdown(allowed, "app::ui::views", "app::domain"),
            "## Allowed: app::ui::views → app::domain\n\nAllowed by rule ui → domain.\n");
  // A default verdict renders as Denied, and the reason is printed verbatim.
  DependencyVerdict denied;
  denied.reason = "`app::ui` is in layer `ui`; `app::db` is in layer `data`. No rule permits ui → data.";
  EXPECT_EQ(render_dependency_verdict_markdown(denied, "app::ui", "app::db"),
            "## Denied: app::ui → app::db\n\n"
            "`app::ui` is in layer `ui`; `app::db` is in layer `data`. No rule permits ui → data.\n");
}

TEST(AnswerMarkdown, CycleVerdict) {
  // The edge does not exist and `creates_cycle` is set, so the output is the cycle branch with the
  // loop `from` → each closing_path node.
  EXPECT_EQ(render_cycle_verdict_markdown(CycleVerdict{true, {"pkg::b", "pkg::a::y"}}, "pkg::a",
                                          "pkg::b"),
            "## Would create a cycle: pkg::a → pkg::b\n"
            "\n"
            "Adding this edge closes the loop:\n"
            "pkg::a → pkg::b → pkg::a::y\n");
  // A default verdict neither exists nor creates a cycle, so the output is the "safe to add"
  // answer.
  EXPECT_EQ(render_cycle_verdict_markdown(CycleVerdict{}, "pkg::c", "pkg::b"),
            "## No cycle: pkg::c → pkg::b is safe to add\n"
            "\n"
            "`pkg::c` is not reachable from `pkg::b`, so this dependency would not close a loop.\n");
}

TEST(AnswerMarkdown, Placement) {
  // With no layer and empty lists, the output is the "none" layer line and "nothing" on both edge
  // lines.
  EXPECT_EQ(render_placement_markdown(Placement{}, "app::misc"),
            "## Placement: app::misc\n"
            "\n"
            "- Layer: none (not in any declared layer)\n"
            "- May depend on: nothing\n"
            "- May be depended on by: nothing\n");
  const Placement placement{"ui",
                            {AllowedEdge{"domain", "ui → domain"}, AllowedEdge{"shared", "ui → shared"}},
                            {AllowedEdge{"app", "app → ui"}}};
  EXPECT_EQ(render_placement_markdown(placement, "app::ui::views"),
            "## Placement: app::ui::views\n"
            "\n"
            "- Layer: ui\n"
            "- May depend on:\n"
            "  - domain (ui → domain)\n"
            "  - shared (ui → shared)\n"
            "- May be depended on by:\n"
            "  - app (app → ui)\n");
}

}  // namespace
}  // namespace quillbarrow::core::validation::view
