#pragma once
// What the benchmarks of the purpose-built import readers share: how a
// reference is shown when two paths are compared, one thread's time over a
// corpus, where a reader stopped, and the list of files a bare parse reads.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>
#include <oneapi/tbb/parallel_for_each.h>

#include "core/workspace.h"
#include "support/pool.h"

namespace quillbarrow::bench {

// One file of a corpus: its path as shown and its text.
struct Source {
  std::string name;
  std::string text;
};

// "package | module path | item | line | statement" of a reference.
inline std::string shown_reference(const core::DependencyReference& r) {
  return fmt::format("{} | {} | {} | {} | {}", r.package, r.module_path.value_or("-"), r.item,
                     r.location ? r.location->line : 0, r.location ? std::string(r.location->statement.view()) : "");
}

// Seconds of one thread over every item, the fastest of three rounds.
template <typename Items, typename Work>
double best_of_three_seconds(const Items& items, Work&& work) {
  double best = 1e30;
  for (int round = 0; round < 3; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (const auto& item : items) work(item);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// Prints "unsure {name}:{line}: {the line's text}" for the line holding
// offset `at` of `text`, where a reader gave up.
inline void print_unsure(std::string_view name, std::string_view text, std::size_t at) {
  const std::size_t line_start = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
  const std::size_t from = line_start == std::string_view::npos ? 0 : line_start + 1;
  const auto line = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(from), '\n') + 1;
  const std::size_t end = std::min(text.find('\n', from), from + 120);
  fmt::print("unsure {}:{}: {}\n", name, line, text.substr(from, end - from));
}

// The regular files below `root` (links and node_modules, .git and
// __pycache__ directories left out), sorted.
inline std::vector<std::filesystem::path> files_below(const std::filesystem::path& root) {
  namespace stdfs = std::filesystem;
  std::vector<stdfs::path> files;
  std::error_code error;
  for (stdfs::recursive_directory_iterator it(root, stdfs::directory_options::skip_permission_denied, error), end;
       it != end; it.increment(error)) {
    if (error) break;
    const std::string name = it->path().filename().native();
    if (it->is_directory(error) && (name == "node_modules" || name == ".git" || name == "__pycache__")) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file(error) && !it->is_symlink(error)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The paths a list file names, one a line.
inline std::vector<std::string> listed_paths(const char* list) {
  std::ifstream in(list);
  std::vector<std::string> paths;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) paths.push_back(line);
  }
  return paths;
}

// Parses each file a list file names, in parallel, in the process the
// program sets up (huge pages for the heaps included), so that the figure is
// held against a scan on equal terms.
template <typename ParseFile>
int bare_parse_listed(const char* list, ParseFile parse_file) {
  support::pool::Lifetime pool;
  const std::vector<std::string> paths = listed_paths(list);
  tbb::parallel_for_each(paths.begin(), paths.end(), parse_file);
  return 0;
}

// The command line of a reader's benchmark: "--bare-parse LIST" runs
// `bare_parse` on the list; otherwise "[--unsure] [DIRECTORY...]" runs
// `generated` and then `tree` on each directory, each told whether to name
// the files the reader left to the parse. 1 when one of them found a
// difference.
template <typename BareParse, typename Generated, typename Tree>
int reader_bench_main(int argc, char** argv, BareParse bare_parse, Generated generated, Tree tree) {
  if (argc == 3 && std::string_view(argv[1]) == "--bare-parse") return bare_parse(argv[2]);
  bool show_unsure = false;
  int first = 1;
  if (argc > 1 && std::string_view(argv[1]) == "--unsure") {
    show_unsure = true;
    first = 2;
  }
  bool alike = generated(show_unsure);
  for (int i = first; i < argc; ++i) alike = tree(argv[i], show_unsure) && alike;
  return alike ? 0 : 1;
}

}  // namespace quillbarrow::bench
