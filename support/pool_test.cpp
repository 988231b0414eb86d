/*
 * Tests the pool's parallel maps: results in input order, move-only results, filtering, the first
 * error in input order whatever the timing, the largest-first start order, and nested maps that
 * finish. range(n) builds 0 to n−1, so each result can be checked against its index.
 */
#include "support/pool.h"

#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <oneapi/tbb/task_arena.h>

namespace quillbarrow::support::pool {
namespace {

std::vector<int> range(int n) {
  std::vector<int> v(static_cast<std::size_t>(n));
  std::iota(v.begin(), v.end(), 0);
  return v;
}

TEST(Pool, ParallelMapKeepsInputOrder) {
  const std::vector<int> items = range(10'000);
  // With 10,000 items, results can finish out of order. The check by index shows that each result
  // lands in its input's slot.
  const std::vector<std::string> out = parallel_map(items, [](int i) { return std::to_string(i * 2); });
  ASSERT_EQ(out.size(), items.size());
  for (int i = 0; i < 10'000; ++i) ASSERT_EQ(out[static_cast<std::size_t>(i)], std::to_string(i * 2));
  // An empty input returns before any task is started.
  EXPECT_TRUE(parallel_map(std::vector<int>{}, [](int i) { return i; }).empty());
}

TEST(Pool, MoveOnlyResultsAndFilterMap) {
  // The results are unique_ptrs, so this compiles only because results are moved out of their
  // slots.
  const auto boxes = parallel_map(range(100), [](int i) { return std::make_unique<int>(i); });
  EXPECT_EQ(*boxes[99], 99);
  const std::vector<int> odd =
      parallel_filter_map(range(1000), [](int i) { return i % 2 ? std::optional<int>(i) : std::nullopt; });
  ASSERT_EQ(odd.size(), 500u);
  // The kept values stay in input order: the k-th is 2k+1, and there are 500 of them.
  for (std::size_t k = 0; k < odd.size(); ++k) ASSERT_EQ(odd[k], static_cast<int>(2 * k + 1));
}

TEST(Pool, TryParallelMapReturnsTheFirstErrorInListOrder) {
  const auto f = [](int i) -> Result<int> {
    // Items 3000, 7000 and 9999 fail. Items before the lowest known failure always run, and that
    // failure lowers the shared index, so "item 3000" wins on every run.
    if (i == 7'000 || i == 3'000 || i == 9'999) return fail("item {}", i);
    return i;
  };
  // Twenty runs give the workers different timings.
  for (int run = 0; run < 20; ++run) {
    const auto result = try_parallel_map(range(10'000), f);
    ASSERT_FALSE(result.ok());
    ASSERT_EQ(result.error().message, "item 3000");
  }
  const auto all = try_parallel_map(range(5'000), [](int i) -> Result<int> { return i + 1; });
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all->front(), 1);
  EXPECT_EQ(all->back(), 5'000);
}

TEST(Pool, LargestFirstStartsTheLargestItemsFirstAndKeepsInputOrder) {
  // On one worker the start order is the whole schedule: sizes descending,
  // ties in input order.
  const std::vector<int> items = range(6);
  const std::vector<std::uintmax_t> sizes = {5, 90, 5, 300, 0, 90};
  std::vector<int> started;
  std::vector<std::string> out;
  // An arena of one thread gives one worker loop, which takes items in sorted order. Sizes
  // {5,90,5,300,0,90} sort stably, largest first, to 3, 1, 5, 0, 2, 4.
  tbb::task_arena(1).execute([&] {
    out = parallel_map_largest_first(items, sizes, [&](int i) {
      started.push_back(i);
      return std::to_string(i);
    });
  });
  EXPECT_EQ(started, (std::vector<int>{3, 1, 5, 0, 2, 4}));
  EXPECT_EQ(out, (std::vector<std::string>{"0", "1", "2", "3", "4", "5"}));

  const std::vector<int> many = range(10'000);
  // Each size equals its item, so items start in reverse input order. The results are still
  // checked by index.
  const std::vector<std::uintmax_t> spread(many.begin(), many.end());
  const auto doubled = parallel_map_largest_first(many, spread, [](int i) { return 2 * i; });
  for (int i = 0; i < 10'000; ++i) ASSERT_EQ(doubled[static_cast<std::size_t>(i)], 2 * i);
  EXPECT_TRUE(parallel_map_largest_first(std::vector<int>{}, {}, [](int i) { return i; }).empty());
}

TEST(Pool, NestedMapsDoNotDeadlock) {
  const auto sums = parallel_map(range(200), [](int outer) {
    // A map runs inside a map on the same workers. Each inner f succeeds, so inner holds a value.
    const auto inner = try_parallel_map(range(200), [outer](int i) -> Result<long> { return long{outer} * i; });
    return std::accumulate(inner->begin(), inner->end(), 0L);
  });
  // The sum of outer·i for i from 0 to 199 is outer × 19,900 (199·200/2).
  for (int outer = 0; outer < 200; ++outer) ASSERT_EQ(sums[static_cast<std::size_t>(outer)], outer * 19'900L);
}

}  // namespace
}  // namespace quillbarrow::support::pool
