// Checks and times the parse of only the head of a source file that holds
// its imports against the parse of the whole file, over every source file
// below a directory: JavaScript, TypeScript, TSX, Svelte and Vue files (their
// imports) and Java and Kotlin files (their package and imports). Each file's
// references from the head must equal, location and statement text
// included, those from the whole text; every difference is printed.
// A .tsx file is also read with the TypeScript grammar whole, to compare the
// imports the two grammars find.
//
// Usage: head_parse_bench DIRECTORY...
// Exits with 1 when a difference was found.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <oneapi/tbb/parallel_for_each.h>

#include "core/workspace.h"
#include "scanner/java/module_scanner.h"
#include "scanner/javascript/import_extractor.h"
#include "scanner/javascript/scan_context.h"
#include "scanner/javascript/svelte.h"
#include "scanner/javascript/vue.h"
#include "scanner/kotlin/module_scanner.h"
#include "support/fs.h"
#include "support/paths.h"

namespace {

namespace stdfs = std::filesystem;
using namespace quillbarrow;
using core::DependencyReference;
using scanner::syntax::Grammar;
using Clock = std::chrono::steady_clock;

// Picks the extractor in extract(); only Script files also use the grammar field.
enum class Kind { Script, Svelte, Vue, Java, Kotlin };

// The grammar matters only for Kind::Script; other kinds keep the JavaScript default and never
// read it.
struct SourceFile {
  stdfs::path path;
  Kind kind;
  Grammar grammar = Grammar::JavaScript;
};

// The extension is compared without a leading dot, as in "mjs"; files with no extension or an
// unlisted one return nullopt and are left out of the run.
std::optional<SourceFile> source_file(const stdfs::path& path) {
  const std::optional<std::string_view> extension = support::paths::extension(path.native());
  if (!extension) return std::nullopt;
  if (*extension == "js" || *extension == "jsx" || *extension == "mjs" || *extension == "cjs") {
    return SourceFile{path, Kind::Script, Grammar::JavaScript};
  }
  if (*extension == "ts" || *extension == "mts" || *extension == "cts") return SourceFile{path, Kind::Script, Grammar::TypeScript};
  if (*extension == "tsx") return SourceFile{path, Kind::Script, Grammar::Tsx};
  if (*extension == "svelte") return SourceFile{path, Kind::Svelte};
  if (*extension == "vue") return SourceFile{path, Kind::Vue};
  if (*extension == "java") return SourceFile{path, Kind::Java};
  if (*extension == "kt") return SourceFile{path, Kind::Kotlin};
  return std::nullopt;
}

std::string shown(const DependencyReference& r) {
  return fmt::format("{} | {} | {} | {} | {}", r.package, r.module_path.value_or("-"), r.item,
                     r.location ? r.location->line : 0, r.location ? std::string(r.location->statement.view()) : "");
}

// The first difference of two reference lists, or none.
std::optional<std::string> difference(const std::vector<DependencyReference>& first,
                                      const std::vector<DependencyReference>& second,
                                      std::string_view first_name = "whole", std::string_view second_name = "head") {
  // Runs to the longer list's length and shows a missing side as "(none)", so an extra reference
  // on either side counts. For example, three whole references and two head references report
  // index 2 as [...] against [(none)].
  for (std::size_t i = 0; i < std::max(first.size(), second.size()); ++i) {
    const std::string a = i < first.size() ? shown(first[i]) : "(none)";
    const std::string b = i < second.size() ? shown(second[i]) : "(none)";
    if (a != b) return fmt::format("reference {}: {} [{}] {} [{}]", i, first_name, a, second_name, b);
  }
  return std::nullopt;
}

// The counters are atomic because check() runs on many threads at once.
struct Totals {
  std::atomic<std::size_t> files{0};
  std::atomic<std::size_t> differences{0};
  std::atomic<std::size_t> references{0};
  std::atomic<long long> whole_ns{0};
  std::atomic<long long> head_ns{0};
};

// main creates every by_kind entry before the parallel loop and check() reaches them only through
// at(), so the map's structure never changes while threads run. The mutex keeps printed lines from
// interleaving.
struct Run {
  std::map<std::string, Totals> by_kind;
  Totals tsx_grammars;  // TypeScript against TSX, both whole
  std::mutex print;
};

// A JVM file's declarations as references: the package first, then each
// import; one "(given up)" when the parse was.
std::vector<DependencyReference> as_references(const std::optional<scanner::jvm::Declarations>& declarations) {
  // A parse that gives up becomes the single reference "(given up)", so two parses that both give
  // up compare equal, while only one giving up is a difference.
  if (!declarations) return {DependencyReference::external("(given up)", "")};
  // The package goes first, so a package mismatch shows up as reference 0.
  std::vector<DependencyReference> references{DependencyReference::external("package " + declarations->package, "")};
  for (const std::string& import : declarations->imports) references.push_back(DependencyReference::external(import, ""));
  return references;
}

// `whole` chooses a full parse over a head parse; `grammar` overrides the file's grammar only on
// the script path, which the TSX-against-TypeScript comparison uses.
std::vector<DependencyReference> extract(const SourceFile& file, std::string_view text, bool whole,
                                         std::optional<Grammar> grammar = std::nullopt) {
  if (file.kind == Kind::Java) {
    return as_references(scanner::java::module_scanner::parse_file(text, file.path.native(),
                                                                  scanner::kParseTimeLimit, whole));
  }
  if (file.kind == Kind::Kotlin) {
    return as_references(scanner::kotlin::module_scanner::parse_file(text, file.path.native(),
                                                                    scanner::kParseTimeLimit, whole));
  }
  // Both calls for a file get the same fixed context, so parse_whole is the only input that
  // differs between them.
  scanner::javascript::ScanContext context;
  context.current_module = "package::dir::file";
  context.package_name = "package";
  context.file_path = "dir/file";
  context.parse_whole = whole;
  switch (file.kind) {
    case Kind::Svelte: return scanner::javascript::svelte::extract_imports_from_svelte(text, context);
    case Kind::Vue: return scanner::javascript::vue::extract_imports_from_vue(text, context);
    default:
      return scanner::javascript::module_scanner::extract_imports_from_js_content(text, grammar.value_or(file.grammar),
                                                                                  context);
  }
}

// The name is the key into run.by_kind. For Script files the grammar's name is used, so it must be
// one of the keys main creates, or at() in check() throws.
std::string kind_name(const SourceFile& file) {
  switch (file.kind) {
    case Kind::Java: return "java";
    case Kind::Kotlin: return "kotlin";
    case Kind::Svelte: return "svelte";
    case Kind::Vue: return "vue";
    default: return std::string(scanner::syntax::grammar_name(file.grammar));
  }
}

// A file that cannot be read returns here without being counted in any total.
void check(const SourceFile& file, Run& run) {
  support::Result<std::string> text = support::fs::read_text(file.path);
  if (!text) return;
  Totals& totals = run.by_kind.at(kind_name(file));
  // Adds the elapsed nanoseconds of `work` to the given sum and passes its result through.
  auto timed = [&](std::atomic<long long>& sum, auto&& work) {
    const auto start = Clock::now();
    auto result = work();
    sum += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    return result;
  };
  // The whole parse runs before the head parse, and each is timed into its own sum for this file's
  // kind.
  const std::vector<DependencyReference> whole = timed(totals.whole_ns, [&] { return extract(file, *text, true); });
  const std::vector<DependencyReference> head = timed(totals.head_ns, [&] { return extract(file, *text, false); });
  ++totals.files;
  // References are counted from the whole parse only.
  totals.references += whole.size();
  if (const std::optional<std::string> found = difference(whole, head)) {
    ++totals.differences;
    const std::lock_guard<std::mutex> lock(run.print);
    fmt::print("DIFFERENCE {}: {}\n", file.path.native(), *found);
  }
  // This extra TypeScript parse is not timed. TypeScript comes first and TSX second, so the labels
  // in the message line up.
  if (file.kind == Kind::Script && file.grammar == Grammar::Tsx) {
    const std::vector<DependencyReference> typescript = extract(file, *text, true, Grammar::TypeScript);
    ++run.tsx_grammars.files;
    if (const std::optional<std::string> found = difference(typescript, whole, "typescript", "tsx")) {
      ++run.tsx_grammars.differences;
      const std::lock_guard<std::mutex> lock(run.print);
      fmt::print("TSX AGAINST TYPESCRIPT {}: {}\n", file.path.native(), *found);
    }
  }
}

// Permission-denied directories are skipped, and .git directories are neither entered nor scanned.
void collect(const stdfs::path& dir, std::vector<SourceFile>& files) {
  std::error_code error;
  for (stdfs::recursive_directory_iterator it(dir, stdfs::directory_options::skip_permission_denied, error), end;
       it != end; it.increment(error)) {
    // Any iteration error ends the walk of this whole directory, not just the current entry.
    if (error) break;
    if (it->is_directory(error) && it->path().filename() == ".git") {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file(error)) continue;
    if (std::optional<SourceFile> file = source_file(it->path())) files.push_back(std::move(*file));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A missing directory argument is a usage error and exits with 2.
  if (argc < 2) {
    fmt::print(stderr, "usage: head_parse_bench DIRECTORY...\n");
    return 2;
  }
  std::vector<SourceFile> files;
  for (int i = 1; i < argc; ++i) collect(argv[i], files);
  Run run;
  // Creates every kind's totals in advance, so the parallel checks only touch existing map
  // entries.
  for (const char* kind : {"javascript", "typescript", "tsx", "svelte", "vue", "java", "kotlin"}) run.by_kind[kind];
  // Runs check() for every collected file in parallel; the totals and the print mutex are the only
  // state the threads share.
  tbb::parallel_for_each(files.begin(), files.end(), [&](const SourceFile& file) { check(file, run); });

  std::size_t differences = 0;
  fmt::print("{:<11} {:>7} {:>11} {:>11} {:>13} {:>13} {:>7}\n", "files", "checked", "references", "differences",
             "whole (cpu)", "head (cpu)", "ratio");
  // The map iterates in key order, so the kinds print alphabetically; kinds with no files are
  // skipped.
  for (const auto& [kind, totals] : run.by_kind) {
    if (totals.files == 0) continue;
    differences += totals.differences;
    // The ratio is whole time over head time, so a value above 1 means the head parse was faster;
    // it prints 0 when no head time was recorded.
    fmt::print("{:<11} {:>7} {:>11} {:>11} {:>10.0f} ms {:>10.0f} ms {:>7.2f}\n", kind, totals.files.load(),
               totals.references.load(), totals.differences.load(), totals.whole_ns / 1e6, totals.head_ns / 1e6,
               totals.head_ns > 0 ? static_cast<double>(totals.whole_ns) / static_cast<double>(totals.head_ns) : 0.0);
  }
  if (run.tsx_grammars.files > 0) {
    fmt::print("tsx files read with the TypeScript and the TSX grammar whole: {} files, {} with other imports\n",
               run.tsx_grammars.files.load(), run.tsx_grammars.differences.load());
  }
  // Only whole-against-head differences set the exit code; TSX-against-TypeScript differences are
  // reported but do not.
  return differences == 0 ? 0 : 1;
}
