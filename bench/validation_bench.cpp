// Times rule validation and cycle detection on the shared synthetic monorepo
// (bench/synthetic_workspace.h: one package whose 10,000 modules form a
// single tangle, 500 small packages with small tangles of their own and
// between them, 100,000 references in all), and cycle detection on a package
// 250 directories deep with a tangle at every level of its module tree.
// Everything runs on the calling thread.
//
// Usage: validation_bench [repetitions]

#include <fmt/core.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "bench/synthetic_workspace.h"
#include "core/validation/circles.h"
#include "core/validation/validator.h"

namespace {

using namespace quillbarrow::core;
using quillbarrow::bench::best_of;
using quillbarrow::bench::located;
using quillbarrow::bench::SyntheticWorkspace;
using quillbarrow::bench::Timing;
namespace circles = validation::circles;
namespace validator = validation::validator;

// A JavaScript package whose directories nest 250 deep, three modules in
// each: index and helpers import each other, so every level of the module
// tree holds a small tangle; every index imports the index one directory
// down and every types the types one directory up, closing no loop. The
// answer is small: the time goes into collapsing the tree at every level.
SyntheticWorkspace make_deep_tree() {
  constexpr int kDepth = 250;
  const std::string package_name = "deep-app";
  const std::string package_dir = "packages/" + package_name;
  // dirs[k]: the module path ("dir000::…") and the file path of the
  // directory at depth k.
  std::vector<std::pair<std::string, std::string>> dirs;
  for (int k = 0; k < kDepth; ++k) {
    const std::string name = fmt::format("dir{:03}", k);
    dirs.emplace_back(k == 0 ? name : dirs.back().first + "::" + name,
                      (k == 0 ? package_dir : dirs.back().second) + "/" + name);
  }
  auto import = [&](int from_dir, const char* from, int to_dir, const char* to) {
    const std::string target = dirs[to_dir].first + "::" + to;
    return located(DependencyReference(package_name, target, to), fmt::format("{}/{}.ts", dirs[from_dir].second, from),
                   1, fmt::format("import {{ {} }} from '{}/{}/{}';", to, package_name,
                                  dirs[to_dir].second.substr(package_dir.size() + 1), to));
  };

  SyntheticWorkspace tree;
  BuildingBlock package =
      BuildingBlock::with_path(package_name, package_dir, BuildingBlockKind::Package, Language::JavaScript);
  // Built from the deepest directory up, each moved into its parent.
  BuildingBlock below;
  for (int k = kDepth - 1; k >= 0; --k) {
    const std::string name = fmt::format("dir{:03}", k);
    BuildingBlock dir = BuildingBlock::with_path(name, dirs[k].second, BuildingBlockKind::Directory,
                                                 Language::JavaScript);
    for (const char* module : {"helpers", "index", "types"}) {
      dir.children.push_back(BuildingBlock::with_path(module, fmt::format("{}/{}.ts", dirs[k].second, module),
                                                      BuildingBlockKind::Module, Language::JavaScript));
    }
    BuildingBlock& helpers = dir.children[0];
    BuildingBlock& index = dir.children[1];
    BuildingBlock& types = dir.children[2];
    index.dependencies.push_back(import(k, "index", k, "helpers"));
    helpers.dependencies.push_back(import(k, "helpers", k, "index"));
    tree.references += 2;
    if (k + 1 < kDepth) {
      index.dependencies.push_back(import(k, "index", k + 1, "index"));
      ++tree.references;
    }
    if (k > 0) {
      types.dependencies.push_back(import(k, "types", k - 1, "types"));
      ++tree.references;
    }
    if (k + 1 < kDepth) dir.children.push_back(std::move(below));
    below = std::move(dir);
    tree.modules += 3;
  }
  package.children.push_back(std::move(below));
  tree.workspace.roots.push_back(std::move(package));
  return tree;
}

void time_circles(const char* label, const Workspace& workspace, int repetitions) {
  std::size_t circle_count = 0;
  std::size_t largest = 0;
  const Timing time = best_of(repetitions, [&] {
    const circles::CircleValidationResult result = circles::find_circular_deps(workspace);
    circle_count = result.circles.size();
    largest = 0;
    for (const auto& circle : result.circles) largest = std::max(largest, circle.members.size());
  });
  std::printf("%-22s %8.1f ms wall %8.1f ms cpu  (%zu circles, largest %zu members)\n", label, time.wall_ms,
              time.cpu_ms, circle_count, largest);
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const SyntheticWorkspace model = quillbarrow::bench::make_monorepo();
  const RuleConfig rules = quillbarrow::bench::monorepo_rules();
  std::printf("workspace: %zu modules, %zu references; best of %d runs\n", model.modules,
              model.references, repetitions);

  time_circles("find_circular_deps", model.workspace, repetitions);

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

  const SyntheticWorkspace deep = make_deep_tree();
  std::printf("deep tree: one JavaScript package 250 directories deep, %zu modules, %zu references\n",
              deep.modules, deep.references);
  time_circles("find_circular_deps", deep.workspace, repetitions);
  return 0;
}
