/*
 * Turns Writer push calls into an nlohmann::json value. ValueWriter keeps a stack of pointers to
 * the containers still open, and each scalar or new container lands in the slot that the innermost
 * one offers. build_json_value runs the caller's write function against a fresh writer, then moves
 * the single finished value out.
 */
#include <optional>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "codec/codec.h"
#include "codec/writing.h"

namespace quillbarrow::codec {

namespace {

// Copies what valid_utf8 returns into an owned string while `repaired` is still in scope.
std::string valid_text(std::string_view s) {
  std::string repaired;
  return std::string(valid_utf8(s, repaired));
}

// Builds the value in place: each push fills the next slot of the open
// container.
class ValueWriter final : public Writer {
 public:
  void null() override { slot() = nullptr; }
  void boolean(bool value) override { slot() = value; }
  void integer(std::int64_t value) override { slot() = value; }
  void unsigned_integer(std::uint64_t value) override { slot() = value; }
  void text(std::string_view value) override { slot() = valid_text(value); }
  void value(const nlohmann::json& value) override { slot() = value; }

  void begin_object() override {
    nlohmann::json& container = slot();
    container = nlohmann::json::object();
    open_.push_back(&container);
  }

  void key(std::string_view name) override {
    // Also rejects a second key given before the first has its value.
    if (open_.empty() || !open_.back()->is_object() || pending_key_) {
      throw std::logic_error("ValueWriter: a key outside an object");
    }
    pending_key_ = valid_text(name);
  }

  void end_object() override {
    if (open_.empty() || !open_.back()->is_object() || pending_key_) {
      throw std::logic_error("ValueWriter: unbalanced end of an object");
    }
    open_.pop_back();
  }

  void begin_array() override {
    nlohmann::json& container = slot();
    container = nlohmann::json::array();
    open_.push_back(&container);
  }

  void end_array() override {
    if (open_.empty() || !open_.back()->is_array()) {
      throw std::logic_error("ValueWriter: unbalanced end of an array");
    }
    open_.pop_back();
  }

  // Moves the finished value into `out`.
  void take(nlohmann::json& out) {
    // If nothing was written, out becomes a null value.
    if (!open_.empty()) throw std::logic_error("ValueWriter: unclosed container");
    out = std::move(root_);
  }

 private:
  // The top level takes one value only. In an object the pending key picks the member and is then
  // cleared, so each key takes exactly one value. In an array a null is appended and then
  // overwritten. Only the innermost open container is changed, so the pointers to the outer ones
  // in open_ stay valid.
  nlohmann::json& slot() {
    if (open_.empty()) {
      if (has_root_) throw std::logic_error("ValueWriter: a second top-level value");
      has_root_ = true;
      return root_;
    }
    nlohmann::json& container = *open_.back();
    if (container.is_object()) {
      if (!pending_key_) throw std::logic_error("ValueWriter: a value without a key");
      nlohmann::json& member = container[*pending_key_];
      pending_key_.reset();
      return member;
    }
    container.push_back(nullptr);
    return container.back();
  }

  nlohmann::json root_;
  bool has_root_ = false;
  // The innermost open container is last; each pointer points into root_.
  std::vector<nlohmann::json*> open_;
  std::optional<std::string> pending_key_;
};

}  // namespace

void build_json_value(const std::function<void(Writer&)>& write, nlohmann::json& out) {
  ValueWriter writer;
  write(writer);
  writer.take(out);
}

}  // namespace quillbarrow::codec
