// Times the Python scan of a generated monorepo against a bare parallel
// tree-sitter parse of the same files, and the scan's scaling with threads.
// The workspace: 40 sibling packages, each with a pyproject.toml and a src
// layout of 251 source files (10 areas of 23 modules, an __init__.py and a
// stub, and the package's own __init__.py), each file 40 to 120
// lines with plain, aliased, from, relative (one to three dots), wildcard,
// future, cross-package, standard-library, root-module and outside imports,
// imports nested in functions and try blocks, and importlib calls.
//
// The bare parse reads and parses every file (listed beforehand) with the
// Python grammar on the same pool and finds nothing in the trees; the scan
// does everything a user's scan does: discovery, the manifest walk, probes,
// listings, parsing, both import walks, classification, line counts and the
// model.
//
// Usage: python_scan_bench [repetitions] [directory to generate into]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <fmt/core.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for_each.h>

#include "scanner/python/python_scanner.h"
#include "scanner/syntax.h"
#include "support/fs.h"

namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPackages = 40;
constexpr int kAreas = 10;
constexpr int kModulesPerArea = 23;
constexpr const char* kAreaNames[kAreas] = {"models", "services", "views", "utils",   "handlers",
                                            "schemas", "storage", "tasks", "clients", "config"};
constexpr const char* kStdlib[] = {"os", "sys", "json", "logging", "typing", "dataclasses", "collections", "re"};
constexpr const char* kOutside[] = {"requests", "numpy", "pydantic", "sqlalchemy", "attr", "yaml"};

void write(const stdfs::path& path, const std::string& text) {
  stdfs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string package_name(int p) { return fmt::format("pkg_{:02}", p); }

std::string source_file(std::mt19937& rng, int p, int area, int module) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const std::string own = package_name(p);
  std::string s;
  s += fmt::format("\"\"\"Module {} of {}.\n\nGenerated for the scan benchmark.\n\"\"\"\n", module, kAreaNames[area]);
  if (pick(3) == 0) s += "from __future__ import annotations\n\n";
  s += fmt::format("import {}\nimport {}.path\n", kStdlib[pick(8)], "os");
  s += fmt::format("import {} as ext\n", kOutside[pick(6)]);
  s += fmt::format("from typing import Any, Optional\n");
  s += fmt::format("from . import mod_{}\n", pick(kModulesPerArea));
  s += fmt::format("from .mod_{} import Model{}, helper\n", pick(kModulesPerArea), pick(kModulesPerArea));
  s += fmt::format("from ..{}.mod_{} import Service\n", kAreaNames[pick(kAreas)], pick(kModulesPerArea));
  if (pick(4) == 0) s += fmt::format("from ... import {}\n", package_name((p + 3) % kPackages));
  if (pick(3) == 0) s += fmt::format("from ..{} import *\n", kAreaNames[pick(kAreas)]);
  s += fmt::format("import {}.{}.mod_{}\n", own, kAreaNames[pick(kAreas)], pick(kModulesPerArea));
  s += fmt::format("from {} import {}\n", own, kAreaNames[pick(kAreas)]);
  const int other = (p + 1 + pick(kPackages - 1)) % kPackages;
  s += fmt::format("from {}.{}.mod_{} import Client\n", package_name(other), kAreaNames[pick(kAreas)],
                   pick(kModulesPerArea));
  if (pick(5) == 0) s += "import manage\n";
  if (pick(8) == 0) s += "from importlib import import_module\n";
  s += "\n";
  s += "try:\n    import ujson as fast_json\nexcept ImportError:  # pragma: no cover\n    fast_json = None\n\n";
  s += fmt::format("\nclass Model{}:\n    \"\"\"A record.\"\"\"\n\n", module);
  s += "    def __init__(self, name: str, size: int = 0) -> None:\n";
  s += "        self.name = name\n        self.size = size\n        self.tags: list[str] = []\n\n";
  const int functions = 2 + pick(5);
  for (int f = 0; f < functions; ++f) {
    s += fmt::format("    def compute_{}(self, items: list[Any], limit: Optional[int] = None) -> int:\n", f);
    s += "        # Sum what fits below the limit.\n";
    s += "        total = 0\n";
    s += "        for item in items:\n";
    s += "            if limit is not None and total > limit:\n";
    s += "                break\n";
    s += "            total += len(str(item)) * 2 if item else -1\n";
    s += fmt::format("        return total + {}\n\n", f);
  }
  s += "\ndef helper(value: Any) -> dict[str, Any]:\n";
  s += "    import json as inner_json\n";
  s += "    data = {\"value\": value, \"items\": [x for x in range(10) if x % 2]}\n";
  s += "    return inner_json.loads(inner_json.dumps(data))\n\n";
  if (pick(6) == 0) {
    s += "\ndef load_plugin(name: str):\n";
    s += fmt::format("    module = importlib.import_module(\"{}.plugins.{}\")\n", own, kAreaNames[pick(kAreas)]);
    s += "    return getattr(module, name)\n";
  }
  return s;
}

