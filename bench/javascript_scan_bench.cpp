// Times the JavaScript/TypeScript scan of generated monorepos against a bare
// parallel tree-sitter parse of the same files, and the scan's scaling with
// threads, on two shapes:
// - even: 20 packages of 500 TypeScript files (10 areas of 50 files, one
//   index file per area);
// - uneven: one package of 1,500 files in a deep directory tree (a binary
//   tree five levels deep and a chain of 30 nested directories, files in
//   every directory) beside 100 packages of 10 files, so one package holds
//   most of the work.
// Each file is 40 to 120 lines with relative, aliased, cross-package,
// external, type-only and dynamic imports and an occasional import.meta.glob.
//
// The bare parse reads and parses every file (listed beforehand) with the
// TypeScript grammar on the same pool and finds nothing in the trees; the
// scan does everything a user's scan does: manifests, listings, parsing,
// queries, resolution with index probes, line counts and the model.
//
// Usage: javascript_scan_bench [repetitions] [directory to generate into] [even|uneven]
// (both shapes without the third argument).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/core.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for_each.h>

#include "bench/scan_bench.h"
#include "scanner/javascript/javascript_scanner.h"
#include "scanner/syntax.h"
#include "support/fs.h"

namespace {

namespace bench = quillbarrow::bench;
namespace stdfs = std::filesystem;

constexpr int kPackages = 20;
constexpr int kAreas = 10;
constexpr int kFilesPerArea = 50;
constexpr const char* kAreaNames[kAreas] = {"components", "services", "stores",  "utils", "hooks",
                                            "models",     "api",      "layouts", "pages", "config"};

constexpr int kSmallPackages = 100;
constexpr int kSmallPackageFiles = 10;
constexpr int kLargePackageFiles = 1500;
constexpr int kTreeDepth = 5;
constexpr int kChainDepth = 30;

int pick(std::mt19937& rng, int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

std::string package_name(int p) { return fmt::format("@bench/pkg-{:02}", p); }

// The declarations after the imports of a generated file.
std::string source_body(std::mt19937& rng, int file) {
  std::string s = "\n";
  s += fmt::format("export interface Model{} {{\n  id: number;\n  name: string;\n  tags: string[];\n  parent?: Model{};\n}}\n\n",
                   file, file);
  const int functions = 2 + pick(rng, 5);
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
  if (pick(rng, 5) == 0) {
    s += fmt::format("export const load = () => import('./file-{}');\n", pick(rng, kFilesPerArea));
  }
  if (pick(rng, 50) == 0) s += "export const pages = import.meta.glob('./pages/**/*.ts');\n";
  s += fmt::format("export const helper{0} = (x: number) => x + 1;\nexport const value{0} = {0};\n", file);
  return s;
}

// The imports of the outside packages every shape's files share.
std::string external_imports(std::mt19937& rng) {
  std::string s = "import React, { useState, useEffect } from 'react';\n";
  if (pick(rng, 3) == 0) s += "import * as _ from 'lodash';\n";
  if (pick(rng, 2) == 0) s += "import fp from 'lodash/fp';\n";
  return s;
}

std::string even_source_file(std::mt19937& rng, int p, int area, int file) {
  std::string s;
  s += "// Generated module " + std::to_string(file) + " of " + kAreaNames[area] + ".\n";
  s += fmt::format("import {{ helper{0}, value{0} }} from './file-{0}';\n", pick(rng, kFilesPerArea));
  s += fmt::format("import type {{ Model{0} }} from '../{1}/file-{0}';\n", pick(rng, kFilesPerArea),
                   kAreaNames[pick(rng, kAreas)]);
  s += fmt::format("import {{ shared }} from '../{}';\n", kAreaNames[pick(rng, kAreas)]);  // an index file
  if (pick(rng, 2) == 0) s += fmt::format("import {{ alias{0} }} from '@/utils/file-{0}';\n", pick(rng, kFilesPerArea));
  s += external_imports(rng);
  const int other = (p + 1 + pick(rng, kPackages - 1)) % kPackages;
  s += fmt::format("import {{ remote{0} }} from '{1}/src/{2}/file-{0}';\n", pick(rng, kFilesPerArea),
                   package_name(other), kAreaNames[pick(rng, kAreas)]);
  if (pick(rng, 4) == 0) s += fmt::format("import '{}';\n", package_name((p + 2) % kPackages));
  return s + source_body(rng, file);
}

void write_manifest(const stdfs::path& dir, const std::string& name, const std::string& dependency) {
  bench::write_file(
      dir / "package.json",
      fmt::format("{{\n  \"name\": \"{}\",\n  \"dependencies\": {{ \"react\": \"^18\", \"lodash\": \"^4\", \"{}\": \"*\" }}\n}}\n",
                  name, dependency));
}

void write_root_manifest(const stdfs::path& root) {
  bench::write_file(root / "package.json",
                    "{\n  \"name\": \"bench-root\",\n  \"private\": true,\n  \"workspaces\": [\"packages/*\"]\n}\n");
}

int generate_even(const stdfs::path& root, std::vector<stdfs::path>& files) {
  std::mt19937 rng(20240601);
  write_root_manifest(root);
  for (int p = 0; p < kPackages; ++p) {
    const stdfs::path dir = root / fmt::format("packages/pkg-{:02}", p);
    write_manifest(dir, package_name(p), package_name((p + 1) % kPackages));
    for (int a = 0; a < kAreas; ++a) {
      const stdfs::path area = dir / "src" / kAreaNames[a];
      const stdfs::path index = area / "index.ts";
      bench::write_file(index, "export const shared = 1;\nexport * from './file-0';\n");
      files.push_back(index);
      for (int f = 0; f < kFilesPerArea - 1; ++f) {
        const stdfs::path file = area / fmt::format("file-{}.ts", f);
        bench::write_file(file, even_source_file(rng, p, a, f));
        files.push_back(file);
      }
    }
  }
  return kPackages;
}

// One directory of the uneven shape's packages: where it is below "src" and
// how many files it holds (file-0, file-1, ...; an index file besides).
struct SourceDir {
  std::string path;  // "/"-joined below src, empty for src itself
  int files = 0;
};

std::string uneven_source_file(std::mt19937& rng, const std::string& own, const std::vector<SourceDir>& dirs,
                               const SourceDir& dir, int file) {
  std::string s = "// Generated module " + std::to_string(file) + ".\n";
  s += fmt::format("import {{ helper{0}, value{0} }} from './file-{0}';\n", pick(rng, dir.files));
  if (!dir.path.empty()) s += "import { shared } from '../';\n";  // the parent's index file
  const SourceDir& elsewhere = dirs[static_cast<std::size_t>(pick(rng, static_cast<int>(dirs.size())))];
  const std::string prefix = elsewhere.path.empty() ? "@" : "@/" + elsewhere.path;
  s += fmt::format("import type {{ Model{0} }} from '{1}/file-{0}';\n", pick(rng, elsewhere.files), prefix);
  if (pick(rng, 2) == 0 && !elsewhere.path.empty()) s += fmt::format("import {{ all }} from '@/{}';\n", elsewhere.path);
  const int other = 1 + pick(rng, kSmallPackages);  // package 0 is the large one
  s += external_imports(rng);
  s += fmt::format("import {{ remote }} from '{}/src/file-{}';\n", package_name(other), pick(rng, 4));
  if (pick(rng, 4) == 0) s += fmt::format("import '{}';\n", own == package_name(0) ? package_name(other) : package_name(0));
  return s + source_body(rng, file);
}

void write_uneven_package(std::mt19937& rng, const stdfs::path& dir, const std::string& name,
                          const std::vector<SourceDir>& dirs, std::vector<stdfs::path>& files) {
  for (const SourceDir& source_dir : dirs) {
    const stdfs::path here = source_dir.path.empty() ? dir / "src" : dir / "src" / source_dir.path;
    const stdfs::path index = here / "index.ts";
    bench::write_file(index, "export const shared = 1;\nexport const all = 2;\nexport * from './file-0';\n");
    files.push_back(index);
    for (int f = 0; f < source_dir.files; ++f) {
      const stdfs::path file = here / fmt::format("file-{}.ts", f);
      bench::write_file(file, uneven_source_file(rng, name, dirs, source_dir, f));
      files.push_back(file);
    }
  }
}

// The large package's directories: a binary tree `kTreeDepth` levels deep
// and a chain of `kChainDepth` directories, sharing out `kLargePackageFiles`
// files counted with their index files.
std::vector<SourceDir> large_package_dirs() {
  std::vector<SourceDir> dirs{{"", 0}};
  std::vector<std::string> level{""};
  for (int depth = 0; depth < kTreeDepth; ++depth) {
    std::vector<std::string> next;
    for (const std::string& parent : level) {
      for (const char* branch : {"left", "right"}) {
        next.push_back(parent.empty() ? std::string(branch) : parent + "/" + branch);
        dirs.push_back({next.back(), 0});
      }
    }
    level = std::move(next);
  }
  std::string chain;
  for (int depth = 0; depth < kChainDepth; ++depth) {
    chain += (chain.empty() ? "" : "/") + fmt::format("level-{}", depth);
    dirs.push_back({chain, 0});
  }
  const int sources = kLargePackageFiles - static_cast<int>(dirs.size());
  for (int i = 0; i < sources; ++i) ++dirs[static_cast<std::size_t>(i) % dirs.size()].files;
  return dirs;
}

int generate_uneven(const stdfs::path& root, std::vector<stdfs::path>& files) {
  std::mt19937 rng(20240602);
  write_root_manifest(root);
  write_manifest(root / "packages/pkg-00", package_name(0), package_name(1));
  write_uneven_package(rng, root / "packages/pkg-00", package_name(0), large_package_dirs(), files);
  // Ten files counted with the index files: 4 in src, 2 in src/parts and
  // src/parts/inner.
  const std::vector<SourceDir> small_dirs{{"", 4}, {"parts", 2}, {"parts/inner", 1}};
  for (int p = 1; p <= kSmallPackages; ++p) {
    const stdfs::path dir = root / fmt::format("packages/pkg-{:02}", p);
    write_manifest(dir, package_name(p), package_name(0));
    write_uneven_package(rng, dir, package_name(p), small_dirs, files);
  }
  return 1 + kSmallPackages;
}

using Generator = int (*)(const stdfs::path&, std::vector<stdfs::path>&);

void run_shape(const char* shape, Generator generate, int repetitions, const stdfs::path& root) {
  using namespace quillbarrow;
  stdfs::remove_all(root);
  std::vector<stdfs::path> files;
  const int packages = generate(root, files);
  std::uintmax_t bytes = 0;
  for (const stdfs::path& f : files) bytes += stdfs::file_size(f);
  fmt::print("{} workspace: {} packages, {} files, {:.1f} MB at {}\n", shape, packages, files.size(), bytes / 1e6,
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
      modules += bench::count_kind(package, core::BuildingBlockKind::Module);
      references += bench::count_references(package);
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

  const int cores = bench::usable_cores();
  scan();  // warm the page cache and build the grammars and queries once
  bare_parse();

  bench::TimingPair all;
  bench::TimingPair one;
  {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(cores));
    all = bench::median_times(repetitions, scan, bare_parse);
  }
  {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
    one = bench::median_times(repetitions, scan, bare_parse);
  }
  fmt::print("scanned: {} modules, {} references\n", modules, references);
  fmt::print("medians of {} runs, scan and bare parse in turns (wall time, processor time of all threads)\n",
             repetitions);
  bench::print_scan_rows(cores, all, one);
  fmt::print("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const bench::BenchArguments arguments(argc, argv, "qb-js-bench");
  const std::string only = argc > 3 ? argv[3] : "";
  if (!only.empty() && only != "even" && only != "uneven") {
    fmt::print(stderr, "unknown shape {} (even or uneven)\n", only);
    return 2;
  }
  if (only.empty() || only == "even") run_shape("even", generate_even, arguments.repetitions, arguments.root / "even");
  if (only.empty() || only == "uneven") {
    run_shape("uneven", generate_uneven, arguments.repetitions, arguments.root / "uneven");
  }
  return 0;
}
