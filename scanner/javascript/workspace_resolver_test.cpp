/*
 * Each test writes a small workspace into a temporary directory, scans it with
 * scan_javascript_workspace under a default ScanConfig, and checks what the resolver made of its
 * imports. Most cases flatten the scanned block tree with graph_of into module names and "from ->
 * to" edges, compare those edges with the expected set, and require every edge to end at a module
 * the scan produced. The other tests look at the raw dependency references (package, module path,
 * item), at the log lines the scan writes, and at the free naming and path functions the
 * resolver's header declares.
 */
#include "scanner/javascript/workspace_resolver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "scanner/javascript/javascript_scanner.h"
#include "support/log.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::javascript {
namespace {

using core::BuildingBlock;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

// Every module node of a scan ("pkg::a::b") and every edge a file's
// references make ("pkg::a::b -> pkg2::c"), external references left out.
struct Graph {
  // Each block below a package, named by its package's name and the block names down to it, joined
  // with "::" ("app::pages::home").
  std::set<std::string> nodes;
  // One entry per reference that carries a module path, as "node -> package::module_path"; a set,
  // so a file importing the same module twice gives one edge.
  std::set<std::string> edges;
};

// Walks `block` and its children depth first: the block's own name goes in first, then its
// references, then each child under "node::child".
void collect(const BuildingBlock& block, const std::string& node, const std::string& package, Graph& out) {
  out.nodes.insert(node);
  for (const core::DependencyReference& reference : block.dependencies) {
    // A reference without a module path adds no edge. In TargetsOutsideEveryMemberAreExternal, the
    // import of scripts/gen.ts has none ("scripts/gen.ts - gen"), so it would appear in no graph.
    if (!reference.module_path) continue;
    // For example, node "app::main" holding a reference to package "lib" with module path
    // "public::entry" gives "app::main -> lib::public::entry".
    out.edges.insert(node + " -> " + reference.package + "::" + *reference.module_path);
  }
  // A child's node name is its parent's name with "::" and the child's name added, so a module
  // path of the scanner ("client::composables::state") matches a node name once the package is put
  // in front.
  for (const BuildingBlock& child : block.children) collect(child, node + "::" + child.name, package, out);
}

// The package blocks themselves become no nodes: names start at their children, each prefixed with
// the package's name. A reference can therefore only be matched against files and directories,
// never against a bare package.
Graph graph_of(const std::vector<BuildingBlock>& packages) {
  Graph out;
  for (const BuildingBlock& package : packages) {
    for (const BuildingBlock& child : package.children) {
      collect(child, package.name + "::" + child.name, package.name, out);
    }
  }
  return out;
}

// One workspace, given as files, and every edge its scan must produce.
struct Case {
  // Printed with each failed expectation, so that the failing case can be found in the loop.
  const char* what;
  // Root-relative path to file content; the directories are created by TempDir::write.
  std::map<std::string, std::string> files;
  // Compared as an unordered set, so an unexpected extra edge fails a case as surely as a missing
  // one.
  std::vector<std::string> edges;  // every edge of the scan
};

// Small workspaces, each a rule of the bundler resolution; every edge must
// end at a module of the scan.
TEST(WorkspaceResolution, NamesTheFileTheBundlersLoad) {
  // A root manifest whose workspace pattern makes each directory directly under packages/ a
  // member; the root itself has no sources in these cases.
  const std::string two_members = R"({"name": "root", "workspaces": ["packages/*"]})";
  // The expected names show the block naming rules. links.ts keeps its extension because a
  // directory "links" stands beside it. node.d.ts at the package root keeps its file name because
  // src/node folds up to "node". The root folder config becomes "./config" because src/config
  // takes "config". b.js becomes "b.js" because b.ts comes first in the compiler's extension
  // order. The solution-style tsconfig sends vite.config.ts to tools/helper through
  // tsconfig.node.json, and src/main.ts to src/helper through tsconfig.app.json.
  const Case cases[] = {
      {"a relative import into another member closes a circle between the packages",
       {{"package.json", two_members},
        {"packages/expect/package.json", R"({"name": "@v/expect"})"},
        {"packages/expect/src/jest.ts", "import type { T } from '../../runner/src/types';\n"},
        {"packages/runner/package.json", R"({"name": "runner", "dependencies": {"@v/expect": "*"}})"},
        {"packages/runner/src/types.ts", "import { e } from '@v/expect';\nexport type T = 1;\n"},
        {"packages/expect/src/index.ts", "export const e = 1;\n"}},
       {"@v/expect::jest -> runner::types", "runner::types -> @v/expect::index"}},
      {"export * from closes a cycle with the module it re-exports",
       {{"package.json", R"({"name": "common"})"},
        {"src/index.ts", "export * from './queue';\nexport { a, b as c } from './util.js';\n"},
        {"src/queue.ts", "import { x } from '.';\n"},
        {"src/util.ts", "export const a = 1, b = 2;\n"}},
       {"common::index -> common::queue", "common::index -> common::util", "common::queue -> common::index"}},
      {"a file beside a directory of its name is imported by its block's name",
       {{"package.json", R"({"name": "trpc"})"},
        {"src/links.ts", "import { h } from './links/http';\n"},
        {"src/links/http.ts", "export const h = 1;\n"},
        {"src/client.ts", "import { l } from './links';\n"}},
       {"trpc::client -> trpc::links.ts", "trpc::links.ts -> trpc::links::http"}},
      {"a paths alias of a configuration the package's own extends",
       {{"package.json", two_members},
        {"tsconfig.base.json", "{\n  // comments and trailing commas, as tsc takes them\n  \"compilerOptions\": {\n"
                               "    \"baseUrl\": \".\",\n    \"paths\": {\"~/*\": [\"./packages/ui/client/*\"],},\n  },\n}\n"},
        {"packages/ui/package.json", R"({"name": "@v/ui"})"},
        {"packages/ui/tsconfig.json", R"({"extends": "../../tsconfig.base"})"},
        {"packages/ui/client/app.ts", "import { s } from '~/composables/state';\n"},
        {"packages/ui/client/composables/state.ts", "export const s = 1;\n"}},
       {"@v/ui::client::app -> @v/ui::client::composables::state"}},
      {"exports with subpaths, patterns and conditions; main below src",
       {{"package.json", two_members},
        {"packages/server/package.json",
         R"({"name": "@t/server", "exports": {".": {"types": "./dist/index.d.ts", "import": "./src/index.ts"},
             "./adapters/*": {"require": "./dist/x.cjs", "default": "./src/adapters/*.ts"},
             "./http": "./src/http/index.ts"}})"},
        {"packages/server/src/index.ts", "export const s = 1;\n"},
        {"packages/server/src/adapters/standalone.ts", "export const a = 1;\n"},
        {"packages/server/src/http/index.ts", "export const h = 1;\n"},
        {"packages/lib/package.json", R"({"name": "lib", "main": "src/public/entry.ts"})"},
        {"packages/lib/src/public/entry.ts", "export const l = 1;\n"},
        {"packages/app/package.json", R"({"name": "app"})"},
        {"packages/app/main.ts",
         "import { s } from '@t/server';\nimport { a } from '@t/server/adapters/standalone';\n"
         "import { h } from '@t/server/http';\nimport { l } from 'lib';\nimport { r } from 'lib/public/entry';\n"}},
       {"app::main -> @t/server::index", "app::main -> @t/server::adapters::standalone",
        "app::main -> @t/server::http::index", "app::main -> lib::public::entry"}},
      {"customConditions of the configuration pick their exports first; an unbuilt dist path is read below src",
       {{"package.json", two_members},
        {"tsconfig.json", R"({"compilerOptions": {"customConditions": ["@src"]}})"},
        {"packages/v/package.json",
         R"({"name": "v", "exports": {".": {"types": "./dist/index.d.ts", "default": "./dist/node/index.js"},
             "./internal/*": {"@src": "./src/public/*.ts", "default": "./dist/*.js"}}})"},
        {"packages/v/src/node/index.ts", "export const v = 1;\n"},
        {"packages/v/src/public/browser.ts", "export const b = 1;\n"},
        {"packages/app/package.json", R"({"name": "app"})"},
        {"packages/app/main.ts", "import { v } from 'v';\nimport { b } from 'v/internal/browser';\n"}},
       {"app::main -> v::node::index", "app::main -> v::public::browser"}},
      {"# specifiers through the package's imports map",
       {{"package.json", R"({"name": "k", "imports": {"#internal": {"default": "./src/internal/server/index.js"},
                                                      "#types/*": "./types/*.d.ts"}})"},
        {"src/internal/server/index.js", "export const i = 1;\n"},
        {"types/hot.d.ts", "export type H = 1;\n"},
        {"src/url.js", "import { i } from '#internal';\nimport type { H } from '#types/hot';\n"},
        {"src/index.js", "export * from './url.js';\n"},
        {"test/url.js", "const k = require('..');\n"}},
       {"k::url -> k::internal::server::index", "k::url -> k::types::hot", "k::test::url -> k::index",
        "k::index -> k::url"}},
      {"require calls, import-assignments and .cjs/.cts/.mts files",
       {{"package.json", R"({"name": "p"})"},
        {"src/a.cjs", "const b = require('./b.cjs');\nconst x = require(name);\n"},
        {"src/b.cts", "import c = require('./c.mjs');\n"},
        {"src/c.mts", "export default async () => (await import('./a.cjs')).default;\n"}},
       {"p::a -> p::b", "p::b -> p::c", "p::c -> p::a"}},
      {"a loop through a build folder below src; the package root's build is output",
       {{"package.json", R"({"name": "p"})"},
        {"src/index.ts", "import { r } from './build/rebuild';\n"},
        {"src/build/rebuild.ts", "import { i } from '..';\nexport const r = 1;\n"},
        {"test/build/t.ts", "import { r } from '../../src/build/rebuild';\n"},
        {"build/index.js", "import { r } from '../src/build/rebuild';\n"}},
       {"p::index -> p::build::rebuild", "p::build::rebuild -> p::index", "p::test::build::t -> p::build::rebuild"}},
      {"a file at the workspace root is no module of the member importing it",
       {{"package.json", two_members},
        {"shared.ts", "import { x } from './packages/a/src/x';\n"},
        {"packages/a/package.json", R"({"name": "a"})"},
        {"packages/a/src/shared.ts", "import { x } from './x';\n"},
        {"packages/a/src/x.ts", "import { s } from '../../../shared';\nexport const x = 1;\n"}},
       {"a::shared -> a::x"}},
      {"paths of a configuration a solution-style tsconfig.json references",
       {{"package.json", R"({"name": "app"})"},
        {"tsconfig.json", R"({"files": [], "references": [{"path": "./tsconfig.node.json"}, {"path": "./tsconfig.app.json"}]})"},
        {"tsconfig.node.json", R"({"compilerOptions": {"paths": {"@app/*": ["./tools/*"]}}, "include": ["vite.config.ts"]})"},
        {"tsconfig.app.json", R"({"compilerOptions": {"baseUrl": ".", "paths": {"@app/*": ["src/*"]}}, "include": ["src"]})"},
        {"src/main.ts", "import { h } from '@app/helper';\nexport const m = 1;\n"},
        {"src/helper.ts", "import { m } from './main';\nexport const h = 1;\n"},
        {"tools/helper.ts", "export const t = 1;\n"},
        {"vite.config.ts", "import { t } from '@app/helper';\n"}},
       // The configuration file is one tsconfig.node.json compiles: scanned.
       {"app::main -> app::helper", "app::helper -> app::main", "app::vite.config -> app::tools::helper"}},
      {"a package.json no workspace pattern names leaves its folder's files in the member",
       {{"package.json", two_members},
        {"packages/a/package.json", R"({"name": "a"})"},
        {"packages/a/src/page.ts", "import { c } from './trpc/client';\nexport const p = 1;\n"},
        {"packages/a/src/trpc/package.json", R"({"name": "inner", "private": true})"},
        {"packages/a/src/trpc/client.ts", "import { p } from '../page';\nexport const c = 1;\n"}},
       {"a::page -> a::trpc::client", "a::trpc::client -> a::page"}},
      {"a .js import of a declaration file",
       {{"package.json", R"({"name": "dom"})"},
        {"src/index.d.ts", "export * from './aria-role.js';\n"},
        {"src/aria-role.d.ts", "export type Role = string;\n"}},
       {"dom::index -> dom::aria-role"}},
      {"a relative import of a root folder that is not there dangles, though src/ has one of that name",
       {{"package.json", R"({"name": "app"})"},
        {"src/lib/index.ts", "import { t } from '../../tools/t';\nexport const l = 1;\n"},
        {"tools/t.ts", "import { l } from '../lib';\nexport const t = 1;\n"}},
       {"app::lib::index -> app::tools::t"}},
      {"a root file and a root folder beside src/ blocks of their names are named by their paths",
       {{"package.json", R"({"name": "app"})"},
        {"node.d.ts", "export * from './src/node';\n"},
        {"src/node/index.ts", "import type { N } from '../../node';\nexport const n = 1;\n"},
        {"config/a.ts", "import { b } from '../src/config/b';\nexport const a = 1;\n"},
        {"src/config/b.ts", "import { a } from '../../config/a';\nexport const b = 1;\n"}},
       {"app::node.d.ts -> app::node::index", "app::node::index -> app::node.d.ts", "app::./config::a -> app::config::b",
        "app::config::b -> app::./config::a"}},
      {"scripts of one block name in a directory are named apart, the compiler's first keeping the name",
       {{"package.json", R"({"name": "app"})"},
        {"src/a.ts", "import { b } from './b';\n"},
        {"src/b.ts", "import { a } from './a';\nexport const b = 1;\n"},
        {"src/b.d.ts", "export declare const b: number;\n"},
        {"src/b.js", "import './a';\n"},
        {"source-map.ts", "export * from './src/source-map';\n"},
        {"src/source-map.ts", "export * from './source-map/index';\n"},
        {"src/source-map/index.ts", "import '../../source-map';\n"}},
       {"app::a -> app::b", "app::b -> app::a", "app::b.js -> app::a", "app::./source-map.ts -> app::source-map.ts",
        "app::source-map.ts -> app::source-map::index", "app::source-map::index -> app::./source-map.ts"}},
      {"a directory without an index file dangles; the directory a glob loads from is its block",
       {{"package.json", R"({"name": "app"})"},
        {"src/main.ts", "import './pages';\nexport const g = import.meta.glob('./pages/*.ts');\n"},
        {"src/pages/home.ts", "import '../main';\n"}},
       {"app::main -> app::pages", "app::pages::home -> app::main"}},
      {"a .ts name written out stands for its declaration file; no .mjs is added to a bare name",
       {{"package.json", R"({"name": "app"})"},
        {"src/a.ts", "import type { S } from './schema.ts';\nimport './m';\n"},
        {"src/schema.d.ts", "export type S = 1;\n"},
        {"src/m.mjs", "import './a.js';\n"}},
       {"app::a -> app::schema", "app::m -> app::a"}},
      {"a template literal without substitutions is a specifier",
       {{"package.json", R"({"name": "app"})"},
        {"src/a.ts", "export const load = () => import(`./b`);\nexport const c = require(`./c`);\n"},
        {"src/b.ts", "import { load } from './a';\nexport const d = import(`./${load}`);\n"},
        {"src/c.js", "module.exports = require(`./a`);\n"}},
       {"app::a -> app::b", "app::b -> app::a", "app::a -> app::c", "app::c -> app::a"}},
      {"${configDir} is the directory of the configuration being resolved",
       {{"package.json", two_members},
        {"tsconfig.base.json", R"({"compilerOptions": {"paths": {"~/*": ["${configDir}/src/*"]}}})"},
        {"packages/a/package.json", R"({"name": "a"})"},
        {"packages/a/tsconfig.json", R"({"extends": "${configDir}/../../tsconfig.base.json"})"},
        {"packages/a/src/x.ts", "import { y } from '~/y';\nexport const x = 1;\n"},
        {"packages/a/src/y.ts", "import { x } from '~/x';\nexport const y = 1;\n"}},
       {"a::x -> a::y", "a::y -> a::x"}},
  };
  // Each case gets its own temporary directory, so no file of one case is seen by the scan of
  // another.
  for (const Case& one : cases) {
    testkit::TempDir dir;
    for (const auto& [path, content] : one.files) dir.write(path, content);
    // The scan builds its own resolver, so nothing resolved in an earlier case is reused.
    const ScanResult scanned = scan_javascript_workspace(dir.path(), ScanConfig{});
    // An ASSERT leaves the whole test, so a case whose scan fails stops every case after it.
    ASSERT_TRUE(scanned.ok()) << one.what;
    const Graph graph = graph_of(*scanned);
    // `what` is streamed into the message, so a mismatch names its case.
    EXPECT_THAT(graph.edges, UnorderedElementsAreArray(one.edges)) << one.what;
    // The dangling check: in the glob case, "app::main -> app::pages" passes only because the
    // pages directory is a node, holding home.ts, though it has no index file.
    for (const std::string& edge : graph.edges) {
      // The target is the text after " -> ", whose four characters are skipped.
      const std::string target = edge.substr(edge.find(" -> ") + 4);
      EXPECT_TRUE(graph.nodes.contains(target)) << one.what << ": " << edge;
    }
  }
}

// A relative import of a file of no member (at the root, in a folder no
// pattern names, above the root) leads outside the workspace's packages:
// no module of the importing package, named by the file's path.
TEST(WorkspaceResolution, TargetsOutsideEveryMemberAreExternal) {
  testkit::TempDir dir;
  dir.write("package.json", R"({"name": "root", "workspaces": ["packages/*"]})");
  dir.write("packages/a/package.json", R"({"name": "a"})");
  // Three imports: one reaching scripts/gen.ts, a root file that no workspace pattern covers; one
  // climbing above the workspace root; and 'a/missing', a subpath of member a that names no file.
  dir.write("packages/a/src/x.ts", "import '../../../scripts/gen';\nimport '../../../../../up';\nimport 'a/missing';\n");
  dir.write("scripts/gen.ts", "");
  const ScanResult scanned = scan_javascript_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(scanned.ok());
  std::vector<std::string> got;
  // Reads the dependencies of the first child of the first package in the scan's output, which the
  // expectation below takes to be x.ts.
  for (const core::DependencyReference& reference : scanned->at(0).children.at(0).dependencies) {
    // One text per reference, "package module_path item", with "-" standing in for an absent
    // module path.
    got.push_back(reference.package + " " + reference.module_path.value_or("-") + " " + reference.item);
  }
  // The outside file is named by its path as found, extension included, with no module path and
  // its last segment as item. The climbing import keeps its specifier as written. The package
  // import keeps package "a" with module path and item "missing", though no such file exists.
  EXPECT_EQ(got, (std::vector<std::string>{"scripts/gen.ts - gen", "../../../../../up - up", "a missing missing"}));
}

// Files left out by rule that a tsconfig lists by name or by a pattern
// written out to them are scanned like any source; the rest are counted in
// one line. Members sharing a package name stay two packages.
TEST(WorkspaceResolution, OmissionsAreScannedOrSaid) {
  testkit::TempDir dir;
  dir.write("package.json", R"({"name": "root", "workspaces": ["packages/*"]})");
  dir.write("packages/app/package.json", R"({"name": "app"})");
  dir.write("packages/app/tsconfig.json",
            R"({"include": ["src", "**/*.ts", "docs/.vitepress/**/*.ts", "vendor/**/*.ts"], "files": ["x.config.ts"]})");
  dir.write("packages/app/src/a.ts", "import '../docs/.vitepress/theme';\nimport '../vendor/lib';\n");
  dir.write("packages/app/docs/.vitepress/theme.ts", "import '../../src/a';\n");
  // A .js file under a pattern spelled out to .vitepress, but the configuration sets no allowJs,
  // so it is not listed and is counted as left out.
  dir.write("packages/app/docs/.vitepress/cache/dep.js", "");  // a script, and no allowJs
  // No pattern spells out .other and "**" does not enter it, so o.ts is left out too: two files in
  // all, one per folder in the log line.
  dir.write("packages/app/docs/.other/o.ts", "");
  dir.write("packages/app/vendor/lib.ts", "import '../src/a';\n");
  dir.write("packages/app/x.config.ts", "import './src/a';\n");
  dir.write("packages/app/y.config.ts", "");
  // Two members with the same package name: the scan warns and names each by its folder, which the
  // nodes "packages/one::i" and "packages/two::i" show.
  dir.write("packages/one/package.json", R"({"name": "dup"})");
  dir.write("packages/one/src/i.ts", "");
  dir.write("packages/two/package.json", R"({"name": "dup"})");
  dir.write("packages/two/src/i.ts", "");
  // Collects the log lines written while it lives, so the scan's warning and summary can be
  // compared below.
  support::log::Capture log;
  const ScanResult scanned = scan_javascript_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(scanned.ok());
  const Graph graph = graph_of(*scanned);
  EXPECT_THAT(graph.edges, UnorderedElementsAreArray({"app::a -> app::docs::.vitepress::theme", "app::a -> app::vendor::lib",
                                                      "app::docs::.vitepress::theme -> app::a",
                                                      "app::vendor::lib -> app::a", "app::x.config -> app::a"}));
  // The same dangling check as in the table of cases.
  for (const std::string& edge : graph.edges) {
    EXPECT_TRUE(graph.nodes.contains(edge.substr(edge.find(" -> ") + 4))) << edge;
  }
  EXPECT_TRUE(graph.nodes.contains("packages/one::i"));
  EXPECT_TRUE(graph.nodes.contains("packages/two::i"));
  // Exactly these two lines, in this order: the shared-name warning, then one summary counting the
  // left-out files per folder.
  EXPECT_THAT(log.lines(),
              ::testing::ElementsAre(
                  " WARN Workspace members packages/one, packages/two share the package name dup; each is named by "
                  "its folder",
                  " INFO 2 JavaScript/TypeScript files were left out by rule: packages/app/docs/.other (1), "
                  "packages/app/docs/.vitepress (1)"));
  // "**/*.ts" reaches a configuration file, not a dot-folder.
  EXPECT_TRUE(graph.nodes.contains("app::y.config"));
}

