/*
 * Tests for the Dart scanner, from whole workspace scans down to the path helpers. Several tests
 * run DartScanner on a checked-in golden workspace or on small workspaces written into a TempDir,
 * then pick blocks out of the result by path. Others call extract_uris, read_uris,
 * convert_uris_to_dependencies and build_module_tree directly. Two shared helpers make results
 * comparable: flat turns a UriTable into strings that carry each URI, line and statement, and
 * head_paths::read_both reads one source both ways (head only and whole file) and requires the two
 * to match. Log output is held in support::log::Capture so that exact WARN lines can be asserted.
 */
#include "scanner/dart/module_scanner.h"

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scanner/block_names.h"
#include "support/fs.h"
#include "support/log.h"
#include "support/text.h"
#include "testkit/blocks.h"
#include "testkit/golden.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::dart::module_scanner {
namespace {

namespace stdfs = std::filesystem;
using core::BuildingBlock;
using core::DependencyReference;
using testkit::describe_all;
using testkit::find_block;
using testkit::names_of;
using testkit::outline;
using testkit::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

std::vector<std::string> flat(const UriTable& table) {
  std::vector<std::string> out;
  for (const auto& [uri, occurrences] : table) {
    for (const UriOccurrence& at : occurrences) out.push_back(uri + "|" + std::to_string(at.line) + "|" + std::string(at.statement.view()));
  }
  return out;
}

// Packages app (with a nested example package) and util: relative, package,
// platform and conditional URIs, a part of a generated file, a directive
// over several lines, a relative URI that leaves the package, a test file,
// and generated, hidden and build-output files.
TEST(DartScanner, GoldenWorkspaceScansToTheCheckedInDocument) {
  const stdfs::path root = testkit::source_path("scanner/dart/testdata/golden");

  support::log::Capture log;
  const std::vector<BuildingBlock> first = testkit::expect_stable_golden_scan(
      [&] { return DartScanner().scan_workspace(root, ScanConfig{}); }, "scanner/dart/testdata/golden-scan.json");
  // Once per scan.
  const std::string warning = " WARN Relative import escapes package root, skipping: ../x.dart in packages/app/main.dart";
  // Exactly two lines and nothing else, so expect_stable_golden_scan runs the lambda twice and the
  // escaping URI is warned about again on each run; the warning is not remembered from one scan to
  // the next.
  EXPECT_THAT(log.lines(), ElementsAre(warning, warning));

  // The points the document is there to show.
  ASSERT_THAT(names_of(first), ElementsAre("app_example", "app", "util"));
  // The nested example package is a block of its own, named app_example, not a child of app.
  const BuildingBlock& app = first[1];
  EXPECT_THAT(describe_all(app.dependencies), ElementsAre("collection - collection", "meta - meta", "util - util"));
  // The first child, named after the package and pathed at the package directory itself, is the
  // Module that holds the files lying directly in packages/app.
  EXPECT_THAT(names_of(app.children), ElementsAre("app", "lib", "test", "tool"));
  EXPECT_EQ(app.children[0].path, "packages/app");

  const BuildingBlock* a = find_block(first, "packages/app/lib/src/a.dart");
  ASSERT_NE(a, nullptr);
  EXPECT_THAT(describe_all(a->dependencies),
              ElementsAre("app lib::src::b b @packages/app/lib/src/a.dart:2 import 'b.dart';",
                          "app lib::src::b b @packages/app/lib/src/a.dart:7 import 'b.dart' as again;",
                          "app lib::src::io io @packages/app/lib/src/a.dart:6 if (dart.library.io) 'io.dart';",
                          "app lib::src::c c @packages/app/lib/src/a.dart:9 'package:app/src/c.dart'",
                          "util lib::util util @packages/app/lib/src/a.dart:3 import 'package:util/util.dart';",
                          "app lib::src::stub stub @packages/app/lib/src/a.dart:5 import 'stub.dart'"));
  EXPECT_EQ(a->dependencies[0].location->file, "packages/app/lib/src/a.dart");
  const BuildingBlock* lib_a = find_block(first, "packages/app/lib/a.dart");
  ASSERT_NE(lib_a, nullptr);
  // '../tool/gen.dart' from lib/ resolves to tool/gen.dart, which is still inside the package and
  // so is kept. The "package:" and the relative spellings of c.dart reach the same module, yet
  // each keeps its own line.
  EXPECT_THAT(describe_all(lib_a->dependencies),
              ElementsAre("app tool::gen gen @packages/app/lib/a.dart:3 import '../tool/gen.dart';",
                          "app lib::src::c c @packages/app/lib/a.dart:4 import 'package:app/src/c.dart';",
                          "app lib::src::c c @packages/app/lib/a.dart:5 import 'src/c.dart';"));
  // The generated a.g.dart gets no block. The test file is scanned because ScanConfig{} includes
  // tests, the nested example is absent from app's tree, and build output and .dart_tool are not
  // scanned.
  EXPECT_EQ(find_block(first, "packages/app/lib/src/a.g.dart"), nullptr);
  EXPECT_NE(find_block(first, "packages/app/test/a_test.dart"), nullptr);
  EXPECT_EQ(find_block(first, "packages/app/example"), nullptr);
  EXPECT_EQ(find_block(first, "packages/app/build"), nullptr);
  EXPECT_EQ(find_block(first, "packages/app/.dart_tool"), nullptr);
}

TEST(DartScanner, TestsLeftOutOnRequest) {
  TempDir dir;
  dir.write("pubspec.yaml", "name: app\n");
  dir.write("lib/a.dart", "class A {}\n");
  dir.write("lib/a_test.dart", "void main() {}\n");
  dir.write("lib/test/helper.dart", "class H {}\n");
  dir.write("lib/test/helper_test.dart", "void main() {}\n");
  dir.write("test/unit.dart", "void main() {}\n");
  dir.write("integration_test/flow.dart", "void main() {}\n");
  // With tests off, the package's test/ and integration_test/ vanish and every *_test.dart is
  // dropped. lib/test/ is not a package test directory, so it stays and keeps only helper.dart.
  ScanConfig config;
  config.include_tests = false;
  const ScanResult result = DartScanner().scan_workspace(dir.path(), config);
  ASSERT_TRUE(result.ok()) << result.error().message;
  ASSERT_EQ(result->size(), 1u);
  const BuildingBlock& app = result->front();
  ASSERT_THAT(names_of(app.children), ElementsAre("lib"));
  EXPECT_THAT(names_of(app.children[0].children), ElementsAre("a", "test"));
  EXPECT_THAT(names_of(app.children[0].children[1].children), ElementsAre("helper"));

  const ScanResult all = DartScanner().scan_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(all.ok());
  EXPECT_THAT(names_of(all->front().children), ElementsAre("integration_test", "lib", "test"));
}

// A directive naming a file that is not there is no reference (no node of
// the graph), and one line per package names the first three such files;
// test code is what lies in the package's test, driver, benchmark and
// example folders, whatever the manifest's section.
TEST(DartScanner, MissingFilesAndTestCode) {
  TempDir dir;
  // util is a dev dependency by path and also a nested package, so "package:util/…" URIs resolve
  // into a scanned package whose files can be checked.
  dir.write("pubspec.yaml", "name: app\ndev_dependencies:\n  util: {path: util}\n");
  // Four of these URIs name nothing: src/missing.dart, package:app/gone.dart,
  // package:util/nope.dart and x/y.dart. Only b.dart and util.dart exist.
  dir.write("lib/a.dart",
            "import 'src/missing.dart';\nimport 'package:app/gone.dart';\nimport 'b.dart';\n"
            "import 'package:util/util.dart';\nimport 'package:util/nope.dart';\nimport 'x/y.dart';\n");
  dir.write("lib/b.dart", "class B {}\n");
  dir.write("util/pubspec.yaml", "name: util\n");
  dir.write("util/lib/util.dart", "class U {}\n");
  for (const char* folder : {"test", "integration_test", "test_driver", "benchmark", "example", "tool"}) {
    dir.write(std::string(folder) + "/main.dart", "import 'package:app/b.dart';\n");
  }
  support::log::Capture log;
  const ScanResult result = DartScanner().scan_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(result.ok()) << result.error().message;
  const BuildingBlock* a = find_block(*result, "lib/a.dart");
  ASSERT_NE(a, nullptr);
  EXPECT_THAT(describe_all(a->dependencies),
              ElementsAre("app lib::b b @lib/a.dart:3 import 'b.dart';",
                          "util lib::util util @lib/a.dart:4 import 'package:util/util.dart';"));
  // Reaching a dev dependency from lib/ is not test-only. test_only is decided by where the
  // importing file lies.
  EXPECT_FALSE(a->dependencies[1].test_only);
  // A single WARN for all four missing files: the first three in byte order, then "…" for the
  // rest. The missing files yield no DEBUG or other captured line beyond it.
  EXPECT_THAT(log.lines(), ElementsAre(" WARN Dart package app names 4 file(s) that do not exist: lib/gone.dart, "
                                       "lib/src/missing.dart, lib/x/y.dart, …"));
  for (const char* folder : {"test", "integration_test", "test_driver", "benchmark", "example", "tool"}) {
    const BuildingBlock* file = find_block(*result, std::string(folder) + "/main.dart");
    ASSERT_NE(file, nullptr) << folder;
    ASSERT_EQ(file->dependencies.size(), 1u) << folder;
    // Each folder's main.dart imports the existing lib/b.dart once. Only tool/ is not test code,
    // so it alone gives test_only false.
    EXPECT_EQ(file->dependencies[0].test_only, std::string_view(folder) != "tool") << folder;
  }
}

// A directory that cannot be listed costs one WARN line, inside a package
// as outside one, though both the package search and the package's tree
// come across it. Running as root reads everything, so the scan runs in a
// child that sets its effective ids to nobody's first; it takes them back
// to remove its own copy of the workspace.
TEST(DartScannerDeathTest, AnUnlistableDirectoryIsReportedOnce) {
  TempDir dir;
  dir.write("app/pubspec.yaml", "name: app\n");
  dir.write("app/lib/a.dart", "class A {}\n");
  dir.write("app/lib/locked/b.dart", "class B {}\n");
  dir.write("tools/locked/pubspec.yaml", "name: tool\n");
  const char* const locked[] = {"app/lib/locked", "tools/locked"};
  // others_read and others_exec on the workspace root let nobody enter and list it. Without them,
  // the unprivileged scan would fail before reaching the locked directories.
  stdfs::permissions(dir.path(), stdfs::perms::owner_all | stdfs::perms::others_read | stdfs::perms::others_exec);
  // Listable by nobody but root.
  for (const char* path : locked) {
    // Exec bits alone keep the directories enterable by path but not listable. tools/locked is met
    // by the package search, app/lib/locked by the app package's tree.
    stdfs::permissions(dir.path() / path,
                       stdfs::perms::owner_exec | stdfs::perms::group_exec | stdfs::perms::others_exec);
  }
  // Gives the owner full rights back, so the directories can be listed and removed when the
  // TempDir is cleaned up.
  const auto unlock = [&] {
    for (const char* path : locked) stdfs::permissions(dir.path() / path, stdfs::perms::owner_all);
  };

  // gtest's threadsafe style runs the death-test statement in a freshly started copy of the test
  // binary instead of a plain fork of this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto scan_unprivileged = [&] {
    int code = 0;
    testkit::as_nobody([&] {
      support::log::Capture log;
      const ScanResult result = DartScanner().scan_workspace(dir.path(), ScanConfig{});
      if (!result.ok()) {
        // Exit code 4 marks a scan that returned an error, so EXPECT_EXIT's code 0 shows the scan
        // itself succeeded.
        code = 4;
        return;
      }
      // Writes the outline and the log to stderr, joined by "|", so the regex below can match both
      // in order.
      for (const std::string& line : outline(*result)) std::cerr << line << "|";
      for (const std::string& line : log.lines()) std::cerr << line << "|";
    });
    testkit::end_child(dir, code);
  };
  // The locked b.dart and the would-be tool package are absent, each locked directory is warned
  // about exactly once, and the trailing "$" rules out any further line.
  EXPECT_EXIT(scan_unprivileged(), ::testing::ExitedWithCode(0),
              "^app app 1\\|lib app/lib 1\\|a app/lib/a.dart 1\\|"
              " WARN Skipping /[^ ]*/app/lib/locked: Permission denied \\(os error 13\\)\\|"
              " WARN Skipping /[^ ]*/tools/locked: Permission denied \\(os error 13\\)\\|$");
  unlock();
}

