// Times the JavaScript/TypeScript scan of a generated monorepo against a bare
// parallel tree-sitter parse of the same files, and the scan's scaling with
// threads. The workspace: 20 packages of 500 TypeScript files (10 areas of 50
// files, one index file per area), each file 40 to 120 lines with relative,
// aliased, cross-package, external, type-only and dynamic imports and an
// occasional import.meta.glob.
//
// The bare parse reads and parses every file (listed beforehand) with the
// TypeScript grammar on the same pool and finds nothing in the trees; the
// scan does everything a user's scan does: manifests, listings, parsing,
// queries, resolution with index probes, line counts and the model.
//
// Usage: javascript_scan_bench [repetitions] [directory to generate into]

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

#include <fmt/core.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for_each.h>

#include "scanner/javascript/javascript_scanner.h"
#include "scanner/syntax.h"
#include "support/fs.h"

namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPackages = 20;
constexpr int kAreas = 10;
constexpr int kFilesPerArea = 50;
constexpr const char* kAreaNames[kAreas] = {"components", "services", "stores",  "utils", "hooks",
                                            "models",     "api",      "layouts", "pages", "config"};

void write(const stdfs::path& path, const std::string& text) {
  stdfs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string package_name(int p) { return fmt::format("@bench/pkg-{:02}", p); }

std::string source_file(std::mt19937& rng, int p, int area, int file) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::string s;
  s += "// Generated module " + std::to_string(file) + " of " + kAreaNames[area] + ".\n";
  s += fmt::format("import {{ helper{0}, value{0} }} from './file-{0}';\n", pick(kFilesPerArea));
  s += fmt::format("import type {{ Model{0} }} from '../{1}/file-{0}';\n", pick(kFilesPerArea), kAreaNames[pick(kAreas)]);
  s += fmt::format("import {{ shared }} from '../{}';\n", kAreaNames[pick(kAreas)]);  // an index file
  if (pick(2) == 0) s += fmt::format("import {{ alias{0} }} from '@/utils/file-{0}';\n", pick(kFilesPerArea));
  s += "import React, { useState, useEffect } from 'react';\n";
  if (pick(3) == 0) s += "import * as _ from 'lodash';\n";
  if (pick(2) == 0) s += "import fp from 'lodash/fp';\n";
  const int other = (p + 1 + pick(kPackages - 1)) % kPackages;
  s += fmt::format("import {{ remote{0} }} from '{1}/src/{2}/file-{0}';\n", pick(kFilesPerArea), package_name(other),
                   kAreaNames[pick(kAreas)]);
  if (pick(4) == 0) s += fmt::format("import '{}';\n", package_name((p + 2) % kPackages));
  s += "\n";
  s += fmt::format("export interface Model{} {{\n  id: number;\n  name: string;\n  tags: string[];\n  parent?: Model{};\n}}\n\n",
                   file, file);
  const int functions = 2 + pick(5);
  for (int f = 0; f < functions; ++f) {
    s += fmt::format("/**\n * Computes part {} of the result.\n */\n", f);
    s += fmt::format("export function compute{}_{}(input: number, items: Model{}[]): number {{\n", file, f, file);
    s += "  let total = input;\n";
    s += "  for (const item of items) {\n";
    s += "    if (item.tags.includes('x') && item.id > total) {\n";
    s += "      total += item.id * 2;\n";
    s += "    } else {\n";
    s += "      total -= item.name.length;\n";
    s += "    }\n";
    s += "  }\n";
    s += "  return total;\n";
    s += "}\n\n";
  }
  s += fmt::format("export class Service{} {{\n", file);
  s += "  private cache = new Map<string, number>();\n";
  s += "  constructor(private readonly base: string) {}\n";
  s += "  async fetch(key: string): Promise<number> {\n";
  s += "    const hit = this.cache.get(key);\n";
  s += "    if (hit !== undefined) return hit;\n";
  s += "    const value = await Promise.resolve(key.length + this.base.length);\n";
  s += "    this.cache.set(key, value);\n";
  s += "    return value;\n";
  s += "  }\n";
  s += "}\n\n";
  if (pick(5) == 0) {
    s += fmt::format("export const load = () => import('./file-{}');\n", pick(kFilesPerArea));
  }
  if (pick(50) == 0) s += "export const pages = import.meta.glob('./pages/**/*.ts');\n";
  s += fmt::format("export const helper{0} = (x: number) => x + 1;\nexport const value{0} = {0};\n", file);
  return s;
}

stdfs::path generate(const stdfs::path& root, std::vector<stdfs::path>& files) {
  std::mt19937 rng(20240601);
  std::string members = "{\n  \"name\": \"bench-root\",\n  \"private\": true,\n  \"workspaces\": [\"packages/*\"]\n}\n";
  write(root / "package.json", members);
  for (int p = 0; p < kPackages; ++p) {
    const stdfs::path dir = root / fmt::format("packages/pkg-{:02}", p);
    write(dir / "package.json",
          fmt::format("{{\n  \"name\": \"{}\",\n  \"dependencies\": {{ \"react\": \"^18\", \"lodash\": \"^4\", \"{}\": \"*\" }}\n}}\n",
                      package_name(p), package_name((p + 1) % kPackages)));
    for (int a = 0; a < kAreas; ++a) {
      const stdfs::path area = dir / "src" / kAreaNames[a];
      const stdfs::path index = area / "index.ts";
      write(index, "export const shared = 1;\nexport * from './file-0';\n");
      files.push_back(index);
      for (int f = 0; f < kFilesPerArea - 1; ++f) {
        const stdfs::path file = area / fmt::format("file-{}.ts", f);
        write(file, source_file(rng, p, a, f));
        files.push_back(file);
      }
    }
  }
  return root;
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
                                    : stdfs::temp_directory_path() / fmt::format("qb-js-bench-{}", ::getpid());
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
    scanner::ScanResult result = scanner::javascript::scan_javascript_workspace(root, config);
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
      const scanner::syntax::Tree tree = scanner::syntax::parse(scanner::syntax::Grammar::TypeScript, *text);
      if (ts_node_child_count(tree.root()) == 0) std::abort();
    });
  };

  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  scan();  // warm the page cache and build the grammars and queries once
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
