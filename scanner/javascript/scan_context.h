#pragma once
// What every import extraction and resolution call of one source file is told.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "scanner/helpers.h"
#include "scanner/syntax.h"
#include "support/text.h"

namespace quillbarrow::scanner::javascript {

class IndexProbes;

struct ScanContext {
  // Package name and the file's module text joined by "::" (web::src::routes::page).
  std::string current_module;
  std::string package_name;
  // Names of all package blocks of the scan; a null pointer is an empty set.
  const NameSet* package_names = nullptr;
  // Every package named in a manifest dependency section of any package.
  const NameSet* declared_names = nullptr;
  // The file's path relative to the package directory; becomes SourceLocation::file.
  std::string file_path;
  // Added to every line number (the first line of a component's script block).
  std::uint64_t line_offset = 0;
  // The file as log lines name it; file_path when empty.
  std::string shown_path;
  // When set, log lines name this file, quoted, instead: the quoted text is
  // made only for a line that is written.
  const std::filesystem::path* shown_file = nullptr;
  // How long one parse of the file (the component, each script) may take.
  std::chrono::milliseconds parse_time_limit = syntax::kParseTimeLimit;
  // Parse every script whole, not only the head that holds its imports: the
  // reference that the result of a head is checked against.
  bool parse_whole = false;
  // Where index files are looked for; without it no specifier is resolved to an index.
  std::optional<std::filesystem::path> package_dir;
  // Remembers index probes below `package_dir` (its own package directory
  // must be the same) across the files of a package; without it every probe
  // looks at the disk.
  IndexProbes* index_probes = nullptr;

  bool is_package_name(std::string_view name) const {
    return package_names != nullptr && package_names->contains(name);
  }
  bool is_declared_name(std::string_view name) const {
    return declared_names != nullptr && declared_names->contains(name);
  }
  // A parse of the file's `text` bounded by parse_time_limit; none, with a
  // WARN line, when it takes longer.
  std::optional<syntax::Tree> parse(syntax::Grammar grammar, std::string_view text) const {
    std::optional<syntax::Tree> tree = syntax::parse_within(grammar, text, parse_time_limit);
    if (!tree) warn_abandoned_parse();
    return tree;
  }
  // The WARN line of a parse of the file that took longer than parse_time_limit.
  void warn_abandoned_parse() const {
    if (shown_file == nullptr) {
      syntax::warn_abandoned_parse(shown_path.empty() ? file_path : shown_path, parse_time_limit);
    } else {
      syntax::warn_abandoned_parse(support::text::debug_quote(shown_file->native()), parse_time_limit);
    }
  }
};

}  // namespace quillbarrow::scanner::javascript
