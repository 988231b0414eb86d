#include "scanner/toml_file.h"

#include <string>
#include <vector>

#include "scanner/workspace_reads.h"
#include "support/paths.h"

namespace quillbarrow::scanner {
namespace {

constexpr std::size_t kEnd = std::string_view::npos;

// Where the string that opens at `at` ends (just after its closing quotes);
// kEnd when it does not end.
std::size_t after_string(std::string_view text, std::size_t at) {
  const char quote = text[at];
  const bool basic = quote == '"';
  if (text.substr(at, 3) == std::string(3, quote)) {
    // A multi-line string ends at three quotes; up to two more belong to it.
    for (std::size_t i = at + 3; i + 2 < text.size(); ++i) {
      if (basic && text[i] == '\\') {
        ++i;
      } else if (text[i] == quote && text[i + 1] == quote && text[i + 2] == quote) {
        std::size_t end = i + 3;
        for (int extra = 0; extra < 2 && end < text.size() && text[end] == quote; ++extra) ++end;
        return end;
      }
    }
    return kEnd;
  }
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (basic && text[i] == '\\') {
      ++i;
    } else if (text[i] == quote) {
      return i + 1;
    } else if (text[i] == '\n') {
      return kEnd;
    }
  }
  return kEnd;
}

// Where a number, boolean or date-time that starts at `at` ends; a date may
// be followed by a space and its time.
std::size_t after_scalar(std::string_view text, std::size_t at) {
  const std::size_t start = at;
  auto ends = [&](char c) { return std::string_view(",]}#\n \t\r").find(c) != kEnd; };
  while (at < text.size() && !ends(text[at])) ++at;
  const std::string_view scalar = text.substr(start, at - start);
  const bool date = scalar.size() == 10 && scalar[4] == '-' && scalar[7] == '-';
  if (date && at + 1 < text.size() && text[at] == ' ' && text[at + 1] >= '0' && text[at + 1] <= '9') {
    for (++at; at < text.size() && !ends(text[at]);) ++at;
  }
  return at;
}

// The deepest level a document's keys and values nest to, found in one pass
// without recursion and given up as soon as it passes `limit`: a key of n
// segments below a table header of m lies at level m + n (an array of
// tables adds one), and each array or inline table a value opens adds one
// for what it holds (an inline table through its keys' segments). The pass
// knows only as much of the syntax as it needs; where the text stops making
// sense to it, it goes on at the next line (the library stops there too).
std::size_t deepest_level(std::string_view text, std::size_t limit) {
  struct Open {
    char bracket;       // '[' an array, '{' an inline table
    std::size_t level;  // of the values it holds, or the level its keys start from
  };
  std::vector<Open> open;
  std::size_t table_level = 0;
  std::size_t deepest = 0;
  std::size_t value_level = 0;
  enum class Expect { LineStart, Key, Value, AfterValue } expect = Expect::LineStart;
  std::size_t at = 0;

  auto reach = [&](std::size_t level) {
    if (level > deepest) deepest = level;
    return deepest <= limit;
  };
  auto skip_blank = [&](bool lines) {
    while (at < text.size()) {
      const char c = text[at];
      if (c == ' ' || c == '\t' || c == '\r' || (lines && c == '\n')) {
        ++at;
      } else if (c == '#') {
        while (at < text.size() && text[at] != '\n') ++at;
      } else {
        break;
      }
    }
  };
  auto next_line = [&] {
    open.clear();
    while (at < text.size() && text[at] != '\n') ++at;
    expect = Expect::LineStart;
  };
  // The segments of a dotted key up to `stop` ('=' or ']'), `at` left on
  // `stop`; 0 when the key does not end there.
  auto key_segments = [&](char stop) -> std::size_t {
    std::size_t segments = 1;
    while (at < text.size()) {
      const char c = text[at];
      if (c == stop) return segments;
      if (c == '"' || c == '\'') {
        at = after_string(text, at);
        if (at == kEnd) return 0;
        continue;
      }
      if (c == '\n' || c == '#') return 0;
      if (c == '.') ++segments;
      ++at;
    }
    return 0;
  };

  while (at < text.size()) {
    switch (expect) {
      case Expect::LineStart: {
        skip_blank(true);
        if (at >= text.size()) break;
        if (text[at] != '[') {
          expect = Expect::Key;
          break;
        }
        const bool array = text.substr(at, 2) == "[[";
        at += array ? 2 : 1;
        const std::size_t segments = key_segments(']');
        if (segments == 0) {
          next_line();
          break;
        }
        table_level = segments + (array ? 1 : 0);
        if (!reach(table_level)) return deepest;
        next_line();
        break;
      }
      case Expect::Key: {
        skip_blank(!open.empty());
        if (!open.empty() && at < text.size() && text[at] == '}') {
          open.pop_back();
          ++at;
          expect = Expect::AfterValue;
          break;
        }
        const std::size_t segments = key_segments('=');
        if (segments == 0) {
          next_line();
          break;
        }
        ++at;  // the '='
        value_level = (open.empty() ? table_level : open.back().level) + segments;
        if (!reach(value_level)) return deepest;
        expect = Expect::Value;
        break;
      }
      case Expect::Value: {
        skip_blank(!open.empty());
        if (at >= text.size()) break;
        const char c = text[at];
        if (c == '"' || c == '\'') {
          at = after_string(text, at);
          if (at == kEnd) return deepest;
          expect = Expect::AfterValue;
        } else if (c == '[') {
          ++at;
          open.push_back(Open{'[', value_level + 1});
          if (!reach(value_level + 1)) return deepest;
          value_level = open.back().level;
          skip_blank(true);
          if (at < text.size() && text[at] == ']') {
            ++at;
            open.pop_back();
            expect = Expect::AfterValue;
          }
        } else if (c == '{') {
          ++at;
          open.push_back(Open{'{', value_level});
          expect = Expect::Key;
        } else {
          at = after_scalar(text, at);
          expect = Expect::AfterValue;
        }
        break;
      }
      case Expect::AfterValue: {
        skip_blank(!open.empty() && open.back().bracket == '[');
        if (open.empty()) {
          next_line();
          break;
        }
        const char c = at < text.size() ? text[at] : '\0';
        if (c == ',') {
          ++at;
          if (open.back().bracket == '[') {
            value_level = open.back().level;
            skip_blank(true);
            if (at < text.size() && text[at] == ']') {
              ++at;
              open.pop_back();
              break;
            }
            expect = Expect::Value;
          } else {
            expect = Expect::Key;
          }
        } else if ((c == ']' && open.back().bracket == '[') || (c == '}' && open.back().bracket == '{')) {
          ++at;
          open.pop_back();
        } else {
          next_line();
        }
        break;
      }
    }
  }
  return deepest;
}

}  // namespace

support::Result<toml::table> parse_toml(std::string_view text, std::string_view shown) {
  // The library recurses once per level, while parsing and when the tables
  // are destroyed: a deep enough key overflows the stack.
  if (deepest_level(text, kMaxTomlNesting) > kMaxTomlNesting) {
    return support::fail("{}: keys nested more than {} levels deep", shown, kMaxTomlNesting);
  }
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& error) {
    const toml::source_position begin = error.source().begin;
    return support::fail("TOML parse error at line {}, column {}: {}", begin.line, begin.column,
                         error.description());
  }
}

support::Result<toml::table> read_toml_file(const std::filesystem::path& path, const RootBoundary& boundary) {
  auto text = read_workspace_file(path, boundary);
  if (!text) return text.take_error();
  return parse_toml(*text, support::paths::to_text(path));
}

}  // namespace quillbarrow::scanner
