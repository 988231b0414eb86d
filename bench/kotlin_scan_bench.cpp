// Times the Kotlin scan of a generated Gradle build
// (bench/gradle_workspace.h: 40 modules of 250 Kotlin files) against a bare
// parallel tree-sitter parse of the same files, and the scan's scaling with
// threads.
//
// Usage: kotlin_scan_bench [repetitions] [directory to generate into]

#include <filesystem>
#include <vector>

#include <fmt/core.h>

#include "bench/gradle_workspace.h"
#include "bench/scan_bench.h"
#include "scanner/kotlin/kotlin_scanner.h"

int main(int argc, char** argv) {
  using namespace quillbarrow;
  const bench::BenchArguments arguments(argc, argv, "qb-kotlin-bench");
  std::vector<std::filesystem::path> files;
  bench::generate_gradle_workspace(bench::kKotlinBuild, arguments.root, files);
  fmt::print("Kotlin: {} modules\n", bench::kGradleModules);
  bench::compare_scan_with_bare_parse(arguments.root, files, scanner::syntax::Grammar::Kotlin, arguments.repetitions,
                                      [](const std::filesystem::path& at) {
                                        return scanner::kotlin::scan_kotlin_workspace(at, scanner::ScanConfig{});
                                      });
  return 0;
}
