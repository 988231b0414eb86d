// YAML reading: libyaml's events are loaded into a node tree first (so syntax,
// document and alias errors come before any typed error), then the typed walk
// moves a cursor over the tree and keeps the path of keys and list positions
// for its messages. Aliases share the node of their anchor; the expansion is
// bounded by the repetition limit and the depth limit instead of being copied.

#include <algorithm>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>
#include <yaml.h>

#include "codec/codec.h"
#include "codec/display.h"
#include "codec/yaml_scalar.h"
#include "support/text.h"

namespace quillbarrow::codec {

namespace {

using support::Error;
using support::Result;
using support::Status;
using Kind = yaml::PlainValue::Kind;

// Bounds the number of collections open at once while loading; an alias counts as its anchor's
// full height, so a shared subtree cannot push the reached depth past this either.
constexpr std::size_t kMaxYamlDepth = 128;
// Loading fails once alias replays exceed this many events per parsed event; for example, 10
// parsed events allow up to 1000 replayed ones.
constexpr std::uint64_t kRepetitionFactor = 100;
// Cap for the event counts, small enough that adding two capped values cannot wrap a 64-bit
// integer.
constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max() / 4;

// Offsets as libyaml reports them: byte index, with line and column counted from zero.
struct Mark {
  std::size_t index = 0;
  std::size_t line = 0;
  std::size_t column = 0;
};

// " at line L column C", or nothing for a node at the very start of the text.
std::string position_text(const Mark& mark) {
  if (mark.index == 0) return {};
  return fmt::format(" at line {} column {}", mark.line + 1, mark.column + 1);
}

// A loaded node; nodes live in the document vector and refer to each other by index, so an alias
// and its anchor can share one node.
struct Node {
  enum class Type : std::uint8_t { Scalar, Sequence, Mapping };
  // Only plain scalars are later typed as null, boolean or number; a quoted scalar always stays
  // text.
  Type type = Type::Scalar;
  bool plain = false;
  std::string text;
  Mark mark;
  std::vector<std::uint32_t> children;  // mapping: key, value, key, value, ...
  // A scalar has height 0 and a list of scalars has height 1; an alias uses this to check depth
  // without walking the subtree.
  std::uint32_t height = 0;             // nested collections, this one included
  // A scalar replays one event; a collection replays its start and end plus its children's, so a
  // list of three scalars counts 2 + 3 = 5.
  std::uint64_t events = 1;             // events this node replays when aliased
};

// Assumes `a` is already at most kSaturated, which holds because every count here comes from this
// function or a small constant.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return std::min(kSaturated, a + std::min(b, kSaturated)); }

Mark to_mark(const yaml_mark_t& m) { return Mark{m.index, m.line, m.column}; }

// Line and column (characters) of a byte offset, for reader errors that have
// no mark.
Mark mark_of_offset(std::string_view text, std::size_t offset) {
  Mark mark;
  mark.index = offset;
  for (std::size_t k = 0; k < offset && k < text.size();) {
    if (text[k] == '\n') {
      ++mark.line;
      mark.column = 0;
      ++k;
      continue;
    }
    const support::text::Decoded d = support::text::decode(text, k);
    ++mark.column;
    k += d.length;
  }
  return mark;
}

struct Document {
  std::vector<Node> nodes;
  std::uint32_t root = 0;
};

class Loader {
 public:
  // The parser reads straight from `text`'s bytes, so `text` must outlive the loader; the encoding
  // is fixed to UTF-8 rather than detected.
  explicit Loader(std::string_view text) : text_(text) {
    yaml_parser_initialize(&parser_);
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    yaml_parser_set_encoding(&parser_, YAML_UTF8_ENCODING);
  }
  ~Loader() { yaml_parser_delete(&parser_); }
  // Copying is deleted because two copies would both delete the same parser state in the
  // destructor.
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;

  // The document, or no root when the text holds none.
  Status load(Document& doc, bool& has_root) {
    has_root = false;
    doc_ = &doc;
    for (;;) {
      yaml_event_t event;
      if (!yaml_parser_parse(&parser_, &event)) return parser_error();
      ++event_count_;
      Status status = handle(event, has_root);
      const bool done = event.type == YAML_STREAM_END_EVENT;
      // The event is released before any error return, so a failing event does not leak libyaml's
      // memory.
      yaml_event_delete(&event);
      if (!status) return status;
      if (done) break;
    }
    // A final check covers aliases replayed after the last document end event.
    return check_repetition();
  }

