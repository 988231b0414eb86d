#pragma once
// The usage event: one POST per run telling the analytics service which
// command ran, on which version and system. It never fails and never changes
// what the command prints or returns; every outcome is a DEBUG line only.

#include <map>
#include <string>
#include <string_view>

namespace quillbarrow::cli::analytics {

// Where and how to send. An empty endpoint sends nothing. The secret is a
// credential: it only ever goes into the request header.
struct Settings {
  std::string endpoint;
  std::string client_id;
  std::string client_secret;
};

// The settings fixed at build time (the QB_ANALYTICS_* CMake cache
// variables; empty unless the build sets them).
Settings built_in_settings();

enum class Outcome { Disabled, Accepted, Rejected, Failed, TimedOut };

struct TrackResult {
  Outcome outcome;
  // The DEBUG line logged for it.
  std::string detail;
};

// The compact JSON document sent: keys of every object in byte order.
std::string event_document(std::string_view event_name, const std::map<std::string, std::string>& properties);

// Sends the event from a worker thread and waits for it, at most 2 seconds
// for the whole exchange, name lookup included.
TrackResult track(const Settings& settings, std::string_view event_name,
                  const std::map<std::string, std::string>& properties);

// The lower-case name of the system the program was built for ("linux").
std::string_view os_name();

}  // namespace quillbarrow::cli::analytics
