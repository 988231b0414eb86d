#pragma once
// The request to the hosted service: the body document and the POST to
// "{server}/workspaces" with the API token from QUILLBARROW_API_TOKEN.
//
// The token is a credential: it goes into the Authorization header and
// nowhere else, never into a message. It is only sent over https, or plain
// http to a loopback address.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/workspace.h"
#include "support/result.h"

namespace quillbarrow::cli::upload::client {

// Written as compact JSON, keys in this order, every key always present and
// an absent value written as null.
struct RequestBody {
  std::string owner;
  std::string project;
  std::optional<std::string> description;
  std::string repository_link;
  core::Workspace workspace;
  std::optional<std::vector<std::string>> categories;
  // The configuration file as a generic value (object keys in byte order).
  std::optional<nlohmann::json> config;
};

std::string to_json(const RequestBody& body);

// What the service may answer on failure; other keys are ignored.
struct ErrorResponse {
  std::string error;
  std::string error_code;
  friend bool operator==(const ErrorResponse&, const ErrorResponse&) = default;
};

// None unless `body` is exactly one JSON object holding the texts `error`
// and `error_code`.
std::optional<ErrorResponse> parse_error_response(std::string_view body);

// The value of an environment variable; none when it is not set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;

// The base URL used without --server: the QB_UPLOAD_SERVER_URL build
// setting, empty unless the build sets it.
std::string_view built_in_server_url();

// What the upload waits for and reads: a connection not made within
// `connect`, a transfer in which no byte moves for `stall`, or an upload not
// finished within `total` of its start (a server sending a byte now and then
// is never idle) ends it as timed out; a response body is read up to
// `max_body_bytes`, and at most `shown_body_bytes` of it are shown in the
// error text. Tests shorten them.
struct UploadLimits {
  std::chrono::milliseconds connect{30'000};
  std::chrono::milliseconds stall{60'000};
  std::chrono::milliseconds total{600'000};
  std::size_t max_body_bytes = 16 * 1024 * 1024;
  std::size_t shown_body_bytes = 4 * 1024;
};

// Posts the body; succeeds only on status 201. Before anything is sent it
// checks, in this order: the token is set and not blank, the token holds no
// control characters, a base URL is configured, and the base URL is not plain
// http to a host other than a loopback address. The error text is what the
// user sees after "Failed to upload workspace: "; a time limit reached gives
// "upload to {endpoint} timed out" (the endpoint without user, query and
// fragment).
support::Status upload_workspace_to_server(const RequestBody& body, const std::optional<std::string>& server,
                                           const EnvLookup& env,
                                           std::string_view default_server = built_in_server_url(),
                                           const UploadLimits& limits = UploadLimits{});

}  // namespace quillbarrow::cli::upload::client
