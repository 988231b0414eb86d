/*
 * Posts a JSON body through the libcurl loaded at run time, after checking the URL and each
 * header. url_parts parses the URL with libcurl's own parser. is_plain_loopback turns the scheme
 * and host into the https-or-loopback rule that check_url and post_json share. post_json drives
 * one easy handle whose three callbacks share a Transfer record: collect_body caps the body,
 * note_header marks the end of the headers, and watch_progress ends a stalled exchange. The result
 * is a Response, or a Failure whose timed_out flag says a time limit ended it.
 */
#include "cli/http_client.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>

#include <fmt/core.h>

#include "cli/curl_library.h"
#include "support/text.h"

namespace quillbarrow::cli::http {
namespace {

struct UrlParts {
  std::string scheme;
  std::string host;
};

// Parses `url` with the loaded libcurl's URL API and copies out the scheme and host. A libcurl
// that failed to load, a URL the parser rejects, or a part it cannot return each give an error.
support::Result<UrlParts> url_parts(std::string_view url) {
  const support::Result<curl_library::Functions>& curl = curl_library::functions();
  if (!curl) return curl.error();
  std::unique_ptr<CURLU, decltype(curl->curl_url_cleanup)> handle(curl->curl_url(), curl->curl_url_cleanup);
  if (!handle) return support::Error{"out of memory"};
  // curl_url_set takes a NUL-terminated string, which a string_view need not be.
  const std::string text(url);
  if (CURLUcode rc = curl->curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0); rc != CURLUE_OK) {
    return support::fail("Invalid URL {}: {}", support::text::debug_quote(url), curl->curl_url_strerror(rc));
  }
  UrlParts parts;
  for (auto [part, field] : {std::pair{CURLUPART_SCHEME, &parts.scheme}, std::pair{CURLUPART_HOST, &parts.host}}) {
    char* value = nullptr;
    if (CURLUcode rc = curl->curl_url_get(handle.get(), part, &value, 0); rc != CURLUE_OK) {
      return support::fail("Invalid URL {}: {}", support::text::debug_quote(url), curl->curl_url_strerror(rc));
    }
    *field = value;
    curl->curl_free(value);
  }
  return parts;
}

// Lowercases A to Z only and leaves every other byte as it is, so no locale is involved.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Four decimal octets, the first 127.
bool is_loopback_ipv4(std::string_view host) {
  const std::vector<std::string_view> octets = support::text::split(host, ".");
  if (octets.size() != 4) return false;
  for (std::string_view octet : octets) {
    // There must be four octets, each one to three digits worth at most 255.
    // "127.0.0.1.example.com" splits into six parts and "127.1" into two, so both are refused.
    if (octet.empty() || octet.size() > 3) return false;
    unsigned value = 0;
    for (char c : octet) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) return false;
  }
  return octets[0] == "127";
}

bool is_loopback_host(std::string_view host) {
  const std::string lower = ascii_lower(host);
  // The IPv6 loopback is matched only in its bracketed short form "[::1]", which is how the URL's
  // host part gives it.
  return lower == "localhost" || lower == "[::1]" || is_loopback_ipv4(lower);
}

using Clock = std::chrono::steady_clock;

// What the transfer callbacks share with the caller.
struct Transfer {
  std::string body;
  std::size_t max_body_bytes = kMaxBodyBytes;
  // Set only by collect_body when it refuses bytes, which lets post_json tell its own cap apart
  // from other write errors.
  bool truncated = false;
  bool headers_complete = false;
  std::optional<std::chrono::milliseconds> stall_limit;
  // Total bytes moved at the last progress call. Starting at -1 makes the first call count as a
  // move and start the stall clock there.
  curl_off_t moved = -1;
  Clock::time_point last_move = Clock::now();
  bool stalled = false;
};

// Stops the transfer at the cap: a server sending an endless body is not
// read to its end.
size_t collect_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // std::min keeps room at 0 rather than wrapping once the body has reached the cap. With a cap of
  // 10, 8 bytes held and a 5-byte chunk, 2 bytes are kept, truncated is set and 0 is returned.
  const std::size_t room = transfer->max_body_bytes - std::min(transfer->max_body_bytes, transfer->body.size());
  transfer->body.append(data, std::min(n, room));
  // A chunk that fills the cap exactly is accepted: with a cap of 10, 8 bytes held and 2 arriving,
  // room is 2 and the call returns 2 without truncating.
  if (n <= room) return n;
  transfer->truncated = true;
  return 0;  // ends the transfer with CURLE_WRITE_ERROR
}

size_t note_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  // The blank line after the last header of the final response.
  if (line == "\r\n" || line == "\n") transfer->headers_complete = true;
  // Returning the full count tells libcurl that every byte was taken; any other count would end
  // the transfer.
  return size * count;
}

