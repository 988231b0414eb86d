/*
 * Tests the exact bytes of the event body, that a loopback server gets one POST with that body and
 * both client headers, and how rejected, disabled and failed sends are described.
 */
#include "cli/analytics.h"

#include <gtest/gtest.h>

#include "cli/loopback_server_testing.h"

namespace quillbarrow::cli::analytics {
namespace {

// A std::map, so the properties are already in key order, as the document also sorts them.
const std::map<std::string, std::string> kValidate = {{"command", "validate"}, {"os", "macos"}, {"version", "0.15.0"}};

TEST(UsageEvent, DocumentIsCompactWithSortedKeys) {
  // "payload" before "type" shows that the top-level keys are sorted too, not only the properties.
  EXPECT_EQ(event_document("CLI Command", kValidate),
            R"({"payload":{"name":"CLI Command","properties":{"command":"validate","os":"macos","version":"0.15.0"}},"type":"track"})");
}

TEST(UsageEvent, SendsTheDocumentWithClientHeaders) {
  testing::LoopbackServer server({});
  const Settings settings{server.url("/track"), "0b8d6a8e-1c1e-4c55-9a57-0d2f6b0c2a11", "sec_0123456789abcdefghij"};
  const TrackResult result = track(settings, "CLI Command", kValidate);
  // finish is called before the recorded requests are read.
  server.finish();
  EXPECT_EQ(result.outcome, Outcome::Accepted);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "POST");
  EXPECT_EQ(requests[0]["path"], "/track");
  EXPECT_EQ(requests[0]["body"], event_document("CLI Command", kValidate));
  EXPECT_EQ(testing::header(requests[0], "openpanel-client-id"), settings.client_id);
  EXPECT_EQ(testing::header(requests[0], "openpanel-client-secret"), settings.client_secret);
  // send sets only the two client headers, so this one is added below it by the HTTP layer.
  EXPECT_EQ(testing::header(requests[0], "content-type"), "application/json");
}

TEST(UsageEvent, OutcomesAreOnlyDescribed) {
  {
    testing::LoopbackServer server({.status = 500, .body = "boom"});
    const TrackResult result = track({server.url("/track"), "id", "secret"}, "CLI Command", kValidate);
    server.finish();
    EXPECT_EQ(result.outcome, Outcome::Rejected);
    // The detail joins the status text and the raw response body.
    EXPECT_EQ(result.detail, "analytics rejected: 500 Internal Server Error boom");
  }
  // An empty endpoint needs no server: nothing is attempted.
  const TrackResult disabled = track({"", "id", "secret"}, "CLI Command", kValidate);
  EXPECT_EQ(disabled.outcome, Outcome::Disabled);
  EXPECT_EQ(disabled.detail, "analytics disabled");

  const TrackResult refused = track({"http://example.com/track", "id", "secret"}, "CLI Command", kValidate);
  EXPECT_EQ(refused.outcome, Outcome::Failed);
  // The detail is logged, so it must never carry the credential's text.
  EXPECT_EQ(refused.detail.find("secret"), std::string::npos);
}

}  // namespace
}  // namespace quillbarrow::cli::analytics
