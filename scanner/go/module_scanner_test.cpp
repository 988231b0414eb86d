/*
 * Tests the Go scanner end to end and its helpers one by one. The scan tests run GoScanner on a
 * checked-in golden workspace or on files written to a TempDir, then compare block names, paths
 * and references as testkit strings, in which "-" stands for a reference without module path and a
 * location reads "@file:line statement". support::log::Capture collects the log lines a call
 * writes, so each test also pins its warnings and info lines. The head_paths helpers check that
 * reading only a file's head gives the same imports, lines and statements as reading the whole
 * file.
 */
#include "scanner/go/module_scanner.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fs.h"
#include "support/log.h"
#include "support/text.h"
#include "testkit/blocks.h"
#include "testkit/golden.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::go::module_scanner {
namespace {

namespace stdfs = std::filesystem;
using core::BuildingBlock;
using core::DependencyReference;
using testkit::describe;
using testkit::describe_all;
using testkit::find_block;
using testkit::names_of;
using testkit::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// A go.work of the modules shop, api and shop/tools (nested in shop) with
// local, cross-module, standard-library and host imports, a grouped import,
// an import written twice, a test file, vendored, hidden and non-Go files.
TEST(GoScanner, GoldenWorkspaceScansToTheCheckedInDocument) {
  const stdfs::path root = testkit::source_path("scanner/go/testdata/golden");

  support::log::Capture log;
  // The scan checked against the checked-in JSON document comes back as first, for the finer
  // checks below.
  const std::vector<BuildingBlock> first = testkit::expect_stable_golden_scan(
      [&] { return GoScanner().scan_workspace(root, ScanConfig{}); }, "scanner/go/testdata/golden-scan.json");
  // A clean workspace scans without a log line.
  EXPECT_THAT(log.lines(), IsEmpty());

  // The points the document is there to show.
  ASSERT_THAT(names_of(first), ElementsAre("shop", "api", "tools"));
  const BuildingBlock& shop = first[0];
  // Module-level references: the external uuid requirement and the workspace module api, each
  // once.
  EXPECT_THAT(describe_all(shop.dependencies), ElementsAre("github.com/google/uuid - github.com/google/uuid", "api - api"));
  // The first child, shop, holds the module's root files; the nested module tools is not among the
  // children.
  EXPECT_THAT(names_of(shop.children), ElementsAre("shop", "internal", "web"));
  EXPECT_EQ(shop.children[0].path, "shop");
  EXPECT_EQ(shop.children[0].kind, core::BuildingBlockKind::Module);
  EXPECT_EQ(shop.loc, 43u);

  const BuildingBlock* db = find_block(first, "shop/internal/db/db.go");
  ASSERT_NE(db, nullptr);
  // Each import line is a reference of its own.
  EXPECT_THAT(describe_all(db->dependencies),
              ElementsAre("shop internal::model model @shop/internal/db/db.go:6 m \"example.com/shop/internal/model\"",
                          "shop internal::model model @shop/internal/db/db.go:9 import \"example.com/shop/internal/model\""));
  const BuildingBlock* handler = find_block(first, "shop/web/handler.go");
  ASSERT_NE(handler, nullptr);
  // An import of api's module path is its root package; one of a path below it carries the module
  // path types::wire.
  EXPECT_THAT(describe_all(handler->dependencies),
              ElementsAre("api - api @shop/web/handler.go:7 \"example.com/api\"",
                          "api types::wire wire @shop/web/handler.go:8 \"example.com/api/types/wire\""));
  const BuildingBlock* test = find_block(first, "shop/internal/model/a_test.go");
  ASSERT_NE(test, nullptr);
  // The test file imports its module's own path: the root package shop.
  EXPECT_THAT(describe_all(test->dependencies),
              ElementsAre("shop - shop @shop/internal/model/a_test.go:6 \"example.com/shop\""));
  const BuildingBlock* main = find_block(first, "shop/main.go");
  ASSERT_NE(main, nullptr);
  EXPECT_THAT(describe_all(main->dependencies),
              ElementsAre("shop internal::db db @shop/main.go:7 \"example.com/shop/internal/db\""));
  const BuildingBlock* api = find_block(first, "api/api.go");
  ASSERT_NE(api, nullptr);
  EXPECT_THAT(describe_all(api->dependencies),
              ElementsAre("api types::wire wire @api/api.go:3 import \"example.com/api/types/wire\""));
  // shop/tools holds its own go.mod, so it is a module of its own and no directory of shop; its
  // files are still scanned, under their path.
  EXPECT_EQ(find_block(first, "shop/tools"), nullptr);
  EXPECT_NE(find_block(first, "shop/tools/gen/gen.go"), nullptr);
  // Extensions match case-sensitively; vendor and dot-directories are left out.
  EXPECT_EQ(find_block(first, "shop/web/Legacy.GO"), nullptr);
  EXPECT_EQ(find_block(first, "shop/vendor"), nullptr);
  EXPECT_EQ(find_block(first, "shop/.cache"), nullptr);
}

TEST(GoScanner, TestFilesAndIgnoredPathsAndPackageFilter) {
  const stdfs::path root = testkit::source_path("scanner/go/testdata/golden");
  ScanConfig config;
  // Test files dropped, the web directory ignored, and only shop's module kept.
  config.include_tests = false;
  config.ignore_paths = std::vector<std::string>{"web"};
  config.package_filter = std::vector<std::string>{"shop"};
  const ScanResult result = GoScanner().scan_workspace(root, config);
  ASSERT_TRUE(result.ok()) << result.error().message;
  ASSERT_THAT(names_of(*result), ElementsAre("shop"));
  EXPECT_EQ(find_block(*result, "shop/internal/model/a_test.go"), nullptr);
  EXPECT_NE(find_block(*result, "shop/internal/model/model.go"), nullptr);
  EXPECT_EQ(find_block(*result, "shop/web"), nullptr);
  // Without the web package shop imports no other module.
  EXPECT_THAT(describe_all(result->front().dependencies), ElementsAre("github.com/google/uuid - github.com/google/uuid"));
}

// A repository of nested modules and no go.work, two of them named alike:
// each module's tree stops at the modules below it, and imports between
// them name the modules by their workspace names.
TEST(GoScanner, NestedModulesWithoutGoWork) {
  TempDir dir;
  // Four go.mod files make four modules; sdk has none and stays a package of otel.
  dir.write("go.mod", "module corp.io/otel\n");
  dir.write("otel.go", "package otel\n\nimport \"corp.io/otel/metric\"\n");
  dir.write("sdk/sdk.go", "package sdk\n");
  dir.write("metric/go.mod", "module corp.io/otel/metric\n");
  dir.write("metric/meter.go", "package metric\n");
  dir.write("metric/noop/noop.go", "package noop\n\nimport \"corp.io/otel/metric\"\n");
  // sdk/metric requires metric and replaces it by the workspace folder, so its import binds there.
  dir.write("sdk/metric/go.mod",
            "module corp.io/otel/sdk/metric\n\nrequire corp.io/otel/metric v1.0.0\n\n"
            "replace corp.io/otel/metric => ../../metric\n");
  dir.write("sdk/metric/provider.go",
            "package metric\n\nimport (\n\t\"corp.io/otel/metric\"\n\t\"corp.io/otel/sdk/metric/aggregate\"\n)\n");
  dir.write("sdk/metric/aggregate/agg.go", "package aggregate\n");
  dir.write("exporters/prom/go.mod", "module corp.io/otel/exporters/prom\n");
  dir.write("exporters/prom/prom.go",
            "package prom\n\nimport (\n\t\"corp.io/otel/sdk/metric\"\n\t\"corp.io/otel/sdk/metric/aggregate\"\n)\n");

  const ScanResult result = GoScanner().scan_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(result.ok()) << result.error().message;
  ASSERT_THAT(testkit::names_and_paths(*result),
              ElementsAre("otel@", "prom@exporters/prom", "metric@metric", "sdk/metric@sdk/metric"));
  const BuildingBlock& otel = (*result)[0];
  // otel's tree stops at metric and sdk/metric, both holding a go.mod; sdk stays a package.
  EXPECT_THAT(testkit::names_and_paths(otel.children), ElementsAre("otel@", "sdk@sdk"));
  EXPECT_EQ(otel.loc, 3u);
  EXPECT_THAT(describe_all(otel.dependencies), ElementsAre("metric - metric"));
  // prom imports sdk/metric's module path and a package below it; both go to that module.
  EXPECT_THAT(describe_all((*result)[1].dependencies), ElementsAre("sdk/metric - sdk/metric"));
  EXPECT_THAT((*result)[2].dependencies, IsEmpty());
  EXPECT_THAT(describe_all((*result)[3].dependencies), ElementsAre("metric - metric"));

  const BuildingBlock* noop = find_block(*result, "metric/noop/noop.go");
  ASSERT_NE(noop, nullptr);
  // An import of a module's own path from inside it refers to its root package.
  EXPECT_THAT(describe_all(noop->dependencies), ElementsAre("metric - metric @metric/noop/noop.go:3 import \"corp.io/otel/metric\""));
  const BuildingBlock* provider = find_block(*result, "sdk/metric/provider.go");
  ASSERT_NE(provider, nullptr);
  EXPECT_THAT(describe_all(provider->dependencies),
              ElementsAre("metric - metric @sdk/metric/provider.go:4 \"corp.io/otel/metric\"",
                          "sdk/metric aggregate aggregate @sdk/metric/provider.go:5 \"corp.io/otel/sdk/metric/aggregate\""));
  const BuildingBlock* prom = find_block(*result, "exporters/prom/prom.go");
  ASSERT_NE(prom, nullptr);
  EXPECT_THAT(describe_all(prom->dependencies),
              ElementsAre("sdk/metric - metric @exporters/prom/prom.go:4 \"corp.io/otel/sdk/metric\"",
                          "sdk/metric aggregate aggregate @exporters/prom/prom.go:5 "
                          "\"corp.io/otel/sdk/metric/aggregate\""));
}

// The requirement go.opentelemetry.io/auto/sdk is not the workspace module
// sdk; test inputs and directories starting with "_" or "." are no code of
// the module, as for the go tool.
TEST(GoScanner, OnlyWhatTheGoToolReadsCounts) {
  TempDir dir;
  // The requirement ends in sdk like the workspace module corp.io/otel/sdk, but is another module
  // path.
  dir.write("go.mod", "module corp.io/otel\n\nrequire go.opentelemetry.io/auto/sdk v1.0.0\n");
  dir.write("otel.go", "package otel\n");
  dir.write("internal/x.go", "package internal\n");
  // These three import the workspace module sdk from places the go tool does not read: testdata, a
  // directory starting with "_" and one starting with "."; none adds a reference.
  dir.write("internal/testdata/fixture/testpkg.go", "package fixture\n\nimport \"corp.io/otel/sdk\"\n");
  dir.write("_tools/gen.go", "package tools\n\nimport \"corp.io/otel/sdk\"\n");
  dir.write("internal/.cache/c.go", "package c\n\nimport \"corp.io/otel/sdk\"\n");
  dir.write("sdk/go.mod", "module corp.io/otel/sdk\n");
  dir.write("sdk/sdk.go", "package sdk\n");
  dir.write("sdk/_examples/e.go", "package main\n");
  dir.write("sdk/testdata/t.go", "package t\n");

  const ScanResult result = GoScanner().scan_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(result.ok()) << result.error().message;
  ASSERT_THAT(testkit::names_and_paths(*result), ElementsAre("otel@", "sdk@sdk"));
  const BuildingBlock& otel = (*result)[0];
  EXPECT_THAT(testkit::names_and_paths(otel.children), ElementsAre("otel@", "internal@internal"));
  EXPECT_THAT(testkit::names_and_paths(otel.children[1].children), ElementsAre("x@internal/x.go"));
  // The only module-level reference is the requirement itself.
  EXPECT_THAT(describe_all(otel.dependencies),
              ElementsAre("go.opentelemetry.io/auto/sdk - go.opentelemetry.io/auto/sdk"));
  // sdk keeps only its root files: _examples and testdata are left out.
  EXPECT_THAT(testkit::names_and_paths((*result)[1].children), ElementsAre("sdk@sdk"));
}

// A module whose path has no "." (module myapp) is the workspace's all the
// same; an import of the module's own path is its root package (no module
// path: it is no folder of the module, even one named like it); a file
// beside a package directory of its name is a node apart; a file built only
// on request, and one whose name starts with "_", is no part of its
// package; a folder named build is a package like any other.
TEST(GoScanner, PackagesFilesAndImportsAsTheGoToolListsThem) {
  TempDir dir;
  dir.write("go.mod", "module myapp\n\ngo 1.21\n");
  // myapp has no "." in its path, yet is the workspace's own module.
  dir.write("app.go", "package myapp\n\nimport \"myapp/a\"\n");
  dir.write("a/a.go", "package a\n\nimport (\n\t\"fmt\"\n\t\"myapp/b\"\n)\n");
  dir.write("b/b.go", "package b\n\nimport \"myapp/a\"\n");
  // Built only on request, so its import of myapp counts for nothing.
  dir.write("b/gen.go", "//go:build ignore\n\npackage main\n\nimport \"myapp\"\n");
  // A name starting with "_" is passed over, as the go tool does.
  dir.write("b/_old.go", "package b\n\nimport \"myapp\"\n");
  // d/x.go stands beside the package directory d/x.
  dir.write("d/x.go", "package d\n\nimport \"myapp/d/y\"\n");
  dir.write("d/x/x.go", "package x\n\nimport \"myapp\"\n");
  dir.write("d/y/y.go", "package y\n");
  dir.write("a/build/gen.go", "package build\n");
  // vendor is left out; build, at any level, is a package.
  dir.write("a/vendor/v/v.go", "package v\n");
  dir.write("build/tool.go", "package build\n");

  const ScanResult result = GoScanner().scan_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(result.ok()) << result.error().message;
  // The root files block takes the module's name, myapp.
  EXPECT_THAT(names_of((*result)[0].children), ElementsAre("myapp", "a", "b", "build", "d"));
  const BuildingBlock* a = find_block(*result, "a/a.go");
  ASSERT_NE(a, nullptr);
  EXPECT_THAT(describe_all(a->dependencies), ElementsAre("myapp b b @a/a.go:5 \"myapp/b\""));
  const BuildingBlock* b = find_block(*result, "b");
  ASSERT_NE(b, nullptr);
  // gen.go and _old.go are gone, leaving b.go alone.
  EXPECT_THAT(names_of(b->children), ElementsAre("b"));
  EXPECT_THAT(describe_all(b->children[0].dependencies), ElementsAre("myapp a a @b/b.go:3 import \"myapp/a\""));
  const BuildingBlock* d = find_block(*result, "d");
  ASSERT_NE(d, nullptr);
  // The file beside d/x is named x.go, a node apart from the package x.
  EXPECT_THAT(testkit::names_and_paths(d->children), ElementsAre("x.go@d/x.go", "x@d/x", "y@d/y"));
  const BuildingBlock* x = find_block(*result, "d/x/x.go");
  ASSERT_NE(x, nullptr);
  // myapp itself is the root package: no module path, item myapp.
  EXPECT_THAT(describe_all(x->dependencies), ElementsAre("myapp - myapp @d/x/x.go:3 import \"myapp\""));
  EXPECT_NE(find_block(*result, "a/build/gen.go"), nullptr);
  EXPECT_EQ(find_block(*result, "a/vendor"), nullptr);
  EXPECT_NE(find_block(*result, "build/tool.go"), nullptr);
}

// One scan: the files to write, the expected references of all File blocks, the expected log
// lines, and whether outside packages count.
struct BindingCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> files;
  // Every file's references, "{file}: {reference}", in the scan's order.
  std::vector<std::string> references;
  std::vector<std::string> log;
  bool include_external = false;
};