// Called at least once a second, and on every move of data.
int watch_progress(void* user, curl_off_t download_total, curl_off_t downloaded, curl_off_t upload_total,
                   curl_off_t uploaded) {
  (void)download_total;
  (void)upload_total;
  auto* transfer = static_cast<Transfer*>(user);
  const Clock::time_point now = Clock::now();
  // Bytes in either direction count toward one total, so any movement resets the stall clock.
  if (downloaded + uploaded != transfer->moved) {
    transfer->moved = downloaded + uploaded;
    transfer->last_move = now;
    return 0;
  }
  // Without stall_limit, a transfer is never ended here. The check runs only when the callback is
  // called. With a 2000 ms limit and a call each second after the last move, the call at 2 s
  // aborts.
  if (transfer->stall_limit && now - transfer->last_move >= *transfer->stall_limit) {
    transfer->stalled = true;
    return 1;  // ends the transfer with CURLE_ABORTED_BY_CALLBACK
  }
  return 0;
}

// The explicit length 3 keeps NUL in the set of refused characters; a plain C string literal would
// end before it.
bool has_line_break(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

// True for plain http to a loopback address, false for https.
support::Result<bool> is_plain_loopback(std::string_view url) {
  auto parts = url_parts(url);
  if (!parts) return parts.take_error();
  const std::string scheme = ascii_lower(parts->scheme);
  if (scheme == "https") return false;
  if (scheme == "http" && is_loopback_host(parts->host)) return true;
  if (scheme == "http") {
    return support::fail("Refusing plain http to {}: https is required except for a loopback address",
                         support::text::debug_quote(parts->host));
  }
  return support::fail("Unsupported URL scheme {}: https is required", support::text::debug_quote(parts->scheme));
}

}  // namespace

support::Status check_url(std::string_view url) {
  auto loopback = is_plain_loopback(url);
  if (!loopback) return loopback.take_error();
  return {};
}

Outcome post_json(const Request& request) {
  auto loopback = is_plain_loopback(request.url);
  if (!loopback) return Failure{false, loopback.error().message};
  // A header name must be non-empty and hold no colon, and neither the name nor the value may hold
  // CR, LF or NUL, since each could change the header lines sent. The message names only the
  // header, never its value.
  for (const Header& h : request.headers) {
    if (h.name.empty() || has_line_break(h.name) || has_line_break(h.value) ||
        h.name.find(':') != std::string::npos) {
      return Failure{false, fmt::format("Invalid header {}", support::text::debug_quote(h.name))};
    }
  }
  const support::Result<curl_library::Functions>& loaded = curl_library::functions();
  if (!loaded) return Failure{false, loaded.error().message};
  const curl_library::Functions& lib = *loaded;
  std::unique_ptr<CURL, decltype(lib.curl_easy_cleanup)> curl(lib.curl_easy_init(), lib.curl_easy_cleanup);
  if (!curl) return Failure{false, "Failed to create an HTTP client"};

  curl_slist* raw_headers = nullptr;
  const auto add_header = [&raw_headers, &lib](const std::string& line) {
    raw_headers = lib.curl_slist_append(raw_headers, line.c_str());
  };
  add_header("Content-Type: application/json");
  // Without this, bodies over 1 KiB wait for a "100 Continue" first.
  add_header("Expect:");
  for (const Header& h : request.headers) add_header(h.name + ": " + h.value);
  std::unique_ptr<curl_slist, decltype(lib.curl_slist_free_all)> headers(raw_headers, lib.curl_slist_free_all);

  std::array<char, CURL_ERROR_SIZE> error_buffer{};
  Transfer transfer;
  transfer.max_body_bytes = request.max_body_bytes;
  transfer.stall_limit = request.stall_limit;
  CURL* h = curl.get();
  lib.curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  lib.curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are not followed, so a 3xx arrives as a Response with that status.
  lib.curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  lib.curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  lib.curl_easy_setopt(h, CURLOPT_USERAGENT, "quillbarrow/" QB_VERSION);
  lib.curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  lib.curl_easy_setopt(h, CURLOPT_POST, 1L);
  // libcurl does not copy this body, so request.body must stay alive until perform returns. The
  // size is given explicitly so that NUL bytes in the body are sent too.
  lib.curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
  lib.curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  lib.curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect_body);
  // All three callbacks share `transfer`, which lives on this stack until perform returns.
  lib.curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  lib.curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, note_header);
  lib.curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  lib.curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, watch_progress);
  lib.curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  // Without this, libcurl never calls watch_progress, and stall_limit would have no effect.
  lib.curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  lib.curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer.data());
  if (*loopback) lib.curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  if (request.time_limit) lib.curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.time_limit->count()));
  if (request.connect_limit) {
    lib.curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_limit->count()));
  }
  if (request.time_limit || request.connect_limit) {
    // Otherwise a name lookup still running at the limit is waited for when
    // the handle is cleaned up, and a resolver that never answers holds the
    // caller for its own timeouts (seconds to minutes). The lookup thread is
    // left to end on its own instead.
    lib.curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
  }

  const CURLcode rc = lib.curl_easy_perform(h);
  long status = 0;
  // Read even after a failure; it stays 0 when no response status was received.
  lib.curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // A write error caused by the cap is still a Response, carrying the status received and the
  // start of the body. Any other write error falls through to Failure.
  if (rc == CURLE_WRITE_ERROR && transfer.truncated) return Response{status, std::move(transfer.body), true};
  if (rc != CURLE_OK) {
    // Checked first, because a stall would otherwise surface only as libcurl's generic abort code.
    // A stall counts as a time limit.
    if (transfer.stalled) return Failure{true, "no data moved within the time limit"};
    // libcurl's word for a single header line beyond its 100 KiB.
    if (rc == CURLE_OUT_OF_MEMORY && !transfer.headers_complete) {
      return Failure{false, "the response header is too large to read"};
    }
    const std::string detail = error_buffer[0] != '\0' ? std::string(error_buffer.data()) : lib.curl_easy_strerror(rc);
    // Only CURLE_OPERATION_TIMEDOUT sets timed_out, and it covers both time_limit and
    // connect_limit.
    return Failure{rc == CURLE_OPERATION_TIMEDOUT, detail};
  }
  return Response{status, std::move(transfer.body), false};
}

