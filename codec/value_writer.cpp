#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "codec/codec.h"
#include "support/text.h"

namespace quillbarrow::codec {

namespace {

std::string valid_text(std::string_view s) {
  return support::text::is_valid_utf8(s) ? std::string(s) : support::text::lossy_utf8(s);
}

}  // namespace

struct ValueWriter::State {
  nlohmann::json root;
  bool has_root = false;
  std::vector<nlohmann::json*> open;
  std::optional<std::string> pending_key;

  nlohmann::json& slot() {
    if (open.empty()) {
      if (has_root) throw std::logic_error("ValueWriter: a second top-level value");
      has_root = true;
      return root;
    }
    nlohmann::json& container = *open.back();
    if (container.is_object()) {
      if (!pending_key) throw std::logic_error("ValueWriter: a value without a key");
      nlohmann::json& member = container[*pending_key];
      pending_key.reset();
      return member;
    }
    container.push_back(nullptr);
    return container.back();
  }
};

ValueWriter::ValueWriter() : state_(std::make_unique<State>()) {}
ValueWriter::~ValueWriter() = default;

void ValueWriter::null() { state_->slot() = nullptr; }
void ValueWriter::boolean(bool value) { state_->slot() = value; }
void ValueWriter::integer(std::int64_t value) { state_->slot() = value; }
void ValueWriter::unsigned_integer(std::uint64_t value) { state_->slot() = value; }
void ValueWriter::text(std::string_view value) { state_->slot() = valid_text(value); }
void ValueWriter::value(const nlohmann::json& value) { state_->slot() = value; }

void ValueWriter::begin_object() {
  nlohmann::json& slot = state_->slot();
  slot = nlohmann::json::object();
  state_->open.push_back(&slot);
}

void ValueWriter::key(std::string_view name) {
  if (state_->open.empty() || !state_->open.back()->is_object() || state_->pending_key) {
    throw std::logic_error("ValueWriter: a key outside an object");
  }
  state_->pending_key = valid_text(name);
}

void ValueWriter::end_object() {
  if (state_->open.empty() || !state_->open.back()->is_object() || state_->pending_key) {
    throw std::logic_error("ValueWriter: unbalanced end of an object");
  }
  state_->open.pop_back();
}

void ValueWriter::begin_array() {
  nlohmann::json& slot = state_->slot();
  slot = nlohmann::json::array();
  state_->open.push_back(&slot);
}

void ValueWriter::end_array() {
  if (state_->open.empty() || !state_->open.back()->is_array()) {
    throw std::logic_error("ValueWriter: unbalanced end of an array");
  }
  state_->open.pop_back();
}

void ValueWriter::take(nlohmann::json& out) {
  if (!state_->open.empty()) throw std::logic_error("ValueWriter: unclosed container");
  out = std::move(state_->root);
}

}  // namespace quillbarrow::codec
