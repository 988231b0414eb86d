#include "cli/upload/client.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cli/loopback_server_testing.h"

namespace quillbarrow::cli::upload::client {
namespace {

// This must match read_token's text exactly. It is the expected message for all four kinds of bad
// token.
const std::string kNotSet =
    "QUILLBARROW_API_TOKEN environment variable is not set. Create an API token in the QuillBarrow web app and "
    "expose it as QUILLBARROW_API_TOKEN.";

// Answers only the token variable; passing std::nullopt makes the token look unset.
EnvLookup token_env(std::optional<std::string> token) {
  return [token](std::string_view name) -> std::optional<std::string> {
    return name == "QUILLBARROW_API_TOKEN" ? token : std::nullopt;
  };
}

// Leaves description, categories and config absent and the workspace empty, so they serialise as
// null and {"roots":[]}.
RequestBody small_body() {
  RequestBody body;
  body.owner = "octo";
  body.project = "hello";
  body.repository_link = "https://github.com/octo/hello";
  return body;
}

TEST(RequestBody, KeysInOrderWithNullsForAbsentValues) {
  EXPECT_EQ(to_json(small_body()),
            R"({"owner":"octo","project":"hello","description":null,"repository_link":"https://github.com/octo/hello",)"
            R"("workspace":{"roots":[]},"categories":null,"config":null})");

  RequestBody full = small_body();
  full.description = "Say \"hi\"";
  full.categories = std::vector<std::string>{};
  // The input lists "rules" first; the expected output has "layers" first, showing that config
  // keys are written in byte order.
  full.config = nlohmann::json::parse(R"({"rules":[],"layers":[{"name":"ui"}]})");
  // A root with no path or loc set serialises with "path":"" and "loc":null.
  core::BuildingBlock web("web", core::BuildingBlockKind::Package, core::Language::JavaScript);
  full.workspace.roots.push_back(web);
  EXPECT_EQ(to_json(full),
            R"({"owner":"octo","project":"hello","description":"Say \"hi\"","repository_link":"https://github.com/octo/hello",)"
            R"("workspace":{"roots":[{"name":"web","path":"","loc":null,"kind":"Package","language":"javascript",)"
            R"("dependencies":[],"children":[]}]},"categories":[],"config":{"layers":[{"name":"ui"}],"rules":[]}})");
}

TEST(ErrorResponse, OnlyAnObjectWithBothTexts) {
  EXPECT_EQ(parse_error_response(R"({"x":1,"error_code":"c","error":"e"})"), (ErrorResponse{"e", "c"}));
  // The rejected cases are a missing error_code, a numeric code, an array, trailing text after a
  // valid object, plain text and an empty body.
  for (std::string_view body : {R"({"error":"e"})", R"({"error":"e","error_code":3})", R"(["e","c"])",
                                R"({"error":"e","error_code":"c"} x)", "Forbidden", ""}) {
    EXPECT_EQ(parse_error_response(body), std::nullopt) << body;
  }
}

TEST(UploadWorkspaceToServer, RefusesBeforeSendingAnything) {
  struct Case {
    std::optional<std::string> token;
    std::optional<std::string> server;
    std::string default_server;
    std::string message;
  };
  // The cases follow the client's check order. An unset, empty, blank or invalid-UTF-8 token comes
  // first, then control characters, then a missing server, then plain http to a non-loopback host.
  const std::vector<Case> cases = {
      {std::nullopt, "https://api.example.com", "", kNotSet},
      {"", "https://api.example.com", "", kNotSet},
      {" \t\u3000", "https://api.example.com", "", kNotSet},
      {"\xff", "https://api.example.com", "", kNotSet},
      // The token check comes first, whatever the server.
      {std::nullopt, "http://example.invalid", "", kNotSet},
      {"tok\r\nX-Evil: 1", "https://api.example.com", "", "QUILLBARROW_API_TOKEN contains control characters"},
      {"tok\x7f", "https://api.example.com", "", "QUILLBARROW_API_TOKEN contains control characters"},
      {"tok", std::nullopt, "", "no server URL configured; pass --server"},
      {"tok", "", "https://api.example.com", "no server URL configured; pass --server"},
      {"tok", "http://example.invalid", "", "refusing to send the API token over plain http to example.invalid; use https"},
      {"tok", std::nullopt, "HTTP://Api.Example.com/", "refusing to send the API token over plain http to Api.Example.com; use https"},
  };
  for (const Case& c : cases) {
    // None of these cases may reach the network, because each refusal happens before a request is
    // built.
    support::Status status = upload_workspace_to_server(small_body(), c.server, token_env(c.token), c.default_server);
    ASSERT_FALSE(status.ok()) << c.message;
    EXPECT_EQ(status.error().message, c.message);
  }
}

TEST(UploadWorkspaceToServer, PostsBodyWithBearerTokenAndOnlyAccepts201) {
  struct Case {
    int status;
    std::string body;
    std::string error;  // empty: success
  };
  const std::vector<Case> cases = {
      {201, "", ""},
      {200, "fine", "Server error (200 OK): fine"},
      {403, R"({"error":"e","error_code":"c","x":1})", "Server error (403 Forbidden): e [c]"},
      {302, "", "Server error (302 Found): "},
      {599, "\x1b[31mred\nnext", "Server error (599 <unknown status code>): \\u{1b}[31mred\\u{a}next"},
  };
  for (const Case& c : cases) {
    // A fresh server for each case means requests() holds only that case's single upload.
    testing::LoopbackServer server({.status = c.status, .body = c.body});
    // White space around the token is kept as set.
    support::Status status = upload_workspace_to_server(small_body(), server.url(""), token_env(" tok "), "");
    // finish runs before requests() is read, so the recorded request is complete whether the
    // upload succeeded or failed.
    server.finish();
    if (c.error.empty()) {
      EXPECT_TRUE(status.ok()) << status.error().message;
    } else {
      ASSERT_FALSE(status.ok()) << c.status;
      EXPECT_EQ(status.error().message, c.error);
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["path"], "/workspaces");
    EXPECT_EQ(requests[0]["body"], to_json(small_body()));
    // The token goes after "Bearer " byte for byte, which gives two spaces before "tok".
    EXPECT_EQ(testing::header(requests[0], "authorization"), "Bearer  tok ");
    EXPECT_EQ(testing::header(requests[0], "content-type"), "application/json");
  }
}

// Servers that send without end, never answer or send more than a client
// can read: each upload ends, with a message that says why, and shows at
// most the start of what the server sent.
TEST(UploadWorkspaceToServer, HostileServersEndTheUpload) {
  // A server that answers ends the upload by what it sends, however late the
  // machine lets it send: its time limits lie far beyond any such delay. Only
  // the server that never answers meets the short ones.
  const UploadLimits answered{.connect = std::chrono::milliseconds(20'000),
                              .stall = std::chrono::milliseconds(20'000),
                              .max_body_bytes = 64 * 1024,
                              .shown_body_bytes = 4 * 1024};
  // Only connect and stall are cut to 300 ms; the total limit stays at its default of ten minutes.
  UploadLimits unanswered = answered;
  unanswered.connect = unanswered.stall = std::chrono::milliseconds(300);
  // A server that sends a byte now and then is never idle long enough for
  // the stall limit: only the limit on the whole upload ends it.
  UploadLimits dripped = answered;
  // A byte every 0.05 s keeps the 20 s stall limit from ever firing, so the 1 s total limit is
  // what ends this upload.
  dripped.total = std::chrono::milliseconds(1'000);
  struct Case {
    const char* name;
    testing::ServerOptions server;
    std::string error;  // "{url}" stands for the endpoint
    UploadLimits limits;
  };
  auto answering = [](int status, std::string body) {
    testing::ServerOptions options;
    options.status = status;
    options.body = std::move(body);
    return options;
  };
  // The endless body is cut at max_body_bytes (64 KiB) and marked truncated. So it is not parsed
  // as JSON, and 4096 'e's plus "…" are shown.
  testing::ServerOptions endless = answering(500, "e");
  endless.endless = true;
  testing::ServerOptions silent = answering(200, "");
  silent.silent = true;
  testing::ServerOptions drip = answering(200, "d");
  drip.drip_seconds = 0.05;
  // Ends the drip long after the upload should have.
  drip.lifetime_seconds = 30;
  // A 200 KiB header makes the HTTP client fail with its own message rather than a Server error
  // text.
  testing::ServerOptions huge_header = answering(500, "");
  huge_header.header_bytes = 200 * 1024;
  // In the long error body the control bytes lie past 4096, so no escape appears in the expected
  // text. The long error text stays under 64 KiB, is parsed as JSON, and has only its error field
  // cut.
  const std::vector<Case> cases = {
      {"error status, then a body without end", endless,
       "Server error (500 Internal Server Error): " + std::string(4096, 'e') + "…", answered},
      {"a long error body", answering(400, std::string(5000, 'b') + "\x1b]0;x\x07"),
       "Server error (400 Bad Request): " + std::string(4096, 'b') + "…", answered},
      {"a long error text", answering(403, R"({"error":")" + std::string(5000, 'r') + R"(","error_code":"c"})"),
       "Server error (403 Forbidden): " + std::string(4096, 'r') + "… [c]", answered},
      {"no answer", silent, "upload to {url} timed out", unanswered},
      {"a body dripped a byte at a time", drip, "upload to {url} timed out", dripped},
      {"a header line beyond the client's limit", huge_header, "the response header is too large to read", answered},
  };
  for (const Case& c : cases) {
    testing::LoopbackServer server(c.server);
    const std::string base = server.url("");
    support::Status status = upload_workspace_to_server(small_body(), base, token_env("tok"), "", c.limits);
    server.finish();
    ASSERT_FALSE(status.ok()) << c.name;
    std::string expected = c.error;
    // The loopback base carries no user, query or fragment, so the stripped endpoint equals base +
    // "/workspaces".
    if (const std::size_t at = expected.find("{url}"); at != std::string::npos) {
      expected.replace(at, 5, base + "/workspaces");
    }
    EXPECT_EQ(status.error().message, expected) << c.name;
  }
}

// A listening socket whose queue is full never completes a connection.
TEST(UploadWorkspaceToServer, AConnectionNeverMadeTimesOut) {
  // The listener never accepts. The one connection made below fills its queue, so the upload's
  // connect can only wait.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  socklen_t length = sizeof address;
  // getsockname reads back the port the kernel chose for the port-0 bind.
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int queued = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(queued, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  const std::string base = "http://user:pw@127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/api?k=1#f";
  // The stall limit is far beyond the 300 ms connect limit, so only the connect limit can end this
  // upload.
  const UploadLimits limits{.connect = std::chrono::milliseconds(300), .stall = std::chrono::milliseconds(30'000)};
  support::Status status = upload_workspace_to_server(small_body(), base, token_env("tok"), "", limits);
  // Both sockets are closed before the assertions, because a failing ASSERT returns early and
  // would skip the closes.
  close(queued);
  close(listener);
  ASSERT_FALSE(status.ok());
  // What the URL carries besides the place is left out of the message.
  EXPECT_EQ(status.error().message,
            "upload to http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/api timed out");
}

}  // namespace
}  // namespace quillbarrow::cli::upload::client
