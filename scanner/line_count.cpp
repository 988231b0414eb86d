#include "scanner/line_count.h"

#include "support/text.h"

namespace quillbarrow::scanner {

namespace {

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r' && c != '\n'); }

// starts_with and find("*/") without a library call for each line: a
// workspace's scripts hold about a million lines, and the prefixes and the
// closing "*/" are two bytes.
bool begins_with(std::string_view line, std::string_view prefix) {
  if (line.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (line[i] != prefix[i]) return false;
  }
  return true;
}

bool holds_comment_end(std::string_view line) {
  for (std::size_t star = line.find('*'); star != std::string_view::npos && star + 1 < line.size();
       star = line.find('*', star + 1)) {
    if (line[star + 1] == '/') return true;
  }
  return false;
}

}  // namespace

std::uint64_t count_code_lines(std::string_view source, const CommentRules& rules) {
  std::uint64_t count = 0;
  bool in_block_comment = false;
  for (std::size_t from = 0; from < source.size();) {
    // Most lines start with ASCII: their leading white space is skipped in
    // place, and a blank line ends there; only a line whose first other
    // byte is beyond ASCII is trimmed as Unicode text.
    std::size_t at = from;
    while (at < source.size() && is_ascii_space(source[at])) ++at;
    std::size_t end = source.find('\n', at);
    if (end == std::string_view::npos) end = source.size();
    const std::size_t next = end + 1;
    if (end > at && source[end - 1] == '\r') --end;
    const std::string_view start = at >= end ? std::string_view()
                                   : static_cast<unsigned char>(source[at]) < 0x80
                                       ? source.substr(at, end - at)
                                       : support::text::trim_start(source.substr(at, end - at));
    from = next;
    if (in_block_comment) {
      in_block_comment = !holds_comment_end(start);
      continue;
    }
    if (start.empty()) continue;
    if (rules.block_comments && begins_with(start, "/*")) {
      in_block_comment = !holds_comment_end(start);
      continue;
    }
    bool comment = false;
    for (const std::string_view prefix : rules.line_prefixes) {
      if (begins_with(start, prefix)) {
        comment = true;
        break;
      }
    }
    if (!comment) ++count;
  }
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