// Packages as `go list ./...` lists them, and each import bound to the
// module the go command builds the importer with.
TEST(GoScanner, ImportsBindToTheModuleTheGoCommandUses) {
  const char* kApi = "module example.com/app/api\n";
  const char* kClient = "package client\n\nimport \"example.com/app/api/svc\"\n";
  // The line logged by each case whose one import binds outside; captured lines begin with a space
  // and the level.
  const std::string kInfo =
      " INFO 1 imports of workspace modules bind to their required versions, not the workspace folders: "
      "example.com/app/api (1)";
  // node_modules and __pycache__ are left out anywhere, and tmp holds its own go.mod with no
  // binding for app, so its file is another module whose import still reaches app; "./gen" leaves
  // out only the top-level gen, "static" any; a requirement bound outside gives no reference and
  // one INFO line, or with include_external an external one; a vendored copy changes nothing; a
  // replacement by the folder, or go.work, binds to the workspace module; two aliases make two
  // references.
  const BindingCase cases[] = {
      {"packages in build and dist close a loop",
       {{"go.mod", "module example.com/app\n"},
        {"build/x/x.go", "package x\n\nimport \"example.com/app/dist/y\"\n"},
        {"dist/y/y.go", "package y\n\nimport \"example.com/app/build/x\"\n"},
        {"node_modules/m/m.go", "package m\n\nimport \"example.com/app/build/x\"\n"},
        {"__pycache__/p.go", "package p\n\nimport \"example.com/app/build/x\"\n"},
        {"tmp/go.mod", "module example.com/tmp\n"},
        {"tmp/t.go", "package t\n\nimport \"example.com/app/dist/y\"\n"}},
       {"build/x/x.go: app dist::y y @build/x/x.go:3 import \"example.com/app/dist/y\"",
        "dist/y/y.go: app build::x x @dist/y/y.go:3 import \"example.com/app/build/x\"",
        "tmp/t.go: app dist::y y @tmp/t.go:3 import \"example.com/app/dist/y\""},
       {}},
      {"go.mod ignore directives",
       {{"go.mod", "module example.com/app\nignore (\n\t./gen\n\tstatic\n)\n"},
        {"gen/g.go", "package gen\n\nimport \"example.com/app/a\"\n"},
        {"a/gen/g.go", "package gen\n\nimport \"example.com/app/b\"\n"},
        {"a/static/s.go", "package static\n\nimport \"example.com/app/b\"\n"},
        {"a/a.go", "package a\n\nimport \"example.com/app/b\"\n"}},
       {"a/a.go: app b b @a/a.go:3 import \"example.com/app/b\"",
        "a/gen/g.go: app b b @a/gen/g.go:3 import \"example.com/app/b\""},
       {}},
      {"a requirement without a replacement is the published version",
       {{"go.mod", "module example.com/app\n\nrequire example.com/app/api v1.2.0\n"},
        {"api/go.mod", kApi},
        {"client/c.go", kClient}},
       {},
       {kInfo}},
      {"the same, outside packages asked for",
       {{"go.mod", "module example.com/app\n\nrequire example.com/app/api v1.2.0\n"},
        {"api/go.mod", kApi},
        {"client/c.go", kClient}},
       {"client/c.go: example.com - svc @client/c.go:3 import \"example.com/app/api/svc\""},
       {kInfo},
       true},
      {"a vendored requirement",
       {{"go.mod", "module example.com/app\n\nrequire example.com/app/api v1.2.0\n"},
        {"vendor/modules.txt", "# example.com/app/api v1.2.0\n## explicit\nexample.com/app/api/svc\n"},
        {"vendor/example.com/app/api/svc/s.go", "package svc\n"},
        {"api/go.mod", kApi},
        {"client/c.go", kClient}},
       {},
       {kInfo}},
      {"a replacement by the workspace's folder",
       {{"go.mod", "module example.com/app\n\nrequire example.com/app/api v1.2.0\n\nreplace example.com/app/api => ./api\n"},
        {"api/go.mod", kApi},
        {"client/c.go", kClient}},
       {"client/c.go: api svc svc @client/c.go:3 import \"example.com/app/api/svc\""},
       {}},
      {"a module go.work uses",
       {{"go.work", "use (\n\t.\n\t./api\n)\n"},
        {"go.mod", "module example.com/app\n\nrequire example.com/app/api v1.2.0\n"},
        {"api/go.mod", kApi},
        {"client/c.go", kClient}},
       {"client/c.go: api svc svc @client/c.go:3 import \"example.com/app/api/svc\""},
       {}},
      {"a quoted module path",
       {{"go.mod", "module \"example.com/app\" // quoted\n"}, {"a/a.go", "package a\n\nimport \"example.com/app/b\"\n"}},
       {"a/a.go: app b b @a/a.go:3 import \"example.com/app/b\""},
       {}},
      {"two aliases of one path",
       {{"go.mod", "module example.com/app\n"},
        {"a/a.go", "package a\n\nimport (\n\tb1 \"example.com/app/b\"\n\tb2 \"example.com/app/b\"\n)\n"}},
       {"a/a.go: app b b @a/a.go:4 b1 \"example.com/app/b\"", "a/a.go: app b b @a/a.go:5 b2 \"example.com/app/b\""},
       {}},
  };
  for (const BindingCase& c : cases) {
    TempDir dir;
    for (const auto& [path, text] : c.files) dir.write(path, text);
    ScanConfig config;
    // include_external comes from the case; everything else keeps its default.
    config.include_external = c.include_external;
    support::log::Capture log;
    const ScanResult result = GoScanner().scan_workspace(dir.path(), config);
    ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().message;
    std::vector<std::string> references;
    std::vector<const BuildingBlock*> pending;
    // The stack is filled in reverse so blocks pop in order: each block before its children, and
    // children in their order.
    for (auto it = result->rbegin(); it != result->rend(); ++it) pending.push_back(&*it);
    while (!pending.empty()) {
      const BuildingBlock& block = *pending.back();
      pending.pop_back();
      for (auto it = block.children.rbegin(); it != block.children.rend(); ++it) pending.push_back(&*it);
      // Only File blocks' references are compared; module-level ones are left aside.
      if (block.kind != core::BuildingBlockKind::File) continue;
      for (const DependencyReference& reference : block.dependencies) {
        references.push_back(block.path + ": " + describe(reference));
      }
    }
    // The case's name tells which one failed.
    EXPECT_EQ(references, c.references) << c.name;
    EXPECT_EQ(log.lines(), c.log) << c.name;
  }
}

