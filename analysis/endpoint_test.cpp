/*
 * Table-driven tests fix how typed endpoints become segments, layer paths, block names and rule
 * configurations. Each test builds a small model, either a list of layers or a workspace from
 * ModelBuilder (blocks named by "::" paths with file paths, optionally inside named groups), then
 * runs every case through one resolver. A case either names the value it must resolve to or marks,
 * with a null or empty expectation, that the InvalidEndpoint error is due instead. For errors the
 * exact display text is compared, so a change to any message wording breaks these tests.
 */
#include "analysis/endpoint.h"

#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "testkit/model_builder.h"

namespace quillbarrow::analysis::preflight {
namespace {

using core::Layer;
using core::SegmentList;
using testkit::ModelBuilder;

// Each case pairs a raw text with the segments it must give; the last shows that a single ":" is
// no separator, so "a:b" stays one piece.
TEST(ToSegments, TrimsAndDropsEmptyPieces) {
  struct Case {
    const char* text;
    SegmentList segments;
  };
  const Case cases[] = {
      {"apps::web", {"apps", "web"}},
      {" apps :: web ", {"apps", "web"}},
      {"a::::b", {"a", "b"}},
      {"\u00a0a\u3000::b", {"a", "b"}},  // Unicode white space
      {"", {}},
      {":: \t::", {}},
      {"a:b", {"a:b"}},
  };
  // The input is streamed after the check so that a failing case names its text.
  for (const Case& c : cases) EXPECT_EQ(to_segments(c.text), c.segments) << c.text;
}

TEST(ResolveEndpoint, LayerNamesAndPaths) {
  // The layers are built so that "ui" exists twice, "apps::web" is a layer named like a path,
  // "bare" has no paths and "hollow" has an empty first path before a real one.
  const std::vector<Layer> layers = {
      Layer{"ui", std::nullopt, {{"apps", "web"}, {"apps", "admin"}}},
      Layer{"ui", std::nullopt, {{"other"}}},
      Layer{"apps::web", std::nullopt, {{"web", "only"}}},
      Layer{"bare", std::nullopt, {}},
      Layer{"hollow", std::nullopt, {{}, {"later"}}},
  };
  struct Case {
    const char* text;
    SegmentList segments;  // empty: an error is expected
    const char* error;
  };
  // "hollow" fails although its second path is not empty, since only the first path is used. "UI"
  // matches no layer of that exact spelling, so it falls through to plain segments.
  const Case cases[] = {
      {"ui", {"apps", "web"}, ""},              // the first layer of the name, its first path
      {"apps::web", {"web", "only"}, ""},       // a layer name wins over the path it spells
      {" apps :: api ", {"apps", "api"}, ""},
      {"UI", {"UI"}, ""},                       // names are case-sensitive
      {"bare", {}, "Layer `bare` has no workspace paths, so it cannot be resolved."},
      {"hollow", {}, "Layer `hollow` has no workspace paths, so it cannot be resolved."},
      {" :: ", {}, "` :: ` is not a valid workspace path (expected something like `apps::web`)."},
      {"", {}, "`` is not a valid workspace path (expected something like `apps::web`)."},
  };
  for (const Case& c : cases) {
    AnalysisResult<SegmentList> resolved = resolve_endpoint(layers, c.text);
    // Both the kind and the whole display text are checked; for InvalidEndpoint the display is the
    // message with no prefix.
    if (c.segments.empty()) {
      ASSERT_FALSE(resolved.ok()) << c.text;
      EXPECT_EQ(resolved.error().kind(), AnalysisError::Kind::InvalidEndpoint);
      EXPECT_EQ(resolved.error().display(), c.error);
    } else {
      // On an unexpected failure, the error's display text explains it.
      ASSERT_TRUE(resolved.ok()) << c.text << ": " << resolved.error().display();
      EXPECT_EQ(*resolved, c.segments) << c.text;
    }
  }
}

// "web::pages" has an empty path, so no path can match it. One file, apps/web/src/twin.ts, belongs
// to three blocks in two packages, and that lets pre-order and package order decide which block a
// path gives.
core::Workspace file_model() {
  return ModelBuilder()
      .path("web", "apps/web")
      .path("web::pages", "")  // a folder without a path of its own
      .path("web::pages::home", "apps/web/src/pages/home.ts")
      .path("web::pages::twin", "apps/web/src/twin.ts")
      .path("web::twin", "apps/web/src/twin.ts")
      .path("api::twin", "apps/web/src/twin.ts")
      .build();
}

TEST(ResolveImportEndpoint, FilePathsNamesAndErrors) {
  const core::Workspace ws = file_model();
  struct Case {
    const char* root;
    const char* text;
    const char* resolved;  // null: an error is expected
  };
  // The "/ws/" root with a trailing slash, doubled slashes, "." components and a trailing slash in
  // the text still reach home.ts, because paths are compared component by component. The
  // "/elsewhere" case carries /ws in front rather than its own root, so it matches no block and,
  // holding a "/", fails.
  const Case cases[] = {
      {"/ws", "apps/web/src/pages/home.ts", "web::pages::home"},
      {"/ws", "/ws/apps/web/src/pages/home.ts", "web::pages::home"},  // the root in front
      {"/ws/", "/ws//apps/web/src/./pages/home.ts/", "web::pages::home"},
      {".", "./apps/web/src/pages/home.ts", "web::pages::home"},
      {"/ws", "apps/web", "web"},
      {"/ws", "apps/web/src/twin.ts", "web::pages::twin"},  // first in pre-order
      {"/ws", "web::pages::nowhere", "web::pages::nowhere"},  // no "/": passed on verbatim
      {"/ws", "lodash", "lodash"},
      {"/ws", "apps/web/src/gone.ts", nullptr},
      {"/elsewhere", "/ws/apps/web/src/pages/home.ts", nullptr},
  };
  for (const Case& c : cases) {
    AnalysisResult<std::string> resolved = resolve_import_endpoint(ws, c.root, c.text);
    if (c.resolved == nullptr) {
      ASSERT_FALSE(resolved.ok()) << c.text;
      EXPECT_EQ(resolved.error().kind(), AnalysisError::Kind::InvalidEndpoint);
      // Every failing case expects the same message, with the text exactly as typed inside
      // backquotes.
      EXPECT_EQ(resolved.error().display(),
                "`" + std::string(c.text) +
                    "` looks like a file path, but no scanned building block has that path. Pass a path "
                    "relative to the workspace root, or a `pkg::module` name.");
    } else {
      ASSERT_TRUE(resolved.ok()) << c.text << ": " << resolved.error().display();
      EXPECT_EQ(*resolved, c.resolved) << c.text;
    }
  }
}

// Both scoped package names hold a "/", and "@org/a" is a prefix of "@org/ab". The cases check
// that a text naming a package, alone or followed by "::", is handed on verbatim before the path
// rule could reject it.
TEST(ResolveImportEndpoint, PackageNamesComeBeforeTheFilePathRule) {
  const core::Workspace ws = ModelBuilder()
                                 .path("@org/a", "packages/a")
                                 .path("@org/a::x", "packages/a/src/x.ts")
                                 .path("@org/ab", "packages/ab")
                                 .path("@org/ab::x", "packages/ab/src/x.ts")
                                 .path("plain", "packages/plain")
                                 .build();
  struct Case {
    const char* text;
    const char* resolved;  // null: the file-path error is expected
  };
  const Case cases[] = {
      {"@org/a", "@org/a"},
      {"@org/ab", "@org/ab"},
      {"@org/a::x", "@org/a::x"},
      {"@org/ab::x", "@org/ab::x"},
      {"@org/a::nowhere", "@org/a::nowhere"},  // a module path is not checked against the model
      {"packages/a/src/x.ts", "@org/a::x"},
      {"packages/ab/src/x.ts", "@org/ab::x"},
      {"plain", "plain"},
      {"@org", "@org"},
      {"@org/abc", "@org/abc"},  // a scoped name naming no package is still a name
      {"@org/a:x", "@org/a:x"},
      // Only "::" continues a package name: a slash-written name near a
      // package's is a mistyped name (answered with the nearest), one near
      // none a path that names nothing.
      {"@org/a/x", "@org/a/x"},
      {"lib/nowhere/at/all.ts", nullptr},
  };
  for (const Case& c : cases) {
    AnalysisResult<std::string> resolved = resolve_import_endpoint(ws, "/ws", c.text);
    if (c.resolved == nullptr) {
      ASSERT_FALSE(resolved.ok()) << c.text;
      // Only the start of the message is compared: the backquote, the text and "` looks like a
      // file path," take the text's length plus 26. For "lib/nowhere/at/all.ts" (21 characters),
      // that is 47.
      EXPECT_EQ(resolved.error().display().substr(0, std::string(c.text).size() + 26),
                "`" + std::string(c.text) + "` looks like a file path,");
    } else {
      ASSERT_TRUE(resolved.ok()) << c.text << ": " << resolved.error().display();
      EXPECT_EQ(*resolved, c.resolved) << c.text;
    }
  }
}

// Both packages hold a block at src/m.ts, so only the order of the packages chooses between them.
TEST(ResolveImportEndpoint, FirstPackageInOrderWins) {
  const core::Workspace ws = ModelBuilder()
                                 .group("b")
                                 .path("later::m", "src/m.ts")
                                 .top_level()
                                 .path("first::m", "src/m.ts")
                                 .build();
  // Package order descends through the group before the later root.
  AnalysisResult<std::string> resolved = resolve_import_endpoint(ws, "/ws", "src/m.ts");
  ASSERT_TRUE(resolved.ok());
  EXPECT_EQ(*resolved, "later::m");
}

// A Java or Kotlin module answers to the names its build gives it, where
// no other module answers to the same one.
TEST(ResolveImportEndpoint, BuildNamesOfJvmModules) {
  // The three packages are reached as roots 0 to 2, in the order they were added, and each is
  // given its directory and the names its build knows it by.
  core::Workspace ws = ModelBuilder(core::Language::Kotlin)
                           .path("reactive/flow::a::A", "reactive/flow/src/main/kotlin/a/A.kt")
                           .path("core/api::b::B", "core/api/src/main/kotlin/b/B.kt")
                           .path("web/api::c::C", "web/api/src/main/kotlin/c/C.kt")
                           .build();
  ws.roots[0].path = "reactive/flow";
  ws.roots[0].build_names = {":kotlinx-flow", "kotlinx-flow"};
  ws.roots[1].path = "core/api";
  ws.roots[1].build_names = {":core:api", "api", "org.g:core-api", "core-api"};
  ws.roots[2].path = "web/api";
  ws.roots[2].build_names = {":web:api", "api"};
  // "kotlinx-flow::a" keeps its module path and swaps only the build name for the package path.
  // "org.g:core-api", with a single ":", counts as one whole name.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {":kotlinx-flow", "reactive/flow"},
      {"kotlinx-flow::a", "reactive/flow::a"},
      {"core-api", "core/api"},
      {"org.g:core-api", "core/api"},
      {":web:api", "web/api"},
      {"api", "api"},  // two modules answer to it: passed on as written
  };
  for (const auto& [text, expected] : cases) {
    AnalysisResult<std::string> resolved = resolve_import_endpoint(ws, "/ws", text);
    ASSERT_TRUE(resolved.ok()) << text;
    EXPECT_EQ(*resolved, expected) << text;
  }
}

// Each section of the file has one layer with a distinct name: "top" at the top level, "js" for
// javascript and "php" for php. The rust group has no section.
TEST(RuleConfigForEndpoint, GroupOfTheFirstSegment) {
  config::ConfigFile file;
  file.layers = {Layer{"top", std::nullopt, {{"web-app"}}}};
  file.workspaces["javascript"].layers = {Layer{"js", std::nullopt, {{"web-app"}}}};
  file.workspaces["php"].layers = {Layer{"php", std::nullopt, {{"core"}}}};
  const core::Workspace grouped = ModelBuilder()
                                      .group("javascript")
                                      .block("web-app::pages")
                                      .group("php")
                                      .block("core::db")
                                      .group("rust")
                                      .block("engine::run")
                                      .build();
  // The layer names alone show which section was chosen.
  auto layer_names = [](const core::RuleConfig& rules) {
    std::vector<std::string> names;
    for (const Layer& layer : rules.layers) names.push_back(layer.name);
    return names;
  };
  struct Case {
    const char* endpoint;
    std::vector<std::string> layers;
  };
  // The leading space makes the package segment " core", which no group holds.
  const Case cases[] = {
      {"web-app::pages", {"js"}},
      {"web_app::pages", {"js"}},  // "_" finds the package spelt with "-"
      {"core", {"php"}},
      {"engine::run", {"top"}},    // a group without a section of its own
      {"unknown::x", {"top"}},     // in no group
      {" core::db", {"top"}},      // the first segment is not trimmed
  };
  for (const Case& c : cases) {
    EXPECT_EQ(layer_names(rule_config_for_endpoint(grouped, file, std::nullopt, c.endpoint)), c.layers)
        << c.endpoint;
  }
  // Without a configuration file, the result is empty whichever group the endpoint is in.
  EXPECT_EQ(layer_names(rule_config_for_endpoint(grouped, std::nullopt, std::nullopt, "core")),
            std::vector<std::string>{});

  // Without groups the flat choice applies: the top level when it has rules.
  const core::Workspace flat = ModelBuilder().block("web-app::pages").build();
  EXPECT_EQ(layer_names(rule_config_for_endpoint(flat, file, core::Language::JavaScript, "anything")),
            std::vector<std::string>{"top"});
  // Clearing the top-level layers leaves the top level without rules, so the JavaScript language
  // then picks the "javascript" section and its "js" layer.
  file.layers.clear();
  EXPECT_EQ(layer_names(rule_config_for_endpoint(flat, file, core::Language::JavaScript, "anything")),
            std::vector<std::string>{"js"});
}

}  // namespace
}  // namespace quillbarrow::analysis::preflight
