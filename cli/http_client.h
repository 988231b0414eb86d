#pragma once
// The one HTTP client of the program (usage event, upload): POST a JSON body
// with headers and read the status and body. Redirects are never followed.
// Only https URLs are accepted, except plain http to a loopback address
// (127.0.0.0/8, localhost, [::1]), which is what tests use; loopback
// requests also bypass any proxy, so they never leave the machine.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/result.h"

namespace quillbarrow::cli::http {

struct Header {
  std::string name;
  std::string value;
};

// A hostile or broken server cannot make us hold more than this.
inline constexpr std::size_t kMaxBodyBytes = 16 * 1024 * 1024;

struct Request {
  std::string url;
  // Content-Type: application/json is always sent.
  std::vector<Header> headers;
  std::string body;
  // Bounds the whole exchange, name lookup included; none: no limit.
  std::optional<std::chrono::milliseconds> time_limit;
  // Bounds the making of the connection (name lookup, connect, TLS).
  std::optional<std::chrono::milliseconds> connect_limit = std::nullopt;
  // Ends the exchange once no byte has moved either way for this long.
  std::optional<std::chrono::milliseconds> stall_limit = std::nullopt;
  // Reading the response body stops here; the rest is never read.
  std::size_t max_body_bytes = kMaxBodyBytes;
};

struct Response {
  long status = 0;
  std::string body;
  // The body went on beyond Request::max_body_bytes; `body` is its start.
  bool truncated = false;
};

// The request failed before a complete response arrived. `timed_out`: one
// of the request's time limits ended it.
struct Failure {
  bool timed_out = false;
  std::string message;
};

using Outcome = std::variant<Response, Failure>;

Outcome post_json(const Request& request);

// Whether `url` may be contacted at all (scheme and loopback rule).
support::Status check_url(std::string_view url);

// "403 Forbidden"; "599 <unknown status code>" for a number without a
// standard reason phrase.
std::string status_text(long status);

}  // namespace quillbarrow::cli::http
