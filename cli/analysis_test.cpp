/*
 * Tests the six preflight command handlers against small JavaScript monorepos written into
 * temporary directories. write_workspace builds the app/lib fixture. run calls a handler with a
 * CommandContext whose streams are string buffers and captures the log lines meanwhile. answer_of
 * asks the library directly for the expected markdown and JSON, so each command's output is
 * compared with the library's own answer. The table from commands() pairs each handler factory
 * with that expected answer. Further tests cover --ci exit codes, single-line error reporting,
 * scoped package names through the full command line, and config-only commands in an empty
 * directory.
 */
#include "cli/analysis.h"

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/fixture_testing.h"
#include "analysis/preflight_json.h"
#include "cli/command_testing.h"
#include "codec/codec.h"
#include "support/log.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::cli::analysis {
namespace {

namespace qa = ::quillbarrow::analysis;
using qa::testing::write_js_monorepo_root;
using qa::testing::write_js_package;
using testkit::TempDir;

// Packages app and lib, app importing lib; with `rules`, app is in layer ui,
// lib in layer base, and only ui → base is allowed.
void write_workspace(const TempDir& dir, bool rules) {
  write_js_monorepo_root(dir);
  write_js_package(dir, "packages/app", "app",
                   {{"src/index.ts", "import { lib } from 'lib';\nexport const app = lib;\n"}});
  write_js_package(dir, "packages/lib", "lib", {{"src/index.ts", "export const lib = 1;\n"}});
  // Without the rules file any edge is allowed, so in that workspace only a loop or an unknown
  // endpoint can fail a --ci check.
  if (rules) {
    // Layer ui holds app and layer base holds lib. The one rule allows ui to base, so lib to app
    // is denied in the --ci cases.
    dir.write("quillbarrow.yaml",
              "layers:\n"
              "- name: ui\n  workspace_paths: [[app]]\n"
              "- name: base\n  workspace_paths: [[lib]]\n"
              "rules:\n"
              "- from: {layer: ui}\n  to: {layer: base}\n");
  }
}

// The exit code, everything written to the output stream, and the log lines captured during the
// handler call.
struct Outcome {
  int code = 0;
  std::string out;
  std::vector<std::string> log;
};

// A handler call on `dir`, its record already filled in.
using Handler = std::function<int(CommandContext&)>;

Outcome run(const TempDir& dir, const Handler& handler) {
  std::ostringstream out, err;
  Io io{out, err, [](std::string_view) { return std::nullopt; }};
  // The temporary directory's path fills both string members; the optional members are nullopt and
  // the flag is false.
  CommandContext ctx{io, std::nullopt, dir.path().string(), dir.path().string(), std::nullopt, false};
  // The capture collects log lines only while it lives, so it must exist before the handler runs;
  // the ERROR lines the tests inspect come from here, not from err.
  support::log::Capture capture;
  const int code = handler(ctx);
  EXPECT_EQ(err.str(), "") << "diagnostics go through the logger only";
  return {code, out.str(), capture.lines()};
}

// What the library answers: the markdown, and the record as the command
// must print it in JSON.
struct Answer {
  std::string markdown;
  std::string json;
};

template <typename Report, typename Project>
Answer answer_of(const qa::AnalysisResult<Report>& report, Project project) {
  // A library error here means the fixture itself is broken. The test is marked failed, and an
  // empty Answer is returned so the remaining comparisons still run.
  if (!report) {
    ADD_FAILURE() << report.error().display();
    return {};
  }
  // The newline is appended because print_json writes one after the JSON. The projection must
  // match the one the command passes to answer.
  return {report->markdown, codec::write_json_pretty(std::invoke(project, *report)) + "\n"};
}

// The six commands, each with one question about app and lib.
struct Command {
  std::string name;
  std::function<Handler(std::string format)> handler;
  std::function<Answer(const std::filesystem::path& root)> answer;
};

// Each handler factory captures the format by value, so one command can be run once per format.
// The pair commands all ask about app::index and lib::index.
std::vector<Command> commands() {
  using Root = const std::filesystem::path&;
  const std::string from = "app::index";
  const std::string to = "lib::index";
  return {
      {"context",
       [](std::string f) -> Handler { return [=](CommandContext& c) { return run_context(c, {"app", f}); }; },
       [](Root root) {
         return answer_of(preflight::block_context(root, {}, {}, "app"), &preflight::BlockContextReport::context);
       }},
      {"placement",
       [](std::string f) -> Handler { return [=](CommandContext& c) { return run_placement(c, {"app", f}); }; },
       [](Root root) {
         return answer_of(preflight::placement(root, {}, {}, "app"), &preflight::PlacementReport::placement);
       }},
      {"check-import",
       [=](std::string f) -> Handler {
         return [=](CommandContext& c) { return run_check_import(c, {from, to, false, f}); };
       },
       [=](Root root) { return answer_of(preflight::check_import(root, {}, {}, from, to), std::identity{}); }},
      {"check-dependency",
       [=](std::string f) -> Handler {
         return [=](CommandContext& c) { return run_check_dependency(c, {from, to, false, f}); };
       },
       [=](Root root) {
         return answer_of(preflight::check_dependency(root, {}, {}, from, to), &preflight::DependencyCheck::verdict);
       }},
      {"explain-dependency",
       [=](std::string f) -> Handler {
         return [=](CommandContext& c) { return run_explain_dependency(c, {from, to, f}); };
       },
       [=](Root root) {
         return answer_of(preflight::explain_dependency(root, {}, {}, from, to),
                          &preflight::DependencyExplanation::evidence);
       }},
      {"would-create-cycle",
       [=](std::string f) -> Handler {
         return [=](CommandContext& c) { return run_would_create_cycle(c, {from, to, false, f}); };
       },
       [=](Root root) {
         return answer_of(preflight::would_create_cycle(root, {}, {}, from, to), &preflight::CycleCheck::verdict);
       }},
  };
}

// Every format other than exact lowercase json, including the uppercase spelling and the empty
// string, must give exit code 0 and the library's markdown byte for byte.
TEST(PreflightCommands, JsonOnlyForExactlyJsonElseTheMarkdownAsRendered) {
  TempDir dir;
  write_workspace(dir, true);
  for (const Command& command : commands()) {
    const Answer answer = command.answer(dir.path());
    // An empty markdown would make the per-format comparison pass trivially, so its presence is
    // asserted first.
    ASSERT_FALSE(answer.markdown.empty()) << command.name;
    for (const std::string format : {"markdown", "JSON", "xml", ""}) {
      const Outcome r = run(dir, command.handler(format));
      EXPECT_EQ(r.code, 0) << command.name << " " << format;
      EXPECT_EQ(r.out, answer.markdown) << command.name << " " << format;
    }
    const Outcome json = run(dir, command.handler("json"));
    EXPECT_EQ(json.code, 0) << command.name;
    EXPECT_EQ(json.out, answer.json) << command.name;
  }
}

// Each case runs with and without --ci in both formats. Without --ci the code must always be 0;
// with --ci it must be the listed code, whatever the format.
TEST(PreflightCommands, CiFailsOnlyOnADeniedEdgeAClosedLoopOrAnEndpointNamingNoPackage) {
  TempDir ruled, unruled;
  write_workspace(ruled, true);
  write_workspace(unruled, false);
  struct Case {
    const char* what;
    const TempDir& dir;
    std::function<int(CommandContext&, bool ci, std::string format)> handler;
    int code_with_ci;
  };
  auto dependency = [](std::string from, std::string to) {
    return [=](CommandContext& c, bool ci, std::string f) { return run_check_dependency(c, {from, to, ci, f}); };
  };
  auto import = [](std::string from, std::string to) {
    return [=](CommandContext& c, bool ci, std::string f) { return run_check_import(c, {from, to, ci, f}); };
  };
  auto cycle = [](std::string from, std::string to) {
    return [=](CommandContext& c, bool ci, std::string f) { return run_would_create_cycle(c, {from, to, ci, f}); };
  };
  // app already imports lib, so lib to app closes a loop and fails even in the unruled workspace.
  // The second import case names its source by file path. A module not yet on disk, such as
  // app::later, still belongs to a known package and passes. An unknown package such as nosuch or
  // the misspelt lbi fails.
  const Case cases[] = {
      {"allowed edge", ruled, dependency("app", "lib"), 0},
      {"denied edge", ruled, dependency("lib", "app"), 1},
      {"allowed import", ruled, import("app::index", "lib"), 0},
      {"import denied by the rules", ruled, import("packages/app/src/index.ts", "other"), 1},
      {"import closing a loop without rules", unruled, import("lib::index", "app::index"), 1},
      {"safe edge", ruled, cycle("app", "lib"), 0},
      {"edge closing a loop", ruled, cycle("lib", "app"), 1},
      {"import from a package that does not exist", unruled, import("nosuch::x", "lib"), 1},
      {"import from a new module of a package", unruled, import("app::later", "lib"), 0},
      {"edge to a mistyped package", ruled, cycle("app", "lbi"), 1},
      {"edge from a new module of a package", ruled, cycle("app::later", "lib"), 0},
  };
  for (const Case& c : cases) {
    for (const std::string format : {"markdown", "json"}) {
      EXPECT_EQ(run(c.dir, [&](CommandContext& ctx) { return c.handler(ctx, true, format); }).code, c.code_with_ci)
          << c.what << " " << format;
      EXPECT_EQ(run(c.dir, [&](CommandContext& ctx) { return c.handler(ctx, false, format); }).code, 0)
          << c.what << " " << format;
    }
  }
}

TEST(PreflightCommands, AFailureIsOneErrorLineWithNothingOnStandardOutput) {
  // `empty` gets no files at all, so the scanning commands fail to scan it while the config-only
  // ones have nothing to load.
  TempDir broken, empty, fine;
  write_workspace(broken, false);
  // An unterminated YAML flow sequence makes loading the configuration fail, which every command,
  // config-only ones included, must report with code 3.
  broken.write("quillbarrow.yaml", "layers: [");
  write_workspace(fine, true);

  const std::string config_failure = "ERROR Failed to load configuration: ";
  const std::string scan_failure = "ERROR Failed to scan workspace: ";
  const std::string no_block =
      "ERROR `app/missing.ts` looks like a file path, but no scanned building block has that path. Pass a path "
      "relative to the workspace root, or a `pkg::module` name.";
  struct Case {
    const char* what;
    const TempDir& dir;
    Handler handler;
    int code;
    std::string error;  // the ERROR line, or its beginning
  };
  // Scanning commands on the empty directory exit 2. A path-like endpoint that matches no scanned
  // block, and a text that is no valid workspace path (" :: " or the empty string), also exit 2.
  const Case cases[] = {
      {"context", broken, [](CommandContext& c) { return run_context(c, {"app", "json"}); }, 3, config_failure},
      {"placement", broken, [](CommandContext& c) { return run_placement(c, {"app", "json"}); }, 3, config_failure},
      {"check-import", broken,
       [](CommandContext& c) { return run_check_import(c, {"app", "lib", true, "json"}); }, 3, config_failure},
      {"check-dependency", broken,
       [](CommandContext& c) { return run_check_dependency(c, {"app", "lib", true, "json"}); }, 3, config_failure},
      {"explain-dependency", broken,
       [](CommandContext& c) { return run_explain_dependency(c, {"app", "lib", "json"}); }, 3, config_failure},
      {"would-create-cycle", broken,
       [](CommandContext& c) { return run_would_create_cycle(c, {"app", "lib", true, "json"}); }, 3,
       config_failure},

      {"context", empty, [](CommandContext& c) { return run_context(c, {"app", "markdown"}); }, 2, scan_failure},
      {"would-create-cycle", empty,
       [](CommandContext& c) { return run_would_create_cycle(c, {"a", "b", true, "markdown"}); }, 2, scan_failure},

      {"context", fine, [](CommandContext& c) { return run_context(c, {"app/missing.ts", "markdown"}); }, 2,
       no_block},
      {"explain-dependency", fine,
       [](CommandContext& c) { return run_explain_dependency(c, {"app", "app/missing.ts", "markdown"}); }, 2,
       no_block},
      {"check-import", fine,
       [](CommandContext& c) { return run_check_import(c, {"app/missing.ts", "lib", true, "json"}); }, 2, no_block},
      {"check-dependency", fine,
       [](CommandContext& c) { return run_check_dependency(c, {"app", " :: ", true, "json"}); }, 2,
       "ERROR ` :: ` is not a valid workspace path (expected something like `apps::web`)."},
      {"placement", fine, [](CommandContext& c) { return run_placement(c, {"", "markdown"}); }, 2,
       "ERROR `` is not a valid workspace path (expected something like `apps::web`)."},
  };
  for (const Case& c : cases) {
    const Outcome r = run(c.dir, c.handler);
    EXPECT_EQ(r.code, c.code) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    std::vector<std::string> errors;
    for (const std::string& line : r.log) {
      if (line.rfind("ERROR", 0) == 0) errors.push_back(line);
    }
    ASSERT_EQ(errors.size(), 1u) << c.what;
    // Only the start is compared, because the configuration and scan failures continue with the
    // underlying cause.
    EXPECT_EQ(errors[0].substr(0, c.error.size()), c.error) << c.what;
    // The ERROR line must also be the last log line, so nothing is logged after the failure.
    EXPECT_EQ(errors[0], r.log.back()) << c.what;
  }
}

// Scoped package names hold a "/" but are endpoints, not file paths, in every
// command; only the scanning commands know the packages and resolve paths.
TEST(PreflightCommands, ScopedPackageNamesAreEndpointsInEveryCommand) {
  // The names @org/a and @org/ab differ only by a trailing letter, and @org/abc in the table below
  // must name neither package.
  TempDir dir;
  write_js_monorepo_root(dir);
  write_js_package(dir, "packages/a", "@org/a",
                   {{"src/index.ts", "import { ab } from '@org/ab';\nexport const a = ab;\n"},
                    {"src/x.ts", "export const x = 1;\n"}});
  write_js_package(dir, "packages/ab", "@org/ab", {{"src/index.ts", "export const ab = 1;\n"}});
  write_js_package(dir, "packages/plain", "plain",
                   {{"src/index.ts", "import { a } from '@org/a';\nexport const p = a;\n"}});

  struct Endpoint {
    std::string text;
    std::string resolved;  // empty: no such file, for the commands that scan
    bool names_nothing = false;
  };
  // `resolved` is what a scanning command shows after resolution. The file path
  // packages/a/src/x.ts becomes @org/a::x, while lib/no/such/file.ts, left empty here, must fail
  // in those commands.
  const Endpoint endpoints[] = {
      {"@org/a", "@org/a"},
      {"@org/ab", "@org/ab"},
      {"@org/a::index", "@org/a::index"},
      {"@org/ab::index", "@org/ab::index"},
      {"plain::index", "plain::index"},
      {"packages/a/src/x.ts", "@org/a::x"},
      {"ghost", "ghost", true},  // names nothing and holds no "/": passed on
      {"@org/abc", "@org/abc", true},  // a scoped name is no file path
      {"@org/a/x", "@org/a/x", true},  // a mistyped package name, answered with the nearest
      {"lib/no/such/file.ts", ""},
  };
  struct Command {
    std::string name;
    bool scans;
    bool pair;  // --from and --to, else --node
  };
  const Command commands[] = {
      {"context", true, false},           {"placement", false, false},
      {"check-import", true, true},       {"check-dependency", false, true},
      {"explain-dependency", true, true}, {"would-create-cycle", true, true},
  };
  // Runs the full command line through run_quillbarrow with -p set to the workspace. Pair commands
  // get --from with plain as the --to target; the others get --node.
  for (const Command& command : commands) {
    for (const Endpoint& endpoint : endpoints) {
      const std::string what = command.name + " " + endpoint.text;
      std::vector<std::string> args = {"-p", dir.path().string(), command.name};
      if (command.pair) {
        args.insert(args.end(), {"--from", endpoint.text, "--to", "plain"});
      } else {
        args.insert(args.end(), {"--node", endpoint.text});
      }
      const testing::RunOutcome r = testing::run_quillbarrow(args);
      // Only the scanning commands look up files, so a missing path fails with 2 there, while the
      // config-only commands take the same text as given.
      if (command.scans && endpoint.resolved.empty()) {
        EXPECT_EQ(r.code, 2) << what;
        EXPECT_EQ(r.out, "") << what;
        EXPECT_NE(r.err.find("ERROR `" + endpoint.text + "` looks like a file path"), std::string::npos) << what;
        continue;
      }
      // The config-only commands answer for the text as given.
      const std::string& shown = command.scans ? endpoint.resolved : endpoint.text;
      const std::string first_line = r.out.substr(0, r.out.find('\n'));
      EXPECT_EQ(r.code, 0) << what << "\n" << r.err;
      // check-import and would-create-cycle give no verdict for an endpoint that names nothing,
      // yet without --ci they still exit 0.
      if (endpoint.names_nothing && (command.name == "check-import" || command.name == "would-create-cycle")) {
        // No verdict: the answer says only that.
        EXPECT_TRUE(first_line.starts_with("`" + endpoint.text + "` names no package of this workspace")) << what;
        continue;
      }
      // A pair answer's heading contains "from → plain"; a single-endpoint heading ends with the
      // endpoint.
      if (command.pair) {
        EXPECT_NE(first_line.find(": " + shown + " → plain"), std::string::npos) << what << ": " << first_line;
      } else {
        EXPECT_TRUE(first_line.ends_with(": " + shown)) << what << ": " << first_line;
      }
    }
  }

  // @org/a imports @org/ab, so the edge back closes a loop.
  const testing::RunOutcome cycle = testing::run_quillbarrow(
      {"-p", dir.path().string(), "would-create-cycle", "--from", "@org/ab", "--to", "@org/a", "--ci"});
  // Under --ci the closed loop exits 1, yet the markdown answer is still printed, heading first.
  EXPECT_EQ(cycle.code, 1) << cycle.err;
  EXPECT_EQ(cycle.out.substr(0, cycle.out.find('\n')), "## Would create a cycle: @org/ab → @org/a");
}

// check-dependency and placement read only the configuration, so a directory with neither
// configuration nor packages still gives an allowed verdict and a placement answer.
TEST(PreflightCommands, ConfigOnlyCommandsNeedNoConfigurationFileNorWorkspace) {
  TempDir empty;
  const Outcome verdict =
      run(empty, [](CommandContext& c) { return run_check_dependency(c, {"a", "b", true, "json"}); });
  EXPECT_EQ(verdict.code, 0);
  // These 20 characters are the opening brace, a newline and the two-space-indented allowed field,
  // so the JSON is both pretty-printed and allowing.
  EXPECT_EQ(verdict.out.substr(0, 20), "{\n  \"allowed\": true,");
  const Outcome placement = run(empty, [](CommandContext& c) { return run_placement(c, {"a", "markdown"}); });
  EXPECT_EQ(placement.code, 0);
  EXPECT_EQ(placement.out.substr(0, 16), "## Placement: a\n");
  // Nothing is logged at all, not even about the missing configuration file.
  EXPECT_TRUE(verdict.log.empty() && placement.log.empty());
}

}  // namespace
}  // namespace quillbarrow::cli::analysis
