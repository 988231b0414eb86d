/*
 * Checks that the Python import reader gives the same references as the module scanner's full
 * parse, and that it declines exactly the texts it should. Each case scans one source twice
 * through scan_module_file: once with an enabled ReaderUse and once with none. It then compares
 * the described dependencies, and the ReaderUse's read counter tells whether the reader took the
 * file or fell back to the parse. Cases are hand-written statement shapes, a deep nesting of
 * f-strings built in code, and every Python file of two test corpora.
 */
#include "scanner/python/import_reader.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scanner/python/module_scanner.h"
#include "support/fs.h"
#include "support/text.h"
#include "testkit/blocks.h"
#include "testkit/golden.h"

namespace quillbarrow::scanner::python::import_reader {
namespace reader_cases {

namespace stdfs = std::filesystem;

// The references of one file as the module scan gives them, read by the
// reader (`use` set) or by the parse.
std::vector<std::string> references(std::string_view source, ReaderUse* use) {
  // With "lib" beside "app", imports of lib are references to a workspace package; "settings"
  // stands as a module at the workspace root.
  const NameSet workspace{"app", "lib"};
  const NameSet root_modules{"settings"};
  module_scanner::ImportContext context{"app", workspace, root_modules};
  context.reader = use;
  // The file lies at app/sub below the start /w/src, so one leading dot is the package app.sub and
  // two dots are app.
  const stdfs::path start = "/w/src";
  const std::optional<core::BuildingBlock> block =
      module_scanner::scan_module_file(start / "app" / "sub" / "mod.py", source, start, context);
  // A file the scan gives no block for is described by one marker, so that outcome is compared
  // too.
  if (!block) return {"(skipped)"};
  return testkit::describe_all(block->dependencies);
}

// Whether the reader read `source`, and the references both ways; the two
// must agree.
bool expect_same_both_ways(std::string_view source, const std::string& shown) {
  // The reader pass runs first with this counter; the second pass passes no reader and so always
  // parses.
  ReaderUse use;
  use.enabled = true;
  const std::vector<std::string> read = references(source, &use);
  const std::vector<std::string> parsed = references(source, nullptr);
  EXPECT_EQ(read, parsed) << shown;
  // The read counter goes up once when the reader took the file; 0 means it fell back to the
  // parse.
  return use.read == 1;
}

// One case: the name shown on failure, the source, and whether the reader must take it.
struct Shape {
  const char* name;
  std::string source;
  bool read;  // false: left to the parse
};

// Shapes of import statements, and texts that only look like imports, read
// as the parse reads them; hostile texts are left to the parse.
TEST(PythonImportReader, ReadsWhatTheParseReadsAndLeavesTheRestToIt) {
  // The reader takes imports nested in every block kind, one-line blocks, continuations, strings
  // and comments that only contain the word import, and import_module calls. It must decline texts
  // it cannot be sure of: an unterminated string, an unclosed bracket, a lone carriage return, a
  // quote reused inside a field, or very deep bracket nesting.
  const Shape shapes[] = {
      {"plain", "import os\nimport app.core.models as m, lib\nimport settings\n", true},
      {"from-imports", "from . import x\nfrom ..up import (y,\n  z as w,)\nfrom .a.b import *\nfrom lib.x import q\n",
       true},
      {"at every level",
       "from typing import TYPE_CHECKING\nif TYPE_CHECKING:\n    from app.models import User\n"
       "def f():\n    import json\n    from lib import z\nclass C:\n    import lib.q\n"
       "try:\n    import lib.a\nexcept* ImportError:\n    import lib.b\nelse:\n    import lib.c\nfinally:\n"
       "    import lib.d\nwith x:\n    import lib.e\nmatch y:\n    case 1:\n        import lib.f\n"
       "while a:\n    import lib.g\nfor i in b:\n    import lib.h\n@dec\nasync def g():\n    import lib.i\n",
       true},
      {"one-line blocks and semicolons", "if x: import lib.a; import lib.b\nelse: from lib import c\nx = 1; import lib.d\n",
       true},
      {"continued lines", "from lib.x import a, \\\n    b\nimport os, \\\n  lib.y\nfrom lib import (  # why\n  c,  # c\n  d\n)\n",
       true},
      {"text that is no import",
       "s = \"import fake\"\nt = '''\nimport fake2\n'''\n# import fake3\nu = f\"{x!r:>{w}} import y\"\n"
       "v = rb'\\'import z'\nw = f'{a[\"k\"]}'\nyield_from = 1\ndef f():\n    yield from g()\n    raise E from e\n",
       true},
      {"nested f-strings", "x = f\"{f'{a}'}\" f'{b:{c}}' f'''{\n d}'''\nimport lib.real\n", true},
      {"dynamic imports",
       "import importlib\nm = importlib.import_module('lib.plugins')\nfrom importlib import import_module as im\n"
       "im(\"lib.x\")\nim('.rel')\nim(name)\nim(f'lib.{x}')\nim('a' 'b')\nim(# c\n'lib.y')\nim(\n  'lib.z', # c\n)\n"
       "x.im('no')\nimportlib.import_module(\"lib.w\").attr\n(im)('lib.paren')\nim('lib.gen' for _ in y)\n"
       "def im(a): pass\nobj.importlib.import_module('no')\nimportlib . import_module('no')\n",
       true},
      {"future", "from __future__ import annotations, division\nfrom __future__ import (generators)\n", true},
      {"line endings and a byte-order mark", "\xEF\xBB\xBFimport lib.a\r\nfrom lib import b\r\n\r\nimport lib.c", true},
      {"unterminated string", "s = \"abc\nimport lib.x\n", false},
      {"unclosed bracket", "x = (\nimport lib.a\n", false},
      {"space in a dotted name", "import lib .b\n", false},
      {"spaced dots", "from . . import x\nfrom . base import y\nfrom .. up import z\n", true},
      {"soft keywords as names", "from graphql.type import T\nfrom re import match\nfrom lib import case as case\n"
       "import lib.type, lib.match as match\n", true},
      {"quotes of a triple-quoted f-string inside its field",
       "x = f\"\"\"'{str(v).replace(\"'\", \"''\")}' {\n  d[\"k\"]}\"\"\"\nimport lib.a\n", true},
      {"a lone carriage return", "import lib.a\rimport lib.b\n", false},
      {"a quote of the f-string inside its field", "x = f\"{d[\"k\"]}\"\nimport lib.a\n", false},
      {"a keyword as a name", "import print\n", false},
      {"import out of place", "x = import lib\n", false},
      {"a dynamic import in a field", "import importlib\nx = f\"{importlib.import_module('lib.q')}\"\n", false},
      {"sixty thousand brackets", "import lib.a\nx = " + std::string(60'000, '[') + "\n", false},
  };
  // Two checks per case: inside expect_same_both_ways the references must match; here whether the
  // reader took the text must match the case's flag.
  for (const Shape& shape : shapes) EXPECT_EQ(expect_same_both_ways(shape.source, shape.name), shape.read) << shape.name;

  // What the reader gives for one statement, and where.
  ReaderUse use;
  use.enabled = true;
  EXPECT_THAT(references("import os\nif x:\n    from ..up import (y,\n  z as w,)\n", &use),
              ::testing::ElementsAre("os - * @/w/src/app/sub/mod.py:1 import os",
                                     "app app::up * @/w/src/app/sub/mod.py:3 from ..up import (y,\n  z as w,)"));
}

// Nested f-strings deeper than the reader follows are left to the parse.
TEST(PythonImportReader, DeepFieldsAreLeftToTheParse) {
  std::string source = "x = ";
  // Quotes alternate so each nested f-string differs from the one enclosing it; twenty levels are
  // more than the reader follows.
  for (int i = 0; i < 20; ++i) source += (i % 2 == 0) ? "f\"{" : "f'{";
  source += "a";
  // Closing runs from the innermost level out, so each field ends with its own f-string's quote.
  for (int i = 19; i >= 0; --i) source += (i % 2 == 0) ? "}\"" : "}'";
  source += "\nimport lib.a\n";
  // Once the reader declines, both passes go through the parse, so the read flag is what this
  // really checks.
  EXPECT_FALSE(expect_same_both_ways(source, "deep fields"));
}

// Every Python file of the test workspaces reads the same both ways.
TEST(PythonImportReader, TheTestCorporaReadAsTheParseReadsThem) {
  std::size_t files = 0;
  for (const char* corpus : {"scanner/python/testdata", "tests/e2e/cases"}) {
    for (const stdfs::directory_entry& entry : stdfs::recursive_directory_iterator(testkit::source_path(corpus))) {
      // Only regular files ending in .py are taken; stubs and other files are passed over.
      if (!entry.is_regular_file() || entry.path().extension() != ".py") continue;
      const support::Result<std::string> source = support::fs::read_bytes(entry.path());
      // Files that cannot be read or are not valid UTF-8 are skipped and not counted.
      if (!source || !support::text::is_valid_utf8(*source)) continue;
      // Each corpus file must be taken by the reader, not merely agree with the parse.
      EXPECT_TRUE(expect_same_both_ways(*source, entry.path().native())) << entry.path();
      ++files;
    }
  }
  // The count keeps the test from passing when a corpus path finds no files.
  EXPECT_GT(files, 50u);
}

}  // namespace reader_cases
}  // namespace quillbarrow::scanner::python::import_reader
