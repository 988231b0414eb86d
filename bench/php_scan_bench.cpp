// Times the PHP scan of a generated Composer project against a bare parallel
// tree-sitter parse of the same files, and the scan's scaling with threads
// (see scan_bench.h). The project: three PSR-4 roots (src/, lib/, tests/),
// 12 areas of 250 classes under src/, 40 of lib/ and 200 tests; each file 50
// to 130 lines, a namespace and grouped, aliased, function and single `use`
// statements of the project's own classes and of vendor packages before a
// class body.
//
// Usage: php_scan_bench [repetitions] [directory to generate into]

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "bench/scan_bench.h"
#include "scanner/php/module_scanner.h"

namespace {

namespace stdfs = std::filesystem;
using quillbarrow::bench::write_file;

constexpr int kAreas = 12;
constexpr int kClassesPerArea = 250;
constexpr int kLibraryClasses = 40;
constexpr int kTests = 200;
// Area names give both the namespace segment and the directory, so `App\Billing\Class7` lives at
// src/Billing/Class7.php as the PSR-4 map in composer.json expects.
constexpr const char* kAreaNames[kAreas] = {"Billing", "Catalog", "Checkout", "Customer", "Inventory", "Mail",
                                            "Order",   "Payment", "Report",   "Search",   "Shipping",  "User"};
// Index 0 is imported by every file because each class body's constructor takes a LoggerInterface;
// the other four are drawn one per file.
constexpr const char* kVendor[] = {"Psr\\Log\\LoggerInterface", "Symfony\\Component\\HttpFoundation\\Request",
                                   "Doctrine\\ORM\\EntityManagerInterface", "Monolog\\Logger",
                                   "GuzzleHttp\\Client"};

// Returns a value in 0..n-1; for example pick(rng, 5) gives 0 to 4.
int pick(std::mt19937& rng, int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

// The class name matches the file name, and the number of methods decides most of the file's
// length.
std::string class_body(std::mt19937& rng, const std::string& name) {
  std::string s = fmt::format("/**\n * Generated class {}.\n */\nfinal class {}\n{{\n", name, name);
  s += "    private array $items = [];\n\n";
  s += "    public function __construct(private readonly LoggerInterface $logger)\n    {\n    }\n\n";
  // Two to six methods per class.
  const int methods = 2 + pick(rng, 5);
  for (int m = 0; m < methods; ++m) {
    s += fmt::format("    /**\n     * Folds part {} of the items into one number.\n     */\n", m);
    s += fmt::format("    public function compute{}(int $input): int\n    {{\n", m);
    s += "        $total = $input;\n";
    s += "        foreach ($this->items as $key => $item) {\n";
    s += "            if (isset($item['tags']) && $item['id'] > $total) {\n";
    s += "                $total += $item['id'] * 2;\n";
    s += "            } else {\n";
    s += "                $total -= strlen((string) $key);\n";
    s += "            }\n";
    s += "        }\n";
    s += "        $this->logger->info(sprintf('computed %d', $total));\n";
    s += "        return $total;\n";
    s += "    }\n\n";
  }
  s += "}\n";
  return s;
}

// Builds the header and the use block, then appends the class body; the rng draws happen in a
// fixed order, so every file depends on all draws before it.
std::string source_file(std::mt19937& rng, const std::string& space, const std::string& name) {
  std::string s = "<?php\n\ndeclare(strict_types=1);\n\n";
  s += fmt::format("namespace {};\n\n", space);
  s += fmt::format("use {};\n", kVendor[0]);
  // 1 + pick(rng, 4) is 1..4, so this never repeats the LoggerInterface import above.
  s += fmt::format("use {};\n", kVendor[1 + pick(rng, 4)]);
  // One to four single imports of the project's own classes; Class0..Class249 all exist under
  // src/.
  const int own = 1 + pick(rng, 4);
  for (int i = 0; i < own; ++i) {
    s += fmt::format("use App\\{}\\Class{};\n", kAreaNames[pick(rng, kAreas)], pick(rng, kClassesPerArea));
  }
  // One file in three gets a grouped import with an alias; the doubled braces print as `use
  // App\Area\{Class3, Class9 as Other};`.
  if (pick(rng, 3) == 0) {
    s += fmt::format("use App\\{}\\{{Class{}, Class{} as Other}};\n", kAreaNames[pick(rng, kAreas)],
                     pick(rng, kClassesPerArea), pick(rng, kClassesPerArea));
  }
  // One file in four imports a lib/ helper, Helper0..Helper39, which all exist.
  if (pick(rng, 4) == 0) s += fmt::format("use Acme\\Lib\\Helper{};\n", pick(rng, kLibraryClasses));
  if (pick(rng, 6) == 0) s += "use function Acme\\Lib\\format_money;\n";
  s += "\n";
  return s + class_body(rng, name);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quillbarrow;
  const bench::BenchArguments arguments(argc, argv, "qb-php-bench");
  const stdfs::path& root = arguments.root;

  // A fixed seed makes each run generate the same project, so timings across runs compare the same
  // input.
  std::mt19937 rng(20241215);
  std::vector<stdfs::path> files;
  // Records every PHP file written so the bare parse gets exactly these files.
  auto add = [&](const stdfs::path& file, const std::string& text) {
    write_file(file, text);
    files.push_back(file);
  };
  // 12 × 250 = 3,000 classes under src/, plus 40 in lib/ and 200 tests: 3,240 files.
  for (int a = 0; a < kAreas; ++a) {
    for (int c = 0; c < kClassesPerArea; ++c) {
      const std::string name = fmt::format("Class{}", c);
      add(root / "src" / kAreaNames[a] / (name + ".php"),
          source_file(rng, fmt::format("App\\{}", kAreaNames[a]), name));
    }
  }
  for (int c = 0; c < kLibraryClasses; ++c) {
    const std::string name = fmt::format("Helper{}", c);
    add(root / "lib" / (name + ".php"), source_file(rng, "Acme\\Lib", name));
  }
  // Tests cycle through the areas, so test 13 goes to tests/Catalog in namespace
  // App\Tests\Catalog.
  for (int t = 0; t < kTests; ++t) {
    const std::string name = fmt::format("Class{}Test", t);
    add(root / "tests" / kAreaNames[t % kAreas] / (name + ".php"),
        source_file(rng, fmt::format("App\\Tests\\{}", kAreaNames[t % kAreas]), name));
  }
  // The doubled backslashes in the C++ literal become `App\\` in the JSON; composer.json stays out
  // of `files`, the list of PHP sources.
  write_file(root / "composer.json",
             "{\n  \"name\": \"bench/shop\",\n  \"require\": {\"php\": \">=8.1\", \"psr/log\": \"^3.0\"},\n"
             "  \"autoload\": {\"psr-4\": {\"App\\\\\": \"src/\", \"Acme\\\\Lib\\\\\": \"lib/\"}},\n"
             "  \"autoload-dev\": {\"psr-4\": {\"App\\\\Tests\\\\\": \"tests/\"}}\n}\n");

  fmt::print("PHP: {} files\n", files.size());
  // Grammar::Php selects the grammar for the bare parse; the lambda runs the scan being timed on
  // the root with a default ScanConfig.
  bench::compare_scan_with_bare_parse(root, files, scanner::syntax::Grammar::Php, arguments.repetitions,
                                      [](const stdfs::path& at) {
                                        return scanner::php::scan_php_workspace(at, scanner::ScanConfig{});
                                      });
  return 0;
}
