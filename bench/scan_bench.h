#pragma once
// What the scan benchmarks share: writing the generated files,
// medians of wall and processor time, and the comparison of a scan with a
// bare parallel parse of the same files, on all cores and on one thread.
// Header-only, since every benchmark is a program of its own.
//
// The bare parse reads and parses every file (listed beforehand) with the
// language's grammar on the same pool and finds nothing in the trees; the
// scan does everything a user's scan does: manifests, listings, parsing,
// queries, resolution, line counts and the model.

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/core.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for_each.h>

#include "core/workspace.h"
#include "scanner/contract.h"
#include "scanner/syntax.h"
#include "support/fs.h"

namespace quillbarrow::bench {

// What a scan benchmark is told: [repetitions] [directory to generate
// into]. Without a directory the workspace goes to a directory of its own
// below the temporary directory, removed when the arguments go.
struct BenchArguments {
  int repetitions = 5;
  std::filesystem::path root;
  bool remove_after = true;

  BenchArguments(int argc, char** argv, std::string_view name) {
    if (argc > 1) repetitions = std::max(1, std::atoi(argv[1]));
    remove_after = argc <= 2;
    root = remove_after ? std::filesystem::temp_directory_path() / fmt::format("{}-{}", name, ::getpid())
                        : std::filesystem::path(argv[2]);
    std::filesystem::remove_all(root);
  }
  ~BenchArguments() {
    if (remove_after) std::filesystem::remove_all(root);
  }
  BenchArguments(const BenchArguments&) = delete;
  BenchArguments& operator=(const BenchArguments&) = delete;
};

// The cores this process may run on: fewer than the machine's when it is
// pinned (taskset), so that "all cores" means the ones it really has.
inline int usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Processor time of the whole process (all threads), user and system.
inline double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Timing {
  double wall = 0;  // median
  double cpu = 0;   // median
};

// The medians of `repetitions` runs of `run`. Processor time shows the work
// done even when other programs hold cores and the wall time cannot.
template <typename Run>
Timing median_time(int repetitions, Run run) {
  std::vector<double> walls;
  std::vector<double> cpus;
  for (int i = 0; i < repetitions; ++i) {
    const double cpu_start = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    run();
    walls.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    cpus.push_back(cpu_seconds() - cpu_start);
  }
  std::sort(walls.begin(), walls.end());
  std::sort(cpus.begin(), cpus.end());
  return Timing{walls[walls.size() / 2], cpus[cpus.size() / 2]};
}

struct TimingPair {
  Timing first;
  Timing second;
  double wall_ratio = 0;  // median of the repetitions' first / second
};

// The same for two runs to compare, taken in turns (each going first every
// other time), so that the load of a shared machine, drifting over the
// runs, weighs on both alike.
template <typename First, typename Second>
TimingPair median_times(int repetitions, First first, Second second) {
  std::vector<double> walls[2];
  std::vector<double> cpus[2];
  std::vector<double> ratios;
  auto time = [&](int which, auto& run) {
    const double cpu_start = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    run();
    walls[which].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    cpus[which].push_back(cpu_seconds() - cpu_start);
  };
  for (int i = 0; i < repetitions; ++i) {
    if (i % 2 == 0) {
      time(0, first);
      time(1, second);
    } else {
      time(1, second);
      time(0, first);
    }
    ratios.push_back(walls[0].back() / walls[1].back());
  }
  auto median = [](std::vector<double>& values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  return TimingPair{Timing{median(walls[0]), median(cpus[0])}, Timing{median(walls[1]), median(cpus[1])},
                    median(ratios)};
}

// The rows of a scan (first) against a bare parse (second) with `cores`
// threads and with one, and the speed-up of each.
inline void print_scan_rows(int cores, const TimingPair& all, const TimingPair& one) {
  auto row = [](int threads, const TimingPair& times) {
    fmt::print("{:>2} threads: scan {:7.0f} ms ({:7.0f} ms cpu)   bare parse {:7.0f} ms ({:7.0f} ms cpu)   "
               "scan / bare {:.2f} ({:.2f} cpu)\n",
               threads, times.first.wall * 1e3, times.first.cpu * 1e3, times.second.wall * 1e3,
               times.second.cpu * 1e3, times.wall_ratio, times.first.cpu / times.second.cpu);
  };
  row(cores, all);
  row(1, one);
  fmt::print("speed-up with {} threads: scan {:.2f}x, bare parse {:.2f}x (goal for the scan: {:.1f}x)\n", cores,
             one.first.wall / all.first.wall, one.second.wall / all.second.wall, 0.6 * cores);
}

inline std::size_t count_kind(const core::BuildingBlock& block, core::BuildingBlockKind kind) {
  std::size_t n = block.kind == kind ? 1 : 0;
  for (const core::BuildingBlock& child : block.children) n += count_kind(child, kind);
  return n;
}

inline std::size_t count_references(const core::BuildingBlock& block) {
  std::size_t n = block.dependencies.size();
  for (const core::BuildingBlock& child : block.children) n += count_references(child);
  return n;
}

// Times `scan` of the workspace at `root` against a bare parse of `files`
// with `grammar`, with all cores and with one thread, and prints the
// medians of `repetitions` runs; the scan's blocks of `file_kind` are
// counted as its files.
inline void compare_scan_with_bare_parse(const std::filesystem::path& root, const std::vector<std::filesystem::path>& files,
                                         int repetitions,
                                         const std::function<scanner::ScanResult(const std::filesystem::path&)>& scan,
                                         const std::function<void()>& bare_parse,
                                         core::BuildingBlockKind file_kind = core::BuildingBlockKind::File);

inline void compare_scan_with_bare_parse(const std::filesystem::path& root, const std::vector<std::filesystem::path>& files,
                                         scanner::syntax::Grammar grammar, int repetitions,
                                         const std::function<scanner::ScanResult(const std::filesystem::path&)>& scan,
                                         core::BuildingBlockKind file_kind = core::BuildingBlockKind::File) {
  auto bare_parse = [&] {
    tbb::parallel_for_each(files.begin(), files.end(), [&](const std::filesystem::path& file) {
      support::Result<std::string> text = support::fs::read_text(file);
      if (!text) std::abort();
      const scanner::syntax::Tree tree = scanner::syntax::parse(grammar, *text);
      if (ts_node_child_count(tree.root()) == 0) std::abort();
    });
  };
  compare_scan_with_bare_parse(root, files, repetitions, scan, bare_parse, file_kind);
}

// The same with a bare parse of one's own (files of several grammars).
inline void compare_scan_with_bare_parse(const std::filesystem::path& root, const std::vector<std::filesystem::path>& files,
                                         int repetitions,
                                         const std::function<scanner::ScanResult(const std::filesystem::path&)>& scan,
                                         const std::function<void()>& bare_parse,
                                         core::BuildingBlockKind file_kind) {
  std::uintmax_t bytes = 0;
  for (const std::filesystem::path& file : files) bytes += std::filesystem::file_size(file);
  fmt::print("workspace: {} files, {:.1f} MB at {}\n", files.size(), static_cast<double>(bytes) / 1e6, root.string());

  std::size_t packages = 0;
  std::size_t scanned_files = 0;
  std::size_t references = 0;
  auto run_scan = [&] {
    scanner::ScanResult result = scan(root);
    if (!result) {
      fmt::print(stderr, "scan failed: {}\n", result.error().message);
      std::exit(1);
    }
    packages = result->size();
    scanned_files = 0;
    references = 0;
    for (const core::BuildingBlock& package : *result) {
      scanned_files += count_kind(package, file_kind);
      references += count_references(package);
    }
  };
  const int cores = usable_cores();
  run_scan();  // warm the page cache and build the grammars and queries once
  bare_parse();

  TimingPair all;
  TimingPair one;
  {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(cores));
    all = median_times(repetitions, run_scan, bare_parse);
  }
  {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
    one = median_times(repetitions, run_scan, bare_parse);
  }
  fmt::print("scanned: {} packages, {} files, {} references\n", packages, scanned_files, references);
  fmt::print("medians of {} runs, scan and bare parse in turns (wall time, processor time of all threads)\n",
             repetitions);
  print_scan_rows(cores, all, one);
}

}  // namespace quillbarrow::bench
