// Times the architecture summary and layer inference on synthetic workspaces
// at the scale of a large monorepo, on the calling thread:
//  - "monorepo": one package of 10,000 modules (100 directories of 100) in a
//    single dense tangle, 500 small packages with tangles of their own and
//    between them, 100,000 references (the model of validation_bench);
//  - "layered package": one package whose 10,000 top-level modules form a
//    layered graph of 100 levels with 100,000 references, so layer inference
//    runs in module mode over a deep condensed graph.
//
// Usage: analysis_bench [repetitions]

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "core/architecture_view.h"
#include "core/layer_inference.h"

namespace {

using namespace quillbarrow::core;
using architecture_view::ArchitectureView;

constexpr int kDirectories = 100;
constexpr int kModulesPerDirectory = 100;
constexpr int kSmallPackages = 500;
constexpr int kSmallModules = 4;
constexpr int kReferences = 100000;

std::string core_module(int i) { return fmt::format("d{:02}::m{:04}", i / kModulesPerDirectory, i); }

DependencyReference located(DependencyReference reference, const std::string& file, int line) {
  reference.location =
      SourceLocation{file, static_cast<std::uint64_t>(line), fmt::format("use {};", reference.package)};
  return reference;
}

struct Model {
  Workspace workspace;
  std::size_t modules = 0;
  std::size_t references = 0;
};

// The same workspace as validation_bench, with line counts.
Model make_monorepo() {
  std::mt19937 random(42);
  Model model;
  const int core_count = kDirectories * kModulesPerDirectory;

  BuildingBlock core("core", BuildingBlockKind::Package, Language::Rust);
  core.loc = 250000;
  for (int d = 0; d < kDirectories; ++d) {
    BuildingBlock dir(fmt::format("d{:02}", d), BuildingBlockKind::Directory, Language::Rust);
    for (int m = 0; m < kModulesPerDirectory; ++m) {
      dir.children.emplace_back(fmt::format("m{:04}", d * kModulesPerDirectory + m), BuildingBlockKind::Module,
                                Language::Rust);
      dir.children.back().loc = 25;
    }
    core.children.push_back(std::move(dir));
  }
  auto core_block = [&](int i) -> BuildingBlock& {
    return core.children[i / kModulesPerDirectory].children[i % kModulesPerDirectory];
  };
  int refs = 0;
  for (int i = 0; i < core_count; ++i, ++refs) {
    core_block(i).dependencies.push_back(located(
        DependencyReference("core", core_module((i + 1) % core_count), "Item"), fmt::format("src/{}.rs", i), 1));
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

  std::vector<BuildingBlock> smalls;
  for (int p = 0; p < kSmallPackages; ++p) {
    BuildingBlock package(fmt::format("pkg-{:03}", p), BuildingBlockKind::Package, Language::Rust);
    package.loc = 400;
    for (int m = 0; m < kSmallModules; ++m) {
      package.children.emplace_back(fmt::format("m{}", m), BuildingBlockKind::Module, Language::Rust);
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
      case 0:
        block.dependencies.push_back(DependencyReference(
            fmt::format("pkg_{:03}", std::min(kSmallPackages - 1, p + 1 + static_cast<int>(random() % 5))),
            fmt::format("m{}", random() % kSmallModules), "X"));  // "_" spelling reaches "pkg-…"
        break;
      case 1:
        block.dependencies.push_back(DependencyReference("core", core_module(random() % core_count), "Y"));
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

// One package, 10,000 top-level modules in 100 levels of 100; each module
// imports modules of lower levels (and, sometimes, a submodule of itself).
Model make_layered_package() {
  std::mt19937 random(7);
  constexpr int kLevels = 100;
  constexpr int kPerLevel = 100;
  constexpr int kModules = kLevels * kPerLevel;
  auto name = [](int i) { return fmt::format("mod{:05}", i); };
  Model model;
  BuildingBlock app("app", BuildingBlockKind::Package, Language::JavaScript);
  for (int i = 0; i < kModules; ++i) {
    BuildingBlock module(name(i), BuildingBlockKind::Module, Language::JavaScript);
    module.loc = 80;
    module.children.emplace_back("impl", BuildingBlockKind::File, Language::JavaScript);
    app.children.push_back(std::move(module));
  }
  int refs = 0;
  for (int i = kPerLevel; i < kModules; ++i, ++refs) {
    // A chain through the levels keeps the graph 100 levels deep.
    const int below = (i / kPerLevel - 1) * kPerLevel + static_cast<int>(random() % kPerLevel);
    app.children[i].children[0].dependencies.push_back(DependencyReference("app", name(below) + "::impl", "X"));
  }
  while (refs < kReferences) {
    const int from = static_cast<int>(random() % kModules);
    const int level = from / kPerLevel;
    if (level == 0 || random() % 10 == 0) {
      app.children[from].dependencies.push_back(DependencyReference("app", name(from) + "::impl", "Self"));
    } else {
      const int to = static_cast<int>(random() % (level * kPerLevel));
      app.children[from].dependencies.push_back(DependencyReference("app", name(to), "Y"));
    }
    ++refs;
  }
  model.modules = kModules;
  model.references = static_cast<std::size_t>(refs);
  model.workspace.roots.push_back(std::move(app));
  return model;
}

RuleConfig make_rules() {
  RuleConfig config;
  for (int d = 0; d < 10; ++d) {
    Layer layer;
    layer.name = fmt::format("band{}", d);
    layer.workspace_paths.push_back({fmt::format("pkg-{:03}", d)});
    for (int k = 0; k < 10; ++k) layer.workspace_paths.push_back({"core", fmt::format("d{:02}", d * 10 + k)});
    config.layers.push_back(std::move(layer));
  }
  config.layers.push_back(Layer{"core", std::nullopt, {{"core"}}});
  for (int d = 0; d + 1 < 10; ++d) {
    DependencyRule rule;
    rule.from.layer = fmt::format("band{}", d);
    rule.to.layer = fmt::format("band{}", d + 1);
    config.rules.push_back(std::move(rule));
  }
  return config;
}

double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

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

void print(const char* what, const Timing& time, const std::string& detail) {
  std::printf("%-34s %8.1f ms wall %8.1f ms cpu  (%s)\n", what, time.wall_ms, time.cpu_ms, detail.c_str());
}

std::string describe(const layer_inference::LayerSuggestionResult& result) {
  if (const auto* reason = result.insufficient()) return "insufficient: " + reason->reason;
  const auto& s = *result.suggested();
  return fmt::format("{} layers, {} rules, {} nodes, {} cycles", s.layers.size(), s.rules.size(), s.packages.size(),
                     s.cycles.size());
}

void run(const char* label, const Model& model, const RuleConfig& rules, int repetitions) {
  std::printf("%s: %zu modules, %zu references, %zu packages; best of %d runs\n", label, model.modules,
              model.references, model.workspace.packages().size(), repetitions);
  for (const std::uint8_t depth : {std::uint8_t{1}, std::uint8_t{4}}) {
    std::size_t modules = 0;
    std::size_t edges = 0;
    std::size_t bytes = 0;
    const Timing time = best_of(repetitions, [&] {
      const ArchitectureView view = ArchitectureView::summarize_with_depth(model.workspace, rules, depth);
      bytes = view.to_markdown().size();
      modules = 0;
      edges = view.package_edges.size();
      for (const auto& package : view.packages) {
        modules += package.modules.size();
        edges += package.module_edges.size();
      }
    });
    print(fmt::format("  architecture summary, depth {}", depth).c_str(), time,
          fmt::format("{} modules, {} edges, {} bytes of markdown", modules, edges, bytes));
  }
  std::string detail;
  const Timing time = best_of(repetitions, [&] {
    const layer_inference::LayerSuggestionResult result = layer_inference::suggest_layers(model.workspace, rules);
    detail = describe(result) + fmt::format(", {} bytes of markdown", result.to_markdown().size());
  });
  print("  layer inference", time, detail);
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  run("monorepo", make_monorepo(), make_rules(), repetitions);
  run("layered package", make_layered_package(), RuleConfig{}, repetitions);
  return 0;
}