TEST(IsIgnoredByBuildConstraint, OnlyAnIgnoreLineAboveThePackageClause) {
  const std::pair<const char*, bool> cases[] = {
      {"//go:build ignore\n\npackage main\n", true},
      {"// Copyright\n\n// +build ignore\n\npackage main\n", true},
      {"//go:build  ignore \r\npackage main\n", true},
      {"//go:build ignore && linux\npackage main\n", false},
      {"//go:build linux\npackage main\n", false},
      {"//go:buildignore\npackage main\n", false},
      {"package main\n//go:build ignore\n", false},
      {"/* c */\n//go:build ignore\npackage main\n", false},
  };
  for (const auto& [source, ignored] : cases) EXPECT_EQ(is_ignored_by_build_constraint(source), ignored) << source;
}

struct ImportCase {
  const char* import_path;
  std::vector<std::string> expected;  // described without location
};

// The own module example.com/shop (file in internal/db), the modules
// example.com/shopx, example.com/api and the nested example.com/shop/tools,
// whose path a second module names again (the first one counts).
TEST(ConvertImportsToDependencies, ModulesMatchOnWholeSegmentsAndTheLongestWins) {
  // tools-again repeats tools' path; owner_of finds the first, so tools-again never appears.
  const ModuleTable modules({{"shopx", "example.com/shopx"},
                             {"shop", "example.com/shop"},
                             {"api", "example.com/api"},
                             {"tools", "example.com/shop/tools"},
                             {"tools-again", "example.com/shop/tools"}});
  // example.com/shop/toolsx is no part of tools, whose path ends before the x, so it lies in shop;
  // example.com/apis lies in no module and, with outside packages off, gives nothing, like fmt and
  // mycorp/lib.
  const ImportCase cases[] = {
      {"example.com/shop/internal/model", {"shop internal::model model"}},
      {"example.com/shop", {"shop - shop"}},  // the root package: no module path, no folder
      {"example.com/shop/internal/db", {}},  // the file's own package
      {"example.com/shopx/y", {"shopx y y"}},
      {"example.com/shopx", {"shopx - shopx"}},
      {"example.com/shop/tools/gen", {"tools gen gen"}},
      {"example.com/shop/toolsx", {"shop toolsx toolsx"}},
      {"example.com/api/types/wire", {"api types::wire wire"}},
      {"example.com/apis", {}},
      {"fmt", {}},
      {"os/exec", {}},
      {"mycorp/lib", {}},
      {"github.com/google/uuid", {}},
  };
  for (const ImportCase& c : cases) {
    const ImportTable table = {{c.import_path, {ImportOccurrence{3, "x"}}}};
    std::vector<std::string> described;
    for (DependencyReference reference : convert_imports_to_dependencies(
             table, "example.com/shop/internal/db", "example.com/shop", "shop", modules, false,
             "shop/internal/db/db.go")) {
      ASSERT_TRUE(reference.location.has_value());
      EXPECT_EQ(reference.location->file, "shop/internal/db/db.go");
      // The location is dropped so describe prints the reference alone.
      reference.location.reset();
      described.push_back(describe(reference));
    }
    EXPECT_EQ(described, c.expected) << c.import_path;
  }
}

