/*
 * Builds and frees the shared statement text: one block holding the Rep header and, right after
 * it, the kept bytes.
 */
#include "core/statement_text.h"

#include <cstring>
#include <new>
#include <ostream>

#include "support/text.h"

namespace quillbarrow::core {
namespace {

constexpr std::string_view kEllipsis = "…";

}  // namespace

// A cut text, the limit plus the 3-byte ellipsis, is cut again to the same bytes.
void cut_long_text(std::string& text) {
  if (text.size() <= kStatementLimit) return;
  text.resize(support::text::utf8_prefix(text, kStatementLimit).size());
  text += kEllipsis;
}

StatementText::StatementText(std::string_view text) {
  if (text.empty()) return;
  const std::size_t kept = support::text::utf8_prefix(text, kStatementLimit).size();
  // The ellipsis is counted only when bytes were dropped.
  const std::size_t size = kept < text.size() ? kept + kEllipsis.size() : kept;
  void* memory = ::operator new(sizeof(Rep) + size);
  Rep* rep = new (memory) Rep{{1}, static_cast<std::uint32_t>(size)};
  char* chars = reinterpret_cast<char*>(rep + 1);
  std::memcpy(chars, text.data(), kept);
  if (kept < text.size()) std::memcpy(chars + kept, kEllipsis.data(), kEllipsis.size());
  rep_ = rep;
}

void StatementText::release() noexcept {
  if (rep_ == nullptr) return;
  // Only the holder that takes the count from 1 destroys and frees the block.
  if (rep_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    rep_->~Rep();
    ::operator delete(const_cast<Rep*>(rep_));
  }
  rep_ = nullptr;
}

std::ostream& operator<<(std::ostream& out, const StatementText& text) { return out << text.view(); }

}  // namespace quillbarrow::core
