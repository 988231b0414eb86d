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
//   cargo-key a crate's Cargo.toml with one key of 50,000 segments (100 KB)
//   py-deep  Python "x = 1 " then "/*" and "*/" 50,000 times each (200 KB),
//            an ambiguous parse that runs deep
//   go-brackets, kt-brackets, php-brackets
//            a Go, Kotlin and PHP file of a package line, one import and
//            300,000 "[" (300 KB); the PHP file has a second use after them,
//            as it is parsed only as far as its last use or namespace
//   settings a settings.gradle.kts of 100,000 nested "({" and "})" (400 KB)
//   cs-line, php-line, rs-line
//            one 1 MB line of C#, PHP and Rust: x = a+a+... (the PHP one
//            followed by a use, for the same reason)
//   php-names one 1 MB line of PHP creating 80,000 distinct classes: each
//            name's statement is that line
//   bin-cap  a Go file of NUL bytes as large as a scan reads (256 MiB, made
//            sparse), beside a small one: skipped as binary once its first
//            8 KiB are read
//   dart-esc a Dart file of the escapes \x00 to \xff written out, 4,000
//            times on one line (4 MB): the grammar's recovery from the
//            errors they make read to the end of the line after each one
//   huge     (only when asked for) eight Go files of 256 MiB, the largest
//            a scan reads, parsed in turn rather than all at once
//
// Usage: hostile_scan_bench [repetitions] [directory to generate into] [huge]
// Prints, per case, the median wall time, CPU time (the scan's own threads
// together) and peak resident size over the repetitions, and how the scan
// ended: the reason of the first WARN line, or "scanned".

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "core/workspace.h"
#include "scanner/factory/scanner_factory.h"
#include "support/fs.h"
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

