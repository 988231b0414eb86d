/*
 * Builds changed copies of violation locations and renders locations and violations as text, a
 * violation being its two location texts joined by an arrow.
 */
#include "core/validation/violation.h"

namespace quillbarrow::core::validation::violation {

// Copies the whole location so the receiver stays unchanged, which lets calls chain, e.g.
// loc.with_package("a").with_item("f").
ViolationLocation ViolationLocation::with_package(std::string value) const {
  ViolationLocation out = *this;
  out.package = std::move(value);
  return out;
}

ViolationLocation ViolationLocation::with_module(std::string value) const {
  ViolationLocation out = *this;
  out.module = std::move(value);
  return out;
}

ViolationLocation ViolationLocation::with_file(std::string value) const {
  ViolationLocation out = *this;
  out.file_path = std::move(value);
  return out;
}

ViolationLocation ViolationLocation::with_item(std::string value) const {
  ViolationLocation out = *this;
  out.item = std::move(value);
  return out;
}

std::string display(const ViolationLocation& location) {
  // Any of package, module or item selects the symbolic form and hides file and line; a missing
  // package still leaves the separator, so a module "m" alone prints "::m".
  if (location.package || location.module || location.item) {
    std::string out;
    if (location.package) out += *location.package;
    if (location.module) {
      out += "::";
      out += *location.module;
    }
    if (location.item) {
      out += "::";
      out += *location.item;
    }
    return out;
  }
  // A line without a file path falls through to "<unknown>".
  if (location.file_path) {
    if (location.line) return fmt::format("{}:{}", *location.file_path, *location.line);
    return *location.file_path;
  }
  return "<unknown>";
}

std::string display(const RuleViolation& violation) {
  return fmt::format("Disallowed dependency: {} -> {}", display(violation.from),
                     display(violation.to));
}

}  // namespace quillbarrow::core::validation::violation
