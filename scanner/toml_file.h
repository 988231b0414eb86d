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

// Reads a file as UTF-8 text (support::fs::read_text, whose errors pass up
// unchanged) and parses it.
support::Result<toml::table> read_toml_file(const std::filesystem::path& path);

}  // namespace quillbarrow::scanner
