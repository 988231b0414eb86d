// Time and peak memory of scanning files made to exhaust a scanner, each
// scanned in a child process of its own (so its peak resident size is its
// own): the scan through the scanner factory, as the scan command runs it,
// and the scan document written.
//
//   names    one JavaScript import of 20,000 names (about 190 KB)
//   bundle   a 1 MB minified one-line bundle with 2,000 import() calls
//   php-use  one PHP use declaration of 5,000 clauses
//   php-long one PHP use name of 100,000 segments
//   svelte   a 1.1 MB .svelte component of 100,000 nested elements (its
//            parse is abandoned at the time limit, so about 10 s)
//   go-group one Go import group of 20,000 paths on one line
//   rust-use one Rust use of 20,000 names under a path of 20,000 segments
//            (about 330 KB)
//   far-path one JavaScript import of 20,000 names from a relative path of
//            20,000 directories (about 330 KB)
//
// Usage: hostile_scan_bench [repetitions] [directory to generate into]
// Prints, per case, the median wall time, CPU time (the scan's own threads
// together) and peak resident size over the repetitions.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "core/workspace.h"
#include "scanner/factory/scanner_factory.h"
#include "support/log.h"

namespace {

namespace stdfs = std::filesystem;
namespace core = quillbarrow::core;
namespace scanner = quillbarrow::scanner;
using Clock = std::chrono::steady_clock;

void write(const stdfs::path& path, const std::string& text) {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string many_names() {
  std::string text = "import {\n";
  for (int i = 0; i < 20'000; ++i) text += fmt::format("{}n{:04x}", i > 0 ? ", " : "  ", i);
  return text + "\n} from './target.js';\nexport const used = 1;\n";
}

// Minified code: one line of small functions and expressions, with an
// import() call every 500 bytes or so.
std::string bundle() {
  std::string text = "\"use strict\";var e=0,t={};";
  for (int i = 0; text.size() < 1'000'000; ++i) {
    text += fmt::format("function f{0}(e,t){{return e.x{0}+t*{1}||null}}t.a{0}=f{0}(t,{1});", i, i % 97);
    text += fmt::format("var v{0}=[e,t,\"s{0}\"].map(function(n){{return n}});", i);
    if (i < 2'000) text += fmt::format("const m{0}=()=>import(\"./chunk-{1}.js\");", i, i % 50);
  }
  return text + "\n";
}

std::string php_use() {
  std::string text = "<?php\nnamespace App;\n\nuse ";
  for (int i = 0; i < 5'000; ++i) text += fmt::format("{}App\\Models\\Model{}", i > 0 ? ",\n    " : "", i);
  return text + ";\n\nclass Many {}\n";
}

std::string php_long_name() {
  std::string text = "<?php\nnamespace App;\n\nuse App";
  for (int i = 0; i < 100'000; ++i) text += "\\A";
  return text + ";\n";
}

std::string nested_component() {
  std::string text = "<script>import x from './x.js';</script>\n";
  for (int i = 0; i < 100'000; ++i) text += "<div>";
  for (int i = 0; i < 100'000; ++i) text += "</div>";
  return text + "\n";
}

std::string go_group() {
  std::string text = "package app\n\nimport (";
  for (int i = 0; i < 20'000; ++i) text += fmt::format("{}\"example.com/app/p{}\"", i > 0 ? "; " : "", i);
  return text + ")\n";
}

std::string long_path(std::string_view separator) {
  std::string path = "seg0";
  for (int i = 1; i < 20'000; ++i) path += fmt::format("{}seg{}", separator, i);
  return path;
}

std::string name_list() {
  std::string text;
  for (int i = 0; i < 20'000; ++i) text += fmt::format("{}n{}", i > 0 ? ", " : "", i);
  return text;
}

std::string rust_use() { return fmt::format("use crate::{}::{{{}}};\n", long_path("::"), name_list()); }

std::string far_path() { return fmt::format("import {{ {} }} from './{}';\n", name_list(), long_path("/")); }

struct Case {
  const char* name;
  core::Language language;
  stdfs::path root;
};

// Runs in the child: the scan and its document; the wall time in ms is
// written to `fd`.
[[noreturn]] void scan_child(const Case& c, int fd) {
  const Clock::time_point start = Clock::now();
  const scanner::ScanResult scanned =
      scanner::factory::ScannerFactory().scan_workspace_with_language(c.root, c.language, scanner::ScanConfig{});
  if (!scanned) {
    std::fprintf(stderr, "%s: %s\n", c.name, scanned.error().message.c_str());
    _exit(1);
  }
  const std::string document = core::Workspace{*scanned}.to_json();
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  const std::string line = fmt::format("{} {}\n", ms, document.size());
  if (::write(fd, line.data(), line.size()) < 0) _exit(2);
  _exit(0);
}

struct Run {
  double ms = 0;
  double cpu_ms = 0;  // user and system time, which a loaded machine stretches less than wall time
  double max_rss_mb = 0;
  std::size_t document_bytes = 0;
};

Run run_once(const Case& c) {
  int fds[2];
  if (::pipe(fds) != 0) std::exit(1);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    scan_child(c, fds[1]);
  }
  ::close(fds[1]);
  char buffer[128] = {};
  const ssize_t n = ::read(fds[0], buffer, sizeof buffer - 1);
  ::close(fds[0]);
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  if (n <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s: the scan failed\n", c.name);
    std::exit(1);
  }
  Run run;
  std::sscanf(buffer, "%lf %zu", &run.ms, &run.document_bytes);
  run.max_rss_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  const auto ms_of = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
  run.cpu_ms = ms_of(usage.ru_utime) + ms_of(usage.ru_stime);  // ru_maxrss is in KiB on Linux
  return run;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const stdfs::path base =
      argc > 2 ? stdfs::path(argv[2]) : stdfs::temp_directory_path() / fmt::format("qb-hostile-bench-{}", ::getpid());
  const bool remove_after = argc <= 2;

  const std::string names = many_names();
  const std::string minified = bundle();
  const std::string use = php_use();
  write(base / "names/package.json", R"({"name": "names"})");
  write(base / "names/src/target.js", "export const n0000 = 0;\n");
  write(base / "names/src/names.js", names);
  write(base / "bundle/package.json", R"({"name": "bundle"})");
  write(base / "bundle/dist-app/bundle.min.js", minified);
  write(base / "php/composer.json", R"({"name": "acme/app", "autoload": {"psr-4": {"App\\": "src/"}}})");
  write(base / "php/src/Many.php", use);
  const std::string long_name = php_long_name();
  const std::string component = nested_component();
  const std::string group = go_group();
  write(base / "php-long/composer.json", R"({"name": "acme/app", "autoload": {"psr-4": {"App\\": "src/"}}})");
  write(base / "php-long/src/Long.php", long_name);
  write(base / "svelte/package.json", R"({"name": "svelte"})");
  write(base / "svelte/src/Deep.svelte", component);
  write(base / "go/go.mod", "module example.com/app\n\ngo 1.22\n");
  write(base / "go/many.go", group);
  const std::string use_group = rust_use();
  const std::string far = far_path();
  write(base / "rust/Cargo.toml", "[package]\nname = \"app\"\nversion = \"0.1.0\"\n");
  write(base / "rust/src/lib.rs", use_group);
  write(base / "far/package.json", R"({"name": "far"})");
  write(base / "far/src/far.js", far);

  const Case cases[] = {{"names", core::Language::JavaScript, base / "names"},
                        {"bundle", core::Language::JavaScript, base / "bundle"},
                        {"php-use", core::Language::Php, base / "php"},
                        {"php-long", core::Language::Php, base / "php-long"},
                        {"svelte", core::Language::JavaScript, base / "svelte"},
                        {"go-group", core::Language::Go, base / "go"},
                        {"rust-use", core::Language::Rust, base / "rust"},
                        {"far-path", core::Language::JavaScript, base / "far"}};
  const std::size_t sizes[] = {names.size(),     minified.size(), use.size(),       long_name.size(),
                               component.size(), group.size(),    use_group.size(), far.size()};

  std::printf("%-8s %10s %12s %12s %14s %14s\n", "case", "file KB", "median ms", "median CPU ms", "median MB RSS",
              "document KB");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::vector<double> times;
    std::vector<double> cpu_times;
    std::vector<double> memories;
    std::size_t document = 0;
    for (int r = 0; r < repetitions; ++r) {
      const Run run = run_once(cases[i]);
      times.push_back(run.ms);
      cpu_times.push_back(run.cpu_ms);
      memories.push_back(run.max_rss_mb);
      document = run.document_bytes;
    }
    std::printf("%-8s %10.0f %12.1f %12.1f %14.1f %14.0f\n", cases[i].name, static_cast<double>(sizes[i]) / 1024.0,
                median(times), median(cpu_times), median(memories), static_cast<double>(document) / 1024.0);
  }
  if (remove_after) stdfs::remove_all(base);
  return 0;
}