TEST(WorkspaceResolution, FileNamesAndPaths) {
  // The script suffix and a declaration file's ".d" go together.
  EXPECT_EQ(file_block_name("types.d.ts"), "types");
  // Only the last suffix is a script suffix, yet the ".svelte" before it is dropped as well.
  EXPECT_EQ(file_block_name("Button.svelte.ts"), "Button");
  // Not a script suffix, so the whole file name is the block name.
  EXPECT_EQ(file_block_name("styles.css"), "styles.css");
  // The "src" directory stays in front; ".d.mts" drops like ".d.ts".
  EXPECT_EQ(file_module_path("src/a/b.d.mts"), "src::a::b");
  EXPECT_EQ(file_module_path("index.cjs"), "index");
  // "." and empty pieces vanish; "b/.." cancels: "a/./b/../c//d" gives "a/c/d".
  EXPECT_EQ(normalize_workspace_path("a/./b/../c//d"), "a/c/d");
  // The second ".." would climb above the start, so there is no path.
  EXPECT_EQ(normalize_workspace_path("a/../.."), std::nullopt);
  EXPECT_EQ(normalize_workspace_path(".."), std::nullopt);
}

// Broken and hostile configurations resolve nothing through them, and the
// scan goes on: an extends loop, a tsconfig that is no JSON, nested
// conditions far deeper than any real manifest.
TEST(WorkspaceResolution, BrokenConfigurationsAreNoObstacle) {
  testkit::TempDir dir;
  // Wraps the target in 5000 nested "import" conditions, far deeper than any manifest needs, to
  // show that resolving the exports of b does not fail the scan.
  std::string deep = "\"./src/x.ts\"";
  for (int i = 0; i < 5000; ++i) deep = "{\"import\": " + deep + "}";
  dir.write("package.json", R"({"name": "root", "workspaces": ["packages/*"]})");
  // The root configuration extends packages/a's, which extends the root's again: an extends loop.
  dir.write("tsconfig.json", R"({"extends": "./packages/a/tsconfig.json"})");
  // The JSON text stops after "paths":, so the file also fails to parse.
  dir.write("packages/a/tsconfig.json", R"({"extends": "../../tsconfig.json", "compilerOptions": {"paths": )");
  dir.write("packages/a/package.json", R"({"name": "a"})");
  // One import by package name through the deep exports, one through an alias that neither broken
  // configuration can supply.
  dir.write("packages/a/src/y.ts", "import 'b';\nimport '~/q';\n");
  dir.write("packages/b/package.json", "{\"name\": \"b\", \"exports\": " + deep + "}");
  dir.write("packages/b/src/x.ts", "");
  const ScanResult scanned = scan_javascript_workspace(dir.path(), ScanConfig{});
  ASSERT_TRUE(scanned.ok());
  const std::vector<core::DependencyReference>& refs = scanned->at(0).children.at(0).dependencies;
  // Both imports still yield a reference; neither is dropped.
  ASSERT_EQ(refs.size(), 2u);
  // The import 'b' is still attributed to package b, however its exports resolve.
  EXPECT_EQ(refs[0].package, "b");
  // The alias import ends in package a with module path "q".
  EXPECT_EQ(refs[1].package, "a");
  EXPECT_EQ(refs[1].module_path, "q");
}

}  // namespace
}  // namespace quillbarrow::scanner::javascript
