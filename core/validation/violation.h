#pragma once
// A dependency that no allow-rule permits, and where each of its ends lies.
// Their display texts double as identities when two validation results are
// compared, so they are fixed byte for byte.

#include <fmt/core.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/workspace.h"

namespace quillbarrow::core::validation::violation {

struct ViolationLocation {
  std::optional<std::string> package;
  std::optional<std::string> module;  // path inside the package, "::"-joined
  std::optional<std::string> file_path;
  std::optional<std::uint64_t> line;
  std::optional<std::string> item;

  // Each returns a copy with that one field replaced.
  [[nodiscard]] ViolationLocation with_package(std::string value) const;
  [[nodiscard]] ViolationLocation with_module(std::string value) const;
  [[nodiscard]] ViolationLocation with_file(std::string value) const;
  [[nodiscard]] ViolationLocation with_item(std::string value) const;

  friend bool operator==(const ViolationLocation&, const ViolationLocation&) = default;
};

struct RuleViolation {
  ViolationLocation from;  // the importing side
  ViolationLocation to;    // the imported side
  std::optional<SourceLocation> location;

  friend bool operator==(const RuleViolation&, const RuleViolation&) = default;
};

// Invariant: violations.size() == dependencies_checked - dependencies_allowed.
struct ValidationResult {
  std::vector<RuleViolation> violations;
  std::uint64_t dependencies_checked = 0;
  std::uint64_t dependencies_allowed = 0;

  friend bool operator==(const ValidationResult&, const ValidationResult&) = default;
};

// "pkg::module::item" from whichever of the three are set (an empty module
// still contributes its "::"), else "file:line", else "<unknown>".
std::string display(const ViolationLocation& location);
// "Disallowed dependency: {from} -> {to}"
std::string display(const RuleViolation& violation);

}  // namespace quillbarrow::core::validation::violation

template <>
struct fmt::formatter<quillbarrow::core::validation::violation::ViolationLocation>
    : fmt::formatter<std::string_view> {
  template <typename Context>
  auto format(const quillbarrow::core::validation::violation::ViolationLocation& location,
              Context& ctx) const {
    const std::string text = quillbarrow::core::validation::violation::display(location);
    return fmt::format_to(ctx.out(), "{}", text);
  }
};

template <>
struct fmt::formatter<quillbarrow::core::validation::violation::RuleViolation>
    : fmt::formatter<std::string_view> {
  template <typename Context>
  auto format(const quillbarrow::core::validation::violation::RuleViolation& violation,
              Context& ctx) const {
    const std::string text = quillbarrow::core::validation::violation::display(violation);
    return fmt::format_to(ctx.out(), "{}", text);
  }
};