 private:
  // A collection still being filled, with its anchor held back until the collection is complete.
  struct Open {
    std::uint32_t node;
    std::string anchor;
  };

  Status handle(const yaml_event_t& event, bool& has_root) {
    switch (event.type) {
      case YAML_DOCUMENT_START_EVENT:
        // The first document start passes and any later one fails, so at most one document is
        // loaded.
        if (documents_++ > 0) {
          return Error{"deserializing from YAML containing more than one document is not supported"};
        }
        return {};
      case YAML_DOCUMENT_END_EVENT:
        return check_repetition();
      case YAML_ALIAS_EVENT: {
        const std::string anchor(reinterpret_cast<const char*>(event.data.alias.anchor));
        const auto found = anchors_.find(anchor);
        if (found == anchors_.end()) {
          return Error{"unknown anchor" + position_text(to_mark(event.start_mark))};
        }
        const Node& target = doc_->nodes[found->second];
        // The alias lands inside every open collection, so its anchor's height adds to the current
        // depth: 100 open plus a height of 30 gives 130 and fails.
        if (stack_.size() + target.height > kMaxYamlDepth) {
          return Error{"recursion limit exceeded" + position_text(to_mark(event.start_mark))};
        }
        // The anchored node is attached again, not copied; only its replay count grows the total
        // checked against the repetition limit.
        replayed_ = saturating_add(replayed_, target.events);
        attach(found->second, has_root);
        return {};
      }
      case YAML_SCALAR_EVENT: {
        Node node;
        node.type = Node::Type::Scalar;
        node.plain = event.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
        // The length is taken from the event, so bytes after an embedded NUL are kept.
        node.text.assign(reinterpret_cast<const char*>(event.data.scalar.value), event.data.scalar.length);
        node.mark = to_mark(event.start_mark);
        const std::uint32_t index = add(std::move(node));
        if (event.data.scalar.anchor != nullptr) {
          // A reused anchor name is overwritten, so later aliases refer to the newest node bearing
          // it.
          anchors_[reinterpret_cast<const char*>(event.data.scalar.anchor)] = index;
        }
        attach(index, has_root);
        return {};
      }
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT: {
        // A new collection may only be opened while fewer than kMaxYamlDepth are open.
        if (stack_.size() + 1 > kMaxYamlDepth) {
          return Error{"recursion limit exceeded" + position_text(to_mark(event.start_mark))};
        }
        const bool mapping = event.type == YAML_MAPPING_START_EVENT;
        Node node;
        node.type = mapping ? Node::Type::Mapping : Node::Type::Sequence;
        node.mark = to_mark(event.start_mark);
        const yaml_char_t* anchor = mapping ? event.data.mapping_start.anchor : event.data.sequence_start.anchor;
        // An empty anchor string means the collection has none.
        stack_.push_back(Open{add(std::move(node)), anchor ? reinterpret_cast<const char*>(anchor) : ""});
        return {};
      }
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT: {
        // The entry is moved out before popping, so its anchor string survives the pop.
        const Open open = std::move(stack_.back());
        stack_.pop_back();
        Node& node = doc_->nodes[open.node];
        std::uint32_t height = 0;
        std::uint64_t events = 2;
        for (std::uint32_t child : node.children) {
          height = std::max(height, doc_->nodes[child].height);
          events = saturating_add(events, doc_->nodes[child].events);
        }
        // The totals are final only now that all children have arrived, which is why an alias can
        // rely on them.
        node.height = height + 1;
        node.events = events;
        // The anchor is registered only after the collection closes, so an alias inside its own
        // anchored collection cannot reach it and reports an unknown anchor unless an earlier node
        // bore that name.
        if (!open.anchor.empty()) anchors_[open.anchor] = open.node;
        // Attached after popping, so the collection goes to its parent or becomes the root.
        attach(open.node, has_root);
        return {};
      }
      default:
        return {};
    }
  }

