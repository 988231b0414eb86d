// Times the Go scan of a generated go.work workspace against a bare parallel
// tree-sitter parse of the same files, and the scan's scaling with threads
// (see scan_bench.h). The workspace: 20 modules of 300 files (10 packages of
// 30 files each), each file 40 to 110 lines with standard-library imports,
// imports of the module's own packages, of other workspace modules and of
// hosted modules, grouped and single-line, some aliased.
//
// Usage: go_scan_bench [repetitions] [directory to generate into]

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "bench/scan_bench.h"
#include "scanner/go/module_scanner.h"

namespace {

namespace stdfs = std::filesystem;
using quillbarrow::bench::write_file;

// The three counts multiply to 20 × 10 × 30 = 6000 .go files below services/.
constexpr int kModules = 20;
constexpr int kPackages = 10;
constexpr int kFilesPerPackage = 30;
constexpr const char* kPackageNames[kPackages] = {"api",   "store", "cache", "auth",   "billing",
                                                  "model", "queue", "util",  "server", "config"};
// source_file indexes this array with pick(8), so that literal has to follow the array's length.
constexpr const char* kStandard[] = {"fmt", "strings", "context", "errors", "net/http", "encoding/json", "sync", "time"};

// For example, m = 3 gives "example.com/corp/mod03"; the string serves both as the go.mod module
// line and as the prefix of intra-workspace imports.
std::string module_path(int m) { return fmt::format("example.com/corp/mod{:02}", m); }

// Draws every choice from the shared rng in a fixed order, so the output depends on the seed and
// on every file generated before this one.
std::string source_file(std::mt19937& rng, int m, int package, int file) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::string s;
  s += fmt::format("// Package {} holds generated file {}.\n", kPackageNames[package], file);
  s += fmt::format("package {}\n\n", kPackageNames[package]);
  // About a quarter of the files get a single-line import before the grouped one, so both import
  // forms are scanned.
  if (pick(4) == 0) s += fmt::format("import \"{}\"\n\n", kStandard[pick(8)]);
  s += "import (\n";
  s += fmt::format("\t\"{}\"\n", kStandard[pick(8)]);
  // The blank line splits the group into a standard-library run and a run of module imports.
  s += fmt::format("\t\"{}\"\n\n", kStandard[pick(8)]);
  s += fmt::format("\t\"{}/{}\"\n", module_path(m), kPackageNames[pick(kPackages)]);
  // Half the files add an aliased import of a package in the file's own module.
  if (pick(2) == 0) s += fmt::format("\tlocal \"{}/{}\"\n", module_path(m), kPackageNames[pick(kPackages)]);
  // The draw is 0 to 18, so `other` is never m; for example, m = 19 with a draw of 0 names module
  // 0.
  const int other = (m + 1 + pick(kModules - 1)) % kModules;
  s += fmt::format("\tremote \"{}/{}\"\n", module_path(other), kPackageNames[pick(kPackages)]);
  if (pick(3) == 0) s += "\t\"github.com/google/uuid\"\n";
  // A blank-identifier import, an import form with an underscore before the path.
  if (pick(5) == 0) s += "\t_ \"golang.org/x/sync/errgroup\"\n";
  s += ")\n\n";
  s += fmt::format("// Item{} is one record of the package.\ntype Item{} struct {{\n\tID   int\n\tName string\n\tTags []string\n}}\n\n",
                   file, file);
  // Two to six functions of about thirteen lines each set the file length.
  const int functions = 2 + pick(5);
  for (int f = 0; f < functions; ++f) {
    s += fmt::format("// Compute{}_{} folds the items into one number.\n", file, f);
    s += fmt::format("func Compute{}_{}(ctx context.Context, items []Item{}) (int, error) {{\n", file, f, file);
    s += "\ttotal := 0\n";
    s += "\tfor _, item := range items {\n";
    s += "\t\tif ctx.Err() != nil {\n";
    s += "\t\t\treturn 0, ctx.Err()\n";
    s += "\t\t}\n";
    s += "\t\tif len(item.Tags) > 0 && item.ID > total {\n";
    s += "\t\t\ttotal += item.ID * 2\n";
    s += "\t\t} else {\n";
    s += "\t\t\ttotal -= len(item.Name)\n";
    s += "\t\t}\n";
    s += "\t}\n";
    s += "\treturn total, nil\n";
    s += "}\n\n";
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quillbarrow;
  const bench::BenchArguments arguments(argc, argv, "qb-go-bench");
  const stdfs::path& root = arguments.root;

  // The fixed seed makes each run regenerate the same workspace.
  std::mt19937 rng(20240611);
  std::vector<stdfs::path> files;
  // The use block of go.work gains one line per module inside the loop and is closed only after
  // the loop.
  std::string go_work = "go 1.22\n\nuse (\n";
  for (int m = 0; m < kModules; ++m) {
    const std::string directory = fmt::format("services/mod{:02}", m);
    go_work += fmt::format("\t./{}\n", directory);
    // Each module requires the next one in a ring (mod19 requires mod00) and a hosted module.
    write_file(root / directory / "go.mod",
               fmt::format("module {}\n\ngo 1.22\n\nrequire (\n\tgithub.com/google/uuid v1.6.0\n\t{} v0.0.0\n)\n",
                           module_path(m), module_path((m + 1) % kModules)));
    for (int p = 0; p < kPackages; ++p) {
      for (int f = 0; f < kFilesPerPackage; ++f) {
        // Files go to services/modNN/<package>/file_<f>.go, so the import path
        // module_path(m)/<package> matches a directory.
        const stdfs::path file = root / directory / kPackageNames[p] / fmt::format("file_{}.go", f);
        write_file(file, source_file(rng, m, p, f));
        files.push_back(file);
      }
    }
  }
  // Written last, because the module list is complete only after the loop.
  write_file(root / "go.work", go_work + ")\n");

  fmt::print("Go: {} modules\n", kModules);
  // Times a bare parse of the same file list against the full go.work scan from the root with a
  // default ScanConfig.
  bench::compare_scan_with_bare_parse(root, files, scanner::syntax::Grammar::Go, arguments.repetitions,
                                      [](const stdfs::path& at) {
                                        return scanner::go::scan_go_workspace(at, scanner::ScanConfig{});
                                      });
  return 0;
}
