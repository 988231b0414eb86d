// Times the Rust scan of a generated Cargo workspace against a bare parallel
// tree-sitter parse of the same files, and the scan's scaling with threads.
// The workspace: 20 crates of 301 files each: lib.rs declaring 10 area
// modules and re-exporting items (also through a public prelude module);
// each area a mod.rs declaring 26 module files and an inner directory module
// with 2 more; every file 50 to 150 lines with crate, self and super uses,
// uses of other crates (directly and through their re-exports), external
// uses, path expressions in function bodies and an inline test module.
//
// The bare parse reads and parses every file (listed beforehand) with the
// Rust grammar on the same pool and finds nothing in the trees; the scan
// does everything a user's scan does: manifests, the crate-name walk, the
// re-export maps, listings, parsing, the walk over every tree, resolution,
// line counts, the fix-up passes and the model.
//
// Usage: rust_scan_bench [repetitions] [directory to generate into]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <fmt/core.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for_each.h>

#include "scanner/rust/rust_scanner.h"
#include "scanner/syntax.h"
#include "support/fs.h"

namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kCrates = 20;
constexpr int kAreas = 10;
constexpr int kModulesPerArea = 26;
constexpr int kInnerModules = 2;

void write(const stdfs::path& path, const std::string& text) {
  stdfs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string crate_name(int c) { return fmt::format("crate-{:02}", c); }
std::string crate_ident(int c) { return fmt::format("crate_{:02}", c); }

// The body every module file shares: items, functions with path
// expressions, an impl block and an inline test module.
std::string module_body(std::mt19937& rng, int area, int module) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::string s;
  s += fmt::format("/// Item {} of area {}.\n#[derive(Debug, Clone, Default)]\npub struct Item{} {{\n", module, area,
                   module);
  s += "    pub id: u64,\n    pub name: String,\n    pub tags: Vec<String>,\n}\n\n";
  const int functions = 2 + pick(5);
  for (int f = 0; f < functions; ++f) {
    s += fmt::format("/// Computes part {} of the result.\n", f);
    s += fmt::format("pub fn compute_{}(input: u64, items: &[Item{}]) -> u64 {{\n", f, module);
    s += "    let mut total = input;\n";
    s += "    for item in items {\n";
    s += "        if item.tags.iter().any(|t| t == \"x\") && item.id > total {\n";
    s += fmt::format("            total += crate::a{}::m{}::helper(item.id);\n", pick(kAreas), pick(kModulesPerArea));
    s += "        } else {\n";
    s += "            total -= item.name.len() as u64;\n";
    s += "        }\n";
    s += "    }\n";
    if (pick(2) == 0) s += fmt::format("    total += super::m{}::LIMIT;\n", pick(kModulesPerArea));
    s += "    println!(\"{}\", total);\n";
    s += "    total\n";
    s += "}\n\n";
  }
  s += fmt::format("impl Item{} {{\n", module);
  s += "    pub fn new(id: u64) -> Self {\n";
  s += "        Self { id, name: String::new(), tags: Vec::new() }\n";
  s += "    }\n";
  s += "}\n\n";
  s += "pub const LIMIT: u64 = 10;\n\n";
  s += "pub fn helper(x: u64) -> u64 {\n    x + LIMIT\n}\n\n";
  s += "#[cfg(test)]\nmod tests {\n    use super::*;\n\n    #[test]\n    fn works() {\n";
  s += "        assert_eq!(helper(1), 11);\n    }\n}\n";
  return s;
}

