#pragma once
// The source text of an import statement, as a location keeps it. One import
// can name thousands of items, and every item becomes a reference holding the
// statement's location; so the text is immutable and shared: built once (one
// allocation), copied as a pointer. A statement longer than kStatementLimit
// bytes is cut when built, at a character boundary, and ends in "…", so what
// is kept and every document written from it grow with the source file, not
// with the number of names in it.
//
//   core::StatementText text = "import { a, b } from './x';";
//   std::string_view view = text;   // and text == "import …" compares texts

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace quillbarrow::core {

// Bytes of source kept before the cut; the cut text is followed by "…".
inline constexpr std::size_t kStatementLimit = 1024;

// Cuts `text` as a statement text is cut: beyond kStatementLimit bytes, to
// its first kStatementLimit bytes (at a character boundary) and "…". A cut
// text stays as it is when cut again.
void cut_long_text(std::string& text);

class StatementText {
 public:
  StatementText() noexcept = default;
  // Implicit: locations are built as {file, line, text} from any text.
  StatementText(std::string_view text);  // NOLINT(google-explicit-constructor)
  StatementText(const std::string& text) : StatementText(std::string_view(text)) {}  // NOLINT
  StatementText(const char* text) : StatementText(std::string_view(text)) {}         // NOLINT

  StatementText(const StatementText& other) noexcept : rep_(other.rep_) { retain(); }
  StatementText(StatementText&& other) noexcept : rep_(other.rep_) { other.rep_ = nullptr; }
  StatementText& operator=(const StatementText& other) noexcept {
    StatementText copy(other);
    swap(copy);
    return *this;
  }
  StatementText& operator=(StatementText&& other) noexcept {
    StatementText taken(std::move(other));
    swap(taken);
    return *this;
  }
  ~StatementText() { release(); }

  void swap(StatementText& other) noexcept {
    const Rep* held = rep_;
    rep_ = other.rep_;
    other.rep_ = held;
  }

  std::string_view view() const noexcept {
    return rep_ == nullptr ? std::string_view() : std::string_view(chars(), rep_->size);
  }
  operator std::string_view() const noexcept { return view(); }  // NOLINT(google-explicit-constructor)
  const char* data() const noexcept { return rep_ == nullptr ? "" : chars(); }
  std::size_t size() const noexcept { return rep_ == nullptr ? 0 : rep_->size; }
  bool empty() const noexcept { return rep_ == nullptr; }
  const char* begin() const noexcept { return data(); }
  const char* end() const noexcept { return data() + size(); }
  char front() const noexcept { return view().front(); }
  char back() const noexcept { return view().back(); }

  // Whether two texts share one allocation (copies of one statement do).
  bool shares_with(const StatementText& other) const noexcept { return rep_ == other.rep_; }

  friend bool operator==(const StatementText& a, const StatementText& b) noexcept {
    return a.rep_ == b.rep_ || a.view() == b.view();
  }
  // One overload per text kind, so that no comparison has two equally good
  // conversions to choose from.
  friend bool operator==(const StatementText& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const StatementText& a, const std::string& b) noexcept { return a.view() == b; }
  friend bool operator==(const StatementText& a, const char* b) noexcept { return a.view() == b; }

  friend std::ostream& operator<<(std::ostream& out, const StatementText& text);

 private:
  struct Rep {
    mutable std::atomic<std::uint32_t> refs;
    std::uint32_t size;
  };
  const char* chars() const noexcept { return reinterpret_cast<const char*>(rep_ + 1); }
  void retain() const noexcept {
    if (rep_ != nullptr) rep_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  void release() noexcept;

  const Rep* rep_ = nullptr;
};

// The statement texts of the lines of one source, asked for in line order: a
// line's text is made once, on the first ask, and shared by every reference
// that stands on the line (a minified line can hold thousands), so neither
// the copies nor the search for the line's bounds grow with their number.
//
//   core::LineStatements lines;
//   location.statement = lines.at(row, [&] { return line_text(row); });
class LineStatements {
 public:
  template <typename MakeText>
  const StatementText& at(std::uint64_t line, MakeText&& make_text) {
    if (line_ != line) {
      text_ = StatementText(std::string_view(make_text()));
      line_ = line;
    }
    return text_;
  }

 private:
  std::optional<std::uint64_t> line_;
  StatementText text_;
};

}  // namespace quillbarrow::core
