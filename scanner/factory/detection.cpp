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

bool present(const fs::path& path) { return support::fs::exists(path); }

template <std::size_t N>
bool any_present(const fs::path& directory, const std::array<std::string_view, N>& names) {
  return std::any_of(names.begin(), names.end(),
                     [&](std::string_view name) { return present(directory / name); });
}

// The entries of a directory, or the file-system error of listing it or of
// reading one of its entries.
support::Result<std::vector<fs::path>> list_entries(const fs::path& directory) {
  std::error_code error;
  fs::directory_iterator it(directory, error);
  std::vector<fs::path> entries;
  for (; !error && it != fs::directory_iterator(); it.increment(error)) entries.push_back(it->path());
  if (error) return support::Error{support::fs::error_message(error)};
  return entries;
}

// The entries of a directory; an unreadable directory or entry ends the
// listing silently, as most probes want.
std::vector<fs::path> readable_entries(const fs::path& directory) {
  std::error_code error;
  fs::directory_iterator it(directory, error);
  std::vector<fs::path> entries;
  for (; !error && it != fs::directory_iterator(); it.increment(error)) entries.push_back(it->path());
  return entries;
}

bool has_extension(const fs::path& entry, std::string_view wanted) {
  const std::optional<std::string_view> extension = support::paths::extension(entry.native());
  return extension && *extension == wanted;
}

bool any_child_directory(const fs::path& directory, auto&& predicate) {
  for (const fs::path& entry : readable_entries(directory)) {
    if (support::fs::is_directory(entry) && predicate(entry)) return true;
  }
  return false;
}

constexpr std::array<std::string_view, 6> kJvmMarkers = {"settings.gradle.kts", "settings.gradle", "build.gradle.kts",
                                                         "build.gradle",        "gradlew",         "pom.xml"};

support::Result<bool> has_jvm_indicators(const fs::path& directory, std::string_view source_directory) {
  if (!any_present(directory, kJvmMarkers)) return false;
  if (present(directory / source_directory)) return true;
  auto entries = list_entries(directory);
  if (!entries) return entries.take_error();
  for (const fs::path& entry : *entries) {
    if (support::fs::is_directory(entry) && present(entry / source_directory)) return true;
  }
  return false;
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

support::Result<bool> probe(const fs::path& directory, Language language) {
  switch (language) {
    case Language::Rust:
      return any_present(directory, std::array<std::string_view, 2>{"Cargo.toml", "Cargo.lock"});
    case Language::JavaScript:
      return any_present(directory, std::array<std::string_view, 4>{"package.json", "yarn.lock", "package-lock.json",
                                                                   "pnpm-lock.yaml"});
    case Language::Php:
      return any_present(directory, std::array<std::string_view, 2>{"composer.json", "composer.lock"});
    case Language::Python: return ScannerFactory::has_python_indicators(directory);
    case Language::Kotlin: return ScannerFactory::has_kotlin_indicators(directory);
    case Language::Java: return ScannerFactory::has_java_indicators(directory);
    case Language::Go: return ScannerFactory::has_go_indicators(directory);
    case Language::CSharp: return ScannerFactory::has_csharp_indicators(directory);
    case Language::Dart: return ScannerFactory::has_dart_indicators(directory);
  }
  return false;
}

}  // namespace

std::vector<fs::path> sorted_subdirectories(const fs::path& directory) {
  std::vector<fs::path> directories;
  auto entries = list_directory(directory);
  if (!entries) return directories;
  for (support::WalkEntry& entry : *entries) {
    if (entry.is_directory()) directories.push_back(std::move(entry.path));
  }
  return directories;
}

support::Result<bool> ScannerFactory::has_python_indicators(const fs::path& directory) {
  if (any_present(directory, std::array<std::string_view, 5>{"pyproject.toml", "setup.py", "setup.cfg",
                                                            "requirements.txt", "Pipfile"})) {
    return true;
  }
  return any_child_directory(directory, [](const fs::path& child) { return present(child / "__init__.py"); });
}

support::Result<bool> ScannerFactory::has_kotlin_indicators(const fs::path& directory) {
  return has_jvm_indicators(directory, "src/main/kotlin");
}

support::Result<bool> ScannerFactory::has_java_indicators(const fs::path& directory) {
  return has_jvm_indicators(directory, "src/main/java");
}

support::Result<bool> ScannerFactory::has_go_indicators(const fs::path& directory) {
  if (present(directory / "go.mod") || present(directory / "go.work")) return true;
  return any_child_directory(directory, [](const fs::path& child) { return present(child / "go.mod"); });
}

support::Result<bool> ScannerFactory::has_csharp_indicators(const fs::path& directory) {
  const std::vector<fs::path> entries = readable_entries(directory);
  for (std::string_view extension : {"sln", "slnx", "csproj"}) {
    if (std::any_of(entries.begin(), entries.end(),
                    [&](const fs::path& entry) { return has_extension(entry, extension); })) {
      return true;
    }
  }
  return any_child_directory(directory, [](const fs::path& child) {
    const std::vector<fs::path> inner = readable_entries(child);
    return std::any_of(inner.begin(), inner.end(), [](const fs::path& entry) { return has_extension(entry, "csproj"); });
  });
}

support::Result<bool> ScannerFactory::has_dart_indicators(const fs::path& directory) {
  if (present(directory / "pubspec.yaml")) return true;
  return any_child_directory(directory, [](const fs::path& child) {
    if (present(child / "pubspec.yaml")) return true;
    return any_child_directory(child, [](const fs::path& grandchild) { return present(grandchild / "pubspec.yaml"); });
  });
}

support::Result<std::vector<Language>> ScannerFactory::detect_root_languages(const fs::path& directory) {
  support::log::debug("Detecting languages in workspace: {}", support::paths::to_text(directory));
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

support::Status ScannerFactory::detect_nested_languages(const fs::path& directory, const fs::path& root,
                                                        std::vector<Language>& languages) {
  NestedWalk walk(directory, root);
  while (auto next = walk.next()) {
    if (contract::should_exclude_path(*next, root)) continue;
    auto found = detect_root_languages(*next);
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

support::Result<std::vector<Language>> ScannerFactory::detect_available_languages(const fs::path& root) {
  auto languages = detect_root_languages(root);
  if (!languages) return languages;
  if (support::Status nested = detect_nested_languages(root, root, *languages); !nested) return nested.take_error();
  if (languages->empty()) {
    support::log::debug("No supported languages detected");
  } else {
    support::log::info("Detected languages: {}", core::debug_list(*languages));
  }
  return languages;
}

}  // namespace quillbarrow::scanner::factory
