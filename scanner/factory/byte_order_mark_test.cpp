// Manifests that begin with a UTF-8 byte-order mark, as some editors write
// them, are read as the tools that own them read them: as if it were not
// there.

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "scanner/factory/scanner_factory.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::factory {
namespace {

using core::BuildingBlock;
using core::Language;

// The three bytes of the mark, put in front of a file's content only on the marked pass of
// scan_both_ways.
constexpr std::string_view kMark = "\xEF\xBB\xBF";

// One file written into the temporary workspace, its path relative to that workspace's root.
struct File {
  const char* path;
  const char* content;
  // Has effect only on the marked pass; on the other pass every file is written as its content
  // alone.
  bool marked;  // written after a byte-order mark
};

// One manifest format: the files of a small workspace, the language to scan it as, and what the
// scan should report.
struct Case {
  const char* name;
  Language language;
  std::vector<File> files;
  // "name@path: dependency packages" per package found.
  std::vector<std::string> expected;
};

// Renders only the top-level blocks, in the order the scan returned them, so each case's expected
// lines follow scan order. A package at the workspace root has an empty path, which gives lines
// such as "blog@:".
std::vector<std::string> packages_of(const std::vector<BuildingBlock>& blocks) {
  std::vector<std::string> out;
  for (const BuildingBlock& block : blocks) {
    std::string line = block.name + "@" + block.path + ":";
    for (const core::DependencyReference& reference : block.dependencies) line += " " + reference.package;
    out.push_back(std::move(line));
  }
  return out;
}

// Only manifests are marked; source files never are. In the Gradle case "core@core: org.x:lib"
// comes before "app@:" because the lines are compared in scan order.
const Case kCases[] = {
    {"package.json",
     Language::JavaScript,
     {{"package.json", R"({"name": "root", "workspaces": ["packages/*"]})", true},
      {"packages/a/package.json", R"({"name": "@x/a", "dependencies": {"left-pad": "1"}})", true},
      {"packages/a/index.js", "export {};\n", false},
      {"packages/b/package.json", R"({"name": "@x/b", "dependencies": {"@x/a": "1"}})", false},
      {"packages/b/index.js", "import '@x/a';\n", false}},
     {"@x/a@packages/a: left-pad", "@x/b@packages/b: @x/a"}},
    {"pnpm-workspace.yaml",
     Language::JavaScript,
     {{"package.json", R"({"name": "root"})", false},
      {"pnpm-workspace.yaml", "packages:\n  - packages/*\n", true},
      {"packages/a/package.json", R"({"name": "@x/a"})", false},
      {"packages/a/index.js", "export {};\n", false}},
     {"@x/a@packages/a:"}},
    {"composer.json",
     Language::Php,
     {{"composer.json", R"({"name": "acme/blog", "autoload": {"psr-4": {"App\\": "src/"}}})", true},
      {"src/A.php", "<?php\nnamespace App;\nclass A {}\n", false}},
     {"blog@:"}},
    {"pubspec.yaml",
     Language::Dart,
     {{"pubspec.yaml", "name: app\ndependencies:\n  path: ^1.0.0\n", true},
      {"lib/a.dart", "class A {}\n", false}},
     {"app@: path"}},
    {"go.mod",
     Language::Go,
     {{"go.mod", "module example.com/app\n\ngo 1.21\n", true}, {"main.go", "package main\n", false}},
     {"app@:"}},
    {"pyproject.toml",
     Language::Python,
     {{"pyproject.toml", "[project]\nname = \"app\"\ndependencies = [\"requests\"]\n", true},
      {"app/__init__.py", "import os\n", false}},
     {"app@: requests"}},
    {"Cargo.toml",
     Language::Rust,
     {{"Cargo.toml", "[package]\nname = \"app\"\nversion = \"0.1.0\"\n\n[dependencies]\nserde = \"1\"\n", true},
      {"src/lib.rs", "pub fn f() {}\n", false}},
     {"app@: serde"}},
    {".sln and .csproj",
     Language::CSharp,
     {{"App.sln",
       "Microsoft Visual Studio Solution File, Format Version 12.00\n"
       "Project(\"{FAE04EC0-301F-11D3-BF4B-00C04F79EFBC}\") = \"App\", \"App\\App.csproj\", \"{1}\"\nEndProject\n"
       "Project(\"{FAE04EC0-301F-11D3-BF4B-00C04F79EFBC}\") = \"Lib\", \"Lib\\Lib.csproj\", \"{2}\"\nEndProject\n",
       true},
      {"App/App.csproj",
       "<Project Sdk=\"Microsoft.NET.Sdk\"><ItemGroup>"
       "<ProjectReference Include=\"..\\Lib\\Lib.csproj\" /></ItemGroup></Project>\n",
       true},
      {"App/A.cs", "namespace App { class A {} }\n", false},
      {"Lib/Lib.csproj", "<Project Sdk=\"Microsoft.NET.Sdk\"></Project>\n", true},
      {"Lib/B.cs", "namespace Lib { class B {} }\n", false}},
     {"App@App: Lib", "Lib@Lib:"}},
    {"pom.xml",
     Language::Java,
     {{"pom.xml",
       "<?xml version=\"1.0\"?>\n<project><groupId>g</groupId><artifactId>app</artifactId>"
       "<dependencies><dependency><groupId>org.x</groupId><artifactId>lib</artifactId></dependency>"
       "</dependencies></project>\n",
       true},
      {"src/main/java/app/A.java", "package app;\nclass A {}\n", false}},
     {"app@:"}},
    {"Gradle scripts",
     Language::Kotlin,
     {{"settings.gradle.kts", "rootProject.name = \"app\"\ninclude(\"core\")\n", true},
      {"build.gradle.kts", "", false},
      {"core/build.gradle.kts", "dependencies {\n    implementation(\"org.x:lib:1\")\n}\n", true},
      {"core/src/main/kotlin/app/A.kt", "package app\nclass A\n", false}},
     {"core@core: org.x:lib", "app@:"}},
};

// The packages found with the marks written, and without them.
std::pair<std::vector<std::string>, std::vector<std::string>> scan_both_ways(const Case& c) {
  // Slot 0 holds the marked pass and slot 1 the unmarked pass, whatever order the loop runs in.
  std::vector<std::string> found[2];
  // Each pass builds its own TempDir, so files from the marked pass cannot be seen by the unmarked
  // one.
  for (bool with_marks : {true, false}) {
    testkit::TempDir dir;
    for (const File& file : c.files) {
      // The mark is added only when the file is marked and this is the marked pass.
      dir.write(file.path, (file.marked && with_marks ? std::string(kMark) : std::string()) + file.content);
    }
    // The language is named explicitly and the config is default, so the two passes differ only in
    // the marks.
    const ScanResult scanned = ScannerFactory().scan_workspace_with_language(dir.path(), c.language, ScanConfig{});
    // Message operands after a gtest assertion are evaluated only when it fails, so error() is
    // read only for a failed scan.
    EXPECT_TRUE(scanned) << c.name << ": " << scanned.error().message;
    // A failed scan leaves its slot empty; the comparison with the expected lines then fails and
    // names the case.
    if (scanned) found[with_marks ? 0 : 1] = packages_of(*scanned);
  }
  return {found[0], found[1]};
}

// For a case whose packages are found either way, an unmarked scan that disagrees with expected
// still fails, even when both passes agree.
TEST(ByteOrderMark, ManifestsAreReadAsIfItWereNotThere) {
  for (const Case& c : kCases) {
    const auto [marked, unmarked] = scan_both_ways(c);
    // Checks the unmarked scan against the expected packages first, so the marked comparison below
    // is made against a known-good result.
    EXPECT_EQ(unmarked, c.expected) << c.name;
    // Any difference here means the mark changed what was read from a manifest.
    EXPECT_EQ(marked, unmarked) << c.name;
  }
}

}  // namespace
}  // namespace quillbarrow::scanner::factory
