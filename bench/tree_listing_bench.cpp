// Times the one walk of a workspace that a scan starts with (the listings of
// every directory outside the default-excluded names), on all cores and on
// one thread, and language detection answered from those listings against
// detection that asks the disk.
//
// Usage: tree_listing_bench DIRECTORY [repetitions]

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include <fmt/core.h>
#include <oneapi/tbb/global_control.h>

#include "bench/scan_bench.h"
#include "scanner/contract.h"
#include "scanner/factory/scanner_factory.h"
#include "support/tree_listing.h"

namespace {

using quillbarrow::support::TreeListing;

double median_ms(int repetitions, const std::function<void()>& run) {
  std::vector<double> times;
  for (int i = 0; i < repetitions; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

std::shared_ptr<const TreeListing> walk(const std::filesystem::path& root) {
  return TreeListing::walk(root, [](std::string_view name) {
    return !quillbarrow::scanner::contract::should_exclude_directory(name);
  });
}

}  // namespace

int main(int argc, char** argv) {
  using quillbarrow::scanner::factory::ScannerFactory;
  if (argc < 2) {
    fmt::print(stderr, "usage: tree_listing_bench DIRECTORY [repetitions]\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  const int cores = quillbarrow::bench::usable_cores();

  std::shared_ptr<const TreeListing> listing = walk(root);  // warms the caches
  for (const int threads : {cores, 1}) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
    fmt::print("{:>2} threads: walk {:6.1f} ms\n", threads, median_ms(repetitions, [&] { listing = walk(root); }));
  }
  const double from_listing =
      median_ms(repetitions, [&] { (void)ScannerFactory::detect_available_languages(root, *listing); });
  const double from_disk = median_ms(repetitions, [&] { (void)ScannerFactory::detect_available_languages(root); });
  fmt::print("detection: {:6.1f} ms from the listings, {:6.1f} ms from the disk\n", from_listing, from_disk);
  return 0;
}
