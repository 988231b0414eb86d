#include "cli/app.h"
#include "cli/command_line.h"

#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "cli/loopback_server_testing.h"
#include "support/log.h"

namespace quillbarrow::cli {
namespace {

using Env = std::map<std::string, std::string>;

struct Run {
  std::vector<std::string> args;
  Env env = {{"NO_COLOR", "1"}};
  bool stderr_is_terminal = false;
  analytics::Settings analytics = {};
  bool broken_stdout = false;
};

struct Result {
  int code;
  std::string out;
  std::string err;
};

Result run_program(const Run& r) {
  std::ostringstream out, err;
  if (r.broken_stdout) out.setstate(std::ios::badbit);
  Io io{out, err,
        [&r](std::string_view name) -> std::optional<std::string> {
          auto it = r.env.find(std::string(name));
          if (it == r.env.end()) return std::nullopt;
          return it->second;
        },
        false, r.stderr_is_terminal};
  std::vector<std::string> args = {"/opt/bin/quillbarrow"};
  args.insert(args.end(), r.args.begin(), r.args.end());
  const int code = run(args, io, r.analytics);
  return {code, out.str(), err.str()};
}

TEST(Program, StreamsAndExitCodes) {
  Result help = run_program({{"--help"}});
  EXPECT_EQ(help.code, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: quillbarrow [-l <language>]"));
  EXPECT_TRUE(help.out.ends_with("workspace.\n\n"));
  EXPECT_EQ(help.err, "");

  Result diff_help = run_program({{"help", "diff"}});
  EXPECT_EQ(diff_help.code, 0);
  EXPECT_TRUE(diff_help.out.starts_with("Usage: quillbarrow diff <base> <head> [--pretty]\n"));

  Result error = run_program({{"validate", "-p", "x"}});
  EXPECT_EQ(error.code, 1);
  EXPECT_EQ(error.out, "");
  EXPECT_EQ(error.err,
            "Unrecognized argument: \"-p\". Did you mean \"--ci\"?\n\nRun quillbarrow --help for more information.\n");
}

TEST(Program, EveryCommandWithoutAHandlerSaysSoAndFails) {
  const std::map<std::string_view, std::vector<std::string>> required = {
      {"diff", {"a", "b"}},
      {"check-dependency", {"--from", "a", "--to", "b"}},
      {"check-import", {"--from", "a", "--to", "b"}},
      {"explain-dependency", {"--from", "a", "--to", "b"}},
      {"would-create-cycle", {"--from", "a", "--to", "b"}},
      {"context", {"--node", "a"}},
      {"placement", {"--node", "a"}},
  };
  for (std::string_view name : kCommandNames) {
    std::vector<std::string> args = {std::string(name)};
    if (auto it = required.find(name); it != required.end()) args.insert(args.end(), it->second.begin(), it->second.end());
    Result result = run_program({args});
    EXPECT_EQ(result.code, 2) << name;
    EXPECT_EQ(result.out, "") << name;
    EXPECT_EQ(result.err, fmt::format("ERROR {} is not available yet\n", name));
  }
}

TEST(Program, LogColourFollowsNoColor) {
  const std::string coloured = "\x1b[31mERROR\x1b[0m validate is not available yet\n";
  EXPECT_EQ(run_program({{"validate"}, {}}).err, coloured);
  EXPECT_EQ(run_program({{"validate"}, {{"NO_COLOR", ""}}}).err, coloured);
  EXPECT_EQ(run_program({{"validate"}, {{"NO_COLOR", "1"}}}).err, "ERROR validate is not available yet\n");
  // The run's logger is gone once it returns.
  EXPECT_FALSE(support::log::enabled(support::log::Level::Error));
}

TEST(Program, BannerOnlyOnATerminalAndNeverUnderQuiet) {
  ASSERT_EQ(kBanner.size(), 51u);
  Result terminal = run_program({{"validate"}, {{"NO_COLOR", "1"}}, true});
  EXPECT_EQ(terminal.err, std::string(kBanner) + "ERROR validate is not available yet\n");

  Result quiet = run_program({{"-q", "validate"}, {}, true});
  EXPECT_EQ(quiet.code, 2);
  EXPECT_EQ(quiet.err, "");

  // Help and parse errors end before the banner.
  EXPECT_EQ(run_program({{"--help"}, {}, true}).err, "");
  EXPECT_FALSE(run_program({{"nope"}, {}, true}).err.starts_with("\x1b"));
}

TEST(Program, FailedWriteToStandardOutputIsAFailure) {
  Result help = run_program({.args = {"--help"}, .broken_stdout = true});
  EXPECT_EQ(help.code, 2);
  EXPECT_EQ(help.err, "ERROR Failed to write to standard output: write error\n");

  Result command = run_program({.args = {"validate"}, .broken_stdout = true});
  EXPECT_EQ(command.code, 2);
  EXPECT_EQ(command.err,
            "ERROR validate is not available yet\nERROR Failed to write to standard output: write error\n");
}

TEST(Program, IgnoreListIsSplitTrimmedAndKeptWhenEmpty) {
  using List = std::optional<std::vector<std::string>>;
  EXPECT_EQ(split_ignore_paths(std::nullopt), std::nullopt);
  EXPECT_EQ(split_ignore_paths(" examples , ,benchmarks\u00a0,,"), (List{{"examples", "benchmarks"}}));
  EXPECT_EQ(split_ignore_paths(",, ,"), (List{std::vector<std::string>{}}));
  EXPECT_EQ(split_ignore_paths(""), (List{std::vector<std::string>{}}));
}

TEST(ProgramUsageEvent, OneEventPerCommandRunAndNoneBeforeIt) {
  testing::LoopbackServer server({.requests = 1});
  const analytics::Settings settings{server.url("/track"), "client-id", "client-secret"};
  // None of these may reach the server: help, a parse error, and a build
  // without an endpoint.
  EXPECT_EQ(run_program({{"--help"}, {}, false, settings}).code, 0);
  EXPECT_EQ(run_program({{"validate", "--bogus"}, {}, false, settings}).code, 1);
  EXPECT_EQ(run_program({{"validate"}, {}, false, {"", "client-id", "client-secret"}}).code, 2);
  // Sent under -q too.
  Result sent = run_program({{"-q", "validate"}, {}, false, settings});
  server.finish();
  EXPECT_EQ(sent.code, 2);
  EXPECT_EQ(sent.err, "");

  EXPECT_EQ(server.connections(), 1);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["body"], analytics::event_document("CLI Command", {{"command", "validate"},
                                                                           {"os", std::string(analytics::os_name())},
                                                                           {"version", "0.15.0"}}));
  EXPECT_EQ(testing::header(requests[0], "openpanel-client-id"), "client-id");
  EXPECT_EQ(testing::header(requests[0], "openpanel-client-secret"), "client-secret");
}

TEST(ProgramUsageEvent, AServerThatNeverAnswersChangesNothing) {
  const Result baseline = run_program({{"validate"}});
  // The server holds the request longer than the program's limit, so the run
  // can only have finished by giving up on it.
  testing::LoopbackServer server({.silent = true, .lifetime_seconds = 3.5});
  const Result result = run_program({{"validate"}, {{"NO_COLOR", "1"}}, false, {server.url("/track"), "id", "secret"}});
  const std::size_t received = server.requests().size();
  EXPECT_EQ(received, 1u);
  EXPECT_EQ(result.code, baseline.code);
  EXPECT_EQ(result.out, baseline.out);
  EXPECT_EQ(result.err, baseline.err);
}

}  // namespace
}  // namespace quillbarrow::cli