TEST(ConvertImportsToDependencies, ExternalImportsAndAnEmptyOwnModulePath) {
  const ModuleTable modules(std::vector<ModuleInfo>{{"api", "example.com/api"}});
  const ImportTable table = {{"example.com/api/v2", {ImportOccurrence{4, "\"example.com/api/v2\""}}},
                             {"example.com/other/pkg", {ImportOccurrence{5, "\"example.com/other/pkg\""}}},
                             {"github.com/google/uuid",
                              {ImportOccurrence{6, "\"github.com/google/uuid\""}, ImportOccurrence{9, "again"}}},
                             {"github.com/google/uuid/v2", {ImportOccurrence{7, "u2 \"github.com/google/uuid/v2\""}}}};
  // With no own module path nothing is own; example.com/api/v2 lies in api. uuid's two occurrences
  // give two references in their order, and byte order puts uuid/v2 after uuid.
  EXPECT_THAT(describe_all(convert_imports_to_dependencies(table, "x", "", "", modules, true, "a.go")),
              ElementsAre("api v2 v2 @a.go:4 \"example.com/api/v2\"",
                          "example.com - pkg @a.go:5 \"example.com/other/pkg\"",
                          "github.com - uuid @a.go:6 \"github.com/google/uuid\"", "github.com - uuid @a.go:9 again",
                          "github.com - v2 @a.go:7 u2 \"github.com/google/uuid/v2\""));
  // Without include_external only the workspace module's reference remains.
  EXPECT_THAT(describe_all(convert_imports_to_dependencies(table, "x", "", "", modules, false, "a.go")),
              ElementsAre("api v2 v2 @a.go:4 \"example.com/api/v2\""));
}