// Zero, the status left when no response arrived, also takes the default: "0 <unknown status
// code>".
std::string status_text(long status) {
  std::string_view reason;
  switch (status) {
    case 100: reason = "Continue"; break;
    case 101: reason = "Switching Protocols"; break;
    case 102: reason = "Processing"; break;
    case 200: reason = "OK"; break;
    case 201: reason = "Created"; break;
    case 202: reason = "Accepted"; break;
    case 203: reason = "Non-Authoritative Information"; break;
    case 204: reason = "No Content"; break;
    case 205: reason = "Reset Content"; break;
    case 206: reason = "Partial Content"; break;
    case 207: reason = "Multi-Status"; break;
    case 208: reason = "Already Reported"; break;
    case 226: reason = "IM Used"; break;
    case 300: reason = "Multiple Choices"; break;
    case 301: reason = "Moved Permanently"; break;
    case 302: reason = "Found"; break;
    case 303: reason = "See Other"; break;
    case 304: reason = "Not Modified"; break;
    case 305: reason = "Use Proxy"; break;
    case 307: reason = "Temporary Redirect"; break;
    case 308: reason = "Permanent Redirect"; break;
    case 400: reason = "Bad Request"; break;
    case 401: reason = "Unauthorized"; break;
    case 402: reason = "Payment Required"; break;
    case 403: reason = "Forbidden"; break;
    case 404: reason = "Not Found"; break;
    case 405: reason = "Method Not Allowed"; break;
    case 406: reason = "Not Acceptable"; break;
    case 407: reason = "Proxy Authentication Required"; break;
    case 408: reason = "Request Timeout"; break;
    case 409: reason = "Conflict"; break;
    case 410: reason = "Gone"; break;
    case 411: reason = "Length Required"; break;
    case 412: reason = "Precondition Failed"; break;
    case 413: reason = "Payload Too Large"; break;
    case 414: reason = "URI Too Long"; break;
    case 415: reason = "Unsupported Media Type"; break;
    case 416: reason = "Range Not Satisfiable"; break;
    case 417: reason = "Expectation Failed"; break;
    case 418: reason = "I'm a teapot"; break;
    case 421: reason = "Misdirected Request"; break;
    case 422: reason = "Unprocessable Entity"; break;
    case 423: reason = "Locked"; break;
    case 424: reason = "Failed Dependency"; break;
    case 426: reason = "Upgrade Required"; break;
    case 428: reason = "Precondition Required"; break;
    case 429: reason = "Too Many Requests"; break;
    case 431: reason = "Request Header Fields Too Large"; break;
    case 451: reason = "Unavailable For Legal Reasons"; break;
    case 500: reason = "Internal Server Error"; break;
    case 501: reason = "Not Implemented"; break;
    case 502: reason = "Bad Gateway"; break;
    case 503: reason = "Service Unavailable"; break;
    case 504: reason = "Gateway Timeout"; break;
    case 505: reason = "HTTP Version Not Supported"; break;
    case 506: reason = "Variant Also Negotiates"; break;
    case 507: reason = "Insufficient Storage"; break;
    case 508: reason = "Loop Detected"; break;
    case 510: reason = "Not Extended"; break;
    case 511: reason = "Network Authentication Required"; break;
    default: reason = "<unknown status code>"; break;
  }
  return fmt::format("{} {}", status, reason);
}

}  // namespace quillbarrow::cli::http
