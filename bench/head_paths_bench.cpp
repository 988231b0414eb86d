// Scans a Dart or Go workspace twice, parsing only the heads of its files
// (as every scan does) and parsing them whole, tells whether the two scan
// documents are identical, and times both (medians, on all cores).
//
// Then lists the files whose head costs most, each read both ways on one
// thread: where the time of the head path goes.
//
// Usage: head_paths_bench dart|go DIRECTORY [repetitions]

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "core/workspace.h"
#include "scanner/contract.h"
#include "scanner/dart/module_scanner.h"
#include "scanner/go/module_scanner.h"
#include "support/fs.h"

namespace {

namespace stdfs = std::filesystem;
using namespace quillbarrow;

// Takes the values by copy, sorts them and returns the upper middle one; for example, {3, 1, 2, 4}
// sorts to index 2, giving 3. The vector must not be empty.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // A missing argument or a language other than dart or go exits with 2.
  if (argc < 3 || (std::string_view(argv[1]) != "dart" && std::string_view(argv[1]) != "go")) {
    fmt::print(stderr, "usage: head_paths_bench dart|go DIRECTORY [repetitions]\n");
    return 2;
  }
  const bool dart = std::string_view(argv[1]) == "dart";
  const stdfs::path root = argv[2];
  // A non-numeric count makes atoi return 0, which is clamped to 1; without the argument, 3
  // repetitions are run.
  const int repetitions = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;

  // Ends the process with 1 when a scan fails. The pretty JSON document is returned, so the two
  // parse modes can be compared as plain strings.
  auto scan = [&](bool whole) -> std::string {
    scanner::ScanConfig config;
    config.parse_whole_files = whole;
    scanner::ScanResult result = dart ? scanner::dart::scan_dart_workspace(root, config)
                                      : scanner::go::scan_go_workspace(root, config);
    if (!result) {
      fmt::print(stderr, "scan failed: {}\n", result.error().message);
      std::exit(1);
    }
    return core::Workspace{std::move(*result)}.to_json_pretty();
  };
  // Each mode is scanned once in full before timing, and the two documents are compared byte for
  // byte.
  const std::string head = scan(false);
  const std::string whole = scan(true);
  std::size_t files = 0;
  // Counts exact matches of the text "kind": "File" in the head document, which depends on the
  // pretty printer's spacing.
  for (std::size_t at = head.find("\"kind\": \"File\""); at != std::string::npos;
       at = head.find("\"kind\": \"File\"", at + 1)) {
    ++files;
  }
  fmt::print("{} file blocks, scan documents {} ({} bytes)\n", files, head == whole ? "identical" : "DIFFER",
             head.size());

  // Index 0 holds head-scan times and index 1 whole-file times; each gets exactly `repetitions`
  // entries.
  std::vector<double> times[2];
  for (int i = 0; i < repetitions; ++i) {
    for (int k = 0; k < 2; ++k) {
      // The order alternates: even i runs heads then whole files, odd i runs whole files then
      // heads, so neither mode always runs first.
      const bool whole_run = (i + k) % 2 == 1;
      const auto start = std::chrono::steady_clock::now();
      (void)scan(whole_run);
      times[whole_run ? 1 : 0].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  }
  fmt::print("heads {:.0f} ms, whole files {:.0f} ms (medians of {}), heads / whole {:.2f}\n",
             median(times[0]) * 1000, median(times[1]) * 1000, repetitions, median(times[0]) / median(times[1]));

  // One file's single-threaded head and whole read times, with its size and path.
  struct FileTime {
    double head = 0;
    double whole = 0;
    std::size_t bytes = 0;
    std::string path;
  };
  std::vector<FileTime> costs;
  const std::string extension = dart ? ".dart" : ".go";
  // The directory iterator is built without an error code, so a failure during the walk throws.
  for (const stdfs::directory_entry& entry : stdfs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().extension() != extension) continue;
    const support::Result<std::string> text = support::fs::read_text(entry.path());
    if (!text) continue;
    FileTime cost{0, 0, text->size(), entry.path().string()};
    // Each file is read in head mode first, then whole, on the calling thread; the results are
    // discarded and only the time is kept.
    for (const bool whole_file : {false, true}) {
      const auto start = std::chrono::steady_clock::now();
      if (dart) {
        (void)scanner::dart::module_scanner::read_uris(*text, cost.path, scanner::kParseTimeLimit, whole_file);
      } else {
        (void)scanner::go::module_scanner::read_imports(*text, false, cost.path, scanner::kParseTimeLimit, whole_file);
      }
      (whole_file ? cost.whole : cost.head) = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    costs.push_back(std::move(cost));
  }
  // Sorts the files by head cost, slowest first, for the listing below.
  std::sort(costs.begin(), costs.end(), [](const FileTime& a, const FileTime& b) { return a.head > b.head; });
  double head_total = 0;
  double whole_total = 0;
  for (const FileTime& cost : costs) {
    head_total += cost.head;
    whole_total += cost.whole;
  }
  fmt::print("{} files on one thread: heads {:.0f} ms, whole files {:.0f} ms; the costliest heads:\n", costs.size(),
             head_total * 1000, whole_total * 1000);
  // Prints at most the eight costliest heads.
  for (std::size_t i = 0; i < std::min<std::size_t>(costs.size(), 8); ++i) {
    fmt::print("  {:8.1f} ms head {:8.1f} ms whole {:9} bytes  {}\n", costs[i].head * 1000, costs[i].whole * 1000,
               costs[i].bytes, costs[i].path);
  }
  // Exits with 1 when the head and whole scan documents differ.
  return head == whole ? 0 : 1;
}
