#pragma once
// The one error of the analysis library. It carries the lower layer's text
// and says which kind of failure it was, so the command line can pick the
// exit code; the display text is all a user ever sees of it.
//
//   AnalysisResult<ScanContext> context = scan::load_and_scan(root, {}, {});
//   if (!context) return context.error().display();  // "Failed to scan workspace: …"

#include <cstdint>
#include <string>
#include <utility>

#include "support/result.h"

namespace quillbarrow::analysis {

namespace error {

class AnalysisError {
 public:
  enum class Kind : std::uint8_t {
    ConfigLoad,       // the configuration file exists but cannot be read or parsed
    Scan,             // the scanner factory failed
    InvalidEndpoint,  // an endpoint of a preflight query names nothing usable
  };

  static AnalysisError config_load(std::string message) { return {Kind::ConfigLoad, std::move(message)}; }
  static AnalysisError scan(std::string message) { return {Kind::Scan, std::move(message)}; }
  static AnalysisError invalid_endpoint(std::string message) {
    return {Kind::InvalidEndpoint, std::move(message)};
  }

  Kind kind() const { return kind_; }
  // The lower error's text, without the prefix of the kind.
  const std::string& message() const { return message_; }
  // "Failed to load configuration: {}", "Failed to scan workspace: {}", or the
  // message alone for an invalid endpoint.
  std::string display() const;

  friend bool operator==(const AnalysisError&, const AnalysisError&) = default;

 private:
  AnalysisError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind_;
  std::string message_;
};

}  // namespace error

using error::AnalysisError;

// A report or the AnalysisError that stopped it.
template <typename T>
using AnalysisResult = support::Result<T, AnalysisError>;

}  // namespace quillbarrow::analysis