std::string module_file(std::mt19937& rng, int c, int area, int module) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::string s;
  s += fmt::format("//! Generated module {} of area {}.\n", module, area);
  s += fmt::format("use crate::a{}::m{}::Item{};\n", pick(kAreas), pick(kModulesPerArea), pick(kModulesPerArea));
  s += fmt::format("use super::m{}::{{helper, LIMIT}};\n", pick(kModulesPerArea));
  if (pick(2) == 0) s += fmt::format("use self::nested::Thing{};\n", module);
  const int other = (c + 1 + pick(kCrates - 1)) % kCrates;
  s += fmt::format("use {}::a{}::m{}::Item{};\n", crate_ident(other), pick(kAreas), pick(kModulesPerArea),
                   pick(kModulesPerArea));
  s += fmt::format("use {}::Item0;\n", crate_ident(other));             // through a re-export
  s += fmt::format("use {}::prelude::Item{};\n", crate_ident(other), pick(kModulesPerArea));
  s += "use std::collections::HashMap;\nuse serde::{Deserialize, Serialize};\n";
  if (pick(3) == 0) s += "use crate::{a0::m0::Item0 as First, a1::m1::Item1};\n";
  s += "\n";
  s += fmt::format("pub mod nested {{\n    pub struct Thing{};\n    use super::super::m0::Item0;\n}}\n\n", module);
  s += module_body(rng, area, module);
  return s;
}

