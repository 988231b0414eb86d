// Times the scan of a real workspace, as a user runs it (configuration file
// read, languages detected, every scanner the workspace needs), against a
// bare parallel tree-sitter parse of the source files that scan reads, on
// all cores and on one thread.
//
// The files are the leaf blocks of the scan whose path names a source file
// below the directory (the JavaScript/TypeScript, Svelte, Vue and PHP
// scanners name their file blocks so); each is parsed with the grammar its
// scanner uses for it, a Vue component as its script blocks. Leaf blocks
// that name no file (the module blocks of other languages) are counted and
// left out of the bare parse.
//
// For a workspace whose blocks name no files, a list of the files the scan
// reads (one path a line, as `strace -f -e trace=openat` of a scan shows
// them opened) may be given instead; each file whose extension names a
// grammar (those above, and .kt/.kts, .java, .go, .dart, .py, .rs, .cs) is
// parsed with it, the rest (manifests) left out.
//
// A last line times one walk of the tree as the scan starts with it (the
// listings of every directory the scanners may enter) and gives what the
// scan costs beyond that walk against the bare parse: (scan - walk) / bare,
// the median and the lowest of the repetitions (the lowest is what a busy
// machine disturbs least).
//
// Usage: real_scan_bench DIRECTORY [repetitions] [FILE LIST]

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>
#include <oneapi/tbb/parallel_for_each.h>

#include "analysis/scan.h"
#include "bench/scan_bench.h"
#include "scanner/contract.h"
#include "scanner/javascript/vue.h"
#include "scanner/syntax.h"
#include "support/fs.h"
#include "support/paths.h"
#include "support/tree_listing.h"

