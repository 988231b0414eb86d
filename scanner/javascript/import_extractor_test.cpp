/*
 * Checks the extraction of imports from script text and from Svelte and Vue components against
 * expected references, each flattened into a comparable row. A fixture builds a scan context for a
 * TypeScript route file in package "web", with "web" and "ui" as known packages and "lodash" as a
 * declared one. Its helpers run the extractor under a chosen grammar. The tests cover each import
 * form, the order of kinds, cut and shared statement text, line counting inside components, and
 * head-only parses matching whole-text parses. A last test checks that find_import_nodes agrees
 * with tree-sitter queries used as the reference.
 */
#include "scanner/javascript/import_extractor.h"

#include <gtest/gtest.h>

#include "scanner/block_names.h"
#include "scanner/javascript/svelte.h"
#include "scanner/syntax.h"
#include "scanner/javascript/vue.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::javascript {
namespace {

using core::DependencyReference;

// One reference flattened for comparison: package, module path ("-" when
// absent), item, line, statement.
struct Ref {
  std::string package;
  std::string module_path;
  std::string item;
  std::uint64_t line;
  std::string statement;
  // Memberwise equality over all five fields lets EXPECT_EQ compare whole vectors of rows.
  friend bool operator==(const Ref&, const Ref&) = default;
  // Lets gtest print a mismatching row as one readable line of its fields.
  friend std::ostream& operator<<(std::ostream& os, const Ref& r) {
    return os << r.package << " | " << r.module_path << " | " << r.item << " | " << r.line << " | "
              << r.statement;
  }
};

// Every reference must carry a location in the file under test. One without a location fails the
// test and is skipped rather than dereferenced, so the remaining rows can still be compared.
std::vector<Ref> flatten(const std::vector<DependencyReference>& refs, std::string_view file) {
  std::vector<Ref> out;
  for (const DependencyReference& r : refs) {
    EXPECT_TRUE(r.location.has_value());
    if (!r.location) continue;
    // The expected file is the context's file_path, which some tests change before calling.
    EXPECT_EQ(r.location->file, file);
    out.push_back(Ref{r.package, r.module_path.value_or("-"), r.item, r.location->line, std::string(r.location->statement)});
  }
  return out;
}

// context_ holds the addresses of packages_ and declared_, which are members of the same fixture,
// so both pointers stay valid for the whole test.
class Extract : public ::testing::Test {
 protected:
  Extract() {
    // Relative paths resolve from src/routes: './q' becomes "src::routes::q" in the static-form
    // test.
    context_.current_module = "web::src::routes::page";
    context_.package_name = "web";
    context_.package_names = &packages_;
    context_.declared_names = &declared_;
    context_.file_path = "src/routes/page.ts";
    // The package directory is a temporary one, so a test can create the files that an import is
    // expected to resolve to.
    context_.package_dir = dir_.path();
  }
  // ts and js differ only in grammar; both flatten against the fixture's current file_path.
  std::vector<Ref> ts(std::string_view text) {
    return flatten(module_scanner::extract_imports_from_js_content(text, syntax::Grammar::TypeScript, context_),
                   context_.file_path);
  }
  std::vector<Ref> js(std::string_view text) {
    return flatten(module_scanner::extract_imports_from_js_content(text, syntax::Grammar::JavaScript, context_),
                   context_.file_path);
  }

