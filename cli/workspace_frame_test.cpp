// Every path the commands print is relative to the scanned directory, and
// every rule of the configuration file applies: each row lays out a small
// workspace (a single-language root below the scanned directory, or one of
// several languages) and runs one command of the whole program over it.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "cli/command_testing.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::cli {
namespace {

using testing::run_quillbarrow;

// The crate `core_lib` below `directory` whose module a imports b, and b
// imports a when `cycle` is set; kRules denies the edge a → b.
void write_crate(const testkit::TempDir& dir, const std::string& directory, bool cycle) {
  dir.write(directory + "/Cargo.toml", "[package]\nname = \"core_lib\"\nversion = \"0.1.0\"\n");
  dir.write(directory + "/src/lib.rs", "mod a;\nmod b;\n");
  dir.write(directory + "/src/a.rs", "use crate::b::B;\npub struct A;\n");
  dir.write(directory + "/src/b.rs", cycle ? "use crate::a::A;\npub struct B;\n" : "pub struct B;\n");
}

constexpr std::string_view kRules =
    "layers:\n"
    "- name: upper\n"
    "  workspace_paths: [[core_lib, a]]\n"
    "- name: lower\n"
    "  workspace_paths: [[core_lib, b]]\n"
    "rules:\n"
    "- from: {layer: lower}\n"
    "  to: {layer: upper}\n";

// How often `needle` occurs in `text`.
std::size_t occurrences(std::string_view text, std::string_view needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

TEST(WorkspaceFrame, LocationsNameTheFileFromTheScannedDirectory) {
  struct Layout {
    const char* name;
    const char* crate;  // where the crate lies below the scanned directory
    bool mixed;         // a JavaScript package at the top as well
  };
  const Layout layouts[] = {{"nested root", "svc", false}, {"mixed workspace", "tools/native", true}};
  const std::vector<std::vector<std::string>> commands = {
      {"check-circles"},
      {"check-circles", "--format", "json"},
      {"check-circles", "--pretty"},
      {"explain-dependency", "--from", "core_lib::a", "--to", "core_lib::b"},
      {"explain-dependency", "--from", "core_lib::a", "--to", "core_lib::b", "--format", "json"},
      {"validate"},
      {"validate", "--format", "json"},
      {"validate", "--pretty"},
  };
  for (const Layout& layout : layouts) {
    testkit::TempDir dir;
    write_crate(dir, layout.crate, true);
    dir.write("quillbarrow.yaml", kRules);
    if (layout.mixed) {
      dir.write("package.json", "{\"name\": \"web\"}\n");
      dir.write("scripts/deep/tool/scripts.js", "export const x = 1;\n");
    }
    const std::string file = std::string(layout.crate) + "/src/a.rs";
    for (std::vector<std::string> args : commands) {
      std::string shown;
      for (const std::string& arg : args) shown += arg + " ";
      SCOPED_TRACE(std::string(layout.name) + ": " + shown);
      args.insert(args.begin(), {"-q", "-p", dir.path().string()});
      const testing::RunOutcome run = run_quillbarrow(args);
      EXPECT_EQ(run.code, 0) << run.err;
      // The file is named at least once, and never from the crate's own root.
      EXPECT_GT(occurrences(run.out, file), 0u) << run.out;
      EXPECT_EQ(occurrences(run.out, "src/a.rs"), occurrences(run.out, file)) << run.out;
    }
    // The top-level rules apply to the crate (a group of its own in a mixed
    // workspace), so validate finds the denied edge.
    const testing::RunOutcome validated =
        run_quillbarrow({"-q", "-p", dir.path().string(), "validate", "--format", "json"});
    EXPECT_NE(validated.out.find("\"rule_violations\": [\n    {"), std::string::npos) << validated.out;
  }
}

TEST(WorkspaceFrame, TopLevelRulesGovernEveryGroupWithoutASectionOfItsOwn) {
  // The Rust crate and a JavaScript package that holds the same edge a → b.
  const auto write = [](const testkit::TempDir& dir, std::string_view config) {
    write_crate(dir, "native", false);
    dir.write("package.json", "{\"name\": \"web\"}\n");
    dir.write("src/a.ts", "import { b } from './b';\nexport const a = 1;\n");
    dir.write("src/b.ts", "export const b = 2;\n");
    dir.write("quillbarrow.yaml", config);
  };
  const std::string top = std::string(kRules);
  const std::string js_section =
      "workspaces:\n"
      "  javascript:\n"
      "    layers:\n"
      "    - name: screens\n"
      "      workspace_paths: [[web, a]]\n"
      "    - name: data\n"
      "      workspace_paths: [[web, b]]\n";
  const std::string rust_section =
      "workspaces:\n"
      "  rust:\n"
      "    layers: []\n";
  struct Case {
    const char* name;
    std::string config;
    std::size_t violations;      // found by validate
    const char* import_verdict;  // check-import from the crate's a.rs to its b.rs
  };
  const Case cases[] = {
      // The top level governs both groups: the crate's a → b is denied, and
      // so is the JavaScript package's, which lies in no layer.
      {"top level only", top, 2, "DENIED"},
      // The section governs its group only; the crate has no rules.
      {"section only", js_section, 1, "ALLOWED (no dependency rules configured"},
      // Both: each group by its own.
      {"both", top + js_section, 2, "DENIED"},
      // An empty section of its own keeps the top level away from the crate.
      {"empty section", top + rust_section, 1, "ALLOWED (no dependency rules configured"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempDir dir;
    write(dir, c.config);
    const std::string root = dir.path().string();
    const testing::RunOutcome validated = run_quillbarrow({"-q", "-p", root, "validate", "--format", "json"});
    EXPECT_EQ(occurrences(validated.out, "\"from\": {\n        \"package\""), c.violations) << validated.out;
    const testing::RunOutcome ci = run_quillbarrow({"-q", "-p", root, "validate", "--ci", "--format", "json"});
    EXPECT_EQ(ci.code, c.violations == 0 ? 0 : 1);

    const testing::RunOutcome import =
        run_quillbarrow({"-q", "-p", root, "check-import", "--from", "native/src/a.rs", "--to", "native/src/b.rs"});
    EXPECT_EQ(import.out.find(std::string("# ") + c.import_verdict), 0u) << import.out;
  }
}

}  // namespace
}  // namespace quillbarrow::cli
