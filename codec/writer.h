#pragma once
// The push interface every typed write goes through, and its three sinks:
// JSON text (indented or compact, in memory or straight to a stream) by
// JsonWriter, YAML text, and a generic JSON value.
// Writers never fail on content: invalid UTF-8 in a text or key is written as
// U+FFFD. Calling them out of order (a key outside an object, an unclosed
// container at take()) is a programming error and throws std::logic_error.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace quillbarrow::codec {

class Writer {
 public:
  virtual ~Writer() = default;

  virtual void null() = 0;
  virtual void boolean(bool value) = 0;
  virtual void integer(std::int64_t value) = 0;
  virtual void unsigned_integer(std::uint64_t value) = 0;
  virtual void text(std::string_view value) = 0;
  // A generic value, written with its object keys in byte order.
  virtual void value(const nlohmann::json& value) = 0;

  virtual void begin_object() = 0;
  // The key of the next member; must be followed by exactly one value.
  virtual void key(std::string_view name) = 0;
  virtual void end_object() = 0;
  virtual void begin_array() = 0;
  virtual void end_array() = 0;
};

enum class JsonStyle : std::uint8_t {
  // Two spaces per level, ": " after keys, "[]"/"{}" for empties.
  Pretty,
  // No white space at all.
  Compact,
};

// Writes JSON text as values are pushed. The layout and escapes are byte for
// byte those of nlohmann's dump() (quotation mark, backslash and
// U+0000-U+001F escaped, short forms where they exist, else lower-case
// \u00xx; "/" and non-ASCII as is; no final line break).
//
// Without a sink the text collects in memory for take(). With one, it goes
// to the sink in blocks of about kBlockSize bytes as it is made and finish()
// writes the rest, so a document of any size holds one block: the sink's
// state tells whether writing succeeded, and once it has failed nothing more
// is handed to it.
class JsonWriter final : public Writer {
 public:
  static constexpr std::size_t kBlockSize = std::size_t{1} << 17;

  explicit JsonWriter(JsonStyle style);
  JsonWriter(JsonStyle style, std::ostream& sink);

  void null() override;
  void boolean(bool value) override;
  void integer(std::int64_t value) override;
  void unsigned_integer(std::uint64_t value) override;
  void text(std::string_view value) override;
  void value(const nlohmann::json& value) override;
  void begin_object() override;
  void key(std::string_view name) override;
  void end_object() override;
  void begin_array() override;
  void end_array() override;

  // The finished document, written without a sink; every container must be
  // closed.
  std::string take();
  // Every container must be closed; writes what is left to the sink.
  void finish();

 private:
  struct Level {
    bool object;
    bool empty;
  };
  void before_value();
  void newline_indent(std::size_t depth);
  void close(bool object);
  void append_string(std::string_view raw);
  void check_finished() const;
  // Hands a full block to the sink; called only between values.
  void flush_block() {
    if (sink_ != nullptr && used_ >= kBlockSize) write_out();
  }
  void write_out();
  // The text is out_'s first used_ bytes; out_ is kept longer than that, so
  // that a piece is copied into place without a length check of its own.
  // room(n) is where the next n bytes go.
  char* room(std::size_t n) {
    if (out_.size() - used_ < n) grow(n);
    return out_.data() + used_;
  }
  void grow(std::size_t n);
  void put(std::string_view piece) {
    std::memcpy(room(piece.size()), piece.data(), piece.size());
    used_ += piece.size();
  }
  void put(char c) {
    *room(1) = c;
    ++used_;
  }

  std::string out_;
  std::size_t used_ = 0;
  std::ostream* sink_ = nullptr;
  std::vector<Level> levels_;
  JsonStyle style_;
  bool after_key_ = false;
  bool started_ = false;
};

// The YAML text of the one value that `write` pushes, emitted through
// libyaml: block style, two spaces, no document markers, a final line break;
// texts single-quoted where they would read back as null, a boolean or a
// number, literal blocks for texts with a line break; every printable
// character, those beyond U+FFFF included, written as itself. The document is
// emitted once `write` returns, so libyaml's own order checks throw there.
std::string write_yaml_document(const std::function<void(Writer&)>& write);

// The generic JSON value (nlohmann::json: object keys in byte order at every
// depth) that `write` pushes, moved into `out`.
void build_json_value(const std::function<void(Writer&)>& write, nlohmann::json& out);

}  // namespace quillbarrow::codec