TEST(ExtractUris, LineScannerMatchesTheQueryOnOneLineDirectives) {
  const std::string source =
      "library x;\n"
      "import 'dart:async';\n"
      "import \"package:util/util.dart\" as u;\n"
      "import r'src/g.dart';\n"
      "import 'h.dart' deferred as h show H hide I;\n"
      "export r\"raw.dart\" hide R;\n"
      "  export 'src/b.dart' show B;\n"
      "part 'x.g.dart';\n"
      "part of 'lib.dart';\n"
      "import 'b.dart' deferred as lazy;\n"
      "import ''; // nothing\n"
      "import 'stub.dart'\n"
      "    if (dart.library.io) 'io.dart';\n"
      "export\n"
      "    'multi.dart';\n"
      "void main() {}\n";
  // extract_uris is called with default read_before and declarations, so every top-level node of
  // the whole source is searched.
  const syntax::Tree tree = syntax::parse(syntax::Grammar::Dart, source);
  const UriTable from_tree = extract_uris(&tree, source);
  // A deferred import and raw strings read as their URIs; one deferred
  // import among the grammar's recovery from the broken directives (part of
  // amid imports, an empty URI) is lost to it, as before.
  EXPECT_THAT(flat(from_tree),
              ElementsAre("dart:async|2|import 'dart:async';", "h.dart|5|import 'h.dart' deferred as h show H hide I;",
                          "io.dart|13|if (dart.library.io) 'io.dart';", "multi.dart|15|'multi.dart';",
                          "package:util/util.dart|3|import \"package:util/util.dart\" as u;",
                          "raw.dart|6|export r\"raw.dart\" hide R;", "src/b.dart|7|export 'src/b.dart' show B;",
                          "src/g.dart|4|import r'src/g.dart';", "stub.dart|12|import 'stub.dart'",
                          "x.g.dart|8|part 'x.g.dart';"));
  // The line scanner sees the deferred import but neither the alternative
  // URI of the conditional import nor the directive over two lines.
  EXPECT_THAT(flat(fallback_extract_uris(source)),
              ElementsAre("b.dart|10|import 'b.dart' deferred as lazy;", "dart:async|2|import 'dart:async';",
                          "h.dart|5|import 'h.dart' deferred as h show H hide I;",
                          "package:util/util.dart|3|import \"package:util/util.dart\" as u;",
                          "raw.dart|6|export r\"raw.dart\" hide R;", "src/b.dart|7|export 'src/b.dart' show B;",
                          "src/g.dart|4|import r'src/g.dart';", "stub.dart|12|import 'stub.dart'",
                          "x.g.dart|8|part 'x.g.dart';"));

  support::log::Capture log;
  // Without a tree, extract_uris gives exactly the line scanner's table and logs one WARN.
  EXPECT_EQ(flat(extract_uris(nullptr, source)), flat(fallback_extract_uris(source)));
  EXPECT_THAT(log.lines(), ElementsAre(" WARN tree-sitter failed to parse Dart file — using fallback"));
}

