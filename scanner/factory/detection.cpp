// Language detection: which of the nine languages a workspace holds, from the
// manifests and marker files at its root and in the directories below it.
// Only listings and file status are read; no file is opened.

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <set>
#include <string_view>
#include <utility>

#include "scanner/factory/nested_walk.h"
#include "scanner/factory/scanner_factory.h"
#include "scanner/helpers.h"
#include "support/fs.h"
#include "support/log.h"
#include "support/paths.h"

namespace quillbarrow::scanner::factory {

namespace fs = std::filesystem;
using core::Language;

namespace {

// A directory the probes look at: its path, and the walk's listing of it
// when the walk entered it (then no probe below it asks the disk what that
// listing answers).
struct Probed {
  const support::TreeListing& tree;
  fs::path path;
  const support::ListedDirectory* walked;

  Probed(const support::TreeListing& tree, fs::path path, const support::ListedDirectory* walked)
      : tree(tree), path(std::move(path)), walked(walked) {}
  Probed(const support::TreeListing& tree, const fs::path& path) : Probed(tree, path, tree.find(path)) {}

  // Whether `relative` ("name" or "a/b/c") exists below the directory.
  bool holds(std::string_view relative) const {
    if (walked != nullptr) {
      const support::Lookup known = walked->lookup(relative);
      if (known.kind == support::Lookup::Kind::Absent) return false;
      if (known.kind == support::Lookup::Kind::Found) return known.entry->type.has_value();
    }
    return support::fs::exists(path / relative);
  }
  support::DirectoryListing listing() const {
    return walked != nullptr ? support::DirectoryListing(walked) : support::DirectoryListing(support::read_directory(path));
  }
  Probed child(const support::ListedEntry& entry) const { return Probed(tree, path / entry.name, entry.directory()); }
};

template <std::size_t N>
bool holds_any(const Probed& directory, const std::array<std::string_view, N>& names) {
  return std::any_of(names.begin(), names.end(), [&](std::string_view name) { return directory.holds(name); });
}

bool has_extension(const support::ListedEntry& entry, std::string_view wanted) {
  const std::optional<std::string_view> extension = support::paths::extension(entry.name);
  return extension && *extension == wanted;
}

// Whether a child directory (links followed) of a listing satisfies
// `predicate`; an unreadable directory or entry counts as none, as most
// probes want.
bool any_child_directory(const Probed& directory, const support::DirectoryListing& listing, auto&& predicate) {
  return std::any_of(listing->entries.begin(), listing->entries.end(), [&](const support::ListedEntry& entry) {
    return entry.is_directory() && predicate(directory.child(entry));
  });
}

bool any_child_directory(const Probed& directory, auto&& predicate) {
  return any_child_directory(directory, directory.listing(), predicate);
}

constexpr std::array<std::string_view, 6> kJvmMarkers = {"settings.gradle.kts", "settings.gradle", "build.gradle.kts",
                                                         "build.gradle",        "gradlew",         "pom.xml"};

support::Result<bool> has_jvm_indicators(const Probed& directory, std::string_view source_directory) {
  if (!holds_any(directory, kJvmMarkers)) return false;
  if (directory.holds(source_directory)) return true;
  const support::DirectoryListing listing = directory.listing();
  if (listing->error != 0) return support::Error{support::fs::error_message(listing->error)};
  return any_child_directory(directory, listing,
                             [&](const Probed& child) { return child.holds(source_directory); });
}

support::Result<bool> has_python_indicators(const Probed& directory) {
  if (holds_any(directory, std::array<std::string_view, 5>{"pyproject.toml", "setup.py", "setup.cfg",
                                                          "requirements.txt", "Pipfile"})) {
    return true;
  }
  return any_child_directory(directory, [](const Probed& child) { return child.holds("__init__.py"); });
}

support::Result<bool> has_go_indicators(const Probed& directory) {
  if (directory.holds("go.mod") || directory.holds("go.work")) return true;
  return any_child_directory(directory, [](const Probed& child) { return child.holds("go.mod"); });
}

support::Result<bool> has_csharp_indicators(const Probed& directory) {
  const support::DirectoryListing listing = directory.listing();
  for (std::string_view extension : {"sln", "slnx", "csproj"}) {
    if (std::any_of(listing->entries.begin(), listing->entries.end(),
                    [&](const support::ListedEntry& entry) { return has_extension(entry, extension); })) {
      return true;
    }
  }
  return any_child_directory(directory, listing, [](const Probed& child) {
    const support::DirectoryListing inner = child.listing();
    return std::any_of(inner->entries.begin(), inner->entries.end(),
                       [](const support::ListedEntry& entry) { return has_extension(entry, "csproj"); });
  });
}

support::Result<bool> has_dart_indicators(const Probed& directory) {
  if (directory.holds("pubspec.yaml")) return true;
  return any_child_directory(directory, [](const Probed& child) {
    if (child.holds("pubspec.yaml")) return true;
    return any_child_directory(child, [](const Probed& grandchild) { return grandchild.holds("pubspec.yaml"); });
  });
}

std::string_view detected_line(Language language) {
  switch (language) {
    case Language::Rust: return "Rust language detected";
    case Language::JavaScript: return "JavaScript/TypeScript language detected";
    case Language::Php: return "PHP language detected";
    case Language::Python: return "Python language detected";
    case Language::Kotlin: return "Kotlin language detected";
    case Language::Java: return "Java language detected";
    case Language::Go: return "Go language detected";
    case Language::CSharp: return "C# language detected";
    case Language::Dart: return "Dart language detected";
  }
  return "";
}

support::Result<bool> probe(const Probed& directory, Language language) {
  switch (language) {
    case Language::Rust: return holds_any(directory, std::array<std::string_view, 2>{"Cargo.toml", "Cargo.lock"});
    case Language::JavaScript:
      return holds_any(directory, std::array<std::string_view, 4>{"package.json", "yarn.lock", "package-lock.json",
                                                                 "pnpm-lock.yaml"});
    case Language::Php: return holds_any(directory, std::array<std::string_view, 2>{"composer.json", "composer.lock"});
    case Language::Python: return has_python_indicators(directory);
    case Language::Kotlin: return has_jvm_indicators(directory, "src/main/kotlin");
    case Language::Java: return has_jvm_indicators(directory, "src/main/java");
    case Language::Go: return has_go_indicators(directory);
    case Language::CSharp: return has_csharp_indicators(directory);
    case Language::Dart: return has_dart_indicators(directory);
  }
  return false;
}

support::Result<std::vector<Language>> root_languages(const Probed& directory) {
  support::log::debug("Detecting languages in workspace: {}", support::paths::to_text(directory.path));
  std::vector<Language> found;
  for (Language language : core::kAllLanguages) {
    support::Result<bool> holds = probe(directory, language);
    if (!holds) return ScannerFactoryError::io_error(holds.take_error()).to_error();
    if (*holds) {
      support::log::debug("{}", detected_line(language));
      found.push_back(language);
    }
  }
  return found;
}

}  // namespace

std::vector<fs::path> sorted_subdirectories(const fs::path& directory, const support::TreeListing& listing) {
  std::vector<fs::path> directories;
  auto entries = list_directory(listing, directory);
  if (!entries) return directories;
  for (support::WalkEntry& entry : *entries) {
    if (entry.is_directory()) directories.push_back(std::move(entry.path));
  }
  return directories;
}

support::Result<bool> ScannerFactory::has_python_indicators(const fs::path& directory,
                                                            const support::TreeListing& listing) {
  return factory::has_python_indicators(Probed(listing, directory));
}

support::Result<bool> ScannerFactory::has_kotlin_indicators(const fs::path& directory,
                                                            const support::TreeListing& listing) {
  return has_jvm_indicators(Probed(listing, directory), "src/main/kotlin");
}

support::Result<bool> ScannerFactory::has_java_indicators(const fs::path& directory,
                                                          const support::TreeListing& listing) {
  return has_jvm_indicators(Probed(listing, directory), "src/main/java");
}

support::Result<bool> ScannerFactory::has_go_indicators(const fs::path& directory, const support::TreeListing& listing) {
  return factory::has_go_indicators(Probed(listing, directory));
}

support::Result<bool> ScannerFactory::has_csharp_indicators(const fs::path& directory,
                                                            const support::TreeListing& listing) {
  return factory::has_csharp_indicators(Probed(listing, directory));
}

support::Result<bool> ScannerFactory::has_dart_indicators(const fs::path& directory,
                                                          const support::TreeListing& listing) {
  return factory::has_dart_indicators(Probed(listing, directory));
}

support::Result<std::vector<Language>> ScannerFactory::detect_root_languages(const fs::path& directory,
                                                                             const support::TreeListing& listing) {
  return root_languages(Probed(listing, directory));
}

support::Status ScannerFactory::detect_nested_languages(const fs::path& directory, const fs::path& root,
                                                        std::vector<Language>& languages,
                                                        const support::TreeListing& listing) {
  NestedWalk walk(directory, root, listing);
  while (auto next = walk.next()) {
    if (contract::should_exclude_path(next->path, root)) continue;
    auto found = root_languages(Probed(listing, next->path, next->walked));
    if (!found) return found.take_error();
    if (found->empty()) {
      walk.descend(*next);
      continue;
    }
    for (Language language : *found) {
      if (std::find(languages.begin(), languages.end(), language) == languages.end()) languages.push_back(language);
    }
  }
  return {};
}

support::Result<std::vector<Language>> ScannerFactory::detect_available_languages(const fs::path& root,
                                                                                  const support::TreeListing& listing) {
  auto languages = detect_root_languages(root, listing);
  if (!languages) return languages;
  if (support::Status nested = detect_nested_languages(root, root, *languages, listing); !nested) {
    return nested.take_error();
  }
  if (languages->empty()) {
    support::log::debug("No supported languages detected");
  } else {
    support::log::info("Detected languages: {}", core::debug_list(*languages));
  }
  return languages;
}

}  // namespace quillbarrow::scanner::factory
