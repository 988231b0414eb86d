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
#include <variant>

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
class [[nodiscard]] AnalysisResult {
 public:
  AnalysisResult(const T& value) : state_(std::in_place_index<0>, value) {}
  AnalysisResult(T&& value) : state_(std::in_place_index<0>, std::move(value)) {}
  AnalysisResult(AnalysisError error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const AnalysisError& error() const { return std::get<1>(state_); }
  AnalysisError&& take_error() { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, AnalysisError> state_;
};

}  // namespace quillbarrow::analysis