TEST(ExtractImports, LineScannerMatchesTheQueryOnSingleAndGroupedImports) {
  // Single imports, an alias with a trailing comment, a group with a commented-out spec, blank and
  // dot imports, a repeated path and an empty import.
  const std::string source =
      "// Package a does things.\n"
      "package a\n"
      "\n"
      "import \"fmt\"\n"
      "import   m \"example.com/shop/model\" // the model\n"
      "import (\n"
      "\t\"os\"\n"
      "\t// \"commented/out\"\n"
      "\t_ \"embed\"\n"
      "\t. \"example.com/shop/dot\"\n"
      "\n"
      "\tfmt2 \"fmt\"\n"
      ")\n"
      "import \"\"\n"
      "\n"
      "func main() {}\n";
  const syntax::Tree tree = syntax::parse(syntax::Grammar::Go, source);
  const ImportTable from_tree = extract_imports(&tree, source);
  // Lines count from 1; fmt's two occurrences share one entry in source order; the commented spec
  // and import "" are absent.
  const ImportTable expected = {
      {"embed", {{9, "_ \"embed\""}}},
      {"example.com/shop/dot", {{10, ". \"example.com/shop/dot\""}}},
      {"example.com/shop/model", {{5, "import   m \"example.com/shop/model\" // the model"}}},
      {"fmt", {{4, "import \"fmt\""}, {12, "fmt2 \"fmt\""}}},
      {"os", {{7, "\"os\""}}},
  };
  auto flat = [](const ImportTable& table) {
    std::vector<std::string> out;
    for (const auto& [path, occurrences] : table) {
      for (const ImportOccurrence& at : occurrences) out.push_back(path + "|" + std::to_string(at.line) + "|" + std::string(at.statement.view()));
    }
    return out;
  };
  EXPECT_EQ(flat(from_tree), flat(expected));
  // The line scanner gives the same table as the tree.
  EXPECT_EQ(flat(fallback_extract_imports(source)), flat(expected));

  support::log::Capture log;
  // A null tree falls back to the line scanner and warns once.
  EXPECT_EQ(flat(extract_imports(nullptr, source)), flat(expected));
  EXPECT_THAT(log.lines(), ElementsAre(" WARN tree-sitter failed to parse Go file — using fallback"));
}

