/*
 * Builds and sends the workspace upload. It reads and checks the API token through the environment
 * lookup and picks the endpoint from --server or the default. It refuses plain http when
 * http::check_url rejects the URL, then posts the compact JSON body under the given limits and
 * turns the outcome into a Status. Server texts that reach an error message are cut to
 * shown_body_bytes with utf8_prefix and have their control characters escaped. URLs are parsed
 * with curl, loaded through curl_library::functions, both to read the scheme and host and to strip
 * user, query and fragment from timeout messages.
 */
#include "cli/upload/client.h"

#include <memory>
#include <variant>

#include <fmt/core.h>

#include "cli/curl_library.h"
#include "cli/http_client.h"
#include "build_settings.h"
#include "codec/codec.h"
#include "core/workspace_json.h"
#include "support/log.h"
#include "support/text.h"


namespace quillbarrow::cli::upload::client {
namespace {

constexpr std::string_view kTokenVariable = "QUILLBARROW_API_TOKEN";

// This covers the C0 range, DEL and the C1 range 0x80–0x9f. For example, tab (0x09) and U+0085
// count as control characters, but U+3000 does not.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

// Server texts end up on the user's terminal: control characters (escape
// sequences, line breaks) are shown escaped instead of acting.
std::string printable(std::string_view text) { return support::text::escape_controls(text, false); }

// The scheme and host of a URL as curl will read them; none when curl cannot
// parse it, or cannot be loaded (the request then fails with the client's own
// message).
struct SchemeHost {
  std::string scheme;
  std::string host;
};
// The unique_ptr releases the curl handle on every return path. Both the scheme and the host must
// be readable, or no result is returned at all.
std::optional<SchemeHost> scheme_and_host(const std::string& url) {
  const support::Result<curl_library::Functions>& curl = curl_library::functions();
  if (!curl) return std::nullopt;
  std::unique_ptr<CURLU, decltype(curl->curl_url_cleanup)> handle(curl->curl_url(), curl->curl_url_cleanup);
  if (!handle || curl->curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  SchemeHost out;
  // Each part is copied into a std::string before curl_free releases curl's buffer.
  for (auto [part, field] : {std::pair{CURLUPART_SCHEME, &out.scheme}, std::pair{CURLUPART_HOST, &out.host}}) {
    char* value = nullptr;
    if (curl->curl_url_get(handle.get(), part, &value, 0) != CURLUE_OK) return std::nullopt;
    *field = value;
    curl->curl_free(value);
  }
  // Only the scheme is lowercased, and only ASCII letters, so "HTTP" matches "http" while the host
  // keeps its case (the refusal message shows "Api.Example.com").
  for (char& c : out.scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A missing token, invalid UTF-8 and a token that trims to empty (such as " \t" plus U+3000) all
// give the same "not set" message. The trim is used only for this test: the returned token keeps
// its surrounding white space.
support::Result<std::string> read_token(const EnvLookup& env) {
  const std::optional<std::string> token = env(kTokenVariable);
  if (!token || !support::text::is_valid_utf8(*token) || support::text::trim(*token).empty()) {
    return support::Error{
        "QUILLBARROW_API_TOKEN environment variable is not set. Create an API token in the QuillBarrow web app and "
        "expose it as QUILLBARROW_API_TOKEN."};
  }
  // Walks the token one code point at a time, advancing by each one's byte length. This runs only
  // after the UTF-8 check has passed.
  for (std::size_t i = 0; i < token->size();) {
    const support::text::Decoded d = support::text::decode(*token, i);
    if (is_control(d.code_point)) return support::Error{"QUILLBARROW_API_TOKEN contains control characters"};
    i += d.length;
  }
  return *token;
}

// A server text as shown: its first `limit` bytes, then "…" when there was
// more.
std::string shown_part(std::string_view text, std::size_t limit) {
  // The "…" is added only when something was cut. For example, 5000 'b's with a limit of 4096 show
  // 4096 'b's followed by "…".
  const std::string_view head = support::text::utf8_prefix(text, limit);
  return head.size() < text.size() ? printable(head) + "…" : printable(head);
}

std::string failure_text(const http::Response& response, std::size_t shown_bytes) {
  const std::string status = http::status_text(response.status);
  // A body cut short by max_body_bytes cannot be the whole error object, so the JSON error form is
  // tried only on a complete body. A 403 with {"error":"e","error_code":"c"} gives "Server error
  // (403 Forbidden): e [c]".
  if (!response.truncated) {
    if (std::optional<ErrorResponse> error = parse_error_response(response.body)) {
      return fmt::format("Server error ({}): {} [{}]", status, shown_part(error->error, shown_bytes),
                         shown_part(error->error_code, shown_bytes));
    }
  }
  // Only what is shown has to be text.
  const std::string_view head = support::text::utf8_prefix(response.body, shown_bytes);
  // An invalid UTF-8 head is replaced by "Unknown error" instead of being shown as raw bytes.
  if (!support::text::is_valid_utf8(head)) return fmt::format("Server error ({}): Unknown error", status);
  // The text is marked as cut when the client stopped reading early or when the shown head is
  // shorter than what was read. An empty body, as with a 302, shows nothing after the colon.
  const bool cut = response.truncated || head.size() < response.body.size();
  return fmt::format("Server error ({}): {}{}", status, printable(head), cut ? "…" : "");
}

// The endpoint as messages show it: without user information, query and
// fragment, which may carry credentials.
std::string shown_endpoint(const std::string& url) {
  // If curl cannot be loaded or cannot parse the URL, the URL is returned unchanged.
  const support::Result<curl_library::Functions>& curl = curl_library::functions();
  if (!curl) return url;
  std::unique_ptr<CURLU, decltype(curl->curl_url_cleanup)> handle(curl->curl_url(), curl->curl_url_cleanup);
  if (!handle || curl->curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return url;
  // Setting a part to nullptr clears it in curl's URL API. The return values are not checked, so a
  // part that is already absent causes no problem.
  for (CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_QUERY, CURLUPART_FRAGMENT}) {
    curl->curl_url_set(handle.get(), part, nullptr, 0);
  }
  char* text = nullptr;
  if (curl->curl_url_get(handle.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return url;
  std::string out = text;
  curl->curl_free(text);
  return out;
}

}  // namespace

// The workspace entry helper writes its own "workspace" key. An empty categories vector gives [],
// while an absent one gives null.
std::string to_json(const RequestBody& body) {
  codec::JsonWriter w(codec::JsonStyle::Compact);
  const auto optional_text = [&w](const std::optional<std::string>& value) {
    if (value) {
      w.text(*value);
    } else {
      w.null();
    }
  };
  w.begin_object();
  w.key("owner");
  w.text(body.owner);
  w.key("project");
  w.text(body.project);
  w.key("description");
  optional_text(body.description);
  w.key("repository_link");
  w.text(body.repository_link);
  core::json::write_workspace_entry(w, "workspace", body.workspace);
  w.key("categories");
  if (body.categories) {
    w.begin_array();
    for (const std::string& c : *body.categories) w.text(c);
    w.end_array();
  } else {
    w.null();
  }
  w.key("config");
  if (body.config) {
    // The config value keeps its key order from the json object, which sorts by bytes, so "layers"
    // comes out before "rules" however the input was ordered.
    w.value(*body.config);
  } else {
    w.null();
  }
  w.end_object();
  return w.take();
}

std::optional<ErrorResponse> parse_error_response(std::string_view body) {
  support::Result<nlohmann::json> value = codec::read_json_value(body);
  // read_json_value has to take the whole body: trailing text after the object, non-JSON and an
  // empty body all give no result.
  if (!value || !value->is_object()) return std::nullopt;
  const auto error = value->find("error");
  const auto code = value->find("error_code");
  // Both fields must be present and be strings; any extra keys are ignored.
  if (error == value->end() || code == value->end() || !error->is_string() || !code->is_string()) return std::nullopt;
  return ErrorResponse{error->get<std::string>(), code->get<std::string>()};
}

std::string_view built_in_server_url() { return QB_UPLOAD_SERVER_URL; }

support::Status upload_workspace_to_server(const RequestBody& body, const std::optional<std::string>& server,
                                           const EnvLookup& env, std::string_view default_server,
                                           const UploadLimits& limits) {
  // The token is checked before the server URL, so a missing token is reported whatever server is
  // given.
  support::Result<std::string> token = read_token(env);
  if (!token) return token.take_error();

  // An explicit --server wins even when it is empty. So "" with a non-empty default still reports
  // that no server URL is configured.
  const std::string base = server ? *server : std::string(default_server);
  if (base.empty()) return support::Error{"no server URL configured; pass --server"};
  const std::string endpoint = fmt::format("{}/workspaces", base);
  // The upload is refused only when curl parses the URL, the scheme is http and check_url rejects
  // it. An unparsable URL passes here and fails later with the HTTP client's own message. The
  // refusal names only the host.
  if (const std::optional<SchemeHost> parts = scheme_and_host(endpoint);
      parts && parts->scheme == "http" && !http::check_url(endpoint)) {
    return support::fail("refusing to send the API token over plain http to {}; use https", parts->host);
  }

  support::log::info("Uploading...");
  // The token appears only in the Authorization header. limits.total is the request's limit on the
  // whole upload.
  http::Request request{endpoint, {{"Authorization", fmt::format("Bearer {}", *token)}}, to_json(body),
                        limits.total};
  request.connect_limit = limits.connect;
  request.stall_limit = limits.stall;
  request.max_body_bytes = limits.max_body_bytes;
  http::Outcome outcome = http::post_json(request);
  if (const auto* failure = std::get_if<http::Failure>(&outcome)) {
    // Only a timeout message is built here, from the stripped endpoint with its controls escaped;
    // every other failure passes on the HTTP client's message unchanged.
    if (failure->timed_out) return support::fail("upload to {} timed out", printable(shown_endpoint(endpoint)));
    return support::Error{failure->message};
  }
  const auto& response = std::get<http::Response>(outcome);
  // Any status other than 201 is a failure, including 200.
  if (response.status == 201) return {};
  return support::Error{failure_text(response, limits.shown_body_bytes)};
}

}  // namespace quillbarrow::cli::upload::client
