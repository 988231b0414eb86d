#pragma once
// Turning what a user typed as an endpoint (a layer name, a `pkg::module`
// path or a source-file path) into what the checks take, and choosing the
// rule configuration that applies to an endpoint of a workspace made of
// several groups.
//
//   AnalysisResult<core::SegmentList> segments = preflight::resolve_endpoint(rules.layers, "ui");
//   AnalysisResult<std::string> node = preflight::resolve_import_endpoint(ws, root, "src/app.ts");

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "analysis/error.h"
#include "config/types.h"
#include "core/language.h"
#include "core/rules.h"
#include "core/workspace.h"

namespace quillbarrow::analysis::preflight {

// "::"-separated pieces, each trimmed of white space, empty ones dropped:
// " a :: ::b " gives a, b; "" and ":: ::" give nothing.
core::SegmentList to_segments(std::string_view text);

// The rule configuration of the config-only queries: the top level merged
// with every `workspaces` section; empty without a configuration file.
AnalysisResult<core::RuleConfig> load_rule_config(const std::filesystem::path& root);

// A layer name (the first layer of that exact name) gives its first
// workspace path; any other text its segments. Fails for a layer whose first
// path is missing or empty, and for a text with no segment.
AnalysisResult<core::SegmentList> resolve_endpoint(const std::vector<core::Layer>& layers, std::string_view text);

// Whether `text` (relative to the root, or with the root in front; no "."
// or ".." components) names a regular file on the disk below the root.
bool names_workspace_file(const std::filesystem::path& root, std::string_view text);

// A workspace package's name, alone or followed by "::" and a module path,
// is passed on verbatim (scoped names like @org/web hold a "/"; one that
// names no package is passed on too, never taken for a path). Otherwise a
// path (relative to the root, or with the root in front) gives the "::" name
// of the first block, in package order and pre-order, with that path or
// scanned from that source file; a Go source file gives its package, the
// directory block holding it. A text matching no block fails when it names
// a file of the workspace or holds a "/", and is passed on verbatim
// otherwise.
AnalysisResult<std::string> resolve_import_endpoint(const core::Workspace& workspace,
                                                    const std::filesystem::path& root, std::string_view text);

// As resolve_import_endpoint, but a source file always gives its own block:
// where an import is written, not what importing it names.
AnalysisResult<std::string> resolve_source_endpoint(const core::Workspace& workspace,
                                                    const std::filesystem::path& root, std::string_view text);

// A file several packages compile (a C# file linked into several projects,
// or in a folder several projects share) is a block of each: the name of
// each package's block scanned from the file `text` names, in package
// order, as resolve_import_endpoint (or, with `files_as_written`,
// resolve_source_endpoint) gives it for that package. Empty for a package
// name or a text that names no source file of a block.
std::vector<std::string> resolve_file_endpoints(const core::Workspace& workspace, const std::filesystem::path& root,
                                                std::string_view text, bool files_as_written);

// The "::" name (package first) of the first block below and including
// `package`, in pre-order, whose path or source file with the root taken off
// its front names the same file as `target_path`, compared component by
// component (a Go source file: the name of the block holding it). Empty
// paths are never matched.
std::optional<std::string> find_block_by_path(const core::BuildingBlock& package, std::string_view root,
                                              std::string_view target_path);

// Without groups: the flat rule configuration. With groups: the rules of the
// first group holding a package named like the endpoint's first segment (as
// written or with "-" read as "_"): its `workspaces` section, or the top level
// when it has none; the top level when no group does. Empty without a
// configuration file.
core::RuleConfig rule_config_for_endpoint(const core::Workspace& workspace,
                                          const std::optional<config::ConfigFile>& config,
                                          std::optional<core::Language> language, std::string_view endpoint);

// The packages an endpoint of a scanning query may begin with: every package
// block of the workspace and every package a reference names, "-" and "_"
// alike, case kept. An endpoint whose package segment names none of them is
// most likely a typo, and the answer says so, with the nearest package name
// when one is near enough.
//
//   KnownPackages known(workspace);
//   if (auto note = known.note_for("mediabrowser.model::Dto")) markdown += *note;
class KnownPackages {
 public:
  explicit KnownPackages(const core::Workspace& workspace);

  // The endpoint's package segment (the text before the first "::", trimmed).
  static std::string_view package_segment(std::string_view endpoint);

  bool knows(std::string_view package) const;

  // "`{}` names no package of this workspace", followed by " (did you
  // mean `{}`?)" when a package name lies near: the closest compared without
  // case and with "-", "_" and "." alike, by edit distance (two neighbours
  // swapped are one edit; at most a third of the longer name), the first in
  // byte order on a tie. Nothing when the endpoint's package is known.
  std::optional<std::string> note_for(std::string_view endpoint) const;

 private:
  std::unordered_set<std::string> known_;  // normalised
  std::vector<std::string> names_;         // the workspace's package names, byte order, once each
};

// What a `pkg::module` endpoint of a workspace package names: a node of the
// package as check-circles has it (or a path an import names inside it),
// exactly, never a parent by dropping segments. Otherwise the deepest node
// above it, and a note: "`{}` names no block of package `{}` (did you mean
// `{}`?)" when a child of that node lies near the first name that matches
// none (by KnownPackages' rule), or "`{}` names no block of package `{}`
// yet; answered as a new module of `{}`" when none does. A bare package
// name, and an endpoint of no workspace package, are Named here.
struct BlockLookup {
  enum class Kind : std::uint8_t { Named, Mistyped, New };
  Kind kind = Kind::Named;
  std::string note;      // unless Named
  std::string ancestor;  // unless Named
};
BlockLookup look_up_block(const core::Workspace& workspace, std::string_view endpoint);

// Appends the notes to a markdown answer: an empty line, then one line
// each, "Note: " and the note.
void append_notes(std::string& markdown, const std::vector<std::string>& notes);

}  // namespace quillbarrow::analysis::preflight