  // Indices are returned instead of references because push_back may move every node.
  std::uint32_t add(Node node) {
    doc_->nodes.push_back(std::move(node));
    return static_cast<std::uint32_t>(doc_->nodes.size() - 1);
  }

  void attach(std::uint32_t index, bool& has_root) {
    if (stack_.empty()) {
      doc_->root = index;
      has_root = true;
    } else {
      // Events arrive in key, value order, so a mapping's children alternate keys and values.
      doc_->nodes[stack_.back().node].children.push_back(index);
    }
  }

  Status check_repetition() const {
    if (replayed_ > kRepetitionFactor * event_count_) return Error{"repetition limit exceeded"};
    return {};
  }

  Status parser_error() const {
    const std::string problem = parser_.problem != nullptr ? parser_.problem : "unknown error";
    switch (parser_.error) {
      case YAML_MEMORY_ERROR:
        return Error{"out of memory"};
      case YAML_READER_ERROR:
        // Reader errors, such as bad encoding, report a byte offset rather than a mark, so line
        // and column are recounted from the text.
        return Error{problem + position_text(mark_of_offset(text_, parser_.problem_offset))};
      default:
        return Error{problem + position_text(to_mark(parser_.problem_mark))};
    }
  }

  std::string_view text_;
  yaml_parser_t parser_;
  Document* doc_ = nullptr;
  std::vector<Open> stack_;
  std::map<std::string, std::uint32_t> anchors_;
  std::uint64_t event_count_ = 0;
  std::uint64_t replayed_ = 0;
  int documents_ = 0;
};

class YamlReader final : public TextReader {
 public:
  // `doc_` is declared before `current_`, so the root index is read from the document after it was
  // moved in.
  explicit YamlReader(Document doc) : doc_(std::move(doc)), current_(doc_.root) {}

  Status read_text(std::string& out) override {
    const Node& n = node(current_);
    if (n.type != Node::Type::Scalar) return type_error(current_, "a string");
    // Any scalar is accepted, plain or quoted, so a plain 123 reads as the text "123".
    out = n.text;
    return {};
  }

  Status read_bool(bool& out) override {
    const Node& n = node(current_);
    // Only a plain scalar typed as a boolean qualifies; a quoted "true" is a type error.
    if (n.type == Node::Type::Scalar && n.plain) {
      const yaml::PlainValue v = yaml::type_plain(n.text);
      if (v.kind == Kind::Bool) {
        out = v.boolean;
        return {};
      }
    }
    return type_error(current_, "a boolean");
  }

  Status read_signed(std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view expected) override {
    const Node& n = node(current_);
    if (n.type == Node::Type::Scalar && n.plain) {
      const yaml::PlainValue v = yaml::type_plain(n.text);
      if (v.kind == Kind::Int) {
        // A well-typed integer outside the bounds is an invalid value, not an invalid type: with
        // bounds 0 to 255, a plain 300 reports the value 300.
        if (v.integer < min || v.integer > max) {
          return located_value(current_, display::invalid_value(display::found_integer(v.integer), expected));
        }
        out = v.integer;
        return {};
      }
    }
    return type_error(current_, expected);
  }

  Status read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expected) override {
    const Node& n = node(current_);
    if (n.type == Node::Type::Scalar && n.plain) {
      const yaml::PlainValue v = yaml::type_plain(n.text);
      if (v.kind == Kind::Int) {
        if (v.integer < 0 || static_cast<std::uint64_t>(v.integer) > max) {
          return located_value(current_, display::invalid_value(display::found_integer(v.integer), expected));
        }
        out = static_cast<std::uint64_t>(v.integer);
        return {};
      }
      // A plain scalar typed as a float still counts when the typing marks it as an exact unsigned
      // value within `max`.
      if (v.kind == Kind::Float && v.exact_unsigned && v.unsigned_integer <= max) {
        out = v.unsigned_integer;
        return {};
      }
    }
    return type_error(current_, expected);
  }

  Status read_any(nlohmann::json& out) override { return to_any(current_, out); }

  Result<bool> read_null() override {
    const Node& n = node(current_);
    // Never fails: anything other than a plain null reads as present.
    return n.type == Node::Type::Scalar && n.plain && yaml::type_plain(n.text).kind == Kind::Null;
  }

