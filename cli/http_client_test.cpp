#include "cli/http_client.h"

#include <gtest/gtest.h>

#include "cli/loopback_server_testing.h"

namespace quillbarrow::cli::http {
namespace {

TEST(HttpClientUrls, HttpsEverywherePlainHttpOnlyToLoopback) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://analytics.example.com/track", true},
      {"HTTPS://analytics.example.com/track", true},
      {"http://127.0.0.1:8080/track", true},
      {"http://127.1.2.3/track", true},
      {"http://localhost:9/x", true},
      {"http://LOCALHOST/x", true},
      {"http://[::1]:9/x", true},
      {"http://analytics.example.com/track", false},
      {"http://127.0.0.1.example.com/track", false},
      {"http://user@example.com/", false},
      {"http://128.0.0.1/", false},
      {"http://10.0.0.1/", false},
      {"http://[::2]/", false},
      {"ftp://127.0.0.1/", false},
      {"file:///etc/passwd", false},
      {"not a url", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(check_url(url).ok(), allowed) << url;
  EXPECT_EQ(check_url("http://example.com/track").error().message,
            "Refusing plain http to \"example.com\": https is required except for a loopback address");
}

TEST(HttpClientUrls, RefusedRequestsFailWithoutContact) {
  Outcome outcome = post_json({"http://example.com/track", {}, "{}", std::chrono::milliseconds(100)});
  ASSERT_TRUE(std::holds_alternative<Failure>(outcome));
  EXPECT_FALSE(std::get<Failure>(outcome).timed_out);

  // A header that would smuggle another header line is refused before sending.
  Outcome injected = post_json({"http://127.0.0.1:9/x", {{"X-Token", "a\r\nX-Evil: 1"}}, "{}", std::nullopt});
  ASSERT_TRUE(std::holds_alternative<Failure>(injected));
  EXPECT_EQ(std::get<Failure>(injected).message, "Invalid header \"X-Token\"");
}

TEST(HttpClient, PostsJsonWithHeadersAndReadsStatusAndBody) {
  testing::LoopbackServer server({.status = 403, .body = "{\"error\":\"no\"}"});
  Outcome outcome = post_json({server.url("/workspaces"), {{"Authorization", "Bearer t  "}}, "{\"a\":1}", std::nullopt});
  server.finish();
  ASSERT_TRUE(std::holds_alternative<Response>(outcome)) << std::get<Failure>(outcome).message;
  EXPECT_EQ(std::get<Response>(outcome).status, 403);
  EXPECT_EQ(std::get<Response>(outcome).body, "{\"error\":\"no\"}");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "POST");
  EXPECT_EQ(requests[0]["path"], "/workspaces");
  EXPECT_EQ(requests[0]["body"], "{\"a\":1}");
  EXPECT_EQ(testing::header(requests[0], "content-type"), "application/json");
  EXPECT_EQ(testing::header(requests[0], "authorization"), "Bearer t  ");
}

TEST(HttpClient, StatusTexts) {
  EXPECT_EQ(status_text(201), "201 Created");
  EXPECT_EQ(status_text(403), "403 Forbidden");
  EXPECT_EQ(status_text(500), "500 Internal Server Error");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

}  // namespace
}  // namespace quillbarrow::cli::http