void generate(const stdfs::path& root, std::vector<stdfs::path>& files) {
  std::mt19937 rng(20240601);
  std::string members = "[workspace]\nmembers = [\"crates/*\"]\n";
  write(root / "Cargo.toml", members);
  for (int c = 0; c < kCrates; ++c) {
    const stdfs::path dir = root / "crates" / crate_name(c);
    write(dir / "Cargo.toml", fmt::format("[package]\nname = \"{}\"\nversion = \"0.1.0\"\n\n[dependencies]\n{} = {{ path = "
                                          "\"../{}\" }}\nserde = \"1\"\n",
                                          crate_name(c), crate_name((c + 1) % kCrates), crate_name((c + 1) % kCrates)));
    std::string lib = "//! Generated crate.\n";
    for (int a = 0; a < kAreas; ++a) lib += fmt::format("pub mod a{};\n", a);
    lib += "\npub use a0::m0::Item0;\npub use a1::m1::{Item1, helper};\n";
    lib += "pub mod prelude {\n    pub use crate::a2::m2::*;\n}\n";
    const stdfs::path lib_file = dir / "src/lib.rs";
    write(lib_file, lib);
    files.push_back(lib_file);
    for (int a = 0; a < kAreas; ++a) {
      const stdfs::path area = dir / "src" / fmt::format("a{}", a);
      std::string mod = "pub mod inner;\n";
      for (int m = 0; m < kModulesPerArea; ++m) mod += fmt::format("pub mod m{};\n", m);
      mod += "\npub use self::m0::Item0;\npub use inner::x0::Item0 as InnerItem;\n";
      write(area / "mod.rs", mod);
      files.push_back(area / "mod.rs");
      for (int m = 0; m < kModulesPerArea; ++m) {
        const stdfs::path file = area / fmt::format("m{}.rs", m);
        write(file, module_file(rng, c, a, m));
        files.push_back(file);
      }
      std::string inner;
      for (int x = 0; x < kInnerModules; ++x) inner += fmt::format("pub mod x{};\n", x);
      write(area / "inner/mod.rs", inner);
      files.push_back(area / "inner/mod.rs");
      for (int x = 0; x < kInnerModules; ++x) {
        const stdfs::path file = area / fmt::format("inner/x{}.rs", x);
        write(file, "use super::super::m1::Item1;\n" + module_body(rng, a, x));
        files.push_back(file);
      }
    }
  }
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor time of the whole process (all threads), user and system.
double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Timing {
  double wall = 0;  // median
  double cpu = 0;   // median
};

// The medians of `repetitions` runs of `first` and of `second`, taken in
// turns, so that a change in the load of a shared machine falls on both.
// Processor time shows the work done even when other programs hold cores
// and the wall time cannot.
template <typename First, typename Second>
std::pair<Timing, Timing> median_times(int repetitions, First first, Second second) {
  std::vector<double> walls[2];
  std::vector<double> cpus[2];
  auto measure = [&](int which, auto& run) {
    const double cpu_start = cpu_seconds();
    const Clock::time_point start = Clock::now();
    run();
    walls[which].push_back(seconds_since(start));
    cpus[which].push_back(cpu_seconds() - cpu_start);
  };
  for (int i = 0; i < repetitions; ++i) {
    measure(0, first);
    measure(1, second);
  }
  auto median = [](std::vector<double>& values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  return {Timing{median(walls[0]), median(cpus[0])}, Timing{median(walls[1]), median(cpus[1])}};
}

std::size_t count_modules(const quillbarrow::core::BuildingBlock& block) {
  std::size_t n = block.kind == quillbarrow::core::BuildingBlockKind::Module ? 1 : 0;
  for (const auto& child : block.children) n += count_modules(child);
  return n;
}

std::size_t count_references(const quillbarrow::core::BuildingBlock& block) {
  std::size_t n = block.dependencies.size();
  for (const auto& child : block.children) n += count_references(child);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quillbarrow;
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const stdfs::path root = argc > 2 ? stdfs::path(argv[2])
                                    : stdfs::temp_directory_path() / fmt::format("qb-rust-bench-{}", ::getpid());
  const bool remove_after = argc <= 2;
  stdfs::remove_all(root);

  std::vector<stdfs::path> files;
  generate(root, files);
  std::uintmax_t bytes = 0;
  for (const stdfs::path& f : files) bytes += stdfs::file_size(f);
  fmt::print("workspace: {} crates, {} files, {:.1f} MB at {}\n", kCrates, files.size(), bytes / 1e6, root.string());

  const scanner::ScanConfig config;
  std::size_t modules = 0;
  std::size_t references = 0;
  auto scan = [&] {
    scanner::ScanResult result = scanner::rust::scan_rust_workspace(root, config);
    if (!result) {
      fmt::print(stderr, "scan failed: {}\n", result.error().message);
      std::exit(1);
    }
    modules = 0;
    references = 0;
    for (const auto& crate : *result) {
      modules += count_modules(crate);
      references += count_references(crate);
    }
  };
  auto bare_parse = [&] {
    tbb::parallel_for_each(files.begin(), files.end(), [](const stdfs::path& file) {
      support::Result<std::string> text = support::fs::read_text(file);
      if (!text) std::abort();
      const scanner::syntax::Tree tree = scanner::syntax::parse(scanner::syntax::Grammar::Rust, *text);
      if (ts_node_child_count(tree.root()) == 0) std::abort();
    });
  };

  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  scan();  // warm the page cache and build the grammar tables once
  bare_parse();

  Timing scan_all;
  Timing bare_all;
  Timing scan_one;
  Timing bare_one;
  {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(cores));
    std::tie(scan_all, bare_all) = median_times(repetitions, scan, bare_parse);
  }
  {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
    std::tie(scan_one, bare_one) = median_times(repetitions, scan, bare_parse);
  }
  fmt::print("scanned: {} modules, {} references\n", modules, references);
  fmt::print("medians of {} runs (wall time, processor time of all threads)\n", repetitions);
  auto row = [](int threads, const Timing& scan_time, const Timing& bare_time) {
    fmt::print("{:>2} threads: scan {:7.0f} ms ({:7.0f} ms cpu)   bare parse {:7.0f} ms ({:7.0f} ms cpu)   "
               "scan / bare {:.2f} ({:.2f} cpu)\n",
               threads, scan_time.wall * 1e3, scan_time.cpu * 1e3, bare_time.wall * 1e3, bare_time.cpu * 1e3,
               scan_time.wall / bare_time.wall, scan_time.cpu / bare_time.cpu);
  };
  row(cores, scan_all, bare_all);
  row(1, scan_one, bare_one);
  fmt::print("goal: scan / bare at most 1.3\n");
  fmt::print("speed-up with {} threads: scan {:.2f}x, bare parse {:.2f}x (goal for the scan: {:.1f}x)\n", cores,
             scan_one.wall / scan_all.wall, bare_one.wall / bare_all.wall, 0.6 * cores);
  if (remove_after) stdfs::remove_all(root);
  return 0;
}