TEST(ExtractImports, LineScannerEdges) {
  // The comment after the path is cut off; a path only in a comment, an empty path and an unclosed
  // quote give nothing.
  EXPECT_EQ(parse_import_line("m \"a/b\" // c"), "a/b");
  EXPECT_EQ(parse_import_line("// \"a/b\""), std::nullopt);
  EXPECT_EQ(parse_import_line("\"\""), std::nullopt);
  EXPECT_EQ(parse_import_line("\"open"), std::nullopt);
  // "import (" with more on the line neither records nor opens a block.
  const ImportTable table = fallback_extract_imports("import (\"a.b/c\"\n\"d.e/f\"\n)\nimport `raw/x`\n");
  EXPECT_THAT(table, IsEmpty());
}

TEST(ExtractModulePathFromGoMod, TakesTheLastModuleLine) {
  // The second module line wins, its comment cut.
  EXPECT_EQ(extract_module_path_from_go_mod("module a.b/first\nmodule a.b/second // x\n"), "a.b/second");
  EXPECT_EQ(extract_module_path_from_go_mod("go 1.22\n"), "");
  // A module line holding only a comment names no path.
  EXPECT_EQ(extract_module_path_from_go_mod("module // only a comment\n"), "");
}

TEST(BuildModuleTree, NestedModulesLinksAndUnreadableFiles) {
  TempDir dir;
  dir.write("go.mod", "module example.com/app\n");
  dir.write("a.go", "package app\n\nimport \"example.com/app/pkg\"\n");
  dir.write("pkg/p.go", "package pkg\n");
  dir.write("pkg/bad.go", std::string("package pkg\n\xff\n"));
  dir.write("nested/go.mod", "module example.com/app/nested\n");
  dir.write("nested/n.go", "package nested\n");
  dir.write("only/notes.txt", "no Go here\n");
  // pkg/loop leads back to the root, alias to pkg.
  stdfs::create_directory_symlink(dir.path(), dir.path() / "pkg/loop");
  stdfs::create_directory_symlink(dir.path() / "pkg", dir.path() / "alias");
  TempDir outside;
  outside.write("o.go", "package o\n");
  // o.go leads outside the root, q.go to a file inside it.
  stdfs::create_symlink(outside.path() / "o.go", dir.path() / "pkg/o.go");
  stdfs::create_symlink(dir.path() / "pkg/p.go", dir.path() / "pkg/q.go");

  support::log::Capture log;
  const BuildingBlock tree = build_module_tree(dir.path(), dir.path(), dir.path(), "example.com/app", "app",
                                               ModuleTable(std::vector<ModuleInfo>{{"app", "example.com/app"}}),
                                               ScanConfig{});
  // nested holds its own go.mod and only holds no Go file, so neither appears.
  EXPECT_THAT(names_of(tree.children), ElementsAre("a", "alias", "pkg"));
  EXPECT_EQ(tree.loc, 6u);
  const BuildingBlock& alias = tree.children[1];
  EXPECT_EQ(alias.path, "alias");
  // Its loop leads back to the root: not entered; o.go leads out of the root.
  EXPECT_THAT(names_of(alias.children), ElementsAre("p", "q"));
  // In pkg, q.go's link stays inside the root and is a block; bad.go and o.go are not.
  EXPECT_THAT(names_of(tree.children[2].children), ElementsAre("p", "q"));
  // Directories are scanned in parallel: their lines come in any order.
  EXPECT_THAT(log.lines(), UnorderedElementsAre(" WARN Skipping " + (dir.path() / "alias/bad.go").native() +
                                                    ": stream did not contain valid UTF-8",
                                                " WARN Skipping " + (dir.path() / "pkg/bad.go").native() +
                                                    ": stream did not contain valid UTF-8",
                                                " WARN Skipping " + (dir.path() / "alias/o.go").native() +
                                                    " outside the workspace root",
                                                " WARN Skipping " + (dir.path() / "pkg/o.go").native() +
                                                    " outside the workspace root"));
}

