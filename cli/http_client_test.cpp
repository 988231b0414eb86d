/*
 * Tests the URL rule, requests refused before any contact, a real POST to a throw-away loopback
 * server, a time limit that must hold while a name lookup hangs, and the status texts. The server
 * test must call finish() before reading requests(). The lookup test runs in a forked child and
 * maps the child's exit code to pass, fail or skip.
 */
#include "cli/http_client.h"

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "cli/loopback_server_testing.h"
#include "testkit/temp_dir.h"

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
  // The fields are, in order, url, headers, body and time_limit. The refusal comes before any
  // contact, so timed_out stays false despite the 100 ms limit.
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
  // The trailing spaces in the value must reach the server unchanged.
  Outcome outcome = post_json({server.url("/workspaces"), {{"Authorization", "Bearer t  "}}, "{\"a\":1}", std::nullopt});
  // requests() is valid only after finish() has waited for the server to record the request and
  // exit.
  server.finish();
  ASSERT_TRUE(std::holds_alternative<Response>(outcome)) << std::get<Failure>(outcome).message;
  EXPECT_EQ(std::get<Response>(outcome).status, 403);
  EXPECT_EQ(std::get<Response>(outcome).body, "{\"error\":\"no\"}");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "POST");
  EXPECT_EQ(requests[0]["path"], "/workspaces");
  EXPECT_EQ(requests[0]["body"], "{\"a\":1}");
  // header() compares names without regard to case, so the spelling on the wire does not matter.
  EXPECT_EQ(testing::header(requests[0], "content-type"), "application/json");
  EXPECT_EQ(testing::header(requests[0], "authorization"), "Bearer t  ");
}

// In a child with its own network and mount namespaces, the name server is
// a socket on 127.0.0.1 that never answers, with a 30-second resolver
// timeout; nothing leaves the machine. The child reports 77 when the
// namespaces cannot be made (no privilege), so the test is skipped there.
TEST(HttpClient, ANameLookupThatNeverAnswersEndsAtTheTimeLimit) {
  testkit::TempDir dir;
  const std::string resolv = (dir.path() / "resolv.conf").string();
  std::ofstream(resolv) << "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n";

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) _exit(77);
    // Making every mount private keeps the bind mount below from reaching the parent's namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
    if (mount(resolv.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) _exit(77);
    const int control = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq loopback{};
    std::strcpy(loopback.ifr_name, "lo");
    if (ioctl(control, SIOCGIFFLAGS, &loopback) != 0) _exit(77);
    loopback.ifr_flags = static_cast<short>(loopback.ifr_flags | IFF_UP);
    if (ioctl(control, SIOCSIFFLAGS, &loopback) != 0) _exit(77);
    // This socket is bound to port 53 but never read, so the lookup's query gets no answer.
    const int silent = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(77);

    // Far above the request's limit and below the resolver's own 30 seconds:
    // only a request that is held past its limit by the lookup meets the alarm.
    alarm(20);
    // The 300 ms time limit must end the request as timed out while the lookup is still waiting.
    const Outcome outcome =
        post_json({"https://analytics.example.test/track", {}, "{}", std::chrono::milliseconds(300)});
    const auto* failure = std::get_if<Failure>(&outcome);
    // _exit skips the exit handlers the child inherited from the test process.
    _exit(failure != nullptr && failure->timed_out ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no network namespace here";
  // Death by SIGALRM means post_json was still held by the lookup 20 seconds in.
  ASSERT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) << "the request waited for the name lookup";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the request did not end as timed out";
}

TEST(HttpClient, StatusTexts) {
  EXPECT_EQ(status_text(201), "201 Created");
  EXPECT_EQ(status_text(403), "403 Forbidden");
  EXPECT_EQ(status_text(500), "500 Internal Server Error");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

}  // namespace
}  // namespace quillbarrow::cli::http
