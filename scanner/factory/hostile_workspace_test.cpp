// Files made to exhaust a scanner: each scans in time and memory that grow
// with the file, and what the scan keeps and writes grows with it as well.

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scanner/factory/scanner_factory.h"
#include "support/log.h"
#include "support/text.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::factory {
namespace {

using core::BuildingBlock;
using core::DependencyReference;
using core::Language;

const BuildingBlock* find_path(const std::vector<BuildingBlock>& blocks, std::string_view suffix) {
  for (const BuildingBlock& block : blocks) {
    const bool source = block.kind == core::BuildingBlockKind::Module || block.kind == core::BuildingBlockKind::File;
    if (source && block.path.ends_with(suffix)) return &block;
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
std::string deeply_nested_component() {
  std::string text;
  for (int i = 0; i < 100'000; ++i) text += "<div>";
  for (int i = 0; i < 100'000; ++i) text += "</div>";
  return text + "\n<script>import x from './x.js';</script>\n";
}

std::string many_clauses_use() {
  std::string text = "<?php\nnamespace App;\nuse ";
  for (int i = 0; i < 5'000; ++i) text += (i > 0 ? ", App\\Models\\M" : "App\\Models\\M") + std::to_string(i);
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

struct HostileFile {
  const char* name;
  Language language;
  const char* file;
  std::string (*content)();
  std::function<void(const BuildingBlock& module, const std::vector<std::string>& log, const std::string& path)>
      check;
};

class HostileFiles : public ::testing::TestWithParam<HostileFile> {};

TEST_P(HostileFiles, ScanInTimeAndMemoryOfTheFile) {
  const HostileFile& c = GetParam();
  testkit::TempDir dir;
  dir.write("package.json", R"({"name": "web"})");
  dir.write("composer.json", R"({"name": "acme/blog", "autoload": {"psr-4": {"App\\": "src/"}}})");
  dir.write("go.mod", "module example.com/app\n\ngo 1.22\n");
  dir.write("pubspec.yaml", "name: app\n");
  dir.write("Cargo.toml", "[package]\nname = \"app\"\nversion = \"0.1.0\"\n");
  const std::filesystem::path file = dir.write(c.file, c.content());

  support::log::Capture log;
  const ScanResult scanned = ScannerFactory().scan_workspace_with_language(dir.path(), c.language, ScanConfig{});
  ASSERT_TRUE(scanned) << scanned.error().message;
  const BuildingBlock* module = find_path(*scanned, c.file);
  ASSERT_NE(module, nullptr);
  std::vector<std::string> warnings;
  for (const std::string& line : log.lines()) {
    if (line.starts_with(" WARN")) warnings.push_back(line);
  }
  c.check(*module, warnings, file.native());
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
                                               ": parsing took longer than 10 s"));
     }},
    {"UseOfFiveThousandClauses", Language::Php, "src/Many.php", many_clauses_use,
     [](const BuildingBlock& module, const std::vector<std::string>& log, const std::string&) {
       expect_one_shared_cut_statement(module, 5'000);
       EXPECT_EQ(module.dependencies.back().module_path, "src::Models::M4999");
       EXPECT_THAT(log, ::testing::IsEmpty());
     }},
    {"UseNameOfOneHundredThousandSegments", Language::Php, "src/Long.php", long_use_name,
     [](const BuildingBlock& module, const std::vector<std::string>& log, const std::string&) {
       ASSERT_EQ(module.dependencies.size(), 1u);
       std::string whole = "src";
       for (int i = 0; i < 100'000; ++i) whole += "::A";
       EXPECT_EQ(module.dependencies.front().module_path, cut(whole));
       EXPECT_THAT(log, ::testing::IsEmpty());
     }},
    {"RustUseGroupUnderALongPath", Language::Rust, "src/lib.rs", use_group_under_long_path,
     [](const BuildingBlock& module, const std::vector<std::string>& log, const std::string&) {
       expect_one_shared_cut_statement(module, 2'000);
       const std::string prefix = cut("::crate::" + long_path("::")).substr(std::string_view("::crate::").size());
       EXPECT_EQ(module.dependencies.back(), DependencyReference("app", prefix, "n1999"));
       EXPECT_THAT(log, ::testing::IsEmpty());
     }},
    {"ImportOfManyNamesFromALongRelativePath", Language::JavaScript, "src/far.js", import_from_long_relative_path,
     [](const BuildingBlock& module, const std::vector<std::string>& log, const std::string&) {
       expect_one_shared_cut_statement(module, 2'000);
       std::string whole = "src";
       for (int i = 0; i < 5'000; ++i) whole += "::seg" + std::to_string(i);
       // Cut where the reference is made, before "src::" is taken off.
       const std::string kept = cut(whole).substr(std::string_view("src::").size());
       EXPECT_EQ(module.dependencies.back(), DependencyReference("web", kept, "n1999"));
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
    {"DartDirectivesOnOneLine", Language::Dart, "lib/many.dart", one_line_directives,
     [](const BuildingBlock& module, const std::vector<std::string>& log, const std::string&) {
       expect_one_shared_cut_statement(module, 2'000);
       EXPECT_THAT(log, ::testing::IsEmpty());
     }},
};

INSTANTIATE_TEST_SUITE_P(Scan, HostileFiles, ::testing::ValuesIn(kHostileFiles),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillbarrow::scanner::factory
