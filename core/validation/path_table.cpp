/*
 * Builds the path tree: join cuts a text at each "::", and walk descends one segment at a time
 * through a map keyed by parent number and segment, adding a node for each segment it does not
 * find. Each new node's text and key are views into one copy of the path's text held in arena
 * blocks, so they stay valid for the table's life.
 */
#include "core/validation/path_table.h"

#include <algorithm>
#include <functional>

namespace quillbarrow::core::validation::circles {

namespace {
constexpr std::size_t kBlockSize = 64 * 1024;
}  // namespace

std::size_t PathTable::KeyHash::operator()(const Key& key) const noexcept {
  const std::size_t h = std::hash<std::string_view>{}(key.segment);
  return h ^ (std::size_t{key.parent} * 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

PathTable::PathTable() {
  texts_.emplace_back();
  parents_.push_back(search::kNone);
  depths_.push_back(0);
}

std::string_view PathTable::store(std::string_view head, std::string_view glue, std::string_view tail) {
  const std::size_t size = head.size() + glue.size() + tail.size();
  if (size == 0) return {};
  char* at;
  // A text longer than a quarter block gets a block of its own, which leaves the current block's
  // free space for later texts.
  if (size > kBlockSize / 4) {
    blocks_.push_back(std::make_unique<char[]>(size));
    at = blocks_.back().get();
  } else {
    // When a text does not fit, a fresh block starts and the rest of the old block is left unused.
    if (size > left_) {
      blocks_.push_back(std::make_unique<char[]>(kBlockSize));
      free_ = blocks_.back().get();
      left_ = kBlockSize;
    }
    at = free_;
    free_ += size;
    left_ -= size;
  }
  char* end = std::copy(head.begin(), head.end(), at);
  end = std::copy(glue.begin(), glue.end(), end);
  std::copy(tail.begin(), tail.end(), end);
  return std::string_view(at, size);
}

PathTable::Id PathTable::join(Id head, std::string_view tail) {
  if (head == kRoot) return walk(kRoot, tail, {}, {});
  const std::string_view head_text = texts_[head];
  if (!head_text.empty() && head_text.back() == ':') {
    // The "::" between them would be found one byte early, cutting the
    // joined text elsewhere than at the head's end: it is cut anew.
    scratch_.assign(head_text);
    scratch_ += "::";
    scratch_ += tail;
    return walk(kRoot, scratch_, {}, {});
  }
  return walk(head, tail, head_text, "::");
}

PathTable::Id PathTable::walk(Id from, std::string_view rest, std::string_view head, std::string_view glue) {
  Id at = from;
  std::string_view whole;  // stored once a segment is new
  // Where rest begins inside the stored copy; a new child's text is that copy up to offset plus
  // end.
  std::size_t offset = head.size() + glue.size();
  bool stored = false;
  for (std::size_t begin = 0;;) {
    const std::size_t found = rest.find("::", begin);
    const std::size_t end = found == std::string_view::npos ? rest.size() : found;
    auto it = children_.find(Key{at, rest.substr(begin, end - begin)});
    if (it != children_.end()) {
      at = it->second;
    } else {
      // Segments already present need no copy; the first new segment stores head, glue and rest
      // together, once.
      if (!stored) {
        whole = store(head, glue, rest);
        stored = true;
      }
      const Id child = static_cast<Id>(texts_.size());
      texts_.push_back(whole.substr(0, offset + end));
      parents_.push_back(at);
      depths_.push_back(depths_[at] + 1);
      // The key views the stored copy, not rest, because rest may live in scratch_ or in the
      // caller's buffer.
      children_.emplace(Key{at, whole.substr(offset + begin, end - begin)}, child);
      at = child;
    }
    if (found == std::string_view::npos) return at;
    begin = found + 2;
  }
}

}  // namespace quillbarrow::core::validation::circles