// Packages sharing a manifest name are named by their directories, and a
// "package:" URI reaches the package pub would take for the importer: its
// own, the one its manifest names by path (a dev or overriding dependency
// too), the one alone with the name; none where several share it and no
// path chooses, or the path leads to no package of that name.
TEST(DartScanner, PackagesSharingANameStayApart) {
  TempDir dir;
  dir.write("a/pubspec.yaml", "name: util\n");
  // a's own name is util, so "package:util" from inside a reaches a itself, even though b shares
  // the name.
  dir.write("a/lib/util.dart", "import 'package:util/src/x.dart';\n");
  dir.write("a/lib/src/x.dart", "");
  dir.write("b/pubspec.yaml", "name: util\n");
  // Two packages are named example and b's manifest names neither by path, so this URI resolves to
  // nothing.
  dir.write("b/lib/util.dart", "import 'package:example/e.dart';\n");
  dir.write("a/example/pubspec.yaml", "name: example\ndependencies:\n  util:\n    path: ../\n");
  dir.write("a/example/lib/e.dart", "import 'package:util/util.dart';\nimport 'package:example/e.dart';\n");
  // The override's path ../ (b) wins over the dependency's path ../../a. app: ^1.0.0 has no path,
  // but app is the only package of that name.
  dir.write("b/example/pubspec.yaml",
            "name: example\ndependencies:\n  app: ^1.0.0\n  util:\n    path: ../../a\n"
            "dependency_overrides:\n  util:\n    path: ../\n");
  dir.write("b/example/lib/e.dart", "import 'package:util/util.dart';\nimport 'package:app/app.dart';\n");
  dir.write("app/pubspec.yaml", "name: app\ndev_dependencies:\n  util: {path: ./../b/}\n");
  dir.write("app/lib/app.dart", "import 'package:util/util.dart';\nimport 'package:example/e.dart';\n");
  // Both paths lead to packages of another name (b is util, a/example is example), so neither
  // "package:" URI from tool resolves.
  dir.write("tool/pubspec.yaml", "name: tool\ndependencies:\n  app: {path: ../b}\n  util: {path: ../a/example}\n");
  dir.write("tool/lib/t.dart", "import 'package:util/util.dart';\nimport 'package:app/app.dart';\n");

  const ScanResult result = DartScanner().scan_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(result.ok()) << result.error().message;
  ASSERT_THAT(testkit::names_and_paths(*result),
              ElementsAre("a/example@a/example", "a@a", "app@app", "b/example@b/example", "b@b", "tool@tool"));
  auto references_of = [&](const char* file) {
    const BuildingBlock* block = find_block(*result, file);
    EXPECT_NE(block, nullptr) << file;
    std::vector<std::string> out;
    if (block == nullptr) return out;
    for (const DependencyReference& reference : block->dependencies) {
      out.push_back(reference.package + " " + reference.module_path.value_or("-"));
    }
    return out;
  };
  EXPECT_THAT(references_of("a/lib/util.dart"), ElementsAre("a lib::src::x"));
  EXPECT_THAT(references_of("b/lib/util.dart"), IsEmpty());
  // Table order: "package:example/…" sorts before "package:util/…", so the own-package reference
  // comes first.
  EXPECT_THAT(references_of("a/example/lib/e.dart"), ElementsAre("a/example lib::e", "a lib::util"));
  EXPECT_THAT(references_of("b/example/lib/e.dart"), ElementsAre("app lib::app", "b lib::util"));
  EXPECT_THAT(references_of("app/lib/app.dart"), ElementsAre("b lib::util"));
  EXPECT_THAT(references_of("tool/lib/t.dart"), IsEmpty());

  // The manifest's dependencies name the same packages, then those the
  // sources reach.
  std::vector<std::string> packages;
  for (const BuildingBlock& package : *result) {
    std::string line = package.name + ":";
    for (const DependencyReference& reference : package.dependencies) line += " " + reference.package;
    packages.push_back(line);
  }
  // A package's references into itself add no package-level dependency, so "a:" stays empty
  // despite a's self-import.
  EXPECT_THAT(packages, ElementsAre("a/example: a", "a:", "app: b", "b/example: app b", "b:", "tool: app util"));
}

