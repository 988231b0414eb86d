#pragma once
// Counting the lines of code of source files and blocks, and the line of an
// import statement found at an offset.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/workspace.h"

namespace quillbarrow::scanner {

// Which lines of a source file are comments to its language, so that a line
// count leaves them out.
struct CommentRules {
  // A line whose text, once leading white space is trimmed, begins with one
  // of these is a comment.
  std::span<const std::string_view> line_prefixes;
  // A line beginning with "/*" opens a comment that lasts up to and
  // including the next line holding "*/" (the same line, when it holds one).
  bool block_comments = false;
};

// Lines that still hold a character once Unicode white space is trimmed and
// that `rules` do not make comments (lines end at "\n"; a "\r" before it is
// white space). Without rules every line with a character counts.
std::uint64_t count_code_lines(std::string_view text, const CommentRules& rules = {});

// The sum over the leaves below `block`: a block with children counts only
// its children; a leaf its own `loc` (0 when absent).
std::uint64_t calculate_module_loc_recursive(const core::BuildingBlock& block);

// The line of `source` that holds byte `offset` (lines end at "\n"),
// trimmed of white space: the statement of an import found at that offset.
std::string_view trimmed_line_at(std::string_view source, std::size_t offset);

}  // namespace quillbarrow::scanner
