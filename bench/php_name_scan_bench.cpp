// The token reader of PHP names against the tree-sitter parse: files and
// bytes per second of each, one thread, over a generated corpus and over the
// PHP files below each directory given. Each file's names from the two paths
// must be equal, lines and statements included; every difference is
// printed, and the files the reader left to the parse are counted (with
// --unsure, each is printed with the line it stopped at).
//
// Usage: php_name_scan_bench [--unsure] [DIRECTORY...]
//        php_name_scan_bench --bare-parse LIST   parses every file named in
//        LIST (one path a line) on all cores, nothing else: the figure a
//        scan is held against.
// Exits with 1 when a difference was found.

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <oneapi/tbb/parallel_for_each.h>

#include "bench/reader_bench.h"
#include "scanner/php/class_names.h"
#include "scanner/php/name_lexer.h"
#include "scanner/syntax.h"
#include "support/fs.h"
#include "support/paths.h"
#include "support/pool.h"

namespace {

namespace stdfs = std::filesystem;
using namespace quillbarrow;
namespace php = scanner::php;

using bench::Source;

bool is_php(const stdfs::path& path) {
  const auto extension = support::paths::extension(path.native());
  return extension && (*extension == "php" || *extension == "PHP");
}

std::vector<Source> read_tree(const stdfs::path& root) {
  std::vector<Source> out;
  for (const stdfs::path& file : bench::files_below(root)) {
    if (!is_php(file)) continue;
    support::Result<std::string> text = support::fs::read_source(file);
    if (text) out.push_back({file.native(), std::move(*text)});
  }
  return out;
}

// Classes of the kind PHP frameworks hold: imports, attributes, typed
// members, static calls, closures, strings and a heredoc.
std::vector<Source> generated_corpus() {
  std::vector<Source> out;
  for (int f = 0; f < 2000; ++f) {
    std::string text = fmt::format("<?php\n\ndeclare(strict_types=1);\n\nnamespace App\\Module{};\n\n", f % 40);
    for (int i = 0; i < 12; ++i) text += fmt::format("use App\\Domain\\Part{0}\\Service{0};\n", (f + i) % 50);
    text += "use function App\\Support\\format;\n\n#[Attribute\\Entity(table: 'rows')]\n";
    text += fmt::format("final class Handler{} extends BaseHandler implements \\Countable, Shown\n{{\n", f);
    text += "    use HasEvents;\n\n    private ?Cache $cache = null;\n\n";
    for (int i = 0; i < 15; ++i) {
      text += fmt::format(
          "    /** Handles {{@see Service{0}}} for it's caller. */\n"
          "    public function handle{0}(Service{0} $service, int|string $id, ?Request $request = null): Response\n"
          "    {{\n"
          "        $label = \"item {{$id}}: \" . format('%d', {0}); // don't\n"
          "        if ($service instanceof Cached) {{ return Response::cached($label); }}\n"
          "        $sql = <<<SQL\n        SELECT * FROM t WHERE id = $id\n        SQL;\n"
          "        return new Response(array_map(static fn(Row $r): string => $r->name, $service->rows()),\n"
          "            Status::OK);\n"
          "    }}\n\n",
          (f + i) % 50);
    }
    text += "}\n";
    out.push_back({fmt::format("generated/{}.php", f), std::move(text)});
  }
  return out;
}

// The first line where two listings differ.
std::string first_difference(const std::string& a, const std::string& b) {
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const std::size_t from = at == 0 ? 0 : a.rfind('\n', at - 1) + 1;
  auto line = [&](const std::string& s) {
    if (from >= s.size()) return std::string("(none)");
    return s.substr(from, s.find('\n', from) - from);
  };
  return fmt::format("reader [{}] parse [{}]", line(a), line(b));
}

bool run(std::string_view name, const std::vector<Source>& sources, bool show_unsure) {
  std::size_t bytes = 0;
  std::size_t unsure = 0;
  std::size_t differences = 0;
  std::size_t with_errors = 0;
  for (const Source& source : sources) {
    bytes += source.text.size();
    const scanner::syntax::Tree tree = scanner::syntax::parse(scanner::syntax::Grammar::Php, source.text);
    if (ts_node_has_error(tree.root())) ++with_errors;
    std::size_t at = 0;
    const auto lexed = php::name_lexer::lex_file_names(source.text, &at);
    if (!lexed) {
      ++unsure;
      if (show_unsure) bench::print_unsure(source.name, source.text, at);
      continue;
    }
    const std::string a = php::class_names::listing(*lexed);
    const std::string b = php::class_names::listing(php::class_names::read_file_names(tree, source.text));
    if (a != b) {
      ++differences;
      fmt::print("DIFF {}: {}\n", source.name, first_difference(a, b));
    }
  }
  const double lex =
      bench::best_of_three_seconds(sources, [](const Source& s) { (void)php::name_lexer::lex_file_names(s.text); });
  const double parse = bench::best_of_three_seconds(
      sources, [](const Source& s) { (void)scanner::syntax::parse(scanner::syntax::Grammar::Php, s.text); });
  const double mb = static_cast<double>(bytes) / 1e6;
  const double files = static_cast<double>(sources.size());
  fmt::print("{}: {} files, {:.1f} MB, {} left to the parse, {} differing, {} with error nodes in the parse\n", name,
             sources.size(), mb, unsure, differences, with_errors);
  fmt::print("  token reader        {:9.0f} files/s {:8.1f} MB/s\n", files / lex, mb / lex);
  fmt::print("  tree-sitter parse   {:9.0f} files/s {:8.1f} MB/s   ratio {:.3f}\n", files / parse, mb / parse,
             lex / parse);
  return differences == 0;
}

int bare_parse(const char* list) {
  return bench::bare_parse_listed(list, [](const std::string& path) {
    const support::Result<std::string> text = support::fs::read_source(path);
    if (text) (void)scanner::syntax::parse(scanner::syntax::Grammar::Php, *text);
  });
}

}  // namespace

int main(int argc, char** argv) {
  return quillbarrow::bench::reader_bench_main(
      argc, argv, bare_parse, [](bool show_unsure) { return run("generated", generated_corpus(), show_unsure); },
      [](const char* directory, bool show_unsure) { return run(directory, read_tree(directory), show_unsure); });
}