// A file beside a directory of its name is a node apart, and references to
// it name it so; lib/src/build is source, a root build/ is output.
TEST(DartScanner, AFileBesideItsNamesakeDirectoryAndSourceNamedLikeOutput) {
  TempDir dir;
  dir.write("core/pubspec.yaml", "name: core\n");
  dir.write("core/lib/setup.dart", "import 'setup/a.dart';\n");
  dir.write("core/lib/setup/a.dart", "import '../other.dart';\n");
  dir.write("core/lib/other.dart", "import 'package:core/setup.dart';\nimport 'src/build/b.dart';\n");
  dir.write("core/lib/src/build/b.dart", "\n");
  dir.write("core/build/out.dart", "import 'package:core/other.dart';\n");
  dir.write("app/pubspec.yaml", "name: app\n");
  dir.write("app/lib/main.dart", "import 'package:core/setup.dart';\nimport 'package:core/setup/a.dart';\n");

  const ScanResult result = DartScanner().scan_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(result.ok()) << result.error().message;
  const BuildingBlock* lib = find_block(*result, "core/lib");
  ASSERT_NE(lib, nullptr);
  // The file setup.dart is named with its extension, which keeps it apart from the directory
  // setup; other.dart, with no namesake directory, is just "other".
  EXPECT_THAT(testkit::names_and_paths(lib->children),
              ElementsAre("other@core/lib/other.dart", "setup.dart@core/lib/setup.dart", "setup@core/lib/setup",
                          "src@core/lib/src"));
  EXPECT_NE(find_block(*result, "core/lib/src/build/b.dart"), nullptr);
  EXPECT_EQ(find_block(*result, "core/build"), nullptr);
  auto references_of = [&](const char* file) {
    std::vector<std::string> out;
    const BuildingBlock* block = find_block(*result, file);
    if (block == nullptr) return out;
    for (const DependencyReference& reference : block->dependencies) {
      out.push_back(reference.package + " " + reference.module_path.value_or("-"));
    }
    return out;
  };
  // The reference to setup.dart carries the same "setup.dart" segment, while src/build/b.dart
  // under lib/ is source and resolves normally.
  EXPECT_THAT(references_of("core/lib/other.dart"),
              UnorderedElementsAre("core lib::setup.dart", "core lib::src::build::b"));
  // '../other.dart' from lib/setup/a.dart climbs back to lib/other.dart.
  EXPECT_THAT(references_of("core/lib/setup/a.dart"), ElementsAre("core lib::other"));
  EXPECT_THAT(references_of("app/lib/main.dart"), UnorderedElementsAre("core lib::setup.dart", "core lib::setup::a"));
}

