#pragma once
// What the benchmarks of the purpose-built readers share: the files below
// a directory, the fastest of three single-thread rounds, where a reader
// stopped, the bare parallel parse of a list of files, and the arguments
// ([--unsure] [DIRECTORY...] or --bare-parse LIST). Header-only, since every
// benchmark is a program of its own.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>
#include <oneapi/tbb/parallel_for_each.h>

#include "support/pool.h"

namespace quillbarrow::bench {

// The regular files below `root` that `wanted` takes, in path order,
// node_modules and .git left out.
inline std::vector<std::filesystem::path> files_below(const std::filesystem::path& root,
                                                      const std::function<bool(const std::filesystem::path&)>& wanted) {
  namespace stdfs = std::filesystem;
  std::vector<stdfs::path> files;
  std::error_code error;
  for (stdfs::recursive_directory_iterator it(root, stdfs::directory_options::skip_permission_denied, error), end;
       it != end; it.increment(error)) {
    if (error) break;
    const std::string name = it->path().filename().native();
    if (it->is_directory(error) && (name == "node_modules" || name == ".git")) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file(error) && !it->is_symlink(error) && wanted(it->path())) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Seconds of one thread over every item, the fastest of three rounds.
template <typename Item, typename Work>
double fastest_seconds(const std::vector<Item>& items, Work&& work) {
  double best = 1e30;
  for (int round = 0; round < 3; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (const Item& item : items) work(item);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// "unsure NAME:LINE: TEXT", the line of `text` holding byte `at`.
inline void print_unsure(std::string_view name, std::string_view text, std::size_t at) {
  const std::size_t line_start = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
  const std::size_t from = line_start == std::string_view::npos ? 0 : line_start + 1;
  const auto line = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(from), '\n') + 1;
  const std::size_t end = std::min(text.find('\n', from), from + 120);
  fmt::print("unsure {}:{}: {}\n", name, line, text.substr(from, end - from));
}

// Runs `parse` on every path listed in `list` (one a line) on all cores, in
// the process the program sets up, huge pages for the heaps included, so
// that the figure is held against a scan on equal terms.
inline int bare_parse(const char* list, const std::function<void(const std::string&)>& parse) {
  support::pool::Lifetime pool;
  std::ifstream in(list);
  std::vector<std::string> paths;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) paths.push_back(line);
  }
  tbb::parallel_for_each(paths.begin(), paths.end(), parse);
  return 0;
}

// The program: `--bare-parse LIST`, or the generated corpus and then each
// directory given, run with whether unsure texts are shown. Exits with 1
// when a run found a difference.
inline int reader_bench_main(int argc, char** argv, const std::function<void(const std::string&)>& parse,
                             const std::function<bool(std::string_view directory, bool show_unsure)>& run) {
  if (argc == 3 && std::string_view(argv[1]) == "--bare-parse") return bare_parse(argv[2], parse);
  bool show_unsure = false;
  int first = 1;
  if (argc > 1 && std::string_view(argv[1]) == "--unsure") {
    show_unsure = true;
    first = 2;
  }
  bool alike = run({}, show_unsure);
  for (int i = first; i < argc; ++i) alike = run(argv[i], show_unsure) && alike;
  return alike ? 0 : 1;
}

}  // namespace quillbarrow::bench
