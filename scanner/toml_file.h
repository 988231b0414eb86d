#pragma once
// Manifests in TOML (Cargo.toml, pyproject.toml, Pipfile) read into toml++'s
// generic tables, whose keys iterate in byte order. Kept out of workspace_reads.h
// because the toml++ header is costly to compile.

#include <cstddef>
#include <filesystem>
#include <string_view>

#include <toml++/toml.h>

#include "scanner/workspace_reads.h"
#include "support/result.h"

namespace quillbarrow::scanner {

// How deep the keys and values of a document may nest: the library
// recurses once per level, and far deeper documents overflow the stack.
inline constexpr std::size_t kMaxTomlNesting = 256;

// Parses a TOML document. One whose keys nest more than kMaxTomlNesting
// levels deep (the segments of a table header and of a dotted key, and each
// array or inline table a value opens) is refused before it is parsed:
// "{shown}: keys nested more than 256 levels deep". Other errors read
// "TOML parse error at line {}, column {}: {}".
support::Result<toml::table> parse_toml(std::string_view text, std::string_view shown = "TOML document");

class RootBoundary;

// Reads a manifest of the workspace as UTF-8 text (read_workspace_file of
// scanner/workspace_reads.h, whose errors pass up unchanged: a file a link leads
// outside the boundary's root is not read) and parses it, naming it by its
// path.
support::Result<toml::table> read_toml_file(const std::filesystem::path& path, const RootBoundary& boundary);

}  // namespace quillbarrow::scanner
