// The import scanner against the parse: every text must give the same
// references, locations included, whether the scanner reads it or leaves it
// to the parse.

#include "scanner/javascript/import_lexer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "scanner/javascript/import_extractor.h"
#include "scanner/javascript/scan_context.h"
#include "scanner/javascript/svelte.h"
#include "scanner/javascript/vue.h"
#include "support/fs.h"
#include "support/paths.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::javascript {
namespace {

namespace stdfs = std::filesystem;
using core::DependencyReference;
using syntax::Grammar;

// Each reference becomes one line of package, module path (or "-"), item, location line (0 when
// there is none) and statement text. Comparing two such strings therefore checks every field,
// locations included, and a mismatch prints line by line.
std::string shown(const std::vector<DependencyReference>& refs) {
  std::ostringstream out;
  for (const DependencyReference& r : refs) {
    out << r.package << " | " << r.module_path.value_or("-") << " | " << r.item << " | "
        << (r.location ? r.location->line : 0) << " | " << (r.location ? r.location->statement.view() : "") << "\n";
  }
  return out.str();
}

// Picks the extractor. Script texts go to the plain content extractor with the shape's grammar.
// Svelte and Vue texts go through their component extractors, which receive only the context and
// not the grammar.
enum class Kind { Script, Svelte, Vue };

// One context shared by every extraction, with the name sets and import counters it points to.
// Each run copies the context, so switching the scanner on for one run never carries over to the
// next.
class Differential : public ::testing::Test {
 protected:
  // The context holds pointers to the fixture's own sets and counters, so those must live as long
  // as the fixture. With module "web::src::page", a relative "./a" resolves from directory "src"
  // to module "src::a".
  Differential() {
    context_.current_module = "web::src::page";
    context_.package_name = "web";
    context_.package_names = &packages_;
    context_.declared_names = &declared_;
    context_.file_path = "src/page.ts";
    context_.import_counts = &counts_;
  }

  // Works on a copy of the context, so `lexer` only decides whether the import scanner may read
  // this one text.
  std::vector<DependencyReference> extract(std::string_view text, Kind kind, Grammar grammar, bool lexer) {
    ScanContext context = context_;
    context.import_lexer = lexer;
    switch (kind) {
      case Kind::Svelte: return svelte::extract_imports_from_svelte(text, context);
      case Kind::Vue: return vue::extract_imports_from_vue(text, context);
      default: return module_scanner::extract_imports_from_js_content(text, grammar, context);
    }
  }

  // Both readings of `text` agree; true when the scanner left none of its
  // scripts to the parse.
  bool agree(std::string_view text, Kind kind, Grammar grammar, std::string_view what) {
    // The parse counter is read around the scanner run alone. If it has not moved, no script of
    // the text was handed to the parse. The run with the scanner off must come second, because it
    // always parses and moves the counter.
    const std::size_t parsed_before = counts_.parsed.load();
    const std::string fast = shown(extract(text, kind, grammar, true));
    const bool lexed = counts_.parsed.load() == parsed_before;
    const std::string parsed = shown(extract(text, kind, grammar, false));
    // The scanner's result and the parse's result must match field for field, whichever path
    // produced the scanner's result.
    EXPECT_EQ(fast, parsed) << what;
    return lexed;
  }

