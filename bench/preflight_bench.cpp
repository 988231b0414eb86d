// Times each preflight query on a workspace that is already scanned: the
// shared synthetic monorepo (bench/synthetic_workspace.h: one package whose
// 10,000 modules form a single tangle, 100 directories of 100 modules, 500
// small packages with loops of their own and between them, 100,000
// references in all) with every block's file path and every reference's
// statement. The configuration has eleven layers and ten rules. Everything
// runs on the calling thread; the config-only queries read the configuration
// file from a temporary directory each time, as the command does.
//
// Usage: preflight_bench [repetitions]

#include <fmt/core.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "analysis/preflight.h"
#include "bench/synthetic_workspace.h"
#include "config/types.h"

namespace {

using namespace quillbarrow;
using namespace quillbarrow::core;
namespace preflight = analysis::preflight;
using bench::best_of;
using bench::Timing;

// The shared rules as a configuration file.
config::ConfigFile make_config() {
  // Moves the layers and rules out of the shared benchmark rules; `rules` is left moved-from and
  // dropped on return.
  RuleConfig rules = bench::monorepo_rules();
  config::ConfigFile config;
  config.layers = std::move(rules.layers);
  config.rules = std::move(rules.rules);
  return config;
}

// One row per query: the name padded to 20 columns, wall and CPU milliseconds to one decimal, then
// free text.
void report(const char* query, const Timing& time, const std::string& what) {
  std::printf("%-20s %8.1f ms wall %8.1f ms cpu  %s\n", query, time.wall_ms, time.cpu_ms, what.c_str());
}

// Unwraps a query result; any failure prints the error's display form and exits with status 1, so
// no failing query is ever timed or reported as a result.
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
  // `atoi` gives 0 for non-numeric text, so "abc", "0" or "-3" all become 1 run; with no argument
  // there are 5.
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  bench::SyntheticWorkspace model = bench::make_monorepo({.file_paths = true});
  const std::filesystem::path root = "/ws";
  // The scanned context is built once and shared by every in-memory query; `model.modules` and
  // `model.references` stay readable after `workspace` is moved out.
  const analysis::ScanContext scanned{std::move(model.workspace), make_config()};
  std::printf("workspace: %zu modules, %zu references; best of %d runs\n", model.modules, model.references,
              repetitions);

  // The directory name carries the current time in seconds.
  const std::filesystem::path config_dir =
      std::filesystem::temp_directory_path() / fmt::format("preflight_bench_{}", std::time(nullptr));
  std::filesystem::create_directories(config_dir);
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before any config-only query reads it.
  std::ofstream(config_dir / "quillbarrow.yaml") << scanned.config->to_yaml();

  // A queried pair plus a note that is only printed; all three are string literals, so the
  // pointers outlive the loops.
  struct Edge {
    const char* from;
    const char* to;
    const char* note;
  };

  // The note is a label only; the printed verdict comes from the query itself.
  for (const Edge& e : {Edge{"band0", "band1", "layer names"}, Edge{"band3", "core::d99::m9999", "denied"}}) {
    bool allowed = false;
    // Each repetition overwrites the result; only the last run's value is printed, while `best_of`
    // keeps the fastest timing.
    const Timing time = best_of(repetitions, [&] {
      allowed = checked(preflight::check_dependency(config_dir, {}, {}, e.from, e.to)).verdict.allowed;
    });
    report("check-dependency", time, fmt::format("{} -> {} ({}): {}", e.from, e.to, e.note, allowed ? "allowed" : "denied"));
  }
  {
    std::size_t edges = 0;
    const Timing time = best_of(repetitions, [&] {
      // Reports how many allowed dependencies the placement lists, not their names.
      edges = checked(preflight::placement(config_dir, {}, {}, "core::d42::m4200")).placement.allowed_dependencies.size();
    });
    report("placement", time, fmt::format("core::d42::m4200: {} allowed dependencies", edges));
  }

  // Shared by the check-import and would-create-cycle loops, so both queries are timed on the same
  // three pairs.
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
      // Both the verdict and the closing path's length are kept, so the report shows whether a
      // cycle forms and how many steps the path has.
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
      // Sizes stand in for the output: the number of evidence references and the length of the
      // Markdown text.
      found = explanation.evidence.references.size();
      bytes = explanation.markdown.size();
    });
    report("explain-dependency", time,
           fmt::format("'{}' -> '{}' ({}): {} references, {} bytes", e.from, e.to, e.note, found, bytes));
  }

  // Nodes are given as a package, a module path, a file path and another package.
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

  // Reached only when every query succeeded, since `checked` exits the process on failure.
  std::filesystem::remove_all(config_dir);
  return 0;
}