TEST(ConvertUrisToDependencies, Classification) {
  const NameSet packages = {"app", "util"};
  const package_finder::PackageNames alone = {{"app", "app"}, {"util", "util"}};
  const package_finder::DartPackage app{"app", false, {}};
  const package_finder::ImportScope scope{"app", &app, &packages, &alone};
  // Each key is a URI as the table holds it, with occurrences as {line, statement}. b.dart stands
  // on two lines, and the odd URI normalises to lib/src/c.dart.dart, whose stem drops both ".dart"
  // endings.
  const UriTable table = {
      {"b.dart", {{1, "import 'b.dart';"}, {9, "import 'b.dart' as b;"}}},
      {"./sub/../c.dart.dart", {{2, "import './sub/../c.dart.dart';"}}},
      {"package:app/src/c.dart", {{3, "s3"}}},
      {"package:util", {{4, "s4"}}},
      {"package:meta/meta.dart", {{5, "s5"}}},
      {"package:meta/other.dart", {{6, "s6"}}},
      {"dart:async", {{7, "s7"}}},
      {"x.freezed.dart", {{8, "s8"}}},
      {"../../../up.dart", {{10, "s10"}}},
  };
  support::log::Capture log;
  // "./sub/../c.dart.dart" sorts first ('.' < 'b'), and it and package:app/src/c.dart both reach
  // lib::src::c. "package:util", with no file after the name, gives no reference. Without
  // include_external, meta, dart:async and the generated x.freezed.dart are dropped.
  EXPECT_THAT(describe_all(convert_uris_to_dependencies(table, scope, "lib/src/a.dart", false, "p/lib/src/a.dart")),
              ElementsAre("app lib::src::c c @p/lib/src/a.dart:2 import './sub/../c.dart.dart';",
                          "app lib::src::b b @p/lib/src/a.dart:1 import 'b.dart';",
                          "app lib::src::b b @p/lib/src/a.dart:9 import 'b.dart' as b;",
                          "app lib::src::c c @p/lib/src/a.dart:3 s3"));
  // From lib/src/a.dart, "../../../" climbs three levels and so leaves the package.
  EXPECT_THAT(log.lines(),
              ElementsAre(" WARN Relative import escapes package root, skipping: ../../../up.dart in p/lib/src/a.dart"));
  // With include_external, the unresolved meta URIs count, with no module path ("-") and their
  // file stems as names.
  EXPECT_THAT(describe_all(convert_uris_to_dependencies(table, scope, "lib/src/a.dart", true, "f")),
              ElementsAre("app lib::src::c c @f:2 import './sub/../c.dart.dart';", "app lib::src::b b @f:1 import 'b.dart';",
                          "app lib::src::b b @f:9 import 'b.dart' as b;", "app lib::src::c c @f:3 s3",
                          "meta - meta @f:5 s5", "meta - other @f:6 s6"));
}

