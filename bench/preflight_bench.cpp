// Times each preflight query on a workspace that is already scanned, at the
// scale of a large monorepo: one package whose 10,000 modules form a single
// tangle (100 directories of 100 modules), 500 small packages with loops of
// their own and between them, 100,000 references in all, every block with a
// file path and every reference with a statement. The configuration has
// eleven layers and ten rules. Everything runs on the calling thread; the
// config-only queries read the configuration file from a temporary directory
// each time, as the command does.
//
// Usage: preflight_bench [repetitions]

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "analysis/preflight.h"
#include "config/types.h"

namespace {

using namespace quillbarrow;
using namespace quillbarrow::core;
namespace preflight = analysis::preflight;

constexpr int kDirectories = 100;
constexpr int kModulesPerDirectory = 100;
constexpr int kSmallPackages = 500;
constexpr int kSmallModules = 4;
constexpr int kReferences = 100000;

std::string core_module(int i) { return fmt::format("d{:02}::m{:04}", i / kModulesPerDirectory, i); }
std::string core_file(int i) {
  return fmt::format("core/src/d{:02}/m{:04}.rs", i / kModulesPerDirectory, i);
}
std::string small_name(int p) { return fmt::format("pkg-{:03}", p); }

DependencyReference located(DependencyReference reference, const std::string& file, int line) {
  reference.location =
      SourceLocation{file, static_cast<std::uint64_t>(line),
                     fmt::format("use {}::{};", reference.package, reference.module_path.value_or(""))};
  return reference;
}

Workspace make_workspace(std::size_t& modules, std::size_t& references) {
  std::mt19937 random(42);
  Workspace workspace;
  const int core_count = kDirectories * kModulesPerDirectory;

  BuildingBlock core = BuildingBlock::with_path("core", "core", BuildingBlockKind::Package, Language::Rust);
  for (int d = 0; d < kDirectories; ++d) {
    BuildingBlock dir = BuildingBlock::with_path(fmt::format("d{:02}", d), fmt::format("core/src/d{:02}", d),
                                                 BuildingBlockKind::Directory, Language::Rust);
    for (int m = 0; m < kModulesPerDirectory; ++m) {
      const int i = d * kModulesPerDirectory + m;
      dir.children.push_back(BuildingBlock::with_path(fmt::format("m{:04}", i), core_file(i),
                                                      BuildingBlockKind::Module, Language::Rust));
    }
    core.children.push_back(std::move(dir));
  }
  auto core_block = [&](int i) -> BuildingBlock& {
    return core.children[i / kModulesPerDirectory].children[i % kModulesPerDirectory];
  };
  int refs = 0;
  // A ring through every module makes one strong component; random chords
  // make it dense.
  for (int i = 0; i < core_count; ++i, ++refs) {
    core_block(i).dependencies.push_back(
        located(DependencyReference("core", core_module((i + 1) % core_count), "Item"), core_file(i), 1));
  }
  for (int k = 0; k < 80000; ++k, ++refs) {
    const int from = static_cast<int>(random() % core_count);
    const int to = static_cast<int>(random() % core_count);
    core_block(from).dependencies.push_back(
        located(DependencyReference("core", core_module(to), "Item"), core_file(from), 2 + k % 50));
  }
  modules += static_cast<std::size_t>(core_count);
  workspace.roots.push_back(std::move(core));

  std::vector<BuildingBlock> smalls;
  for (int p = 0; p < kSmallPackages; ++p) {
    const std::string dir = "pkgs/" + small_name(p);
    BuildingBlock package = BuildingBlock::with_path(small_name(p), dir, BuildingBlockKind::Package, Language::Rust);
    for (int m = 0; m < kSmallModules; ++m) {
      package.children.push_back(BuildingBlock::with_path(
          fmt::format("m{}", m), fmt::format("{}/src/m{}.rs", dir, m), BuildingBlockKind::Module, Language::Rust));
    }
    package.children[0].dependencies.push_back(
        located(DependencyReference(package.name, "m1", "A"), package.children[0].path, 1));
    package.children[1].dependencies.push_back(
        located(DependencyReference(package.name, "m0", "B"), package.children[1].path, 1));
    refs += 2;
    if (p % 10 == 0) {
      package.children[2].dependencies.push_back(
          located(DependencyReference(small_name((p + 1) % kSmallPackages), "m3", "C"), package.children[2].path, 1));
      ++refs;
    }
    smalls.push_back(std::move(package));
  }
  for (int p = 0; p < kSmallPackages; p += 10) {
    BuildingBlock& block = smalls[(p + 1) % kSmallPackages].children[3];
    block.dependencies.push_back(located(DependencyReference(smalls[p].name, "m2", "D"), block.path, 1));
    ++refs;
  }
  while (refs < kReferences) {
    const int p = static_cast<int>(random() % kSmallPackages);
    BuildingBlock& block = smalls[p].children[random() % kSmallModules];
    const int line = 2 + static_cast<int>(block.dependencies.size());
    switch (random() % 4) {
      case 0:  // later packages only, so no new loops between packages
        block.dependencies.push_back(located(
            DependencyReference(small_name(std::min(kSmallPackages - 1, p + 1 + static_cast<int>(random() % 5))),
                                fmt::format("m{}", random() % kSmallModules), "X"),
            block.path, line));
        break;
      case 1:
        block.dependencies.push_back(
            located(DependencyReference("core", core_module(static_cast<int>(random() % core_count)), "Y"),
                    block.path, line));
        break;
      case 2:
        block.dependencies.push_back(DependencyReference::external("serde", "Z"));
        break;
      default:
        block.dependencies.push_back(
            located(DependencyReference(smalls[p].name, "m3", "W"), block.path, line));
        break;
    }
    ++refs;
  }
  modules += static_cast<std::size_t>(kSmallPackages) * kSmallModules;
  for (BuildingBlock& package : smalls) workspace.roots.push_back(std::move(package));
  references = static_cast<std::size_t>(refs);
  return workspace;
}

config::ConfigFile make_config() {
  config::ConfigFile config;
  for (int d = 0; d < 10; ++d) {
    Layer layer;
    layer.name = fmt::format("band{}", d);
    for (int k = 0; k < 10; ++k) layer.workspace_paths.push_back({"core", fmt::format("d{:02}", d * 10 + k)});
    config.layers.push_back(std::move(layer));
  }
  config.layers.push_back(Layer{"packages", std::nullopt, {{"pkg-000"}, {"pkg-001"}, {"pkg-002"}}});
  for (int d = 0; d + 1 < 10; ++d) {
    DependencyRule rule;
    rule.from.layer = fmt::format("band{}", d);
    rule.to.layer = fmt::format("band{}", d + 1);
    config.rules.push_back(std::move(rule));
  }
  DependencyRule to_core;
  to_core.from.workspace_path = SegmentList{"pkg-000"};
  to_core.to.workspace_path = SegmentList{"core"};
  config.rules.push_back(std::move(to_core));
  return config;
}

double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Best wall time and best CPU time of this thread over the repetitions.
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

void report(const char* query, const Timing& time, const std::string& what) {
  std::printf("%-20s %8.1f ms wall %8.1f ms cpu  %s\n", query, time.wall_ms, time.cpu_ms, what.c_str());
}

template <typename T>
T checked(analysis::AnalysisResult<T> result) {
  if (!result) {
    std::fprintf(stderr, "query failed: %s\n", result.error().display().c_str());
    std::exit(1);
  }
  return std::move(result).value();
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::size_t modules = 0;
  std::size_t references = 0;
  const std::filesystem::path root = "/ws";
  const analysis::ScanContext scanned{make_workspace(modules, references), make_config()};
  std::printf("workspace: %zu modules, %zu references; best of %d runs\n", modules, references, repetitions);

  const std::filesystem::path config_dir =
      std::filesystem::temp_directory_path() / fmt::format("preflight_bench_{}", std::time(nullptr));
  std::filesystem::create_directories(config_dir);
  std::ofstream(config_dir / "quillbarrow.yaml") << scanned.config->to_yaml();

  struct Edge {
    const char* from;
    const char* to;
    const char* note;
  };

  for (const Edge& e : {Edge{"band0", "band1", "layer names"}, Edge{"band3", "core::d99::m9999", "denied"}}) {
    bool allowed = false;
    const Timing time = best_of(repetitions, [&] {
      allowed = checked(preflight::check_dependency(config_dir, e.from, e.to)).verdict.allowed;
    });
    report("check-dependency", time, fmt::format("{} -> {} ({}): {}", e.from, e.to, e.note, allowed ? "allowed" : "denied"));
  }
  {
    std::size_t edges = 0;
    const Timing time = best_of(repetitions, [&] {
      edges = checked(preflight::placement(config_dir, "core::d42::m4200")).placement.allowed_dependencies.size();
    });
    report("placement", time, fmt::format("core::d42::m4200: {} allowed dependencies", edges));
  }

  const Edge imports[] = {
      {"core/src/d00/m0000.rs", "core::d50::m5000", "file path, closes the tangle"},
      {"pkg-499::m0", "core", "searches all of core, no loop"},
      {"pkgs/pkg-250/src/m2.rs", "pkgs/pkg-000/src/m0.rs", "two file paths at the end of the tree"},
  };
  for (const Edge& e : imports) {
    bool allowed = false;
    const Timing time = best_of(repetitions, [&] {
      allowed = checked(preflight::check_import_in(scanned, root, std::nullopt, e.from, e.to)).allowed;
    });
    report("check-import", time, fmt::format("{} -> {} ({}): {}", e.from, e.to, e.note, allowed ? "allowed" : "denied"));
  }
  for (const Edge& e : imports) {
    std::size_t steps = 0;
    bool creates = false;
    const Timing time = best_of(repetitions, [&] {
      const preflight::CycleCheck check = checked(preflight::would_create_cycle_in(scanned, root, e.from, e.to));
      creates = check.verdict.creates_cycle;
      steps = check.verdict.closing_path.size();
    });
    report("would-create-cycle", time,
           fmt::format("{} -> {} ({}): {}, path of {}", e.from, e.to, e.note, creates ? "cycle" : "no cycle", steps));
  }

  const Edge explains[] = {
      {"pkg-000", "core", "one package into core"},
      {"core::d00", "core::d01", "two directories of the tangle"},
      {"", "core", "every reference into core"},
  };
  for (const Edge& e : explains) {
    std::size_t found = 0;
    std::size_t bytes = 0;
    const Timing time = best_of(repetitions, [&] {
      const preflight::DependencyExplanation explanation =
          checked(preflight::explain_dependency_in(scanned, root, e.from, e.to));
      found = explanation.evidence.references.size();
      bytes = explanation.markdown.size();
    });
    report("explain-dependency", time,
           fmt::format("'{}' -> '{}' ({}): {} references, {} bytes", e.from, e.to, e.note, found, bytes));
  }

  for (const char* node : {"core", "core::d50::m5000", "pkgs/pkg-499/src/m3.rs", "pkg-250"}) {
    std::size_t dependents = 0;
    bool in_cycle = false;
    const Timing time = best_of(repetitions, [&] {
      const preflight::BlockContextReport answer =
          checked(preflight::block_context_in(scanned, root, std::nullopt, node));
      dependents = answer.context.transitive_dependents.size();
      in_cycle = answer.context.in_cycle;
    });
    report("context", time,
           fmt::format("{}: {} transitive dependents, {}", node, dependents, in_cycle ? "in a cycle" : "no cycle"));
  }

  std::filesystem::remove_all(config_dir);
  return 0;
}