TEST(ScanWorkspaceModules, UnreadableModuleDirectoryAndEmptyModulePath) {
  TempDir dir;
  // A go.mod without a module path; "gone" has no directory at all.
  dir.write("a/go.mod", "module // nothing\n");
  dir.write("a/x/x.go", "package x\n\nimport \"example.com/y\"\n");
  std::vector<Found<package_finder::GoModule>> modules;
  for (const char* name : {"a", "gone"}) {
    // Blocks built by hand, both with an empty module path.
    modules.push_back(Found<package_finder::GoModule>{
        BuildingBlock::with_path(name, name, core::BuildingBlockKind::Package, core::Language::Go),
        package_finder::GoModule{dir.path() / name, ""}});
  }
  support::log::Capture log;
  // The vector is copied, since the function takes its modules by value.
  const std::vector<BuildingBlock> scanned = scan_workspace_modules(modules, dir.path(), ScanConfig{});
  ASSERT_EQ(scanned.size(), 2u);
  // Without a module path no import is local: example.com/y is outside.
  const BuildingBlock* x = find_block(scanned, "a/x/x.go");
  ASSERT_NE(x, nullptr);
  EXPECT_THAT(x->dependencies, IsEmpty());
  // The missing directory gives an empty block and one warning, and the call still returns both
  // blocks.
  EXPECT_EQ(scanned[1].loc, 0u);
  EXPECT_THAT(scanned[1].children, IsEmpty());
  EXPECT_THAT(log.lines(), ElementsAre(" WARN Skipping " + (dir.path() / "gone").native() +
                                       ": No such file or directory (os error 2)"));
}

namespace head_paths {

// Functions with loops, strings and comments, and no import or package.
std::string go_body(int functions = 40) {
  // 40 functions by default make a body far longer than any head in the shapes below, with
  // backquotes and %d in strings and comments that hold no import.
  std::string s;
  for (int i = 0; i < functions; ++i) {
    const std::string n = std::to_string(i);
    s += "// Total" + n + " adds the items up to a limit.\nfunc Total" + n + "(items []Item, limit int) (int, error) {\n";
    s += "\ttotal := 0\n\tfor _, item := range items {\n\t\tif item.ID > limit {\n\t\t\ttotal += item.ID\n\t\t}\n\t}\n";
    s += "\treturn total, fmt.Errorf(\"total %d of `%d`\", total, limit)\n}\n\n";
  }
  return s;
}

std::vector<std::string> flat(const FileImports& read) {
  // The first entry tells an external test package from a plain one.
  std::vector<std::string> out{read.external_test ? "external test" : "package"};
  for (const auto& [path, occurrences] : read.imports) {
    for (const ImportOccurrence& at : occurrences) {
      out.push_back(path + "|" + std::to_string(at.line) + "|" + std::string(at.statement.view()));
    }
  }
  return out;
}

std::vector<std::string> read_both(std::string_view source) {
  // Both reads name the file a_test.go as a test file, so the package clause is checked for _test
  // too.
  const std::optional<FileImports> whole = read_imports(source, true, "a_test.go", kParseTimeLimit, true);
  const std::optional<FileImports> head = read_imports(source, true, "a_test.go", kParseTimeLimit, false);
  EXPECT_TRUE(whole && head) << source.substr(0, 120);
  if (!whole || !head) return {};
  // The head and the whole file must agree; the source, cut short, is printed when they do not.
  EXPECT_EQ(flat(*head), flat(*whole)) << source.substr(0, 160);
  return flat(*whole);
}

}  // namespace head_paths

