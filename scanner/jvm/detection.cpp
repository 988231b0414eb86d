#include "scanner/jvm/detection.h"

#include <vector>

#include "support/fs.h"

namespace quillbarrow::scanner::jvm {

support::Result<bool> has_build_with_sources(const ProbedDirectory& directory, std::string_view source_directory) {
  static const std::vector<std::string_view> build_files = {"settings.gradle.kts", "settings.gradle", "build.gradle.kts",
                                                            "build.gradle",        "gradlew",         "pom.xml"};
  if (!directory.holds_any(build_files)) return false;
  if (directory.holds(source_directory)) return true;
  const support::DirectoryListing listing = directory.listing();
  if (listing->error != 0) return support::Error{support::fs::error_message(listing->error)};
  return any_child_directory(directory, listing,
                             [&](const ProbedDirectory& child) { return child.holds(source_directory); });
}

}  // namespace quillbarrow::scanner::jvm
