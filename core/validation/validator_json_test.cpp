/*
 * Checks the exact pretty JSON text of a dependency verdict and a placement, as the record codec
 * writes them. One allowed and one denied verdict show that "matched_rule" is written only when
 * present. Two placements show an absent layer written as null and empty edge lists written as [].
 */
#include "core/validation/validator_json.h"

#include <gtest/gtest.h>

#include "codec/codec.h"

namespace quillbarrow::core::validation::validator {
namespace {

// Mixes a layer selector on the from side with a path selector on the to side, so the rule label
// and the written rule show both selector forms.
RuleConfig ui_to_domain() {
  RuleConfig config;
  config.layers = {Layer{"ui", std::nullopt, {{"app", "ui"}}},
                   Layer{"domain", std::nullopt, {{"app", "domain"}}}};
  config.rules = {DependencyRule{
      {"ui", std::nullopt}, {std::nullopt, SegmentList{"app", "domain"}}, std::nullopt}};
  return config;
}

TEST(VerdictJson, MatchedRuleOnlyWhenAllowed) {
  EXPECT_EQ(
      codec::write_json_pretty(check_dependency(ui_to_domain(), {"app", "ui"}, {"app", "domain"})),
      R"({
  "allowed": true,
  "from_layer": "ui",
  "to_layer": "domain",
  "reason": "Allowed by rule ui → app::domain.",
  "matched_rule": {
    "from": {
      "layer": "ui"
    },
    "to": {
      "workspace_path": [
        "app",
        "domain"
      ]
    }
  }
})");
  // `lib` sits under neither layer path, so to_layer is null. The verdict is denied, so
  // "matched_rule" is left out. No rule starts from layer domain, so the reason ends with "may not
  // depend on anything".
  EXPECT_EQ(codec::write_json_pretty(check_dependency(ui_to_domain(), {"app", "domain"}, {"lib"})),
            R"({
  "allowed": false,
  "from_layer": "domain",
  "to_layer": null,
  "reason": "`app::domain` is in layer `domain`; `lib` is in no layer. Dependencies to or from unlayered code need an explicit rule or a layer assignment. `app::domain` may not depend on anything under the current rules."
})");
}

TEST(PlacementJson, NullLayerAndEmptyLists) {
  EXPECT_EQ(codec::write_json_pretty(resolve_placement(RuleConfig{}, {"a"})), R"({
  "layer": null,
  "allowed_dependencies": [],
  "allowed_dependents": []
})");
  // Layer ui claims app::ui::x by path prefix. No rule's to side matches that node, so
  // allowed_dependents stays empty.
  EXPECT_EQ(codec::write_json_pretty(resolve_placement(ui_to_domain(), {"app", "ui", "x"})), R"({
  "layer": "ui",
  "allowed_dependencies": [
    {
      "node": "app::domain",
      "reason": "ui → app::domain"
    }
  ],
  "allowed_dependents": []
})");
}

}  // namespace
}  // namespace quillbarrow::core::validation::validator