// Reading the package clause and imports from the head of a file gives what
// the whole file gives, paths, lines and statements alike, on every shape a
// head is cut from.
TEST(ReadImports, TheHeadOfAFileReadsAsTheWholeFile) {
  const std::string body = head_paths::go_body();
  std::string doc;
  // 200 comment lines put the package clause far down.
  for (int i = 0; i < 200; ++i) doc += "// Line " + std::to_string(i) + " of a long package comment.\n";
  std::string keyword_lines;
  // 300 lines of the words import and package inside one declaration's strings.
  for (int i = 0; i < 300; ++i) keyword_lines += "\t\"import\", \"package\",\n";
  const std::string head = "package shop_test\n\nimport (\n\t\"fmt\"\n\tm \"corp.io/shop/model\"\n\t_ \"embed\"\n)\n";
  // Shapes: head and body, a long doc comment, a byte order mark, CRLF, a syntax error at the end,
  // a malformed spec, a cgo preamble, a build constraint, a head alone, one line with ";", no
  // imports, no package clause, keywords in comments and strings, an unclosed comment, an import
  // after a declaration, and keywords in a long table.
  const std::string shapes[] = {
      head + "\n" + body,
      doc + "package shop\n\nimport \"corp.io/shop/after_doc\"\n\n" + body,
      "\xEF\xBB\xBFpackage shop\n\nimport \"corp.io/shop/bom\"\n\n" + body,
      support::text::replace_all(head + body, "\n", "\r\n"),
      head + body + "func Broken( {\n",
      "package shop\n\nimport (\n\t\"fmt\"\n\t\"corp.io/x\" y\n)\nimport \"corp.io/z\"\n" + body,
      "package shop\n\n/*\n#include <stdio.h>\n#cgo LDFLAGS: -lm\n*/\nimport \"C\"\nimport \"corp.io/shop/cgo\"\n\n" + body,
      "//go:build ignore\n\npackage main\n\nimport \"corp.io/shop/gen\"\n\n" + body,
      head,
      "package shop; import \"corp.io/shop/one\"",
      "package shop\n\n" + body,
      body,
      // Words that are no import: in comments, names and strings.
      head + "// import \"corp.io/in_comment\"\nvar importer = \"package x\"\n" + body + "\t// this package\n",
      head + "var s = `\n// import \"x\" `\nimport \"corp.io/late\"\n" + body,
      "package shop\nimport \"corp.io/a\"\n/* unclosed\n" + body,
      // An import after a declaration is none; one declaration may take the
      // whole file, with the keywords in its strings.
      head + "func F() {}\nimport \"corp.io/misplaced\"\n" + body,
      "package shop\n\nimport \"corp.io/b\"\n\nvar table = []string{\n" + keyword_lines + "}\n" + body,
  };
  // Each shape is checked for agreement on its own.
  for (const std::string& shape : shapes) head_paths::read_both(shape);
  // shapes[15] puts an import after func F; on neither path is it an import.
  EXPECT_THAT(head_paths::read_both(shapes[15]), Not(Contains(::testing::HasSubstr("misplaced"))));
  EXPECT_THAT(head_paths::read_both(shapes[0]),
              ElementsAre("external test", "corp.io/shop/model|5|m \"corp.io/shop/model\"", "embed|6|_ \"embed\"",
                          "fmt|4|\"fmt\""));
  EXPECT_THAT(head_paths::read_both(shapes[6]),
              ElementsAre("package", "C|7|import \"C\"", "corp.io/shop/cgo|8|import \"corp.io/shop/cgo\""));
}

// Every Go file of the test corpora, and the golden workspace's scan
// document with its locations, read the same on both paths.
TEST(ReadImports, TheCorporaReadAsWithWholeFiles) {
  std::size_t files = 0;
  // Every .go file below the two corpora is read both ways.
  for (const char* corpus : {"scanner/go/testdata", "tests"}) {
    for (const stdfs::directory_entry& entry : stdfs::recursive_directory_iterator(testkit::source_path(corpus))) {
      if (!entry.is_regular_file() || entry.path().extension() != ".go") continue;
      const support::Result<std::string> text = support::fs::read_text(entry.path());
      ASSERT_TRUE(text) << entry.path();
      head_paths::read_both(*text);
      ++files;
    }
  }
  // More than 40 files read shows the corpora were found.
  EXPECT_GT(files, 40u);
  const stdfs::path root = testkit::source_path("scanner/go/testdata/golden");
  ScanConfig whole;
  whole.parse_whole_files = true;
  const ScanResult head_scan = GoScanner().scan_workspace(root, ScanConfig{});
  const ScanResult whole_scan = GoScanner().scan_workspace(root, whole);
  ASSERT_TRUE(head_scan && whole_scan);
  // The golden workspace's JSON must match byte for byte between head and whole-file parsing.
  EXPECT_EQ(core::Workspace{*head_scan}.to_json_pretty(), core::Workspace{*whole_scan}.to_json_pretty());
}

}  // namespace
}  // namespace quillbarrow::scanner::go::module_scanner
