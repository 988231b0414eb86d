/*
 * Sends one usage event as a JSON POST and turns whatever happens into an Outcome with a readable
 * detail. track checks the endpoint first, so an empty one means Disabled and nothing is built or
 * sent. Otherwise event_document builds the body, and send posts it with the client id and secret
 * headers, waiting on a worker thread for http::post_json. A transport failure, a timeout or a
 * non-2xx status becomes Failed, TimedOut or Rejected. Every non-empty detail is logged at debug
 * level only, so callers never see an error.
 */
#include "cli/analytics.h"

#include <chrono>
#include <exception>
#include <future>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "build_settings.h"
#include "cli/http_client.h"
#include "support/log.h"

namespace quillbarrow::cli::analytics {
namespace {

// Handed to every request as its limit; the header promises this bounds the whole exchange.
constexpr std::chrono::milliseconds kTimeLimit{2000};

TrackResult send(const Settings& settings, std::string body) {
  http::Request request{settings.endpoint,
                        {{"openpanel-client-id", settings.client_id},
                         {"openpanel-client-secret", settings.client_secret}},
                        std::move(body),
                        kTimeLimit};
  // The exchange runs on a worker thread; the time limit bounds the wait.
  http::Outcome outcome;
  try {
    // get() blocks until the worker returns, so `request`, captured by reference, outlives every
    // use on the other thread.
    outcome = std::async(std::launch::async, [&request] { return http::post_json(request); }).get();
  } catch (const std::exception& e) {
    // No thread could be started: the event is lost like any failed request,
    // and the command still runs.
    outcome = http::Failure{false, e.what()};
  }
  // A Failure is checked before the variant is read as a Response; its timed_out flag alone
  // separates TimedOut from Failed.
  if (const auto* failure = std::get_if<http::Failure>(&outcome)) {
    if (failure->timed_out) return {Outcome::TimedOut, "analytics timed out"};
    return {Outcome::Failed, fmt::format("analytics failed: {}", failure->message)};
  }
  const auto& response = std::get<http::Response>(outcome);
  // Only 200 to 299 count as accepted; e.g. status 500 with body "boom" gives "analytics rejected:
  // 500 Internal Server Error boom".
  if (response.status >= 200 && response.status <= 299) return {Outcome::Accepted, {}};
  return {Outcome::Rejected,
          fmt::format("analytics rejected: {} {}", http::status_text(response.status), response.body)};
}

}  // namespace

Settings built_in_settings() { return {QB_ANALYTICS_ENDPOINT, QB_ANALYTICS_CLIENT_ID, QB_ANALYTICS_CLIENT_SECRET}; }

std::string event_document(std::string_view event_name, const std::map<std::string, std::string>& properties) {
  // nlohmann's default object is a std::map: keys come out in byte order.
  nlohmann::json props = nlohmann::json::object();
  for (const auto& [key, value] : properties) props[key] = value;
  const nlohmann::json document = {{"type", "track"},
                                   {"payload", {{"name", std::string(event_name)}, {"properties", props}}}};
  // -1 gives compact output with no whitespace, ensure_ascii false keeps UTF-8 bytes as they are,
  // and `replace` puts U+FFFD in place of invalid UTF-8 instead of throwing.
  return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

TrackResult track(const Settings& settings, std::string_view event_name,
                  const std::map<std::string, std::string>& properties) {
  // The empty-endpoint check comes first, so a disabled build neither serialises nor starts a
  // thread.
  TrackResult result = settings.endpoint.empty()
                           ? TrackResult{Outcome::Disabled, "analytics disabled"}
                           : send(settings, event_document(event_name, properties));
  // Accepted carries an empty detail, so a successful send logs nothing.
  if (!result.detail.empty()) support::log::debug("{}", result.detail);
  return result;
}

std::string_view os_name() {
#if defined(__APPLE__)
  return "macos";
#elif defined(__linux__)
  return "linux";
#elif defined(_WIN32)
  return "windows";
#elif defined(__FreeBSD__)
  return "freebsd";
#else
  return "unknown";
#endif
}

}  // namespace quillbarrow::cli::analytics
