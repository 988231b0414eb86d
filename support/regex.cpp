/*
 * Wraps PCRE2 behind Regex and Captures. compile builds one shared RegexCode holding the compiled
 * pattern, whether JIT compilation worked, the group count and a map from group names to indexes
 * read from PCRE2's name table; nothing writes to it after compile. Each search builds a Matcher
 * that owns fresh match data and a match context with fixed limits, plus a per-thread JIT stack
 * when the code is JIT-compiled. Matcher::match turns PCRE2's offset vector into a Captures
 * through CapturesAccess, the only code that writes its private spans. find and is_match make one
 * Matcher per call, and find_all reuses one Matcher across its attempts.
 */
#include "support/regex.h"

// PCRE2 needs the code unit width before its header is included; 8 selects the byte-oriented
// functions that take the UTF-8 data of std::string_view directly.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <map>

#include "support/text.h"

namespace quillbarrow::support {
namespace detail {

// Owns the compiled pattern and frees it in the destructor, so copying is deleted and every Regex
// copy shares one instance through a shared_ptr.
struct RegexCode {
  pcre2_code* code = nullptr;
  // True only when pcre2_jit_compile returned 0; Matcher then attaches a JIT stack.
  bool jit = false;
  // Capture groups plus one for group 0, so "(a)(b)" gives 3.
  std::size_t groups = 1;
  // The transparent std::less<> lets find take a std::string_view without building a std::string.
  std::map<std::string, std::size_t, std::less<>> names;

  RegexCode() = default;
  RegexCode(const RegexCode&) = delete;
  RegexCode& operator=(const RegexCode&) = delete;
  ~RegexCode() { pcre2_code_free(code); }
};

// Fills the private members of Captures.
struct CapturesAccess {
  // Every span starts unmatched and the vector is sized to code.groups, so group(i) is in range
  // for every group of the pattern even when PCRE2 reports fewer pairs. The stored pointer to code
  // is what named() uses later.
  static Captures make(std::string_view subject, const RegexCode& code) {
    Captures c;
    c.subject_ = subject;
    c.code_ = &code;
    c.spans_.assign(code.groups, Captures::Span{0, 0, false});
    return c;
  }
  // Does no bounds check: callers keep i below code.groups.
  static void set(Captures& c, std::size_t i, std::size_t begin, std::size_t end) {
    c.spans_[i] = Captures::Span{begin, end, true};
  }
};

}  // namespace detail

namespace {

using detail::CapturesAccess;
using detail::RegexCode;

// Bounds on one match attempt. The match limit is PCRE2's default, set here
// so that it does not depend on how the library was built; the heap limit
// (in KiB) keeps the interpreter's backtracking frames to 256 MB.
constexpr std::uint32_t kMatchLimit = 10'000'000;
constexpr std::uint32_t kHeapLimitKiB = 256 * 1024;
// JIT stack per thread: long lazy spans need far more than the default 32 KB.
constexpr std::size_t kJitStackStart = 32 * 1024;
// The JIT stack starts at 32 KiB and grows on demand up to 64 MiB.
constexpr std::size_t kJitStackMax = 64 * 1024 * 1024;

// pcre2_get_error_message returns a negative value for an unknown code or a buffer too small, and
// then the plain "error N" text is used.
std::string error_text(int code) {
  PCRE2_UCHAR buffer[256];
  if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0) return fmt::format("error {}", code);
  return std::string(reinterpret_cast<const char*>(buffer));
}

// Holds a null stack when creation fails, and Matcher then skips the assignment, which leaves
// PCRE2 on its default JIT stack.
struct JitStack {
  pcre2_jit_stack* stack = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
  ~JitStack() { pcre2_jit_stack_free(stack); }
};

// Match data and context are made per call, so one compiled code serves any
// number of threads at once.
class Matcher {
 public:
  // The match data is sized from the pattern, so the offset vector holds one pair for each group.
  explicit Matcher(const RegexCode& code)
      : code_(code),
        data_(pcre2_match_data_create_from_pattern(code.code, nullptr)),
        context_(pcre2_match_context_create(nullptr)) {
    pcre2_set_match_limit(context_, kMatchLimit);
    pcre2_set_heap_limit(context_, kHeapLimitKiB);
    if (code.jit) {
      // A JIT stack serves one match at a time, so each thread gets its own. It is created by the
      // first JIT Matcher on that thread and freed when the thread exits.
      thread_local JitStack jit_stack;
      if (jit_stack.stack != nullptr) pcre2_jit_stack_assign(context_, nullptr, jit_stack.stack);
    }
  }
  ~Matcher() {
    pcre2_match_context_free(context_);
    pcre2_match_data_free(data_);
  }
  Matcher(const Matcher&) = delete;
  Matcher& operator=(const Matcher&) = delete;

