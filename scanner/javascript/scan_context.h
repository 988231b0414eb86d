#pragma once
// What every import extraction and resolution call of one source file is told.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "scanner/block_names.h"
#include "scanner/prefix_parse.h"
#include "scanner/syntax.h"
#include "support/text.h"

namespace quillbarrow::scanner::javascript {

class IndexProbes;
class WorkspaceResolver;
struct PathMapping;

// How many scripts of a scan the import scanner read and how many it left
// to the full parse; shared by the scan's threads.
struct ImportScanCounts {
  std::atomic<std::size_t> lexed{0};
  std::atomic<std::size_t> parsed{0};
  void count(bool was_lexed) { (was_lexed ? lexed : parsed).fetch_add(1, std::memory_order_relaxed); }
};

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
  // How long the work on the file may take: its parse and the walks over
  // its tree; a component's parse and those of its scripts together when
  // `deadline` is set.
  std::chrono::milliseconds parse_time_limit = syntax::kParseTimeLimit;
  // Parse every script whole, not only the head that holds its imports: the
  // reference that the result of a head is checked against.
  bool parse_whole = false;
  // Read the imports with the import scanner where it is sure of the text
  // (the parse takes the rest); off, every script is parsed: the reference
  // the scanner's result is checked against.
  bool import_lexer = true;
  // Where the choice between the two is counted, when set.
  ImportScanCounts* import_counts = nullptr;
  // When the work on the whole file ends; without it each parse gets
  // parse_time_limit of its own.
  std::optional<syntax::Clock::time_point> deadline;
  // Where index files are looked for; without it no specifier is resolved to an index.
  std::optional<std::filesystem::path> package_dir;
  // Remembers index probes below `package_dir` (its own package directory
  // must be the same) across the files of a package; without it every probe
  // looks at the disk.
  IndexProbes* index_probes = nullptr;
  // The workspace's files, when the scan knows them: specifiers then name the
  // files the bundlers would load, in whichever package holds them. Without
  // it they are read against the current package alone.
  const WorkspaceResolver* resolver = nullptr;
  // The directory of the file, relative to the workspace root ("/"-separated,
  // "" for the root), where the resolver starts from.
  std::string importer_dir;
  // The tsconfig settings that apply to the file (the resolver's
  // mapping_for_file); without them, those of importer_dir.
  const PathMapping* path_mapping = nullptr;

  bool is_package_name(std::string_view name) const {
    return package_names != nullptr && package_names->contains(name);
  }
  bool is_declared_name(std::string_view name) const {
    return declared_names != nullptr && declared_names->contains(name);
  }
  // The parses of the file's texts (whole, or heads of them:
  // syntax::parse_head), bounded in memory and by the deadline, or by
  // parse_time_limit from now without one; a parse given up logs the WARN
  // line naming the file.
  syntax::TextParse parser(syntax::Grammar grammar) const {
    return syntax::parse_until(grammar, deadline.value_or(syntax::Clock::now() + parse_time_limit), parse_time_limit,
                               [this](std::string_view why) { syntax::warn_abandoned_parse(shown(), why); });
  }
  // Whether the work on a tree of `parser` ended in time
  // (syntax::finished_in_time): when not, the file is skipped, as when its
  // parse takes too long.
  bool finished_in_time(const syntax::Tree& tree) const {
    return !tree.overran() || syntax::finished_in_time(tree, shown());
  }

 private:
  std::string shown() const {
    if (shown_file != nullptr) return support::text::debug_quote(shown_file->native());
    return shown_path.empty() ? file_path : shown_path;
  }
};

}  // namespace quillbarrow::scanner::javascript
