#pragma once
// Manifests in TOML (Cargo.toml, pyproject.toml, Pipfile) read into toml++'s
// generic tables, whose keys iterate in byte order. Kept out of helpers.h
// because the toml++ header is costly to compile.

#include <filesystem>
#include <string_view>

#include <toml++/toml.h>

#include "support/result.h"

namespace quillbarrow::scanner {

// Parses a TOML document. The error reads
// "TOML parse error at line {}, column {}: {}".
support::Result<toml::table> parse_toml(std::string_view text);

class RootBoundary;

// Reads a manifest of the workspace as UTF-8 text (read_workspace_file of
// scanner/helpers.h, whose errors pass up unchanged: a file a link leads
// outside the boundary's root is not read) and parses it.
support::Result<toml::table> read_toml_file(const std::filesystem::path& path, const RootBoundary& boundary);

}  // namespace quillbarrow::scanner