  testkit::TempDir dir_;
  // The expectations show an import of 'ui' becoming package "ui" with module "index", and
  // 'ui/types' becoming module "types".
  NameSet packages_ = {"web", "ui"};
  // A declared package such as 'lodash' yields package "lodash" with no module path, even for
  // 'lodash/fp'.
  NameSet declared_ = {"lodash"};
  ScanContext context_;
};

// One row per imported name; default and namespace imports give item "default". Type imports,
// import = require, re-exports and require calls count too.
TEST_F(Extract, StaticImportsByForm) {
  // The empty index file lets the directory import '../components' resolve to
  // "src::components::index" with item "index".
  dir_.write("src/components/index.ts", "");
  const std::string_view text =
      "import { a, b as c } from '../lib/util.js';\n"
      "import React, { useState } from \"react\";\n"
      "import * as R from 'react';\n"
      "import Def, * as NS from 'ui';\n"
      "import '../components';\n"
      "import type { T } from 'ui/types';\n"
      "import x = require('lodash');\n"
      "export { q } from './q';\n"
      "const r = require('./r');\n";
  EXPECT_EQ(ts(text), (std::vector<Ref>{
                          {"web", "src::lib::util", "a", 1, "import { a, b as c } from '../lib/util.js';"},
                          {"web", "src::lib::util", "b", 1, "import { a, b as c } from '../lib/util.js';"},
                          {"react", "-", "default", 2, "import React, { useState } from \"react\";"},
                          {"react", "-", "useState", 2, "import React, { useState } from \"react\";"},
                          {"react", "-", "default", 3, "import * as R from 'react';"},
                          {"ui", "index", "default", 4, "import Def, * as NS from 'ui';"},
                          {"web", "src::components::index", "index", 5, "import '../components';"},
                          {"ui", "types", "T", 6, "import type { T } from 'ui/types';"},
                          {"lodash", "-", "default", 7, "import x = require('lodash');"},
                          {"web", "src::routes::q", "q", 8, "export { q } from './q';"},
                          {"web", "src::routes::r", "r", 9, "const r = require('./r');"},
                      }));
}

TEST_F(Extract, MultiLineStatementKeepsAllItsLines) {
  const std::string_view text = "// head\r\nimport {\r\n  a,\r\n  b,\r\n} from 'lodash/fp';\r\n";
  const std::string statement = "import {\n  a,\n  b,\n} from 'lodash/fp';";
  EXPECT_EQ(js(text), (std::vector<Ref>{{"lodash", "-", "a", 2, statement}, {"lodash", "-", "b", 2, statement}}));
}

// A statement of many names, or a minified line of many calls, is kept once
// and cut: what is kept grows with the file, not with the names in it.
TEST_F(Extract, ReferencesOfOneStatementShareOneCutText) {
  // Twenty thousand names in one statement give twenty thousand references, all from one very long
  // line.
  std::string names;
  for (int i = 0; i < 20'000; ++i) names += (i > 0 ? ", n" : "n") + std::to_string(i);
  const std::string many_names = "import { " + names + " } from 'lodash';\n";
  std::string bundle = "var x=1;";
  // Two thousand import calls name only seven distinct paths, yet each call gives its own
  // reference, since equal references are kept.
  for (int i = 0; i < 2'000; ++i) bundle += "import('./c" + std::to_string(i % 7) + ".js');";
  bundle += "\n";

  for (const std::string& text : {many_names, bundle}) {
    const std::vector<DependencyReference> refs =
        module_scanner::extract_imports_from_js_content(text, syntax::Grammar::JavaScript, context_);
    ASSERT_GE(refs.size(), 2'000u);
    const core::StatementText& first = refs.front().location->statement;
    // The stored statement is the first kStatementLimit bytes of the line followed by an ellipsis.
    // For the bundle it begins at "var x=1;", the start of the line, not at the import call.
    EXPECT_EQ(first.view(), text.substr(0, core::kStatementLimit) + "…");
    // shares_with must hold for every reference, so all of them point at the same cut text.
    for (const DependencyReference& r : refs) EXPECT_TRUE(r.location->statement.shares_with(first));
  }
}

// Glob calls come first in the text and the static import comes last, yet the result lists static,
// then dynamic, then glob.
TEST_F(Extract, OrderIsStaticThenDynamicThenGlob) {
  const std::string_view text =
      "const g = import.meta.glob('./pages/**/*.vue');\n"
      "const h = import.meta.glob('./*.ts');\n"
      "const i = import.meta.glob('*.ts');\n"
      "const j = import.meta.glob('../*.ts');\n"
      "const k = import.meta.glob('/src/pages/*.ts');\n"
      "console.log('./logs/*.txt');\n"
      "const m = await import('./lazy');\n"
      "const n = import(`./tpl`);\n"
      "const o = import(name);\n"
      "import z from 'lodash';\n";
  EXPECT_EQ(ts(text), (std::vector<Ref>{
                          {"lodash", "-", "default", 10, "import z from 'lodash';"},
                          {"web", "src::routes::lazy", "lazy", 7, "const m = await import('./lazy');"},
                          {"web", "src::routes::tpl", "tpl", 8, "const n = import(`./tpl`);"},
                          {"web", "src::routes::pages", "pages", 1, "const g = import.meta.glob('./pages/**/*.vue');"},
                          {"", "-", "default", 5, "const k = import.meta.glob('/src/pages/*.ts');"},
                      }));
}

// Under Tsx, `<T,>` is a generic arrow function rather than JSX. The assertion that follows checks
// that the tree has no error, so the single row is not just recovered from a broken parse.
TEST_F(Extract, TsxAndBrokenTextsStillYieldTheirImports) {
  const std::string_view tsx = "import { h } from 'ui';\nexport const A = <T,>(x: T) => <div>{h}</div>;\n";
  EXPECT_EQ(flatten(module_scanner::extract_imports_from_js_content(tsx, syntax::Grammar::Tsx, context_),
                    context_.file_path),
            (std::vector<Ref>{{"ui", "index", "h", 1, "import { h } from 'ui';"}}));
  EXPECT_FALSE(ts_node_has_error(syntax::parse(syntax::Grammar::Tsx, tsx).root()));
  // Text broken after the import still yields that import.
  EXPECT_EQ(js("import a from 'ui';\nfunction ( {\n").size(), 1u);
  EXPECT_TRUE(js("").empty());
  // Bytes that are not valid UTF-8 yield no reference and do not fail.
  EXPECT_TRUE(js("\xff\xfe garbage \x01").empty());
}

TEST_F(Extract, SvelteBlocksCountLinesInTheComponent) {
  context_.file_path = "src/routes/page.svelte";
  const std::string_view component =
      "<script context=\"module\" lang=\"ts\">\n"
      "  import type { Load } from 'ui/kit';\n"
      "</script>\n"
      "\n"
      "<script>\n"
      "  import { util } from '$lib/util';\n"
      "</script>\n"
      "<script></script>\n"
      "<h1>{util}</h1>\n";
  // The third, empty script is allowed but not required to appear as a block, hence only a lower
  // bound on the count.
  const std::vector<svelte::ScriptBlock> blocks = svelte::extract_script_blocks(component);
  ASSERT_GE(blocks.size(), 2u);
  EXPECT_TRUE(blocks[0].is_typescript);
  // The grammar starts a script's text at its first non-blank character.
  EXPECT_EQ(blocks[0].start_line, 2u);
  EXPECT_FALSE(blocks[1].is_typescript);
  EXPECT_EQ(blocks[1].start_line, 6u);
  // Lines are counted in the component, not in the script: 2 and 6. '$lib/util' resolves into
  // package "web" as "lib::util".
  EXPECT_EQ(flatten(svelte::extract_imports_from_svelte(component, context_), context_.file_path),
            (std::vector<Ref>{{"ui", "kit", "Load", 2, "import type { Load } from 'ui/kit';"},
                              {"web", "lib::util", "util", 6, "import { util } from '$lib/util';"}}));
}

TEST_F(Extract, VueBlocksByTextScan) {
  context_.file_path = "src/App.vue";
  std::string component = "<template>\n";
  for (int i = 0; i < 8; ++i) component += "  <p>line</p>\n";
  component +=
      "<script setup lang=\"ts\">\n"                       // line 10
      "import { ref } from 'vue';\n"                      // line 11
      "const n: number = 1;\n"
      "</script>\n"
      "<script lang='typescript'>import a from 'ui'</script>\n"  // line 14
      "<script>\nimport b from './b.js';\n</script>\n"
      "<script>import c from 'unclosed';\n";
  // Three blocks, not four: the final `<script>` has no closing tag and is not taken as a block.
  const std::vector<svelte::ScriptBlock> blocks = vue::extract_script_blocks(component);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].start_line, 10u);
  EXPECT_TRUE(blocks[0].is_typescript);
  // lang='typescript', in single quotes, counts as TypeScript just as lang="ts" does.
  EXPECT_TRUE(blocks[1].is_typescript);
  EXPECT_FALSE(blocks[2].is_typescript);
  EXPECT_EQ(flatten(vue::extract_imports_from_vue(component, context_), context_.file_path),
            (std::vector<Ref>{{"vue", "-", "ref", 11, "import { ref } from 'vue';"},
                              {"ui", "index", "default", 14, "import a from 'ui'"},
                              {"web", "src::routes::b", "default", 16, "import b from './b.js';"}}));
}

// The head of a script that holds its imports gives what the whole text
// gives, references and locations alike, on texts made to trip a cut: the
// word "import" after the last import, statements that go on past a line
// end, syntax errors before and after the imports, nesting open at a cut,
// JSX and type assertions, comments, templates and Unicode.
TEST_F(Extract, HeadGivesWhatTheWholeTextGives) {
  context_.import_lexer = false;  // the parse of a head against that of the whole
  // Thirty functions, each with a template literal and a ternary, leave plenty of text after the
  // imports for a head cut to skip.
  std::string body;
  for (int i = 0; i < 30; ++i) {
    body += "export function f" + std::to_string(i) + "(items, limit) {\n  let total = 0;\n";
    body += "  for (const item of items) total += item.id > limit ? item.id : -1;\n  return `${total}`;\n}\n";
  }
  std::string nested;
  // Twelve callbacks are opened before the body and closed only by braces at the very end.
  for (int i = 0; i < 12; ++i) nested += "describe('x', () => {\n";
  std::string plain;  // no template literal
  for (int i = 0; i < 30; ++i) plain += "export function g" + std::to_string(i) + "(items) {\n  return items.length;\n}\n";
  // Each text puts the word "import", an unfinished construct or a late import somewhere a cut
  // after the last import could go wrong.
  const std::string texts[] = {
      "import a from './a'\nimport b from 'b'\nconst important = 1; // import x\nconst s = 'import y from \"z\"';\n"
      "const t = `import ${a}`;\nconst r = /import/;\n" + body,
      "import a from './a'\n(b)\n" + body,
      "import a from './a'\n[1, 2].map(f)\n" + body,
      "import a from './a'\n.b\n" + body,
      "if (a) import('./x')\nelse import('./y')\n" + body,
      "const p = import('./lazy')\n  .then((m) => m)\n" + body,
      "import a from './a';\nfunction ( {\n" + body,
      "funct ion ( {\nimport a from './a';\n" + body,
      "import a from './a';\n) broken (\n" + body,
      "describe('x', () => {\n  it('y', async () => {\n    const m = await import('./m')\n" + body + "  })\n})\n",
      "import a from './a'\n" + nested + body + std::string(12, '}'),
      "export * from './re';\nexport { x } from './x';\nconst r = require('./r');\nimport y = require('y');\n" + body,
      "const g = import.meta.glob('./pages/*.ts')\nimport.meta.glob('./late/*.vue')\n" + body,
      // Re-exports and require calls after the body; local export lists and
      // declarations between them and an unclosed list at the end.
      "import a from './a'\n" + body + "export { a, b };\nexport type {\n  T,\n} from './types';\nexport const c = 1;\n",
      "export { a };\n" + body + "export * as ns from './ns'\nexport type T = 1;\nexport {\n",
      body + "module.exports = { x: require('./late') };\nexport { b }\nfrom './b';\n",
      "import { h } from 'ui';\nexport const A = <T,>(x: T) => <div onClick={() => import('./jsx')}>{x}</div>;\n"
      "import b from './b'\n" + body,
      "import a from './a';\nconst x = <number>y;\n" + body,
      "import a from './a' /* a comment\n over lines */ ;\n// import z from 'z'\nexport default class {\n" + body + "}\n",
      "#!/usr/bin/env node\nimport a from './a'\nconst \u00e9 = '\u00ef\u2028';\n" + body,
      "import a from './a'\nconst t = `\n${import('./in-template')}\n`\n" + body,
      body + "\nimport z from './z'\n",
      "import a from './a';\nconst s = `unterminated\n" + body,
      "import a from './a'\n<!-- html comment\n" + body,
      "import a from './a'\nlet\nx = 1\n" + body,
      "import a from './a'\nexport function g<T>(\n  x: T,\n): T\n" + body,
      // The last "import" in a comment or a template literal that a cut splits.
      "/*\nimport { t } from './in-comment';\n\nexport default function () {\n" + plain + "}\n*/\n'use strict';\n" + plain,
      "import t from './t';\nconst output = `/*\n * generated\n */\nimport type A from './a';\nimport B from '../b';\n\n" +
          plain + "`;\n" + plain,
  };
  // The whole-text result is the reference. The head result must equal it for each text under each
  // of the three grammars, and a failure names the grammar and the text's first 120 characters.
  for (const std::string& text : texts) {
    for (const syntax::Grammar grammar : {syntax::Grammar::JavaScript, syntax::Grammar::TypeScript, syntax::Grammar::Tsx}) {
      context_.parse_whole = true;
      const std::vector<Ref> whole = flatten(module_scanner::extract_imports_from_js_content(text, grammar, context_),
                                             context_.file_path);
      context_.parse_whole = false;
      EXPECT_EQ(flatten(module_scanner::extract_imports_from_js_content(text, grammar, context_), context_.file_path),
                whole)
          << syntax::grammar_name(grammar) << ": " << text.substr(0, 120);
    }
  }
  // Component scripts are cut the same way, with their lines counted in the component.
  const std::string script = "\n  import a from './a'\n  import b from '$lib/b'\n" + body;
  std::string markup;
  for (int i = 0; i < 40; ++i) markup += "<section class=\"s\"><h2>{title}</h2><p>{a} and {b}</p></section>\n";
  // Components vary the tag spacing ("<  script>"), add a second module script, leave markup
  // unclosed, and use a Vue template before the script.
  const std::string components[] = {
      "<script lang=\"ts\">" + script + "</script>\n" + markup,
      "<script context=\"module\">\n  import m from './m'\n</script>\n<  script>" + script + "</script>\n" + markup,
      "<script>" + script + "</script>\n<p>JavaScript and TypeScript</p>\n" + markup + "<div><p>unclosed\n",
      "<template><p/></template>\n<script setup>" + script + "</script>\n"};
  for (const std::string& component : components) {
    context_.parse_whole = true;
    // Only the Vue component starts with "<template>"; every other case goes to the Svelte
    // extractor.
    const std::vector<Ref> whole = component.starts_with("<script")
                                       ? flatten(svelte::extract_imports_from_svelte(component, context_), context_.file_path)
                                       : flatten(vue::extract_imports_from_vue(component, context_), context_.file_path);
    // At least two references are required, so the comparison cannot pass on two empty results.
    ASSERT_GE(whole.size(), 2u);
    context_.parse_whole = false;
    EXPECT_EQ(component.starts_with("<script")
                  ? flatten(svelte::extract_imports_from_svelte(component, context_), context_.file_path)
                  : flatten(vue::extract_imports_from_vue(component, context_), context_.file_path),
              whole);
  }
}

// The token-driven search must find exactly the nodes the import queries
// capture (re-exports at the top level with the statements, require calls
// with the dynamic imports), in the same order, on odd and broken texts as
// well.
TEST(FindImportNodes, AgreesWithTheImportQueries) {
  // Imports at every depth of a nesting, and between siblings of a long list.
  std::string nested;
  // Forty levels of arrays: every third level opens an import call and an arrow function inside
  // f(, so imports sit at many depths.
  for (int i = 0; i < 40; ++i) nested += i % 3 == 0 ? "[import('./n" + std::to_string(i) + "'), f(() => " : "[x, ";
  // The glob sits at the innermost point of the nesting.
  nested += "import.meta.glob('./deep/*.ts')";
  // Levels close in reverse order. Each level that opened with import closes with ")]", and the
  // others add a glob as a later sibling.
  for (int i = 39; i >= 0; --i) nested += i % 3 == 0 ? ")]" : ", import.meta.glob('./g/*')]";
  std::string flat;
  // Fifty statements on one line: i = 0, 7, …, 49 give eight static imports, and the rest each
  // hold a dynamic import inside an array.
  for (int i = 0; i < 50; ++i) flat += i % 7 == 0 ? "import a" + std::to_string(i) + " from 'x';" : "a=[1,import('y')];";
  // The third text puts "import" in a leading comment and appends a call after the nesting.
  const std::string built[] = {"const n = " + nested + ";\n", flat + "\n", "/* import */ " + nested + " import('z');"};
  const std::string_view texts[] = {
      built[0], built[1], built[2],
      "import a from 'a';\nimport {b, c as d} from \"b\";\nimport * as e from './e';\nimport './f';\n",
      "const x = import('a', 'b');\nimport(`tpl`);\nimport(name);\nimport\n(\n'./spaced'\n);\nimport /*c*/ ('./c');\n",
      "import(`./${x}`);\nrequire(`./req`);\nrequire(`./${y}`);\ntype T = typeof import(`./t`);\n",
      "f(import('outer', import('inner')));\nobj.import('no');\nconst importer = 1; // import('comment')\n",
      "const s = \"import x from 'in-string'\";\n/* import y from 'in-comment' */\nreimport('z');\n",
      "import.meta.glob('./a/*.ts');\nimport.meta.glob('./b/*.ts', { eager: true });\nimport.meta.glob(x, './c/*');\n",
      "import.meta.glob.call(null, './d/*');\n(import.meta.glob)('./e/*');\nimport.meta.url;\nimport . meta . glob('./f/*');\n",
      "export * from './re';\nexport { a } from './re2';\nconst r = require('./req');\n",
      "import a from 'a';\nexport * as n from './n';\nexport const b = 1;\nexport { b };\nrequire(x);\n"
      "obj.require('no');\nrequire('./yes', 2);\nconst q = (0, require)('no');\n",
      "function f() { require('./inner'); export * from 'nested'; }\nexport type { T } from './types';\n",
      "import x = require('y');\nimport type { T } from './t';\ntype U = typeof import('./u');\n",
      "declare module 'm' {\n  import x from 'inside';\n}\nfunction f() { return import('./in-function'); }\n",
      "import a from 'ok';\nfunction ( {\nimport b from 'after-error';\nconst c = import('./late');\n",
      "import { h } from 'ui';\nexport const A = () => <div onClick={() => import('./jsx')}>{h}</div>;\n",
      "import",
      "",
  };
  // Only the JavaScript and TypeScript grammars are compared here.
  for (const syntax::Grammar grammar : {syntax::Grammar::JavaScript, syntax::Grammar::TypeScript}) {
    const syntax::Query statements(grammar, "(import_statement) @import_stmt");
    // A template literal without substitutions is a string to an import call.
    const syntax::Query dynamic(
        grammar,
        "(call_expression function: (import) arguments: (arguments [(string) (template_string)] @source))");
    const syntax::Query glob(
        grammar, "(call_expression function: (member_expression) @func arguments: (arguments . (string) @source))");
    // Only re-exports whose statement is a direct child of the program count; one inside a
    // function body does not.
    const syntax::Query re_exports(grammar, "(program (export_statement source: (string)) @stmt)");
    // A call through any identifier with a string or template as first argument matches. The loop
    // below keeps those whose function reads exactly "require".
    const syntax::Query require_calls(
        grammar,
        "(call_expression function: (identifier) @func arguments: (arguments . [(string) (template_string)] @source))");
    // A template literal with a substitution is not a fixed path, so its match is dropped:
    // `./${x}` is rejected and `./tpl` is kept.
    auto plain = [](TSNode source) {
      for (uint32_t i = 0; i < ts_node_named_child_count(source); ++i) {
        if (std::string_view(ts_node_type(ts_node_named_child(source, i))) == "template_substitution") return false;
      }
      return true;
    };
    for (std::string_view text : texts) {
      const syntax::Tree tree = syntax::parse(grammar, text);
      // Nodes are compared by their start byte offsets.
      auto starts = [](const std::vector<TSNode>& nodes) {
        std::vector<uint32_t> out;
        for (const TSNode& n : nodes) out.push_back(ts_node_start_byte(n));
        return out;
      };
      std::vector<TSNode> want_statements, want_dynamic, want_glob;
      for (const syntax::Match& m : statements.matches(tree.root(), text)) want_statements.push_back(m.first("import_stmt"));
      for (const syntax::Match& m : dynamic.matches(tree.root(), text)) {
        if (plain(m.first("source"))) want_dynamic.push_back(m.first("source"));
      }
      // Re-exports are appended after the import statements, so the list is sorted by start to
      // restore document order.
      for (const syntax::Match& m : re_exports.matches(tree.root(), text)) want_statements.push_back(m.first("stmt"));
      for (const syntax::Match& m : require_calls.matches(tree.root(), text)) {
        // Require calls join the dynamic sources and are likewise put back into document order by
        // the sort below.
        if (tree.text(m.first("func")) == "require" && plain(m.first("source"))) want_dynamic.push_back(m.first("source"));
      }
      auto by_start = [](const TSNode& a, const TSNode& b) { return ts_node_start_byte(a) < ts_node_start_byte(b); };
      std::sort(want_statements.begin(), want_statements.end(), by_start);
      std::sort(want_dynamic.begin(), want_dynamic.end(), by_start);
      for (const syntax::Match& m : glob.matches(tree.root(), text)) {
        // The callee's text must equal "import.meta.glob" exactly, so spaced or parenthesized
        // forms and .call do not match.
        if (tree.text(m.first("func")) == "import.meta.glob") want_glob.push_back(m.first("source"));
      }
      const module_scanner::ImportNodes got = module_scanner::find_import_nodes(tree);
      EXPECT_EQ(starts(got.statements), starts(want_statements)) << syntax::grammar_name(grammar) << ": " << text;
      EXPECT_EQ(starts(got.dynamic_sources), starts(want_dynamic)) << syntax::grammar_name(grammar) << ": " << text;
      EXPECT_EQ(starts(got.glob_sources), starts(want_glob)) << syntax::grammar_name(grammar) << ": " << text;
    }
  }
}

}  // namespace
}  // namespace quillbarrow::scanner::javascript