std::string php_names_line() {
  std::string text = "<?php\nnamespace App;\n";
  for (int i = 0; i < 80'000; ++i) text += fmt::format("new N{}(); ", i);
  return text + "\n";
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

std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

std::string one_line(std::string_view head, std::string_view operand, std::string_view tail) {
  std::string text(head);
  while (text.size() < 1'000'000) {
    text += '+';
    text += operand;
  }
  return text += tail;
}

// Real Go, up to the largest size a scan reads.
std::string huge_go() {
  std::string text = "package app\n\nimport \"fmt\"\n\n";
  const std::size_t most = (std::size_t{256} << 20) - 64;
  text.reserve(most);
  for (int i = 0; text.size() < most; ++i) text += fmt::format("func f{0}() {{ fmt.Println({0}) }}\n", i);
  text.resize(most);
  return text += "\n";
}

struct Case {
  const char* name;
  core::Language language;
  stdfs::path root;
  std::size_t bytes;  // of the hostile files
};

// Keeps the reason of the first WARN line of the scan.
class FirstWarning : public quillbarrow::support::log::Sink {
 public:
  void write(quillbarrow::support::log::Level level, std::string_view message) override {
    const std::lock_guard lock(mutex_);
    if (level != quillbarrow::support::log::Level::Warn || !first_.empty()) return;
    const std::size_t colon = message.rfind(": ");
    first_ = std::string(colon == std::string_view::npos ? message : message.substr(colon + 2));
  }
  std::string first() {
    const std::lock_guard lock(mutex_);
    return first_.empty() ? "scanned" : first_;
  }

 private:
  std::mutex mutex_;
  std::string first_;
};

// Runs in the child: the scan and its document; the wall time in ms, the
// document's size and how the scan ended are written to `fd`.
[[noreturn]] void scan_child(const Case& c, int fd) {
  const auto warnings = std::make_shared<FirstWarning>();
  quillbarrow::support::log::install_sink(warnings);
  const Clock::time_point start = Clock::now();
  const scanner::ScanResult scanned =
      scanner::factory::ScannerFactory().scan_workspace_with_language(c.root, c.language, scanner::ScanConfig{});
  if (!scanned) {
    std::fprintf(stderr, "%s: %s\n", c.name, scanned.error().message.c_str());
    _exit(1);
  }
  const std::string document = core::Workspace{*scanned}.to_json();
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  const std::string line = fmt::format("{} {} {}\n", ms, document.size(), warnings->first());
  if (::write(fd, line.data(), line.size()) < 0) _exit(2);
  _exit(0);
}

struct Run {
  double ms = 0;
  double cpu_ms = 0;  // user and system time, which a loaded machine stretches less than wall time
  double max_rss_mb = 0;
  std::size_t document_bytes = 0;
  std::string outcome;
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
  char buffer[256] = {};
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
  int outcome_at = 0;
  std::sscanf(buffer, "%lf %zu %n", &run.ms, &run.document_bytes, &outcome_at);
  run.outcome = std::string(buffer + outcome_at);
  if (!run.outcome.empty() && run.outcome.back() == '\n') run.outcome.pop_back();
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
  const bool huge = argc > 3 && std::string_view(argv[3]) == "huge";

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

  std::vector<Case> cases = {{"names", core::Language::JavaScript, base / "names", names.size()},
                             {"bundle", core::Language::JavaScript, base / "bundle", minified.size()},
                             {"php-use", core::Language::Php, base / "php", use.size()},
                             {"php-long", core::Language::Php, base / "php-long", long_name.size()},
                             {"svelte", core::Language::JavaScript, base / "svelte", component.size()},
                             {"go-group", core::Language::Go, base / "go", group.size()},
                             {"rust-use", core::Language::Rust, base / "rust", use_group.size()},
                             {"far-path", core::Language::JavaScript, base / "far", far.size()}};

  // The workspaces of the cases below: their files, the hostile one first.
  struct Generated {
    const char* name;
    core::Language language;
    std::vector<std::pair<const char*, std::string>> files;
  };
  const std::string composer = R"({"name": "acme/app", "autoload": {"psr-4": {"App\\": "src/"}}})";
  const std::string cargo = "[package]\nname = \"app\"\nversion = \"0.1.0\"\n";
  const Generated generated[] = {
      {"cargo-key",
       core::Language::Rust,
       {{"crates/deep/Cargo.toml", "[package]\nname = \"deep\"\nx" + repeated(".a", 50'000) + " = 1\n"},
        {"Cargo.toml", cargo},
        {"src/lib.rs", "pub fn f() {}\n"}}},
      {"py-deep",
       core::Language::Python,
       {{"app/deep.py", "x = 1 " + repeated("/*", 50'000) + repeated("*/", 50'000) + "\n"},
        {"setup.py", ""},
        {"app/__init__.py", ""}}},
      {"go-brackets",
       core::Language::Go,
       {{"a.go", "package app\n\nimport \"fmt\"\n\n" + repeated("[", 300'000) + "\n"},
        {"go.mod", "module example.com/app\n\ngo 1.22\n"}}},
      {"kt-brackets",
       core::Language::Kotlin,
       {{"src/main/kotlin/A.kt", "package app\n\nimport x.y\n\n" + repeated("[", 300'000) + "\n"},
        {"settings.gradle.kts", "rootProject.name = \"app\"\n"},
        {"build.gradle.kts", ""}}},
      {"php-brackets",
       core::Language::Php,
       {{"src/A.php", "<?php\nnamespace App;\nuse X\\Y;\n" + repeated("[", 300'000) + "\nuse X\\Z;\n"},
        {"composer.json", composer}}},
      {"settings",
       core::Language::Kotlin,
       {{"settings.gradle.kts",
         "rootProject.name = \"app\"\n" + repeated("({", 100'000) + repeated("})", 100'000) + "\n"},
        {"build.gradle.kts", ""},
        {"src/main/kotlin/App.kt", "package app\n"}}},
      {"cs-line",
       core::Language::CSharp,
       {{"Line.cs", one_line("class A { void F() { x = a", "a", "; } }\n")},
        {"app.csproj", "<Project Sdk=\"Microsoft.NET.Sdk\"></Project>\n"}}},
      {"php-line",
       core::Language::Php,
       {{"src/Line.php", one_line("<?php\nnamespace App;\n$x = $a", "$a", ";\nuse X\\Y;\n")},
        {"composer.json", composer}}},
      {"php-names",
       core::Language::Php,
       {{"src/Names.php", php_names_line()}, {"composer.json", composer}}},
      {"rs-line",
       core::Language::Rust,
       {{"src/lib.rs", one_line("fn f() { let x = a", "a", "; }\n")}, {"Cargo.toml", cargo}}},
  };
  for (const Generated& workspace : generated) {
    for (const auto& [path, text] : workspace.files) write(base / workspace.name / path, text);
    cases.push_back({workspace.name, workspace.language, base / workspace.name, workspace.files.front().second.size()});
  }
  write(base / "bin-cap/go.mod", "module example.com/app\n\ngo 1.22\n");
  write(base / "bin-cap/ok.go", "package app\n");
  write(base / "bin-cap/cap.go", "");
  stdfs::resize_file(base / "bin-cap/cap.go", quillbarrow::support::fs::kMaxFileBytes);
  cases.push_back({"bin-cap", core::Language::Go, base / "bin-cap", quillbarrow::support::fs::kMaxFileBytes});
  std::string escapes;
  for (int byte = 0; byte < 256; ++byte) escapes += fmt::format("\\x{:02x}", byte);
  const std::string escape_text = repeated(escapes, 4'000);
  write(base / "dart-esc/pubspec.yaml", "name: app\n");
  write(base / "dart-esc/lib/ok.dart", "void main() {}\n");
  write(base / "dart-esc/lib/escapes.dart", escape_text);
  cases.push_back({"dart-esc", core::Language::Dart, base / "dart-esc", escape_text.size()});
  if (huge) {
    const std::string go = huge_go();
    write(base / "huge/go.mod", "module example.com/app\n\ngo 1.22\n");
    for (int i = 0; i < 8; ++i) write(base / fmt::format("huge/f{}.go", i), go);
    cases.push_back({"huge", core::Language::Go, base / "huge", 8 * go.size()});
  }

  std::printf("%-12s %10s %12s %12s %14s %12s  %s\n", "case", "file KB", "median ms", "median CPU ms",
              "median MB RSS", "document KB", "outcome");
  for (const Case& c : cases) {
    std::vector<double> times;
    std::vector<double> cpu_times;
    std::vector<double> memories;
    Run last;
    for (int r = 0; r < repetitions; ++r) {
      last = run_once(c);
      times.push_back(last.ms);
      cpu_times.push_back(last.cpu_ms);
      memories.push_back(last.max_rss_mb);
    }
    std::printf("%-12s %10.0f %12.1f %12.1f %14.1f %12.0f  %s\n", c.name, static_cast<double>(c.bytes) / 1024.0,
                median(times), median(cpu_times), median(memories), static_cast<double>(last.document_bytes) / 1024.0,
                last.outcome.c_str());
  }
  if (remove_after) stdfs::remove_all(base);
  return 0;
}
