/*
 * Tests parse_repository directly, and tests the upload command end to end through run() with a
 * temporary workspace, a real git repository and a loopback server that records requests. Each
 * command test checks the exit code and the diagnostic lines on stderr. It also checks either the
 * headers and JSON body the server received, or that nothing was sent at all. The failure cases
 * cover each step before the request: config loading, scanning, the repository name and both git
 * lookups.
 */
#include "cli/upload/upload.h"

#include <map>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/app.h"
#include "cli/loopback_server_testing.h"
#include "support/text.h"
#include "testkit/git.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::cli::upload {
namespace {

using testkit::git;

// Handed to the command as QUILLBARROW_API_TOKEN. The tests check that it reaches the
// Authorization header but never appears on stderr.
constexpr std::string_view kToken = "qb_secret_token_123";

TEST(ParseRepository, ExactlyTwoNonEmptyPiecesTakenAsTheyAre) {
  EXPECT_EQ(parse_repository("a/b"), (RepositoryName{"a", "b"}));
  // Pieces are not trimmed, so the spaces survive in owner and project.
  EXPECT_EQ(parse_repository(" a / b "), (RepositoryName{" a ", " b "}));
  // Three pieces, an empty piece, no slash, empty text and a lone slash are all rejected.
  for (std::string_view invalid : {"a/b/c", "a/", "/b", "ab", "", "/"}) {
    EXPECT_EQ(parse_repository(invalid), std::nullopt) << invalid;
  }
}

// A one-package JavaScript workspace in a git repository whose only remote
// is a GitHub one.
struct Fixture {
  testkit::TempDir dir;
  Fixture() {
    dir.write("package.json", R"({"name": "web"})");
    dir.write("src/index.js", "import { util } from './util';\n");
    dir.write("src/util.js", "export const util = 1;\n");
    git(dir.path(), {"init", "-q"});
    // The remote is in ssh form. The upload turns it into the https link checked in the body.
    git(dir.path(), {"remote", "add", "origin", "git@github.com:octo/hello.git"});
  }
  std::string path() const { return dir.path().string(); }
};

struct Outcome {
  int code;
  std::string out;
  std::string err;

  // The diagnostic lines from the first one starting with `first` on; the
  // scanner's own lines before it carry timings.
  std::vector<std::string> lines_from(std::string_view first) const {
    std::vector<std::string> out_lines;
    for (std::string_view line : support::text::lines(err)) {
      // Lines are skipped until one contains `first` anywhere, not only at its start. After that
      // every line is kept, including later ones that do not match.
      if (out_lines.empty() && line.find(first) == std::string_view::npos) continue;
      out_lines.emplace_back(line);
    }
    return out_lines;
  }
};

// Runs the whole command line with an environment that sets NO_COLOR and returns `token` for
// QUILLBARROW_API_TOKEN; every other name is unset. Passing a blank token exercises the
// missing-token path.
Outcome run_upload(const std::vector<std::string>& args, std::optional<std::string> token = std::string(kToken)) {
  std::ostringstream out, err;
  Io io{out, err,
        [&token](std::string_view name) -> std::optional<std::string> {
          if (name == "NO_COLOR") return "1";
          if (name == "QUILLBARROW_API_TOKEN") return token;
          return std::nullopt;
        },
        false, false};
  std::vector<std::string> argv = {"quillbarrow"};
  argv.insert(argv.end(), args.begin(), args.end());
  const int code = run(argv, io, analytics::Settings{});
  return {code, out.str(), err.str()};
}

// ordered_json keeps the keys in the order the body was written, so keys_of checks their order as
// well as their presence.
std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

TEST(UploadCommand, PostsScanAndGitFactsAndSucceedsOn201) {
  Fixture ws;
  testing::LoopbackServer server({.status = 201});
  // --categories ",," splits into nothing, which the body sends as an empty array.
  const Outcome run = run_upload({"-p", ws.path(), "upload", "--server", server.url(""), "--categories", ",,"});
  server.finish();

  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.lines_from("Successfully scanned"),
            (std::vector<std::string>{" INFO Successfully scanned workspace with 1 packages",
                                      " INFO No repository info provided, extracting from Git...",
                                      " INFO Extracted: octo/hello", " INFO Found origin", " INFO Uploading...",
                                      " INFO Successfully uploaded workspace to server!"}));
  EXPECT_EQ(run.err.find(kToken), std::string::npos);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(testing::header(requests[0], "authorization"), "Bearer " + std::string(kToken));
  const auto body = nlohmann::ordered_json::parse(requests[0]["body"].get<std::string>());
  // All seven keys are sent even when description and config are null.
  EXPECT_EQ(keys_of(body), (std::vector<std::string>{"owner", "project", "description", "repository_link",
                                                      "workspace", "categories", "config"}));
  EXPECT_EQ(body["owner"], "octo");
  EXPECT_EQ(body["project"], "hello");
  EXPECT_TRUE(body["description"].is_null());
  // The ssh remote becomes an https link without the .git suffix.
  EXPECT_EQ(body["repository_link"], "https://github.com/octo/hello");
  EXPECT_EQ(body["workspace"]["roots"][0]["name"], "web");
  EXPECT_EQ(body["categories"], nlohmann::ordered_json::array());
  EXPECT_TRUE(body["config"].is_null());
}