TEST(DartPaths, SmallOperations) {
  // Segments resolve against the importer's directory: lib/src plus b.dart gives lib/src/b.dart.
  // From main.dart at the package root, "../" already leaves the package.
  EXPECT_EQ(resolve_relative("lib/src/a.dart", "b.dart"), "lib/src/b.dart");
  EXPECT_EQ(resolve_relative("lib/a.dart", "../tool/gen.dart"), "tool/gen.dart");
  EXPECT_EQ(resolve_relative("main.dart", "../x.dart"), std::nullopt);
  // Empty and "." segments collapse, so "lib//./a.dart" gives lib/a.dart.
  EXPECT_EQ(resolve_relative("main.dart", "lib//./a.dart"), "lib/a.dart");
  EXPECT_EQ(file_stem_of("lib/src/a.dart"), "a");
  // Every trailing ".dart" is removed, and a name without one comes back whole.
  EXPECT_EQ(file_stem_of("a.dart.dart"), "a");
  EXPECT_EQ(file_stem_of("README"), "README");
  for (const char* generated : {"a.g.dart", "a.freezed.dart", "a.gr.dart", "a.mocks.dart", "a.pb.dart",
                                "a.pbenum.dart", "a.pbjson.dart", "a.pbserver.dart", "a.pbgrpc.dart"}) {
    EXPECT_TRUE(is_generated(generated)) << generated;
  }
  // The suffix match is case-sensitive and must end the path, so a.G.dart and a.g.dart.bak are not
  // generated.
  EXPECT_FALSE(is_generated("a.G.dart"));
  EXPECT_FALSE(is_generated("a.dart"));
  EXPECT_FALSE(is_generated("a.g.dart.bak"));
}

