#pragma once
// What the model benchmarks share: the synthetic workspace at the scale of a
// large monorepo, its rule configuration, and best-of timing on the calling
// thread. Header-only, since every benchmark is a program of its own.
//
// The workspace: one package "core" whose 10,000 modules (100 directories of
// 100) form a single dense tangle, so it is a tangle at both levels; 500
// small packages "pkg-000" to "pkg-499" of four modules, each with a loop of
// its own and every tenth with a loop with the next package; 100,000
// references in all. The same seed gives every benchmark the same graph.
// make_typescript_monorepo gives a second shape: many tangles of moderate
// size in a workspace of about 8,000 files, as a web monorepo has them.

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/rules.h"
#include "core/workspace.h"

namespace quillbarrow::bench {

// What a benchmark needs on top of the graph itself.
struct MonorepoShape {
  // Every block has a file path and every reference into our own packages
  // a location in the file of the block holding it, with a statement that
  // names the module: the preflight queries take file paths and show
  // statements. Without, only core's references have locations.
  bool file_paths = false;
  // Line counts on core, its modules and the small packages, as the
  // architecture summary shows them.
  bool line_counts = false;
  // How references to a later small package spell its name: "pkg_" reaches
  // "pkg-…" only through package name normalisation.
  std::string_view later_package_prefix = "pkg-";
};

// A generated workspace and its size, for a benchmark's heading line.
struct SyntheticWorkspace {
  core::Workspace workspace;
  std::size_t modules = 0;
  std::size_t references = 0;
};

// `reference` as found on `line` of `file`, in `statement`.
inline core::DependencyReference located(core::DependencyReference reference, std::string file, int line,
                                         std::string statement) {
  reference.location = core::SourceLocation{std::move(file), static_cast<std::uint64_t>(line), std::move(statement)};
  return reference;
}

inline SyntheticWorkspace make_monorepo(const MonorepoShape& shape = {}) {
  using core::BuildingBlock;
  using core::BuildingBlockKind;
  using core::DependencyReference;
  using core::Language;
  constexpr int kDirectories = 100;
  constexpr int kModulesPerDirectory = 100;
  constexpr int kCoreModules = kDirectories * kModulesPerDirectory;
  constexpr int kCoreChords = 80000;
  constexpr int kSmallPackages = 500;
  constexpr int kSmallModules = 4;
  constexpr int kReferences = 100000;

  auto core_module = [](int i) { return fmt::format("d{:02}::m{:04}", i / kModulesPerDirectory, i); };
  auto core_file = [](int i) { return fmt::format("core/src/d{:02}/m{:04}.rs", i / kModulesPerDirectory, i); };
  auto small_name = [](int p) { return fmt::format("pkg-{:03}", p); };
  auto block = [&](std::string name, std::string path, BuildingBlockKind kind) {
    BuildingBlock made(std::move(name), kind, Language::Rust);
    if (shape.file_paths) made.path = std::move(path);
    return made;
  };
  auto at = [&](DependencyReference reference, std::string file, int line) {
    std::string statement = shape.file_paths
                                ? fmt::format("use {}::{};", reference.package, reference.module_path.value_or(""))
                                : fmt::format("use {};", reference.package);
    return located(std::move(reference), std::move(file), line, std::move(statement));
  };
  // Small packages' references are located only in a workspace with paths.
  auto small_at = [&](DependencyReference reference, const std::string& file, int line) {
    return shape.file_paths ? at(std::move(reference), file, line) : reference;
  };

  std::mt19937 random(42);
  SyntheticWorkspace model;

  BuildingBlock core = block("core", "core", BuildingBlockKind::Package);
  if (shape.line_counts) core.loc = 250000;
  for (int d = 0; d < kDirectories; ++d) {
    BuildingBlock dir =
        block(fmt::format("d{:02}", d), fmt::format("core/src/d{:02}", d), BuildingBlockKind::Directory);
    for (int m = 0; m < kModulesPerDirectory; ++m) {
      const int i = d * kModulesPerDirectory + m;
      dir.children.push_back(block(fmt::format("m{:04}", i), core_file(i), BuildingBlockKind::Module));
      if (shape.line_counts) dir.children.back().loc = 25;
    }
    core.children.push_back(std::move(dir));
  }
  auto core_block = [&](int i) -> BuildingBlock& {
    return core.children[i / kModulesPerDirectory].children[i % kModulesPerDirectory];
  };
  int refs = 0;
  // A ring through every module makes one strong component; random chords
  // make it dense.
  for (int i = 0; i < kCoreModules; ++i, ++refs) {
    core_block(i).dependencies.push_back(
        at(DependencyReference("core", core_module((i + 1) % kCoreModules), "Item"),
           shape.file_paths ? core_file(i) : fmt::format("src/{}.rs", i), 1));
  }
  for (int k = 0; k < kCoreChords; ++k, ++refs) {
    const int from = static_cast<int>(random() % kCoreModules);
    const int to = static_cast<int>(random() % kCoreModules);
    core_block(from).dependencies.push_back(
        shape.file_paths ? at(DependencyReference("core", core_module(to), "Item"), core_file(from), 2 + k % 50)
                         : at(DependencyReference("core", core_module(to), "Item"), "src/chord.rs", k + 2));
  }
  model.modules += kCoreModules;
  model.workspace.roots.push_back(std::move(core));

  // Small packages: a two-module loop inside each, a loop with the next
  // package for every tenth, and the rest of the references spread over
  // local, cross-package and external targets.
  std::vector<BuildingBlock> smalls;
  for (int p = 0; p < kSmallPackages; ++p) {
    const std::string dir = "pkgs/" + small_name(p);
    BuildingBlock package = block(small_name(p), dir, BuildingBlockKind::Package);
    if (shape.line_counts) package.loc = 400;
    for (int m = 0; m < kSmallModules; ++m) {
      package.children.push_back(
          block(fmt::format("m{}", m), fmt::format("{}/src/m{}.rs", dir, m), BuildingBlockKind::Module));
    }
    package.children[0].dependencies.push_back(
        small_at(DependencyReference(package.name, "m1", "A"), package.children[0].path, 1));
    package.children[1].dependencies.push_back(
        small_at(DependencyReference(package.name, "m0", "B"), package.children[1].path, 1));
    refs += 2;
    if (p % 10 == 0) {
      package.children[2].dependencies.push_back(small_at(
          DependencyReference(small_name((p + 1) % kSmallPackages), "m3", "C"), package.children[2].path, 1));
      ++refs;
    }
    smalls.push_back(std::move(package));
  }
  for (int p = 0; p < kSmallPackages; p += 10) {
    BuildingBlock& target = smalls[(p + 1) % kSmallPackages].children[3];
    target.dependencies.push_back(small_at(DependencyReference(smalls[p].name, "m2", "D"), target.path, 1));
    ++refs;
  }
  while (refs < kReferences) {
    const int p = static_cast<int>(random() % kSmallPackages);
    BuildingBlock& from = smalls[p].children[random() % kSmallModules];
    const int line = 2 + static_cast<int>(from.dependencies.size());
    switch (random() % 4) {
      case 0:  // later packages only, so no new loops between packages
        from.dependencies.push_back(small_at(
            DependencyReference(fmt::format("{}{:03}", shape.later_package_prefix,
                                            std::min(kSmallPackages - 1, p + 1 + static_cast<int>(random() % 5))),
                                fmt::format("m{}", random() % kSmallModules), "X"),
            from.path, line));
        break;
      case 1:
        from.dependencies.push_back(small_at(
            DependencyReference("core", core_module(static_cast<int>(random() % kCoreModules)), "Y"), from.path,
            line));
        break;
      case 2:
        from.dependencies.push_back(DependencyReference::external("serde", "Z"));
        break;
      default:
        from.dependencies.push_back(small_at(DependencyReference(smalls[p].name, "m3", "W"), from.path, line));
        break;
    }
    ++refs;
  }
  model.modules += static_cast<std::size_t>(kSmallPackages) * kSmallModules;
  for (BuildingBlock& package : smalls) model.workspace.roots.push_back(std::move(package));
  model.references = static_cast<std::size_t>(refs);
  return model;
}

// A TypeScript monorepo as the JavaScript scanner models one: `packages`
// packages "@bench/pkg-00", … of ten area directories of 50 files, every
// reference located with the import statement behind it. The files of an
// area import each other in a ring with a random chord each, so every area
// is a dense tangle with more loops than are listed; areas import later
// areas only; each package imports the next and the last the first, one loop
// between packages. With 16 packages: 8,000 files and 161 tangles.
inline SyntheticWorkspace make_typescript_monorepo(int packages = 16) {
  using Kind = core::BuildingBlockKind;
  using core::DependencyReference;
  constexpr int kAreas = 10;
  constexpr int kFiles = 50;
  constexpr const char* kAreaNames[kAreas] = {"components", "services", "stores",  "utils", "hooks",
                                              "models",     "api",      "layouts", "pages", "config"};
  auto package_name = [](int p) { return fmt::format("@bench/pkg-{:02}", p); };

  std::mt19937 random(7);
  SyntheticWorkspace model;
  for (int p = 0; p < packages; ++p) {
    const std::string name = package_name(p);
    const std::string dir = fmt::format("packages/pkg-{:02}", p);
    core::BuildingBlock package = core::BuildingBlock::with_path(name, dir, Kind::Package, core::Language::JavaScript);
    package.dependencies.push_back(DependencyReference::external("react", "react"));
    package.dependencies.push_back(DependencyReference::external("lodash", "lodash"));
    for (int a = 0; a < kAreas; ++a) {
      const std::string area_dir = fmt::format("{}/src/{}", dir, kAreaNames[a]);
      core::BuildingBlock area =
          core::BuildingBlock::with_path(kAreaNames[a], area_dir, Kind::Directory, core::Language::JavaScript);
      for (int f = 0; f < kFiles; ++f) {
        const std::string file = fmt::format("{}/file-{}.ts", area_dir, f);
        core::BuildingBlock module = core::BuildingBlock::with_path(fmt::format("file-{}", f), file, Kind::Module,
                                                                    core::Language::JavaScript);
        module.loc = 40 + random() % 80;
        auto local = [&](int area, int target, std::string item, int line, std::string statement) {
          module.dependencies.push_back(
              located(DependencyReference(name, fmt::format("{}::file-{}", kAreaNames[area], target), std::move(item)),
                      file, line, std::move(statement)));
        };
        const int next = (f + 1) % kFiles;
        const std::string ring = fmt::format("import {{ helper{0}, value{0} }} from './file-{0}';", next);
        local(a, next, fmt::format("helper{}", next), 2, ring);
        local(a, next, fmt::format("value{}", next), 2, ring);
        int chord = static_cast<int>(random() % kFiles);
        if (chord == f) chord = (f + kFiles / 2) % kFiles;
        local(a, chord, fmt::format("Model{}", chord), 3,
              fmt::format("import type {{ Model{0} }} from './file-{0}';", chord));
        if (a + 1 < kAreas) {
          const int later = a + 1 + static_cast<int>(random() % (kAreas - a - 1));
          const int target = static_cast<int>(random() % kFiles);
          local(later, target, fmt::format("shared{}", target), 4,
                fmt::format("import {{ shared{0} }} from '../{1}/file-{0}';", target, kAreaNames[later]));
        }
        const std::string react = "import React, { useState, useEffect } from 'react';";
        for (const char* item : {"default", "useState", "useEffect"}) {
          module.dependencies.push_back(located(DependencyReference("react", std::nullopt, item), file, 5, react));
        }
        module.dependencies.push_back(
            located(DependencyReference("lodash", std::nullopt, "default"), file, 6, "import * as _ from 'lodash';"));
        if (a == 0 && f == 0 && packages > 1) {
          const int other = (p + 1) % packages;
          module.dependencies.push_back(located(
              DependencyReference(package_name(other), "components::file-0", "remote0"), file, 7,
              fmt::format("import {{ remote0 }} from '{}/src/components/file-0';", package_name(other))));
        }
        model.references += module.dependencies.size();
        area.children.push_back(std::move(module));
        ++model.modules;
      }
      package.children.push_back(std::move(area));
    }
    model.workspace.roots.push_back(std::move(package));
  }
  return model;
}

// Ten layers "band0" to "band9" of ten core directories each and a
// "packages" layer of three small packages; each band may use the next, and
// "pkg-000" may use core.
inline core::RuleConfig monorepo_rules() {
  core::RuleConfig config;
  for (int d = 0; d < 10; ++d) {
    core::Layer layer;
    layer.name = fmt::format("band{}", d);
    for (int k = 0; k < 10; ++k) layer.workspace_paths.push_back({"core", fmt::format("d{:02}", d * 10 + k)});
    config.layers.push_back(std::move(layer));
  }
  config.layers.push_back(core::Layer{"packages", std::nullopt, {{"pkg-000"}, {"pkg-001"}, {"pkg-002"}}});
  for (int d = 0; d + 1 < 10; ++d) {
    core::DependencyRule rule;
    rule.from.layer = fmt::format("band{}", d);
    rule.to.layer = fmt::format("band{}", d + 1);
    config.rules.push_back(std::move(rule));
  }
  core::DependencyRule to_core;
  to_core.from.workspace_path = core::SegmentList{"pkg-000"};
  to_core.to.workspace_path = core::SegmentList{"core"};
  config.rules.push_back(std::move(to_core));
  return config;
}

inline double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Best wall time and best CPU time of this thread over the repetitions; the
// CPU time is what one core spends, whatever else the machine is doing.
struct Timing {
  double wall_ms = 1e300;
  double cpu_ms = 1e300;
};

template <typename Fn>
Timing best_of(int repetitions, Fn&& fn) {
  Timing best;
  for (int i = 0; i < repetitions; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = thread_cpu_ms();
    fn();
    const double cpu = thread_cpu_ms() - cpu_start;
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    best.wall_ms = std::min(best.wall_ms, took.count());
    best.cpu_ms = std::min(best.cpu_ms, cpu);
  }
  return best;
}

}  // namespace quillbarrow::bench