  // The match starting at or after `start`; none for no match and for every
  // failure, limits included (no further matches).
  std::optional<Captures> match(std::string_view subject, std::size_t start) {
    // start equal to the subject's size is allowed, so an empty match at the very end can still be
    // found: "a*" on "baaa" ends with "".
    if (data_ == nullptr || context_ == nullptr || start > subject.size()) return std::nullopt;
    // PCRE2_MATCH_INVALID_UTF, set at compile time, lets a subject with invalid UTF-8 be searched
    // without an error; the invalid bytes just never match.
    const int rc = pcre2_match(code_.code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start, 0,
                               data_, context_);
    // A positive rc is the highest-numbered set pair plus one. Negative values cover no match and
    // every error, including the match and heap limits, so all of them read as none.
    if (rc <= 0) return std::nullopt;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data_);
    const std::size_t pairs = pcre2_get_ovector_count(data_);
    Captures captures = CapturesAccess::make(subject, code_);
    for (std::size_t i = 0; i < captures.size() && i < pairs; ++i) {
      const PCRE2_SIZE begin = ovector[2 * i];
      const PCRE2_SIZE end = ovector[2 * i + 1];
      // Pairs from rc upward and PCRE2_UNSET pairs stay unmatched. For example, "(a)|(b)" on "b"
      // gives rc 3 with pair 1 unset and pair 2 set. A pair whose end lies before its start is
      // also left unmatched.
      if (i < static_cast<std::size_t>(rc) && begin != PCRE2_UNSET && end >= begin) {
        CapturesAccess::set(captures, i, begin, end);
      }
    }
    return captures;
  }

 private:
  const RegexCode& code_;
  pcre2_match_data* data_;
  pcre2_match_context* context_;
};

// One UTF-8 character forward (one byte for an invalid one).
std::size_t next_char(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return pos + 1;
  return pos + text::decode(s, pos).length;
}

}  // namespace

// Both an index past the spans and a group that took no part give none.
std::optional<std::string_view> Captures::group(std::size_t index) const {
  if (index >= spans_.size() || !spans_[index].matched) return std::nullopt;
  return subject_.substr(spans_[index].start, spans_[index].end - spans_[index].start);
}

// code_ is null only for a Captures not built by CapturesAccess. A named group that did not match
// is none through group().
std::optional<std::string_view> Captures::named(std::string_view name) const {
  if (code_ == nullptr) return std::nullopt;
  const auto found = code_->names.find(name);
  if (found == code_->names.end()) return std::nullopt;
  return group(found->second);
}

// PCRE2_UTF reads the pattern and subjects as UTF-8; PCRE2_UCP makes \w, \d, \s and caseless
// matching use Unicode properties.
Result<Regex> Regex::compile(std::string_view pattern, std::uint32_t flags) {
  std::uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (flags & CaseInsensitive) options |= PCRE2_CASELESS;
  if (flags & Multiline) options |= PCRE2_MULTILINE;
  if (flags & DotAll) options |= PCRE2_DOTALL;
  if (flags & Extended) options |= PCRE2_EXTENDED;

  int error = 0;
  PCRE2_SIZE offset = 0;
  // The RegexCode exists before compiling, so its destructor frees the pattern on every later
  // return; on a compile failure its code stays null.
  auto code = std::make_shared<RegexCode>();
  code->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error, &offset,
                             nullptr);
  // offset counts bytes into the pattern: "(ab" fails at offset 3, its end.
  if (code->code == nullptr) return fail("{} at offset {}", error_text(error), offset);
  // When JIT compilation fails, matching still works through the interpreter.
  code->jit = pcre2_jit_compile(code->code, PCRE2_JIT_COMPLETE) == 0;

  std::uint32_t capture_count = 0;
  pcre2_pattern_info(code->code, PCRE2_INFO_CAPTURECOUNT, &capture_count);
  code->groups = capture_count + 1;

  std::uint32_t name_count = 0;
  std::uint32_t entry_size = 0;
  PCRE2_SPTR table = nullptr;
  pcre2_pattern_info(code->code, PCRE2_INFO_NAMECOUNT, &name_count);
  pcre2_pattern_info(code->code, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
  pcre2_pattern_info(code->code, PCRE2_INFO_NAMETABLE, &table);
  // Each entry is entry_size bytes: the group number in two bytes with the high byte first, then
  // the zero-terminated name, so group 2 is stored as bytes 0 and 2.
  for (std::uint32_t i = 0; i < name_count; ++i) {
    const PCRE2_SPTR entry = table + static_cast<std::size_t>(i) * entry_size;
    const std::size_t index = (static_cast<std::size_t>(entry[0]) << 8) | entry[1];
    // If a name appears twice, emplace keeps the first index.
    code->names.emplace(std::string(reinterpret_cast<const char*>(entry + 2)), index);
  }
  return Regex(std::move(code));
}

