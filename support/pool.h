#pragma once
// The one process-wide work pool (oneTBB, default size). Results always come
// back in input order, whatever order the workers finish in. Bodies may start
// parallel maps of their own: TBB's work stealing runs nested loops on the
// same workers without deadlock, as long as a body holds no lock while it
// waits on a nested map. An exception thrown by a body is rethrown in the
// caller.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numeric>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include "support/result.h"

namespace quillbarrow::support::pool {

namespace detail {
template <typename Body>
void for_each_index(std::size_t count, Body&& body) {
  if (count == 0) return;
  if (count == 1) {
    body(std::size_t{0});
    return;
  }
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, count, 1),
      [&](const tbb::blocked_range<std::size_t>& range) {
        for (std::size_t i = range.begin(); i != range.end(); ++i) body(i);
      },
      tbb::simple_partitioner());
}

template <typename T>
std::vector<T> unwrap(std::vector<std::optional<T>>&& slots) {
  std::vector<T> out;
  out.reserve(slots.size());
  for (auto& slot : slots) out.push_back(std::move(*slot));
  return out;
}

template <typename T>
struct ResultValue;
template <typename T>
struct ResultValue<Result<T>> {
  using type = T;
};
}  // namespace detail

// f(item) for every item, in parallel; the results in input order.
template <typename T, typename F>
auto parallel_map(const std::vector<T>& items, F&& f) -> std::vector<std::invoke_result_t<F&, const T&>> {
  using R = std::invoke_result_t<F&, const T&>;
  std::vector<std::optional<R>> slots(items.size());
  detail::for_each_index(
      items.size(), [&](std::size_t i) { slots[i].emplace(f(items[i])); });
  return detail::unwrap(std::move(slots));
}

// f(item) for every item, in parallel, started in the order of their sizes,
// largest first: each worker takes the largest item not yet started. The
// results in input order. For work of very uneven sizes, such as parsing a
// workspace's files: split into ranges, the largest items would queue behind
// one another on one worker or start last, and every other worker would wait
// for them at the end. `sizes` holds one size per item.
template <typename T, typename F>
auto parallel_map_largest_first(const std::vector<T>& items, const std::vector<std::uintmax_t>& sizes, F&& f)
    -> std::vector<std::invoke_result_t<F&, const T&>> {
  using R = std::invoke_result_t<F&, const T&>;
  std::vector<std::size_t> order(items.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
  std::vector<std::optional<R>> slots(items.size());
  std::atomic<std::size_t> next{0};
  const auto workers =
      std::min(items.size(), static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency())));
  detail::for_each_index(workers, [&](std::size_t) {
    for (std::size_t taken = next.fetch_add(1, std::memory_order_relaxed); taken < order.size();
         taken = next.fetch_add(1, std::memory_order_relaxed)) {
      const std::size_t i = order[taken];
      slots[i].emplace(f(items[i]));
    }
  });
  return detail::unwrap(std::move(slots));
}

// f returns std::optional<R>; the present results in input order.
template <typename T, typename F>
auto parallel_filter_map(const std::vector<T>& items, F&& f)
    -> std::vector<typename std::invoke_result_t<F&, const T&>::value_type> {
  using Optional = std::invoke_result_t<F&, const T&>;
  std::vector<Optional> slots(items.size());
  detail::for_each_index(
      items.size(), [&](std::size_t i) { slots[i] = f(items[i]); });
  std::vector<typename Optional::value_type> out;
  for (auto& slot : slots) {
    if (slot) out.push_back(std::move(*slot));
  }
  return out;
}

// f returns Result<R>; all values in input order, or the error of the first
// failing item in input order. Items after a known failure are not started,
// items before it always run, so the error returned does not depend on
// timing.
template <typename T, typename F>
auto try_parallel_map(const std::vector<T>& items, F&& f)
    -> Result<std::vector<typename detail::ResultValue<std::invoke_result_t<F&, const T&>>::type>> {
  using R = typename detail::ResultValue<std::invoke_result_t<F&, const T&>>::type;
  std::vector<std::optional<Result<R>>> slots(items.size());
  std::atomic<std::size_t> first_failure{items.size()};
  detail::for_each_index(items.size(), [&](std::size_t i) {
    if (i > first_failure.load(std::memory_order_relaxed)) return;
    slots[i].emplace(f(items[i]));
    if (!slots[i]->ok()) {
      std::size_t seen = first_failure.load(std::memory_order_relaxed);
      while (i < seen && !first_failure.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
      }
    }
  });
  std::size_t failed = first_failure.load();
  if (failed < items.size()) return slots[failed]->take_error();
  std::vector<R> out;
  out.reserve(items.size());
  for (auto& slot : slots) out.push_back(std::move(*slot).value());
  return out;
}

// Keeps the pool's worker threads from outliving `main`: make one at the top
// of main; its destructor waits until every worker has ended. Without it,
// TBB's own finalisation at exit also ends the workers, but without waiting.
// It also asks for huge pages for the main thread's heap and for each
// worker's (support/huge_pages.h).
class Lifetime {
 public:
  Lifetime();
  ~Lifetime();
  Lifetime(const Lifetime&) = delete;
  Lifetime& operator=(const Lifetime&) = delete;

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

}  // namespace quillbarrow::support::pool
