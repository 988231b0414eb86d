#include "scanner/line_count.h"

#include "support/text.h"

namespace quillbarrow::scanner {

std::uint64_t count_code_lines(std::string_view source, const CommentRules& rules) {
  std::uint64_t count = 0;
  bool in_block_comment = false;
  support::text::for_each_line(source, [&](std::string_view line) {
    // Only the start matters: a line blank once trimmed is blank from it.
    const std::string_view start = support::text::trim_start(line);
    if (in_block_comment) {
      in_block_comment = start.find("*/") == std::string_view::npos;
      return;
    }
    if (start.empty()) return;
    if (rules.block_comments && start.starts_with("/*")) {
      in_block_comment = start.find("*/") == std::string_view::npos;
      return;
    }
    for (const std::string_view prefix : rules.line_prefixes) {
      if (start.starts_with(prefix)) return;
    }
    ++count;
  });
  return count;
}

std::uint64_t calculate_module_loc_recursive(const core::BuildingBlock& block) {
  if (block.children.empty()) return block.loc.value_or(0);
  std::uint64_t total = 0;
  for (const core::BuildingBlock& child : block.children) total += calculate_module_loc_recursive(child);
  return total;
}

std::string_view trimmed_line_at(std::string_view source, std::size_t offset) {
  const std::size_t newline = offset == 0 ? std::string_view::npos : source.rfind('\n', offset - 1);
  const std::size_t from = newline == std::string_view::npos ? 0 : newline + 1;
  const std::size_t end = source.find('\n', offset);
  return support::text::trim(source.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
}

}  // namespace quillbarrow::scanner