TEST(UploadCommand, RepositoryOptionConfigAndServerError) {
  Fixture ws;
  // The config adds one layer and one ignore path, and the body's config echoes both.
  ws.dir.write("quillbarrow.yaml", "layers:\n  - name: ui\nignore_paths:\n  - dist\n");
  // The 403 body carries error and error_code, which the expected message shows. The extra field
  // does not appear in it.
  testing::LoopbackServer server({.status = 403, .body = R"({"error":"e","error_code":"c","x":1})"});
  const Outcome run = run_upload({"-p", ws.path(), "upload", "--server", server.url(""), "--repository", "o/p",
                                  "--description", "d", "--categories", " ui, cli "});
  server.finish();

  EXPECT_EQ(run.code, 2);
  // With --repository there is no git line for the name. Found origin still appears because the
  // link lookup always runs.
  EXPECT_EQ(run.lines_from("Successfully scanned"),
            (std::vector<std::string>{" INFO Successfully scanned workspace with 1 packages", " INFO Found origin",
                                      " INFO Uploading...",
                                      "ERROR Failed to upload workspace: Server error (403 Forbidden): e [c]"}))
      << run.err;
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // Plain json compares objects without regard to key order, so the config check ignores the order
  // its keys were written in.
  const auto body = nlohmann::json::parse(requests[0]["body"].get<std::string>());
  EXPECT_EQ(body["owner"], "o");
  EXPECT_EQ(body["project"], "p");
  EXPECT_EQ(body["description"], "d");
  // --repository does not replace the link, which always comes from git.
  EXPECT_EQ(body["repository_link"], "https://github.com/octo/hello");
  // Category pieces are trimmed: " ui, cli " becomes ui and cli.
  EXPECT_EQ(body["categories"], nlohmann::json::parse(R"(["ui","cli"])"));
  EXPECT_EQ(body["config"], nlohmann::json::parse(R"({"ignore_paths":["dist"],"layers":[{"name":"ui"}]})"));
}

