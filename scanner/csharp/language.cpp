#include "scanner/csharp/language.h"

#include <algorithm>
#include <string_view>

#include "scanner/csharp/csharp_scanner.h"

namespace quillbarrow::scanner::csharp {

namespace {

bool any_with_extension(const support::DirectoryListing& listing, std::string_view extension) {
  return std::any_of(listing->entries.begin(), listing->entries.end(),
                     [&](const support::ListedEntry& entry) { return has_extension(entry, extension); });
}

// Solutions and projects are named by their extension, not by a fixed file
// name: a solution or project in the directory, or a project in a child
// directory. Every entry counts, file or directory.
support::Result<bool> has_solution_or_project(const ProbedDirectory& directory) {
  const support::DirectoryListing listing = directory.listing();
  for (std::string_view extension : {"sln", "slnx", "csproj"}) {
    if (any_with_extension(listing, extension)) return true;
  }
  return any_child_directory(directory, listing, [](const ProbedDirectory& child) {
    return any_with_extension(child.listing(), "csproj");
  });
}

}  // namespace

const LanguageRecord& language_record() {
  static const CSharpScanner scanner;
  static const LanguageRecord record{
      .language = core::Language::CSharp,
      .detected = "C# language detected",
      .probe = &has_solution_or_project,
      .one_workspace_below = true,
      .grammars = {syntax::Grammar::CSharp},
      .scanner = &scanner,
  };
  return record;
}

}  // namespace quillbarrow::scanner::csharp