  // Nothing to consume, because entering the next element or entry points the cursor straight at
  // its node.
  Status skip() override { return {}; }

  Status begin_list() override {
    // An empty plain value stands for an empty list: the frame has no children, so the first
    // next_element returns false.
    if (!is_collection_or_empty(Node::Type::Sequence)) return type_error(current_, "a sequence");
    frames_.push_back(Frame{current_});
    return {};
  }

  Result<bool> next_element() override {
    Frame& f = frames_.back();
    const Node& n = node(f.node);
    if (f.next >= n.children.size()) return false;
    // The list position is recorded before moving on, so errors inside the element carry its index
    // in the path.
    f.segment = Segment::Index;
    f.segment_value = f.next;
    current_ = n.children[f.next++];
    return true;
  }

  Status begin_map() override {
    if (!is_collection_or_empty(Node::Type::Mapping)) return type_error(current_, "a map");
    frames_.push_back(Frame{current_});
    return {};
  }

  Result<bool> next_entry(std::string& key) override { return next_key(key, "a string"); }

  Result<RecordForm> begin_record(const RecordInfo& record) override {
    if (!is_collection_or_empty(Node::Type::Mapping)) {
      return type_error(current_, fmt::format("struct {}", record.name)).take_error();
    }
    frames_.push_back(Frame{current_});
    // Records are always read as mappings, never as sequences.
    return RecordForm::Map;
  }

  Result<bool> next_field(std::string& key) override { return next_key(key, "field identifier"); }

  // Only the frame is popped; the cursor moves again at the enclosing frame's next element or
  // entry.
  void end() override { frames_.pop_back(); }

  Error duplicate_field(std::string_view key) override {
    // Container errors use the path of the enclosing frames and the position of the mapping
    // itself, not the current value.
    return container_error(fmt::format("duplicate field `{}`", key));
  }

  Error missing_field(std::string_view key) override { return container_error(fmt::format("missing field `{}`", key)); }

  Error invalid_length(std::size_t position, const RecordInfo& record) override {
    return container_error(display::invalid_length(position, record.name, record.field_count));
  }

  Error trailing_element() override { return located_value(current_, "trailing characters").take_error(); }

  Error value_error(std::string_view message) override { return located_value(current_, message).take_error(); }

  // Nothing is left to check, since the loader already rejected any second document.
  Status finish() override { return {}; }

 private:
  enum class Segment : std::uint8_t { None, Index, Key };
  struct Frame {
    std::uint32_t node;
    std::size_t next = 0;
    Segment segment = Segment::None;
    // For a key, the index of the key's node, whose text is read when the path is built.
    std::size_t segment_value = 0;  // a list position, or the key's node
  };

  const Node& node(std::uint32_t index) const { return doc_.nodes[index]; }

  bool is_empty_plain(const Node& n) const { return n.type == Node::Type::Scalar && n.plain && n.text.empty(); }

  // The collection itself, or an empty plain value standing for an empty one.
  bool is_collection_or_empty(Node::Type type) const {
    const Node& n = node(current_);
    return n.type == type || is_empty_plain(n);
  }

  Result<bool> next_key(std::string& key, std::string_view expected) {
    Frame& f = frames_.back();
    const Node& n = node(f.node);
    // Entries are counted in pairs: entry n is children 2n and 2n+1.
    if (2 * f.next >= n.children.size()) return false;
    const std::uint32_t key_node = n.children[2 * f.next];
    const std::uint32_t value_node = n.children[2 * f.next + 1];
    ++f.next;
    // Cleared before the key check, so an error on a non-scalar key names the mapping's path and
    // not the previous key.
    f.segment = Segment::None;
    const Node& k = node(key_node);
    if (k.type != Node::Type::Scalar) return type_error(key_node, expected).take_error();
    key = k.text;
    f.segment = Segment::Key;
    f.segment_value = key_node;
    current_ = value_node;
    return true;
  }

  // The path through the first `depth` frames: rules[0].from
  std::string path(std::size_t depth) const {
    std::string out;
    for (std::size_t i = 0; i < depth; ++i) {
      const Frame& f = frames_[i];
      if (f.segment == Segment::Index) {
        out += fmt::format("[{}]", f.segment_value);
      } else if (f.segment == Segment::Key) {
        if (!out.empty()) out.push_back('.');
        out += node(static_cast<std::uint32_t>(f.segment_value)).text;
      }
    }
    return out;
  }

