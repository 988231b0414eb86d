#include "support/huge_pages.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace quillbarrow::support::huge_pages {

#if defined(__linux__) && defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
// The allocator's heap of a thread other than the main one: a region of this
// size, aligned to it, which the heap fills from its start.
constexpr std::uintptr_t kThreadHeap = std::uintptr_t{64} << 20;
// Each heap grows by this much beyond a request at once, so that its new
// part holds whole huge pages.
constexpr int kGrowth = 32 << 20;
// Linux 6.1's request to back a range with huge pages now.
constexpr int kCollapse = 25;

std::uintptr_t address_of(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }

}  // namespace

void advise_main_heap() {
  mallopt(M_TOP_PAD, kGrowth);
  // A block of this size comes from the main heap (below the size the
  // allocator maps on its own) and makes it grow by kGrowth.
  void* block = std::malloc(std::size_t{64} << 10);
  if (block == nullptr) return;
  const std::uintptr_t from = (address_of(block) + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = address_of(::sbrk(0)) & ~(kHugePage - 1);
  std::free(block);
  if (end > from) ::madvise(reinterpret_cast<void*>(from), end - from, MADV_HUGEPAGE);
}

void advise_thread_heap() {
  void* probe = std::malloc(1);
  if (probe == nullptr) return;
  const std::uintptr_t base = address_of(probe) & ~(kThreadHeap - 1);
  std::free(probe);
  ::madvise(reinterpret_cast<void*>(base), kThreadHeap, MADV_HUGEPAGE);
  ::madvise(reinterpret_cast<void*>(base), kHugePage, kCollapse);
}

#else

void advise_main_heap() {}
void advise_thread_heap() {}

#endif

}  // namespace quillbarrow::support::huge_pages