TEST(BuildModuleTree, LinkLoopsEnd) {
  TempDir dir;
  dir.write("pubspec.yaml", "name: app\n");
  dir.write("lib/a.dart", "import 'src/b.dart';\n");
  dir.write("lib/src/b.dart", "class B {}\n");
  // lib/src/up points back at lib and lib/root at the package directory, so following links would
  // recurse without end.
  stdfs::create_directory_symlink(dir.path() / "lib", dir.path() / "lib/src/up");
  stdfs::create_directory_symlink(dir.path(), dir.path() / "lib/root");
  support::log::Capture log;
  const NameSet names = {"app"};
  const package_finder::PackageNames alone = {{"app", "app"}};
  const package_finder::DartPackage app{"app", false, {}};
  const BuildingBlock tree = build_module_tree(dir.path(), dir.path(), dir.path(),
                                               package_finder::ImportScope{"app", &app, &names, &alone}, ScanConfig{});
  // Neither link shows up as a child and no line is logged.
  ASSERT_THAT(names_of(tree.children), ElementsAre("lib"));
  EXPECT_THAT(names_of(tree.children[0].children), ElementsAre("a", "src"));
  EXPECT_THAT(names_of(tree.children[0].children[1].children), ElementsAre("b"));
  // Two one-line files (a.dart and b.dart), so the files the links reach are not counted again.
  EXPECT_EQ(tree.loc, 2u);
  EXPECT_THAT(log.lines(), IsEmpty());
}

namespace head_paths {

// Classes with methods, strings and comments, and no directive keyword.
std::string dart_body(int classes = 30) {
  // Thirty classes of about a dozen lines each give a long body after the directives, with no
  // import, export or part keyword anywhere in it.
  std::string s;
  for (int i = 0; i < classes; ++i) {
    const std::string n = std::to_string(i);
    s += "/// A widget that shows item " + n + ".\nclass Item" + n + " extends StatelessWidget {\n";
    s += "  const Item" + n + "({super.key, required this.count});\n  final int count;\n\n";
    s += "  @override\n  Widget build(BuildContext context) {\n    final label = 'item $count of ${count + 1}';\n";
    s += "    return Text(label, style: const TextStyle(fontSize: 12));\n  }\n}\n\n";
  }
  return s;
}

// Lines that hold directive keywords in strings, as generated files do.
std::string keyword_strings(std::string_view line) {
  // 300 copies of the line, each "$" replaced by its index to keep the names s0…s299 distinct, all
  // inside the one class that holds them.
  std::string s;
  for (int i = 0; i < 300; ++i) s += support::text::replace_all(line, "$", std::to_string(i));
  return s;
}

// Both reads use kParseTimeLimit; the head read and the whole-file read must both succeed and give
// equal tables. The whole read's strings are returned so callers can check content, or an empty
// vector when either read failed.
std::vector<std::string> read_both(std::string_view source) {
  const std::optional<UriTable> whole = read_uris(source, "a.dart", kParseTimeLimit, true);
  const std::optional<UriTable> head = read_uris(source, "a.dart", kParseTimeLimit, false);
  EXPECT_TRUE(whole && head) << source.substr(0, 120);
  if (!whole || !head) return {};
  EXPECT_EQ(flat(*head), flat(*whole)) << source.substr(0, 160);
  return flat(*whole);
}

}  // namespace head_paths