void generate(const stdfs::path& root, std::vector<stdfs::path>& files) {
  std::mt19937 rng(20240601);
  write(root / "manage.py", "import sys\n\nif __name__ == \"__main__\":\n    sys.exit(0)\n");
  for (int p = 0; p < kPackages; ++p) {
    const std::string name = package_name(p);
    const stdfs::path dir = root / name;
    write(dir / "pyproject.toml",
          fmt::format("[project]\nname = \"{}\"\nversion = \"1.0\"\ndependencies = [\"requests>=2\", \"numpy\", "
                      "\"{}\"]\n\n[project.optional-dependencies]\ntest = [\"pytest\"]\n",
                      name, package_name((p + 1) % kPackages)));
    const stdfs::path package = dir / "src" / name;
    auto add = [&](const stdfs::path& file, const std::string& text) {
      write(file, text);
      files.push_back(file);
    };
    add(package / "__init__.py", "\"\"\"Package.\"\"\"\n");
    for (int a = 0; a < kAreas; ++a) {
      const stdfs::path area = package / kAreaNames[a];
      add(area / "__init__.py", "from .mod_0 import Model0\n");
      add(area / "mod_0.pyi", "class Model0:\n    name: str\n\ndef helper(value: object) -> dict: ...\n");
      for (int m = 0; m < kModulesPerArea; ++m) add(area / fmt::format("mod_{}.py", m), source_file(rng, p, a, m));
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

// The medians of `repetitions` runs of `run`. Processor time shows the work
// done even when other programs hold cores and the wall time cannot.
template <typename Run>
Timing median_time(int repetitions, Run run) {
  std::vector<double> walls;
  std::vector<double> cpus;
  for (int i = 0; i < repetitions; ++i) {
    const double cpu_start = cpu_seconds();
    const Clock::time_point start = Clock::now();
    run();
    walls.push_back(seconds_since(start));
    cpus.push_back(cpu_seconds() - cpu_start);
  }
  std::sort(walls.begin(), walls.end());
  std::sort(cpus.begin(), cpus.end());
  return Timing{walls[walls.size() / 2], cpus[cpus.size() / 2]};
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
                                    : stdfs::temp_directory_path() / fmt::format("qb-py-bench-{}", ::getpid());
  const bool remove_after = argc <= 2;
  stdfs::remove_all(root);

  std::vector<stdfs::path> files;
  generate(root, files);
  std::uintmax_t bytes = 0;
  for (const stdfs::path& f : files) bytes += stdfs::file_size(f);
  fmt::print("workspace: {} packages, {} files, {:.1f} MB at {}\n", kPackages, files.size(), bytes / 1e6,
             root.string());

  const scanner::ScanConfig config;
  std::size_t modules = 0;
  std::size_t references = 0;
  auto scan = [&] {
    scanner::ScanResult result = scanner::python::scan_python_workspace(root, config);
    if (!result) {
      fmt::print(stderr, "scan failed: {}\n", result.error().message);
      std::exit(1);
    }
    modules = 0;
    references = 0;
    for (const auto& package : *result) {
      modules += count_modules(package);
      references += count_references(package);
    }
  };
  auto bare_parse = [&] {
    tbb::parallel_for_each(files.begin(), files.end(), [](const stdfs::path& file) {
      support::Result<std::string> text = support::fs::read_text(file);
      if (!text) std::abort();
      const scanner::syntax::Tree tree = scanner::syntax::parse(scanner::syntax::Grammar::Python, *text);
      if (ts_node_child_count(tree.root()) == 0) std::abort();
    });
  };

  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  scan();  // warm the page cache and build the grammar once
  bare_parse();

  Timing scan_all;
  Timing bare_all;
  Timing scan_one;
  Timing bare_one;
  {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(cores));
    scan_all = median_time(repetitions, scan);
    bare_all = median_time(repetitions, bare_parse);
  }
  {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
    scan_one = median_time(repetitions, scan);
    bare_one = median_time(repetitions, bare_parse);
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
  fmt::print("speed-up with {} threads: scan {:.2f}x, bare parse {:.2f}x (goal for the scan: {:.1f}x)\n", cores,
             scan_one.wall / scan_all.wall, bare_one.wall / bare_all.wall, 0.6 * cores);
  if (remove_after) stdfs::remove_all(root);
  return 0;
}
