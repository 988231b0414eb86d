#include "cli/app.h"

#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include <gtest/gtest.h>

#include "analysis/fixture_testing.h"
#include "cli/loopback_server_testing.h"
#include "support/log.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::cli {
namespace {

using Env = std::map<std::string, std::string>;

// What the stand-in command saw, and what it does: one line on standard
// output, one ERROR line, exit code 3.
struct Seen {
  std::optional<core::Language> language;
  std::optional<std::string> path;
  std::string resolved_path;
  std::optional<std::vector<std::string>> ignore;
  bool quiet = false;
  std::string command;
};

struct Run {
  std::vector<std::string> args;
  // Uncoloured logs by default, so the expected stderr texts carry no escapes unless a case
  // replaces the environment.
  Env env = {{"NO_COLOR", "1"}};
  bool stderr_is_terminal = false;
  // Empty settings mean an empty endpoint: the usage event is Disabled and no connection is made.
  analytics::Settings analytics = {};
  bool broken_stdout = false;
  bool handler_throws = false;
  bool chatty = false;  // INFO and WARN lines around the ERROR, and a WARN tip after it
};

struct Result {
  int code;
  std::string out;
  std::string err;
  std::optional<Seen> seen;
};

Result run_program(const Run& r) {
  std::ostringstream out, err;
  // The badbit is set before the run, so every write fails and the final flush reports it.
  if (r.broken_stdout) out.setstate(std::ios::badbit);
  Io io{out, err,
        [&r](std::string_view name) -> std::optional<std::string> {
          auto it = r.env.find(std::string(name));
          if (it == r.env.end()) return std::nullopt;
          return it->second;
        },
        false, r.stderr_is_terminal};
  std::optional<Seen> seen;
  // Records the context before throwing or writing, so a throwing handler still shows what it was
  // given.
  const Dispatcher stand_in = [&](CommandContext& ctx, SubCommand command) {
    seen = Seen{ctx.language, ctx.path, ctx.resolved_path, ctx.ignore, ctx.quiet, std::string(command_name(command))};
    if (r.handler_throws) throw std::runtime_error("disk on fire");
    ctx.io.out << "result\n";
    if (r.chatty) {
      support::log::info("Scanning");
      support::log::warn("Skipping a.ts");
    }
    support::log::error("{} failed", command_name(command));
    if (r.chatty) {
      support::log::warn("Tip: try again");
      support::log::warn("Skipping b.ts");
      support::log::info("Done");
    }
    return 3;
  };
  // A program path goes first, as in argv.
  std::vector<std::string> args = {"/opt/bin/quillbarrow"};
  args.insert(args.end(), r.args.begin(), r.args.end());
  const int code = run(args, io, r.analytics, stand_in);
  return {code, out.str(), err.str(), seen};
}

TEST(Program, StreamsAndExitCodes) {
  Result help = run_program({{"--help"}});
  EXPECT_EQ(help.code, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: quillbarrow [-l <language>]"));
  // The help text's own blank line plus the newline run appends.
  EXPECT_TRUE(help.out.ends_with("source-file path.\n\n"));
  EXPECT_EQ(help.err, "");
  EXPECT_FALSE(help.seen);

  Result diff_help = run_program({{"help", "diff"}});
  EXPECT_EQ(diff_help.code, 0);
  EXPECT_TRUE(diff_help.out.starts_with("Usage: quillbarrow diff <base> <head> [--pretty]\n"));

  Result error = run_program({{"validate", "-p", "x"}});
  EXPECT_EQ(error.code, 1);
  EXPECT_EQ(error.out, "");
  EXPECT_EQ(error.err,
            "Unrecognized argument: \"-p\". Did you mean \"--ci\"?\n\nRun quillbarrow --help for more information.\n");
  EXPECT_FALSE(error.seen);

  Result command = run_program({{"validate"}});
  EXPECT_EQ(command.code, 3);
  EXPECT_EQ(command.out, "result\n");
  // One ERROR line, uncoloured because of the default NO_COLOR, and no banner since stderr is not
  // a terminal.
  EXPECT_EQ(command.err, "ERROR validate failed\n");
}

TEST(Program, HandlersGetTheSharedInputs) {
  // The -i value mixes blanks, empty pieces and a trailing non-breaking space, all of which
  // trimming removes.
  Result given = run_program({{"-l", "js", "-p", "apps", "-i", " examples , ,benchmarks\u00a0,,", "-q", "check-import",
                               "--from", "a", "--to", "b"}});
  ASSERT_TRUE(given.seen);
  EXPECT_EQ(given.seen->language, core::Language::JavaScript);
  EXPECT_EQ(given.seen->path, "apps");
  // With -p given, the resolved path is the same text.
  EXPECT_EQ(given.seen->resolved_path, "apps");
  EXPECT_EQ(given.seen->ignore, (std::vector<std::string>{"examples", "benchmarks"}));
  EXPECT_TRUE(given.seen->quiet);
  EXPECT_EQ(given.seen->command, "check-import");

  Result absent = run_program({{"-i", ", ,", "scan"}});
  ASSERT_TRUE(absent.seen);
  EXPECT_EQ(absent.seen->language, std::nullopt);
  EXPECT_EQ(absent.seen->path, std::nullopt);
  // Without -p the handler gets nullopt as the path but "." as the resolved path.
  EXPECT_EQ(absent.seen->resolved_path, ".");
  // Only commas and blanks: present but empty.
  EXPECT_EQ(absent.seen->ignore, std::vector<std::string>{});
  // No -i at all stays nullopt, unlike the empty list that ", ," gives.
  EXPECT_EQ(run_program({{"scan"}}).seen->ignore, std::nullopt);
}

TEST(Program, LogColourFollowsNoColorAndQuietKeepsOnlyErrorsAndTheirTips) {
  const std::string coloured = "\x1b[31mERROR\x1b[0m validate failed\n";
  // An empty environment leaves NO_COLOR unset, so the ERROR label is coloured.
  EXPECT_EQ(run_program({{"validate"}, {}}).err, coloured);
  // An empty NO_COLOR still counts as unset for colouring.
  EXPECT_EQ(run_program({{"validate"}, {{"NO_COLOR", ""}}}).err, coloured);
  EXPECT_EQ(run_program({{"validate"}, {{"NO_COLOR", "1"}}}).err, "ERROR validate failed\n");

  // Quiet keeps why the run failed: the ERROR line and the tip right after it.
  Result quiet = run_program({.args = {"-q", "validate"}, .chatty = true});
  EXPECT_EQ(quiet.code, 3);
  EXPECT_EQ(quiet.out, "result\n");
  // Only the ERROR and the tip right after it survive; "Skipping b.ts" follows the tip, not the
  // ERROR, so it is dropped.
  EXPECT_EQ(quiet.err, "ERROR validate failed\n WARN Tip: try again\n");
  // Without -q all six lines appear in the order they were logged.
  EXPECT_EQ(run_program({.args = {"validate"}, .chatty = true}).err,
            " INFO Scanning\n WARN Skipping a.ts\nERROR validate failed\n WARN Tip: try again\n WARN Skipping "
            "b.ts\n INFO Done\n");
  // The run's logger is gone once it returns.
  EXPECT_FALSE(support::log::enabled(support::log::Level::Error));
}

TEST(Program, BannerOnlyOnATerminalAndNeverUnderQuiet) {
  ASSERT_EQ(kBanner.size(), 51u);
  // The third field sets stderr_is_terminal, which is what lets the banner through.
  EXPECT_EQ(run_program({{"validate"}, {{"NO_COLOR", "1"}}, true}).err,
            std::string(kBanner) + "ERROR validate failed\n");
  EXPECT_EQ(run_program({{"-q", "validate"}, {{"NO_COLOR", "1"}}, true}).err, "ERROR validate failed\n");
  // Help and parse errors end before the banner.
  EXPECT_EQ(run_program({{"--help"}, {}, true}).err, "");
  // A parse error's output starts with its own text, not the banner's escape.
  EXPECT_FALSE(run_program({{"nope"}, {}, true}).err.starts_with("\x1b"));
}

TEST(Program, FailuresAfterTheHandlerEndWithTwo) {
  Result help = run_program({.args = {"--help"}, .broken_stdout = true});
  EXPECT_EQ(help.code, 2);
  // Help has no logger yet, yet the line comes out in the same format as a logged ERROR.
  EXPECT_EQ(help.err, "ERROR Failed to write to standard output: write error\n");

  Result command = run_program({.args = {"validate"}, .broken_stdout = true});
  EXPECT_EQ(command.code, 2);
  // The command's own ERROR comes first; the write failure is found only by the flush after it.
  EXPECT_EQ(command.err, "ERROR validate failed\nERROR Failed to write to standard output: write error\n");

  Result thrown = run_program({.args = {"scan"}, .handler_throws = true});
  EXPECT_EQ(thrown.code, 2);
  // The handler never wrote, and the exception becomes one ERROR line with code 2.
  EXPECT_EQ(thrown.err, "ERROR Unexpected failure: disk on fire\n");
}

TEST(ProgramUsageEvent, OneEventPerCommandRunAndNoneBeforeIt) {
  // A server expecting exactly one request, the only one the runs below may send.
  testing::LoopbackServer server({.requests = 1});
  const analytics::Settings settings{server.url("/track"), "client-id", "client-secret"};
  // None of these may reach the server: help, a parse error, and a build
  // without an endpoint.
  EXPECT_EQ(run_program({{"--help"}, {}, false, settings}).code, 0);
  EXPECT_EQ(run_program({{"validate", "--bogus"}, {}, false, settings}).code, 1);
  // A handler still runs with an empty endpoint; only the event is skipped.
  EXPECT_EQ(run_program({{"validate"}, {}, false, {"", "client-id", "client-secret"}}).code, 3);
  // Sent under -q too, and the secret shows nowhere.
  Result sent = run_program({{"-q", "validate"}, {}, false, settings});
  server.finish();
  EXPECT_EQ(sent.code, 3);
  // The environment here is empty, so the ERROR is coloured; the event's debug detail is not shown
  // under -q.
  EXPECT_EQ(sent.err, "\x1b[31mERROR\x1b[0m validate failed\n");

  // One connection in total proves the help, parse-error and disabled runs never connected.
  EXPECT_EQ(server.connections(), 1);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The expected version is a literal, so this holds only while QB_VERSION is "0.15.0".
  EXPECT_EQ(requests[0]["body"], analytics::event_document("CLI Command", {{"command", "validate"},
                                                                           {"os", std::string(analytics::os_name())},
                                                                           {"version", "0.15.0"}}));
  EXPECT_EQ(testing::header(requests[0], "openpanel-client-id"), "client-id");
  EXPECT_EQ(testing::header(requests[0], "openpanel-client-secret"), "client-secret");
}

TEST(ProgramUsageEvent, AServerThatNeverAnswersChangesNothing) {
  const Result baseline = run_program({{"validate"}});
  // The server holds the request until the test is done, so the run can only
  // have finished by giving up on it.
  testing::LoopbackServer server({.silent = true});
  // NO_COLOR=1 matches the baseline's default environment, so the outputs can be compared byte for
  // byte.
  const Result result = run_program({{"validate"}, {{"NO_COLOR", "1"}}, false, {server.url("/track"), "id", "secret"}});
  server.finish();
  // The request did arrive; the run ended by giving up on the answer.
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(result.code, baseline.code);
  EXPECT_EQ(result.out, baseline.out);
  EXPECT_EQ(result.err, baseline.err);
}

// A command that scans hands the scan to Io::keep_until_exit once it is
// done with it, and answers as it does without the hook. With it go the
// workspace's listings and the JavaScript resolver's caches.
TEST(Program, ScanningCommandsLeaveTheirScanToTheProcessEnd) {
  testkit::TempDir dir;
  ::quillbarrow::analysis::testing::write_two_package_cycle(dir);
  const std::string root = dir.path().string();
  const std::vector<std::vector<std::string>> commands = {
      {"scan"},
      {"check-circles"},
      {"validate"},
      {"validate-rules"},
      {"architecture"},
      {"suggest-layers"},
      {"context", "--node", "a"},
      {"check-import", "--from", "a::index", "--to", "b::index"},
      {"explain-dependency", "--from", "a", "--to", "b"},
      {"would-create-cycle", "--from", "b", "--to", "a"},
  };
  for (const std::vector<std::string>& command : commands) {
    std::vector<std::string> args = {"quillbarrow", "-q", "-l", "javascript", "-p", root};
    args.insert(args.end(), command.begin(), command.end());
    // With the hook installed, each non-null value passed to keep_until_exit is counted.
    const auto run_with = [&](bool hook, std::size_t& kept) {
      std::ostringstream out, err;
      Io io{out, err, [](std::string_view name) -> std::optional<std::string> {
              if (name == "NO_COLOR") return std::string("1");
              return std::nullopt;
            }};
      if (hook) io.keep_until_exit = [&kept](std::shared_ptr<const void> value) { kept += value != nullptr ? 1 : 0; };
      // Empty settings, so no usage event is attempted.
      const int code = run(args, io, analytics::Settings{});
      return std::tuple{code, out.str(), err.str()};
    };
    std::size_t kept = 0, unused = 0;
    const auto with_hook = run_with(true, kept);
    // Every listed command hands over exactly three non-null values.
    EXPECT_EQ(kept, 3U) << command.front();
    // Code, stdout and stderr must be identical with and without the hook.
    EXPECT_EQ(with_hook, run_with(false, unused)) << command.front();
    EXPECT_FALSE(std::get<1>(with_hook).empty()) << command.front();
  }
}

}  // namespace
}  // namespace quillbarrow::cli
