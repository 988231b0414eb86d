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

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <oneapi/tbb/parallel_for_each.h>

#include "scanner/php/class_names.h"
#include "scanner/php/name_lexer.h"
#include "scanner/syntax.h"
#include "support/fs.h"
#include "support/paths.h"
#include "support/pool.h"

namespace {

namespace stdfs = std::filesystem;
using namespace quillbarrow;
using Clock = std::chrono::steady_clock;
namespace php = scanner::php;

struct Source {
  std::string name;
  std::string text;
};

bool is_php(const stdfs::path& path) {
  const auto extension = support::paths::extension(path.native());
  return extension && (*extension == "php" || *extension == "PHP");
}

std::vector<Source> read_tree(const stdfs::path& root) {
  std::vector<stdfs::path> files;
  std::error_code error;
  for (stdfs::recursive_directory_iterator it(root, stdfs::directory_options::skip_permission_denied, error), end;
       it != end; it.increment(error)) {
    if (error) break;
    const std::string name = it->path().filename().native();
    if (it->is_directory(error) && (name == "node_modules" || name == ".git")) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file(error) && !it->is_symlink(error) && is_php(it->path())) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  std::vector<Source> out;
  for (const stdfs::path& file : files) {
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
          "        return new Response(array_map(static fn(Row $r): string => $r->name, $service->rows()), Status::OK);\n"
          "    }}\n\n",
          (f + i) % 50);
    }
    text += "}\n";
    out.push_back({fmt::format("generated/{}.php", f), std::move(text)});
  }
  return out;
}

std::string shown(const php::class_names::FileNames& names) {
  std::string out;
  for (const auto& use : names.uses) {
    out += fmt::format("use {} {} @{} [{}]\n", static_cast<int>(use.kind), use.name, use.line, use.statement);
  }
  for (const auto& code : names.code) out += fmt::format("code {} @{} [{}]\n", code.name, code.line, code.statement);
  for (const auto& call : names.calls) {
    out += fmt::format("call {} {} @{} [{}]\n", call.name, call.falls_back, call.line, call.statement);
  }
  for (const auto& name : names.declared) out += "class " + name + "\n";
  for (const auto& name : names.functions) out += "function " + name + "\n";
  for (const auto& name : names.constants) out += "const " + name + "\n";
  return out;
}

// Seconds of one thread over every file, the fastest of three rounds.
template <typename Work>
double seconds(const std::vector<Source>& sources, Work&& work) {
  double best = 1e30;
  for (int round = 0; round < 3; ++round) {
    const auto start = Clock::now();
    for (const Source& source : sources) work(source);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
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
      if (show_unsure) {
        const std::size_t line = static_cast<std::size_t>(
            std::count(source.text.begin(), source.text.begin() + static_cast<std::ptrdiff_t>(at), '\n') + 1);
        const std::size_t from = at == 0 ? 0 : source.text.rfind('\n', at - 1) + 1;
        const std::size_t end = std::min(source.text.find('\n', at), from + 120);
        fmt::print("unsure {}:{}: {}\n", source.name, line, source.text.substr(from, end - from));
      }
      continue;
    }
    const std::string a = shown(*lexed);
    const std::string b = shown(php::class_names::read_file_names(tree, source.text));
    if (a != b) {
      ++differences;
      fmt::print("DIFF {}: {}\n", source.name, first_difference(a, b));
    }
  }
  const double lex = seconds(sources, [](const Source& s) { (void)php::name_lexer::lex_file_names(s.text); });
  const double parse =
      seconds(sources, [](const Source& s) { (void)scanner::syntax::parse(scanner::syntax::Grammar::Php, s.text); });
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
  // The process the program sets up, huge pages for the heaps included, so
  // that the figure is held against a scan on equal terms.
  support::pool::Lifetime pool;
  std::ifstream in(list);
  std::vector<std::string> paths;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) paths.push_back(line);
  }
  tbb::parallel_for_each(paths.begin(), paths.end(), [](const std::string& path) {
    const support::Result<std::string> text = support::fs::read_source(path);
    if (text) (void)scanner::syntax::parse(scanner::syntax::Grammar::Php, *text);
  });
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--bare-parse") return bare_parse(argv[2]);
  bool show_unsure = false;
  int first = 1;
  if (argc > 1 && std::string_view(argv[1]) == "--unsure") {
    show_unsure = true;
    first = 2;
  }
  bool alike = run("generated", generated_corpus(), show_unsure);
  for (int i = first; i < argc; ++i) alike = run(argv[i], read_tree(argv[i]), show_unsure) && alike;
  return alike ? 0 : 1;
}
