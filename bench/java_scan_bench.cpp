// Times the Java scan of a generated Gradle build (bench/gradle_workspace.h:
// 40 modules of 250 Java files) against a bare parallel tree-sitter parse of
// the same files, and the scan's scaling with threads.
//
// Usage: java_scan_bench [repetitions] [directory to generate into]

#include <filesystem>
#include <vector>

#include <fmt/core.h>

#include "bench/gradle_workspace.h"
#include "bench/scan_bench.h"
#include "scanner/java/java_scanner.h"

int main(int argc, char** argv) {
  using namespace quillbarrow;
  const bench::BenchArguments arguments(argc, argv, "qb-java-bench");
  std::vector<std::filesystem::path> files;
  bench::generate_gradle_workspace(bench::kJavaBuild, arguments.root, files);
  fmt::print("Java: {} modules\n", bench::kGradleModules);
  bench::compare_scan_with_bare_parse(arguments.root, files, scanner::syntax::Grammar::Java, arguments.repetitions,
                                      [](const std::filesystem::path& at) {
                                        return scanner::java::scan_java_workspace(at, scanner::ScanConfig{});
                                      });
  return 0;
}