bool Regex::is_match(std::string_view subject) const { return find(subject).has_value(); }

std::optional<Captures> Regex::find(std::string_view subject, std::size_t start) const {
  Matcher matcher(*code_);
  return matcher.match(subject, start);
}

// One Matcher serves every attempt, so the match data and the context are made once per call.
std::vector<Captures> Regex::find_all(std::string_view subject) const {
  std::vector<Captures> out;
  Matcher matcher(*code_);
  std::size_t pos = 0;
  while (pos <= subject.size()) {
    std::optional<Captures> found = matcher.match(subject, pos);
    if (!found) break;
    // Stepping past an empty match keeps the same empty match from repeating forever. For "a*" on
    // "baaa": empty at 0 gives pos 1; "aaa" spans 1..4 and gives pos 4; empty at 4 gives pos 5 and
    // the loop stops, for "", "aaa", "".
    pos = found->end() > found->start() ? found->end() : next_char(subject, found->end());
    out.push_back(std::move(*found));
  }
  return out;
}

std::string Regex::replace_first(std::string_view subject, std::string_view replacement) const {
  const std::optional<Captures> found = find(subject);
  if (!found) return std::string(subject);
  // The output is the text before the match, then the expanded replacement, then the text after
  // it.
  std::string out(subject.substr(0, found->start()));
  const auto insert_group = [&](std::string_view reference) {
    std::optional<std::string_view> value;
    // A reference made only of digits is a group number ("$2" is group 2); anything else, "${}"
    // included, is looked up as a name.
    if (!reference.empty() && reference.find_first_not_of("0123456789") == std::string_view::npos) {
      std::size_t index = 0;
      // Clamping at 2^20 keeps a long run of digits from overflowing. PCRE2 allows at most 65535
      // groups, so a clamped index is past the spans and inserts nothing.
      for (char c : reference) index = std::min<std::size_t>(index * 10 + static_cast<std::size_t>(c - '0'), 1u << 20);
      value = found->group(index);
    } else {
      value = found->named(reference);
    }
    if (value) out += *value;
  };
  const auto is_name_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  for (std::size_t i = 0; i < replacement.size();) {
    const char c = replacement[i];
    // A '$' at the very end is literal: "$9|$" inserts nothing for group 9, then "|" and "$".
    if (c != '$' || i + 1 == replacement.size()) {
      out += c;
      ++i;
      continue;
    }
    const char after = replacement[i + 1];
    if (after == '$') {
      out += '$';
      i += 2;
    } else if (after == '{') {
      const std::size_t close = replacement.find('}', i + 2);
      // Without a closing brace, only the '$' is copied and the "{..." that follows is copied as
      // plain text.
      if (close == std::string_view::npos) {
        out += c;
        ++i;
      } else {
        insert_group(replacement.substr(i + 2, close - i - 2));
        i = close + 1;
      }
    } else if (is_name_char(after)) {
      // The name is the longest run: "$key_x" looks up "key_x", not "key".
      std::size_t end = i + 1;
      while (end < replacement.size() && is_name_char(replacement[end])) ++end;
      insert_group(replacement.substr(i + 1, end - i - 1));
      i = end;
    } else {
      out += c;
      ++i;
    }
  }
  out += subject.substr(found->end());
  return out;
}

std::size_t Regex::group_count() const { return code_->groups; }

// Uses the same map as Captures::named; an unknown name gives none.
std::optional<std::size_t> Regex::group_index(std::string_view name) const {
  const auto found = code_->names.find(name);
  if (found == code_->names.end()) return std::nullopt;
  return found->second;
}

}  // namespace quillbarrow::support
