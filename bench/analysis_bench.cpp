// Times the architecture summary and layer inference on synthetic workspaces
// at the scale of a large monorepo, on the calling thread:
//  - "monorepo": the shared synthetic workspace (bench/synthetic_workspace.h:
//    one package of 10,000 modules, 100 directories of 100, in a single
//    dense tangle, 500 small packages with tangles of their own and between
//    them, 100,000 references) with line counts, some references spelling a
//    package "pkg_…";
//  - "layered package": one package whose 10,000 top-level modules form a
//    layered graph of 100 levels with 100,000 references, so layer inference
//    runs in module mode over a deep condensed graph.
//
// Usage: analysis_bench [repetitions]

#include <fmt/core.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "bench/synthetic_workspace.h"
#include "core/architecture_view.h"
#include "core/layer_inference.h"

namespace {

using namespace quillbarrow::core;
using architecture_view::ArchitectureView;
using quillbarrow::bench::best_of;
using quillbarrow::bench::Timing;
using Model = quillbarrow::bench::SyntheticWorkspace;

// One package, 10,000 top-level modules in 100 levels of 100; each module
// imports modules of lower levels (and, sometimes, a submodule of itself).
Model make_layered_package() {
  std::mt19937 random(7);
  constexpr int kLevels = 100;
  constexpr int kPerLevel = 100;
  constexpr int kModules = kLevels * kPerLevel;
  constexpr int kReferences = 100000;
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
  run("monorepo", quillbarrow::bench::make_monorepo({.line_counts = true, .later_package_prefix = "pkg_"}),
      make_rules(), repetitions);
  run("layered package", make_layered_package(), RuleConfig{}, repetitions);
  return 0;
}