  // "web" and "ui" are workspace packages, so "ui/button" resolves into package ui. "react" and
  // "lodash" are declared names, so "lodash/fp" becomes an external reference with item "fp".
  NameSet packages_{"web", "ui"};
  NameSet declared_{"react", "lodash"};
  ScanContext context_;
  ImportScanCounts counts_;
};

// Walks two source trees and runs every script or component file both ways. A file counts only
// when its extension is known and it can be read.
TEST_F(Differential, TestCorporaReadAlikeAndMostlyWithoutParse) {
  std::size_t files = 0;
  std::size_t lexed = 0;
  for (const char* corpus : {"scanner/javascript/testdata", "tests/e2e"}) {
    const stdfs::path root = testkit::source_path(corpus);
    for (const stdfs::directory_entry& entry : stdfs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      const std::optional<std::string_view> ext = support::paths::extension(entry.path().native());
      // Files without an extension are skipped, not counted.
      if (!ext) continue;
      Kind kind = Kind::Script;
      Grammar grammar = Grammar::JavaScript;
      // "ts", "mts" and "cts" use the TypeScript grammar and "tsx" uses Tsx. "svelte" and "vue"
      // switch to the component extractors, keeping the JavaScript grammar. The plain JavaScript
      // extensions stay as they are, and anything else is skipped.
      if (*ext == "ts" || *ext == "mts" || *ext == "cts") {
        grammar = Grammar::TypeScript;
      } else if (*ext == "tsx") {
        grammar = Grammar::Tsx;
      } else if (*ext == "svelte") {
        kind = Kind::Svelte;
      } else if (*ext == "vue") {
        kind = Kind::Vue;
      } else if (*ext != "js" && *ext != "jsx" && *ext != "mjs" && *ext != "cjs") {
        continue;
      }
      const support::Result<std::string> text = support::fs::read_source(entry.path());
      // An unreadable file is skipped before it is counted, so it weighs on neither ratio.
      if (!text) continue;
      ++files;
      if (agree(*text, kind, grammar, entry.path().native())) ++lexed;
    }
  }
  // Guards against an empty or misplaced corpus passing the ratio check trivially.
  EXPECT_GT(files, 50u);
  // The corpora hold plain modules: the scanner reads nearly all of them.
  EXPECT_GT(lexed * 10, files * 9) << lexed << " of " << files;
}

// One hostile text. Whatever `lexed` says, both readings must give the same references; the flag
// only states which side is expected to produce them.
struct Shape {
  const char* name;
  Grammar grammar;
  const char* text;
  bool lexed;  // the scanner is expected to be sure of it
};

// Short grammar names that keep the table rows on few lines.
constexpr Grammar JS = Grammar::JavaScript;
constexpr Grammar TS = Grammar::TypeScript;
constexpr Grammar TSX = Grammar::Tsx;

// Texts whose tokens are easy to misread: regex against division, templates, JSX, generics, import
// attributes and so on. Several entries appear twice, differing in one construct, and the expected
// flag shows which construct makes the scanner give up. A null text is built by the test.
const Shape kShapes[] = {
    {"forms", TS,
     "import a from './a';\nimport b, { c, d as e } from \"./b\"\nimport * as ns from 'react'\n"
     "import './side.css';\nimport {} from 'lodash/fp'\nimport f, * as g from 'ui/button';\n"
     "import type { T } from './types';\nimport { type U, V } from './uv';\nimport type W from './w'\n"
     "import x = require('./x');\nimport y = Foo.Bar;\nexport * from './all';\nexport * as q from './q'\n"
     "export { r, s as t, default } from './rs';\nexport type { Z } from './z';\nexport { local };\n"
     "export default function f() { return require('./req') }\n",
     true},
    {"multi-line statements", TS,
     "import {\n  a,\n  b,\n} from './a'\n;\nimport c\n  from './c' // tail\nexport {\n  d\n} from './d';\n", true},
    {"calls", JS,
     "const a = require('./a'), b = require(\"b\", 1);\nimport('./c').then(() => import(/* chunk */ './d'));\n"
     "const e = import(`./${x}`), f = require(path), g = import('./g' + h);\n"
     "const pages = import.meta.glob('./pages/**/*.vue'), top = import.meta.glob('./*.ts');\n"
     "import.meta.url; function inner() { return require('./nested') }\n",
     true},
    {"regex after operators and keywords", JS,
     "const a = /'/.test(s) ? x / y : z;\nfunction f() { return /\"/g }\nif (typeof /`/ === 'object') g();\n"
     "if (ok) /x'/.exec(s);\nconst d = (a) / 2, e = b[1] / c / d;\nconst r = /[/'\"]/;\nrequire('./after');\n",
     true},
    {"regex after a block or a postfix increment", JS, "function f() {}\n/require('x')/.test(s);\nrequire('./y')\n",
     false},
    {"division after a postfix increment", JS, "let i = 0; i++ / 2; require('./z')\n", false},
    {"templates", JS,
     "const t = `a ${`b ${c + `\\`${require('./in-template')}`} d`} require('./not')`;\n"
     "const u = tag`x${ {a: 1}.a }y`;\nrequire('./after')\n",
     true},
    {"import as a name", JS,
     "a.import('./x');\nconst o = { import: 1, require: 2 };\nx.require('./y');\nclass C { import() {} }\n"
     "obj?.import('./z');\nrequire('./real')\n",
     true},
    {"import as a label", JS, "import: for (;;) {}\nrequire('./x')\n", true},
    {"require shadowed", JS, "function f(require) { return require('./shadowed') }\nnew require('./n')\n", false},
    {"require shadowed in a function", JS, "function f(require) { return require('./shadowed') }\n", true},
    {"comment before a required string", JS, "require(/* why */ './a')\n", false},
    {"comments and strings hide imports", JS,
     "// import a from './a'\n/* require('./b') */\nconst s = \"import c from './c'\";\nconst t = 'require(\"./d\")';\n"
     "import e from './e'\n",
     true},
    {"HTML comment opening", JS, "<!-- require('./a')\nrequire('./b')\n", false},
    {"HTML comment closing", JS, "x = 1\n--> require('./a')\nrequire('./b')\n", false},
    {"byte order mark", TS, "\xEF\xBB\xBFimport a from './a';\nimport b from './b'\n", true},
    {"CRLF lines", TS, "import {\r\n  a,\r\n} from './a';\r\nconst b = require('./b');\r\n", true},
    {"JSX text with slashes and quotes", JS,
     "import React from 'react';\nconst e = <div className=\"a\">// not a comment, don't {require('./in')}"
     "<br/><a href='x'>it's</a></div>;\nconst f = <>text</>;\nrequire('./after');\n",
     true},
    {"JSX in TSX", TSX,
     "import { useState } from 'react';\nexport function A() { const [s] = useState<string>('');\n"
     "return (<ul>{items.map((i) => <li key={i}>'{i}'</li>)}</ul>); }\nconst lazy = import('./lazy');\n",
     true},
    {"TSX generic arrow", TSX, "const f = <T,>(x: T) => x;\nimport('./a')\n", false},
    {"generics and assertions", TS,
     "import a from './a';\nconst b = a < c > (d);\nconst e = <T>f;\nfunction g<T extends U>(x: Array<T>): Map<K, V> { return x }\n"
     "const h = x as unknown as Y<Z>;\nconst i = y! / 2;\nrequire('./r')\n",
     false},
    {"generics without assertions", TS,
     "import a from './a';\nconst b = a < c > (d);\nconst e = <T>f;\nfunction g<T extends U>(x: Array<T>): Map<K, V> { return x }\n"
     "const h = x as unknown as Y<Z>;\nrequire('./r')\n",
     true},
    {"decorators", TS,
     "import { Component } from '@angular/core';\n@Component({ selector: 'a', template: `<b>{{x}}</b>` })\n"
     "export class A { @Input() b = require('./b'); }\n",
     true},
    {"export default forms", JS,
     "export default /re/;\nexport default class {}\nexport default { a: require('./a') }\nexport * from './e'\n", true},
    // After the last import word the text is not read, as the parse reads
    // only the head that holds them.
    {"unterminated string at the end", JS, "import a from './a';\nconst s = 'open\n", true},
    {"unterminated template at the end", JS, "import a from './a';\nconst s = `open\n", true},
    {"unterminated comment at the end", JS, "import a from './a';\n/* open\n", true},
    {"unterminated string", JS, "import a from './a';\nconst s = 'open\nrequire('./b')\n", false},
    {"unterminated template", JS, "import a from './a';\nconst s = `open\nrequire('./b')\n", false},
    {"unterminated comment", JS, "import a from './a';\n/* open\nrequire('./b')\n", false},
    {"unbalanced nesting", JS, "import a from './a';\nfunction f() {\nrequire('./b')\n", false},
    {"import attributes", JS,
     "import data from './data.json' with { type: 'json' };\nimport b from './b.json' assert { 'type': \"json\" }\n"
     "import c from './c'\nwith (d) {}\n",
     false},
    {"import attributes alone", TS, "import data from './data.json' with { type: 'json' };\nimport b from './b.json' with {type:'json'}\n",
     true},
    {"re-export attributes", TS, "export { default as c } from './c.json' with { type: 'json' };\n", false},
    {"type as a name", TS,
     "import { type } from 'arktype';\nimport { type as t, type U, type V as W } from './b';\nimport { type as as } from './c';\n",
     false},
    {"type as a name alone", TS, "import { type } from 'arktype';\nimport { type as t, type U, type V as W } from './b';\n", true},
    {"string names", JS, "import { 'a-b' as c } from './a';\nexport { 'd' as e } from './d';\n", false},
    {"flow type imports in JavaScript", JS, "import type { A } from './a';\n", false},
    {"imports inside a module declaration", TS, "declare module 'x' {\n  import { A } from './a';\n  export * from './b';\n}\n",
     false},
    {"re-exports inside a module declaration", TS, "declare module 'x' {\n  export * from './b';\n}\nimport c from './c'\n",
     true},
    {"type imports of modules", TS, "let a: typeof import('./a');\ntype B = import('./b').B;\n", false},
    {"type queries of modules", TS,
     "let a: typeof import('./a');\nconst b: InstanceType<typeof import('pg').Pool>[] = [];\n"
     "const c = await f<typeof import('./c')>();\n",
     true},
    {"type imports of modules in a union", TS,
     "export declare const a: import(\"v\").F<H, ((s: import(\"c\").U<import(\"d\").R>) => import(\"e\").A<void>) | B, "
     "string> | import(\"v\").O<H, ((s: import(\"c\").U<import(\"d\").R>) => import(\"e\").A<void>) | B, string>;\n"
     "export declare const b: import(\"v\").F<H, C | D, string, any> | import(\"v\").O<H, C | D, string, any>;\n"
     "export declare const c: import(\"v\").F<H, E | F, string, any> | import(\"v\").O<H, E | F, string, any>;\n",
     false},
    {"dynamic imports in TypeScript", TS,
     "const routes = [{ path: '/', component: () => import('./Home.vue') }];\nimport('./a').then((m) => m.default);\n"
     "const b = await import('./b');\n",
     true},
    {"import.meta", JS, "const u = new URL('./x', import.meta.url);\nconst g = import.meta.glob(['./a/*.ts']);\n", true},
    {"hash bang", JS, "#!/usr/bin/env node\nconst a = require('./a');\n", true},
    {"private names and optional chains", JS,
     "class A { #x = 1; m() { return this.#x?.y ?? a?.[0] } }\nconst c = b ? .5 : 1;\nrequire('./r')\n", true},
    {"line continuation in a specifier", JS, "import a from './a\\\nb';\n", false},
    {"deep nesting", JS, nullptr, false},
};

// Every shape is read as a plain script with its own grammar, and the shape's name labels any
// failure.
TEST_F(Differential, HostileShapesReadAlike) {
  for (const Shape& shape : kShapes) {
    std::string text;
    if (shape.text != nullptr) {
      text = shape.text;
    } else {
      // The null-text shape: 100000 opening parentheses around "x", then as many closing ones,
      // between two imports. This nests the text 100000 levels deep, and the scanner is expected
      // to leave it to the parse.
      text = "import a from './a';\n" + std::string(100000, '(') + "x" + std::string(100000, ')') + ";\nrequire('./b')\n";
    }
    const bool lexed = agree(text, Kind::Script, shape.grammar, shape.name);
    // Checks which side produced the result, separately from whether the results agree.
    EXPECT_EQ(lexed, shape.lexed) << shape.name;
  }
}

// Components hold several scripts among markup that looks like imports. Only the script contents
// may yield references, and the scanner must read every script of these two itself.
TEST_F(Differential, ComponentScriptsReadAlike) {
  // Two scripts, one of them TypeScript. The template text "import x from './no'" lies outside
  // both and must not count.
  const std::string vue =
      "<template><div>import x from './no'</div></template>\n<script setup lang=\"ts\">\n"
      "import A from './A.vue'\nconst b = import('./b')\n</script>\n<script>\nexport * from './c'\n</script>\n";
  EXPECT_TRUE(agree(vue, Kind::Vue, JS, "vue"));
  const std::string svelte =
      "<script context=\"module\">\nexport { a } from './a';\n</script>\n<script lang=\"ts\">\n"
      "import B from './B.svelte';\nconst r = /x/;\n</script>\n<p>import c from './c'</p>\n";
  // The module-context script holds a re-export and the instance script holds a regex literal. The
  // paragraph text after the scripts must not count.
  EXPECT_TRUE(agree(svelte, Kind::Svelte, JS, "svelte"));
  // Script tags the component's text alone does not settle.
  const char* const kComponents[] = {
      "<!-- <script>\nimport a from './a'\n</script> -->\n<script>\nimport b from './b'\n</script>\n",
      "<div>\n  <script>\nimport a from './a'\n</script>\n</div>\n",
      "<style>\n<script>\n</style>\n<script lang=\"ts\">\nimport a from './a'\n</script>\n",
      "<script>\n</script>\n<script >\r\nimport a from './a'\n</script>\n<p>{'<script>'}</p>\n",
      "<svelte:head>\n<script src=\"x.js\"></script>\n</svelte:head>\n<script>\nimport a from './a'\n</script>\n",
      "<script>\nconst s = '</script>';\nimport a from './a'\n</script>\n",
      "<script>\nimport a from './a'\n",
      "<script context=\"module\">\n  import m from './m'\n</script>\n<  script>\n  import a from './a'\n</script>\n",
      "<SCRIPT>\nimport a from './a'\n</SCRIPT>\n<script>\nimport b from './b'\n</script>\n",
      "<script>\n\n  import a from './a'\n</script>\n<p>description</p>\n",
  };
  // For these, only agreement is checked, not which side read them: the tag structure itself is in
  // question.
  for (const char* component : kComponents) agree(component, Kind::Svelte, JS, component);
  // A ">" in a quoted attribute value does not end the tag.
  EXPECT_TRUE(agree("<script lang=\"ts\" generics=\"T extends Record<string, unknown>\">\n\timport a from './a';\n</script>\n",
                    Kind::Svelte, JS, "generics"));
}

}  // namespace
}  // namespace quillbarrow::scanner::javascript
