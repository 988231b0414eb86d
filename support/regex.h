#pragma once
// Regular expressions over UTF-8 text (PCRE2, Unicode-aware \w, \s and \d,
// JIT-compiled when available). Compile once, share freely: a compiled Regex
// is read-only and every match call makes its own match data, so one Regex
// may be used from many threads at once.
//
// Matching never hangs: a match limit bounds the work of each attempt, and an
// attempt that reaches it (or another resource limit) counts as "no further
// matches". Invalid UTF-8 in a subject never matches but is not an error.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.h"

namespace quillbarrow::support {

class Regex;
namespace detail {
struct RegexCode;
struct CapturesAccess;
}  // namespace detail

// One match and its capture groups; views into the subject, valid while the
// subject and the Regex live.
class Captures {
 public:
  // Group 0 is the whole match.
  std::string_view text() const { return *group(0); }
  std::size_t start() const { return spans_[0].start; }
  std::size_t end() const { return spans_[0].end; }
  // Number of groups, group 0 included.
  std::size_t size() const { return spans_.size(); }
  // None when the group did not take part in the match (or does not exist).
  std::optional<std::string_view> group(std::size_t index) const;
  std::optional<std::string_view> named(std::string_view name) const;

 private:
  friend struct detail::CapturesAccess;
  struct Span {
    std::size_t start;
    std::size_t end;
    bool matched;
  };
  std::string_view subject_;
  std::vector<Span> spans_;
  const detail::RegexCode* code_ = nullptr;
};

class Regex {
 public:
  enum Flags : std::uint32_t {
    None = 0,
    CaseInsensitive = 1u << 0,  // (?i)
    Multiline = 1u << 1,        // (?m): ^ and $ at line ends
    DotAll = 1u << 2,           // (?s): . matches "\n"
    Extended = 1u << 3,         // (?x): white space and # comments ignored
  };

  // The error message is PCRE2's, with the offset: "missing closing
  // parenthesis at offset 3".
  static Result<Regex> compile(std::string_view pattern, std::uint32_t flags = None);

  bool is_match(std::string_view subject) const;
  // The leftmost match starting at or after byte `start`.
  std::optional<Captures> find(std::string_view subject, std::size_t start = 0) const;
  // Successive non-overlapping matches from left to right; each search
  // resumes at the end of the previous match (one character further after an
  // empty match).
  std::vector<Captures> find_all(std::string_view subject) const;
  // The subject with its first match replaced. In `replacement`, "$n" and
  // "${n}" insert group n, "$name" and "${name}" a named group ("$name" takes
  // the longest run of letters, digits and "_"), "$$" a "$"; a group that did
  // not match or does not exist inserts nothing. No match: the subject as is.
  std::string replace_first(std::string_view subject, std::string_view replacement) const;

  // Number of capture groups, group 0 included.
  std::size_t group_count() const;
  // Index of a named group, none when no group has that name.
  std::optional<std::size_t> group_index(std::string_view name) const;

 private:
  explicit Regex(std::shared_ptr<const detail::RegexCode> code) : code_(std::move(code)) {}
  std::shared_ptr<const detail::RegexCode> code_;
};

}  // namespace quillbarrow::support
