// Times the Dart scan of a generated workspace against a bare parallel
// tree-sitter parse of the same files, and the scan's scaling with threads
// (see scan_bench.h). The workspace: 20 packages of 300 files (10 areas of
// 30 files below lib/src), each file 40 to 110 lines with platform,
// package (own, workspace and outside), relative and conditional imports,
// exports and parts of generated files (which are never scanned).
//
// Usage: dart_scan_bench [repetitions] [directory to generate into]

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "bench/scan_bench.h"
#include "scanner/dart/module_scanner.h"

namespace {

namespace stdfs = std::filesystem;
using quillbarrow::bench::write_file;

// The three counts multiply to 20 × 10 × 30 = 6000 generated .dart files, each of which main also
// appends to `files` for the bare parse.
constexpr int kPackages = 20;
constexpr int kAreas = 10;
constexpr int kFilesPerArea = 30;
// pick(kAreas) indexes this array, so its length must stay equal to kAreas.
constexpr const char* kAreaNames[kAreas] = {"widgets", "services", "stores", "utils",  "hooks",
                                            "models",  "api",      "layouts", "pages", "config"};

// Zero-pads to two digits, so p = 7 gives "pkg_07"; the same name is used for the directory, the
// pubspec name, the path dependency and every package: import.
std::string package_name(int p) { return fmt::format("pkg_{:02}", p); }

// Every random choice is drawn from the shared rng, so a file's text depends on the seed and on
// how many draws every earlier file made; changing the draws of one file changes all the files
// after it.
std::string source_file(std::mt19937& rng, int p, int area, int file) {
  // Gives a value in [0, n) and needs n > 0; a test such as pick(3) == 0 is true for about one
  // file in three.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::string s;
  s += fmt::format("// Generated file {} of {}.\n", file, kAreaNames[area]);
  s += "import 'dart:async';\n";
  if (pick(3) == 0) s += "import 'dart:collection';\n";
  s += fmt::format("import 'file_{}.dart';\n", pick(kFilesPerArea));
  // The area is drawn at random, so this relative import can name the file's own area as well as a
  // sibling one.
  s += fmt::format("import '../{}/file_{}.dart' as other;\n", kAreaNames[pick(kAreas)], pick(kFilesPerArea));
  s += fmt::format("import 'package:{}/src/{}/file_{}.dart';\n", package_name(p), kAreaNames[pick(kAreas)],
                   pick(kFilesPerArea));
  // pick yields 0 to 18, so `other` runs over p+1 to p+19 modulo 20 and never equals p; for
  // example, p = 19 with a draw of 0 gives package 0.
  const int other = (p + 1 + pick(kPackages - 1)) % kPackages;
  s += fmt::format("import 'package:{}/src/{}/file_{}.dart' show Model{};\n", package_name(other),
                   kAreaNames[pick(kAreas)], pick(kFilesPerArea), pick(kFilesPerArea));
  s += "import 'package:meta/meta.dart';\n";
  if (pick(4) == 0) {
    // A quarter of the files get a three-line conditional import, so the scanner has to handle a
    // statement that spans lines.
    s += "import 'stub.dart'\n    if (dart.library.io) 'io.dart'\n    if (dart.library.html) 'web.dart';\n";
  }
  if (pick(3) == 0) s += fmt::format("export 'file_{}.dart';\n", pick(kFilesPerArea));
  // main writes only file_N.dart files, so the part names a path that does not exist in the
  // workspace.
  if (pick(5) == 0) s += fmt::format("\npart 'file_{}.g.dart';\n", file);
  s += "\n";
  // The doubled braces are fmt's escape for literal { and } in the class body.
  s += fmt::format("@immutable\nclass Model{} {{\n  final int id;\n  final String name;\n  final List<String> tags;\n\n"
                   "  const Model{}(this.id, this.name, this.tags);\n}}\n\n",
                   file, file);
  // Two to six functions of twelve lines each, on top of the header, give the 40-to-110-line
  // spread.
  const int functions = 2 + pick(5);
  for (int f = 0; f < functions; ++f) {
    s += fmt::format("/// Computes part {} of the result.\n", f);
    s += fmt::format("Future<int> compute{}_{}(int input, List<Model{}> items) async {{\n", file, f, file);
    s += "  var total = input;\n";
    s += "  for (final item in items) {\n";
    s += "    if (item.tags.contains('x') && item.id > total) {\n";
    s += "      total += item.id * 2;\n";
    s += "    } else {\n";
    s += "      total -= item.name.length;\n";
    s += "    }\n";
    s += "  }\n";
    s += "  return total;\n";
    s += "}\n\n";
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quillbarrow;
  // Reads the repetitions and the root directory from the command line, using the name as a
  // default.
  const bench::BenchArguments arguments(argc, argv, "qb-dart-bench");
  const stdfs::path& root = arguments.root;

  // The fixed seed makes each run generate the same workspace, so timings from different runs
  // compare like with like.
  std::mt19937 rng(20240612);
  std::vector<stdfs::path> files;
  for (int p = 0; p < kPackages; ++p) {
    const stdfs::path directory = root / "packages" / package_name(p);
    // Each package has a path dependency on the next one, and the last wraps around: pkg_19
    // depends on pkg_00.
    write_file(directory / "pubspec.yaml",
               fmt::format("name: {}\nenvironment:\n  sdk: '>=3.0.0 <4.0.0'\ndependencies:\n  meta: ^1.9.0\n  {}:\n"
                           "    path: ../{}\ndev_dependencies:\n  test: ^1.24.0\n",
                           package_name(p), package_name((p + 1) % kPackages), package_name((p + 1) % kPackages)));
    for (int a = 0; a < kAreas; ++a) {
      for (int f = 0; f < kFilesPerArea; ++f) {
        // The path lib/src/<area>/file_<f>.dart has the same shape as the package: imports that
        // source_file writes, so those imports point at files that exist.
        const stdfs::path file = directory / "lib/src" / kAreaNames[a] / fmt::format("file_{}.dart", f);
        write_file(file, source_file(rng, p, a, f));
        files.push_back(file);
      }
    }
  }

  fmt::print("Dart: {} packages\n", kPackages);
  // The bare parse gets the listed files, and the lambda runs the full workspace scan from the
  // root with a default ScanConfig.
  bench::compare_scan_with_bare_parse(root, files, scanner::syntax::Grammar::Dart, arguments.repetitions,
                                      [](const stdfs::path& at) {
                                        return scanner::dart::scan_dart_workspace(at, scanner::ScanConfig{});
                                      });
  return 0;
}
