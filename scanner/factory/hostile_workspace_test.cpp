// Files made to exhaust a scanner: each scans in time and memory that grow
// with the file, and what the scan keeps and writes grows with it as well.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scanner/factory/scanner_factory.h"
#include "scanner/python/import_reader.h"
#include "scanner/syntax.h"
#include "support/fs.h"
#include "support/log.h"
#include "support/text.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::factory {
namespace {

using core::BuildingBlock;
using core::DependencyReference;
using core::Language;

// The first source block whose path ends with `suffix`, or whose name is it
// (Python modules have no path).
const BuildingBlock* find_path(const std::vector<BuildingBlock>& blocks, std::string_view suffix) {
  for (const BuildingBlock& block : blocks) {
    const bool source = block.kind == core::BuildingBlockKind::Module || block.kind == core::BuildingBlockKind::File ||
                        block.kind == core::BuildingBlockKind::Class;
    if (source && (block.path.ends_with(suffix) || block.name == suffix)) return &block;
    if (const BuildingBlock* hit = find_path(block.children, suffix)) return hit;
  }
  return nullptr;
}

// Every reference located at one statement, sharing its one cut text.
void expect_one_shared_cut_statement(const BuildingBlock& module, std::size_t references) {
  ASSERT_EQ(module.dependencies.size(), references);
  const core::StatementText& first = module.dependencies.front().location->statement;
  EXPECT_EQ(first.size(), core::kStatementLimit + std::string_view("…").size());
  EXPECT_TRUE(first.view().ends_with("…"));
  for (const DependencyReference& reference : module.dependencies) {
    EXPECT_TRUE(reference.location->statement.shares_with(first));
  }
}

std::string many_names_import() {
  std::string text = "import { ";
  for (int i = 0; i < 20'000; ++i) text += (i > 0 ? ", name" : "name") + std::to_string(i);
  return text + " } from './target.js';\n";
}

// One line, as minifiers write it (the benchmark scans a 1 MB one; a
// sanitizer build parses too slowly for that here).
std::string minified_bundle() {
  std::string text = "var a=0;";
  for (int i = 0; i < 2'000; ++i) text += "import('./chunk" + std::to_string(i % 10) + ".js');a=a+1;b=[a,a,a];";
  return text + "\n";
}

std::string imports_at_every_depth() {
  std::string text = "export const x = ";
  for (int i = 0; i < 10'000; ++i) text += "[import('./a.js'), ";
  text += "0";
  for (int i = 0; i < 10'000; ++i) text += "]";
  return text + ";\n";
}

// The script comes after the markup, so that the parse that finds it has to
// read the markup too.
// The script tag stands after the markup on its line: only the grammar
// finds it.
std::string deeply_nested_component() {
  std::string text;
  for (int i = 0; i < 100'000; ++i) text += "<div>";
  for (int i = 0; i < 100'000; ++i) text += "</div>";
  return text + "<script>import x from './x.js';</script>\n";
}

// The script tag begins its line: read from the text without the grammar.
std::string deeply_nested_component_before_script() {
  std::string text;
  for (int i = 0; i < 100'000; ++i) text += "<div>";
  for (int i = 0; i < 100'000; ++i) text += "</div>";
  return text + "\n<script>import x from './x.js';</script>\n";
}

std::string many_clauses_use() {
  std::string text = "<?php\nnamespace App;\nuse ";
  for (int i = 0; i < 5'000; ++i) text += (i > 0 ? ", App\\Models\\M as M" : "App\\Models\\M as M") + std::to_string(i);
  return text + ";\n";
}

std::string long_use_name() {
  std::string text = "<?php\nnamespace App;\nuse App";
  for (int i = 0; i < 100'000; ++i) text += "\\A";
  return text + ";\n";
}

// Formatters write a long import group on one line.
std::string one_line_import_group() {
  std::string text = "package app\n\nimport (";
  for (int i = 0; i < 2'000; ++i) text += (i > 0 ? "; \"example.com/app/p" : "\"example.com/app/p") + std::to_string(i) + "\"";
  return text + ")\n";
}

std::string one_line_directives() {
  std::string text;
  for (int i = 0; i < 2'000; ++i) text += "import 'package:app/a" + std::to_string(i) + ".dart'; ";
  return text + "\n";
}

std::string long_path(std::string_view separator) {
  std::string path = "seg0";
  for (int i = 1; i < 5'000; ++i) path += std::string(separator) + "seg" + std::to_string(i);
  return path;
}

std::string names(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += (i > 0 ? ", n" : "n") + std::to_string(i);
  return text;
}

// Every name of the group repeats the path before the braces.
std::string use_group_under_long_path() { return "use crate::" + long_path("::") + "::{" + names(2'000) + "};\n"; }

std::string import_from_long_relative_path() {
  return "import { " + names(2'000) + " } from './" + long_path("/") + "';\n";
}

std::string import_from_long_package_name() {
  return "import { " + names(2'000) + " } from '" + long_path("-") + "';\n";
}

// What a text shared by the references of one statement becomes.
std::string cut(const std::string& text) { return text.substr(0, core::kStatementLimit) + "…"; }

std::string repeated(std::string_view piece, int times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// Keys of 50,000 segments: the TOML library recursed once per segment.
std::string cargo_manifest_of_a_deep_key() {
  return "[package]\nname = \"deep\"\nversion = \"0.1.0\"\nx" + repeated(".a", 50'000) + " = 1\n";
}

std::string pyproject_of_a_deep_table() { return "[project]\nname = \"app\"\n[x" + repeated(".a", 50'000) + "]\n"; }

// An ambiguous parse that runs deep: the runtime released its stack by
// recursion, one level per node.
std::string python_operators_nested_deep() { return "x = 1 " + repeated("/*", 50'000) + repeated("*/", 50'000) + "\n"; }

// Brackets never closed after one import: the parse holds hundreds of bytes
// per byte on the way, and searching the flat error node that ends it is
// quadratic in the runtime.
// A Go file is parsed as far as its last package or import keyword: one
// stands after the brackets here.
std::string go_brackets(int count) {
  return "package app\n\nimport \"fmt\"\n\n" + repeated("[", count) + "\nimport \"os\"\n";
}
// A Kotlin file is parsed as far as its last package or import keyword: one
// stands after the brackets here.
std::string kotlin_brackets(int count) {
  return "package app\n\nimport x.y\n\n" + repeated("[", count) + "\nimport x.z\n";
}
// A PHP file is parsed as far as its last namespace or use keyword: one
// stands after the brackets here.
std::string php_brackets(int count) {
  return "<?php\nnamespace App;\nuse X\\Y;\n" + repeated("[", count) + "\nuse X\\Z;\n";
}

std::string settings_of_nested_calls() {
  return "rootProject.name = \"app\"\n" + repeated("({", 100'000) + repeated("})", 100'000) + "\n";
}

// One line of 200 KB of operators: the tree holds over 300 bytes per byte
// (the benchmark scans 1 MB lines; the parse's memory is bounded per byte).
std::string csharp_line() { return "class A { void F() { x = a" + repeated("+a", 100'000) + "; } }\n"; }
std::string php_line() { return "<?php\nnamespace App;\n$x = $a" + repeated("+$a", 66'000) + ";\nuse X\\Y;\n"; }
// The same line in a file the token reader leaves to the parse (a string
// interpolating a class name).
std::string php_line_for_the_parse() { return php_line() + "$s = \"{$a->b(new C)}\";\n"; }
std::string rust_line() { return "fn f() { let x = a" + repeated("+a", 100'000) + "; }\n"; }

// The one WARN line of a file skipped: "Skipping {file}: {why}", the file
// named as its scanner names it.
void expect_skipped(const std::vector<std::string>& log, const std::string& path, const std::string& why) {
  ASSERT_EQ(log.size(), 1u) << ::testing::PrintToString(log);
  EXPECT_TRUE(log[0].starts_with(" WARN Skipping ")) << log[0];
  EXPECT_TRUE(log[0].ends_with(": " + why)) << log[0];
  EXPECT_NE(log[0].find(std::filesystem::path(path).filename().native()), std::string::npos) << log[0];
}

std::string over_memory(const std::string& path) {
  const std::size_t limit = syntax::parse_memory_limit(std::filesystem::file_size(path));
  return "parsing took more than " + std::to_string(limit >> 20) + " MiB of memory";
}

// Rows that reach the time limit set it to this, so that they end soon.
constexpr std::chrono::milliseconds kShortLimit{1'000};
// Rows whose outcome must not hang on the machine's speed set the time limit
// far beyond what they need: those that reach the memory bound, so that a slow
// machine (or a sanitizer build under load) still meets that bound first, and
// those that scan in full.
constexpr std::chrono::milliseconds kLongLimit{600'000};

struct HostileFile {
  const char* name;
  Language language;
  const char* file;
  std::string (*content)();
  // Given the block `block` names (the file's own when none) and the WARN lines.
  std::function<void(const BuildingBlock& block, const std::vector<std::string>& log, const std::string& path)>
      check;
  // The end of the path of the block `check` is given, or its name; for a
  // file that is skipped, a block of the fixture beside it.
  const char* block = nullptr;
  std::chrono::milliseconds time_limit = kParseTimeLimit;
};

class HostileFiles : public ::testing::TestWithParam<HostileFile> {};

// A workspace of every language, with a small source file of most.
void write_workspace(const testkit::TempDir& dir) {
  dir.write("package.json", R"({"name": "web"})");
  dir.write("composer.json", R"({"name": "acme/blog", "autoload": {"psr-4": {"App\\": "src/"}}})");
  dir.write("src/Models/M.php", "<?php\nnamespace App\\Models;\nclass M {}\n");
  dir.write("go.mod", "module example.com/app\n\ngo 1.22\n");
  dir.write("pubspec.yaml", "name: app\n");
  dir.write("Cargo.toml", "[package]\nname = \"app\"\nversion = \"0.1.0\"\n");
  dir.write("src/lib.rs", "");
  dir.write("setup.py", "");
  dir.write("build.gradle.kts", "");
  dir.write("src/main/kotlin/App.kt", "package app\n");
  dir.write("ok.go", "package app\n");
  dir.write("app.csproj", "<Project Sdk=\"Microsoft.NET.Sdk\"></Project>\n");
  dir.write("Ok.cs", "namespace App { class Ok {} }\n");
}

std::vector<std::string> warnings_of(const support::log::Capture& log) {
  std::vector<std::string> warnings;
  for (const std::string& line : log.lines()) {
    if (line.starts_with(" WARN")) warnings.push_back(line);
  }
  return warnings;
}

TEST_P(HostileFiles, ScanInTimeAndMemoryOfTheFile) {
  const HostileFile& c = GetParam();
  testkit::TempDir dir;
  write_workspace(dir);
  const std::filesystem::path file = dir.write(c.file, c.content());

  support::log::Capture log;
  ScanConfig config;
  config.parse_time_limit = c.time_limit;
  const ScanResult scanned = ScannerFactory().scan_workspace_with_language(dir.path(), c.language, config);
  ASSERT_TRUE(scanned) << scanned.error().message;
  const BuildingBlock* module = find_path(*scanned, c.block != nullptr ? c.block : c.file);
  ASSERT_NE(module, nullptr);
  c.check(*module, warnings_of(log), file.native());
  // The scan document grows with the file: each reference writes at most the
  // cut statement and one cut path it shares with the statement's other
  // references, whatever the length of the statement it comes from.
  EXPECT_LT(core::Workspace{*scanned}.to_json().size(),
            100'000 + 2 * std::filesystem::file_size(file) + module->dependencies.size() * 2'300);
}

const HostileFile kHostileFiles[] = {
    {"ImportOfTwentyThousandNames", Language::JavaScript, "src/names.js", many_names_import,
     [](const BuildingBlock& module, const std::vector<std::string>& log, const std::string&) {
       expect_one_shared_cut_statement(module, 20'000);
       EXPECT_THAT(log, ::testing::IsEmpty());
     }},
    {"MinifiedBundleOfTwoThousandCalls", Language::JavaScript, "src/bundle.min.js", minified_bundle,
     [](const BuildingBlock& module, const std::vector<std::string>& log, const std::string&) {
       expect_one_shared_cut_statement(module, 2'000);
       EXPECT_THAT(log, ::testing::IsEmpty());
     }},
    // Each import is found from where the last one was, not from the root.
    {"ImportsAtEveryDepthOfDeepNesting", Language::JavaScript, "src/deep.js", imports_at_every_depth,
     [](const BuildingBlock& module, const std::vector<std::string>& log, const std::string&) {
       expect_one_shared_cut_statement(module, 10'000);
       EXPECT_THAT(log, ::testing::IsEmpty());
     }},
    // The grammar's own scanner takes time with the square of the depth here;
    // the parse is abandoned at the limit and the file keeps no imports.
    {"ComponentOfDeeplyNestedElements", Language::JavaScript, "src/deep.svelte", deeply_nested_component,
     [](const BuildingBlock& module, const std::vector<std::string>& log, const std::string& path) {
       EXPECT_THAT(module.dependencies, ::testing::IsEmpty());
       EXPECT_THAT(log, ::testing::ElementsAre(" WARN Skipping " + support::text::debug_quote(path) +
                                               ": parsing took longer than 1 s"));
     },
     nullptr, kShortLimit},
    {"ComponentOfDeeplyNestedElementsBeforeAScript", Language::JavaScript, "src/deep.svelte",
     deeply_nested_component_before_script,
     [](const BuildingBlock& module, const std::vector<std::string>& log, const std::string&) {
       EXPECT_EQ(module.dependencies.size(), 1u);
       EXPECT_THAT(log, ::testing::IsEmpty());
     },
     nullptr, kShortLimit},
    {"UseOfFiveThousandClauses", Language::Php, "src/Many.php", many_clauses_use,
     [](const BuildingBlock& module, const std::vector<std::string>& log, const std::string&) {
       expect_one_shared_cut_statement(module, 5'000);
       EXPECT_EQ(module.dependencies.back().module_path, "src::Models::M");
       EXPECT_THAT(log, ::testing::IsEmpty());
     }},
    {"UseNameOfOneHundredThousandSegments", Language::Php, "src/Long.php", long_use_name,
     [](const BuildingBlock& module, const std::vector<std::string>& log, const std::string&) {
       // No file can hold a class of that name: it is none of the workspace's.
       EXPECT_THAT(module.dependencies, ::testing::IsEmpty());
       EXPECT_THAT(log, ::testing::IsEmpty());
     }},
    {"RustUseGroupUnderALongPath", Language::Rust, "src/lib.rs", use_group_under_long_path,
     [](const BuildingBlock& module, const std::vector<std::string>& log, const std::string&) {
       expect_one_shared_cut_statement(module, 2'000);
       const std::string prefix = cut("::crate::" + long_path("::")).substr(std::string_view("::crate::").size());
       // No module of the crate bears that path: all of it is the item's,
       // which the crate root's file would hold.
       EXPECT_EQ(module.dependencies.back(), DependencyReference("app", "lib", prefix + "::n1999"));
       EXPECT_THAT(log, ::testing::IsEmpty());
     }},
    {"ImportOfManyNamesFromALongRelativePath", Language::JavaScript, "src/far.js", import_from_long_relative_path,
     [](const BuildingBlock& module, const std::vector<std::string>& log, const std::string&) {
       expect_one_shared_cut_statement(module, 2'000);
       // No file is there: the import dangles, named after its specifier.
       EXPECT_EQ(module.dependencies.back(), DependencyReference::external("./" + long_path("/"), "n1999"));
       EXPECT_THAT(log, ::testing::IsEmpty());
     }},
    {"ImportOfManyNamesFromALongPackageName", Language::JavaScript, "src/pkg.js", import_from_long_package_name,
     [](const BuildingBlock& module, const std::vector<std::string>& log, const std::string&) {
       expect_one_shared_cut_statement(module, 2'000);
       EXPECT_EQ(module.dependencies.back(), DependencyReference::external(cut(long_path("-")), "n1999"));
       EXPECT_THAT(log, ::testing::IsEmpty());
     }},
    {"GoImportGroupOnOneLine", Language::Go, "many.go", one_line_import_group,
     [](const BuildingBlock& module, const std::vector<std::string>& log, const std::string&) {
       expect_one_shared_cut_statement(module, 2'000);
       EXPECT_THAT(log, ::testing::IsEmpty());
     }},
    // The files they name are not there: no reference, one line says so.
    {"DartDirectivesOnOneLine", Language::Dart, "lib/many.dart", one_line_directives,
     [](const BuildingBlock& module, const std::vector<std::string>& log, const std::string&) {
       EXPECT_THAT(module.dependencies, ::testing::IsEmpty());
       EXPECT_THAT(log, ::testing::ElementsAre(" WARN Dart package app names 2000 file(s) that do not exist: "
                                               "lib/a0.dart, lib/a1.dart, lib/a10.dart, …"));
     }},
    // A manifest the library cannot read is passed over, as any other.
    {"CrateManifestKeyOfFiftyThousandSegments", Language::Rust, "crates/deep/Cargo.toml",
     cargo_manifest_of_a_deep_key,
     [](const BuildingBlock&, const std::vector<std::string>& log, const std::string&) {
       EXPECT_THAT(log, ::testing::IsEmpty());
     },
     "src/lib.rs"},
    // (Python reads a manifest below the root only when the root's build
    // lists it; the root's own fails the scan, named: scanner/python.)
    {"PyprojectTableOfFiftyThousandSegments", Language::Python, "tools/pyproject.toml", pyproject_of_a_deep_table,
     [](const BuildingBlock&, const std::vector<std::string>& log, const std::string&) {
       EXPECT_THAT(log, ::testing::IsEmpty());
     },
     "setup"},
    // The import reader reads its tokens in one pass; the parse gives up.
    {"PythonOperatorsNestedFiftyThousandDeep", Language::Python, "app/deep.py", python_operators_nested_deep,
     [](const BuildingBlock&, const std::vector<std::string>& log, const std::string& path) {
       if (python::import_reader::kImportReaderBuilt) {
         EXPECT_THAT(log, ::testing::IsEmpty());
       } else {
         expect_skipped(log, path, over_memory(path));
       }
     },
     "setup", kLongLimit},
    {"GoImportThenThreeHundredThousandBrackets", Language::Go, "brackets.go", [] { return go_brackets(300'000); },
     [](const BuildingBlock&, const std::vector<std::string>& log, const std::string& path) {
       expect_skipped(log, path, over_memory(path));
     },
     "ok.go", kLongLimit},
    {"KotlinImportThenThreeHundredThousandBrackets", Language::Kotlin, "src/main/kotlin/Brackets.kt",
     [] { return kotlin_brackets(300'000); },
     [](const BuildingBlock&, const std::vector<std::string>& log, const std::string& path) {
       expect_skipped(log, path, over_memory(path));
     },
     "src/main/kotlin/App", kLongLimit},
    {"PhpUseThenThreeHundredThousandBrackets", Language::Php, "src/Brackets.php", [] { return php_brackets(300'000); },
     [](const BuildingBlock& module, const std::vector<std::string>& log, const std::string& path) {
       EXPECT_THAT(module.dependencies, ::testing::IsEmpty());
       expect_skipped(log, path, over_memory(path));
     },
     nullptr, kLongLimit},
    // Fewer brackets parse within the memory limit; the search of the error
    // node that holds them runs into the time limit, which the parse, the
    // searches and the walks of a file share. (Kotlin's declarations are
    // found by a walk of the top levels: the same file scans in a moment.)
    {"GoImportThenSixtyThousandBrackets", Language::Go, "brackets.go", [] { return go_brackets(60'000); },
     [](const BuildingBlock&, const std::vector<std::string>& log, const std::string& path) {
       expect_skipped(log, path, "parsing took longer than 1 s");
     },
     "ok.go", kShortLimit},
    {"KotlinImportThenSixtyThousandBrackets", Language::Kotlin, "src/main/kotlin/Brackets.kt",
     [] { return kotlin_brackets(60'000); },
     [](const BuildingBlock&, const std::vector<std::string>& log, const std::string&) {
       EXPECT_THAT(log, ::testing::IsEmpty());
     },
     "src/main/kotlin/Brackets", kLongLimit},
    // A build script is bounded as a source file is; one given up includes nothing.
    {"SettingsScriptOfOneHundredThousandNestedCalls", Language::Kotlin, "settings.gradle.kts",
     settings_of_nested_calls,
     [](const BuildingBlock&, const std::vector<std::string>& log, const std::string& path) {
       expect_skipped(log, path, over_memory(path));
     },
     "src/main/kotlin/App", kLongLimit},
    {"CSharpLineOfOperators", Language::CSharp, "Line.cs", csharp_line,
     [](const BuildingBlock&, const std::vector<std::string>& log, const std::string& path) {
       expect_skipped(log, path, over_memory(path));
     },
     "App/Ok", kLongLimit},
    {"PhpLineOfOperators", Language::Php, "src/Line.php", php_line,
     [](const BuildingBlock& module, const std::vector<std::string>& log, const std::string&) {
       // Read by the token reader, without a parse.
       EXPECT_THAT(module.dependencies, ::testing::IsEmpty());
       EXPECT_THAT(log, ::testing::IsEmpty());
     },
     nullptr, kLongLimit},
    {"PhpLineOfOperatorsLeftToTheParse", Language::Php, "src/Line.php", php_line_for_the_parse,
     [](const BuildingBlock& module, const std::vector<std::string>& log, const std::string& path) {
       EXPECT_THAT(module.dependencies, ::testing::IsEmpty());
       expect_skipped(log, path, over_memory(path));
     },
     nullptr, kLongLimit},
    {"RustLineOfOperators", Language::Rust, "src/line.rs", rust_line,
     [](const BuildingBlock&, const std::vector<std::string>& log, const std::string& path) {
       expect_skipped(log, path, over_memory(path));
     },
     "src/lib.rs", kLongLimit},
};

INSTANTIATE_TEST_SUITE_P(Scan, HostileFiles, ::testing::ValuesIn(kHostileFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// The resident size of the process and the most it has held since the last
// reset_peak, in bytes, from /proc/self/status ("VmRSS", "VmHWM").
std::size_t status_bytes(std::string_view field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
      return std::stoull(line.substr(field.size() + 1)) * 1024;
    }
  }
  return 0;
}

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A file that is no text, beside a source file of the same language: the
// scan skips it before reading more than its start, and keeps the other.
struct BinaryFile {
  const char* name;
  Language language;
  const char* file;
  // A source file beside it, and the end of the path (or the name) of the
  // block the scan makes of it.
  const char* good;
  const char* good_content;
  const char* kept;
};

class BinaryFiles : public ::testing::TestWithParam<BinaryFile> {};

// A file of NUL bytes as large as a scan reads (made sparse: it takes no
// room on the disk).
TEST_P(BinaryFiles, AreSkippedBeforeTheyAreReadWhole) {
  const BinaryFile& c = GetParam();
  testkit::TempDir dir;
  write_workspace(dir);
  dir.write(c.good, c.good_content);
  const std::filesystem::path file = dir.write(c.file, "");
  std::filesystem::resize_file(file, support::fs::kMaxFileBytes);

  support::log::Capture log;
  reset_peak();
  const std::size_t before = status_bytes("VmRSS");
  const ScanResult scanned = ScannerFactory().scan_workspace_with_language(dir.path(), c.language, ScanConfig{});
  const std::size_t peak = status_bytes("VmHWM");
  ASSERT_TRUE(scanned) << scanned.error().message;
  EXPECT_NE(find_path(*scanned, c.kept), nullptr);
  EXPECT_EQ(find_path(*scanned, c.file), nullptr);
  expect_skipped(warnings_of(log), file.native(), "binary file");
  EXPECT_LT(peak - std::min(peak, before), std::size_t{100} << 20);
}

const BinaryFile kBinaryFiles[] = {
    {"JavaScript", Language::JavaScript, "src/cap.ts", "src/ok.ts", "export const ok = 1;\n", "src/ok.ts"},
    {"Php", Language::Php, "src/Cap.php", "src/Ok.php", "<?php\nnamespace App;\nclass Ok {}\n", "src/Ok.php"},
    {"CSharp", Language::CSharp, "Cap.cs", "Ok.cs", "namespace App { class Ok {} }\n", "App/Ok"},
    {"Java", Language::Java, "src/main/java/app/Cap.java", "src/main/java/app/Ok.java", "package app;\nclass Ok {}\n",
     "app/Ok"},
    {"Kotlin", Language::Kotlin, "src/main/kotlin/Cap.kt", "src/main/kotlin/App.kt", "package app\n",
     "src/main/kotlin/App"},
    {"Go", Language::Go, "cap.go", "ok.go", "package app\n", "ok.go"},
    {"Dart", Language::Dart, "lib/cap.dart", "lib/ok.dart", "void main() {}\n", "lib/ok.dart"},
    {"Python", Language::Python, "app/cap.py", "app/__init__.py", "", "app"},
    // A Rust file is read when a module declares it.
    {"Rust", Language::Rust, "src/cap.rs", "src/lib.rs", "mod cap;\n", "src/lib.rs"},
};

INSTANTIATE_TEST_SUITE_P(Scan, BinaryFiles, ::testing::ValuesIn(kBinaryFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// A NUL byte after the first 8,000 bytes does not make a file binary: it is read
// as text and its import found, by each of the three ways sources are read.
TEST(BinaryFiles, ANulByteFurtherOnIsReadAsText) {
  const std::string padding = "\n// " + std::string(support::fs::kBinaryProbeBytes, '-') + "\n";
  struct Case {
    Language language;
    const char* file;
    std::string content;
    const char* package;
  };
  const Case cases[] = {
      {Language::Go, "late.go", "package app\n\nimport \"example.com/app/ok\"\n", "app"},
      {Language::JavaScript, "src/late.js", "import { ok } from './ok.js';\n", "web"},
      {Language::Rust, "src/late.rs", "use crate::ok;\n", "app"},
  };
  for (const Case& c : cases) {
    testkit::TempDir dir;
    write_workspace(dir);
    dir.write("src/lib.rs", "mod late;\nmod ok;\n");
    dir.write("src/ok.rs", "");
    dir.write("src/ok.js", "export const ok = 1;\n");
    dir.write("ok/ok.go", "package ok\n");
    dir.write(c.file, c.content + padding + std::string(1, '\0') + padding);

    support::log::Capture log;
    const ScanResult scanned = ScannerFactory().scan_workspace_with_language(dir.path(), c.language, ScanConfig{});
    ASSERT_TRUE(scanned) << scanned.error().message;
    const BuildingBlock* late = find_path(*scanned, c.file);
    ASSERT_NE(late, nullptr) << c.file;
    EXPECT_THAT(warnings_of(log), ::testing::IsEmpty()) << c.file;
    ASSERT_FALSE(late->dependencies.empty()) << c.file;
    EXPECT_EQ(late->dependencies.front().package, c.package) << c.file;
  }
}

// A directory named with a leading dot is left out at every depth of a
// package's sources, in every language: no language imports a module so
// named (a PHP src/.hidden, a Python package's .cache).
TEST(DotDirectories, AreLeftOutAtEveryDepthInEveryLanguage) {
  struct Case {
    Language language;
    const char* hidden;
    const char* kept;
  };
  const Case cases[] = {
      {Language::Php, "src/.hidden/H.php", "src/Ok.php"},
      {Language::Python, "app/.cache/m.py", "views"},
      {Language::Python, "app/.hidden/n.py", "views"},
      {Language::JavaScript, "src/lib/.hidden/x.ts", "src/lib/ok.ts"},
      {Language::Dart, "lib/src/.hidden/x.dart", "lib/src/ok.dart"},
      {Language::Go, "internal/.hidden/x.go", "internal/ok.go"},
  };
  for (const Case& c : cases) {
    testkit::TempDir dir;
    write_workspace(dir);
    dir.write("src/Ok.php", "<?php\nnamespace App;\nclass Ok {}\n");
    dir.write("src/.hidden/H.php", "<?php\nnamespace App\\Hidden;\nclass H {}\n");
    dir.write("app/__init__.py", "");
    dir.write("app/views.py", "");
    dir.write("src/lib/ok.ts", "export const ok = 1;\n");
    dir.write("lib/src/ok.dart", "void ok() {}\n");
    dir.write("internal/ok.go", "package internal\n");
    dir.write(c.hidden, c.language == Language::Go ? "package hidden\n" : "");
    const ScanResult scanned = ScannerFactory().scan_workspace_with_language(dir.path(), c.language, ScanConfig{});
    ASSERT_TRUE(scanned) << scanned.error().message;
    EXPECT_NE(find_path(*scanned, c.kept), nullptr) << c.kept;
    std::vector<std::string> hidden;
    const auto look = [&](const auto& self, const std::vector<BuildingBlock>& blocks) -> void {
      for (const BuildingBlock& block : blocks) {
        if (block.name.starts_with('.') || block.path.find("/.") != std::string::npos) hidden.push_back(block.path);
        self(self, block.children);
      }
    };
    look(look, *scanned);
    EXPECT_THAT(hidden, ::testing::IsEmpty()) << c.hidden;
  }
}

// Written-out escapes of every byte, 4,000 times on one line (4 MB): in
// its recovery from the errors they make, the Dart grammar's scanner read
// each time to the end of the line.
std::string escape_text() {
  std::string escapes;
  for (int byte = 0; byte < 256; ++byte) escapes += fmt::format("\\x{:02x}", byte);
  return repeated(escapes, 4'000);
}

double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The time bound ends all work on a file, however far ahead a grammar's
// scanner reads in one step of the parse. What is measured is the
// processor time of the whole scan, which a loaded machine does not
// stretch as it stretches the wall time, against the bound and half of it
// again.
TEST(FileTimeBound, EndsTheWorkOnADartFileOfWrittenOutEscapes) {
  testkit::TempDir dir;
  dir.write("pubspec.yaml", "name: app\n");
  dir.write("lib/ok.dart", "void main() {}\n");
  const std::filesystem::path file = dir.write("lib/escapes.dart", escape_text());

  support::log::Capture log;
  ScanConfig config;
  config.parse_time_limit = kShortLimit;
  const double start = cpu_seconds();
  const ScanResult scanned = ScannerFactory().scan_workspace_with_language(dir.path(), Language::Dart, config);
  const double spent = cpu_seconds() - start;
  ASSERT_TRUE(scanned) << scanned.error().message;
  EXPECT_NE(find_path(*scanned, "lib/ok.dart"), nullptr);
  // Whether the parse ends within the bound depends on the machine.
  const std::vector<std::string> warnings = warnings_of(log);
  if (!warnings.empty()) expect_skipped(warnings, file.native(), "parsing took longer than 1 s");
  EXPECT_LT(spent, 1.5);
}

// A source tree deeper than any real one: every scan that walks it level by
// level stops at the same depth with the same WARN line, and keeps what lies
// above it.
struct DeepTree {
  const char* name;
  Language language;
  std::vector<std::pair<const char*, const char*>> files;
  // Where the deep tree starts, and the source file name at its top and bottom.
  const char* below;
  const char* source;
  // The end of the path (or the name) of the block of the file at its top.
  const char* kept;
};

class DeepTrees : public ::testing::TestWithParam<DeepTree> {};

TEST_P(DeepTrees, EndAtOneDepthWithOneWarning) {
  const DeepTree& c = GetParam();
  testkit::TempDir dir;
  for (const auto& [path, content] : c.files) dir.write(path, content);
  std::string deep = c.below;
  for (int level = 0; level < 300; ++level) deep += "/d";
  dir.write(std::string(c.below) + "/" + c.source, "");
  dir.write(deep + "/" + c.source, "");

  support::log::Capture log;
  const ScanResult scanned = ScannerFactory().scan_workspace_with_language(dir.path(), c.language, ScanConfig{});
  ASSERT_TRUE(scanned) << scanned.error().message;
  EXPECT_NE(find_path(*scanned, c.kept), nullptr);
  const std::vector<std::string> warnings = warnings_of(log);
  ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(warnings);
  EXPECT_THAT(warnings[0], ::testing::StartsWith(" WARN Skipping " + (dir.path() / c.below).native() + "/d/d/"));
  EXPECT_THAT(warnings[0], ::testing::EndsWith("/d: nested more than 256 directories deep"));
}

const DeepTree kDeepTrees[] = {
    {"JavaScript", Language::JavaScript, {{"package.json", R"({"name": "web"})"}}, "src", "a.ts", "src/a.ts"},
    {"Php",
     Language::Php,
     {{"composer.json", R"({"name": "acme/blog", "autoload": {"psr-4": {"App\\": "src/"}}})"}},
     "src",
     "A.php",
     "src/A.php"},
    {"Go", Language::Go, {{"go.mod", "module example.com/app\n\ngo 1.22\n"}}, "pkg", "a.go", "pkg/a.go"},
    {"Dart", Language::Dart, {{"pubspec.yaml", "name: app\n"}}, "lib", "a.dart", "lib/a.dart"},
    {"Python",
     Language::Python,
     {{"pyproject.toml", "[project]\nname = \"app\"\n"}, {"app/__init__.py", ""}},
     "app",
     "a.py",
     "a"},
};

INSTANTIATE_TEST_SUITE_P(Scan, DeepTrees, ::testing::ValuesIn(kDeepTrees),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillbarrow::scanner::factory
