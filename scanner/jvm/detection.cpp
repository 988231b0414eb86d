#include "scanner/jvm/detection.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "scanner/contract.h"
#include "scanner/jvm/build.h"
#include "support/fs.h"
#include "support/text.h"

namespace quillbarrow::scanner::jvm {
namespace {

bool entered(const support::ListedEntry& entry) {
  return entry.is_directory() && !(entry.name.starts_with('.')) &&
         !(support::text::is_valid_utf8(entry.name) && contract::should_exclude_directory(entry.name));
}

// Whether a file with `extension` lies anywhere below `directory`.
bool holds_file_with(const ProbedDirectory& directory, std::string_view extension) {
  // Each directory on the stack keeps its listing alive for its children.
  struct Level {
    ProbedDirectory directory;
    support::DirectoryListing listing;
  };
  std::vector<std::unique_ptr<Level>> stack;
  stack.push_back(std::make_unique<Level>(Level{directory, directory.listing()}));
  std::vector<std::unique_ptr<Level>> done;  // their children refer to them
  while (!stack.empty()) {
    std::unique_ptr<Level> level = std::move(stack.back());
    stack.pop_back();
    for (const support::ListedEntry& entry : level->listing->entries) {
      if (!entry.is_directory()) {
        if (has_extension(entry, extension)) return true;
        continue;
      }
      if (entry.name.starts_with('.')) continue;
      const ProbedDirectory child = level->directory.child(entry);
      stack.push_back(std::make_unique<Level>(Level{child, child.listing()}));
    }
    done.push_back(std::move(level));
  }
  return false;
}

// Whether a module directory up to kModuleSearchDepth below a settings
// script's directory has a source set (src/{set}/java or src/{set}/kotlin)
// holding a file with `extension`: the projects of one settings script
// may lie anywhere below it, and Kotlin is often kept in src/main/java.
bool build_has_sources(const ProbedDirectory& root, std::string_view extension) {
  struct Level {
    ProbedDirectory directory;
    support::DirectoryListing listing;
    std::size_t depth;
  };
  std::vector<std::unique_ptr<Level>> stack;
  stack.push_back(std::make_unique<Level>(Level{root, root.listing(), 0}));
  std::vector<std::unique_ptr<Level>> done;
  while (!stack.empty()) {
    std::unique_ptr<Level> level = std::move(stack.back());
    stack.pop_back();
    for (const support::ListedEntry& entry : level->listing->entries) {
      if (!entered(entry)) continue;
      const ProbedDirectory child = level->directory.child(entry);
      if (entry.name == "src") {
        const support::DirectoryListing sets = child.listing();
        for (const support::ListedEntry& set : sets->entries) {
          if (!set.is_directory()) continue;
          const ProbedDirectory set_directory = child.child(set);
          const support::DirectoryListing languages = set_directory.listing();
          for (const support::ListedEntry& language : languages->entries) {
            if (!language.is_directory() || (language.name != "java" && language.name != "kotlin")) continue;
            if (holds_file_with(set_directory.child(language), extension)) return true;
          }
        }
        continue;
      }
      if (level->depth + 1 < kModuleSearchDepth) {
        stack.push_back(std::make_unique<Level>(Level{child, child.listing(), level->depth + 1}));
      }
    }
    done.push_back(std::move(level));
  }
  return false;
}

// Whether `relative` ("src/main/java") lies below `directory` and holds a
// file with `extension`.
bool holds_sources(const ProbedDirectory& directory, std::string_view relative, std::string_view extension) {
  // Each step refers to the one before and to an entry of its listing.
  std::vector<std::unique_ptr<ProbedDirectory>> steps;
  std::vector<std::unique_ptr<support::DirectoryListing>> listings;
  const ProbedDirectory* at = &directory;
  while (!relative.empty()) {
    const std::size_t slash = relative.find('/');
    const std::string_view name = relative.substr(0, slash);
    relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
    listings.push_back(std::make_unique<support::DirectoryListing>(at->listing()));
    const auto& entries = (*listings.back())->entries;
    const auto entry = std::find_if(entries.begin(), entries.end(),
                                    [&](const support::ListedEntry& one) { return one.name == name; });
    if (entry == entries.end() || !entry->is_directory()) return false;
    steps.push_back(std::make_unique<ProbedDirectory>(at->child(*entry)));
    at = steps.back().get();
  }
  return holds_file_with(*at, extension);
}

}  // namespace

support::Result<bool> has_build_with_sources(const ProbedDirectory& directory, std::string_view source_directory,
                                             std::string_view extension) {
  static const std::vector<std::string_view> build_files = {"settings.gradle.kts", "settings.gradle", "build.gradle.kts",
                                                            "build.gradle",        "gradlew",         "pom.xml"};
  if (!directory.holds_any(build_files)) return false;
  // Java is told by its files: Kotlin is often kept in src/main/java.
  const auto has_sources = [&](const ProbedDirectory& module) {
    if (!module.holds(source_directory)) return false;
    return extension != "java" || holds_sources(module, source_directory, extension);
  };
  if (has_sources(directory)) return true;
  const support::DirectoryListing listing = directory.listing();
  if (listing->error != 0) return support::Error{support::fs::error_message(listing->error)};
  if (any_child_directory(directory, listing, has_sources)) return true;
  static const std::vector<std::string_view> settings = {"settings.gradle.kts", "settings.gradle"};
  return directory.holds_any(settings) && build_has_sources(directory, extension);
}

}  // namespace quillbarrow::scanner::jvm
