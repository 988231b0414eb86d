// The import reader of Python against the tree-sitter parse: bytes per
// second of each, one thread, over a generated corpus and over the .py and
// .pyi files below each directory given. Each file's references from the two
// paths must be equal, locations included; every difference is printed, and
// the files the reader left to the parse are counted (with --unsure, each is
// named).
//
// Usage: python_import_read_bench [--unsure] [DIRECTORY...]
//        python_import_read_bench --bare-parse LIST   parses every file named
//        in LIST (one path a line) on all cores, nothing else: the figure a
//        scan is held against.
// Exits with 1 when a difference was found.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <oneapi/tbb/parallel_for_each.h>

#include "bench/reader_bench.h"
#include "scanner/python/import_reader.h"
#include "scanner/python/module_scanner.h"
#include "scanner/syntax.h"
#include "support/fs.h"
#include "support/pool.h"
#include "support/text.h"

namespace {

namespace stdfs = std::filesystem;
using namespace quillbarrow;
namespace python = scanner::python;

using bench::Source;

std::optional<Source> read_file(const stdfs::path& path) {
  support::Result<std::string> text = support::fs::read_bytes(path);
  if (!text || !support::text::is_valid_utf8(*text)) return std::nullopt;
  return Source{path.native(), std::move(*text)};
}

std::vector<Source> read_tree(const stdfs::path& root) {
  std::vector<Source> out;
  for (const stdfs::path& file : bench::files_below(root)) {
    const std::string extension = file.extension().native();
    if (extension != ".py" && extension != ".pyi") continue;
    if (std::optional<Source> source = read_file(file)) out.push_back(std::move(*source));
  }
  return out;
}

// Modules of the kind services hold: imports at the top and in functions,
// a TYPE_CHECKING block, classes with docstrings, f-strings and comments.
std::vector<Source> generated_corpus() {
  std::vector<Source> out;
  for (int f = 0; f < 2000; ++f) {
    std::string text = "from __future__ import annotations\n\nimport os\nimport typing as t\n";
    for (int i = 0; i < 10; ++i) text += fmt::format("from app.part{0} import Thing{0}, helper{0} as h{0}\n", (f + i) % 40);
    text += "from . import sibling\nfrom ..core import (\n    models,\n    views,\n)\n\nif t.TYPE_CHECKING:\n"
            "    from app.types import Props\n\n";
    for (int i = 0; i < 20; ++i) {
      text += fmt::format(
          "class Widget{0}:\n"
          "    \"\"\"A widget; import nothing from here.\"\"\"\n\n"
          "    def render(self, value: str) -> str:\n"
          "        import json  # lazily\n"
          "        label = f\"item {{self.id}}: {{value!r:>{0}}}\"\n"
          "        if len(value) > {0} // 2:\n"
          "            return json.dumps({{'label': label, \"n\": [{0}, {0} + 1]}})\n"
          "        return label\n\n",
          i);
    }
    out.push_back({fmt::format("generated/{}.py", f), std::move(text)});
  }
  return out;
}

std::vector<std::string> references(const Source& source, python::import_reader::ReaderUse* use) {
  const scanner::NameSet workspace{"app"};
  const scanner::NameSet root_modules;
  python::module_scanner::ImportContext context{"app", workspace, root_modules};
  context.reader = use;
  const stdfs::path file = stdfs::path("/w") / source.name;
  const std::optional<core::BuildingBlock> block =
      python::module_scanner::scan_module_file(file, source.text, "/w", context);
  if (!block) return {"(skipped)"};
  std::vector<std::string> out;
  for (const core::DependencyReference& r : block->dependencies) out.push_back(bench::shown_reference(r));
  return out;
}

// Whether the corpus read alike on both paths.
bool run(std::string_view name, const std::vector<Source>& sources, bool show_unsure) {
  std::size_t bytes = 0;
  std::size_t unsure = 0;
  std::size_t differences = 0;
  for (const Source& source : sources) {
    bytes += source.text.size();
    python::import_reader::ReaderUse use;
    use.enabled = true;
    const std::vector<std::string> read = references(source, &use);
    if (use.parsed.load() > 0) {
      ++unsure;
      std::size_t at = 0;
      if (show_unsure && !python::import_reader::read_imports(source.text, &at)) {
        bench::print_unsure(source.name, source.text, at);
      }
    }
    const std::vector<std::string> parsed = references(source, nullptr);
    if (read != parsed) {
      ++differences;
      for (std::size_t i = 0; i < std::max(read.size(), parsed.size()); ++i) {
        const std::string a = i < read.size() ? read[i] : "(none)";
        const std::string b = i < parsed.size() ? parsed[i] : "(none)";
        if (a == b) continue;
        fmt::print("DIFF {} reference {}: reader [{}] parse [{}]\n", source.name, i, a, b);
        break;
      }
    }
  }
  const double reader = bench::best_of_three_seconds(sources, [](const Source& s) { (void)python::import_reader::read_imports(s.text); });
  const double parse = bench::best_of_three_seconds(sources, [](const Source& s) { (void)scanner::syntax::parse(scanner::syntax::Grammar::Python, s.text); });
  const double mb = static_cast<double>(bytes) / 1e6;
  fmt::print("{}: {} files, {:.1f} MB, {} left to the parse, {} differing\n", name, sources.size(), mb, unsure,
             differences);
  fmt::print("  import reader                {:8.1f} MB/s  {:9.0f} files/s\n", mb / reader,
             static_cast<double>(sources.size()) / reader);
  fmt::print("  tree-sitter parse            {:8.1f} MB/s  {:9.0f} files/s   ratio {:.3f}\n", mb / parse,
             static_cast<double>(sources.size()) / parse, reader / parse);
  return differences == 0;
}

int bare_parse(const char* list) {
  return bench::bare_parse_listed(list, [](const std::string& path) {
    if (std::optional<Source> source = read_file(path)) {
      (void)scanner::syntax::parse(scanner::syntax::Grammar::Python, source->text);
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  return quillbarrow::bench::reader_bench_main(
      argc, argv, bare_parse, [](bool show_unsure) { return run("generated", generated_corpus(), show_unsure); },
      [](const char* directory, bool show_unsure) { return run(directory, read_tree(directory), show_unsure); });
}
