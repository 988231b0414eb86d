/*
 * Tests the architecture and suggest-layers handlers on a two-package workspace written to a
 * temporary directory. They check the depth message and that depths above the maximum give the
 * same summary as the maximum. They check that output equals the library's own markdown or pretty
 * JSON. Last, they check that the format is compared exactly and only after loading, so
 * configuration and scan errors win, and that each failure leaves stdout empty with a single ERROR
 * line.
 */
#include "cli/architecture.h"

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/architecture.h"
#include "analysis/fixture_testing.h"
#include "codec/codec.h"
#include "core/architecture_view_json.h"
#include "core/layer_inference_json.h"
#include "support/log.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::cli::architecture {
namespace {

namespace qa = ::quillbarrow::analysis;
using qa::testing::write_js_monorepo_root;
using qa::testing::write_js_package;
using testkit::TempDir;

// Packages app and lib; app's modules go six levels deep, so depths 4 and 5
// summarise differently.
void write_workspace(const TempDir& dir) {
  write_js_monorepo_root(dir);
  write_js_package(dir, "packages/app", "app",
                   {{"src/index.ts", "import { leaf } from './a/b/c/d/e/leaf';\nimport { lib } from 'lib';\n"},
                    {"src/a/b/c/d/e/leaf.ts", "export const leaf = 1;\n"}});
  write_js_package(dir, "packages/lib", "lib", {{"src/index.ts", "export const lib = 1;\n"}});
  // Places the lib package in one layer named base, giving layer inference something to report.
  dir.write("quillbarrow.yaml", "layers:\n- name: base\n  workspace_paths: [[lib]]\n");
}

struct Outcome {
  int code = 0;
  std::string out;
  std::vector<std::string> log;
};

// The Capture collects every log line whatever the quiet flag, so quiet is tested only as the
// handler's own restraint.
Outcome run(const TempDir& dir, const std::function<int(CommandContext&)>& handler, bool quiet = false) {
  std::ostringstream out, err;
  Io io{out, err, [](std::string_view) { return std::nullopt; }};
  // Path and resolved path are both the temporary directory; no language and no ignore list.
  CommandContext ctx{io, std::nullopt, dir.path().string(), dir.path().string(), std::nullopt, quiet};
  support::log::Capture capture;
  const int code = handler(ctx);
  EXPECT_EQ(err.str(), "") << "diagnostics go through the logger only";
  return {code, out.str(), capture.lines()};
}

// depth is a uint8_t, so 255 is the largest depth a caller can pass.
Outcome architecture(const TempDir& dir, std::uint8_t depth, bool quiet = false, std::string format = "markdown") {
  return run(dir, [&](CommandContext& c) { return run_architecture(c, {format, depth}); }, quiet);
}

TEST(ArchitectureCommand, DepthAboveTheMaximumIsLoggedFirstAndSummarisedAtTheMaximum) {
  TempDir dir;
  write_workspace(dir);
  // 4 is the maximum, as the clamping messages below show.
  const Outcome at_max = architecture(dir, 4);
  ASSERT_EQ(at_max.code, 0);
  // Four levels of modules below the package, the fifth cut off.
  EXPECT_NE(at_max.out.find("\n        - d (1 LOC)\n"), std::string::npos) << at_max.out;
  EXPECT_EQ(at_max.out.find("- e "), std::string::npos) << at_max.out;
  // The first log line comes from language detection when no depth message precedes it.
  EXPECT_EQ(at_max.log.front(), " INFO Detected languages: [JavaScript]");

  struct Case {
    std::uint8_t depth;
    bool quiet;
    const char* line;  // the first diagnostic, or nullptr for no depth line
  };
  // Each depth above 4 adds one INFO line ahead of the rest; under quiet the handler adds none.
  const Case cases[] = {
      {5, false, " INFO Depth 5 exceeds maximum, clamping to 4"},
      {9, false, " INFO Depth 9 exceeds maximum, clamping to 4"},
      {255, false, " INFO Depth 255 exceeds maximum, clamping to 4"},
      {9, true, nullptr},
  };
  for (const Case& c : cases) {
    const Outcome r = architecture(dir, c.depth, c.quiet);
    EXPECT_EQ(r.code, 0);
    // The handler passes the depth on unchanged, so identical output shows the library caps it at
    // 4.
    EXPECT_EQ(r.out, at_max.out) << int{c.depth};
    ASSERT_FALSE(r.log.empty());
    if (c.line != nullptr) {
      EXPECT_EQ(r.log.front(), c.line);
      // Exactly one line more than the run at the maximum: the depth message.
      EXPECT_EQ(r.log.size(), at_max.log.size() + 1);
    } else {
      // The capture stands in for a logger that -q would not install: the
      // handler itself stays silent.
      EXPECT_EQ(r.log.front(), at_max.log.front());
      EXPECT_EQ(r.log.size(), at_max.log.size());
    }
  }
}

// Both commands print the library's markdown or record as it is, for exactly
// "markdown" or "json".
TEST(ArchitectureCommands, PrintExactlyMarkdownOrJson) {
  TempDir dir;
  write_workspace(dir);
  // Library calls made directly, used as the reference outputs.
  qa::AnalysisResult<qa::architecture::ArchitectureReport> summary =
      qa::architecture::architecture(dir.path(), std::nullopt, std::nullopt, 2);
  qa::AnalysisResult<qa::architecture::SuggestLayersReport> suggestion =
      qa::architecture::suggest_layers(dir.path(), std::nullopt, std::nullopt);
  ASSERT_TRUE(summary.ok() && suggestion.ok());

  EXPECT_EQ(architecture(dir, 2).out, summary->markdown);
  // The JSON is the pretty form followed by one newline.
  EXPECT_EQ(architecture(dir, 2, false, "json").out, codec::write_json_pretty(summary->view) + "\n");
  EXPECT_EQ(run(dir, [](CommandContext& c) { return run_suggest_layers(c, {"markdown"}); }).out,
            suggestion->markdown);
  EXPECT_EQ(run(dir, [](CommandContext& c) { return run_suggest_layers(c, {"json"}); }).out,
            codec::write_json_pretty(suggestion->result) + "\n");
}

TEST(ArchitectureCommands, FormatIsCheckedExactlyAndOnlyAfterTheWorkspaceLoaded) {
  // `empty` holds no workspace at all, so scanning finds no language.
  TempDir fine, empty, broken;
  write_workspace(fine);
  write_workspace(broken);
  // An unclosed list, so the configuration fails to load.
  broken.write("quillbarrow.yaml", "layers: [");

  struct Case {
    const TempDir& dir;
    std::string format;
    int code;
    std::string error;  // the last diagnostic, or its beginning
  };
  // The comparison is exact: case and leading spaces matter, and an empty format is rejected too.
  const Case cases[] = {
      {fine, "JSON", 2, "ERROR Unknown format: 'JSON'. Expected 'markdown' or 'json'."},
      {fine, "xml", 2, "ERROR Unknown format: 'xml'. Expected 'markdown' or 'json'."},
      {fine, "", 2, "ERROR Unknown format: ''. Expected 'markdown' or 'json'."},
      {fine, " json", 2, "ERROR Unknown format: ' json'. Expected 'markdown' or 'json'."},
      {broken, "xml", 3, "ERROR Failed to load configuration: "},
      {empty, "xml", 2, "ERROR Failed to scan workspace: No supported language detected in workspace: "},
  };
  for (const Case& c : cases) {
    const std::vector<std::function<int(CommandContext&)>> handlers = {
        [&](CommandContext& ctx) { return run_architecture(ctx, {c.format, 0}); },
        [&](CommandContext& ctx) { return run_suggest_layers(ctx, {c.format}); },
    };
    for (const auto& handler : handlers) {
      const Outcome r = run(c.dir, handler);
      EXPECT_EQ(r.code, c.code) << c.format;
      EXPECT_EQ(r.out, "") << c.format;
      ASSERT_FALSE(r.log.empty());
      // Only a prefix is compared, since the load and scan errors go on with text that differs
      // from run to run.
      EXPECT_EQ(r.log.back().substr(0, c.error.size()), c.error);
      int errors = 0;
      // rfind at position 0 is a starts-with test; exactly one line may begin with ERROR.
      for (const std::string& line : r.log) errors += line.rfind("ERROR", 0) == 0 ? 1 : 0;
      EXPECT_EQ(errors, 1) << c.format;
    }
  }
}

}  // namespace
}  // namespace quillbarrow::cli::architecture
