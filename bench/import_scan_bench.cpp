// The import scanner of JavaScript and TypeScript against the tree-sitter
// parse: bytes per second of each, one thread, over a generated corpus and
// over the scripts (and Vue script blocks) below each directory given. Each
// file's references from the two paths must be equal, locations included;
// every difference is printed, and the scripts the scanner left to the parse
// are counted (with --unsure, each is printed with the line it stopped at).
//
// Usage: import_scan_bench [--unsure] [DIRECTORY...]
//        import_scan_bench --bare-parse LIST   parses every file named in
//        LIST (one path a line) with its grammar on all cores, nothing else:
//        the figure a scan is held against.
// Exits with 1 when a difference was found.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <oneapi/tbb/parallel_for_each.h>

#include "bench/reader_bench.h"
#include "core/workspace.h"
#include "scanner/javascript/import_extractor.h"
#include "scanner/javascript/import_lexer.h"
#include "scanner/javascript/scan_context.h"
#include "scanner/javascript/svelte.h"
#include "scanner/javascript/vue.h"
#include "scanner/syntax.h"
#include "support/fs.h"
#include "support/paths.h"
#include "support/pool.h"

namespace {

namespace stdfs = std::filesystem;
using namespace quillbarrow;
using core::DependencyReference;
using scanner::syntax::Grammar;
namespace js = scanner::javascript;

struct Script {
  std::string name;
  std::string text;
  Grammar grammar;
};

std::optional<Grammar> script_grammar(std::string_view extension) {
  if (extension == "js" || extension == "jsx" || extension == "mjs" || extension == "cjs") return Grammar::JavaScript;
  if (extension == "ts" || extension == "mts" || extension == "cts") return Grammar::TypeScript;
  if (extension == "tsx") return Grammar::Tsx;
  return std::nullopt;
}

// The scripts of one file: the file itself, or a Vue component's script blocks.
void add_file(const stdfs::path& path, std::vector<Script>& out) {
  const std::optional<std::string_view> extension = support::paths::extension(path.native());
  if (!extension) return;
  const std::optional<Grammar> grammar = script_grammar(*extension);
  if (!grammar && *extension != "vue" && *extension != "svelte") return;
  support::Result<std::string> text = support::fs::read_source(path);
  if (!text) return;
  if (grammar) {
    out.push_back({path.native(), std::move(*text), *grammar});
    return;
  }
  const std::vector<js::svelte::ScriptBlock> blocks = *extension == "vue"
                                                          ? js::vue::extract_script_blocks(*text)
                                                          : js::svelte::extract_script_blocks(*text, js::ScanContext{});
  for (const js::svelte::ScriptBlock& block : blocks) {
    out.push_back({path.native(), block.content, block.is_typescript ? Grammar::TypeScript : Grammar::JavaScript});
  }
}

std::vector<Script> read_tree(const stdfs::path& root) {
  std::vector<Script> out;
  for (const stdfs::path& file : bench::files_below(root)) add_file(file, out);
  return out;
}

// Modules of the kind web apps hold: imports, components with JSX, strings,
// templates and regular expressions, a lazy import and a require.
std::vector<Script> generated_corpus() {
  std::vector<Script> out;
  for (int f = 0; f < 2000; ++f) {
    std::string text;
    for (int i = 0; i < 12; ++i) text += fmt::format("import {{ part{0}, other{0} as o{0} }} from '../lib/part{0}';\n", (f + i) % 50);
    text += "import React, { useState } from 'react';\nimport type { Props } from './types';\n\n";
    for (int i = 0; i < 20; ++i) {
      text += fmt::format(
          "export function Widget{0}(props: Props) {{\n"
          "  const [value, setValue] = useState<string>('');\n"
          "  const label = `item ${{props.id}}: ${{value.replace(/[<>]/g, '')}}`; // don't\n"
          "  if (value.length > {0} / 2) {{ setValue(\"it's long\"); }}\n"
          "  /* a comment holding import x from 'y' */\n"
          "  return (<div className=\"widget\" onClick={{() => setValue(label)}}>{{label}} - it's {0}</div>);\n"
          "}}\n\n",
          i);
    }
    text += "export const lazy = () => import('./lazy');\nconst legacy = require('./legacy');\n";
    out.push_back({fmt::format("generated/{}.tsx", f), std::move(text), Grammar::Tsx});
  }
  return out;
}

std::vector<DependencyReference> references(const Script& script, bool lexer, js::ImportScanCounts* counts = nullptr) {
  const scanner::NameSet packages{"web"};
  js::ScanContext context;
  context.current_module = "web::module";
  context.package_name = "web";
  context.package_names = &packages;
  context.file_path = script.name;
  context.import_lexer = lexer;
  context.import_counts = counts;
  return js::module_scanner::extract_imports_from_js_content(script.text, script.grammar, context);
}

// Whether the corpus read alike on both paths.
bool run(std::string_view name, const std::vector<Script>& scripts, bool show_unsure) {
  std::size_t bytes = 0;
  std::size_t unsure = 0;
  std::size_t differences = 0;
  for (const Script& script : scripts) {
    bytes += script.text.size();
    js::ImportScanCounts counts;
    const std::vector<DependencyReference> fast = references(script, true, &counts);
    if (counts.parsed.load() > 0) {
      ++unsure;
      std::size_t at = 0;
      if (show_unsure && !js::module_scanner::lex_imports(script.text, script.grammar, script.text.size(), &at)) {
        bench::print_unsure(script.name, script.text, at);
      }
    }
    const std::vector<DependencyReference> parsed = references(script, false);
    for (std::size_t i = 0; i < std::max(fast.size(), parsed.size()); ++i) {
      const std::string a = i < fast.size() ? bench::shown_reference(fast[i]) : "(none)";
      const std::string b = i < parsed.size() ? bench::shown_reference(parsed[i]) : "(none)";
      if (a != b) {
        ++differences;
        fmt::print("DIFF {} reference {}: scanner [{}] parse [{}]\n", script.name, i, a, b);
        break;
      }
    }
  }
  const double lex = bench::best_of_three_seconds(scripts, [](const Script& s) { (void)js::module_scanner::lex_imports(s.text, s.grammar, s.text.size()); });
  const double parse = bench::best_of_three_seconds(scripts, [](const Script& s) { (void)scanner::syntax::parse(s.grammar, s.text); });
  const double mb = static_cast<double>(bytes) / 1e6;
  fmt::print("{}: {} scripts, {:.1f} MB, {} left to the parse, {} differing\n", name, scripts.size(), mb, unsure,
             differences);
  fmt::print("  import scanner (whole text)  {:8.1f} MB/s\n", mb / lex);
  fmt::print("  tree-sitter parse            {:8.1f} MB/s   ratio {:.3f}\n", mb / parse, lex / parse);
  return differences == 0;
}

int bare_parse(const char* list) {
  return bench::bare_parse_listed(list, [](const std::string& path) {
    std::vector<Script> scripts;
    add_file(path, scripts);
    for (const Script& script : scripts) (void)scanner::syntax::parse(script.grammar, script.text);
  });
}

}  // namespace

int main(int argc, char** argv) {
  return quillbarrow::bench::reader_bench_main(
      argc, argv, bare_parse, [](bool show_unsure) { return run("generated", generated_corpus(), show_unsure); },
      [](const char* directory, bool show_unsure) { return run(directory, read_tree(directory), show_unsure); });
}