// Reading the directives from the head of a file gives what the whole file
// gives, URIs, lines and statements alike, on every shape a head is cut
// from.
TEST(ReadUris, TheHeadOfAFileReadsAsTheWholeFile) {
  const std::string body = head_paths::dart_body();
  std::string doc;
  for (int i = 0; i < 200; ++i) doc += "/// Line " + std::to_string(i) + " of a long library comment.\n";
  const std::string directives =
      "library app;\n\nimport 'package:flutter/widgets.dart';\nimport 'src/a.dart' deferred as a;\n"
      "export 'src/b.dart' show B hide C;\npart 'app.g.dart';\n";
  // The shapes include a long doc comment, a BOM, CRLF line ends, broken syntax before and after
  // the directives, a conditional import over three lines, a file with no trailing newline, `part
  // of`, and a body alone.
  const std::string shapes[] = {
      directives + "\n" + body,
      doc + "import 'src/after_doc.dart';\n\n" + body,
      "\xEF\xBB\xBFimport 'src/bom.dart';\n\n" + body,
      support::text::replace_all(directives + body, "\n", "\r\n"),
      directives + body + "class Broken {\n  void f( {\n",
      directives + "import 'src/c.dart' show ;\nimport 'src/d.dart';\n" + body,
      "import 'src/e.dart'\nimport 'src/f.dart';\n" + body,
      "import 'src/stub.dart'\n    if (dart.library.io) 'src/io.dart'\n    if (dart.library.html) 'src/web.dart';\n" +
          body,
      directives,
      "import 'src/only.dart';",
      "part of app;\n\n" + body,
      body,
      // Words that are no directive: in comments, names and strings.
      directives + "// import 'src/in_comment.dart';\nclass Parts {}\nfinal importer = 'export x';\n" + body +
          "/// part of the doc\nvoid part() {}\n",
      directives + "final s = '''\n// import 'x.dart'; ''';\nimport 'late.dart';\n" + body,
      "import 'a.dart';\n/* unclosed\n" + body,
      // An unnamed library, which the grammar repairs, before the imports.
      "@TestOn('vm')\nlibrary;\n\nimport 'src/g.dart';\n\nvoid main() {\n  final s = 'import';\n}\n" + body,
      // A directive after a declaration is none; one declaration may take
      // the whole file, with the keywords in its strings.
      directives + "class A {}\nimport 'src/misplaced.dart';\n" + body,
      "import 'src/h.dart';\n\nclass Segments {\n" + head_paths::keyword_strings("  static const s$ = ['import', 'part'];\n") +
          "}\n",
      "import 'src/i.dart';\n\nFuture<void> main() async {\n  print('part');\n}\n" + body,
  };
  for (const std::string& shape : shapes) head_paths::read_both(shape);
  EXPECT_THAT(head_paths::read_both(shapes[15]), ElementsAre(::testing::StartsWith("src/g.dart|4|")));
  EXPECT_THAT(head_paths::read_both(shapes[16]), Not(Contains(::testing::HasSubstr("misplaced"))));
  // shapes[7]: io, stub and web sort by URI; each is located on its own line with that line's
  // trimmed text, and only the last keeps its ';'.
  EXPECT_THAT(head_paths::read_both(shapes[7]),
              ElementsAre("src/io.dart|2|if (dart.library.io) 'src/io.dart'", "src/stub.dart|1|import 'src/stub.dart'",
                          "src/web.dart|3|if (dart.library.html) 'src/web.dart';"));
  EXPECT_THAT(head_paths::read_both(shapes[2]), ElementsAre(::testing::StartsWith("src/bom.dart|1|")));
}

// Every Dart file of the test corpora, and the golden workspace's scan
// document with its locations, read the same on both paths.
TEST(ReadUris, TheCorporaReadAsWithWholeFiles) {
  std::size_t files = 0;
  for (const char* corpus : {"scanner/dart/testdata", "tests"}) {
    for (const stdfs::directory_entry& entry : stdfs::recursive_directory_iterator(testkit::source_path(corpus))) {
      if (!entry.is_regular_file() || entry.path().extension() != ".dart") continue;
      const support::Result<std::string> text = support::fs::read_text(entry.path());
      ASSERT_TRUE(text) << entry.path();
      head_paths::read_both(*text);
      ++files;
    }
  }
  // More than ten files shows the corpus walk actually found Dart files to compare.
  EXPECT_GT(files, 10u);
  const stdfs::path root = testkit::source_path("scanner/dart/testdata/golden");
  ScanConfig whole;
  whole.parse_whole_files = true;
  // Holds the relative-import warnings the golden workspace produces.
  support::log::Capture log;
  const ScanResult head_scan = DartScanner().scan_workspace(root, ScanConfig{});
  const ScanResult whole_scan = DartScanner().scan_workspace(root, whole);
  ASSERT_TRUE(head_scan && whole_scan);
  // The pretty JSON of both scans, locations included, must be identical, so head parsing changes
  // nothing in the scan document.
  EXPECT_EQ(core::Workspace{*head_scan}.to_json_pretty(), core::Workspace{*whole_scan}.to_json_pretty());
}

}  // namespace
}  // namespace quillbarrow::scanner::dart::module_scanner
