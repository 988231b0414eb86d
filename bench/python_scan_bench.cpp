// Times the Python scan of a generated monorepo of 40 packages
// (bench/python_workspace.h) against a bare parallel tree-sitter parse of
// the same files, and the scan's scaling with threads.
//
// The bare parse reads and parses every file (listed beforehand) with the
// Python grammar on the same pool and finds nothing in the trees; the scan
// does everything a user's scan does: discovery, the manifest walk, probes,
// listings, parsing, both import walks, classification, line counts and the
// model.
//
// Usage: python_scan_bench [repetitions] [directory to generate into]

#include <filesystem>
#include <vector>

#include <fmt/core.h>

#include "bench/python_workspace.h"
#include "bench/scan_bench.h"
#include "scanner/python/python_scanner.h"
#include "scanner/syntax.h"

namespace {

namespace stdfs = std::filesystem;

constexpr int kPackages = 40;

}  // namespace

int main(int argc, char** argv) {
  using namespace quillbarrow;
  const bench::BenchArguments arguments(argc, argv, "qb-py-bench");
  std::vector<stdfs::path> files;
  bench::python_workspace::generate(arguments.root, kPackages, files);
  fmt::print("Python: {} packages\n", kPackages);
  // Python source files become Module blocks.
  bench::compare_scan_with_bare_parse(
      arguments.root, files, scanner::syntax::Grammar::Python, arguments.repetitions,
      [](const stdfs::path& at) { return scanner::python::scan_python_workspace(at, scanner::ScanConfig{}); },
      core::BuildingBlockKind::Module);
  return 0;
}