  Error located(const std::string& path_text, std::string_view message, const Node& at) const {
    std::string out;
    // The result reads "path: message at line L column C", with either part dropped when empty.
    if (!path_text.empty()) out = path_text + ": ";
    out += message;
    out += position_text(at.mark);
    return Error{std::move(out)};
  }

  Status located_value(std::uint32_t at, std::string_view message) const {
    return located(path(frames_.size()), message, node(at));
  }

  Error container_error(std::string_view message) const {
    return located(path(frames_.size() - 1), message, node(frames_.back().node));
  }

  std::string found(const Node& n) const {
    switch (n.type) {
      case Node::Type::Sequence: return "sequence";
      case Node::Type::Mapping: return "map";
      case Node::Type::Scalar: break;
    }
    // A quoted scalar is shown as a string even if it looks like a number.
    if (!n.plain) return display::found_string(n.text);
    const yaml::PlainValue v = yaml::type_plain(n.text);
    switch (v.kind) {
      case Kind::Null: return display::found_unit();
      case Kind::Bool: return display::found_bool(v.boolean);
      case Kind::Int: return display::found_integer(v.integer);
      case Kind::Float: return display::found_float(v.floating);
      case Kind::Text: break;
    }
    return display::found_string(n.text);
  }

  Status type_error(std::uint32_t at, std::string_view expected) const {
    return located_value(at, display::invalid_type(found(node(at)), expected));
  }

  // Each alias is expanded into a full copy here, which the loader's repetition and depth limits
  // keep bounded.
  Status to_any(std::uint32_t index, nlohmann::json& out) const {
    const Node& n = node(index);
    switch (n.type) {
      case Node::Type::Scalar: {
        if (!n.plain) {
          out = n.text;
          return {};
        }
        const yaml::PlainValue v = yaml::type_plain(n.text);
        switch (v.kind) {
          case Kind::Null: out = nullptr; break;
          case Kind::Bool: out = v.boolean; break;
          case Kind::Int: out = v.integer; break;
          case Kind::Float: out = v.floating; break;
          case Kind::Text: out = n.text; break;
        }
        return {};
      }
      case Node::Type::Sequence: {
        out = nlohmann::json::array();
        for (std::uint32_t child : n.children) {
          nlohmann::json element;
          if (Status s = to_any(child, element); !s) return s;
          out.push_back(std::move(element));
        }
        return {};
      }
      case Node::Type::Mapping: {
        out = nlohmann::json::object();
        for (std::size_t i = 0; i + 1 < n.children.size(); i += 2) {
          const Node& k = node(n.children[i]);
          // Mapping keys must be scalars; a non-plain and a plain key are both taken by their
          // text.
          if (k.type != Node::Type::Scalar) return type_error(n.children[i], "a string");
          nlohmann::json value;
          if (Status s = to_any(n.children[i + 1], value); !s) return s;
          // A key repeated in one mapping keeps the last value.
          out[k.text] = std::move(value);
        }
        return {};
      }
    }
    return {};
  }

  Document doc_;
  std::uint32_t current_;
  std::vector<Frame> frames_;
};

}  // namespace

Result<std::unique_ptr<TextReader>> open_yaml(std::string_view text, YamlOptions options) {
  Document doc;
  bool has_root = false;
  {
    // The loader sits in its own scope, so the parser is deleted before the reader is built.
    Loader loader(text);
    if (Status s = loader.load(doc, has_root); !s) return s.take_error();
  }
  if (!has_root) {
    if (options.require_document) return Error{"EOF while parsing a value"};
    // No document reads like an empty plain value at the start of the text:
    // an empty mapping, an empty list or absent, by what is expected.
    Node empty;
    // Its mark stays at index 0, so errors about it carry no position.
    empty.plain = true;
    doc.nodes.push_back(std::move(empty));
    doc.root = static_cast<std::uint32_t>(doc.nodes.size() - 1);
  }
  return std::unique_ptr<TextReader>(std::make_unique<YamlReader>(std::move(doc)));
}

}  // namespace quillbarrow::codec
