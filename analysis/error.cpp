/*
 * Builds the text a user sees for an AnalysisError: the kind's prefix before the message, or the
 * message alone for an invalid endpoint.
 */
#include "analysis/error.h"

namespace quillbarrow::analysis::error {

std::string AnalysisError::display() const {
  switch (kind_) {
    case Kind::ConfigLoad:
      return "Failed to load configuration: " + message_;
    case Kind::Scan:
      return "Failed to scan workspace: " + message_;
    case Kind::InvalidEndpoint:
      break;
  }
  return message_;
}

}  // namespace quillbarrow::analysis::error
