// Times rule validation and cycle detection on a synthetic workspace at the
// scale of a large monorepo: one package whose 10,000 modules form a single
// tangle (100 directories of 100 modules, so it is a tangle at both levels),
// 500 small packages with small tangles of their own and between them, and
// 100,000 references in all. Everything runs on the calling thread.
//
// Usage: validation_bench [repetitions]

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "core/validation/circles.h"
#include "core/validation/validator.h"

namespace {

using namespace quillbarrow::core;
namespace circles = validation::circles;
namespace validator = validation::validator;

constexpr int kDirectories = 100;
constexpr int kModulesPerDirectory = 100;
constexpr int kSmallPackages = 500;
constexpr int kSmallModules = 4;
constexpr int kReferences = 100000;

std::string core_module(int i) {
  return fmt::format("d{:02}::m{:04}", i / kModulesPerDirectory, i);
}

DependencyReference located(DependencyReference reference, const std::string& file, int line) {
  reference.location = SourceLocation{file, static_cast<std::uint64_t>(line),
                                      fmt::format("use {};", reference.package)};
  return reference;
}

struct Model {
  Workspace workspace;
  std::size_t modules = 0;
  std::size_t references = 0;
};

Model make_model() {
  std::mt19937 random(42);
  Model model;
  const int core_count = kDirectories * kModulesPerDirectory;

  BuildingBlock core("core", BuildingBlockKind::Package, Language::Rust);
  for (int d = 0; d < kDirectories; ++d) {
    BuildingBlock dir(fmt::format("d{:02}", d), BuildingBlockKind::Directory, Language::Rust);
    for (int m = 0; m < kModulesPerDirectory; ++m) {
      dir.children.emplace_back(fmt::format("m{:04}", d * kModulesPerDirectory + m),
                                BuildingBlockKind::Module, Language::Rust);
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
        located(DependencyReference("core", core_module((i + 1) % core_count), "Item"),
                fmt::format("src/{}.rs", i), 1));
  }
  const int core_chords = 80000;
  for (int k = 0; k < core_chords; ++k, ++refs) {
    const int from = static_cast<int>(random() % core_count);
    const int to = static_cast<int>(random() % core_count);
    core_block(from).dependencies.push_back(
        located(DependencyReference("core", core_module(to), "Item"), "src/chord.rs", k + 2));
  }
  model.modules += core_count;
  model.workspace.roots.push_back(std::move(core));

  // Small packages: a two-module loop inside each, a loop with the next
  // package for every tenth, and the rest of the references spread over
  // local, cross-package and external targets.
  std::vector<BuildingBlock> smalls;
  for (int p = 0; p < kSmallPackages; ++p) {
    BuildingBlock package(fmt::format("pkg-{:03}", p), BuildingBlockKind::Package, Language::Rust);
    for (int m = 0; m < kSmallModules; ++m) {
      package.children.emplace_back(fmt::format("m{}", m), BuildingBlockKind::Module,
                                    Language::Rust);
    }
    package.children[0].dependencies.push_back(DependencyReference(package.name, "m1", "A"));
    package.children[1].dependencies.push_back(DependencyReference(package.name, "m0", "B"));
    refs += 2;
    if (p % 10 == 0) {
      const std::string next = fmt::format("pkg-{:03}", (p + 1) % kSmallPackages);
      package.children[2].dependencies.push_back(DependencyReference(next, "m3", "C"));
      ++refs;
    }
    smalls.push_back(std::move(package));
  }
  for (int p = 0; p < kSmallPackages; p += 10) {
    smalls[(p + 1) % kSmallPackages].children[3].dependencies.push_back(
        DependencyReference(smalls[p].name, "m2", "D"));
    ++refs;
  }
  while (refs < kReferences) {
    const int p = static_cast<int>(random() % kSmallPackages);
    BuildingBlock& block = smalls[p].children[random() % kSmallModules];
    switch (random() % 4) {
      case 0:  // later package only, so no new loops between packages
        block.dependencies.push_back(DependencyReference(
            fmt::format("pkg-{:03}",
                        std::min(kSmallPackages - 1, p + 1 + static_cast<int>(random() % 5))),
            fmt::format("m{}", random() % kSmallModules), "X"));
        break;
      case 1:
        block.dependencies.push_back(
            DependencyReference("core", core_module(random() % core_count), "Y"));
        break;
      case 2:
        block.dependencies.push_back(DependencyReference::external("serde", "Z"));
        break;
      default:
        block.dependencies.push_back(DependencyReference(smalls[p].name, "m3", "W"));
        break;
    }
    ++refs;
  }
  model.modules += static_cast<std::size_t>(kSmallPackages) * kSmallModules;
  for (BuildingBlock& package : smalls) model.workspace.roots.push_back(std::move(package));
  model.references = static_cast<std::size_t>(refs);
  return model;
}

RuleConfig make_rules() {
  RuleConfig config;
  for (int d = 0; d < 10; ++d) {
    Layer layer;
    layer.name = fmt::format("band{}", d);
    for (int k = 0; k < 10; ++k)
      layer.workspace_paths.push_back({"core", fmt::format("d{:02}", d * 10 + k)});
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

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const Model model = make_model();
  const RuleConfig rules = make_rules();
  std::printf("workspace: %zu modules, %zu references; best of %d runs\n", model.modules,
              model.references, repetitions);

  std::size_t circle_count = 0;
  std::size_t largest = 0;
  const Timing circles_time = best_of(repetitions, [&] {
    const circles::CircleValidationResult result = circles::find_circular_deps(model.workspace);
    circle_count = result.circles.size();
    largest = 0;
    for (const auto& circle : result.circles) largest = std::max(largest, circle.members.size());
  });
  std::printf(
      "find_circular_deps     %8.1f ms wall %8.1f ms cpu  (%zu circles, largest %zu members)\n",
      circles_time.wall_ms, circles_time.cpu_ms, circle_count, largest);

  std::size_t violations = 0;
  std::uint64_t checked = 0;
  const Timing rules_time = best_of(repetitions, [&] {
    const validator::ValidationResult result =
        validator::find_rule_violations(model.workspace, rules);
    violations = result.violations.size();
    checked = result.dependencies_checked;
  });
  std::printf(
      "find_rule_violations   %8.1f ms wall %8.1f ms cpu  (%zu violations of %llu checked)\n",
      rules_time.wall_ms, rules_time.cpu_ms, violations, static_cast<unsigned long long>(checked));

  struct Query {
    const char* from;
    const char* to;
  };
  for (const Query& q : {Query{"core::d00::m0000", "core::d50::m5000"},  // closes the tangle
                         Query{"pkg-499::m0", "core::d00::m0000"}}) {    // searches all of core
    bool creates = false;
    std::size_t steps = 0;
    const Timing time = best_of(repetitions, [&] {
      const circles::CycleVerdict verdict =
          circles::would_create_cycle(model.workspace, q.from, q.to);
      creates = verdict.creates_cycle;
      steps = verdict.closing_path.size();
    });
    std::printf("would_create_cycle     %8.1f ms wall %8.1f ms cpu  (%s -> %s: %s, path of %zu)\n",
                time.wall_ms, time.cpu_ms, q.from, q.to, creates ? "cycle" : "no cycle", steps);
  }
  return 0;
}