TEST(UploadCommand, RefusedUploadsSendNothing) {
  Fixture ws;
  testing::LoopbackServer server({.requests = 0});
  // A token of only spaces counts as unset, so the upload is refused before any connection, as
  // connections() confirms.
  const Outcome blank = run_upload({"-p", ws.path(), "upload", "--server", server.url("")}, "   ");
  server.finish();
  EXPECT_EQ(server.connections(), 0);
  EXPECT_EQ(blank.code, 2);
  EXPECT_EQ(blank.lines_from("ERROR").at(0),
            "ERROR Failed to upload workspace: QUILLBARROW_API_TOKEN environment variable is not set. Create an API "
            "token in the QuillBarrow web app and expose it as QUILLBARROW_API_TOKEN.");

  // No server runs here. The plain http URL is refused before any connection, and the message must
  // not contain the token.
  const Outcome plain = run_upload({"-p", ws.path(), "upload", "--server", "http://example.invalid"});
  EXPECT_EQ(plain.code, 2);
  EXPECT_EQ(plain.lines_from("ERROR"),
            (std::vector<std::string>{"ERROR Failed to upload workspace: refusing to send the API token over plain "
                                      "http to example.invalid; use https"}));
  EXPECT_EQ(plain.err.find(kToken), std::string::npos);
}

TEST(UploadCommand, FailuresBeforeTheRequest) {
  struct Case {
    std::string name;
    bool git;
    std::vector<std::string> extra_args;
    std::string config;  // written as quillbarrow.yaml when not empty
    bool remote = true;
    bool empty_workspace = false;
    std::vector<std::string> tail;  // the lines from the first ERROR on
  };
  // Each case stops at a different step. Outside git, the origin lookup fails even with
  // --repository. With no remote and no --repository, the first lookup fails and gives the other
  // tip. A three-piece name fails parsing, broken YAML fails config loading, and an empty
  // directory fails the scan.
  const std::vector<Case> cases = {
      {"outside a repository", false, {"--repository", "o/p"}, "", true, false,
       {"ERROR Failed to extract Git repository info: could not find repository from '{DIR}'; class=Repository (6); "
        "code=NotFound (-3)",
        " WARN Tip: Ensure you're in a Git repository with a remote origin"}},
      {"no remote", true, {}, "", false, false,
       {"ERROR Failed to extract Git repository info: remote 'origin' does not exist; class=Config (7); "
        "code=NotFound (-3)",
        " WARN Tip: Provide --repository manually"}},
      {"three pieces", true, {"--repository", "a/b/c"}, "", true, false,
       {"ERROR ❌ Invalid repository format: 'a/b/c'. Expected format: 'owner/project' (e.g., 'octocat/Hello-World')"}},
      {"broken config", true, {}, "layers: [\n", true, false, {}},
      {"nothing to scan", true, {}, "", true, true,
       {"ERROR Error scanning workspace: No supported language detected in workspace: {DIR}"}},
  };
  for (const Case& c : cases) {
    testkit::TempDir dir;
    if (!c.empty_workspace) dir.write("package.json", R"({"name": "web"})");
    if (!c.config.empty()) dir.write("quillbarrow.yaml", c.config);
    if (c.git) git(dir.path(), {"init", "-q"});
    if (c.git && c.remote) git(dir.path(), {"remote", "add", "origin", "git@github.com:octo/hello.git"});
    // This https server address is never contacted, because every case fails before the request.
    std::vector<std::string> args = {"-p", dir.path().string(), "upload", "--server", "https://127.0.0.1:9"};
    args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
    const Outcome run = run_upload(args);
    EXPECT_EQ(run.code, 2) << c.name;
    std::vector<std::string> tail = run.lines_from("ERROR");
    // An empty tail marks the config case. Its parser message is not pinned down, so only its
    // single ERROR line and that line's prefix are checked.
    if (c.tail.empty()) {
      ASSERT_EQ(tail.size(), 1u) << c.name << run.err;
      EXPECT_TRUE(tail[0].starts_with("ERROR Error loading config: ")) << tail[0];
      continue;
    }
    std::vector<std::string> expected;
    // {DIR} in the expected lines becomes the temporary directory's path, which the git and scan
    // errors quote.
    for (const std::string& line : c.tail) expected.push_back(support::text::replace_all(line, "{DIR}", dir.path().string()));
    EXPECT_EQ(tail, expected) << c.name;
  }
}

}  // namespace
}  // namespace quillbarrow::cli::upload