namespace {

namespace bench = quillbarrow::bench;
namespace stdfs = std::filesystem;
using quillbarrow::core::BuildingBlock;
using quillbarrow::scanner::syntax::Grammar;

// How the scan parses a file of this extension; Vue components are parsed
// as their script blocks, by `lang`.
enum class Parse { Grammar, Vue };
struct FileParse {
  Parse how = Parse::Grammar;
  Grammar grammar = Grammar::JavaScript;
};

std::optional<FileParse> parse_of(std::string_view extension) {
  static const std::map<std::string_view, Grammar> kGrammars = {
      {"js", Grammar::JavaScript}, {"jsx", Grammar::JavaScript}, {"mjs", Grammar::JavaScript},
      {"cjs", Grammar::JavaScript}, {"ts", Grammar::TypeScript}, {"mts", Grammar::TypeScript},
      {"cts", Grammar::TypeScript}, {"tsx", Grammar::Tsx},       {"svelte", Grammar::Svelte},
      {"php", Grammar::Php},       {"PHP", Grammar::Php},       {"kt", Grammar::Kotlin},
      {"kts", Grammar::Kotlin},    {"java", Grammar::Java},     {"go", Grammar::Go},
      {"dart", Grammar::Dart},     {"py", Grammar::Python},     {"rs", Grammar::Rust},
      {"cs", Grammar::CSharp}};
  if (extension == "vue") return FileParse{Parse::Vue};
  const auto found = kGrammars.find(extension);
  if (found == kGrammars.end()) return std::nullopt;
  return FileParse{Parse::Grammar, found->second};
}

struct SourceFile {
  stdfs::path path;
  FileParse parse;
};

void collect_files(const BuildingBlock& block, const stdfs::path& root, std::vector<SourceFile>& files,
                   std::size_t& unnamed) {
  for (const BuildingBlock& child : block.children) collect_files(child, root, files, unnamed);
  if (!block.children.empty()) return;
  const stdfs::path path = root / block.path;
  const std::optional<std::string_view> extension = quillbarrow::support::paths::extension(block.path);
  const std::optional<FileParse> parse = extension ? parse_of(*extension) : std::nullopt;
  if (!parse || block.path.empty() || !quillbarrow::support::fs::is_file(path)) {
    ++unnamed;
    return;
  }
  files.push_back(SourceFile{path, *parse});
}

void bare_parse(const SourceFile& file) {
  namespace syntax = quillbarrow::scanner::syntax;
  quillbarrow::support::Result<std::string> text = quillbarrow::support::fs::read_text(file.path);
  if (!text) std::abort();
  if (file.parse.how == Parse::Grammar) {
    const syntax::Tree tree = syntax::parse(file.parse.grammar, *text);
    if (ts_node_is_null(tree.root())) std::abort();
    return;
  }
  for (const auto& block : quillbarrow::scanner::javascript::vue::extract_script_blocks(*text)) {
    const syntax::Tree tree = syntax::parse(block.is_typescript ? Grammar::TypeScript : Grammar::JavaScript,
                                            block.content);
    if (ts_node_is_null(tree.root())) std::abort();
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quillbarrow;
  if (argc < 2) {
    fmt::print(stderr, "usage: real_scan_bench DIRECTORY [repetitions] [FILE LIST]\n");
    return 2;
  }
  const stdfs::path root = argv[1];
  const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

  auto scan = [](const stdfs::path& dir) -> scanner::ScanResult {
    analysis::AnalysisResult<analysis::ScanContext> scanned = analysis::scan::load_and_scan(dir, std::nullopt, std::nullopt);
    if (!scanned) return support::Error{scanned.error().message()};
    return std::move(scanned->workspace.roots);
  };
  scanner::ScanResult first = scan(root);
  if (!first) {
    fmt::print(stderr, "scan failed: {}\n", first.error().message);
    return 1;
  }
  std::vector<SourceFile> files;
  std::size_t unnamed = 0;
  if (argc > 3) {
    std::ifstream list(argv[3]);
    std::set<std::string> seen;
    for (std::string line; std::getline(list, line);) {
      const std::optional<std::string_view> extension = quillbarrow::support::paths::extension(line);
      const std::optional<FileParse> parse = extension ? parse_of(*extension) : std::nullopt;
      if (parse && seen.insert(line).second && quillbarrow::support::fs::is_file(line)) {
        files.push_back(SourceFile{line, *parse});
      }
    }
  } else {
    for (const BuildingBlock& block : *first) collect_files(block, root, files, unnamed);
  }
  std::map<std::string, std::size_t> by_grammar;
  for (const SourceFile& file : files) {
    ++by_grammar[file.parse.how == Parse::Vue ? std::string("vue scripts")
                                              : std::string(scanner::syntax::grammar_name(file.parse.grammar))];
  }
  for (const auto& [grammar, count] : by_grammar) fmt::print("{}: {} files\n", grammar, count);
  if (unnamed > 0) fmt::print("{} leaf blocks name no source file and are not in the bare parse\n", unnamed);

  std::vector<stdfs::path> paths;
  for (const SourceFile& file : files) paths.push_back(file.path);
  auto bare = [&] {
    tbb::parallel_for_each(files.begin(), files.end(), [](const SourceFile& file) { bare_parse(file); });
  };
  bench::compare_scan_with_bare_parse(root, paths, repetitions, scan, bare, core::BuildingBlockKind::Module);

  auto walk = [&] {
    const auto tree = support::TreeListing::walk(
        root, [](std::string_view name) { return !scanner::contract::should_exclude_directory(name); });
    if (tree->find(root) == nullptr) std::abort();
  };
  // Scan, bare parse and walk are timed in turns, each going first in turn,
  // so that all three see the same load; the ratio is the median of the
  // repetitions' own.
  auto walk_row = [&](int threads) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
    const std::function<void()> runs[3] = {[&] { (void)scan(root); }, bare, walk};
    std::vector<double> walls[3];
    std::vector<double> cpus[3];
    std::vector<double> ratios;
    std::vector<double> cpu_ratios;
    for (int i = 0; i < repetitions; ++i) {
      for (int k = 0; k < 3; ++k) {
        const int which = (i + k) % 3;
        const double cpu_start = bench::cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        runs[which]();
        walls[which].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        cpus[which].push_back(bench::cpu_seconds() - cpu_start);
      }
      ratios.push_back((walls[0].back() - walls[2].back()) / walls[1].back());
      cpu_ratios.push_back((cpus[0].back() - cpus[2].back()) / cpus[1].back());
    }
    auto median = [](std::vector<double> values) {
      std::sort(values.begin(), values.end());
      return values[values.size() / 2];
    };
    fmt::print("{:>2} threads: walk {:7.0f} ms ({:7.0f} ms cpu) beside scan {:.0f} ms and bare parse {:.0f} ms   "
               "(scan - walk) / bare {:.2f} ({:.2f} cpu), lowest {:.2f}\n",
               threads, median(walls[2]) * 1e3, median(cpus[2]) * 1e3, median(walls[0]) * 1e3, median(walls[1]) * 1e3,
               median(ratios), median(cpu_ratios), *std::min_element(ratios.begin(), ratios.end()));
  };
  walk_row(bench::usable_cores());
  walk_row(1);
  return 0;
}
